// Damaged copies of real documents: the readers log and go on, whatever the damage; nothing escapes
// and nothing crashes (run under the sanitizers in CI).

#include <gtest/gtest.h>

#include <random>

#include "ContentProvider/ContentResolver.h"
#include "ExcelContentProvider.h"
#include "PdfContentProvider.h"
#include "ReaderTestSupport.h"
#include "WpdContentProvider.h"

namespace {

using namespace readertest;

// Deterministic damage: byte flips, a cut, or a run of bytes copied over another place.
std::string Damage(const std::string& bytes, std::mt19937& random) {
    std::string out = bytes;
    std::uniform_int_distribution<std::size_t> anywhere(0, out.size() - 1);
    switch (random() % 3) {
        case 0:
            for (int i = 0; i < 8; ++i) out[anywhere(random)] = static_cast<char>(random());
            break;
        case 1:
            out.resize(anywhere(random));
            break;
        default: {
            const std::size_t from = anywhere(random), to = anywhere(random);
            const std::size_t n = std::min({std::size_t{64}, out.size() - from, out.size() - to});
            out.replace(to, n, out, from, n);
        }
    }
    return out;
}

template <typename Provider>
void ReadDamagedCopies(const std::string& original, const std::string& name, int copies) {
    TempDir dir;
    LogCapture log;  // keeps the expected warnings out of the test output
    std::mt19937 random(20261217);
    for (int i = 0; i < copies; ++i) {
        const fs::path path = dir.Put(name, Damage(original, random));
        std::string text = "X";
        EXPECT_NO_THROW(Provider(std::make_shared<cmn::FSFile>(path)).getTextContent(text)) << i;
        EXPECT_EQ(text.rfind("X", 0), 0u) << i;
    }
}

TEST(DamagedDocuments, PdfReaderLogsAndGoesOn) {
    ReadDamagedCopies<cntpvdr::impl::PdfContentProvider>(ReadFile(ReaderFixture("pdf/pages.pdf")), "d.pdf", 300);
}

TEST(DamagedDocuments, ExcelReaderLogsAndGoesOn) {
    ReadDamagedCopies<cntpvdr::impl::ExcelContentProvider>(ReadFile(ReaderFixture("xls/book.xls")), "d.xls", 600);
}

TEST(DamagedDocuments, WpdReaderLogsAndGoesOn) {
    ReadDamagedCopies<cntpvdr::impl::WpdContentProvider>(ReadFile(ts::WordPerfectExample("test5.wp")), "d.wpd", 300);
}

}  // namespace
