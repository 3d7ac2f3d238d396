/*
 * Resolves fixture paths against the source tree, manages scratch folders, and reads and writes
 * whole files in binary, throwing when a file cannot be opened for reading or written. The text
 * versions do the work; the Bytes versions convert and call them, and TempDir::Put also ends in
 * WriteFile.
 */
#include "TestSupport/Files.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ts {

fs::path FixturePath(const std::string& relative) { return fs::path(QUORVEX_SOURCE_DIR) / relative; }

fs::path WordPerfectExample(const std::string& name) {
    const fs::path places[] = {FixturePath("deps/wp2latex/examples"), "/usr/share/doc/wp2latex/examples"};
    for (const fs::path& place : places)
        if (fs::is_regular_file(place / name)) return place / name;
    throw std::runtime_error(name + " is in neither " + places[0].string() + " nor " + places[1].string() +
                             ": run scripts/setup.sh");
}

TempDir::TempDir() {
    path = fs::temp_directory_path() / fs::unique_path("quorvex-test-%%%%-%%%%-%%%%");
    fs::create_directories(path);
}

TempDir::~TempDir() {
    boost::system::error_code ec;
    // A failed removal is reported in ec rather than thrown, since an exception leaving a
    // destructor would end the test program.
    fs::remove_all(path, ec);
}

fs::path TempDir::Put(const std::string& name, std::string_view bytes) const {
    const fs::path file = path / name;
    // The name may hold subfolders, as in "a/b.txt"; an ofstream does not create them itself.
    fs::create_directories(file.parent_path());
    WriteFile(file, bytes);
    return file;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes ReadFileBytes(const fs::path& path) {
    const std::string text = ReadFile(path);
    return Bytes(text.begin(), text.end());
}

void WriteFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings out errors on buffered bytes, which the stream's destructor would
    // swallow.
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
    WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace ts
