#include "WordContentProvider.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <istream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "Common/ByteCursor.h"
#include "Common/JoinText.h"
#include "ContentProvider/Composer.h"
#include "ContentProvider/ContentResolver.h"
#include "FileWindow.h"
#include "xls/CompoundFile.h"

namespace cntpvdr::impl {

namespace {

// The text is read and guessed at in blocks of this many bytes.
constexpr std::uint32_t BlockSize = 256;
// The stream header holds the text's begin and end offsets at these positions.
constexpr std::size_t HeaderSize = 32;
constexpr std::size_t TextBeginAt = 24;
constexpr std::size_t TextEndAt = 28;
// The header's flags word; with this bit set the text is encrypted and its bytes mean nothing as they are.
constexpr std::size_t FlagsAt = 10;
constexpr std::uint16_t EncryptedFlag = 0x0100;
// Room reserved ahead for the text, at most: a hint from the header, which a damaged file can inflate;
// a longer text grows as it is read.
constexpr std::uint32_t ReserveCap = 16 << 20;

// 8-bit text in these files is in Windows-1252: 0x80 to 0x9F hold the euro sign, the curly quotes,
// the dashes and a few more; the five bytes it leaves undefined are 0.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Word's field marks, the same in 8-bit and UTF-16 text: begin, separator (0x14) and end.
constexpr char16_t FieldBegin = 0x13;
constexpr char16_t FieldEnd = 0x15;

// A character below U+0100: controls and formatting (below U+0020, U+0080 to U+009F) and the
// no-break space become spaces, field marks through the fields; the rest is text. Always inlined: it
// runs for nearly every character, and a call costs more than the work.
[[gnu::always_inline]] inline void AppendLatin1(char16_t c, WordFields& fields, std::string& text) {
    if (c >= 0x20 && (c < 0x80 || c > 0xA0)) [[likely]]
        cmn::AppendCodePointAsUtf8(text, c);
    else if (static_cast<unsigned>(c - FieldBegin) <= FieldEnd - FieldBegin)
        fields.Mark(c, text);
    else
        text.push_back(' ');
}

// One byte of 8-bit text, read in Windows-1252; a byte the code page leaves undefined becomes a space.
void AppendNarrowChar(std::uint8_t byte, WordFields& fields, std::string& text) {
    // Printable ASCII, most of any 8-bit text, is itself.
    if (byte >= 0x20 && byte < 0x80) [[likely]] {
        text.push_back(static_cast<char>(byte));
        return;
    }
    if (byte < 0x80 || byte > 0x9F) {
        AppendLatin1(byte, fields, text);
        return;
    }
    const char16_t c = Cp1252High[byte - 0x80];
    if (c == 0)
        text.push_back(' ');
    else
        cmn::AppendCodePointAsUtf8(text, c);
}

// One UTF-16 unit. Units below U+0100 follow the 8-bit rules and end a pending high surrogate; the
// rest go through the decoder, which joins a surrogate pair and drops a half without its partner.
void AppendWideChar(std::uint8_t low, std::uint8_t high, cmn::Utf16ToUtf8& decoder, WordFields& fields,
                    std::string& text) {
    const char16_t unit = static_cast<char16_t>(high << 8 | low);
    if (unit < 0x100) {
        decoder.Reset();
        AppendLatin1(unit, fields, text);
    } else {
        decoder.Put(unit, text);
    }
}

// What one byte of a block tells about it.
enum ByteClass : std::uint8_t {
    // Never in 8-bit text: the control bytes that are not Word's marks (Word uses 0x01 to 0x08, tab,
    // 0x0B to 0x0E, 0x13 to 0x15, 0x1E and 0x1F) and the five bytes Windows-1252 leaves undefined. As
    // one half of a UTF-16 unit they are common: in Thai letters and in about one CJK ideograph of eight.
    NeverNarrow = 1,
    // The low byte of 、。〃〄々〆〈 (U+3001 to U+3006, U+3008). Read as 8-bit they would be a picture,
    // note or object mark followed by the digit 0. The other marks of U+3000 to U+303F are left out:
    // as 8-bit they read as a tab, cell or paragraph mark, field end, hyphen or digit before a 0.
    CjkMarkLow = 2,
    // The low byte of the fullwidth punctuation and digits U+FF01 to U+FF1F: as 8-bit, a control byte
    // followed by ÿ.
    FullwidthLow = 4,
    // A control byte (Word's marks among them), the space and ASCII punctuation: as the low byte of a
    // unit whose high byte is 0, the tabs, paragraph and cell marks, spaces and punctuation that UTF-16
    // text of every script with spaces, marks or punctuation holds. In 8-bit text a 0 after them would
    // be a stray byte.
    MarkLow = 8,
};

constexpr std::array<std::uint8_t, 256> MakeByteClasses() {
    std::array<std::uint8_t, 256> classes{};
    for (const int b : {0x0A, 0x0F, 0x10, 0x11, 0x12, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x81, 0x8D,
                        0x8F, 0x90, 0x9D})
        classes[b] |= NeverNarrow;
    for (const int b : {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x08}) classes[b] |= CjkMarkLow;
    for (int b = 0x01; b <= 0x1F; ++b) classes[b] |= FullwidthLow;
    for (int b = 0x01; b <= 0x7E; ++b)
        if (b <= 0x2F || (b >= 0x3A && b <= 0x40) || (b >= 0x5B && b <= 0x60) || b >= 0x7B) classes[b] |= MarkLow;
    return classes;
}

constexpr std::array<std::uint8_t, 256> ByteClasses = MakeByteClasses();

// What one unit (low byte, high byte), not U+0000, tells about its block.
enum class Sign { None, Weak, Strong };

// A strong sign is one that 8-bit text does not give by accident. A unit with one 0 byte beside any
// other byte is weak: 8-bit text now and then holds a stray 0 (beside a letter, or before a space:
// U+2000), while UTF-16 holds such units in every Latin word and, as U+xx00, once in 256 characters of
// CJK or Hangul.
[[gnu::always_inline]] inline Sign UnitSign(std::uint8_t low, std::uint8_t high) {
    const std::uint8_t lowClass = ByteClasses[low];
    if ((lowClass | ByteClasses[high]) & NeverNarrow) return Sign::Strong;
    if (high == 0) return lowClass & MarkLow ? Sign::Strong : Sign::Weak;
    if (low == 0) return Sign::Weak;
    if (high == 0x30 && (lowClass & CjkMarkLow)) return Sign::Strong;
    if (high == 0xFF && (lowClass & FullwidthLow)) return Sign::Strong;
    return Sign::None;
}

// Weak signs make a block UTF-16 when at least one unit in this many holds one. UTF-16 Latin text has
// a 0 in every unit, and a few characters U+xx00 or a low half such as DE00 make a short block; a stray
// 0 in 8-bit text is one unit among many. (Real UTF-16 text of any length nearly always holds a strong
// sign too: a space, mark or punctuation, or one CJK ideograph in eight with a byte of NeverNarrow.)
constexpr std::size_t WeakShare = 4;

// What the reader makes of one block: how many bytes of text it holds from its start, whether they are
// UTF-16, and whether padding (a run of 0 bytes holding a U+0000 unit) follows them.
struct BlockGuess {
    std::size_t size;
    bool utf16;
    bool padded;
};

// The first U+0000 unit of the block from unit i on, or units: eight units at a time, compared with 0
// as one vector of 16-bit lanes (a lane is 0 only when both its bytes are, whatever the byte order).
std::size_t FindZeroUnit(std::span<const std::uint8_t> block, std::size_t i, std::size_t units) {
    using Lanes = std::uint16_t __attribute__((vector_size(16)));
    for (; i + 8 <= units; i += 8) {
        Lanes lanes;
        std::memcpy(&lanes, block.data() + 2 * i, sizeof lanes);
        const auto zero = lanes == 0;
        std::uint64_t halves[2];
        std::memcpy(halves, &zero, sizeof halves);
        if ((halves[0] | halves[1]) != 0) break;
    }
    for (; i < units; ++i)
        if ((block[2 * i] | block[2 * i + 1]) == 0) return i;
    return units;
}

// One pass over the block's units: the first U+0000 unit ends the text, and the signs of the units before
// it are counted on the way, up to the first strong one; past that only the U+0000 unit is looked for.
// Only U+0000 holds 00 00 at an even position of UTF-16 text, and Word never writes it: a character
// U+xx00 after one U+00yy gives yy 00 00 xx, whose zeros stand at an odd position, no surrogate half
// is U+0000, and no script's letters are. In 8-bit text two 0 bytes in a row never stand.
BlockGuess GuessBlock(std::span<const std::uint8_t> block, bool zerosFollow, bool afterUtf16) {
    const std::size_t units = block.size() / 2;
    std::size_t firstStrong = units;  // the first unit with a strong sign, or units
    std::size_t weak = 0;             // units with a weak sign before that
    std::size_t i = 0;
    for (; i < units; ++i) {
        const std::uint8_t low = block[2 * i], high = block[2 * i + 1];
        if ((low | high) == 0) break;
        const Sign sign = UnitSign(low, high);
        if (sign == Sign::Strong) {
            firstStrong = i;
            i = FindZeroUnit(block, i + 1, units);
            break;
        }
        if (sign == Sign::Weak) ++weak;
    }
    // A full block ending with 0 whose next block starts with U+0000: the run of zeros begins here.
    const bool padded = i < units || (zerosFollow && block.size() % 2 == 0 && !block.empty() && block.back() == 0);
    if (!padded) {
        const bool utf16 = firstStrong < units || (weak != 0 && weak * WeakShare >= units);
        return {block.size(), utf16, false};
    }
    // The units before the run; when it begins in the high byte of the unit (x, 0) before it, without
    // that unit: the last of UTF-16 text, or the last byte of 8-bit text of odd length. x is text either
    // way, mostly a paragraph mark, and says nothing of which.
    const bool split = i > 0 && block[2 * i - 1] == 0;
    const std::size_t looked = split ? i - 1 : i;
    if (split && i - 1 < firstStrong && UnitSign(block[2 * i - 2], 0) == Sign::Weak) --weak;
    bool utf16 = firstStrong < looked || (weak != 0 && weak * WeakShare >= looked);
    // No strong sign: 8-bit text, or the tail of UTF-16 text too short to hold one (a word without space,
    // mark or punctuation, a few ideographs). The tail of text that ran on from a UTF-16 block is UTF-16.
    if (split && !utf16) utf16 = afterUtf16;
    // UTF-16 text keeps the whole unit (x, 0) before the run; 8-bit text ends with x.
    return {utf16 || !split ? 2 * i : 2 * i - 1, utf16, true};
}

// Reads up to `want` bytes into `into`, fewer where the stream ends; returns how many. A function of its
// own: inlined into the block loop, its loop costs two instructions more for every byte of the text.
[[gnu::noinline]] std::uint32_t ReadBytes(Excel::Stream& stream, std::uint8_t* into, std::uint32_t want) {
    std::uint32_t got = 0;
    while (got < want) {
        const auto byte = static_cast<std::uint8_t>(stream.readByte());
        if (stream.atEnd()) break;
        into[got++] = byte;
    }
    return got;
}

std::runtime_error WrongHeader(std::uint32_t size, std::uint32_t begin, std::uint32_t end) {
    std::ostringstream message;
    message << "Wrong WORD header. (sz=" << static_cast<std::int32_t>(size) << ", b=" << begin << "], e=" << end
            << ")";
    return std::runtime_error(message.str());
}

}  // namespace

bool LooksLikeUtf16(std::span<const std::uint8_t> block) { return GuessBlock(block, false, false).utf16; }

namespace {

constexpr bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
// Marks, tabs and breaks are spaces in the text by now.
constexpr bool IsFieldSpace(char c) { return c == ' '; }

// What separates EQ's words, besides its switches.
constexpr bool IsEquationSeparator(char c) { return IsFieldSpace(c) || c == '(' || c == ')' || c == ',' || c == ';'; }

std::size_t SkipSpaces(std::string_view s, std::size_t i) {
    while (i < s.size() && IsFieldSpace(s[i])) ++i;
    return i;
}

std::size_t SkipWord(std::string_view s, std::size_t i) {
    while (i < s.size() && !IsFieldSpace(s[i])) ++i;
    return i;
}

// Where the keyword that starts the instruction ends, or 0 when it does not start with this one: any
// letter case, and no letter or digit right after it (EQ\f(1,2) has none; EQUATION is another word).
std::size_t AfterKeyword(std::string_view instruction, std::string_view keyword) {
    const std::size_t at = SkipSpaces(instruction, 0);
    if (instruction.size() - at < keyword.size()) return 0;
    for (std::size_t i = 0; i < keyword.size(); ++i)
        if ((instruction[at + i] | 0x20) != (keyword[i] | 0x20)) return 0;
    const std::size_t end = at + keyword.size();
    if (end < instruction.size() && (IsAsciiLetter(instruction[end]) || IsAsciiDigit(instruction[end]))) return 0;
    return end;
}

// EQ's arguments as words: switches (a backslash and letters, with their number: \o, \ad, \up 10, \do4)
// go, and \* takes its argument with it (a word, or a quoted string such as "Font:MS Mincho");
// parentheses, commas and semicolons separate words; a backslash makes any other character text (\,).
// Reads text[i, end) and writes the words from `out` on, one space between two; returns where they end.
// The words are never longer than what they are read from, and a space is written only after something
// was read and not written, so out never passes i and the text is rewritten in place.
// `inWord`: the first word goes on a word written before (the keyword).
std::size_t EquationWords(std::string& text, std::size_t i, std::size_t end, std::size_t out, bool inWord) {
    const std::string_view s(text.data(), end);
    bool any = inWord;  // whether a word was written
    const auto put = [&](char c) {
        if (!inWord && any) text[out++] = ' ';
        text[out++] = c;
        inWord = any = true;
    };
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\\') {
            if (i + 1 == s.size()) break;
            const char next = s[i + 1];
            i += 2;
            if (IsAsciiLetter(next)) {
                inWord = false;
                while (i < s.size() && IsAsciiLetter(s[i])) ++i;
                const std::size_t number = SkipSpaces(s, i);
                if (number < s.size() && IsAsciiDigit(s[number])) {
                    i = number;
                    while (i < s.size() && IsAsciiDigit(s[i])) ++i;
                }
            } else if (next == '*') {
                inWord = false;
                i = SkipSpaces(s, i);
                if (i < s.size() && s[i] == '"') {
                    const std::size_t close = s.find('"', i + 1);
                    i = close == std::string_view::npos ? s.size() : close + 1;
                } else {
                    while (i < s.size() && !IsEquationSeparator(s[i]) && s[i] != '\\') ++i;
                }
            } else {
                put(next);
            }
            continue;
        }
        if (IsEquationSeparator(c))
            inWord = false;
        else
            put(c);
        ++i;
    }
    return out;
}

using Shows = WordFields::Shows;

// What a field without a result shows of its instruction, and where EQ's keyword ends in it (0 for the
// others).
struct Showing {
    Shows shows;
    std::size_t keyword;
};

// What the instruction (its text from its first character) shows.
Showing InstructionShows(std::string_view instruction) {
    if (const std::size_t keyword = AfterKeyword(instruction, "EQ"); keyword != 0) return {Shows::Equation, keyword};
    if (AfterKeyword(instruction, "MACROBUTTON") != 0 || AfterKeyword(instruction, "GOTOBUTTON") != 0)
        return {Shows::Button, 0};
    return {Shows::Nothing, 0};
}

// Where a button's keyword and its second word (the macro's name or the destination) lie in its
// instruction, text[start, end of text), and where its text begins: after them and the spaces after each.
// A known blank run where spaces are looked for is jumped at once.
struct ButtonWords {
    WordFields::Range keyword;
    WordFields::Range name;
    std::size_t text;
};

ButtonWords FindButtonWords(std::string_view text, std::size_t start, const WordFields::Blanks& known = {}) {
    auto run = known.lower_bound(start);  // the first run not passed yet
    const auto spaces = [&](std::size_t i) {
        for (;;) {
            while (run != known.end() && run->first < i) ++run;
            if (run != known.end() && run->first == i) {
                i = run->second;
                continue;
            }
            // Up to the next run, one byte at a time.
            const std::size_t stop = run != known.end() ? std::min(run->first, text.size()) : text.size();
            while (i < stop && IsFieldSpace(text[i])) ++i;
            if (i != stop || stop == text.size()) return i;
        }
    };
    ButtonWords words;
    words.keyword.from = spaces(start);
    words.keyword.to = SkipWord(text, words.keyword.from);
    words.name.from = spaces(words.keyword.to);
    words.name.to = SkipWord(text, words.name.from);
    words.text = spaces(words.name.to);
    return words;
}

// Makes text[range] spaces.
void Blank(std::string& text, WordFields::Range range) {
    const auto at = [&text](std::size_t i) { return text.begin() + static_cast<std::ptrdiff_t>(i); };
    std::fill(at(range.from), at(range.to), ' ');
}

// Puts what a field without fields inside shows in place of its instruction's text, from start to the
// end of the text: nothing, the arguments of EQ without its switches, or the text after a button's
// second word.
void ShowInstruction(Showing showing, std::string& text, std::size_t start) {
    if (showing.shows == Shows::Nothing) {  // most fields: the instruction goes
        text.resize(start);
    } else if (showing.shows == Shows::Equation) {
        text.resize(EquationWords(text, start + showing.keyword, text.size(), start, false));
    } else {
        text.erase(start, FindButtonWords(text, start).text - start);
    }
}

}  // namespace

void WordFields::EndPiece(Shown& field, std::size_t at) {
    if (field.shows == Shows::Equation && at > field.own) field.pieces.push_back({field.own, at});
}

void WordFields::ShowEnded(Shown& field, std::string& text) {
    if (field.shows == Shows::Equation) {
        // Each piece of EQ's own text becomes its words where it stands, the rest of it blanked, so the
        // fields inside between the pieces keep their places; the last, at the end of the text, is cut.
        // The first goes on from the keyword, which stays until it is blanked below.
        for (const Range& piece : field.pieces) {
            const std::size_t words =
                EquationWords(text, piece.from, piece.to, piece.from, piece.from == field.keyword);
            Blank(text, {words, piece.to});
        }
        text.resize(EquationWords(text, field.own, text.size(), field.own, field.own == field.keyword));
    }
    // The keyword goes, and a button's second word: blanked in place, the text after them stays where it is.
    // Only they are written: the spaces around them (blank runs of fields inside among them) are spaces.
    std::size_t words = field.keyword;
    if (field.shows == Shows::Equation) {
        Blank(text, {field.start, field.keyword});
    } else {
        const ButtonWords button = FindButtonWords(text, field.start, blanks);
        Blank(text, button.keyword);
        Blank(text, button.name);
        words = button.text;
    }
    // Only a button still open around it looks at this text again.
    if (!InsideButton()) {
        blanks.clear();
    } else if (words > field.start) {
        // The runs it jumped lie within the new one.
        blanks.erase(blanks.lower_bound(field.start), blanks.lower_bound(words));
        blanks.emplace(field.start, words);
    }
}

bool WordFields::InsideButton() const {
    return std::any_of(shown.begin(), shown.end(), [](const Shown& field) { return field.shows == Shows::Button; });
}

void WordFields::ForgetBlanksOutside() {
    if (!InsideButton())
        blanks.clear();
    else
        blanks.erase(blanks.begin(), blanks.lower_bound(shown.front().start));
}

// Not inlined: marks are rare, and the character loops stay small without it.
[[gnu::noinline]] void WordFields::Mark(char16_t mark, std::string& text) {
    // An instruction whose text ran on past the cap began with a stray byte: its text stays, and the
    // fields begun in it are forgotten. (A text cut shorter than where the instruction began counts too.)
    if (hiding != 0 && text.size() - held > MaxFieldInstruction) {
        open = hiding - 1;
        hiding = 0;
    }
    // So did a field that shows its instruction's text: it stays as it stands, and no longer shows. The
    // outermost began first.
    const auto outermostPastCap = [&] {
        return !shown.empty() && text.size() - shown.front().start > MaxFieldInstruction;
    };
    if (outermostPastCap()) {
        while (outermostPastCap()) shown.erase(shown.begin());
        ForgetBlanksOutside();
    }
    if (mark == FieldBegin) {
        // The first field inside a hidden instruction: the instruction's first word is whole. When it
        // shows its text, the instruction is kept as a result is, and this field is read as in one.
        if (hiding != 0 && open == hiding && !looked) {
            looked = true;
            const Showing showing = InstructionShows(std::string_view(text).substr(held));
            if (showing.shows != Shows::Nothing && shown.size() < MaxShownFieldDepth) {
                const std::size_t keyword = held + showing.keyword;
                shown.push_back({hiding, held, keyword, keyword, showing.shows, {}});
                hiding = 0;
            }
        }
        // A field begins in the own text of one that shows it: that text is a piece.
        if (hiding == 0 && !shown.empty() && open == shown.back().depth) EndPiece(shown.back(), text.size());
        text.push_back(' ');
        ++open;
        if (hiding == 0) {
            hiding = open;
            held = text.size();
            looked = false;
        }
        return;
    }
    if (hiding != 0 && open == hiding) {
        // The separator or end of the field whose instruction hides the text: the instruction goes,
        // unless the field ends without a result and shows text made of it. Any other separator (of a
        // field inside an instruction, or a second or stray one) changes nothing. No blank run lies in an
        // instruction that hides its text: runs are left only by shown fields, which end outside it.
        ShowInstruction(mark == FieldEnd && !looked ? InstructionShows(std::string_view(text).substr(held))
                                                      : Showing{Shows::Nothing, 0},
                        text, held);
        hiding = 0;
    } else if (hiding == 0 && !shown.empty() && open == shown.back().depth) {
        // The separator or end of a field that shows its instruction's text: a separator makes it a field
        // as any other, the end shows the text.
        Shown field = std::move(shown.back());
        shown.pop_back();
        if (mark == FieldEnd) {
            ShowEnded(field, text);
        } else {
            // Its text goes, and with it the blank runs that the fields inside it left.
            blanks.erase(blanks.lower_bound(field.start), blanks.end());
            text.resize(field.start);
        }
    }
    if (mark == FieldEnd && open != 0) --open;
    text.push_back(' ');
    // A field ended inside one that shows its text: the own text of that one goes on after it.
    if (mark == FieldEnd && hiding == 0 && !shown.empty() && open == shown.back().depth) shown.back().own = text.size();
}

void WordTextBlocks::Append(std::span<const std::uint8_t> block, std::string& text, bool zerosFollow) {
    const BlockGuess guess = GuessBlock(block, zerosFollow, utf16Runs);
    const auto blockText = block.first(guess.size);
    // A block whose first byte is 0 adds nothing when it is 8-bit or holds padding: then it is padding, or
    // a table of 32-bit offsets whose high bytes are 0. UTF-16 text that starts with U+xx00 or a low half
    // and runs on to the block's end is read.
    const bool dropped = !block.empty() && block[0] == 0 && (!guess.utf16 || guess.padded);
    utf16Runs = guess.utf16 && !dropped && !guess.padded;
    if (!guess.utf16 || dropped) {
        // Only a UTF-16 block right after it may complete a high surrogate that ended the last block.
        wide.Reset();
        if (!dropped)
            for (const std::uint8_t byte : blockText) AppendNarrowChar(byte, fields, text);
        // Padding, a table or a dropped block is not text: a field does not run on across it.
        if (dropped || guess.padded) fields.EndOfText();
        return;
    }
    // A UTF-16 block is read from its first unit, whatever that is: U+xx00 and the low half of a pair
    // that the block edge split have a first byte of 0.
    const std::size_t pairs = blockText.size() / 2;
    for (std::size_t i = 0; i < pairs; ++i)
        AppendWideChar(blockText[2 * i], blockText[2 * i + 1], wide, fields, text);
    // A block of odd length leaves its last byte without a partner: it is taken as a unit on its own,
    // U+0000 to U+00FF.
    if (blockText.size() % 2 != 0) {
        wide.Reset();
        AppendLatin1(blockText.back(), fields, text);
    }
    // Padding follows the text: a high surrogate that ended it has no partner, a field that is open
    // does not run on.
    if (guess.padded) {
        wide.Reset();
        fields.EndOfText();
    }
}

void ExtractWordText(Excel::Stream& stream, std::uint32_t streamSize, std::string& text, std::uint64_t cap) {
    // Missing header bytes of a short stream read as 0xFF, like every read past its end.
    std::array<std::uint8_t, HeaderSize> header{};
    for (std::uint8_t& byte : header) byte = static_cast<std::uint8_t>(stream.readByte());
    const auto begin = cmn::LoadLE<std::uint32_t>(header.data() + TextBeginAt);
    const auto end = cmn::LoadLE<std::uint32_t>(header.data() + TextEndAt);
    if (end > streamSize || begin > streamSize || begin > end) throw WrongHeader(streamSize, begin, end);
    // The header itself is never encrypted, so its offsets are checked first.
    if (cmn::LoadLE<std::uint16_t>(header.data() + FlagsAt) & EncryptedFlag)
        throw std::runtime_error("This file is protected. Decryption is not implemented yet.");

    text.reserve(text.size() + 1 + std::min(end - begin, ReserveCap));
    const std::size_t start = text.size();
    text.push_back(' ');
    stream.seek(static_cast<int>(begin), 0);
    std::uint32_t left = end - begin;  // bytes of the text not read yet
    // Reads the next block of the text. A stream that holds less than its entry declares ends the text
    // where its bytes end, so a huge claimed range costs only what is really there.
    const auto readBlock = [&](std::array<std::uint8_t, BlockSize>& into) {
        const std::uint32_t want = std::min(left, BlockSize);
        const std::uint32_t got = ReadBytes(stream, into.data(), want);
        left = got < want ? 0 : left - want;
        return got;
    };
    // The block, and the next one when it was read ahead.
    std::array<std::array<std::uint8_t, BlockSize>, 2> buffers{};
    std::size_t at = 0;
    WordTextBlocks blocks;
    for (std::uint32_t size = readBlock(buffers[at]); size != 0;) {
        const auto block = std::span(buffers[at].data(), size);
        const auto& next = buffers[1 - at];
        // Only a full block that ends with 0 asks whether the next one starts with U+0000: then its last
        // bytes are padding (WordTextBlocks). A failure while reading ahead keeps the block.
        std::uint32_t nextSize = 0;
        const bool ahead = size == BlockSize && block.back() == 0 && left != 0;
        if (ahead) {
            try {
                nextSize = readBlock(buffers[1 - at]);
            } catch (...) {
                blocks.Append(block, text);
                StopAtTextCap(text, start, cap);
                throw;
            }
        }
        blocks.Append(block, text, nextSize >= 2 && next[0] == 0 && next[1] == 0);
        StopAtTextCap(text, start, cap);
        at = 1 - at;
        size = ahead ? nextSize : readBlock(buffers[at]);
    }
}

void WordContentProvider::getTextContent(std::string& text) {
    GuardReader(*file, "cntpvdr::impl::WordContentProvider::getTextContent", [&] {
        FileWindow window(file->Open());
        std::istream in(&window);
        CompoundFile::Container container(&in, "<custom-stream>");
        const CompoundFile::DirectoryEntry entry = container.findStream({u"WordDocument"});
        CompoundFile::Stream stream = container.openStream(entry);
        ExtractWordText(stream, static_cast<std::uint32_t>(entry.size), text);
    });
}

std::shared_ptr<IContentProvider> CreateWordProvider(std::shared_ptr<cmn::IFile> file) {
    return MakeReaderChain<WordContentProvider>(std::move(file));
}

}  // namespace cntpvdr::impl
