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

// Appends the text's blocks, in order, as UTF-8. Each block is dropped when it starts with 0, else
// UTF-16 when a space, carriage return or punctuation byte at an even position is followed by 0, else
// 8-bit (Windows-1252). A surrogate pair split between two UTF-16 blocks in a row is one character.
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
