#include "ExcelContentProvider.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <istream>
#include <sys/mman.h>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Common/JoinText.h"
#include "Common/PathText.h"
#include "ContentProvider/Composer.h"
#include "ContentProvider/ContentResolver.h"
#include "ContentProvider/JoinText.h"
#include "FileWindow.h"
#include "ReaderCaps.h"
#include "xls/Workbook.h"

namespace cntpvdr::impl {

template <typename Unit>
void ExcelTextSink::joinUnits(std::basic_string_view<Unit> piece) {
    if (piece.empty()) return;
    bool space = false;
    if (!wideEmpty) {
        const bool pieceStartsSpace = IsWideSpace(static_cast<char16_t>(piece.front()));
        if (!IsWideSpace(wideLast) && !pieceStartsSpace)
            space = true;
        else if (IsWideSpace(wideLast) && pieceStartsSpace && piece.size() == 1)
            return;
    }
    char buffer[256];
    std::size_t n = space ? decoder.Put(u' ', buffer) : 0;
    for (const Unit unit : piece) {
        if (n > sizeof buffer - 4) {
            emit(buffer, n);
            n = 0;
        }
        n += decoder.Put(static_cast<char16_t>(unit), buffer + n);
    }
    emit(buffer, n);
    wideEmpty = false;
    wideLast = static_cast<char16_t>(piece.back());
}

void ExcelTextSink::join(std::u16string_view piece) { joinUnits(piece); }

void ExcelTextSink::joinAscii(std::string_view piece) { joinUnits(piece); }

void ExcelTextSink::emit(const char* bytes, std::size_t n) {
    if (n == 0) return;
    // The first byte settles the seam with the chain's text: one space unless either side is space.
    if (text.size() == start && start > 0 && !IsNarrowSpace(static_cast<unsigned char>(text.back())) &&
        !IsNarrowSpace(static_cast<unsigned char>(bytes[0]))) {
        text.push_back(' ');
        spaceAtSeam = true;
    }
    text.append(bytes, n);
    StopAtTextCap(text, start, cap);
}

void ExcelTextSink::finish() {
    decoder.Reset();
    // A workbook text of one whitespace byte after whitespace adds nothing.
    if (!spaceAtSeam && size() == 1 && start > 0 && IsNarrowSpace(static_cast<unsigned char>(text[start])) &&
        IsNarrowSpace(static_cast<unsigned char>(text[start - 1])))
        discard();
}

namespace {

// A cell's line feeds and no-break spaces become spaces; carriage returns and tabs stay.
void AppendCellText(ExcelTextSink& text, std::u16string piece) {
    std::replace(piece.begin(), piece.end(), u'\u00A0', u' ');
    std::replace(piece.begin(), piece.end(), u'\n', u' ');
    text.join(piece);
}

void AppendNumberText(ExcelTextSink& text, double value) {
    char buffer[ExcelNumberChars];
    text.joinAscii(std::string_view(buffer, ExcelNumberText(value, buffer)));
}

constexpr const char* ReaderFunction = "cntpvdr::impl::ExcelContentProvider::getTextContent";

// Turns what the workbook reader reports into the document's text, and logs the worksheets it could
// not read: the first MaxWarningsPerDocument, then one line with the number of the others.
class ParserStorage : public Excel::EmptyStorage {
public:
    ParserStorage(ExcelTextSink& text, const cmn::IFile& file) : text(text), file(file) {}

    void addSharedString(int, int, const std::u16string& piece) override { AppendCellText(text, piece); }
    void addSheet(std::size_t, const std::u16string& name) override { AppendCellText(text, name); }
    void addStringCell(std::size_t, int, int, const std::u16string& piece) override { AppendCellText(text, piece); }
    void addNumberCell(std::size_t, int, int, double value) override { AppendNumberText(text, value); }
    void sheetFailed(std::size_t sheetIndex, const std::u16string& name, const Excel::Exception& error) override {
        if (!warnings.Admit()) return;
        std::string line = "Sheet " + std::to_string(sheetIndex + 1) + " \"";
        cmn::Utf16ToUtf8 decoder;
        for (const char16_t unit : name) decoder.Put(unit, line);
        line += "\" could not be read: ";
        line += error.what();
        LogReaderFailure(file, ReaderFunction, std::runtime_error(line));
    }

    // The line that counts the worksheets whose warnings were passed over, if any.
    void summarize() const {
        if (warnings.PassedOver() > 0)
            LogReaderFailure(file, ReaderFunction,
                             std::runtime_error(std::to_string(warnings.PassedOver()) + " more sheets could not be read"));
    }

private:
    ExcelTextSink& text;
    const cmn::IFile& file;
    WarningFlood warnings;
};

// Room for `more` bytes of text at once. The first touch of each 4 KiB page of a large text costs
// more than writing it (most of all in a virtual machine), so the room is marked for huge pages where
// the kernel offers them on request; the mark is a hint and changes no byte.
void ReserveText(std::string& text, std::uint64_t more) {
    text.reserve(text.size() + more);
    constexpr std::uintptr_t HugePage = 2 << 20;
    const auto data = reinterpret_cast<std::uintptr_t>(text.data());
    const std::uintptr_t begin = (data + text.size() + HugePage - 1) & ~(HugePage - 1);
    const std::uintptr_t end = (data + text.capacity()) & ~(HugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

std::size_t ExcelNumberText(double value, char* out) {
    const auto word = [out](std::string_view text) { return static_cast<std::size_t>(text.copy(out, text.size())); };
    if (std::isnan(value)) return word("NaN");
    if (std::isinf(value)) return word(value > 0 ? "Infinity" : "-Infinity");
    // An integer below 1e15 has at most 15 digits, which "%.15g" writes in full: the integer's own
    // digits, at a fraction of the cost (-0 keeps its sign below).
    if (std::fabs(value) < 1e15 && value == std::trunc(value) && !(value == 0 && std::signbit(value)))
        return static_cast<std::size_t>(std::to_chars(out, out + ExcelNumberChars, static_cast<long long>(value)).ptr - out);
    // to_chars is printf's "%.15g" in the C locale, whatever locale the process runs in.
    const auto result = std::to_chars(out, out + ExcelNumberChars, value, std::chars_format::general, 15);
    return static_cast<std::size_t>(result.ptr - out);
}

void ExcelContentProvider::getTextContent(std::string& text) {
    ExcelTextSink sink(text);
    GuardReader(*file, ReaderFunction, [&] {
        ParserStorage storage(sink, *file);
        // Whatever ends the reading, the text read before it stays (up to the cap when the cap ended it).
        try {
            FileWindow window(file->Open());
            // A workbook's text is seldom larger than its file: room reserved once spares the copies of
            // a growing text, and pages never written cost nothing.
            ReserveText(text, std::min<std::uint64_t>(window.size(), OfficeTextCap));
            std::istream in(&window);
            Excel::readWorkbook(&in, storage, cmn::PathToNarrow(file->GetPath()));
        } catch (...) {
            sink.finish();  // past the cap too: the text stays cut there
            storage.summarize();
            throw;
        }
        sink.finish();
        storage.summarize();
    });
}

std::shared_ptr<IContentProvider> CreateExcelProvider(std::shared_ptr<cmn::IFile> file) {
    return MakeReaderChain<ExcelContentProvider>(std::move(file));
}

}  // namespace cntpvdr::impl
