#pragma once

#include <string>

#include "ReaderSupport.h"

namespace cntpvdr::impl {

// Binary Excel workbooks and templates: the shared strings, then per worksheet its name, numbers and
// inline labels. Appends nothing unless the whole workbook was read.
class ExcelContentProvider : public FileReader {
public:
    using FileReader::FileReader;
    void getTextContent(std::string& text) override;
};

// How the reader writes a cell's number: "%.15g" in the C locale, fixed words for NaN and infinities.
std::u16string ExcelNumberText(double value);

}  // namespace cntpvdr::impl
