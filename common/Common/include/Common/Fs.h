#pragma once

#include <cstddef>
#include <functional>

#include <boost/filesystem/path.hpp>

namespace cmn {

using FileCallback = std::function<void(const boost::filesystem::path&)>;

// Walks root depth first and calls onFile for every regular file (a link to a file counts as the
// file); links to folders are never entered, the root included.
void TraverseDirectory(const boost::filesystem::path& root, FileCallback onFile);
void TraverseDirectoryNoThrow(const boost::filesystem::path& folder, FileCallback onFile);

// Case-sensitive glob match of a whole name: '*' any run of bytes ('/' included), '?' one byte.
bool WildcardMatch(const char* name, std::size_t nameLength, const char* mask, std::size_t maskLength);
// The same match with ASCII letters compared without regard to case; other bytes compare as they are.
bool WildcardMatchAnyAsciiCase(const char* name, std::size_t nameLength, const char* mask, std::size_t maskLength);

}  // namespace cmn
