#include "PdfContentProvider.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "Common/Helpers.h"
#include "Common/JoinText.h"
#include "ContentProvider/Composer.h"
#include "ContentProvider/ContentResolver.h"
#include "ContentProvider/JoinText.h"
#include "Pdfium.h"

// The file-access record carries sizes and positions as unsigned long: wide enough for any file here.
static_assert(sizeof(unsigned long) >= sizeof(std::uint64_t), "unsigned long must hold a file size");

namespace cntpvdr::impl {

namespace {

// PDFium keeps far more than a hundred bytes per text character, so no page it could load holds
// this many; the bound also keeps count + 1 (the terminator) within int.
constexpr int MaxPageChars = 1 << 26;

// A page tree may claim up to a million pages that are not there, each failing at once and logging a
// line: a few hundred bytes would cost half a minute and a flood of log lines. No document worth
// reading has this many unreadable pages in a row, so the rest of such a document is left unread.
constexpr int MaxFailedPagesInARow = 100;

// A page tree can list one page a million times, so a small file can give gigabytes of text. Real
// documents give less text than they have bytes, or a few times more where compressed content holds
// plain text; far more than that means such a trick, and the rest of the document is left unread.
// Below the floor nothing is checked.
constexpr std::uint64_t MaxTextPerFileByte = 100;
constexpr std::uint64_t TextBudgetFloor = 4 << 20;

std::uint64_t DocumentTextBudget(std::uint64_t fileSize) {
    if (fileSize > ~std::uint64_t{0} / MaxTextPerFileByte) return ~std::uint64_t{0};
    return std::max(TextBudgetFloor, fileSize * MaxTextPerFileByte);
}

}  // namespace

// Initialises PDFium once per process; it is never shut down.
struct PdfiumLibraryInit {
    PdfiumLibraryInit() {
        FPDF_LIBRARY_CONFIG config{};
        config.version = 2;
        config.m_pUserFontPaths = nullptr;
        config.m_pIsolate = nullptr;
        config.m_v8EmbedderSlot = 0;
        FPDF_InitLibraryWithConfig(&config);
    }
};

// Scope guards: when armed, close their handle on the way out of the scope.
template <typename Handle, void (*Close)(Handle)>
class PdfHandleCloser {
public:
    explicit PdfHandleCloser(Handle* handle) : handle(handle) {}
    ~PdfHandleCloser() {
        if (armed) Close(*handle);
    }
    void Arm() { armed = true; }
    PdfHandleCloser(const PdfHandleCloser&) = delete;
    PdfHandleCloser& operator=(const PdfHandleCloser&) = delete;

private:
    bool armed = false;
    Handle* handle;
};

struct PdfDocumentCloser : public PdfHandleCloser<FPDF_DOCUMENT, FPDF_CloseDocument> {
    using PdfHandleCloser::PdfHandleCloser;
};
struct PdfPageCloser : public PdfHandleCloser<FPDF_PAGE, FPDF_ClosePage> {
    using PdfHandleCloser::PdfHandleCloser;
};
struct PdfTextPageCloser : public PdfHandleCloser<FPDF_TEXTPAGE, FPDFText_ClosePage> {
    using PdfHandleCloser::PdfHandleCloser;
};

int PdfGetBlock(void* param, unsigned long position, unsigned char* buffer, unsigned long size) {
    const auto& stream = *static_cast<const std::shared_ptr<cmn::IStream>*>(param);
    const std::int64_t r = stream->Read(buffer, size, position);
    return r >= 0 && static_cast<std::uint64_t>(r) == size ? 1 : 0;
}

std::string PageTextToUtf8(const unsigned short* units, std::size_t count) {
    std::string text;
    cmn::Utf16ToUtf8 decoder;
    for (const unsigned short* unit = units; unit != units + count && *unit != 0; ++unit) {
        // PDFium puts U+FFFE where it took out a hyphen at a line end; neither it nor U+FFFF is text, and
        // the word around it comes out whole without it.
        if (*unit == 0xFFFE || *unit == 0xFFFF) continue;
        decoder.Put(static_cast<char16_t>(*unit), text);
    }
    return text;
}

namespace {

// Fills buffer with the page's characters; the buffer keeps what PDFium wrote even when the result
// is then refused.
void ExtractPageImpl(FPDF_DOCUMENT document, int pageIndex, std::vector<unsigned short>& buffer) {
    FPDF_PAGE page = FPDF_LoadPage(document, pageIndex);
    if (!page) throw std::runtime_error("`anonymous-namespace'::ExtractPageImpl : FPDF_LoadPage(doc, pageNum) fails");
    PdfPageCloser pageCloser(&page);
    pageCloser.Arm();

    FPDF_TEXTPAGE textPage = FPDFText_LoadPage(page);
    if (!textPage) throw std::runtime_error("`anonymous-namespace'::ExtractPageImpl : FPDFText_LoadPage(page) fails");
    PdfTextPageCloser textPageCloser(&textPage);
    textPageCloser.Arm();

    const int n = FPDFText_CountChars(textPage);
    if (n < 0 || n > MaxPageChars) throw cmn::MakeRuntimeError("FPDFText_CountChars returns ", n);
    if (n == 0) return;

    buffer.assign(static_cast<std::size_t>(n) + 1, 0);
    const int r = FPDFText_GetText(textPage, 0, n, buffer.data());
    // Never more than PDFium could have written into the buffer, never a negative size.
    buffer.resize(static_cast<std::size_t>(std::clamp(r, 0, n + 1)));
    if (r != n && r != n + 1) throw cmn::MakeRuntimeError("FPDFText_GetText returns ", r, " from ", n);
}

// Returns false when the page failed (and was logged) and gave no text. A page whose text PDFium
// returned shorter than its count is logged, yet it was read: real documents have such pages by the
// hundred, and they must not end the document.
bool ExtractPage(const cmn::IFile& file, FPDF_DOCUMENT document, int pageIndex, std::string& text) {
    std::vector<unsigned short> buffer;
    bool read = false;
    GuardReader(file, "`anonymous-namespace'::ExtractPage", [&] {
        ExtractPageImpl(document, pageIndex, buffer);
        read = true;
    });
    if (buffer.empty()) return read;
    const std::string pageText = PageTextToUtf8(buffer.data(), buffer.size());
    JoinText(text, pageText);
    return read || !pageText.empty();
}

}  // namespace

void PdfContentProvider::getTextContent(std::string& text) {
    static std::mutex PdfiumMutex;
    static PdfiumLibraryInit pdfiumLibraryInit;
    GuardReader(*file, "cntpvdr::impl::PdfContentProvider::getTextContent", [&] {
        std::shared_ptr<cmn::IStream> stream = file->Open();
        FPDF_FILEACCESS fileAccess{};
        // unsigned long is 64 bits here: a file of 4 GiB or more reaches PDFium with its full size.
        const std::uint64_t fileSize = stream->GetSize();
        fileAccess.m_FileLen = static_cast<unsigned long>(fileSize);
        fileAccess.m_GetBlock = PdfGetBlock;
        fileAccess.m_Param = &stream;

        std::lock_guard<std::mutex> lock(PdfiumMutex);
        FPDF_DOCUMENT document = FPDF_LoadCustomDocument(&fileAccess, nullptr);
        if (!document)
            throw std::runtime_error(
                "cntpvdr::impl::PdfContentProvider::getTextContent : FPDF_LoadCustomDocument(&fileAccess, NULL) fails");
        PdfDocumentCloser documentCloser(&document);
        documentCloser.Arm();

        const int pageCount = FPDF_GetPageCount(document);
        const std::size_t textBefore = text.size();
        const std::uint64_t textBudget = DocumentTextBudget(fileSize);
        int failedInARow = 0;
        for (int i = 0; i < pageCount; ++i) {
            failedInARow = ExtractPage(*file, document, i, text) ? 0 : failedInARow + 1;
            if (i + 1 == pageCount) break;
            if (failedInARow == MaxFailedPagesInARow)
                throw cmn::MakeRuntimeError("Stopped after ", MaxFailedPagesInARow, " failed pages in a row: pages ",
                                            i + 2, " to ", pageCount, " are not read");
            if (text.size() - textBefore > textBudget)
                throw cmn::MakeRuntimeError("Stopped after ", text.size() - textBefore, " bytes of text from a file of ",
                                            fileSize, " bytes: pages ", i + 2, " to ", pageCount, " are not read");
        }
    });
}

std::shared_ptr<IContentProvider> CreatePdfProvider(std::shared_ptr<cmn::IFile> file) {
    return MakeReaderChain<PdfContentProvider>(std::move(file));
}

}  // namespace cntpvdr::impl
