#include "ExcelContentProvider.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include <boost/iostreams/stream.hpp>
#include <boost/locale/encoding_utf.hpp>

#include "Common/PathText.h"
#include "Common/StreamDevice.h"
#include "ContentProvider/Composer.h"
#include "ContentProvider/ContentResolver.h"
#include "ContentProvider/JoinText.h"
#include "ReaderCaps.h"
#include "xls/Workbook.h"

namespace cntpvdr::impl {

namespace {

// A cell's line feeds and no-break spaces become spaces; carriage returns and tabs stay.
void AppendCellText(std::u16string& text, std::u16string piece) {
    std::replace(piece.begin(), piece.end(), u'\u00A0', u' ');
    std::replace(piece.begin(), piece.end(), u'\n', u' ');
    JoinWideText(text, piece);
}

void AppendNumberText(std::u16string& text, double value) { JoinWideText(text, ExcelNumberText(value)); }

// Turns what the workbook reader reports into the document's text.
class ParserStorage : public Excel::EmptyStorage {
public:
    explicit ParserStorage(std::u16string& text) : text(text) {}

    void addSharedString(int, int, const std::u16string& piece) override { Add(piece); }
    void addSheet(std::size_t, const std::u16string& name) override { Add(name); }
    void addStringCell(std::size_t, int, int, const std::u16string& piece) override { Add(piece); }
    void addNumberCell(std::size_t, int, int, double value) override {
        AppendNumberText(text, value);
        Check();
    }

private:
    void Add(const std::u16string& piece) {
        AppendCellText(text, piece);
        Check();
    }
    // Text beyond the shared budget can only come from a crafted workbook.
    void Check() const {
        if (text.size() > TextBudget)
            throw std::runtime_error("Workbook text exceeds " + std::to_string(TextBudget) + " characters");
    }

    std::u16string& text;
};

}  // namespace

std::u16string ExcelNumberText(double value) {
    if (std::isnan(value)) return u"NaN";
    if (std::isinf(value)) return value > 0 ? u"Infinity" : u"-Infinity";
    // to_chars is printf's "%.15g" in the C locale, whatever locale the process runs in.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return std::u16string(buffer, result.ptr);
}

void ExcelContentProvider::getTextContent(std::string& text) {
    GuardReader(*file, "cntpvdr::impl::ExcelContentProvider::getTextContent", [&] {
        std::u16string collected;
        ParserStorage storage(collected);
        boost::iostreams::stream<cmn::IStreamDevice<char>> in(cmn::IStreamDevice<char>(file->Open()));
        Excel::readWorkbook(&in, storage, cmn::PathToNarrow(file->GetPath()));
        std::string utf8 = boost::locale::conv::utf_to_utf<char>(collected, boost::locale::conv::skip);
        std::u16string().swap(collected);  // the wide text is not needed beside the joined one
        JoinText(text, utf8);
    });
}

std::shared_ptr<IContentProvider> CreateExcelProvider(std::shared_ptr<cmn::IFile> file) {
    return MakeReaderChain<ExcelContentProvider>(std::move(file));
}

}  // namespace cntpvdr::impl
