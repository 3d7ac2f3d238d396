#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <random>
#include <span>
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
        {"UTF-16 without space or punctuation", {"H\0e\0l\0l\0o\0"s}, "Hello"},
        {"punctuation followed by 0 makes it UTF-16", {"a\0b\0.\0"s}, "ab."},
        {"a carriage return followed by 0 makes it UTF-16", {"a\0\r\0"s}, "a "},
        {"an 8-bit block starting with 0 is dropped whole", {"\0\0Hello world"s}, ""},
        {"a block of zeros adds nothing", {std::string(256, '\0')}, ""},
        {"zero units after 8-bit text end it", {"ab\0\0\0\0"s}, "ab"},
        {"a UTF-16 block starting with U+xx00 is read whole", {"\x00\xCC\x00\xAC\x00\x4E"s},
         "\xEC\xB0\x80\xEA\xB0\x80\xE4\xB8\x80"},
        {"8-bit: Windows-1252 letters become UTF-8", {"Caf\xE9 \xC6r\xF8sk\xF8" "bing Stra\xDF" "e"},
         "Caf\xC3\xA9 \xC3\x86r\xC3\xB8sk\xC3\xB8" "bing Stra\xC3\x9F" "e"},
        {"8-bit: the euro sign, curly quotes and dashes of Windows-1252", {"\x80 5 \x91" "a\x92 \x93" "b\x94 \x96 \x97"},
         "\xE2\x82\xAC 5 \xE2\x80\x98" "a\xE2\x80\x99 \xE2\x80\x9C" "b\xE2\x80\x9D \xE2\x80\x93 \xE2\x80\x94"},
        {"8-bit: Word's marks and the no-break space become spaces",
         {"a\tb\rc\x0B" "d\x01\x07\x13\x14\x15\x1E\x1F\xA0" "e"}, "a b c d" + std::string(8, ' ') + "e"},
        {"8-bit: an odd last byte is outside every unit; undefined in Windows-1252, it becomes a space",
         {"ab\x81"}, "ab "},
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
         {"a\0 \0\x40\xD8"s, "\0\0\0\0"s, "\x0B\xDC \0"s}, "a  "},
        {"UTF-16: a low half DE00 starting a block joins the high half that ended the last",
         {"a\0 \0\x3D\xD8"s, "\x00\xDE!\0"s}, "a \xF0\x9F\x98\x80!"},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppendBlocks(c.blocks), c.text);
    }
}

// Every printable byte of an 8-bit block against the C library's own Windows-1252 table; the no-break
// space gives a space. The five bytes the code page leaves undefined make a block UTF-16 (see the
// guess's table).
TEST(WordBlock, EightBitBytesAreWindows1252) {
    const iconv_t cp1252 = iconv_open("UTF-8", "CP1252");
    ASSERT_NE(cp1252, reinterpret_cast<iconv_t>(-1));
    const std::string undefined = "\x81\x8D\x8F\x90\x9D";
    for (int byte = 0x20; byte <= 0xFF; ++byte) {
        SCOPED_TRACE(byte);
        char in = static_cast<char>(byte);
        if (undefined.find(in) != std::string::npos) continue;
        char out[8] = {};
        char* inPtr = &in;
        char* outPtr = out;
        std::size_t inLeft = 1, outLeft = sizeof out;
        std::string expected = " ";
        if (byte != 0xA0) {
            ASSERT_NE(iconv(cp1252, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1));
            expected.assign(out, outPtr);
        }
        // A letter before it keeps the block 8-bit whatever the byte.
        EXPECT_EQ(AppendBlocks({{'x', static_cast<char>(byte)}}), "x" + expected);
    }
    iconv_close(cp1252);
}

bool GuessesUtf16(const std::string& block) {
    return cntpvdr::impl::LooksLikeUtf16(std::span(reinterpret_cast<const std::uint8_t*>(block.data()), block.size()));
}

TEST(WordBlock, GuessTellsEightBitFromUtf16) {
    using officetest::Utf16;
    const struct {
        const char* name;
        std::string block;
        bool utf16;
    } cases[] = {
        // 8-bit: Windows-1252 prose with Word's marks.
        {"Latin prose", "Hello, world. It's 10:30 (GMT) - 50% done!", false},
        {"Windows-1252 letters and signs", "Caf\xE9 \x80 5 \x93q\x94 \x96 \x97 \x85 \x99 \xA9 \xC6r\xF8 Stra\xDF" "e \xFF", false},
        {"a picture and a drawn object in a paragraph", "see \x01 the chart \x08 below\r", false},
        {"a footnote reference after a word", "word\x02. more\x02 text", false},
        {"fields whose result is 0 or starts with 0", "\x13 PAGE \x14" "3\x15 of \x13=1-1\x14" "0\x15 \x13" "a\x14" "07\x15", false},
        {"a table row of numbers", "0\x07" "10\x07" "2,5\x07" "0\x07\x07" "0\x07", false},
        {"digits split by tabs", "1007\t1008\t0\t2020\t0", false},
        {"line, page and column breaks before 0", "a\x0B" "0\x0C" "0 x\x0E" "0", false},
        {"paragraphs starting with 0", "one\r0 two\r00\r", false},
        {"non-breaking and optional hyphens", "555\x1E" "0123 co\x1Fop", false},
        {"a French name with \xFF after a letter", "Champagne d'A\xFF, Pierre Lou\xFFs", false},
        {"zero units after text", "text\0\0\0\0"s, false},
        {"a stray 0 after a letter", "Rapport annuel de la 3\xE8me\0 ann\xE9" "e, r\xE9sultats"s, false},
        {"a stray 0 before a space", "apport annuel de la 3\xE8me\0 ann\xE9" "e, r\xE9sultats"s, false},
        {"a 0 then 255 letters", "\0"s + std::string(255, 'b'), false},
        {"a 0 then a Latin text with spaces", "\0dropped but the text goes on and on for a while, in 8-bit"s, false},
        {"8-bit text then padding at an odd place", "8-bit text\x07\x07 \x07 \x07\x07" + std::string(40, '\0'), false},
        {"a block of zeros", std::string(256, '\0'), false},
        {"nothing", "", false},
        // UTF-16 of every script.
        {"Latin without space or punctuation", Utf16(u"Hello"), true},
        {"Latin with a space", Utf16(u"Hi there"), true},
        {"digits and tabs", Utf16(u"1007\t1008"), true},
        {"a cell mark", Utf16(u"\u4E2D\u56FD\u0007"), true},
        {"a paragraph mark", Utf16(u"\u4E2D\u56FD\r"), true},
        {"Chinese with an ideograph U+8Fxx and no punctuation", Utf16(u"\u4E2D\u8FD9\u56FD"), true},
        {"Chinese ending with \u3002", Utf16(u"\u4E2D\u56FD\u3002"), true},
        {"Japanese with \u3001", Utf16(u"\u3072\u3089\u304C\u306A\u3001"), true},
        {"Japanese with \u3005", Utf16(u"\u4EBA\u3005"), true},
        {"fullwidth \uFF01 and \uFF0C", Utf16(u"\u4E2D\uFF01\u56FD\uFF0C"), true},
        {"the ideographic space U+3000", Utf16(u"\u3000\u4E2D"), true},
        {"U+4E00 first", Utf16(u"\u4E00\u4E2D"), true},
        {"Hangul U+AC00 first", Utf16(u"\uAC00\uB098"), true},
        {"Hangul U+CC00 first", Utf16(u"\uCC00\uB098"), true},
        {"Cyrillic U+0400 first", Utf16(u"\u0400\u0436"), true},
        {"Thai without spaces", Utf16(u"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22"), true},
        {"the low half DE00 first", Utf16(u"\U0001F600").substr(2) + Utf16(u"\U0001F389"), true},
        {"a katakana word whose only 0 is its paragraph mark's", Utf16(u"\u30AB\u30BF\u30AB\u30CA\r"), true},
        {"a Latin word, each unit with one 0", Utf16(u"Donaudampfschifffahrtsgesellschaft"), true},
        {"UTF-16 text, then padding", Utf16(u"Hi there\r") + std::string(40, '\0'), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GuessesUtf16(c.block), c.utf16);
    }
}

// Windows-1252 prose as Word stores it: words with accented letters and the code page's signs, digits,
// punctuation, Word's marks for pictures, notes, fields, hyphens, tables and breaks. No word starts
// with ÿ, and a mark is never directly followed by a digit 0 (fields and cells are).
std::string EightBitProse(std::minstd_rand& random, std::size_t size) {
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                "\xC0\xC1\xC2\xC4\xC7\xC8\xC9\xCA\xD1\xD6\xD8\xDC\xDF\xE0\xE1\xE2\xE4\xE5\xE6\xE7\xE8"
                                "\xE9\xEA\xEB\xED\xEE\xEF\xF1\xF3\xF4\xF6\xF8\xFA\xFC\x8A\x8C\x8E\x9A\x9C\x9E\x9F";
    const std::string signs = ",.;:!?()\"'-/%&\x80\x82\x84\x85\x86\x87\x89\x8B\x91\x92\x93\x94\x95\x96\x97\x99\x9B\xA3\xA7\xA9\xAB\xB0\xBB";
    const std::string breaks[] = {" ", " ", " ", " ", " ", " ", "\t", "\r", "\x0B", "\x0C", "\x0E"};
    const auto pick = [&](const std::string& from) { return from[random() % from.size()]; };
    const auto digits = [&] {
        std::string d;
        for (unsigned n = 1 + random() % 5; n > 0; --n) d += static_cast<char>('0' + random() % 10);
        return d;
    };
    std::string text;
    while (text.size() < size) {
        switch (random() % 12) {
        case 0: text += digits(); break;
        case 1: text += "\x01"; break;
        case 2: text += "\x08"; break;
        case 3: text += "\x13 PAGE \x14" + digits() + "\x15"; break;
        case 4:  // a table row
            for (unsigned n = 1 + random() % 4; n > 0; --n) text += digits() + "\x07";
            text += "\x07";
            break;
        case 5: text += digits() + "\x1E" + digits(); break;
        default: {
            std::string word;
            for (unsigned n = 1 + random() % 9; n > 0; --n) word += pick(letters);
            if (random() % 6 == 0) word.insert(1 + random() % word.size(), 1, '\x1F');
            if (random() % 8 == 0) word += "\x02";
            if (random() % 3 == 0) word += pick(signs);
            text += word;
        }
        }
        text += breaks[random() % std::size(breaks)];
    }
    return text;
}

// Text of one script as Word stores it in UTF-16.
std::u16string ScriptText(std::minstd_rand& random, int script, std::size_t size) {
    const auto in = [&](char16_t first, char16_t last) {
        return static_cast<char16_t>(first + random() % (last - first + 1));
    };
    std::u16string text;
    while (text.size() < size) {
        switch (script) {
        case 0:  // Chinese without any punctuation, space or mark
            text += in(0x4E00, 0x9FA5);
            break;
        case 1: {  // Chinese prose: clauses between ，、 and 。
            for (unsigned n = 2 + random() % 20; n > 0; --n) text += in(0x4E00, 0x9FA5);
            const char16_t marks[] = {0xFF0C, 0xFF0C, 0x3001, 0x3002, 0xFF1F, 0xFF01};
            text += marks[random() % std::size(marks)];
            break;
        }
        case 2: {  // Japanese, mostly kana, with 、。
            for (unsigned n = 4 + random() % 30; n > 0; --n)
                text += random() % 4 == 0 ? in(0x4E00, 0x9FA5) : random() % 3 ? in(0x3041, 0x3093) : in(0x30A1, 0x30F3);
            text += random() % 2 ? u'\u3001' : u'\u3002';
            break;
        }
        case 3: {  // Thai without spaces: syllables of a consonant, vowel and tone marks
            if (random() % 4 == 0) text += in(0x0E40, 0x0E44);
            text += in(0x0E01, 0x0E2E);
            if (random() % 2) text += in(0x0E34, 0x0E39);
            if (random() % 3 == 0) text += in(0x0E48, 0x0E4B);
            if (random() % 3 == 0) text += u'\u0E32';
            break;
        }
        case 4:  // Korean words between spaces
            for (unsigned n = 1 + random() % 4; n > 0; --n) text += in(0xAC00, 0xD7A3);
            text += u' ';
            break;
        default: {  // Cyrillic, Greek, Arabic, Hebrew, Devanagari words between spaces, now and then an emoji
            const char16_t first[] = {0x0430, 0x03B1, 0x0621, 0x05D0, 0x0915};
            const char16_t base = first[script - 5];
            for (unsigned n = 1 + random() % 9; n > 0; --n) text += static_cast<char16_t>(base + random() % 26);
            if (random() % 5 == 0) text += u"\U0001F600";
            text += random() % 10 ? u' ' : u'\r';
            break;
        }
        }
    }
    return text;
}

// Seeded rounds of windows cut from generated text, at every offset for 8-bit text and at every unit
// for UTF-16: 8-bit prose is never taken as UTF-16, and 128 characters of any script always are.
TEST(WordBlock, GuessHoldsForProseOfEveryScript) {
    constexpr int Rounds = 3000;
    constexpr int Scripts = 10;
    std::minstd_rand random(2022);
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(round);
        const std::string narrow = EightBitProse(random, 600);
        std::string window = narrow.substr(random() % (narrow.size() - 256), 256);
        ASSERT_FALSE(GuessesUtf16(window)) << "8-bit: " << window;
        // One stray 0 after a letter leaves it 8-bit.
        for (std::size_t at = 1 + random() % 200; at < window.size(); ++at) {
            const auto c = static_cast<unsigned char>(window[at - 1]);
            if (std::isalpha(c) || c >= 0xC0) {
                window[at] = '\0';
                break;
            }
        }
        ASSERT_FALSE(GuessesUtf16(window)) << "8-bit with a stray 0: " << window;

        const int script = round % Scripts;
        const std::u16string units = ScriptText(random, script, 300);
        const std::string block = officetest::Utf16(units.substr(random() % (units.size() - 128), 128));
        ASSERT_TRUE(GuessesUtf16(block)) << "script " << script;
    }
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
        {"each 256-byte block is guessed alone; an 8-bit one starting with 0 is dropped",
         WordStream(Repeat('a', 256) + "\0dropped"s + Repeat('b', 300)),
         "Stem " + Repeat('a', 256) + Repeat('b', 300 - 248), ""},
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

// UTF-16 text without control characters, as UTF-8.
std::string Utf8Of(const std::u16string& units) {
    std::string text;
    cmn::Utf16ToUtf8 decoder;
    for (const char16_t c : units) decoder.Put(c, text);
    return text;
}

// Each stream through the reader, after "Stem": its text, and no warning.
void ExpectTextsWithoutWarning(std::span<const StreamCase> cases) {
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = RunReader<WordContentProvider>(officetest::CompoundFileWith(u"WordDocument", c.stream).bytes,
                                                        "Stem");
        EXPECT_EQ(run.text, c.text);
        EXPECT_EQ(run.log.find("WordContentProvider"), std::string::npos) << run.log;
    }
}

// Bytes padded with zeros to the end of their 256-byte block.
std::string Padded(std::string bytes) {
    bytes.resize((bytes.size() + 255) / 256 * 256, '\0');
    return bytes;
}

// The text range of real Word files holds, besides the text, padding up to the next 512-byte page and
// the formatting tables Word keeps there. Blocks shaped like them, through the reader: the text comes
// out, the padding and tables add nothing.
TEST(WordReader, PaddingAndTablesAroundTheTextAddNothing) {
    using officetest::Utf16;
    // A page of formatting: 32-bit offsets into the stream, one byte for each run, zeros, and the
    // formatting itself at the page's end.
    std::string offsets;
    for (std::uint32_t fc = 0x800; fc < 0x800 + 20 * 0xA2; fc += 0xA2) offsets += officetest::LE32(fc);
    const std::string table =
        Padded(offsets + "\x7E\x7C\x79\x75\x72\x6E\x6B\x68\x64\x61\x5E\x5A\x57\x53\x50\x4D\x49\x46\x42");
    const std::string tableEnd =
        std::string(200, '\0') + "\x04\x55\x08\x01\x00\x02\x48\x00\x1A"s + std::string(46, '\0') + "\x13";
    // 128 units of Japanese prose, with its marks.
    const std::u16string japanese =
        u"\u65E5\u672C\u8A9E\u306E\u6587\u7AE0\u3067\u3059\u3002\u3053\u308C\u306F\u30C6\u30B9\u30C8\u3067\u3059\u3001"
        u"\u3088\u308D\u3057\u304F\u304A\u9858\u3044\u3057\u307E\u3059\u3002";
    std::u16string prose;
    while (prose.size() < 128) prose += japanese;
    prose.resize(128);
    // Korean words; U+CC00 starts the second block.
    std::u16string korean;
    while (korean.size() < 128) korean += u"\uD55C\uAD6D\uC5B4 \uBB38\uC7A5 ";
    korean.resize(128);
    const std::string row = "Item\x07Price\x07\x07   \x07   \x07\x07";  // odd length: its last mark at an even place
    const std::string french = "Rapport annuel de la 3\xE8me\0 ann\xE9" "e, r\xE9sultats et perspectives du groupe.\r"s;

    const StreamCase cases[] = {
        {"UTF-16 text, padding, zeros, a table, its zero-led end, UTF-16 text",
         WordStream(Padded(Utf16(u"has Unicode in it.\r")) + std::string(256, '\0') + table + tableEnd +
                    Utf16(u"\u0414\u0430\u043B\u0435\u0435 \u0442\u0435\u043A\u0441\u0442.\r")),
         "Stem has Unicode in it. \u0414\u0430\u043B\u0435\u0435 \u0442\u0435\u043A\u0441\u0442. ", ""},
        {"a table starting with its offset 0x800 alone", WordStream(table), "Stem ", ""},
        {"text after padding in the same block adds nothing",
         WordStream(Utf16(u"Kept.\r") + std::string(20, '\0') + Utf16(u"lost words") + "ab"), "Stem Kept. ", ""},
        {"8-bit text of odd length ending in cell marks, padding, 8-bit text",
         WordStream(Padded(row) + "Next page.\r"), "Stem Item Price           Next page. ", ""},
        {"8-bit text whose last byte ends a block but one, padding in the next block",
         WordStream(Repeat('x', 254) + "\r" + Repeat('\0', 257) + "more\r"), "Stem " + Repeat('x', 254) + " more ", ""},
        {"UTF-16 text whose paragraph mark ends a block, padding in the next block",
         WordStream(Utf16(korean.substr(0, 127) + u"\r") + Repeat('\0', 256) + Utf16(u"\uB05D\r")),
         "Stem " + Utf8Of(korean.substr(0, 127) + u" \uB05D "), ""},
        {"8-bit Latin with one 0 byte at an odd place", WordStream(french),
         "Stem Rapport annuel de la 3\u00E8me  ann\u00E9" "e, r\u00E9sultats et perspectives du groupe. ", ""},
        {"8-bit Latin with one 0 byte at an even place", WordStream(french.substr(1)),
         "Stem apport annuel de la 3\u00E8me  ann\u00E9" "e, r\u00E9sultats et perspectives du groupe. ", ""},
        {"a short katakana word whose only 0 byte is its paragraph mark's",
         WordStream(Utf16(u"\u30AB\u30BF\u30AB\u30CA\r")), "Stem \u30AB\u30BF\u30AB\u30CA ", ""},
        {"the same word after Japanese prose, then padding",
         WordStream(Utf16(prose) + Padded(Utf16(u"\u30AB\u30BF\u30AB\u30CA\r"))),
         "Stem " + Utf8Of(prose + u"\u30AB\u30BF\u30AB\u30CA "), ""},
        {"a Korean block starting with U+CC00", WordStream(Utf16(korean + u"\uCC00\uC5B4 \uBB38\uC7A5\r")),
         "Stem " + Utf8Of(korean + u"\uCC00\uC5B4 \uBB38\uC7A5 "), ""},
        {"a block starting with DE00, the low half of U+1F600",
         WordStream(Utf16(korean.substr(0, 127) + u"\U0001F600 \uBB38\uC7A5\r")),
         "Stem " + Utf8Of(korean.substr(0, 127) + u"\U0001F600 \uBB38\uC7A5 "), ""},
        {"a block starting with 0 that holds padding is dropped, though it starts with U+CC00",
         WordStream(Utf16(korean + u"\uCC00\uC5B4 \uBB38\uC7A5\r") + Repeat('\0', 300)), "Stem " + Utf8Of(korean), ""},
        {"a block of a 0 then 255 letters is dropped",
         WordStream(Repeat('a', 256) + "\0"s + Repeat('b', 255) + "end"), "Stem " + Repeat('a', 256) + "end", ""},
    };
    ExpectTextsWithoutWarning(cases);
}

// The words of a text: its runs of spaces folded into one, as the converter does, and trimmed.
std::string Words(const std::string& text) {
    std::string words;
    for (const char c : text)
        if (c != ' ' || (!words.empty() && words.back() != ' ')) words += c;
    if (!words.empty() && words.back() == ' ') words.pop_back();
    return words;
}

struct FieldCase {
    const char* name;
    std::u16string text;
    std::string shown;
    // Fields inside fields that show their instruction's text keep their words; the spaces between
    // them are free.
    bool wordsOnly = false;
};

// Each case as UTF-16 and, where every character has a byte of Windows-1252, as 8-bit text.
void ExpectFieldCases(std::span<const FieldCase> cases) {
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto expect = [&c](const std::string& text) {
            if (c.wordsOnly)
                EXPECT_EQ(Words(text), c.shown);
            else
                EXPECT_EQ(text, c.shown);
        };
        expect(AppendBlocks({officetest::Utf16(c.text)}));
        const bool narrow = std::all_of(c.text.begin(), c.text.end(),
                                        [](char16_t u) { return u < 0x80 || (u > 0x9F && u < 0x100); });
        if (!narrow) continue;
        std::string bytes;
        for (const char16_t unit : c.text) bytes += static_cast<char>(unit);
        expect(AppendBlocks({bytes}));
    }
}

// Word marks a field with 0x13, 0x14 and 0x15 around its instruction and result, in 8-bit and UTF-16
// text alike: the instruction adds nothing, the result and every mark at the level shown stay as before
// (a mark is a space).
TEST(WordFields, GiveTheirResultsNotTheirInstructions) {
    const FieldCase cases[] = {
        {"a hyperlink", u"Visit \x13 HYPERLINK \"http://example.org\" \x14our site\x15 today.", "Visit   our site  today."},
        {"a merge field", u"Dear \x13 MERGEFIELD FirstName \\* MERGEFORMAT \x14\xAB" u"FirstName\xBB\x15,",
         "Dear   \u00ABFirstName\u00BB ,"},
        {"a table of contents: HYPERLINK and PAGEREF fields in its result",
         u"\x13 TOC \\o \"1-3\" \\h \\z \\u \x14\x13 HYPERLINK \\l \"_Toc1\" \x14Intro\t\x13 PAGEREF _Toc1 \\h \x14"
         u"3\x15\x15\r\x13 HYPERLINK \\l \"_Toc2\" \x14Results\t\x13 PAGEREF _Toc2 \\h \x14" u"7\x15\x15\r\x15Intro",
         "    Intro   3     Results   7    Intro"},
        {"a field in an instruction: IF around MERGEFIELD",
         u"Dear \x13 IF \x13 MERGEFIELD Gender \x14\xABGender\xBB\x15 = \"F\" \"Madam\" \"Sir\" \x14Sir\x15, welcome.",
         "Dear   Sir , welcome."},
        {"fields in an instruction three deep, one without a separator",
         u"a \x13 IF \x13 IF \x13 XE \"x\" \x15\x13 PAGE \x14" u"1\x15 = 1 \x14no\x15 = \"no\" \x14yes\x15 b", "a   yes  b"},
        {"a result holding a field with an instruction in it",
         u"\x13 A \x14r \x13 B \x13 C \x14\x63\x15 \x14s\x15 t\x15.", "  r   s  t ."},
        {"a field without a separator adds its two marks", u"Index\x13 XE \"Index\" \x15 entry.", "Index   entry."},
        {"a field with an empty result", u"Page \x13 PAGE \x14\x15 of", "Page     of"},
        {"separators and ends outside any field are spaces", u"a\x14" u"b\x15" u"c \x15\x14 d", "a b c    d"},
        {"a second separator is a space of the result", u"\x13 A \x14r\x14s\x15", "  r s "},
        {"a stray begin without an end keeps its text", u"Price \x13 list 5 and more", "Price   list 5 and more"},
        {"a stray begin before a field keeps both as they were",
         u"a \x13 stray \x13 PAGE \x14" u"3\x15 rest", "a   stray   PAGE  3  rest"},
    };
    ExpectFieldCases(cases);
}

// Fields without a result that show text Word builds from their instruction: EQ its arguments without
// its switches (ruby, enclosed characters, fractions, scripts), MACROBUTTON and GOTOBUTTON the words
// after the macro or the destination. Fields inside give their results; every other field without a
// result adds nothing, and with a result the instruction goes as for any field.
TEST(WordFields, FieldsWithoutAResultShowWhatWordBuildsFromTheirInstruction) {
    const FieldCase cases[] = {
        {"EQ ruby after its \\* switches",
         u"Go \x13 EQ \\* jc2 \\* \"Font:MS Mincho\" \\* hps11 \\o\\ad(\\s\\up 10(\u3068\u3046\u304D\u3087\u3046),\u6771\u4EAC)\x15 now",
         "Go  \u3068\u3046\u304D\u3087\u3046 \u6771\u4EAC  now"},
        {"EQ ruby in Latin letters", u"Go \x13 EQ \\* jc3 \\* \"Font:DejaVu Sans\" \\* hps12 \\o\\al(\\s\\up 11(toh-kyoh),Tokyo)\x15 now",
         "Go  toh-kyoh Tokyo  now"},
        {"EQ: base text outside the parentheses", u"\x13 EQ x\\s\\up8(2)\x15 and \x13 EQ H\\s\\do4(2)O\x15",
         " x 2  and  H 2 O "},
        {"EQ: an enclosed character", u"\x13 EQ \\o\\ac(\u25CB,\u79D8)\x15", " \u25CB \u79D8 "},
        {"EQ: a fraction, with an escaped comma", u"\x13 EQ \\f(1\\,000,2)\x15", " 1,000 2 "},
        {"EQ: other escaped characters are text", u"\x13 EQ \\o(\\(a\\),\\\\)\x15", " (a) \\ "},
        {"EQ: no space after the keyword", u"\x13" u"EQ\\f(5,6)\x15", " 5 6 "},
        {"EQ: the keyword in lower case", u"\x13 eq \\f(3;4)\x15", " 3 4 "},
        {"EQ: a switch's number after a space, and a switch at the end", u"\x13 EQ \\s\\up 12(a)\\s\x15", " a "},
        {"EQ with a result gives the result", u"\x13 EQ \\f(1,2) \x14\xBD\x15 cup", "  \u00BD  cup"},
        {"EQ inside EQ", u"\x13 EQ \\o(A,\x13 EQ \\s\\up4(2)\x15)\x15", "A 2", true},
        {"a word that only begins with EQ is another field", u"a\x13 EQUIV x \x15" u"b", "a  b"},
        {"MACROBUTTON shows its text", u"Title: \x13 MACROBUTTON NoMacro [Document Title] \x15 end",
         "Title:  [Document Title]   end"},
        {"MACROBUTTON without text", u"a \x13 MACROBUTTON NoMacro \x15 b", "a    b"},
        {"MACROBUTTON with only its keyword", u"a \x13MACROBUTTON\x15 b", "a    b"},
        {"GOTOBUTTON shows its text", u"\x13 gotobutton Section2 Jump to section two\x15.", " Jump to section two ."},
        {"GOTOBUTTON without text", u"a \x13 GOTOBUTTON Section2\x15 b", "a    b"},
        {"GOTOBUTTON around PAGEREF gives the page number",
         u"Intro \x13 GOTOBUTTON _Toc1 \x13 PAGEREF _Toc1 \\h \x14" u"5\x15\x15 end", "Intro 5 end", true},
        {"MACROBUTTON with a field in its text", u"\x13 MACROBUTTON Go Date: \x13 DATE \x14" u"12/18\x15 here\x15",
         "Date: 12/18 here", true},
        {"a button with a result gives the result", u"\x13 GOTOBUTTON x \x13 PAGE \x14" u"3\x15 \x14shown\x15", "  shown "},
        {"XE adds nothing", u"Index\x13 XE \"Index\" \x15 entry.", "Index   entry."},
        {"a form check box adds nothing", u"Yes \x13 FORMCHECKBOX \x15 no", "Yes    no"},
        {"a button inside an instruction adds nothing", u"a \x13 IF \x13 MACROBUTTON m x\x15 = 1 \x14r\x15 b", "a   r  b"},
        {"a stray begin inside a result takes the result's text up to the field's end",
         u"\x13 A \x14r \x13 s\x15 t", "  r    t"},
    };
    ExpectFieldCases(cases);
}

// Inside an EQ or a button without a result, what a field gives is taken as it is, and the field's
// own text is read once: a field inside ends a switch, its number or an escape begun before it. The
// words are what the user sees; the spaces between them are free.
TEST(WordFields, FieldsInsideThoseThatShowTheirInstructionAreReadOnce) {
    const FieldCase cases[] = {
        {"an escaped comma in EQ inside EQ", u"\x13 EQ \\o(X,\x13 EQ \\f(1\\,000,2)\x15)\x15", "X 1,000 2", true},
        {"an escaped backslash in EQ inside EQ", u"\x13 EQ \\o(X,\x13 EQ a\\\\bc\x15)\x15", "X a\\bc", true},
        {"EQ in an IF result inside EQ", u"\x13 EQ \\o(Y,\x13 IF 1 = 1 \"t\" \x14\x13 EQ \\f(2\\,5,3)\x15\x15)\x15",
         "Y 2,5 3", true},
        {"MACROBUTTON inside EQ", u"\x13 EQ \\o(Q,\x13 MACROBUTTON m a\\b\x15)\x15", "Q a\\b", true},
        {"a result inside EQ keeps its commas", u"\x13 EQ \\o(R,\x13 REF r \x14" u"a,b\x15)\x15", "R a,b", true},
        {"a field ends a switch before its number", u"\x13 EQ \\s\\up \x13 REF n \x14" u"10\x15(x)\x15", "10 x", true},
        {"a field ends an escape begun before it", u"\x13 EQ a\\\x13 REF n \x14(b)\x15" u"c\x15", "a (b) c", true},
        {"EQ's keyword stays when a field inside comes first", u"\x13 EQ\x13 REF n \x14" u"7\x15\x15", "7", true},
        {"EQ with fields inside and a result gives the result", u"\x13 EQ \\f(\x13 REF a \x14" u"1\x15,2) \x14\xBD\x15",
         "\u00BD", true},
        {"buttons around a result around a button",
         u"\x13 MACROBUTTON m \x13 REF r \x14\x13 GOTOBUTTON g go\x15\x15\x15", "go", true},
        {"a button's destination given by a field inside it",
         u"\x13 GOTOBUTTON \x13 REF d \x14" u"dest\x15 Go there\x15 now", "Go there now", true},
        {"a button's macro name given by an EQ inside it", u"\x13 MACROBUTTON \x13 EQ \\o(x,y)\x15 text\x15", "y text", true},
        {"a button whose second word is in a button inside it",
         u"a \x13 MACROBUTTON \x13 MACROBUTTON \x13 MACROBUTTON m x y z\x15\x15\x15 b", "a z b", true},
        {"nested buttons with an EQ beside each button inside",
         u"\x13 MACROBUTTON m0 \x13 MACROBUTTON m1 \x13 MACROBUTTON m2 \r\r word\x13 PAGE \x14" u"2\x15\x15 "
         u"\x13 EQ s\x13 PAGE \x14" u"1\x15\x15\x15 \x13 EQ t\x13 PAGE \x14" u"0\x15\x15\x15",
         "word 2 s 1 t 0", true},
        {"buttons whose second words are in the buttons inside them, with an EQ beside",
         u"a \x13 MACROBUTTON \x13 MACROBUTTON \x13 MACROBUTTON m x y z\x15 \x13 EQ s\x13 PAGE \x14" u"1\x15\x15\x15\x15 b",
         "a z s 1 b", true},
        {"a stray begin in EQ takes the text up to the next end; EQ then stays as it stands",
         u"\x13 EQ \\o(a,\x13 stray b)\x15 c", "EQ \\o(a, c", true},
    };
    ExpectFieldCases(cases);
}

// EQ's own text is not rewritten until its end mark comes: one with fields inside whose end is lost
// stays exactly as its text stands, fields inside giving what they give, as any field without its end.
// The cap on a field's text counts that text as it stands.
TEST(WordFields, AnEquationWhoseEndNeverComesKeepsItsText) {
    // EQ, then switches, a field and words: an instruction of `switches` + `words` bytes and more.
    const auto switchesThenWords = [](std::size_t switches, std::size_t words) {
        std::u16string text = u"\x13 EQ ";
        for (std::size_t i = 0; i < switches / 7; ++i) text += u"\\s\\up8 ";
        text += u"\x13 PAGE \x14" u"1\x15 ";
        for (std::size_t i = 0; i < words / 3; ++i) text += u"wd ";
        return text + u"\x15";
    };
    const auto words = [](const char* head, std::size_t count, const char* each) {
        std::string text = head;
        for (std::size_t i = 0; i < count; ++i) text += each;
        return text;
    };
    const FieldCase cases[] = {
        {"EQ with fields inside whose end is lost",
         u"x \x13 EQ a\x13 PAGE \x14" u"1\x15 one, two (three); C:\\Users\\me \\* \"q r\" \x13 PAGE \x14" u"2\x15 four, five",
         "x EQ a 1 one, two (three); C:\\Users\\me \\* \"q r\" 2 four, five", true},
        {"EQ whose end a stray begin inside it took",
         u"x \x13 EQ \\o(a,\x13 b)\x15 one, two (three) \x13 PAGE \x14" u"2\x15 four, five",
         "x EQ \\o(a, one, two (three) 2 four, five", true},
        {"EQ whose end is lost around an EQ that ends",
         u"\x13 EQ \\o(x;y,\x13 EQ \\f(1\\,000,2)\x15) tail, (kept); too",
         "EQ \\o(x;y, 1,000 2 ) tail, (kept); too", true},
        {"a button with fields inside whose end is lost", u"x \x13 MACROBUTTON m \x13 PAGE \x14" u"1\x15 a, (b)",
         "x MACROBUTTON m 1 a, (b)", true},
        {"EQ with a field inside, 1.7 MB as it stands, passes the cap and stays as text",
         switchesThenWords(787500, 900000), words("EQ", 787500 / 7, " \\s\\up8") + words(" 1", 900000 / 3, " wd"),
         true},
        {"EQ with a field inside within the cap as it stands shows",
         switchesThenWords(787500, 200000), words("1", 200000 / 3, " wd"), true},
    };
    ExpectFieldCases(cases);
}

// A field runs on across blocks, whatever the guess makes of each; padding and a dropped block end the
// text, and with it an instruction still open, which is kept.
TEST(WordFields, RunOnAcrossBlocksAndEndWithTheText) {
    using officetest::Utf16;
    const BlockCase cases[] = {
        {"8-bit: begin, separator and end in three blocks", {"See \x13 HYPER", "LINK \"x\" \x14li", "nk\x15 end"},
         "See   link  end"},
        {"UTF-16: the instruction across two blocks",
         {Utf16(u"See \x13 HYPER"), Utf16(u"LINK \"x\" \x14link\x15 end")}, "See   link  end"},
        {"an 8-bit instruction, a UTF-16 result", {"See \x13 HYPERLINK \"x\" ", Utf16(u"\x14\u30EA\u30F3\u30AF\x15 end")},
         "See   \u30EA\u30F3\u30AF  end"},
        {"a UTF-16 instruction, an 8-bit result", {Utf16(u"See \x13 HYPERLINK \"x\" "), "\x14link\x15 end"},
         "See   link  end"},
        {"a field in an instruction, across three blocks",
         {"Dear \x13 IF \x13 MERGE", Utf16(u"FIELD G \x14\xABG\xBB\x15 = \"F\" \x14"), "Sir\x15."}, "Dear   Sir ."},
        {"padding ends an instruction: it is kept, and what follows is as before",
         {"x \x13 stray\r\0\0\0\0"s, "y \x14 z\x15"}, "x   stray y   z "},
        {"UTF-16 text and padding end an instruction",
         {Utf16(u"x \x13 stray\r") + "\0\0\0\0"s, Utf16(u"y \x14 z\x15")}, "x   stray y   z "},
        {"padding ends an EQ with a field inside: it stays as it stands",
         {"x \x13 EQ \\o(a,\x13 PAGE \x14" "1\x15, b)\r\0\0\0\0"s, "y \x13 EQ \\f(c,d)\x15"}, "x   EQ \\o(a,  1 , b) y  c d "},
        {"a dropped block ends an instruction", {"x \x13 stray ", "\0"s + std::string(255, 'b'), "y \x14 z\x15"}, "x   stray y   z "},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppendBlocks(c.blocks), c.text);
    }
}

// Through the reader, whose blocks are 256 bytes: fields across their edges, and a stray begin mark
// near the end of the text.
TEST(WordFields, CrossTheReadersBlockEdges) {
    using officetest::Utf16;
    std::u16string words;
    for (int i = 0; i < 60; ++i) words += u"x ";
    const StreamCase cases[] = {
        {"8-bit: a field across the edge", WordStream(Repeat('a', 250) + "\x13 PAGE \x14" "12\x15 end"),
         "Stem " + Repeat('a', 250) + "  12  end", ""},
        {"UTF-16: a field across the edge", WordStream(Utf16(words + u"\x13 HYPERLINK \"x\" \x14link\x15 end")),
         "Stem " + Utf8Of(words) + "  link  end", ""},
        {"an instruction begun in a UTF-16 block ends in an 8-bit one",
         WordStream(Utf16(words + u"\x13 HYPERL") + "INK \"x\" \x14link\x15 end"), "Stem " + Utf8Of(words) + "  link  end",
         ""},
        {"a stray begin mark near the end keeps the text after it",
         WordStream(Repeat('a', 300) + "\x13 stray to the end"), "Stem " + Repeat('a', 300) + "  stray to the end", ""},
    };
    ExpectTextsWithoutWarning(cases);
}

// Through the reader, fields inside an EQ with every mark and escape in turn at the 256-byte block
// edge, in 8-bit and in UTF-16 text: each piece of EQ's own text is read once wherever the blocks cut it,
// and an EQ whose end never comes keeps its text as it stands.
TEST(WordFields, NestedFieldsReadOnceAcrossTheReadersBlockEdges) {
    const std::u16string fields = u"\x13 EQ \\o(X,\x13 EQ \\f(1\\,000,2)\x15)\x15 \x13 EQ \\o(Y,\x13 IF 1 = 1 \"t\" "
                                  u"\x14\x13 EQ \\f(2\\,5,3)\x15\x15)\x15 end \x13 EQ a\x13 PAGE \x14" u"1\x15 one, (two); "
                                  u"\\s\\up8 \\* \"q r\" \x13 PAGE \x14" u"2\x15 three, four";
    std::string narrow;
    for (const char16_t unit : fields) narrow += static_cast<char>(unit);
    for (std::size_t before = 256 - fields.size(); before < 256; ++before) {
        SCOPED_TRACE(before);
        const auto read = [](const std::string& text) {
            const auto file = officetest::CompoundFileWith(u"WordDocument", WordStream(text));
            return Words(RunReader<WordContentProvider>(file.bytes, "Stem").text);
        };
        const std::string shown = " X 1,000 2 Y 2,5 3 end EQ a 1 one, (two); \\s\\up8 \\* \"q r\" 2 three, four";
        EXPECT_EQ(read(Repeat('a', before) + " " + narrow), "Stem " + Repeat('a', before) + shown);
        const std::u16string wide = std::u16string(before / 2, u'a') + u" " + fields;
        EXPECT_EQ(read(officetest::Utf16(wide)), "Stem " + Repeat('a', before / 2) + shown);
    }
}

// Real instructions reach tens of kilobytes; one whose separator does not come within the cap began with
// a stray mark and is kept, and the fields after it are read as any other. Nesting has no cap, but fields
// that show their instruction's text do so only MaxShownFieldDepth deep.
TEST(WordFields, AnInstructionPastTheCapIsKept) {
    using cntpvdr::impl::MaxFieldInstruction;
    const auto read = [](const std::string& text) {
        std::vector<std::string> blocks;
        for (std::size_t at = 0; at < text.size(); at += 256) blocks.push_back(text.substr(at, 256));
        return AppendBlocks(blocks);
    };
    const std::string atCap(MaxFieldInstruction - 2, 'i');  // with the spaces around it, the cap
    EXPECT_EQ(read("a \x13 " + atCap + " \x14r\x15 b"), "a   r  b");
    const std::string pastCap = atCap + "i";
    EXPECT_EQ(read("a \x13 " + pastCap + " \x14r\x15 b \x13 PAGE \x14" "3\x15 c"),
              "a   " + pastCap + "  r  b   3  c");
    // An EQ whose end does not come within the cap is kept as it is, with or without a field in it.
    EXPECT_EQ(read("a \x13" "EQ " + pastCap + "\x15 b"), "a  EQ " + pastCap + "  b");
    EXPECT_EQ(Words(read("a \x13" "EQ \x13 PAGE \x14" "3\x15" + pastCap + "\x15 b")), "a EQ 3 " + pastCap + " b");
    // EQ fields 100,000 deep: the outer ones show their text, those past MaxShownFieldDepth that hold a
    // field add nothing. Each reads its own escape once: read again, ",a" would lose its comma.
    const auto nest = [&read](const std::string& level, int depth) {
        std::string equations;
        for (int i = 0; i < depth; ++i) equations += "\x13" + level;
        return read("x " + equations + std::string(static_cast<std::size_t>(depth), '\x15') + " y");
    };
    std::string shown = "x";
    for (std::size_t i = 0; i < cntpvdr::impl::MaxShownFieldDepth; ++i) shown += " ,a";
    EXPECT_EQ(Words(nest("EQ \\,a", 100000)), shown + " y");
    // One level deeper holds no field and needs no state: it shows its text too.
    const auto depth = static_cast<int>(cntpvdr::impl::MaxShownFieldDepth);
    EXPECT_EQ(Words(nest("EQ \\,a", depth + 1)), shown + " ,a y");
    EXPECT_EQ(Words(nest("EQ \\,a", depth + 2)), shown + " y");
    // Fields in an instruction 100,000 deep are counted, and cost nothing more.
    const std::string deep = std::string(100000, '\x13') + " deep " + std::string(100000, '\x15');
    EXPECT_EQ(read("x \x13" + deep + "\x14shown\x15 y"), "x   shown  y");
    // UTF-16 of three bytes a character in UTF-8: the cap is on the text.
    const std::u16string wide(MaxFieldInstruction / 3, u'\u4E8F');
    EXPECT_EQ(read(officetest::Utf16(u"a \x13" + wide + u"\x14r\x15")), "a   r ");
    EXPECT_EQ(read(officetest::Utf16(u"a \x13  " + wide + u"\x14r\x15")),
              "a    " + Utf8Of(wide) + " r ");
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
