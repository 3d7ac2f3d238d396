#include <gtest/gtest.h>

#include <random>

#include <boost/locale/encoding_utf.hpp>

#include "Common/JoinText.h"
#include "ContentProvider/JoinText.h"
#include "ReaderSupport.h"

namespace {

TEST(JoinText, FollowsTheSeamRules) {
    struct Case {
        const char* text;
        const char* piece;
        const char* expected;
    } cases[] = {
        {"abc", "def", "abc def"},        // one space between two non-space ends
        {"abc ", "def", "abc def"},       // whitespace already at the seam
        {"abc\n", "def", "abc\ndef"},
        {"abc", "\tdef", "abc\tdef"},     // piece starts with whitespace: appended directly
        {"abc ", " ", "abc "},            // single whitespace after whitespace: dropped
        {"abc\n", "\n", "abc\n"},
        {"abc ", "  ", "abc   "},         // two whitespace characters: appended whole
        {"abc", " ", "abc "},             // single space after a letter: appended
        {"abc", "", "abc"},               // empty piece: nothing
        {"", " x", " x"},                 // empty text takes the piece as it is
        {"", " ", " "},
        {"a\xc2\xa0", "b", "a\xc2\xa0 b"},  // no byte from 0x80 up is whitespace
        {"a\x0b", "b", "a\x0b" "b"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        cntpvdr::JoinText(text, c.piece);
        EXPECT_EQ(text, c.expected) << "text [" << c.text << "] piece [" << c.piece << "]";
    }
}

TEST(JoinWideText, KnowsWideWhitespace) {
    struct Case {
        std::u16string text, piece, expected;
    } cases[] = {
        {u"abc", u"def", u"abc def"},
        {u"a\u00a0", u"b", u"a\u00a0b"},  // no-break space counts here
        {u"a\u0085", u"b", u"a\u0085b"},
        {u"a\u3000", u"b", u"a\u3000b"},  // ideographic space
        {u"a\u2003", u"\u2003", u"a\u2003"},
        {u"a\u00e9", u"b", u"a\u00e9 b"},
        {u"a\uffff", u"b", u"a\uffff b"},
        {u"", u"\u00a0", u"\u00a0"},
    };
    for (const Case& c : cases) {
        std::u16string text = c.text;
        cntpvdr::JoinWideText(text, c.piece);
        EXPECT_EQ(text, c.expected);
    }
}

// UTF-8 to UTF-16 converts long texts in blocks: it must read as converting the whole at once with
// Boost.Locale's skipping conversion, for valid text and for stray, cut and overlong bytes at every
// place, the block seams included; and the join must read as joining the converted piece.
TEST(JoinText, Utf8AsUtf16ReadsAsOneConversionAndJoinsAsTheRule) {
    const std::string tokens[] = {"a", " ", "\t", "\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\x80", "\xc3",
                                  "\xe4\xb8", "\xff", "\xc0\xaf", "\xed\xa0\x80", "\xc2\xa0"};
    std::mt19937 random(4105);
    for (int round = 0; round < 400; ++round) {
        std::string piece;
        // Mostly short pieces; every tenth long enough for several blocks, some without ASCII at all.
        const std::size_t n = round % 10 == 9 ? 40000 + random() % 40000 : random() % 12;
        const std::size_t kinds = round % 20 == 19 ? 1 : std::size(tokens);
        for (std::size_t i = 0; i < n; ++i) piece += tokens[round % 20 == 19 ? 4 : random() % kinds];
        const std::u16string start = std::vector<std::u16string>{u"", u"x", u"x ", u"\u3000"}[random() % 4];
        SCOPED_TRACE(round);

        std::u16string appended = start;
        cmn::AppendUtf8AsUtf16(appended, piece.data(), piece.size());
        const std::u16string whole = boost::locale::conv::utf_to_utf<char16_t>(piece, boost::locale::conv::skip);
        ASSERT_TRUE(appended == start + whole);

        std::u16string expected = start;
        cntpvdr::JoinWideText(expected, whole);
        std::u16string joined = start;
        cmn::JoinUtf8AsUtf16(joined, piece.data(), piece.size());
        ASSERT_TRUE(joined == expected);
    }
}

// UTF-16 read from files: random units, mostly surrogate halves, against a model built from the
// standard conversion: each half without its partner is taken out alone, then the rest converts
// exactly as the standard conversion converts it.
TEST(Utf16ToUtf8, DropsOnlyALoneHalfAndKeepsEveryPair) {
    const char16_t palette[] = {u'a', u' ', 0xE9, 0x20AC, 0xD83D, 0xDE00, 0xD840, 0xDC0B, 0xDBFF, 0xDFFF, 0xFFFD};
    std::mt19937 random(4111);
    for (int round = 0; round < 2000; ++round) {
        std::u16string units;
        for (std::size_t n = random() % 16; n > 0; --n) units += palette[random() % std::size(palette)];
        SCOPED_TRACE(round);

        std::u16string paired;
        for (std::size_t i = 0; i < units.size(); ++i) {
            const char16_t u = units[i];
            const bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
            if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                paired += u;
                paired += units[++i];
            } else if (!high && !low) {
                paired += u;
            }
        }
        std::string text = "x";
        cmn::Utf16ToUtf8 decoder;
        for (const char16_t u : units) decoder.Put(u, text);
        ASSERT_EQ(text, "x" + boost::locale::conv::utf_to_utf<char>(paired, boost::locale::conv::stop));
    }
}

TEST(Utf16ToUtf8, ResetDropsAWaitingHighHalf) {
    cmn::Utf16ToUtf8 decoder;
    std::string text;
    decoder.Put(0xD83D, text);
    decoder.Reset();
    decoder.Put(0xDE00, text);
    decoder.Put(0xD83D, text);
    decoder.Put(0xDE00, text);
    EXPECT_EQ(text, "\xF0\x9F\x98\x80");
}

TEST(CutUtf8, CutsBetweenCharactersOnly) {
    const struct {
        const char* text;
        std::size_t size;
        const char* expected;
    } cases[] = {
        {"abc", 2, "ab"},
        {"abc", 3, "abc"},
        {"abc", 9, "abc"},
        {"a\xc3\xa9", 2, "a"},                    // inside a 2-byte character
        {"a\xe2\x82\xac", 3, "a"},                // inside a 3-byte character, at either place
        {"a\xe2\x82\xac", 2, "a"},
        {"a\xf0\x9f\x98\x80" "b", 4, "a"},
        {"a\xf0\x9f\x98\x80" "b", 5, "a\xf0\x9f\x98\x80"},
        {"\xe2\x82\xac\x80\x80", 4, "\xe2\x82\xac\x80"},  // stray bytes after a whole character
        {"Caf\xe9 \x80\x81", 5, "Caf\xe9 "},           // 8-bit text: cut where it stands
        {"\x80\x80\x80\x80\x80", 4, "\x80\x80\x80\x80"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        cntpvdr::impl::CutUtf8(text, c.size);
        EXPECT_EQ(text, c.expected) << c.text << " at " << c.size;
    }
}

}  // namespace
