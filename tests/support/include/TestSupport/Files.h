#pragma once
// Scratch folders, whole-file reads and writes, and the paths of committed fixtures.

#include <string>
#include <string_view>

#include <boost/filesystem.hpp>

#include "TestSupport/MemoryStream.h"

namespace ts {

namespace fs = boost::filesystem;

// A fixture of the source tree, named from its top: FixturePath("zip/tests/fixtures/x.zip").
fs::path FixturePath(const std::string& relative);

// A WordPerfect document among the examples of Debian's wp2latex package: from deps/wp2latex/examples,
// where scripts/setup.sh unpacks them when the image keeps no /usr/share/doc, else from
// /usr/share/doc/wp2latex/examples. Throws naming both places when neither holds it.
fs::path WordPerfectExample(const std::string& name);

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    fs::path operator/(const std::string& name) const { return path / name; }

    // Writes a file of bytes (its folders made as needed) and returns its path.
    fs::path Put(const std::string& name, std::string_view bytes) const;

    fs::path path;
};

// Throws when the file cannot be read, so that a missing fixture is not mistaken for an empty one.
std::string ReadFile(const fs::path& path);
Bytes ReadFileBytes(const fs::path& path);

// Creates or replaces the file.
void WriteFile(const fs::path& path, std::string_view bytes);
void WriteFile(const fs::path& path, const Bytes& bytes);

}  // namespace ts
