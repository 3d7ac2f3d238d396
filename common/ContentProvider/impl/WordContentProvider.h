#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "Common/JoinText.h"
#include "ReaderCaps.h"
#include "ReaderSupport.h"

namespace Excel {
class Stream;
}

namespace cntpvdr::impl {

// Binary Word documents and templates: the bytes between the text offsets of the "WordDocument"
// stream's header, read in blocks of 256 that are each taken as 8-bit or UTF-16 text by a guess.
// Appends one space, then the text; formatting bytes become spaces.
class WordContentProvider : public FileReader {
public:
    using FileReader::FileReader;
    void getTextContent(std::string& text) override;
};

// Whether a block of the text is UTF-16: one of its units holds a byte that 8-bit (Windows-1252) text
// never holds (0 outside a unit U+0000, a control byte that is not one of Word's marks, a byte the code
// page leaves undefined), or is a CJK or fullwidth punctuation mark. An odd last byte is not looked at.
bool LooksLikeUtf16(std::span<const std::uint8_t> block);

// Appends the text's blocks, in order, as UTF-8: a UTF-16 block (LooksLikeUtf16) from its first unit,
// an 8-bit block in Windows-1252, or not at all when it starts with 0. A surrogate pair split between
// two UTF-16 blocks in a row is one character.
class WordTextBlocks {
public:
    void Append(std::span<const std::uint8_t> block, std::string& text);

private:
    cmn::Utf16ToUtf8 wide;  // holds a high surrogate that ended the last block
};

// Reads the text of a "WordDocument" stream whose entry declares streamSize bytes. Throws, before
// appending anything, on an encrypted document and on a header whose offsets do not fit that size;
// what was appended before a later failure stays. Past cap bytes the text is cut at the cap and
// BudgetStop is thrown.
void ExtractWordText(Excel::Stream& stream, std::uint32_t streamSize, std::string& text,
                     std::uint64_t cap = OfficeTextCap);

}  // namespace cntpvdr::impl
