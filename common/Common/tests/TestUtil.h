/*
 * Gives a test a folder of its own for the life of a TempDir object, and moves file contents in
 * and out as raw bytes.
 */
#pragma once
// Small helpers shared by the tests: a scratch folder and whole-file reads and writes.

#include <fstream>
#include <iterator>
#include <string>

#include <boost/filesystem.hpp>

namespace testutil {

class TempDir {
public:
    TempDir() {
        // Each percent sign becomes a random hexadecimal digit, which keeps tests running side by
        // side apart.
        path = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("quorvex-test-%%%%-%%%%-%%%%");
        boost::filesystem::create_directories(path);
    }
    ~TempDir() {
        boost::system::error_code ec;
        // With an error code the call reports failure there instead of throwing out of a
        // destructor.
        boost::filesystem::remove_all(path, ec);
    }
    // A copy would remove the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    boost::filesystem::path operator/(const std::string& name) const { return path / name; }

    boost::filesystem::path path;
};

inline void WriteFile(const boost::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const boost::filesystem::path& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace testutil
