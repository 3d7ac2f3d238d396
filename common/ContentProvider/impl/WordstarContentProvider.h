#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Common/File.h"
#include "ReaderSupport.h"

namespace cntpvdr::impl {

// WordStar documents: drops control sequences, dot-command lines and 0xAE..0xAF sequences and keeps
// every other byte as it is, after one leading space.
class WordstarContentProvider : public FileReader {
public:
    using FileReader::FileReader;
    void getTextContent(std::string& text) override;
};

// Returns only at the end byte 0x1A; throws "Unexpected Wordstar document end" otherwise. What it
// appended before throwing stays in text.
void ExtractWordstarText(cmn::IStream& stream, std::uint64_t size, std::string& text);

}  // namespace cntpvdr::impl
