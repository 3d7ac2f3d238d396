#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Common/JoinText.h"
#include "ReaderCaps.h"
#include "ReaderSupport.h"

namespace cntpvdr::impl {

// Binary Excel workbooks and templates: the shared strings, then per worksheet its name, numbers and
// inline labels. A worksheet that cannot be read is logged and passed over; a failure that ends the
// workbook is logged and keeps the text read before it.
class ExcelContentProvider : public FileReader {
public:
    using FileReader::FileReader;
    void getTextContent(std::string& text) override;
};

// How the reader writes a cell's number: "%.15g" in the C locale, fixed words for NaN and infinities.
// Writes into out (at least ExcelNumberChars long) and returns the length.
inline constexpr std::size_t ExcelNumberChars = 32;
std::size_t ExcelNumberText(double value, char* out);

// Collects a workbook's text straight into the chain's text. The result is what joining every piece to
// one wide text, converting that to UTF-8 (an unpaired surrogate left out, alone) and joining
// it to the chain's text would give, without holding the wide text or a second copy.
class ExcelTextSink {
public:
    // Past cap bytes the text is cut at the cap and BudgetStop is thrown.
    explicit ExcelTextSink(std::string& text, std::uint64_t cap = OfficeTextCap)
        : text(text), start(text.size()), cap(cap) {}

    // Joins one piece by the wide joining rule.
    void join(std::u16string_view piece);
    // The same for a piece of ASCII characters.
    void joinAscii(std::string_view piece);
    // Ends the text: the last seam with the chain's text is settled.
    void finish();
    // Drops everything appended since construction.
    void discard() { text.resize(start); }
    // UTF-8 bytes appended so far.
    std::size_t size() const { return text.size() - start; }

private:
    template <typename Unit>
    void joinUnits(std::basic_string_view<Unit> piece);
    void emit(const char* bytes, std::size_t n);

    std::string& text;
    const std::size_t start;
    const std::uint64_t cap;
    bool wideEmpty = true;
    char16_t wideLast = 0;
    cmn::Utf16ToUtf8 decoder;  // an unpaired surrogate, high or low, drops only itself
    bool spaceAtSeam = false;  // a space was put between the chain's text and the workbook's
};

}  // namespace cntpvdr::impl
