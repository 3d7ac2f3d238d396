#include <gtest/gtest.h>

#include <cstring>

#include "ContentProvider/ContentResolver.h"
#include "PdfContentProvider.h"
#include "ReaderTestSupport.h"
#include "TestSupport/PdfWriter.h"

namespace {

using namespace readertest;
using cntpvdr::impl::PdfContentProvider;

const char* const LoadFailure =
    "cntpvdr::impl::PdfContentProvider::getTextContent -- %s -- "
    "cntpvdr::impl::PdfContentProvider::getTextContent : FPDF_LoadCustomDocument(&fileAccess, NULL) fails";
const char* const PageFailure =
    "`anonymous-namespace'::ExtractPage -- %s -- `anonymous-namespace'::ExtractPageImpl : FPDF_LoadPage(doc, pageNum) fails";

std::string Fill(const char* format, const fs::path& path) {
    std::string text = format;
    text.replace(text.find("%s"), 2, path.string());
    return text;
}

std::size_t CountOf(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

// The reader alone, after the given text.
std::string ReadPdf(const fs::path& path, std::string text = "X") {
    PdfContentProvider(std::make_shared<cmn::FSFile>(path)).getTextContent(text);
    return text;
}

TEST(PdfReader, ReadsGhostscriptDocumentPageByPage) {
    LogCapture log;
    // Page 1 text, page 2 empty, page 3 with Latin-1 letters: UTF-8 out, pages joined by one space.
    EXPECT_EQ(ReadPdf(ReaderFixture("pdf/pages.pdf")), "X First page Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln");
    EXPECT_EQ(ReadPdf(ReaderFixture("pdf/pages.pdf"), ""), "First page Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln");
    EXPECT_EQ(log.Text(), "");
}

TEST(PdfReader, WholeChainGivesStemAndPages) {
    EXPECT_EQ(ChainText(cntpvdr::impl::CreatePdfProvider, ReaderFixture("pdf/pages.pdf")),
              "pages First page Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln");
}

struct GeneratedCase {
    const char* name;
    PdfPlan plan;
    const char* text;         // after "X"
    std::size_t pageFailures;  // log lines for pages that failed to load
};

TEST(PdfReader, GeneratedDocuments) {
    PdfPlan failingMiddle;
    failingMiddle.pageTexts = {"One", "Three"};
    failingMiddle.extra = {"<< /Type /Pages /Kids [] /Count 1 >>"};  // claims a page it does not hold
    failingMiddle.kids = PageRef(0) + " " + ExtraRef(failingMiddle, 0) + " " + PageRef(1);
    failingMiddle.count = 3;

    // A font whose codes 1 and 2 map to the halves of U+1F600 one at a time, as damaged maps do.
    const auto halves = [](const std::string& text) {
        PdfPlan plan = Pages({text});
        plan.toUnicode = {"<01> <D83D>", "<02> <DE00>"};
        return plan;
    };

    PdfPlan countTooHigh;
    countTooHigh.pageTexts = {"One", "Two"};
    countTooHigh.count = 4;

    const GeneratedCase cases[] = {
        {"two pages", Pages({"Hello", "World"}), "X Hello World", 0},
        {"empty page between", Pages({"Hello", "", "World"}), "X Hello World", 0},
        {"no pages", Pages({}), "X", 0},
        {"two lines on a page", Pages({"ab) Tj 0 -20 Td (cd"}), "X ab\r\ncd", 0},
        {"a word hyphenated at a line end comes out whole",
         Pages({"It may be ar-) Tj 0 -14 Td (bitrarily long.) Tj 0 -14 Td (Re-) Tj 0 -14 Td (calculate"}),
         "X It may be arbitrarily long.\r\nRecalculate", 0},
        {"a surrogate pair", halves("x\\001\\002y"), "X x\xF0\x9F\x98\x80y", 0},
        {"a lone high surrogate drops only itself", halves("x\\001Ay"), "X xAy", 0},
        {"a lone low surrogate drops only itself", halves("x\\002Ay\\001"), "X xAy", 0},
        {"page failing in the middle", failingMiddle, "X One Three", 1},
        {"page count beyond the pages", countTooHigh, "X One Two", 2},
    };
    TempDir dir;
    for (const GeneratedCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const fs::path path = dir.Put("doc.pdf", MakeTextPdf(c.plan));
        EXPECT_EQ(ReadPdf(path), c.text);
        const std::string logged = log.Text();
        EXPECT_EQ(CountOf(logged, Fill(PageFailure, path)), c.pageFailures) << logged;
        EXPECT_EQ(CountOf(logged, "\n"), c.pageFailures) << logged;
        if (c.pageFailures) {
            EXPECT_EQ(logged.rfind("[ WARN] ", 0), 0u) << logged;
        }
    }
}

TEST(PdfReader, StopsAfterAHundredFailedPagesInARow) {
    // Two pages and a page tree that claims more: every claimed page beyond them fails. A few hundred
    // bytes may claim a million pages; without the stop, that is a million log lines.
    struct Case {
        int count;
        std::size_t failures;
        const char* stop;  // the message that ends the document, or ""
    };
    const Case cases[] = {
        {2 + 99, 99, ""},
        {2 + 100, 100, ""},  // nothing left unread
        {2 + 101, 100, "Stopped after 100 failed pages in a row: pages 103 to 103 are not read"},
        {1048574, 100, "Stopped after 100 failed pages in a row: pages 103 to 1048574 are not read"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        PdfPlan plan = Pages({"One", "Two"});
        plan.count = c.count;
        LogCapture log;
        const fs::path path = dir.Put("claims.pdf", MakeTextPdf(plan));
        EXPECT_EQ(ReadPdf(path), "X One Two");
        const std::string logged = log.Text();
        EXPECT_EQ(CountOf(logged, Fill(PageFailure, path)), c.failures);
        const bool stops = *c.stop != 0;
        if (stops) {
            EXPECT_EQ(CountOf(logged, "cntpvdr::impl::PdfContentProvider::getTextContent -- " + path.string() + " -- " +
                                          c.stop + "\n"),
                      1u)
                << logged.substr(logged.size() - 300);
        }
        EXPECT_EQ(CountOf(logged, "\n"), c.failures + (stops ? 1 : 0));
    }
}

// A document whose pages are, in order: 's' a page whose text PDFium returns short, since it counts the
// control characters (codes 2 and 3) that it leaves out ("Page", 6 counted); 'e' a page of such
// characters alone, which returns none of its count; 'w' the word End.
PdfPlan PagesOfKinds(const std::string& kinds) {
    PdfPlan plan = Pages({"Page\\002\\003", "\\002\\002", "End"});
    plan.kids.clear();
    for (const char kind : kinds) plan.kids += PageRef(kind == 's' ? 0 : kind == 'e' ? 1 : 2) + " ";
    plan.count = static_cast<int>(kinds.size());
    return plan;
}

// A page that gave its text, though shorter than its count, is logged but read: only pages that give
// nothing count towards the hundred failed pages in a row.
TEST(PdfReader, PagesThatReturnTheirTextShortAreNotFailedPages) {
    struct Case {
        const char* name;
        std::string kinds;
        const char* stop;  // the end of the message that ends the document, or ""
    };
    const Case cases[] = {
        {"105 short pages, then a page", std::string(105, 's') + "w", ""},
        {"a short page starts the count anew", std::string(99, 'e') + "s" + std::string(99, 'e') + "w", ""},
        {"pages that return nothing are failed pages", std::string(100, 'e') + "w", "pages 101 to 101 are not read"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const fs::path path = dir.Put("short.pdf", MakeTextPdf(PagesOfKinds(c.kinds)));
        const std::string text = ReadPdf(path);
        const std::string logged = log.Text();

        const bool stops = *c.stop != 0;
        std::string expected = "X";
        for (const char kind : c.kinds) {
            if (kind == 's') expected += " Page";
            if (kind == 'w' && !stops) expected += " End";
        }
        EXPECT_EQ(text, expected);
        const std::size_t shortPages = c.kinds.size() - 1;
        EXPECT_EQ(CountOf(logged, "`anonymous-namespace'::ExtractPage -- " + path.string() + " -- FPDFText_GetText returns "),
                  shortPages);
        if (stops) {
            EXPECT_EQ(CountOf(logged, " -- Stopped after 100 failed pages in a row: " + std::string(c.stop) + "\n"), 1u)
                << logged.substr(logged.size() - 300);
        }
        EXPECT_EQ(CountOf(logged, "\n"), shortPages + (stops ? 1 : 0));
    }
}

TEST(PdfReader, StopsWhenTheTextFarOutgrowsTheFile) {
    // One page of 10,000 letters listed 2,000 times: 20 MB of text from a file of about 22 kB.
    PdfPlan plan = Pages({std::string(10000, 'a')});
    plan.kids.clear();
    for (int i = 0; i < 2000; ++i) plan.kids += PageRef(0) + " ";
    plan.count = 2000;
    TempDir dir;
    LogCapture log;
    const fs::path path = dir.Put("repeat.pdf", MakeTextPdf(plan));
    const std::string text = ReadPdf(path);
    // Whole pages up to the first past 4 MiB, each after one space.
    const std::size_t pages = (4 << 20) / 10001 + 1;
    EXPECT_EQ(text.size(), 1 + pages * 10001);
    EXPECT_EQ(CountOf(log.Text(), "cntpvdr::impl::PdfContentProvider::getTextContent -- " + path.string() +
                                      " -- Stopped after " + std::to_string(pages * 10001) + " bytes of text from a file of " +
                                      std::to_string(fs::file_size(path)) + " bytes: pages " + std::to_string(pages + 1) +
                                      " to 2000 are not read\n"),
              1u)
        << log.Text();
}

TEST(PdfReader, DocumentsThatCannotBeOpenedAddNothing) {
    TempDir dir;
    const std::string whole = MakeTextPdf(Pages({"Hello", "World"}));
    const std::pair<const char*, fs::path> cases[] = {
        {"not a PDF", dir.Put("text.pdf", "just some words\n")},
        {"empty file", dir.Put("empty.pdf", "")},
        {"cut in half", dir.Put("half.pdf", whole.substr(0, whole.size() / 2))},
        {"header only", dir.Put("header.pdf", "%PDF-1.4\n")},
        {"needs a password", ReaderFixture("pdf/encrypted.pdf")},
    };
    for (const auto& [name, path] : cases) {
        SCOPED_TRACE(name);
        LogCapture log;
        EXPECT_EQ(ReadPdf(path), "X");
        const std::string logged = log.Text();
        EXPECT_EQ(CountOf(logged, Fill(LoadFailure, path)), 1u) << logged;
        EXPECT_EQ(CountOf(logged, "\n"), 1u) << logged;
    }
}

TEST(PdfReader, FileThatCannotBeOpenedIsLogged) {
    TempDir dir;
    LogCapture log;
    const fs::path missing = dir.path / "missing.pdf";
    EXPECT_EQ(ReadPdf(missing), "X");
    EXPECT_NE(log.Text().find("cntpvdr::impl::PdfContentProvider::getTextContent -- " + missing.string() +
                              " -- Failed to open file " + missing.string()),
              std::string::npos)
        << log.Text();
}

TEST(PdfReader, DocumentsAreReadOneAfterAnother) {
    // The library is set up once per process and every document is closed again: many in a row work.
    TempDir dir;
    const fs::path path = dir.Put("doc.pdf", MakeTextPdf(Pages({"Again"})));
    for (int i = 0; i < 20; ++i) ASSERT_EQ(ReadPdf(path, ""), "Again");
}

TEST(PdfGetBlock, ReportsWhetherAllBytesCame) {
    std::shared_ptr<cmn::IStream> stream = std::make_shared<MemoryStream>("0123456789");
    unsigned char buffer[8] = {};
    EXPECT_NE(cntpvdr::impl::PdfGetBlock(&stream, 2, buffer, 4), 0);
    EXPECT_EQ(std::memcmp(buffer, "2345", 4), 0);
    EXPECT_NE(cntpvdr::impl::PdfGetBlock(&stream, 6, buffer, 4), 0);  // up to the last byte
    EXPECT_EQ(cntpvdr::impl::PdfGetBlock(&stream, 8, buffer, 4), 0);  // short
    EXPECT_EQ(cntpvdr::impl::PdfGetBlock(&stream, 12, buffer, 1), 0);

    auto failingMemory = std::make_shared<MemoryStream>("0123456789");
    failingMemory->failAt = 0;
    std::shared_ptr<cmn::IStream> failing = failingMemory;
    EXPECT_EQ(cntpvdr::impl::PdfGetBlock(&failing, 0, buffer, 4), 0);
}

TEST(PageTextToUtf8, StopsAtTheFirstZeroOrTheEnd) {
    struct Case {
        const char* name;
        std::vector<unsigned short> units;
        std::string utf8;
    };
    const Case cases[] = {
        {"terminated", {'a', 'b', 0}, "ab"},
        {"text after the terminator", {'a', 0, 'b', 0}, "a"},
        {"no terminator", {'a', 'b'}, "ab"},  // nothing past the units is read
        {"starts with zero", {0, 'a'}, ""},
        {"empty", {}, ""},
        {"latin and CJK", {0xE9, 0x4E2D, 0}, "\xC3\xA9\xE4\xB8\xAD"},
        {"surrogate pair", {0xD83D, 0xDE00, 0}, "\xF0\x9F\x98\x80"},
        {"lone low surrogate", {'a', 0xDC00, 'b'}, "ab"},
        {"high surrogate before a letter", {'a', 0xD83D, 'b', 'c'}, "abc"},
        {"two high surrogates, then a low one", {0xD83D, 0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {"a pair around the mark of a hyphen", {0xD83D, 0xFFFE, 0xDE00}, "\xF0\x9F\x98\x80"},
        {"high surrogate at the end", {'a', 0xD83D}, "a"},
        {"the mark of a hyphen taken out at a line end", {'a', 'r', 0xFFFE, 'b', 0}, "arb"},
        {"U+FFFF", {'x', 0xFFFF, 'y', 0xFFFF}, "xy"},
        {"the replacement character stays", {0xFFFD, 0xFFFC}, "\xEF\xBF\xBD\xEF\xBF\xBC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An exact-size copy, so that a read past the end shows under the address sanitizer.
        const std::unique_ptr<unsigned short[]> units(new unsigned short[c.units.size()]);
        std::copy(c.units.begin(), c.units.end(), units.get());
        EXPECT_EQ(cntpvdr::impl::PageTextToUtf8(units.get(), c.units.size()), c.utf8);
    }
}

}  // namespace
