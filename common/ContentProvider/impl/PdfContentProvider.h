#pragma once

#include <memory>
#include <string>

#include "Common/File.h"
#include "ReaderSupport.h"

namespace cntpvdr::impl {

// PDF documents through PDFium, page by page: each page's text is joined as soon as it is read; a page
// that fails is logged and passed over, a document that cannot be opened is logged and adds nothing.
class PdfContentProvider : public FileReader {
public:
    using FileReader::FileReader;
    void getTextContent(std::string& text) override;
};

// PDFium's block-read callback: param points to a std::shared_ptr<cmn::IStream>. Non-zero when the
// stream delivered all size bytes at position.
int PdfGetBlock(void* param, unsigned long position, unsigned char* buffer, unsigned long size);

// Converts a page's UTF-16 text up to its first 0 unit or its end, whichever comes first, leaving out
// the non-characters U+FFFE and U+FFFF.
std::string PageTextToUtf8(const unsigned short* units, std::size_t count);

}  // namespace cntpvdr::impl
