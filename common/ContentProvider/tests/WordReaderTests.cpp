#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BinaryOfficeTestSupport.h"
#include "MemoryExcelStream.h"
#include "ReaderTestSupport.h"
#include "WordContentProvider.h"

namespace {

using namespace std::string_literals;
using cntpvdr::impl::WordContentProvider;
using officetest::RunReader;
using officetest::WordStream;

struct BlockCase {
    const char* name;
    std::string bytes;
    std::string text;
};

TEST(WordBlock, GuessesEachBlockAndMapsItsBytes) {
    const BlockCase cases[] = {
        {"UTF-16 with a space at an even place", "H\0i\0 \0t\0h\0e\0r\0e\0"s, "Hi there"},
        {"UTF-16 without space or punctuation is taken as 8-bit", "H\0e\0l\0l\0o\0"s, "H e l l o "},
        {"punctuation followed by 0 makes it UTF-16", "a\0b\0.\0"s, "ab."},
        {"a carriage return followed by 0 makes it UTF-16", "a\0\r\0"s, "a "},
        {"a block starting with 0 is dropped whole", "\0Hello world"s, ""},
        {"8-bit: letters stay, a byte above 0x80 becomes a space", "Caf\xE9", "Caf "},
        {"8-bit: controls become spaces, 0x80 stays", "a\tb\rc\nd\x80\x81\x1F", "a b c d\x80  "},
        {"UTF-16: a unit below 0x100 goes by the 8-bit rule, others to UTF-8", "\xE9\0 \0\xAC\x20\x80\0"s,
         "  \xE2\x82\xAC\x80"},
        {"UTF-16: half of a surrogate pair yields nothing", "\x3D\xD8 \0\x00\xDE"s, " "},
        {"odd-length UTF-16 block: the last byte by the 8-bit rule", "A\0.\0!"s, "A.!"},
        {"odd-length UTF-16 block: a last control byte becomes a space", "A\0.\0\x05"s, "A. "},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        cntpvdr::impl::AppendWordBlock(
            std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()), text);
        EXPECT_EQ(text, c.text);
    }
}

struct StreamCase {
    const char* name;
    std::string stream;  // the "WordDocument" stream
    std::string text;    // what the reader adds to "Stem"
    std::string log;     // a part of the log, or "" for no warning
};

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

TEST(WordReader, ReadsTheTextRangeOfTheWordDocumentStream) {
    const std::string big = Repeat('w', 5000);  // past the short-stream cutoff
    const StreamCase cases[] = {
        {"8-bit text", WordStream("Hello, world."), "Stem Hello, world.", ""},
        {"UTF-16 text", WordStream("O\0k\0 \0\xAC\x20"s), "Stem Ok \xE2\x82\xAC", ""},
        {"an empty range adds one space", WordStream(""), "Stem ", ""},
        {"each 256-byte block is guessed alone; one starting with 0 is dropped",
         WordStream(Repeat('a', 256) + "\0dropped"s + Repeat('b', 300)), "Stem " + Repeat('a', 256) + Repeat('b', 300 - 248),
         ""},
        {"a stream in whole sectors", WordStream(big), "Stem " + big, ""},
        {"an end past the stream", std::string(24, '\0') + officetest::LE32(32) + officetest::LE32(99999), "Stem",
         "doc.bin -- Wrong WORD header. (sz=32, b=32], e=99999)"},
        {"a begin after the end", std::string(24, '\0') + officetest::LE32(40) + officetest::LE32(36) + "12345678",
         "Stem", "doc.bin -- Wrong WORD header. (sz=40, b=40], e=36)"},
        {"a stream shorter than its header reads 0xFF for the rest", "short", "Stem",
         "doc.bin -- Wrong WORD header. (sz=5, b=4294967295], e=4294967295)"},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = RunReader<WordContentProvider>(officetest::CompoundFileWith(u"WordDocument", c.stream).bytes,
                                                        "Stem");
        EXPECT_EQ(run.text, c.text);
        if (c.log.empty())
            EXPECT_EQ(run.log.find("WordContentProvider"), std::string::npos) << run.log;
        else
            EXPECT_NE(run.log.find(c.log), std::string::npos) << run.log;
    }
}

TEST(WordReader, FilesWithoutTheStreamAddNothing) {
    const std::string notCompound = "{\\rtf1 Hello}";
    const std::string otherStream = officetest::CompoundFileWith(u"1Table", WordStream("text")).bytes;
    for (const std::string& bytes : {notCompound, otherStream}) {
        const auto run = RunReader<WordContentProvider>(bytes, "Stem");
        EXPECT_EQ(run.text, "Stem");
        EXPECT_NE(run.log.find("WordContentProvider.cpp"), std::string::npos) << run.log;
        EXPECT_NE(run.log.find("cntpvdr::impl::WordContentProvider::getTextContent -- doc.bin -- Use "
                               "whatAsWString() method."),
                  std::string::npos)
            << run.log;
    }
}

// A declared stream size and text range far beyond what the file holds: the reader reads what is
// there and stops where the stream's sectors end, without sizing anything from the claim.
TEST(WordReader, AHugeTextClaimReadsOnlyWhatIsThere) {
    auto image = officetest::CompoundFileWith(u"WordDocument", WordStream(Repeat('x', 5000)));
    const std::uint32_t claim = 0x7FFFFFF0;
    image.SetEntry32(1, 120, static_cast<std::int32_t>(claim));
    const std::uint64_t textAt = image.SectorOffset(image.chains[1][0]) + 28;
    image.Put32(textAt, claim);
    const auto run = RunReader<WordContentProvider>(image.bytes);
    EXPECT_EQ(run.text.substr(0, 101), " " + Repeat('x', 100));
    EXPECT_LT(run.text.size(), std::size_t{8192});
    EXPECT_NE(run.log.find("doc.bin -- "), std::string::npos) << run.log;
}

// The text stops at the cap, keeping what came before: 8-bit and UTF-16 blocks, a 3-byte character.
TEST(WordReader, TextCapKeepsTheTextBeforeIt) {
    const std::string stream = WordStream("Hello, world." + Repeat(' ', 243) + "O\0k\0 \0\xAC\x20"s);
    readertest::ExpectCutAtEveryCap("Stem", [&](std::string& text, std::uint64_t cap) {
        bifftest::MemoryExcelStream in(stream);
        cntpvdr::impl::ExtractWordText(in, static_cast<std::uint32_t>(stream.size()), text, cap);
    });
}

}  // namespace
