#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <locale>
#include <random>
#include <regex>

#include <boost/locale/encoding_utf.hpp>

#include "BiffBuilder.h"
#include "ContentProvider/ContentResolver.h"
#include "ContentProvider/JoinText.h"
#include "ExcelContentProvider.h"
#include "ReaderTestSupport.h"
#include "TestSupport/CompoundFileWriter.h"

namespace {

using namespace readertest;
using namespace bifftest;
using cntpvdr::impl::CreateExcelProvider;
using cntpvdr::impl::ExcelContentProvider;

std::string WorkbookFile(const std::string& stream, const std::u16string& name = u"Workbook") {
    ts::CompoundFileWriter writer;
    writer.AddStream(name, stream);
    return writer.Build().bytes;
}

// Runs the whole chain on a file of the given bytes; returns the text and leaves the log in `log`.
std::string Convert(const std::string& bytes, std::string* log = nullptr, const std::string& name = "book.xls") {
    TempDir dir;
    LogCapture capture;
    const fs::path path = dir.Put(name, bytes);
    std::string text = ChainText(CreateExcelProvider, path);
    EXPECT_EQ(ReadFile(path), bytes) << "the input is left as it was";
    if (log) *log = capture.Text();
    return text;
}

// The reader's warning line ends with " -- " and the reason.
const std::regex FailureLine(R"(\[ WARN\] \[[^\]]+\] ExcelContentProvider\.cpp:\d+ cntpvdr::impl::ExcelContentProvider::getTextContent -- .*/book\.xls -- (.*)\n$)");

// The reasons of the reader's warning lines, in order; a line of the log that is not one fails the test.
std::vector<std::string> Reasons(const std::string& log) {
    static const std::regex line(R"(\[ WARN\] \[[^\]]+\] ExcelContentProvider\.cpp:\d+ cntpvdr::impl::ExcelContentProvider::getTextContent -- [^\n]*/book\.xls -- ([^\n]*)\n)");
    std::vector<std::string> reasons;
    std::size_t covered = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
        EXPECT_EQ(static_cast<std::size_t>(it->position()), covered) << log;
        covered = static_cast<std::size_t>(it->position() + it->length());
        reasons.push_back((*it)[1]);
    }
    EXPECT_EQ(covered, log.size()) << log;
    return reasons;
}

TEST(ExcelReader, RealWorkbooks) {
    // Shared strings in table order, then each worksheet's name and numbers; formula results (totals,
    // codes made by a fill-down of shared formulas) and cells that refer to shared strings add nothing.
    const std::string expected =
        "Item Price Qty Total Code Apple Pear Plum Fig Kiwi Lime Date Sloe Line one line two no break "
        "Gr\u00fc\u00dfe \u4e2d\u6587 Secret Prices 0.1 1 1e+20 2 -3 3 3.5 4 0.125 5 1e-05 6 123456789012345 7 2.5 8 "
        "Notes 42 Hidden 7";
    for (const char* name : {"book.xls", "book.xlt"}) {
        SCOPED_TRACE(name);
        LogCapture log;
        // Through the registry, as the converter finds the reader.
        const auto chain = cntpvdr::impl::ContentResolver().getProvider(
            std::make_shared<cmn::FSFile>(ReaderFixture(std::string("xls/") + name)));
        std::string text;
        chain->getTextContent(text);
        EXPECT_EQ(text, "book " + expected);
        EXPECT_EQ(log.Text().find("WARN"), std::string::npos);
    }
}

TEST(ExcelReader, RegistryRows) {
    for (const char* path : {"/d/a.xls", "/d/a.xlt", "/d/A.XLS", "/d/b.Xlt"}) {
        const auto* row = cntpvdr::impl::FindProviderInfo(path);
        ASSERT_NE(row, nullptr) << path;
        EXPECT_TRUE(row->rules.empty());
        EXPECT_EQ(*row->factory.target<decltype(&CreateExcelProvider)>(), &CreateExcelProvider) << path;
    }
}

TEST(ExcelReader, CellTextsJoinAsSpecified) {
    const struct {
        const char* name;
        std::vector<std::string> shared;
        std::string cells;
        std::string expected;
    } cases[] = {
        {"the example", {"Name", "Total"}, Number(0, 0, 3.5) + Rk(0, 1, 100 << 2 | 2) + LabelSst(0, 2, 0),
         "stem Name Total S 3.5 100 Data a b"},
        {"line feed, no-break space, CR LF", {"a\nb", "c\xA0" "d", "e\r\nf"}, "", "stem a b c d e\r f S Data a b"},
        {"leading space, lone space, empty", {"x", " y", " ", ""}, "", "stem x y S Data a b"},
        {"labels and multiple RK", {}, Label(0, 0, "lab") + MulRk(1, 0, {6, 7, 0xFFFFFFFF}),
         "stem S lab 1 0.01 -0.01 Data a b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stream = WorkbookStream({{"S", c.cells}, {"Data", Label(0, 0, "a\nb")}}, c.shared);
        TempDir dir;
        std::string text = "stem";
        ExcelContentProvider(std::make_shared<cmn::FSFile>(dir.Put("x.xls", WorkbookFile(stream)))).getTextContent(text);
        EXPECT_EQ(text, c.expected);
    }
}

// The text goes straight into the chain's text; it must read as joining every piece to one wide text,
// leaving out its unpaired surrogates, converting that to UTF-8 and joining the result would.
TEST(ExcelReader, TextSinkMatchesJoiningOneWideText) {
    const std::u16string tokens[] = {u"a", u" ", u"\t", u"\u00A0", u"\u2003", u"\u00E9", u"\u4E2D", u"\xD800", u"\xDC00",
                                     u"\xD83D\xDE00", u"\r"};
    std::mt19937 random(20261217);
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::u16string> pieces(random() % 7);
        for (auto& piece : pieces)
            for (unsigned n = random() % 4; n > 0; --n) piece += tokens[random() % std::size(tokens)];
        const std::string start = std::vector<std::string>{"", "stem", "stem ", "\t"}[random() % 4];

        std::u16string wide;
        for (const auto& piece : pieces) cntpvdr::JoinWideText(wide, piece);
        // An unpaired surrogate drops only itself.
        std::u16string paired;
        for (std::size_t i = 0; i < wide.size(); ++i) {
            const bool high = wide[i] >= 0xD800 && wide[i] <= 0xDBFF;
            const bool low = wide[i] >= 0xDC00 && wide[i] <= 0xDFFF;
            if (high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF)
                paired += wide.substr(i++, 2);
            else if (!high && !low)
                paired += wide[i];
        }
        std::string expected = start;
        cntpvdr::JoinText(expected, boost::locale::conv::utf_to_utf<char>(paired, boost::locale::conv::stop));

        std::string text = start;
        cntpvdr::impl::ExcelTextSink sink(text);
        for (const auto& piece : pieces) sink.join(piece);
        sink.finish();
        ASSERT_EQ(text, expected) << round;
    }
}

TEST(ExcelReader, TextCapKeepsTheTextBeforeIt) {
    const std::u16string pieces[] = {u"Caf\u00e9", u"\u4E2D\u6587", u"\U0001F600 x", u"42"};
    ExpectCutAtEveryCap("stem", [&](std::string& text, std::uint64_t cap) {
        cntpvdr::impl::ExcelTextSink sink(text, cap);
        for (const auto& piece : pieces) sink.join(piece);
        sink.finish();
    });
}

// 65,536 rows of 60 numbers (a 24 MB file, 39 MB of text): every number is kept.
TEST(ExcelReader, ALargeWorkbookGivesAllItsText) {
    constexpr int Rows = 65536, Columns = 60;
    std::string records;
    std::string expected = "book Numbers";
    records.reserve(Rows * 400);
    expected.reserve(Rows * Columns * 10 + 16);
    for (int row = 0; row < Rows; ++row) {
        std::vector<std::uint32_t> rks;
        for (int column = 0; column < Columns; ++column) {
            const std::uint32_t value = 100000000 + static_cast<std::uint32_t>(row * Columns + column);
            rks.push_back(value << 2 | 2);  // an integer RK
            expected += ' ' + std::to_string(value);
        }
        records += MulRk(static_cast<std::uint16_t>(row), 0, rks);
    }
    std::string log;
    const std::string text = Convert(WorkbookFile(WorkbookStream({{"Numbers", records}})), &log);
    EXPECT_EQ(text.size(), expected.size());
    EXPECT_TRUE(text == expected);
    EXPECT_EQ(log, "");
}

// Strings whose UTF-16 is ill-formed, and a table that claims more strings than it holds.
TEST(ExcelReader, StringsKeepWhatTheyHold) {
    const auto label = [](const std::u16string& text) { return Record(0x0204, Cell(0, 0) + WStr(text)); };
    const struct {
        const char* name;
        std::string stream;
        std::string expected;
    } cases[] = {
        {"a lone high surrogate drops only itself", WorkbookStream({{"S", label(u"x\xD800yz")}}), "book S xyz"},
        {"a lone low surrogate drops only itself", WorkbookStream({{"S", label(u"x\xDC00yz")}}), "book S xyz"},
        {"a high surrogate before a space keeps the space", WorkbookStream({{"S", label(u"a\xD800 b")}}), "book S a b"},
        {"a pair becomes one character", WorkbookStream({{"S", label(u"\xD83D\xDE00!")}}), "book S \xF0\x9F\x98\x80!"},
        {"a table that claims more strings than it holds",
         WorkbookStream({{"S", Number(0, 0, 7)}}, {}, Record(0x00FC, U32(50) + U32(50) + Str("one") + WStr(u"tw\u00F6"))),
         "book one tw\xC3\xB6 S 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string log;
        EXPECT_EQ(Convert(WorkbookFile(c.stream), &log), c.expected);
        EXPECT_EQ(log, "");
    }
}

// A shared string of 32,768 characters or more (its count unsigned), spread over CONTINUE records, comes
// whole; one whose count runs past its records fails the workbook as any string past its record does.
TEST(ExcelReader, SharedStringsOf32768CharactersAndMore) {
    // n characters that differ along the string; from `wideFrom` on, characters that need 16 bits.
    const auto longText = [](std::size_t n, std::size_t wideFrom) {
        std::u16string text;
        for (std::size_t i = 0; i < n; ++i)
            text.push_back(i < wideFrom ? static_cast<char16_t>(u'a' + i % 26) : i % 2 ? u'\u4E2D' : u'\u00E9');
        return text;
    };
    const std::u16string text32770 = longText(32770, SIZE_MAX);
    const std::u16string text65535 = longText(65535, 20000);
    const auto utf8 = [](const std::u16string& text) { return boost::locale::conv::utf_to_utf<char>(text); };
    const struct {
        const char* name;
        std::string stream;
        std::string expected;
        std::string reason;  // the end of the warning line, or "" for none
    } cases[] = {
        {"32,770 characters", WorkbookStream({{"S", Number(0, 0, 1)}}, {}, LongSst(text32770)),
         "book " + utf8(text32770) + " S 1", ""},
        {"65,535 characters, 8-bit then 16-bit", WorkbookStream({{"S", Number(0, 0, 1)}}, {}, LongSst(text65535)),
         "book " + utf8(text65535) + " S 1", ""},
        {"a count past the record", WorkbookStream({{"S", Number(0, 0, 1)}}, {}, LongSst(text32770, 32771)), "book",
         "Unexpected end of file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string log;
        const std::string text = Convert(WorkbookFile(c.stream), &log);
        EXPECT_EQ(text.size(), c.expected.size());
        EXPECT_TRUE(text == c.expected);
        if (c.reason.empty()) {
            EXPECT_EQ(log, "");
        } else {
            std::smatch line;
            ASSERT_TRUE(std::regex_search(log, line, FailureLine)) << log;
            EXPECT_EQ(line[1], c.reason);
        }
    }
}

TEST(ExcelReader, NumbersAsPrintfWritesThemInTheCLocale) {
    // A process locale with a decimal comma changes nothing.
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1, "1"}, {0.1, "0.1"}, {3.5, "3.5"}, {-0.01, "-0.01"}, {1.0 / 8, "0.125"},
        {1.0 / 3, "0.333333333333333"}, {1e15, "1e+15"}, {1e20, "1e+20"}, {1.5e17, "1.5e+17"},
        {0.0001, "0.0001"}, {0.00001, "1e-05"}, {123456789012345, "123456789012345"}, {-3, "-3"},
        {-0.0, "-0"}, {0, "0"}, {999999999999999, "999999999999999"}, {-999999999999999, "-999999999999999"},
        {1e15 + 2, "1e+15"}, {4503599627370497, "4.5035996273705e+15"}, {1e-300, "1e-300"}, {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<double>::quiet_NaN(), "NaN"}, {inf, "Infinity"}, {-inf, "-Infinity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        char buffer[cntpvdr::impl::ExcelNumberChars];
        EXPECT_EQ(std::string(buffer, cntpvdr::impl::ExcelNumberText(c.value, buffer)), c.text);
    }
    std::locale::global(previous);
    // Not finite in a cell: the words reach the text.
    const std::string stream = WorkbookStream(
        {{"S", Number(0, 0, std::numeric_limits<double>::quiet_NaN()) + Number(0, 1, inf) + Rk(0, 2, 0xFFF00000)}});
    EXPECT_EQ(Convert(WorkbookFile(stream)), "book S NaN Infinity -Infinity");
}

// Whatever ends the workbook, the output keeps the text read before (only the stem when that is
// nothing), the log holds the reader's line, and it ends soon and small.
TEST(ExcelReader, FailedWorkbooksKeepTheTextReadBefore) {
    std::string overlapping;
    {
        // Every sheet starts at another of 3,000 records in a row that read as a worksheet's BOF (and do
        // not end one), and reads all the cells behind.
        const int sheets = 3000;
        std::string globals = Bof(5);
        const std::size_t globalsSize = Bof(5).size() + Eof().size() + sheets * BoundSheet(0, "S").size();
        for (int i = 0; i < sheets; ++i)
            globals += BoundSheet(static_cast<std::uint32_t>(globalsSize + i * RowReadingAsBof().size()), "S");
        std::string body;
        for (int i = 0; i < sheets; ++i) body += RowReadingAsBof();
        for (int i = 0; i < 50000; ++i) body += Rk(static_cast<std::uint16_t>(i), 0, 6);
        overlapping = globals + Eof() + body + Eof();
    }
    // Excel 95 globals before two worksheets whose BOF records claim BIFF8, as writers other than Excel
    // write them.
    const auto excel95 = [](const std::string& extra) {
        const std::string sheet = Bof(0x10) + Number(0, 0, 1) + Label(1, 0, "text") + Eof();
        // A BIFF5 sheet name: its count, then its characters, no option byte.
        const auto name = [](std::size_t at, const std::string& letter) {
            return Record(0x0085, U32(static_cast<std::uint32_t>(at)) + U16(0) + U8(1) + letter);
        };
        const std::string head = Bof(5, 0x0500) + extra;
        const std::size_t globalsSize = head.size() + 2 * name(0, "A").size() + Eof().size();
        return WorkbookFile(head + name(globalsSize, "A") + name(globalsSize + sheet.size(), "B") + Eof() + sheet + sheet,
                            u"Book");
    };
    const std::string endOfFile = "Unexpected end of file.";
    const struct {
        const char* name;
        std::string file;
        std::string text;  // the start of the output
        std::string reason;  // the end of the warning line
    } cases[] = {
        {"encrypted", WorkbookFile(Bof(5) + Record(0x002F, U16(0)) + Sst({"secret"}) + Eof()), "book",
         "This file is protected. Decryption is not implemented yet."},
        {"not a compound file", "PK\x03\x04 not a workbook", "book", "Wrong file identifier. It isn't a compound file."},
        {"no workbook stream", WorkbookFile(WorkbookStream({{"S", ""}}), u"Other"), "book", "There is no such directory : Book"},
        // Excel 95 workbooks are not read: not even the name of the first worksheet stays.
        {"BIFF5 book", WorkbookFile(Bof(5, 0x0500) + Record(0x0085, U32(36) + U16(0) + U8(1) + "S") + Eof() + Bof(0x10, 0x0500) + Eof(),
                                    u"Book"),
         "book", "Unsupported BIFF version. BIFF8 is supported only."},
        {"BIFF5 book whose worksheets claim BIFF8", excel95(Sst({"shared"})), "book",
         "Unsupported BIFF version. BIFF8 is supported only."},
        {"encrypted BIFF5 book", excel95(Record(0x002F, U16(0))), "book",
         "This file is protected. Decryption is not implemented yet."},
        {"the globals fail behind a shared string",
         WorkbookFile(Bof(5) + Record(0x00FC, U32(2) + U32(2) + Str("kept") + U16(5) + U8(0) + "ab") + Eof()), "book kept",
         endOfFile},
        {"the globals end with the stream", WorkbookFile(Bof(5) + BoundSheet(100, "S") + Sst({"kept"})), "book kept", endOfFile},
        {"sheets inside one another", WorkbookFile(overlapping), "book S 1 1 1 1",
         "The worksheets overlap: their records add up to more than four times the workbook stream."},
        // The count is unsigned: 32,768 characters that the record does not hold.
        {"string count of 0x8000", WorkbookFile(Bof(5) + Record(0x00FC, U32(1) + U32(1) + U16(0x8000) + U8(0)) + Eof()),
         "book", endOfFile},
        {"string count of 0xFFFF, 32,770 characters there",
         WorkbookFile(WorkbookStream({{"S", ""}}, {}, LongSst(std::u16string(32770, u'x'), 0xFFFF))), "book", endOfFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        std::string log;
        const std::string text = Convert(c.file, &log);
        EXPECT_EQ(text.substr(0, c.text.size()), c.text);
        if (c.text == "book") {
            EXPECT_EQ(text, "book");
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(Reasons(log), std::vector<std::string>{c.reason});
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss, 256 * 1024) << "KiB";
}

// A worksheet that cannot be read is logged and passed over: the shared strings, the sheets before it
// and after it, its name and the cells read before the damage stay, in their order. An empty string
// whose record ends before its option byte reads as empty.
TEST(ExcelReader, DamageInOneSheetKeepsTheRest) {
    const std::vector<std::string> shared = {"shared"};
    const auto workbook = [&](const std::string& second, std::int64_t offsetError = 0) {
        return WorkbookStream({{"One", Number(0, 0, 1) + Label(1, 0, "first")},
                               {"Two", second, 0, offsetError},
                               {"Three", Number(0, 0, 3) + Label(1, 0, "third")}},
                              shared);
    };
    const std::string second = Number(0, 0, 2) + Label(1, 0, "second");
    const std::string whole = workbook(second);
    const std::size_t twoAt = whole.find(Bof(0x10) + second);
    const auto failed = [](const std::string& sheet, const std::string& reason) {
        return "Sheet " + sheet + " could not be read: " + reason;
    };
    const std::string endOfFile = "Unexpected end of file.";
    // A label and a shared string of no characters, each ending its record where its option byte would be.
    const std::string emptyLabel = Record(0x0204, Cell(0, 1) + U16(0));
    const std::string emptyShared = Record(0x00FC, U32(2) + U32(2) + Str("first") + U16(0));
    const struct {
        const char* name;
        std::string stream;
        std::string text;
        std::vector<std::string> reasons;
    } cases[] = {
        {"read whole", whole, "book shared One 1 first Two 2 second Three 3 third", {}},
        {"empty strings without their option byte",
         WorkbookStream({{"S", Number(0, 0, 1) + emptyLabel + Label(0, 2, "after")}}, {}, emptyShared),
         "book first S 1 after", {}},
        {"the second sheet's offset 20 bytes short", workbook(second, -20), "book shared One 1 first Two Three 3 third",
         {failed("2 \"Two\"", "Expected a BOF record at offset " + std::to_string(twoAt - 20) +
                                " of the workbook stream, found a record of type 0x000E.")}},
        {"the second sheet's offset past the stream", workbook(second, 1 << 20), "book shared One 1 first Two Three 3 third",
         {failed("2 \"Two\"", endOfFile)}},
        {"damage inside the second sheet", workbook(Number(0, 0, 2) + Record(0xFFFF, "") + Label(1, 0, "second")),
         "book shared One 1 first Two 2 Three 3 third", {failed("2 \"Two\"", "Wrong format.")}},
        {"truncated inside the second sheet", whole.substr(0, twoAt + Bof(0x10).size() + Number(0, 0, 2).size() + 6),
         "book shared One 1 first Two 2 Three", {failed("2 \"Two\"", endOfFile), failed("3 \"Three\"", endOfFile)}},
        // A sheet that lost its EOF ends at the next sheet's BOF: each cell once, in its own sheet.
        {"the first two sheets without their EOF",
         WorkbookStream({{"One", Number(0, 0, 1) + Label(1, 0, "first"), 0, 0, false}, {"Two", second, 0, 0, false},
                         {"Three", Number(0, 0, 3) + Label(1, 0, "third")}},
                        shared),
         "book shared One 1 first Two 2 second Three 3 third", {}},
        // A chart sheet's BOF too: its cached values are not the worksheet's.
        {"the first sheet without its EOF, a chart sheet behind it",
         WorkbookStream({{"One", Number(0, 0, 1) + Label(1, 0, "first"), 0, 0, false}, {"Chart", Number(0, 0, 88), 0x0200},
                         {"Three", Number(0, 0, 3) + Label(1, 0, "third")}},
                        shared),
         "book shared One 1 first Three 3 third", {}},
        {"the first sheet without its EOF, the second damaged",
         WorkbookStream({{"One", Number(0, 0, 1) + Label(1, 0, "first"), 0, 0, false},
                         {"Two", Number(0, 0, 2) + Record(0xFFFF, "") + Label(1, 0, "second")},
                         {"Three", Number(0, 0, 3) + Label(1, 0, "third")}},
                        shared),
         "book shared One 1 first Two 2 Three 3 third", {failed("2 \"Two\"", "Wrong format.")}},
        // An embedded chart is read to its EOF, which ends the sheet: its cached values come with the sheet.
        {"an embedded chart in the second sheet",
         workbook(Number(0, 0, 2) + Bof(0x20) + Number(0, 0, 20) + Eof() + Label(1, 0, "behind")),
         "book shared One 1 first Two 2 20 Three 3 third", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string log;
        EXPECT_EQ(Convert(WorkbookFile(c.stream), &log), c.text);
        EXPECT_EQ(Reasons(log), c.reasons);
    }
}

// Of many sheets that cannot be read, the first 100 are logged, then one line counts the others; every
// name stays, and a name's control characters cannot split the log line.
TEST(ExcelReader, ManyBadSheetsLogABoundedNumberOfLines) {
    const int sheets = 250;
    std::string globals = Bof(5);
    std::string expected = "book";
    for (int i = 0; i < sheets; ++i) {
        const std::string name = i == 0 ? std::string("A\nB") : "S" + std::to_string(i);
        globals += BoundSheet(0x7FFF0000u + static_cast<std::uint32_t>(i), name);
        expected += " " + (i == 0 ? std::string("A B") : name);
    }
    std::string log;
    EXPECT_EQ(Convert(WorkbookFile(globals + Eof()), &log), expected);
    const std::vector<std::string> reasons = Reasons(log);
    ASSERT_EQ(reasons.size(), 101u);
    EXPECT_EQ(reasons[0], "Sheet 1 \"A\\x0AB\" could not be read: Unexpected end of file.");
    EXPECT_EQ(reasons[99], "Sheet 100 \"S99\" could not be read: Unexpected end of file.");
    EXPECT_EQ(reasons[100], "150 more sheets could not be read");
}

// Sheets that each read a long CONTINUE chain and fail at its cut end are charged what they read: the
// reading stops at the workbook's budget, after a few sheets, instead of reading the chain once per sheet.
TEST(ExcelReader, SheetsFailingAtTheStreamEndStopAtTheBudget) {
    const int sheets = 500;
    const std::string piece(8000, 'x');
    const std::size_t globalsSize = Bof(5).size() + Eof().size() + sheets * BoundSheet(0, "S").size();
    std::string globals = Bof(5);
    std::string chain = Record(0x0208, piece);
    for (int i = 0; i < sheets; ++i) {
        globals += BoundSheet(static_cast<std::uint32_t>(globalsSize + chain.size()), "S");
        chain += Continue(piece);
    }
    chain += U16(0x003C) + U16(8000) + "cut";
    std::string log;
    const std::string text = Convert(WorkbookFile(globals + Eof() + chain), &log);
    EXPECT_EQ(text.substr(0, 6), "book S");
    const std::vector<std::string> reasons = Reasons(log);
    ASSERT_GE(reasons.size(), 2u);
    EXPECT_LE(reasons.size(), 10u);
    EXPECT_EQ(reasons.front(), "Sheet 1 \"S\" could not be read: Unexpected end of file.");
    EXPECT_EQ(reasons.back(), "The worksheets overlap: their records add up to more than four times the workbook stream.");
}

TEST(ExcelReader, TenThousandSheetRecordsAtOneBof) {
    const int sheets = 10000;
    std::string globals = Bof(5);
    const std::size_t globalsSize = Bof(5).size() + Eof().size() + sheets * BoundSheet(0, "Same").size();
    for (int i = 0; i < sheets; ++i) globals += BoundSheet(static_cast<std::uint32_t>(globalsSize), "Same");
    const std::string stream = globals + Eof() + Bof(0x10) + Number(0, 0, 42) + Eof();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Convert(WorkbookFile(stream)), "book Same 42");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
