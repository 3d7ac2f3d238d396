#include <iconv.h>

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
    std::vector<std::string> blocks;  // consecutive blocks of one text
    std::string text;
};

std::string AppendBlocks(const std::vector<std::string>& blocks) {
    std::string text;
    cntpvdr::impl::WordTextBlocks decoder;
    for (const std::string& block : blocks)
        decoder.Append(std::span(reinterpret_cast<const std::uint8_t*>(block.data()), block.size()), text);
    return text;
}

TEST(WordBlock, GuessesEachBlockAndMapsItsBytes) {
    const BlockCase cases[] = {
        {"UTF-16 with a space at an even place", {"H\0i\0 \0t\0h\0e\0r\0e\0"s}, "Hi there"},
        {"UTF-16 without space or punctuation is taken as 8-bit", {"H\0e\0l\0l\0o\0"s}, "H e l l o "},
        {"punctuation followed by 0 makes it UTF-16", {"a\0b\0.\0"s}, "ab."},
        {"a carriage return followed by 0 makes it UTF-16", {"a\0\r\0"s}, "a "},
        {"a block starting with 0 is dropped whole", {"\0Hello world"s}, ""},
        {"8-bit: Windows-1252 letters become UTF-8", {"Caf\xE9 \xC6r\xF8sk\xF8" "bing Stra\xDF" "e"},
         "Caf\xC3\xA9 \xC3\x86r\xC3\xB8sk\xC3\xB8" "bing Stra\xC3\x9F" "e"},
        {"8-bit: the euro sign, curly quotes and dashes of Windows-1252", {"\x80 5 \x91" "a\x92 \x93" "b\x94 \x96 \x97"},
         "\xE2\x82\xAC 5 \xE2\x80\x98" "a\xE2\x80\x99 \xE2\x80\x9C" "b\xE2\x80\x9D \xE2\x80\x93 \xE2\x80\x94"},
        {"8-bit: controls, the no-break space and undefined bytes become spaces",
         {"a\tb\rc\nd\x1F\xA0\x81\x8D\x8F\x90\x9D" "e"}, "a b c d" + std::string(7, ' ') + "e"},
        {"UTF-16: U+00A1 to U+00FF are letters, U+0080 to U+00A0 spaces, others to UTF-8",
         {"\xE9\0 \0\xAC\x20\x80\0\x9F\0\xA0\0\xA1\0\xFF\0"s},
         "\xC3\xA9 \xE2\x82\xAC   \xC2\xA1\xC3\xBF"},
        {"odd-length UTF-16 block: the last byte is a unit on its own", {"A\0.\0!"s}, "A.!"},
        {"odd-length UTF-16 block: a last control byte becomes a space", {"A\0.\0\x05"s}, "A. "},
        {"odd-length UTF-16 block: a last byte of 0x80 is U+0080, a space", {"A\0.\0\x80"s}, "A. "},
        {"odd-length UTF-16 block: a last byte of 0xE9 is U+00E9", {"A\0.\0\xE9"s}, "A.\xC3\xA9"},
        // Characters beyond U+FFFF: U+1F600 is D83D DE00, U+2000B is D840 DC0B.
        {"UTF-16: a surrogate pair is one character", {"a\0 \0\x3D\xD8\x00\xDE \0"s}, "a \xF0\x9F\x98\x80 "},
        {"UTF-16: a pair split by the edge of two UTF-16 blocks",
         {"a\0 \0\x40\xD8"s, "\x0B\xDC \0b\0"s}, "a \xF0\xA0\x80\x8B b"},
        {"UTF-16: a half without its partner yields nothing, the unit after it stays",
         {"\x3D\xD8 \0\x00\xDE"s, "\x3D\xD8" "A\0.\0"s, "\x0B\xDC" "B\0.\0"s}, " A.B."},
        {"UTF-16: of two high halves in a row the second pairs", {"\x3D\xD8\x40\xD8\x0B\xDC.\0"s},
         "\xF0\xA0\x80\x8B."},
        {"UTF-16: a high half ending a block before a letter", {"a\0 \0\x40\xD8"s, "b\0 \0"s}, "a b "},
        {"a high half at a block's end is dropped when the next block is 8-bit",
         {"a\0 \0\x40\xD8"s, "\x0B\xDC" "cd"s}, "a  \xC3\x9C" "cd"},
        {"a block dropped for its first 0 drops a high half before it",
         {"a\0 \0\x40\xD8"s, "\0 \0"s, "\x0B\xDC \0"s}, "a  "},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppendBlocks(c.blocks), c.text);
    }
}

// Every printable byte of an 8-bit block against the C library's own Windows-1252 table. The no-break
// space and the five bytes the code page leaves undefined give a space.
TEST(WordBlock, EightBitBytesAreWindows1252) {
    const iconv_t cp1252 = iconv_open("UTF-8", "CP1252");
    ASSERT_NE(cp1252, reinterpret_cast<iconv_t>(-1));
    const std::string spaces = "\xA0\x81\x8D\x8F\x90\x9D";
    for (int byte = 0x20; byte <= 0xFF; ++byte) {
        SCOPED_TRACE(byte);
        char in = static_cast<char>(byte);
        char out[8] = {};
        char* inPtr = &in;
        char* outPtr = out;
        std::size_t inLeft = 1, outLeft = sizeof out;
        std::string expected = " ";
        if (spaces.find(in) == std::string::npos) {
            ASSERT_NE(iconv(cp1252, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1));
            expected.assign(out, outPtr);
        }
        // A letter before it keeps the block 8-bit whatever the byte.
        EXPECT_EQ(AppendBlocks({{'x', static_cast<char>(byte)}}), "x" + expected);
    }
    iconv_close(cp1252);
}

struct StreamCase {
    const char* name;
    std::string stream;  // the "WordDocument" stream
    std::string text;    // what the reader adds to "Stem"
    std::string log;     // a part of the log, or "" for no warning
};

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

// The stream with the header's flags word set to flags.
std::string Flagged(std::string stream, std::uint16_t flags) {
    stream[10] = static_cast<char>(flags & 0xFF);
    stream[11] = static_cast<char>(flags >> 8);
    return stream;
}

// UTF-16 text whose U+2000B (D840 DC0B) has its high half end the first 256-byte block.
std::string SplitPair() {
    std::string bytes;
    for (int i = 0; i < 127; ++i) bytes += " \0"s;
    return bytes + "\x40\xD8\x0B\xDC \0e\0n\0d\0"s;
}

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
        {"a surrogate pair split by the 256-byte block edge", WordStream(SplitPair()),
         "Stem " + Repeat(' ', 127) + "\xF0\xA0\x80\x8B end", ""},
        {"an end past the stream", std::string(24, '\0') + officetest::LE32(32) + officetest::LE32(99999), "Stem",
         "doc.bin -- Wrong WORD header. (sz=32, b=32], e=99999)"},
        {"a begin after the end", std::string(24, '\0') + officetest::LE32(40) + officetest::LE32(36) + "12345678",
         "Stem", "doc.bin -- Wrong WORD header. (sz=40, b=40], e=36)"},
        {"a stream shorter than its header reads 0xFF for the rest", "short", "Stem",
         "doc.bin -- Wrong WORD header. (sz=5, b=4294967295], e=4294967295)"},
        {"the encryption flag: nothing, not even the space", Flagged(WordStream("secret"), 0x0100), "Stem",
         "doc.bin -- This file is protected. Decryption is not implemented yet."},
        {"the other flags change nothing", Flagged(WordStream("plain"), 0xFEFF), "Stem plain", ""},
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
    const struct {
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"{\\rtf1 Hello}", "Wrong file identifier. It isn't a compound file."},
        {officetest::CompoundFileWith(u"1Table", WordStream("text")).bytes, "There is no such directory : WordDocument"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const auto run = RunReader<WordContentProvider>(c.bytes, "Stem");
        EXPECT_EQ(run.text, "Stem");
        EXPECT_NE(run.log.find("WordContentProvider.cpp"), std::string::npos) << run.log;
        EXPECT_NE(run.log.find("cntpvdr::impl::WordContentProvider::getTextContent -- doc.bin -- " + c.reason + "\n"),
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
