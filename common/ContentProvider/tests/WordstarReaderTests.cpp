/*
 * Feeds byte strings to the Wordstar provider through temporary files and compares the text it
 * appends and, in the table test, the warnings it logs. The table covers control bytes, dot
 * commands and missing ends; the other tests cover the leading space, a long document and a path
 * that cannot be read as a file.
 */
#include <gtest/gtest.h>

#include <regex>

#include "ReaderTestSupport.h"
#include "WordstarContentProvider.h"

namespace {

using namespace std::string_literals;
using cntpvdr::impl::WordstarContentProvider;
using ts::TempDir;

TEST(WordstarReader, ScansControlSequencesAndDotCommands) {
    struct Case {
        // The expected text opens with the space the provider puts before the first character; a
        // document without text, such as a lone 0x1A, gets none.
        std::string bytes, expected;
        bool ended;  // the document reached its 0x1A end byte
    } cases[] = {
        {"", "", false},
        {"\x1A", "", true},
        {".pa\nA.B\nC\x1A", " A.B\nC", true},            // a '.' only starts a dot command at a line start
        {"A\n.cw 10\nB\x1A", " A\nB", true},
        {"Hi\r\n\x1A", " Hi\r\n", true},
        {"\x1D\x03\x00\x1A\x1A\x1AX\x1A"s, " X", true},  // skipped block may hold the end byte
        {"\x1B\x1A\x1AX\x1A", " X", true},
        {"\xAE" "ab\xAFZ\x1A", " Z", true},
        {"\x8D\x8A\x02\xE9\x1A", " \x8D\x8A\x02\xE9", true},
        {"AQ", " AQ", false},
        {"A\x1D\xFF\x00xyz", " A", false},  // length past the end
        {"A\x1D\x01", " A", false},         // length bytes cut off
        {"A\n.no line feed", " A\n", false},
        {"A\xAE" "no end", " A", false},
        {"A\x1B", " A", false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const ts::LogCapture capture;
        const std::string text = readertest::RunProvider<WordstarContentProvider>(dir, "doc.wsd", c.bytes);
        EXPECT_EQ(text, c.expected) << ::testing::PrintToString(c.bytes);
        const std::string log = capture.Text();
        if (c.ended) {
            EXPECT_EQ(log, "");
        } else {
            EXPECT_TRUE(std::regex_search(log, std::regex(R"(\[ WARN\] \[[^\]]+\] WordstarContentProvider\.cpp:\d+ cntpvdr::impl::WordstarContentProvider::getTextContent -- .*/doc\.wsd -- Unexpected Wordstar document end\n$)")))
                << log;
        }
    }
}

TEST(WordstarReader, WritesItsSpaceEvenAfterASpace) {
    TempDir dir;
    EXPECT_EQ(readertest::RunProvider<WordstarContentProvider>(dir, "a.wsd", "x\x1A", "stem "), "stem  x");
}

TEST(WordstarReader, ScansAcrossItsReadWindow) {
    TempDir dir;
    // Dot commands and skipped blocks straddling the 64 KiB window boundaries.
    std::string doc, expected = " ";
    for (int i = 0; i < 20000; ++i) {
        // Each round is 16 bytes and yields three: the dot line, the 0x1D block with its length of
        // 2 and the 0xAE to 0xAF run all vanish. The s suffix keeps the literal from ending at its
        // zero byte.
        doc += "ab\n.cmd\n\x1D\x02\x00zz\xAEq\xAF"s;
        expected += "ab\n";
    }
    doc += "\x1A";
    const std::string text = readertest::RunProvider<WordstarContentProvider>(dir, "big.wsd", doc);
    // A plain comparison keeps a failure from printing two texts of 60,001 bytes.
    EXPECT_TRUE(text == expected) << "got " << text.size() << " bytes, expected " << expected.size();
}

TEST(WordstarReader, AnUnopenableFileAddsNothing) {
    TempDir dir;
    // A directory takes the file's name, so the path exists but has no content to read; not even
    // the space may be added.
    boost::filesystem::create_directory(dir / "folder.wsd");
    WordstarContentProvider provider(std::make_shared<cmn::FSFile>(dir / "folder.wsd"));
    std::string text = "keep";
    provider.getTextContent(text);
    EXPECT_EQ(text, "keep");
}

}  // namespace
