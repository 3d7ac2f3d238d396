#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Common/File.h"
#include "ReaderSupport.h"

namespace cntpvdr::impl {

// CSV files, line by line: every line is joined into the text, then every double quote is removed and
// every comma turned into a space over the whole text. Only the first TextReadCap bytes of a file are
// read. Nothing is caught here.
class CsvContentProvider : public FileReader {
public:
    using FileReader::FileReader;
    void getTextContent(std::string& text) override;

    // A line this long or longer, not counting its line feed, stops the file with the line reader's
    // line-length error.
    static constexpr std::uint64_t MaxLineLength = 0x100000;
};

// The joining rule with the line, up to its first NUL byte, as the piece.
void JoinLine(std::string& text, const char* line);

}  // namespace cntpvdr::impl
