// The Office Open XML and OpenDocument reader over small documents: LibreOffice's and hand-built
// archives of the edge cases, the budgets, the joining of the text, and damaged copies.

#include <gtest/gtest.h>

#include <boost/locale/encoding_utf.hpp>

#include "Common/Log.h"
#include "../../../zip/tests/ZipTestSupport.h"
#include "ContentProvider/ContentResolver.h"
#include "ContentProvider/JoinText.h"
#include "MsoXmlContentProvider.h"
#include "ReaderTestSupport.h"
#include "xml/XmlReader.h"
#include "zip/ZipWalk.h"

namespace {

using namespace readertest;
using cntpvdr::impl::MsoXmlBudgets;
using cntpvdr::impl::ReadMsoXmlText;

fs::path Office(const std::string& name) { return ReaderFixture("office/" + name); }

// The warning lines of a log, each from its message on.
std::vector<std::string> Warnings(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("[ WARN]", 0) == 0) lines.push_back(line);
    return lines;
}

std::shared_ptr<cmn::IStream> MemoryOf(const std::string& bytes) { return std::make_shared<MemoryStream>(bytes); }

struct ArchiveCase {
    const char* fixture;
    const char* expected;                // the chain's text: the stem, then the document's text
    std::vector<const char*> warnings;  // one fragment per warning line, in order
};

void PrintTo(const ArchiveCase& c, std::ostream* out) { *out << c.fixture; }

class MsoXmlArchives : public ::testing::TestWithParam<ArchiveCase> {};

TEST_P(MsoXmlArchives, GiveTheSelectedTextAndTheirWarnings) {
    const ArchiveCase& c = GetParam();
    LogCapture log;
    EXPECT_EQ(ChainText(cntpvdr::impl::CreateMsoXmlProvider, Office(c.fixture)), c.expected);
    const std::vector<std::string> lines = Warnings(log.Text());
    ASSERT_EQ(lines.size(), c.warnings.size()) << log.Text();
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_NE(lines[i].find(c.warnings[i]), std::string::npos) << lines[i];
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, MsoXmlArchives,
    ::testing::Values(
        // Sheet names, cells sheet by sheet and shared strings, in the archive's order either way.
        ArchiveCase{"workbook-first.xlsx", "workbook-first First Second 1.5 two shared", {}},
        ArchiveCase{"strings-first.xlsx", "strings-first shared two First Second 1.5", {}},
        // No part that the table selects: nothing, and nothing logged.
        ArchiveCase{"no-main-part.docx", "no-main-part", {}},
        // An encrypted part that is selected loses the document; one that is not changes nothing.
        ArchiveCase{"encrypted-main.docx",
                    "encrypted-main",
                    {"encrypted-main.docx -- Can't get stream of word/document.xml"}},
        ArchiveCase{"encrypted-other.docx", "encrypted-other Open words", {}},
        // A part that is not well-formed keeps what came before the damage; the next part is read.
        ArchiveCase{"malformed.docx",
                    "malformed Kept also kept Second part",
                    {"malformed.docx:word/document.xml XML parsing error: Expat error : (undefined entity, line: 1",
                     "malformed.docx:word/document.xml XML parsing error: Uncompleted XMl"}},
        // The first sheet stops inside a shared-string cell; the second sheet starts afresh.
        ArchiveCase{"cut-sheet.xlsx",
                    "cut-sheet 7 8",
                    {"cut-sheet.xlsx:xl/worksheets/sheet1.xml XML parsing error: Expat error : (",
                     "cut-sheet.xlsx:xl/worksheets/sheet1.xml XML parsing error: Uncompleted XMl"}},
        // A part that claims 3,000,000,000 bytes and holds a few dozen.
        ArchiveCase{"lying-size.docx", "lying-size", {"lying-size.docx -- [XmlStreamParse] Can't read whole stream ("}},
        // Flat OpenDocument is no archive.
        ArchiveCase{"text.fodt", "text", {"text.fodt -- Wrong zip file - no header signature."}}));

TEST(MsoXmlReader, FailsWithoutARegistryRow) {
    LogCapture log;
    std::string text = "stem";
    cntpvdr::impl::MsoXmlContentProvider(std::make_shared<cmn::FSFile>(Office("text.docx").replace_extension(".zip")))
        .getTextContent(text);
    EXPECT_EQ(text, "stem");
    EXPECT_NE(log.Text().find("text.zip -- Unknown MsoXml extension : "), std::string::npos) << log.Text();
}

cntpvdr::impl::MsoXmlFileRule AllText(const std::string& entryPattern, std::uint64_t sizeLimit) {
    return {entryPattern, {{"*", cmn::XmlAppendText}}, sizeLimit};
}

TEST(MsoXmlReader, SizeLimitSkipsToTheNextRuleAndLogsSixtyFourBitSizes) {
    LogCapture log;
    std::u16string text;
    // The part claims 3,000,000,000 bytes: above 2^31, so a 32-bit format would print it negative.
    ReadMsoXmlText(MemoryOf(ReadFile(Office("lying-size.docx"))), "doc.docx",
                   {AllText("word/document.xml", 2999999999), AllText("nothing/*", 0)}, text);
    EXPECT_EQ(text, u"");
    const std::vector<std::string> lines = Warnings(log.Text());
    ASSERT_EQ(lines.size(), 1u) << log.Text();
    EXPECT_NE(lines[0].find(" -- doc.docx:word/document.xml skipped due to size limit (3000000000 > 2999999999)"),
              std::string::npos)
        << lines[0];

    // A limit the part keeps to lets the rule read it.
    ReadMsoXmlText(MemoryOf(ReadFile(Office("encrypted-other.docx"))), "doc.docx",
                   {AllText("word/document.xml", 101), AllText("word/*", 0)}, text);
    EXPECT_EQ(text, u"Open words");
}

std::string Utf8(const std::u16string& wide) { return boost::locale::conv::utf_to_utf<char>(wide); }

// Of entries whose names are equal in any ASCII letter case once the ZIP layer has tidied them (the very
// same name included), under a table that compares names so, one is read: the first that a rule spells
// exactly as the archive stores it, else the first it spells exactly once tidied, else the first in the
// archive's order. The others are never opened (an encrypted one fails nothing) and logged nowhere.
// Names under a table that compares them as written stay apart.
TEST(MsoXmlReader, ReadsOneSpellingOfPartNamesThatDifferInCase) {
    using cntpvdr::impl::PartNameCase;
    const auto rule = [](const std::string& pattern, PartNameCase nameCase) {
        cntpvdr::impl::MsoXmlFileRule r = AllText(pattern, 0);
        r.partNameCase = nameCase;
        return r;
    };
    const std::vector<cntpvdr::impl::MsoXmlFileRule> rules = {rule("word/document*.xml", PartNameCase::AnyAscii),
                                                              rule("xl/sharedStrings.xml", PartNameCase::AnyAscii),
                                                              rule("xl/worksheets/*.xml", PartNameCase::AnyAscii),
                                                              rule("odf/*.xml", PartNameCase::Exact)};
    const auto part = [](const std::string& name, const std::string& text) {
        ziptest::TestEntry e;
        e.name = name;
        e.data = "<p>" + text + "</p>";
        return e;
    };
    ziptest::TestEntry encrypted = part("word/DOCUMENT.xml", "locked");
    encrypted.flags = 1;
    ziptest::TestEntry sameEncrypted = encrypted;
    sameEncrypted.name = "word/document.xml";
    ziptest::TestEntry overlapping = part("word/document.xml", "overlap");  // at the stale part's header
    overlapping.centralOnly = true;
    overlapping.localOffset = 0;
    const struct {
        const char* what;
        std::vector<ziptest::TestEntry> entries;
        const char* text;
        std::size_t warnings;
    } cases[] = {
        {"exact after", {part("word/Document.xml", "stale"), part("word/document.xml", "real")}, "real", 0},
        {"exact before", {part("word/document.xml", "real"), part("word/Document.xml", "stale")}, "real", 0},
        {"exact between two others",
         {part("Word/document.xml", "stale"), part("word/document.xml", "real"), part("WORD/DOCUMENT.XML", "old")},
         "real", 0},
        {"no exact spelling: the first", {part("Word/Document.xml", "first"), part("WORD/document.XML", "second")},
         "first", 0},
        // Entries of the very same name are twins too.
        {"one name twice, with a twin between",
         {part("word/document.xml", "one"), part("word/Document.xml", "stale"), part("word/document.xml", "two")},
         "one", 0},
        {"the first of two twins twice",
         {part("Word/document.xml", "one"), part("WORD/document.xml", "stale"), part("Word/document.xml", "two")},
         "one", 0},
        {"three of the exact name behind a twin",
         {part("WORD/document.xml", "stale"), part("word/document.xml", "one"), part("word/document.xml", "two"),
          part("word/document.xml", "three")},
         "one", 0},
        {"three of one name before the exact one",
         {part("Word/document.xml", "one"), part("Word/document.xml", "two"), part("Word/document.xml", "three"),
          part("word/document.xml", "real")},
         "real", 0},
        {"each group apart",
         {part("xl/SharedStrings.xml", "stale strings"), part("word/Document2.xml", "stale second"),
          part("xl/sharedStrings.xml", "strings"), part("word/document2.xml", "second"),
          part("word/document.xml", "main")},
         "strings second main", 0},
        // A leading '/', a '\' or a doubled '/' is tidied away by the ZIP layer: such a name is no exact
        // spelling, in either order, even where a wildcard would take in the extra slash.
        {"a leading slash before the part", {part("/word/document.xml", "stale"), part("word/document.xml", "real")},
         "real", 0},
        {"a backslash before the part", {part("word\\document.xml", "stale"), part("word/document.xml", "real")},
         "real", 0},
        {"a doubled slash before the part", {part("word//document.xml", "stale"), part("word/document.xml", "real")},
         "real", 0},
        {"a backslash after the part", {part("word/document.xml", "real"), part("word\\document.xml", "stale")},
         "real", 0},
        {"a doubled slash that a wildcard takes in",
         {part("xl/worksheets//sheet1.xml", "stale"), part("xl/worksheets/sheet1.xml", "real")}, "real", 0},
        {"a leading slash alone", {part("/word/document.xml", "alone")}, "alone", 0},
        {"a backslash alone", {part("word\\document.xml", "alone")}, "alone", 0},
        {"a doubled slash alone", {part("word//document.xml", "alone")}, "alone", 0},
        // Spelled right once tidied still beats spelled wrong.
        {"a leading slash before a wrong case",
         {part("/word/document.xml", "tidied"), part("Word/Document.xml", "wrong")}, "tidied", 0},
        {"an encrypted twin is never opened", {part("word/document.xml", "real"), encrypted}, "real", 0},
        {"an encrypted entry of the same name is never opened", {part("word/document.xml", "real"), sameEncrypted},
         "real", 0},
        {"a record passed over is no spelling", {part("word/Document.xml", "stale"), overlapping}, "stale", 1},
        {"a record passed over between two of one name",
         {part("word/document.xml", "real"), overlapping, part("word/document.xml", "stale")}, "real", 1},
        {"names compared as written stay apart", {part("odf/a.xml", "lower"), part("odf/A.xml", "upper")},
         "lower upper", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        std::u16string text;
        ReadMsoXmlText(MemoryOf(ziptest::BuildZip(c.entries).bytes), "doc.docx", rules, text);
        EXPECT_EQ(Utf8(text), c.text);
        EXPECT_EQ(Warnings(log.Text()).size(), c.warnings) << log.Text();
    }
}

// A budget ends the document with the text read before it: the parts before the decoded budget, the
// text up to the text budget's byte (never half a character). Every byte of the text is a budget here.
TEST(MsoXmlReader, BudgetsKeepTheTextBeforeThemAndEndWithOneError) {
    const std::string workbook = ReadFile(Office("workbook-first.xlsx"));
    const std::string document = ReadFile(Office("text.docx"));
    const auto& workbookRules = cntpvdr::impl::FindProviderInfo("a.xlsx")->rules;
    const auto& documentRules = cntpvdr::impl::FindProviderInfo("a.docx")->rules;
    const auto read = [](const std::string& archive, const std::vector<cntpvdr::impl::MsoXmlFileRule>& rules,
                         MsoXmlBudgets budgets, std::string& error) {
        LogCapture log;
        std::u16string text;
        error.clear();
        try {
            ReadMsoXmlText(MemoryOf(archive), "d", rules, text, budgets);
        } catch (const cntpvdr::impl::BudgetStop& e) {
            error = e.what();
        }
        // The part that the budget interrupts reports nothing of its own.
        EXPECT_EQ(log.Text(), "");
        return Utf8(text);
    };
    std::string error;
    const std::string whole = read(document, documentRules, {}, error);
    ASSERT_NE(whole.find("K\u00f6ln \u65e5\u672c"), std::string::npos) << whole;  // characters of 2 and 3 bytes
    for (std::size_t budget = 0; budget <= whole.size(); ++budget) {
        SCOPED_TRACE(budget);
        std::string expected = whole;
        cntpvdr::impl::CutUtf8(expected, budget);
        EXPECT_EQ(read(document, documentRules, {cntpvdr::impl::DecodedBudget, budget}, error), expected);
        EXPECT_EQ(error, budget == whole.size() ? ""
                                                : "Stopped at the text budget of " + std::to_string(budget) +
                                                      " bytes: the rest of the document is not read");
    }

    // The workbook's parts in order: names, two sheets, strings. The decoded budget stops before the
    // part that would pass it, keeping the parts before.
    std::vector<std::uint64_t> partEnds;  // decoded bytes after each selected part
    cmn::ForEachZipEntry(MemoryOf(workbook), [&](const std::string& path, std::uint64_t size, cmn::ZipEntryStreamGetter) {
        if (path.rfind("xl/", 0) == 0) partEnds.push_back((partEnds.empty() ? 0 : partEnds.back()) + size);
    });
    ASSERT_EQ(partEnds.size(), 4u);
    const struct {
        std::uint64_t decoded;
        std::string text;
    } cases[] = {
        {partEnds[0] - 1, ""},
        {partEnds[0], "First Second"},
        {partEnds[2] - 1, "First Second 1.5"},
        {partEnds[3] - 1, "First Second 1.5 two"},
        {partEnds[3], "First Second 1.5 two shared"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decoded);
        EXPECT_EQ(read(workbook, workbookRules, {c.decoded, cntpvdr::impl::OfficeTextCap}, error), c.text);
        EXPECT_EQ(error, c.decoded == partEnds[3] ? ""
                                                  : "Stopped at the decoded budget of " + std::to_string(c.decoded) +
                                                        " bytes: the rest of the document is not read");
    }
}

TEST(MsoXmlReader, JoinsTheDocumentTextAsOnePiece) {
    const std::u16string big(100000, u'x');
    std::u16string pairAcrossBlocks(65535, u'y');
    pairAcrossBlocks += u"\U0001F600z";
    const struct {
        std::string text;
        std::u16string wide;
    } cases[] = {
        {"stem", u""},
        {"", u"Hello"},
        {"stem", u"Hello"},
        {"stem ", u"Hello"},
        {"stem", u" Hello"},
        {"stem ", u" "},
        {"stem", u" "},
        {"stem", u"Gr\u00fc\u00dfe \u65e5\u672c \U0001F600"},
        {"stem", u"a\xD800" u"b"},     // an unpaired surrogate is dropped
        {"stem", u"\xDC00\xDC00"},  // nothing left: nothing added
        {"stem", big},
        {"stem ", u" " + std::u16string(70000, u'\xD800')},  // a lone space, then nothing after all
        {"stem ", u" " + std::u16string(70000, u'\xD800') + u"w"},
        {"stem", pairAcrossBlocks},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " + " + std::to_string(c.wide.size()) + " units");
        std::string expected = c.text;
        cntpvdr::JoinText(expected,
                          boost::locale::conv::utf_to_utf<char>(c.wide, boost::locale::conv::skip));
        std::string text = c.text;
        cntpvdr::impl::AppendWideAsUtf8(text, c.wide);
        EXPECT_EQ(text, expected);
    }
}

// Deterministic damage to real documents: byte flips, cuts and copied runs, in the archive and in its
// parts. Every copy ends with its stem and at most what it holds; nothing escapes, nothing crashes
// (the sanitizer build runs this too).
TEST(MsoXmlReader, DamagedDocumentsEndCleanly) {
    std::uint32_t state = 4107;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    const char* fixtures[] = {"text.docx", "sheet.xlsx", "slides.pptx", "text.odt", "sheet.ods", "slides.odp"};
    LogCapture log;
    for (const char* name : fixtures) {
        const std::string original = ReadFile(Office(name));
        for (int round = 0; round < 120; ++round) {
            std::string bytes = original;
            const int flips = 1 + static_cast<int>(next() % 6);
            for (int i = 0; i < flips; ++i) bytes[next() % bytes.size()] = static_cast<char>(next());
            if (round % 8 == 7) bytes.resize(next() % bytes.size());
            if (round % 8 == 3) {
                const std::size_t from = next() % bytes.size(), to = next() % bytes.size();
                const std::size_t n = std::min<std::size_t>({256, bytes.size() - from, bytes.size() - to});
                bytes.replace(to, n, bytes, from, n);
            }
            auto file = std::make_shared<MemoryFile>(fs::path("/m") / name, bytes);
            std::string text = "stem";
            EXPECT_NO_THROW(cntpvdr::impl::MsoXmlContentProvider(file).getTextContent(text)) << name << round;
            EXPECT_EQ(text.rfind("stem", 0), 0u) << name << round;
        }
    }
}

}  // namespace
