#pragma once
// The walk over a ZIP archive's entries: the door through which document readers enter an archive.

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Common/Stream.h"

namespace cmn {

// Opens the entry's decoded data. Valid only during the callback that received it; throws
// "Can't get stream of <path>" when the data cannot be opened (encrypted, unsupported version,
// damaged local header, or already opened). Its reads throw ZipInflateRatioError (below) once the
// entry inflates too far.
using ZipEntryStreamGetter = std::function<std::istream&()>;
using ZipEntryCallback =
    std::function<void(const std::string& path, std::uint64_t uncompressedSize, ZipEntryStreamGetter openStream)>;

// Called once per archive, with the path of the first entry passed over because its record points
// at a local header already walked or its data overlaps an earlier entry's.
using ZipOverlapCallback = std::function<void(const std::string& path)>;

// Called once per archive, before the first entry, with the paths of exactly the entries the walk
// will report, in their order: a reader that chooses among entries needs all names up front. Beside
// the paths are the names as the archive stores them, before the slashes are tidied, for a reader
// that trusts a name written right over one that only reads right once tidied.
using ZipDirectoryCallback =
    std::function<void(const std::vector<std::string>& paths, const std::vector<std::string>& storedNames)>;

// Decoded bytes of one entry past which its inflate ratio is watched: small parts (tables of a few
// repeated values) may compress far better without costing anything.
inline constexpr std::uint64_t ZipInflateRatioFloor = std::uint64_t{1} << 20;
// Decoded bytes per stored byte read that no honest part reaches (deflate's best is about 1030):
// the bound that established Office toolkits apply by default.
inline constexpr std::uint64_t ZipMaxInflateRatio = 100;

// Thrown from the reads of an entry's data once it has decoded more than ZipInflateRatioFloor bytes
// and more than ZipMaxInflateRatio times the stored bytes read for them.
class ZipInflateRatioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Calls onEntry for every entry of the archive in the document, in central-directory order, except
// records whose local header was walked before or whose data overlaps an earlier entry's (the
// overlapped-entry bomb); onOverlap, when set, hears of the first of them, in the entries' order;
// onDirectory, when set, hears the paths to come, and their names as stored, before the first entry.
// Throws "Wrong zip file - no header signature." unless the document begins with "PK", and
// "Invalid zip format" when no entry is found; exceptions of the callback pass through unchanged.
void ForEachZipEntry(const std::shared_ptr<IStream>& stream, ZipEntryCallback onEntry,
                     ZipOverlapCallback onOverlap = nullptr, ZipDirectoryCallback onDirectory = nullptr);

// The same walk over an archive stream the caller has wrapped already.
void WalkZipArchive(std::istream* archiveStream, ZipEntryCallback onEntry, ZipOverlapCallback onOverlap = nullptr,
                    ZipDirectoryCallback onDirectory = nullptr);

}  // namespace cmn
