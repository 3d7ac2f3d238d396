// Accented letters, typographic marks, characters beyond U+FFFF, encrypted and failing documents of the
// binary Office formats and PDF, through the built program as a user runs it: each output file holds the
// text as written, in UTF-8, and each failure its warning with the reason.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "BiffBuilder.h"
#include "BinaryOfficeTestSupport.h"
#include "TestSupport/Files.h"
#include "TestSupport/PdfWriter.h"
#include "TestSupport/RunQuorvex.h"
#include "TestSupport/Utf8.h"

namespace {

std::string Fixture(const std::string& relative) {
    return ts::ReadFile(ts::FixturePath("common/ContentProvider/tests/fixtures/" + relative));
}

// The text of a one-paragraph document as the Word reader gives it: its line end becomes a space.
std::string OneLine(std::string text) {
    if (!text.empty() && text.back() == '\n') text.back() = ' ';
    return text;
}

std::string Workbook(const std::string& stream, const std::u16string& name = u"Workbook") {
    return officetest::CompoundFileWith(name, stream).bytes;
}

std::string Presentation(const std::string& stream) {
    return officetest::CompoundFileWith(u"PowerPoint Document", stream).bytes;
}

// Runs of spaces as one space, none at either end.
std::string Words(const std::string& text) {
    std::string words;
    for (const char c : text) {
        if (c != ' ')
            words += c;
        else if (!words.empty() && words.back() != ' ')
            words += ' ';
    }
    if (!words.empty() && words.back() == ' ') words.pop_back();
    return words;
}

struct Document {
    const char* name;
    std::string bytes;
    std::string text;    // the output file ("noreplace": spaces stay)
    std::string reason;  // the end of the file's warnings, or "" for none
    std::size_t warnings = 1;
};

// A font whose codes 1 and 2 map to the halves of U+1F600 one at a time, as damaged maps do.
std::string PdfWithHalves(const std::string& text) {
    ts::PdfPlan plan = ts::Pages({text});
    plan.toUnicode = {"<01> <D83D>", "<02> <DE00>"};
    return ts::MakeTextPdf(plan);
}

TEST(OfficeTextEndToEnd, DocumentsGiveTheTextAsWrittenOrTheirReason) {
    using namespace bifftest;
    const std::string protectedText = "This file is protected. Decryption is not implemented yet.";
    const std::string notCompound = "Wrong file identifier. It isn't a compound file.";
    const Document documents[] = {
        // Word, UTF-16 text written by LibreOffice.
        {"accents.doc", Fixture("doc/accents.doc"),
         "accents Cr\u00E8me br\u00FBl\u00E9e, na\u00EFve fa\u00E7ade, \u00C6r\u00F8sk\u00F8" "bing, Stra\u00DF" "e. "
         "Price: \u20AC 5 \u2013 \u201Cquoted\u201D and \u2018single\u2019 \u2014 done. ",
         ""},
        // Word, 8-bit text with Word's autoformat quotes and dashes.
        {"quotes.doc",
         officetest::CompoundFileWith(u"WordDocument", officetest::WordStream("\x80 5, \x93quoted\x94 \x91it\x92s\x92 \x96 "
                                                                              "a \x97 b"))
             .bytes,
         "quotes \u20AC 5, \u201Cquoted\u201D \u2018it\u2019s\u2019 \u2013 a \u2014 b", ""},
        // Word, characters beyond U+FFFF: written by LibreOffice, and split by the 256-byte block edge.
        {"emoji.doc", Fixture("doc/emoji.doc"),
         "emoji Smile \U0001F600 done Name \U0002000B\U00020BB7 end Accents caf\u00E9 K\u00F6ln ", ""},
        {"split.doc", [] {
             std::u16string units = u"ab ";  // 127 units, then the pair
             for (int i = 0; i < 62; ++i) units += u"c ";
             return officetest::CompoundFileWith(u"WordDocument",
                                                 officetest::WordStream(officetest::Utf16(units + u"\U0002000B end")))
                 .bytes;
         }(),
         [] {
             std::string text = "split ab ";
             for (int i = 0; i < 62; ++i) text += "c ";
             return text + "\U0002000B end";
         }(),
         ""},
        // Word, written by LibreOffice: U+CC00 and U+AC00, and the low half DE00 of U+1F600, start 256-byte
        // blocks; one paragraph each, made from the text beside it.
        {"korean.doc", Fixture("doc/korean.doc"), "korean " + OneLine(Fixture("doc/korean.txt")), ""},
        {"emoji-edge.doc", Fixture("doc/emoji-edge.doc"), "emoji-edge " + OneLine(Fixture("doc/emoji-edge.txt")), ""},
        {"protected.doc", Fixture("doc/protected.doc"), "protected", protectedText},
        {"rtf.doc", "{\\rtf1 Hello}", "rtf", notCompound},
        {"cut.doc", Fixture("doc/letter.doc").substr(0, 5000), "cut", "There is no such directory : WordDocument"},
        // PowerPoint, an 8-bit text record.
        {"latin1.ppt",
         Presentation(officetest::Record(
             officetest::Document,
             officetest::Record(officetest::TextBytes, "Pr\xE9sentation: caf\xE9, cr\xE8me br\xFBl\xE9" "e"))),
         "latin1 Pr\u00E9sentation: caf\u00E9, cr\u00E8me br\u00FBl\u00E9" "e", ""},
        {"lone.ppt",
         Presentation(officetest::Record(officetest::Document,
                                         officetest::Record(officetest::TextChars, officetest::Utf16(u"x\xD83D" u"Ay")))),
         "lone xAy", ""},
        {"deep64.ppt", Presentation(officetest::Nested(64, officetest::Record(officetest::TextBytes, "innermost")) +
                                    officetest::Record(officetest::TextBytes, "top")),
         "deep64 innermost top", ""},
        {"cut.ppt", Fixture("ppt/deck.ppt").substr(0, 1536), "cut", "There is no such sector with id: 898"},
        // Excel.
        {"excel95.xls", Workbook(Bof(5, 0x0500) + Record(0x0085, U32(0) + U16(0) + U8(1) + "S") + Eof(), u"Book"),
         "excel95", "Unsupported BIFF version. BIFF8 is supported only."},
        {"encrypted.xls", Workbook(Bof(5) + Record(0x002F, U16(0)) + Eof()), "encrypted", protectedText},
        {"text.xls", "plain text, not a workbook", "text", notCompound},
        // Cut inside its sheet's NUMBER record: the sheet's name stays.
        {"cut.xls", Workbook(WorkbookStream({{"S", Number(0, 0, 1)}}).substr(0, 60)), "cut S",
         "Sheet 1 \"S\" could not be read: Unexpected end of file."},
        {"claims.xls",
         Workbook(WorkbookStream({{"S", Number(0, 0, 7)}}, {}, Record(0x00FC, U32(40) + U32(40) + Str("one") + Str("two")))),
         "claims one two S 7", ""},
        {"surrogate.xls", Workbook(WorkbookStream({{"S", Record(0x0204, Cell(0, 0) + WStr(u"x\xD800yz"))}})),
         "surrogate S xyz", ""},
        // PDF, words hyphenated at line ends.
        {"hyphen.pdf",
         ts::MakeTextPdf(ts::Pages({"Sizes may grow ar-) Tj 0 -14 Td (bitrarily; we calcu-) Tj 0 -14 Td (late them."})),
         "hyphen Sizes may grow arbitrarily; we calculate them.", ""},
        {"lone.pdf", PdfWithHalves("x\\001Ay \\001\\002"), "lone xAy \U0001F600", ""},
        // PDFium counts the control characters 2 and 3 but leaves them out of the text it returns: each
        // such page is logged, and read.
        {"short.pdf", ts::MakeTextPdf(ts::Pages([] {
             std::vector<std::string> pages(105, "Page\\002\\003");
             pages.push_back("End");
             return pages;
         }())),
         [] {
             std::string text = "short";
             for (int i = 0; i < 105; ++i) text += " Page";
             return text + " End";
         }(),
         "FPDFText_GetText returns 5 from 6", 105},
    };
    ts::TempDir dir;
    for (const Document& d : documents) dir.Put(d.name, d.bytes);
    const auto run = ts::RunQuorvex({dir.path.string(), "noreplace"}, dir.path);
    EXPECT_EQ(run.exitCode, 0);
    for (const Document& d : documents) {
        SCOPED_TRACE(d.name);
        const std::string path = (dir / d.name).string();
        const std::string text = ts::ReadFile(path + ".txt");
        EXPECT_TRUE(ts::IsValidUtf8(text));
        EXPECT_EQ(text, d.text);
        if (d.reason.empty()) {
            EXPECT_EQ(run.log.find(path + " -- "), std::string::npos) << run.log;
        } else {
            EXPECT_EQ(officetest::CountOf(run.log, path + " -- "), d.warnings) << run.log;
            EXPECT_NE(run.log.find("[ WARN] "), std::string::npos);
            EXPECT_EQ(officetest::CountOf(run.log, path + " -- " + d.reason + "\n"), d.warnings) << run.log;
        }
    }
}

// Stream names in other letter cases, as other programs write them: the format compares names without
// regard to case, and so do the three readers. Of two members that differ only in case, the one spelled as
// the format spells it wins; any spelling of "Workbook" comes before "Book". Through the built program.
TEST(OfficeTextEndToEnd, StreamsAreFoundWhateverTheirLetterCase) {
    using Members = std::vector<std::pair<std::u16string, std::string>>;
    const auto file = [](const Members& members) {
        ts::CompoundFileWriter writer;
        for (const auto& [name, data] : members) writer.AddStream(name, data);
        return writer.Build().bytes;
    };
    const auto sheet = [](const char* name) { return bifftest::WorkbookStream({{name, ""}}); };
    const auto doc = [](const char* text) { return officetest::WordStream(text); };
    const auto slides = [](const char* text) {
        return officetest::Record(officetest::Document, officetest::Record(officetest::TextBytes, text));
    };
    const struct {
        const char* name;
        Members members;  // in directory order
        std::string text;
        std::string reason;  // the end of the warning, or "" for none
    } documents[] = {
        {"upper.xls", {{u"WORKBOOK", sheet("Upper")}}, "upper Upper", ""},
        {"lower.xls", {{u"workbook", sheet("Lower")}}, "lower Lower", ""},
        {"book.xls", {{u"book", sheet("Small")}}, "book Small", ""},
        {"capital-book.xls", {{u"BOOK", sheet("Capital")}}, "capital-book Capital", ""},
        {"twins.xls", {{u"WORKBOOK", sheet("Other")}, {u"Workbook", sheet("Exact")}}, "twins Exact", ""},
        {"twins-first.xls", {{u"Workbook", sheet("Exact")}, {u"workbook", sheet("Other")}}, "twins-first Exact", ""},
        {"book-twins.xls", {{u"book", sheet("Other")}, {u"Book", sheet("Exact")}}, "book-twins Exact", ""},
        {"workbook-and-book.xls", {{u"Book", sheet("FromBook")}, {u"WORKBOOK", sheet("FromWorkbook")}},
         "workbook-and-book FromWorkbook", ""},
        {"none.xls", {{u"Workbooks", sheet("Plural")}}, "none", "There is no such directory : Book"},
        {"upper.doc", {{u"1Table", "table"}, {u"WORDDOCUMENT", doc("Upper words")}}, "upper Upper words", ""},
        {"lower.doc", {{u"worddocument", doc("Lower words")}}, "lower Lower words", ""},
        {"twins.doc", {{u"WORDDOCUMENT", doc("Other")}, {u"WordDocument", doc("Exact")}}, "twins Exact", ""},
        {"none.doc", {{u"Word Document", doc("Spaced")}}, "none", "There is no such directory : WordDocument"},
        {"upper.ppt", {{u"POWERPOINT DOCUMENT", slides("Upper slide")}}, "upper Upper slide", ""},
        {"mixed.ppt", {{u"Current User", "user"}, {u"powerpoint Document", slides("Mixed slide")}}, "mixed Mixed slide",
         ""},
        {"twins.ppt", {{u"PowerPoint Document", slides("Exact")}, {u"POWERPOINT DOCUMENT", slides("Other")}},
         "twins Exact", ""},
        {"none.ppt", {{u"PowerPointDocument", slides("Joined")}}, "none",
         "There is no such directory : PowerPoint Document"},
    };
    ts::TempDir dir;
    for (const auto& d : documents) dir.Put(d.name, file(d.members));
    const auto run = ts::RunQuorvex({dir.path.string(), "noreplace"}, dir.path);
    EXPECT_EQ(run.exitCode, 0);
    for (const auto& d : documents) {
        SCOPED_TRACE(d.name);
        const std::string path = (dir / d.name).string();
        // The Word reader puts one space before its text, and its text ends where the header says.
        EXPECT_EQ(Words(ts::ReadFile(path + ".txt")), d.text);
        if (d.reason.empty())
            EXPECT_EQ(run.log.find(path + " -- "), std::string::npos) << run.log;
        else
            EXPECT_EQ(officetest::CountOf(run.log, path + " -- " + d.reason + "\n"), 1u) << run.log;
    }
}

}  // namespace
