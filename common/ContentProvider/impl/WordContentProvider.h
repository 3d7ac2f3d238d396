#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "Common/JoinText.h"
#include "ReaderCaps.h"
#include "ReaderSupport.h"

namespace Excel {
class Stream;
}

namespace cntpvdr::impl {

// Binary Word documents and templates: the bytes between the text offsets of the "WordDocument"
// stream's header, read in blocks of 256 that are each taken as 8-bit or UTF-16 text by a guess.
// Appends one space, then the text; formatting bytes become spaces, fields give their results
// (WordFields).
class WordContentProvider : public FileReader {
public:
    using FileReader::FileReader;
    void getTextContent(std::string& text) override;
};

// Whether a block of the text is UTF-16, from the units before its padding (see WordTextBlocks). A
// strong sign decides it: a unit holding a byte that 8-bit (Windows-1252) text never holds (a control
// byte that is not one of Word's marks, a byte the code page leaves undefined), a unit (x, 0) whose x is
// a control byte, a space or ASCII punctuation (Word's marks, spaces and punctuation in UTF-16), or a
// CJK or fullwidth punctuation mark. A unit with one 0 byte beside any other byte, such as one stray 0
// in 8-bit text gives, is a weak sign: weak signs decide it only when at least one unit in four holds
// one. An odd last byte is not looked at.
bool LooksLikeUtf16(std::span<const std::uint8_t> block);

// Instructions of real documents reach tens of kilobytes (citation fields carry their references' data);
// a field begin mark that no separator or end follows within this much of its text (as UTF-8) is taken
// for a stray byte, and its text is kept.
constexpr std::size_t MaxFieldInstruction = 1 << 20;

// Fields that show their instruction's text (below) and hold fields themselves keep one entry of state
// each while open; nested deeper than this, such a field adds nothing, as every other field without a
// result. Real documents nest them a level or two. One that holds no field needs no state and shows its
// text at any depth.
constexpr std::size_t MaxShownFieldDepth = 64;

// Word's fields in its text: a begin mark (0x13), the instruction, a separator (0x14), the result and an
// end mark (0x15); a field without a result has no separator. The instruction adds nothing, the result
// stays; each mark stays a space, as every control character, so a result is set off from the text
// around it as before. Fields nest, in instructions (IF around MERGEFIELD) and in results (a table of
// contents' HYPERLINK and PAGEREF fields).
// Nothing inside the outermost field that is in its instruction is shown, and every field around it is
// in its result, so the depth of that field and the number of open fields are all the state there is,
// whatever the depth: the fields inside an instruction only need counting, to match their ends.
// An instruction's text is appended as any text and cut when its separator or end comes: so an
// instruction whose separator or end does not come within MaxFieldInstruction, or before the text ends
// (padding, a dropped block), is given as it is, marks as spaces. A stray begin mark thus pairs with the
// next end mark, and the field it stood in lacks its own.
// Three kinds of field without a result show text that Word builds from their instruction: EQ (ruby,
// enclosed characters, fractions) its arguments, MACROBUTTON and GOTOBUTTON the words after the macro
// or the destination; with a separator they are as any field. Their instruction is decided when the
// first field inside it begins, or at its end. One without fields inside is made into its text at its
// end. One with fields inside is kept as a result is, what the fields inside give standing as it is, and
// nothing of its own text changes until its end mark comes: so one whose end does not come (within
// MaxFieldInstruction, or before the text ends) stays as its text stands, as any field without its end.
// EQ remembers where each piece of its own text lies (between the fields inside it); at its end each
// piece is made into its words once, where it stands, a field inside having ended any switch or escape
// begun before it. Then its keyword (and a button's second word) is blanked in place, so its words stay
// where they stand, and the spaces collapse later.
class WordFields {
public:
    // One mark, 0x13 to 0x15, at the end of text.
    void Mark(char16_t mark, std::string& text);
    // The text ends: an instruction still open is kept, and the open fields are forgotten.
    void EndOfText() {
        open = hiding = 0;
        shown.clear();
        blanks.clear();
    }

    enum class Shows : std::uint8_t { Nothing, Equation, Button };

    // Text from `from` up to `to`.
    struct Range {
        std::size_t from = 0;
        std::size_t to = 0;
    };
    // Runs of the text known to be spaces, by where each begins; no two overlap.
    using Blanks = std::map<std::size_t, std::size_t>;

private:
    // A field that shows its instruction's text and holds fields.
    struct Shown {
        std::size_t depth;    // its place among the open fields, 1 for the outermost
        std::size_t start;    // where its instruction's text begins in the text
        std::size_t keyword;  // where EQ's keyword ends (its start for a button)
        std::size_t own;      // where its own text since the last field inside it began
        Shows shows;
        // EQ's own text before each field inside it, not yet made into words: one piece a field inside,
        // within MaxFieldInstruction of text.
        std::vector<Range> pieces;
    };

    // A field begins inside a shown one: EQ's own text since the last field inside is a piece.
    static void EndPiece(Shown& field, std::size_t at);
    // A shown field ends: EQ's pieces become its words, and its keyword (a button's second word) is blanked.
    void ShowEnded(Shown& field, std::string& text);
    // Whether a shown field still open is a button: only a button looks at the text again (for its words).
    bool InsideButton() const;
    // The outermost shown fields went: keeps only the blank runs that a button still open may look through.
    void ForgetBlanksOutside();

    std::size_t open = 0;    // fields begun and not ended
    std::size_t hiding = 0;  // the outermost of them that is in its instruction (1 for the first), or 0
    std::size_t held = 0;    // where that instruction's text begins in the text
    bool looked = false;     // whether that instruction's first word was looked at for what it shows
    std::vector<Shown> shown;  // inside one another, the innermost last; fields around them show their text
    // The prefixes blanked at shown fields' ends inside a button still open: that button, looking for its
    // words at its end, jumps each at once, so nested buttons read each run of spaces once, whatever
    // fields stand beside them. Only runs inside the open shown fields are kept.
    Blanks blanks;
};

// Appends the text's blocks, in order, as UTF-8, each UTF-16 from its first unit (LooksLikeUtf16) or
// 8-bit in Windows-1252.
// Padding: Word's text never holds U+0000 and its 8-bit text never two 0 bytes in a row, so a U+0000
// unit (two 0 bytes at an even position) is padding or a binary table. A block's text ends where the
// run of 0 bytes holding its first U+0000 unit begins (zerosFollow: the next block starts with one),
// and the rest adds nothing. When that run begins in the high byte of a unit (x, 0), x is the last
// byte of 8-bit text or the low byte of UTF-16 text's last unit, mostly a paragraph mark either way:
// the guess is made without that unit, and when the units before say nothing, a block that follows
// UTF-16 text running on into it is UTF-16 too.
// Dropped: a block whose first byte is 0, when it is 8-bit or holds padding.
// A surrogate pair split between two UTF-16 blocks in a row is one character.
// Fields (WordFields) run on across blocks, 8-bit and UTF-16 alike.
class WordTextBlocks {
public:
    void Append(std::span<const std::uint8_t> block, std::string& text, bool zerosFollow = false);

private:
    cmn::Utf16ToUtf8 wide;    // holds a high surrogate that ended the last block
    bool utf16Runs = false;  // the last block was UTF-16 text up to its end
    WordFields fields;
};

// Reads the text of a "WordDocument" stream whose entry declares streamSize bytes. Throws, before
// appending anything, on an encrypted document and on a header whose offsets do not fit that size;
// what was appended before a later failure stays. Past cap bytes the text is cut at the cap and
// BudgetStop is thrown.
void ExtractWordText(Excel::Stream& stream, std::uint32_t streamSize, std::string& text,
                     std::uint64_t cap = OfficeTextCap);

}  // namespace cntpvdr::impl
