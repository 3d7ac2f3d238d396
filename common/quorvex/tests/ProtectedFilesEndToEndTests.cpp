// Runs the converter over a folder where some files carry the protection trailer, as a user would.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "Common/File.h"
#include "impl/EncryptionProviderOld.h"

namespace fs = boost::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path.string(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(ProtectedFilesEndToEnd, ConvertsThePlainFilesAndRefusesTheProtectedOnes) {
    const char* binary = std::getenv("QUORVEX_BINARY");
    ASSERT_NE(binary, nullptr) << "QUORVEX_BINARY is not set";

    const fs::path work = fs::temp_directory_path() / fs::unique_path("quorvex-e2e-%%%%-%%%%");
    const fs::path docs = work / "docs";
    fs::create_directories(docs / "sub");
    const std::vector<std::pair<fs::path, std::string>> files = {
        {docs / "open.txt", "Hello  world"},
        {docs / "secret.txt", "launch codes"},
        {docs / "sub" / "also secret.TXT", std::string(3000, 'z')},
        {docs / "sub" / "tiny.txt", "hi"},
    };
    for (const auto& [path, content] : files) std::ofstream(path.string(), std::ios::binary) << content;

    const auto protector = sprot::impl::FileEncrpytionProviderOld::create("a user's password", 1);
    ASSERT_TRUE(protector);
    const std::vector<fs::path> protectedPaths = {docs / "secret.txt", docs / "sub" / "also secret.TXT"};
    for (const fs::path& path : protectedPaths) protector->encrypt(std::make_shared<cmn::FSFile>(path), {});
    const std::string protectedBytes = ReadAll(protectedPaths[0]);

    const std::string command =
        "cd " + ShellQuote(work.string()) + " && " + ShellQuote(binary) + " " + ShellQuote(docs.string()) + " 2>/dev/null";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
        ::pclose(pipe);
    }
    const std::vector<std::string> lines = Lines(output);

    for (const fs::path& path : protectedPaths) {
        const std::string tail = "Can't get content, " + path.string() + " file is encrypted, method=Old";
        int found = 0;
        for (const std::string& line : lines)
            if (EndsWith(line, tail)) {
                ++found;
                EXPECT_EQ(line.rfind("[Mem: ", 0), 0u) << line;
                EXPECT_NE(line.find("][" + path.string() + "]["), std::string::npos) << line;
            }
        EXPECT_EQ(found, 1) << path << "\n" << output;
        EXPECT_FALSE(fs::exists(path.string() + ".txt")) << path;
    }
    // The check only reads: the protected file is left exactly as it was.
    EXPECT_EQ(ReadAll(protectedPaths[0]), protectedBytes);

    EXPECT_EQ(ReadAll(docs / "open.txt.txt"), "open\nHello\nworld");
    EXPECT_EQ(ReadAll(docs / "tiny.txt.txt"), "tiny\nhi");
    int refused = 0;
    for (const std::string& line : lines) refused += line.find(" file is encrypted, method=") != std::string::npos;
    EXPECT_EQ(refused, 2) << output;

    boost::system::error_code ignored;
    fs::remove_all(work, ignored);
}

}  // namespace
