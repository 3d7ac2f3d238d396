#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Common/File.h"
#include "ContentProvider/IContentProvider.h"

namespace cntpvdr::impl {

// CSV files, line by line: every line is joined into the text, then every double quote is removed and
// every comma turned into a space over the whole text. Nothing is caught here.
class CsvContentProvider : public IContentProvider {
public:
    explicit CsvContentProvider(std::shared_ptr<cmn::IFile> file) : file(std::move(file)) {}
    void getTextContent(std::string& text) override;

    // Only the first 150 MiB of a file are read.
    static constexpr std::uint64_t MaxSize = 0x9600000;
    // A line this long or longer, not counting its line feed, stops the file with the line reader's
    // line-length error.
    static constexpr std::uint64_t MaxLineLength = 0x100000;

private:
    std::shared_ptr<cmn::IFile> file;
};

// The joining rule with the line, up to its first NUL byte, as the piece.
void JoinLine(std::string& text, const char* line);

}  // namespace cntpvdr::impl
