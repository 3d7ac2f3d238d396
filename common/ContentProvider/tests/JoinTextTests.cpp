#include <gtest/gtest.h>

#include "ContentProvider/JoinText.h"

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

}  // namespace
