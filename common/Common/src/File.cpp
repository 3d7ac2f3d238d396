/*
 * Answers path, size, open and metadata requests for one path by asking the file system at each
 * call.
 */
#include "Common/File.h"

#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>
#include <boost/locale/encoding_utf.hpp>

namespace cmn {

std::u16string FSFile::GetPathString() const {
    return boost::locale::conv::utf_to_utf<char16_t>(path.string(), boost::locale::conv::skip);
}

std::uint64_t FSFile::GetSize() const { return boost::filesystem::file_size(path); }

std::shared_ptr<IStream> FSFile::Open() { return OpenFileStream(path); }

std::optional<FileInfo> FSFile::GetInfo() const {
    struct stat st {};
    // stat follows links, so the target is described. A failure such as a missing file gives an
    // empty result, whereas GetSize throws.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    FileInfo info;
    info.size = static_cast<std::uint64_t>(st.st_size);
    // No creation time on this platform: the status-change time stands in for it.
    info.creationTime = static_cast<std::int64_t>(st.st_ctime);
    info.modificationTime = static_cast<std::int64_t>(st.st_mtime);
    return info;
}

}  // namespace cmn
