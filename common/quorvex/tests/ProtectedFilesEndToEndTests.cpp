// Runs the converter over a folder where some files carry the protection trailer, as a user would.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Common/File.h"
#include "TestSupport/Files.h"
#include "TestSupport/RunQuorvex.h"
#include "impl/EncryptionProviderOld.h"

namespace fs = boost::filesystem;

namespace {

using ts::Lines;
using ts::ReadFile;
using ts::TempDir;
using ts::WriteFile;

bool EndsWith(const std::string& text, const std::string& tail) {
    // The size test comes first because size() is unsigned: for a text shorter than the tail the
    // subtraction would wrap and compare would throw std::out_of_range.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(ProtectedFilesEndToEnd, ConvertsThePlainFilesAndRefusesTheProtectedOnes) {
    const TempDir work;
    const fs::path docs = work / "docs";
    fs::create_directories(docs / "sub");
    const std::vector<std::pair<fs::path, std::string>> files = {
        {docs / "open.txt", "Hello  world"},
        {docs / "secret.txt", "launch codes"},
        {docs / "sub" / "also secret.TXT", std::string(3000, 'z')},
        {docs / "sub" / "tiny.txt", "hi"},
    };
    for (const auto& [path, content] : files) WriteFile(path, content);

    const auto protector = sprot::impl::FileEncrpytionProviderOld::create("a user's password", 1);
    ASSERT_TRUE(protector);
    const std::vector<fs::path> protectedPaths = {docs / "secret.txt", docs / "sub" / "also secret.TXT"};
    for (const fs::path& path : protectedPaths) protector->encrypt(std::make_shared<cmn::FSFile>(path), {});
    // Read after encrypt and before the run: earlier it would hold the plain text, later it could
    // not show a change made by the converter.
    const std::string protectedBytes = ReadFile(protectedPaths[0]);

    const std::string output = ts::RunQuorvex({docs.string()}, work.path).out;
    const std::vector<std::string> lines = Lines(output);

    for (const fs::path& path : protectedPaths) {
        // Matching by suffix leaves out the memory figure at the start of the line, which varies
        // between runs.
        const std::string tail = "Can't get content, " + path.string() + " file is encrypted, method=Old";
        // Counted, so that a file reported twice fails just as one never reported does.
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
    EXPECT_EQ(ReadFile(protectedPaths[0]), protectedBytes);

    // The stem comes first, then the text, whose two spaces give a single line feed.
    EXPECT_EQ(ReadFile(docs / "open.txt.txt"), "open\nHello\nworld");
    EXPECT_EQ(ReadFile(docs / "tiny.txt.txt"), "tiny\nhi");
    // Counts refusals over the whole output, each matching line adding 1, so a refused plain file
    // would raise the sum above 2.
    int refused = 0;
    for (const std::string& line : lines) refused += line.find(" file is encrypted, method=") != std::string::npos;
    EXPECT_EQ(refused, 2) << output;
}

}  // namespace

namespace {

// Root opens a mode-0444 file for writing, so the converter runs as nobody here.
TEST(ProtectedFilesEndToEnd, AReadOnlyFileFailsInTheCheckWithTheOpenError) {
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "setpriv is not installed";

    const TempDir work;
    const fs::path file = work / "locked.txt";
    WriteFile(file, "read me if you can");
    // Set only once the content is written; 0444 leaves reading open to uid 65534, so it is the
    // write access that is refused.
    fs::permissions(file, fs::owner_read | fs::group_read | fs::others_read);
    // The other user needs execute permission on the folder to reach the file inside it.
    fs::permissions(work.path, fs::owner_all | fs::group_read | fs::group_exe | fs::others_read | fs::others_exe);

    ts::RunOptions asNobody;
    // Numeric ids need no passwd entry, and clearing the supplementary groups keeps the caller's
    // group rights from the converter.
    asNobody.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    const std::string output = ts::RunQuorvex({file.string()}, work.path, asNobody).out;
    const std::vector<std::string> lines = Lines(output);
    // An ASSERT, since lines[1] is read below without a bounds check.
    ASSERT_EQ(lines.size(), 2u) << output;
    // 18 is the length of the text written above, so the size is reported although the open fails.
    EXPECT_TRUE(EndsWith(lines[1], "][" + file.string() + "][18 bytes] : Failed to open file " + file.string()))
        << lines[1];
    EXPECT_FALSE(fs::exists(file.string() + ".txt"));
}

}  // namespace
