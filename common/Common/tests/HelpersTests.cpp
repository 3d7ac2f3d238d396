/*
 * Checks the helpers that copy streams to memory and memory to files, build error texts, measure
 * memory and prepare text for display. Stream cases run on a MemoryStream, which counts reads and
 * can be told to fail at an offset, so chunking can be tested without files. File cases use a
 * scratch folder, and error cases compare the whole message where it is fixed.
 */
#include <gtest/gtest.h>

#include <boost/filesystem/exception.hpp>

#include "Common/Helpers.h"
#include "Common/PathText.h"
#include "TestSupport/ErrorText.h"
#include "TestSupport/Files.h"
#include "TestSupport/MemoryStream.h"

namespace {

using ts::MemoryStream;

// A maxSize of 0 means no cap. With 25 bytes, a cap of 10 and chunks of 4, the reads take 4, 4 and
// 2 bytes, so three are expected; 13 bytes without a cap take 4, 4, 4 and 1.
TEST(StreamToBin, ReadsWholeStreamsAndCapsAtMaxSize) {
    struct Case {
        std::size_t size;
        std::uint64_t maxSize, chunk;
        std::size_t expected;
        int reads;
    } cases[] = {
        {0, 0, 4, 0, 0},    // empty: nothing read
        {25, 10, 4, 10, 3}, // capped to the first 10 bytes
        {12, 0, 4, 12, 3},  // exact multiple of the chunk
        {13, 0, 4, 13, 4},
    };
    for (const Case& c : cases) {
        std::string data;
        // No row is longer than 25 bytes, so no letter repeats and a misplaced chunk shows in the
        // comparison.
        for (std::size_t i = 0; i < c.size; ++i) data.push_back(static_cast<char>('a' + i % 26));
        MemoryStream stream(data);
        std::vector<std::uint8_t> out;
        cmn::StreamToBin(stream, out, c.maxSize, c.chunk);
        EXPECT_EQ(std::string(out.begin(), out.end()), data.substr(0, c.expected));
        EXPECT_EQ(stream.reads, c.reads);
    }
}

TEST(StreamToBin, ShortChunkThrowsWithCounts) {
    MemoryStream stream(std::string(3000000, 'x'));
    // The first chunk ends at 1048576. The message gives that number, so bytes of the chunk that
    // came short are not counted.
    stream.failAt = 0x100000 + 1;  // the second chunk comes short
    std::vector<std::uint8_t> out;
    EXPECT_EQ(ts::ErrorText<std::runtime_error>([&] { cmn::StreamToBin(stream, out, 0, 0x100000); }),
              "[StreamToBin] Can't read whole stream (1048576 from 3000000)");
}

TEST(StreamToBin, RefusesAZeroChunkSize) {
    MemoryStream stream("abc");
    std::vector<std::uint8_t> out;
    // Chunks of zero bytes would never move the read forward, so the size is refused with an
    // exception.
    EXPECT_THROW(cmn::StreamToBin(stream, out, 0, 0), std::invalid_argument);
}

TEST(BinToFile, WritesReplacesAndNamesMissingFolders) {
    ts::TempDir dir;
    cmn::BinToFile("hello", 5, dir / "out.txt");
    EXPECT_EQ(ts::ReadFile(dir / "out.txt"), "hello");
    // Writing nothing over an existing file must still empty it.
    cmn::BinToFile("", 0, dir / "out.txt");
    EXPECT_EQ(ts::ReadFile(dir / "out.txt"), "");
    // On Linux the backslash is part of a single folder name. The message shows it as a forward
    // slash, and names the whole file path rather than just the folder.
    const auto missing = dir / "no\\such" / "out.txt";
    std::string expected = missing.string();
    std::replace(expected.begin(), expected.end(), '\\', '/');
    EXPECT_EQ(ts::ErrorText<std::runtime_error>([&] { cmn::BinToFile("x", 1, missing); }), expected + " does not exists");
}

TEST(BinToFile, AFullDiskIsAnErrorNamingTheFile) {
    // Opening /dev/full succeeds and writing to it fails for lack of space. Four bytes fit in a
    // stream buffer, so the failure may appear only when the data is flushed or closed, and must
    // be reported even then.
    if (!boost::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string error = ts::ErrorText<std::runtime_error>([] { cmn::BinToFile("data", 4, "/dev/full"); });
    EXPECT_NE(error.find("/dev/full"), std::string::npos) << error;
}

TEST(MakeRuntimeError, JoinsTextAndNumbersAndKeepsBytes) {
    EXPECT_STREQ(cmn::MakeRuntimeError("a", std::uint64_t{1}, "b", std::uint64_t{2}, "c").what(), "a1b2c");
    EXPECT_STREQ(cmn::MakeRuntimeError("x", -5, "y").what(), "x-5y");
    EXPECT_STREQ(cmn::MakeRuntimeError("caf\xc3\xa9 ", "/t\xc3\xa9st").what(), "caf\xc3\xa9 /t\xc3\xa9st");
}

TEST(GetPrivateMemoryUsage, GrowsWithTouchedMemory) {
    const std::uint64_t before = cmn::GetPrivateMemoryUsage();
    EXPECT_GT(before, 0u);
    // Filling the block with ones touches its pages, which allocation alone would not do. Of the
    // 64 MiB only 48 must show, leaving room for other changes in the process.
    std::vector<char> block(64 << 20, 1);
    const std::uint64_t after = cmn::GetPrivateMemoryUsage();
    EXPECT_GE(after, before + (48u << 20));
    // Using the block after the measurement keeps it needed until then.
    EXPECT_EQ(block[12345], 1);
}

TEST(PathForDisplay, EscapesControlBytesAndKeepsEveryOtherByte) {
    // A literal \x0A and an escaped line feed look the same in the result, so the text is for
    // showing and cannot be turned back into a path. The last row passes its length, 12, because
    // it begins with a NUL byte; in it the space passes while 0x1F and 0x7F are escaped.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"in/a b.txt", "in/a b.txt"},
        {"caf\xc3\xa9 \xff\x80.txt", "caf\xc3\xa9 \xff\x80.txt"},    // UTF-8 and other high bytes pass
        {"a\\x0Ab", "a\\x0Ab"},                                      // a literal backslash stays as it is
        {"bad\nname.txt", "bad\\x0Aname.txt"},
        {std::string("\0\x01\t\r\x1b[2K\x1f\x20\x7f~", 12), "\\x00\\x01\\x09\\x0D\\x1B[2K\\x1F \\x7F~"},
    };
    for (const auto& [raw, shown] : cases) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(cmn::PathForDisplay(cmn::NarrowToPath(raw)), shown);
        EXPECT_EQ(cmn::TextForDisplay(raw), shown);
    }
}

TEST(ErrorForDisplay, ShowsTheQuotedPathsOfFilesystemErrorsEscaped) {
    const boost::system::error_code missing(ENOENT, boost::system::system_category());
    const boost::filesystem::filesystem_error two("boost::filesystem::copy", "in/a\nb.txt", "out/c\r.txt", missing);
    // The system's wording is taken from strerror, so only the layout and the escaped paths are
    // fixed here.
    EXPECT_EQ(cmn::ErrorForDisplay(two), std::string("boost::filesystem::copy: ") + std::strerror(ENOENT) +
                                              ": \"in/a\\x0Ab.txt\", \"out/c\\x0D.txt\"");
    const boost::filesystem::filesystem_error plain("boost::filesystem::file_size", "in/a.txt", missing);
    // With nothing to escape, the result equals what().
    EXPECT_EQ(cmn::ErrorForDisplay(plain), plain.what());
    // Other texts are the thrower's own and pass as they are.
    EXPECT_EQ(cmn::ErrorForDisplay(std::runtime_error("two\nlines")), "two\nlines");
}

}  // namespace
