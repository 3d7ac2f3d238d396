#pragma once
// The walk over a ZIP archive's entries: the door through which document readers enter an archive.

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>

#include "Common/Stream.h"

namespace cmn {

// Opens the entry's decoded data. Valid only during the callback that received it; throws
// "Can't get stream of <path>" when the data cannot be opened (encrypted, unsupported version,
// damaged local header, or already opened).
using ZipEntryStreamGetter = std::function<std::istream&()>;
using ZipEntryCallback =
    std::function<void(const std::string& path, std::uint64_t uncompressedSize, ZipEntryStreamGetter openStream)>;

// Calls onEntry for every entry of the archive in the document, in central-directory order.
// Throws "Wrong zip file - no header signature." unless the document begins with "PK", and
// "Invalid zip format" when no entry is found; exceptions of the callback pass through unchanged.
void ForEachZipEntry(const std::shared_ptr<IStream>& stream, ZipEntryCallback onEntry);

// The same walk over an archive stream the caller has wrapped already.
void WalkZipArchive(std::istream* archiveStream, ZipEntryCallback onEntry);

}  // namespace cmn
