#pragma once

#include <memory>
#include <string>

#include "Common/File.h"
#include "ReaderSupport.h"

namespace cntpvdr::impl {

// Plain text: the whole file (at most 150 MiB), with a UTF-8 or UTF-16 LE byte-order mark honoured.
class TextContentProvider : public FileReader {
public:
    using FileReader::FileReader;
    void getTextContent(std::string& text) override;

    static constexpr std::uint64_t ChunkSize = 0x100000;
};

// Decodes a plain-text file's bytes: drops a UTF-8 mark, converts UTF-16 LE after its mark.
std::string DecodePlainText(const std::uint8_t* data, std::size_t size);

}  // namespace cntpvdr::impl
