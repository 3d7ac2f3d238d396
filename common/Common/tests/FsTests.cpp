/*
 * Builds small folder trees on disk and compares what cmn::TraverseDirectory hands to its callback
 * and writes to the log, then runs cmn::WildcardMatch and its ASCII case-blind twin over a table
 * and over long names. The visiting tests go through Walk, which turns the callbacks into a list.
 * The logging tests pass a callback of their own that throws, and create the LogCapture before the
 * walk so that its lines are caught.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include <boost/filesystem/exception.hpp>

#include "Common/Fs.h"
#include "TestSupport/Files.h"
#include "TestSupport/LogCapture.h"

namespace {

namespace fs = boost::filesystem;
using ts::TempDir;
using ts::WriteFile;

// Paths come back in visiting order, made relative to base by their text alone, so links in them
// are not resolved.
std::vector<std::string> Walk(const fs::path& root, const fs::path& base) {
    std::vector<std::string> seen;
    cmn::TraverseDirectory(root, [&](const fs::path& p) { seen.push_back(p.lexically_relative(base).string()); });
    return seen;
}

TEST(TraverseDirectory, VisitsFilesDepthFirstAndFollowsOnlyFileLinks) {
    TempDir dir;
    fs::create_directories(dir / "a/sub");
    WriteFile(dir / "a/1.txt", "1");
    WriteFile(dir / "a/sub/2.txt", "2");
    fs::create_directories(dir / "outside");
    WriteFile(dir / "outside/o.txt", "o");
    // A link to a file counts as a file of the folder it stands in. The folder link and the
    // dangling link below add nothing to the result, which leaves three entries.
    fs::create_symlink(dir / "a/1.txt", dir / "a/sub/link.txt");
    fs::create_directory_symlink(dir / "outside", dir / "a/linkdir");
    fs::create_symlink(dir / "nowhere", dir / "a/dangling");

    std::vector<std::string> seen = Walk(dir / "a", dir.path);
    // A sub-folder is walked where it is met: its files stand together in the order.
    auto pos = [&](const std::string& s) { return std::find(seen.begin(), seen.end(), s) - seen.begin(); };
    // An assertion, because the position checks below mean something only with exactly these three
    // entries. For a path that is missing, pos gives 3.
    ASSERT_EQ(seen.size(), 3u) << ::testing::PrintToString(seen);
    EXPECT_LT(pos("a/1.txt"), 3);
    EXPECT_EQ(std::abs(pos("a/sub/2.txt") - pos("a/sub/link.txt")), 1);

    // A root that is a folder link, does not exist or is a plain file gives no visits and no
    // exception.
    fs::create_directory_symlink(dir / "a", dir / "rootlink");
    EXPECT_TRUE(Walk(dir / "rootlink", dir.path).empty());
    EXPECT_TRUE(Walk(dir / "missing", dir.path).empty());
    EXPECT_TRUE(Walk(dir / "a/1.txt", dir.path).empty());
}

TEST(TraverseDirectory, ARootLinkIsNotWalkedWhateverItsSpelling) {
    TempDir dir;
    fs::create_directories(dir / "real");
    WriteFile(dir / "real/x.txt", "x");
    fs::create_directory_symlink(dir / "real", dir / "link");
    // The system follows a link named with a trailing separator; the link is still not entered.
    for (const char* spelling : {"link/", "link//", "link/.", "link/./"})
        EXPECT_TRUE(Walk(dir.path.string() + "/" + spelling, dir.path).empty()) << spelling;
    // The same endings on a real folder still reach its one file, so the link is refused for being
    // a link and not for its spelling.
    for (const char* spelling : {"real/", "real/."})
        EXPECT_EQ(Walk(dir.path.string() + "/" + spelling, dir.path).size(), 1u) << spelling;
}

TEST(TraverseDirectory, LogsACallbackFailureAndGoesOn) {
    TempDir dir;
    fs::create_directories(dir / "t");
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteFile(dir / "t" / name, "x");
    const ts::LogCapture capture;
    int calls = 0;
    cmn::TraverseDirectory(dir / "t", [&](const fs::path& p) {
        ++calls;
        // The %s in the message shows whether the text is ever used as a format: it must reach the
        // log unchanged.
        if (p.filename() == "b.txt") throw std::runtime_error("bad 100%s");
    });
    // The count is raised before the throw, so 3 includes the failing file and proves that the
    // walk went on whatever the order.
    EXPECT_EQ(calls, 3);
    const std::string log = capture.Text();
    // The second bracketed field and the source line number are matched loosely, since they change
    // between runs or edits. Level, function, path and message are fixed.
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(\[ERROR\] \[[^\]]+\] fs\.cpp:\d+ cmn::TraverseDirectoryNoThrow -- Scanning \[.*/t/b\.txt\] delegate throws - bad 100%s\n)")))
        << log;
}

TEST(TraverseDirectory, ALineFeedInANameStaysInsideItsLogLine) {
    TempDir dir;
    fs::create_directories(dir / "t");
    WriteFile(dir / "t" / "b\nforged.txt", "x");
    const ts::LogCapture capture;
    cmn::TraverseDirectory(dir / "t", [&](const fs::path& p) {
        // The error carries the path too, and its text quotes it. The name thus enters the log
        // line twice, once from the walk and once from the error, and both must be escaped.
        throw boost::filesystem::filesystem_error("boost::filesystem::file_size", p,
                                                  boost::system::error_code(EIO, boost::system::system_category()));
    });
    const std::string log = capture.Text();
    // The single line feed is the one that ends the log line.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("/t/b\\x0Aforged.txt] delegate throws - boost::filesystem::file_size: "), std::string::npos)
        << log;
    // The quoted path closes the line. The system's own wording before it is left out of both
    // checks, as it can differ between systems.
    EXPECT_NE(log.find("/t/b\\x0Aforged.txt\"\n"), std::string::npos) << log;
}

TEST(WildcardMatch, MatchesTheTable) {
    struct Case {
        const char* mask;
        const char* name;
        bool match;
        int anyCase = -1;  // what the match without regard to ASCII case gives, when it differs
    } cases[] = {
        {"*.txt", "a.txt", true},
        {"*.txt", "dir/a.txt", true},
        {"*.txt", "a.TXT", false, true},
        {"xl/sharedStrings.xml", "XL/SHAREDSTRINGS.XML", false, true},
        {"xl/worksheets/*.xml", "xl/WorkSheets/SHEET1.xml", false, true},
        {"Word/?ocument.xml", "wORD/Document.XML", false, true},
        {"xl/sharedStrings.xml", "xl/sharedstrings.xmm", false},
        // Only ASCII letters fold: bytes 0x20 apart that are no letters, and letters beyond ASCII, do not.
        {"a@[", "a`{", false},
        {"a`{", "a@[", false},
        {"\xC3\xA9.xml", "\xC3\x89.xml", false},
        {"?", "a", true},
        {"?", "", false},
        {"?", "ab", false},
        {"a", "aaa", false},
        {"a", "aba", false},
        {"*", "", true},
        {"**", "", true},
        {"", "", true},
        {"", "a", false},
        {"xl/worksheets/*.xml", "xl/worksheets/sheet1.xml", true},
        {"xl/worksheets/*.xml", "xl/worksheets/sub/x.xml", true},
        {"w:document/w:body/w:p*", "w:document/w:body/w:p", true},
        {"w:document/w:body/w:p*", "w:document/w:body/w:p/w:r/w:t", true},
        {"content.xml", "content.xml/content.xml", false},
        {"[ab].txt", "[ab].txt", true},
        {"[ab].txt", "a.txt", false},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"w:document/w:body/w:p*", "w:document/w:body/w:tbl/w:tr/w:tc/w:p", false},  // left early
        {"*w:p", "w:document/w:body/w:tbl/w:tr/w:tc/w:p", true},
        {"ab", "abc", false},
    };
    // Each row is tried by both matchers. A row without anyCase keeps -1 and expects the same
    // answer from both; "*.txt" with "a.TXT" expects false from the first and true from the
    // second.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("mask ") + c.mask + " name " + c.name);
        EXPECT_EQ(cmn::WildcardMatch(c.name, std::strlen(c.name), c.mask, std::strlen(c.mask)), c.match);
        EXPECT_EQ(cmn::WildcardMatchAnyAsciiCase(c.name, std::strlen(c.name), c.mask, std::strlen(c.mask)),
                  c.anyCase < 0 ? c.match : c.anyCase != 0);
    }
}

TEST(WildcardMatch, HandlesLongNamesWithoutBlowingTheStack) {
    const std::string name(65535, 'a');
    // The last a is taken by the question mark and the two letters by earlier ones, so the stars
    // must give back characters at the far end of the name.
    EXPECT_TRUE(cmn::WildcardMatch(name.data(), name.size(), "*a*a?", 5));
    // No b exists, so the answer is known only after the whole name has been searched.
    EXPECT_FALSE(cmn::WildcardMatch(name.data(), name.size(), "*b*", 3));
    // Each question mark takes exactly one character and the star may take none, so 300 characters
    // are the least that match and 299 fall one short.
    const std::string longMask = std::string(300, '?') + "*";  // rows beyond the stack's
    EXPECT_TRUE(cmn::WildcardMatch(name.data(), 300, longMask.data(), longMask.size()));
    EXPECT_FALSE(cmn::WildcardMatch(name.data(), 299, longMask.data(), longMask.size()));
}

}  // namespace
