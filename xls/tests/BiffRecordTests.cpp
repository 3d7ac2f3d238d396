#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include <boost/locale/encoding_utf.hpp>

#include "BiffBuilder.h"
#include "MemoryExcelStream.h"
#include "xls/BiffRecords.h"

using namespace bifftest;

namespace {

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Records every callback as one line.
struct RecordingStorage : Excel::IStorage {
    std::vector<std::string> events;
    void addSharedString(int count, int index, const std::u16string& text) override {
        events.push_back("sst " + std::to_string(count) + " " + std::to_string(index) + " " + Narrow(text));
    }
    void setDateSystem(std::uint16_t value) override { events.push_back("date " + std::to_string(value)); }
    void addSheet(std::size_t sheet, const std::u16string& name) override {
        events.push_back("sheet " + std::to_string(sheet) + " " + Narrow(name));
    }
    void addSharedStringCell(std::size_t sheet, int row, int column, int index) override {
        events.push_back(Where("lsst", sheet, row, column) + std::to_string(index));
    }
    void addFormulaCell(std::size_t sheet, const Excel::FormulaCell& cell) override {
        events.push_back(Where("formula", sheet, cell.row, cell.column) + std::to_string(cell.resultType) + " " +
                         Narrow(cell.text));
    }
    void addNumberCell(std::size_t sheet, int row, int column, double value) override {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.15g", value);
        events.push_back(Where("num", sheet, row, column) + buffer);
    }
    void addStringCell(std::size_t sheet, int row, int column, const std::u16string& text) override {
        events.push_back(Where("label", sheet, row, column) + Narrow(text));
    }
    void sheetFailed(std::size_t sheet, const std::u16string& name, const Excel::Exception& error) override {
        events.push_back("failed " + std::to_string(sheet) + " " + Narrow(name) + ": " + Narrow(error.whatAsWString()));
    }
    static std::string Where(const char* what, std::size_t sheet, int row, int column) {
        return std::string(what) + " " + std::to_string(sheet) + " " + std::to_string(row) + "," +
               std::to_string(column) + " ";
    }
};

std::u16string WideMessage(const std::function<void()>& body) {
    try {
        body();
    } catch (const Excel::Exception& e) {
        EXPECT_EQ(e.what(), boost::locale::conv::utf_to_utf<char>(e.whatAsWString()));
        return e.whatAsWString();
    }
    return u"(no exception)";
}

// Reads the first record of the bytes.
struct OneRecord {
    explicit OneRecord(const std::string& bytes) : stream(bytes) { record.read(stream); }
    MemoryExcelStream stream;
    Excel::BiffRecord record;
};

// The globals and every worksheet of a workbook stream, as readWorkbook walks them. A failure that ends
// the reading is the last event: "stop" and its message.
std::vector<std::string> ReadStream(const std::string& bytes) {
    MemoryExcelStream stream(bytes);
    RecordingStorage storage;
    try {
        Excel::readWorkbookStream(stream, storage, bytes.size());
    } catch (const Excel::Exception& e) {
        storage.events.push_back("stop " + Narrow(e.whatAsWString()));
    }
    return storage.events;
}

using Events = std::vector<std::string>;

}  // namespace

TEST(BiffRecord, RkValues) {
    const struct {
        std::uint32_t rk;
        double value;
    } cases[] = {{6, 1}, {7, 0.01}, {0xFFFFFFFE, -1}, {0xFFFFFFFF, -0.01}, {0x3FF00000, 1.0}, {0x3FF00001, 0.01},
                 {0x7FFFFFFE, 536870911}, {0x80000002, -536870912}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rk);
        EXPECT_DOUBLE_EQ(Excel::rkValue(c.rk), c.value);
    }
}

TEST(BiffRecord, JoinsContinueRecordsAndLeavesTheNextRecord) {
    const std::string bytes = Record(0x00FC, "ab") + Continue("cde") + Continue("") + Continue("f") + Eof();
    OneRecord r(bytes);
    EXPECT_EQ(r.record.code, 0x00FC);
    EXPECT_EQ(r.record.length, 6u);
    EXPECT_EQ(r.record.continueOffsets, (std::vector<int>{2, 5, 5}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.record.body.bytes(6).data()), 6), "abcdef");
    r.record.read(r.stream);
    EXPECT_EQ(r.record.code, 0x000A);  // the last record needs nothing behind it
    EXPECT_FALSE(r.stream.atEnd() && r.record.code != 0x000A);
}

TEST(BiffRecord, ShortRecordsAreUnexpectedEnd) {
    for (const std::string& bytes : {Record(0x0203, "abcdef").substr(0, 7), std::string("\x09"),
                                     Record(0x00FC, "ab") + U16(0x003C) + U16(4) + "xy"}) {
        SCOPED_TRACE(bytes.size());
        EXPECT_EQ(WideMessage([&] { OneRecord r(bytes); }), u"Unexpected end of file.");
    }
    // A field past the end of its body.
    OneRecord r(Record(0x0203, "abc"));
    EXPECT_EQ(WideMessage([&] { r.record.body.read<std::uint32_t>(); }), u"Unexpected end of file.");
}

TEST(BiffRecord, BigEndianStreamReadsFieldsBigEndian) {
    MemoryExcelStream stream(std::string("\x02\x03\x00\x04\x01\x02\x03\x04", 8));
    stream.byteOrder = 0;
    Excel::BiffRecord record;
    record.read(stream);
    EXPECT_EQ(record.code, 0x0203);
    EXPECT_EQ(record.body.read<std::uint32_t>(), 0x01020304u);
}

TEST(BiffString, Forms) {
    const std::string abc16 = Wide(u"abc");
    const struct {
        const char* name;
        std::string body;
        std::vector<int> continues;
        int countBytes;
        int version;
        std::u16string text;
        std::size_t end;  // where the string ends in the body
    } cases[] = {
        {"8-bit", Str("abc") + "zz", {}, 2, 0x0600, u"abc", 6},
        {"16-bit", WStr(u"a\u00E9\u4E2D") + "zz", {}, 2, 0x0600, u"a\u00E9\u4E2D", 9},
        {"1-byte count", U8(2) + U8(0) + "hi", {}, 1, 0x0600, u"hi", 4},
        {"BIFF5 has no option byte", U8(2) + "hi", {}, 1, 0x0500, u"hi", 3},
        {"zero character kept", U16(3) + U8(0) + std::string("a\0b", 3), {}, 2, 0x0600, std::u16string(u"a\0b", 3), 6},
        {"8-bit goes on as 16-bit", U16(4) + U8(0) + "ab" + U8(1) + Wide(u"c\u4E2D"), {5}, 2, 0x0600, u"abc\u4E2D", 10},
        {"16-bit goes on as 8-bit", U16(4) + U8(1) + Wide(u"ab") + U8(0x04) + "cd", {7}, 2, 0x0600, u"abcd", 10},
        {"boundary before the count reads no flag", "xx" + Str("ab"), {2}, 2, 0x0600, u"ab", 7},
        {"BIFF5 flag byte read, stays 8-bit", U8(3) + "ab" + U8(1) + "c", {3}, 1, 0x0500, u"abc", 5},
        {"rich text: 3 runs skipped", U16(2) + U8(0x08) + U16(3) + "ab" + std::string(12, 'r') + "z", {}, 2, 0x0600,
         u"ab", 19},
        {"count 0 still skips runs and extension",
         U16(0) + U8(0x0C) + U16(1) + U32(2) + "rrrr" + "ee" + "z", {}, 2, 0x0600, u"", 15},
        {"extension after characters", U16(1) + U8(0x05) + U32(3) + Wide(u"x") + "eee", {}, 2, 0x0600, u"x", 12},
        // A string of no characters that ends its record has no option byte.
        {"count 0 ending the record", U16(0), {}, 2, 0x0600, u"", 2},
        {"1-byte count 0 ending the record", U8(0), {}, 1, 0x0600, u"", 1},
        {"count 0 ending the record's CONTINUE data", "ab" + U16(0), {2}, 2, 0x0600, u"", 4},
        {"count 0 before a CONTINUE record reads its option byte there", U16(0) + U8(0x08) + U16(1) + "rrrr", {2}, 2,
         0x0600, u"", 9},
    };
    (void)abc16;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OneRecord r(Record(0x0204, c.body));
        r.record.continueOffsets = c.continues;
        if (c.name == std::string("boundary before the count reads no flag") ||
            c.name == std::string("count 0 ending the record's CONTINUE data"))
            r.record.body.skip(2);
        EXPECT_EQ(Excel::readString(r.record.body, r.record.continueOffsets, c.countBytes, c.version), c.text);
        EXPECT_EQ(static_cast<std::size_t>(r.record.body.tell()), c.end);
    }
}

// n characters that differ along the string; from `wideFrom` on, characters that need 16 bits.
std::u16string LongText(std::size_t n, std::size_t wideFrom = SIZE_MAX) {
    std::u16string text;
    for (std::size_t i = 0; i < n; ++i)
        text.push_back(i < wideFrom ? static_cast<char16_t>(u'a' + i % 26) : static_cast<char16_t>(0x4E00 + i % 500));
    return text;
}

// The character count is unsigned: 32,768 to 65,535 characters are read like any other string, across
// CONTINUE records; a string that runs past its record is "Unexpected end of file." as any other.
TEST(BiffString, CountsFrom0x8000To0xFFFFReadThatManyCharacters) {
    const std::u16string text32770 = LongText(32770);
    const std::u16string text65535 = LongText(65535, 40000);
    const std::u16string text32768 = LongText(32768);
    const struct {
        const char* name;
        std::string record;  // with its CONTINUE records
        std::u16string text;  // or "" for the failure
    } cases[] = {
        {"SST, 32,770 8-bit characters over 4 records", LongSst(text32770), text32770},
        {"SST, 65,535 characters, 8-bit then 16-bit, over 12 records", LongSst(text65535), text65535},
        {"SST, count 0xFFFF, 32,770 characters there", LongSst(text32770, 0xFFFF), u""},
        {"SST, count 0x8000, 3 characters there", Record(0x00FC, U32(1) + U32(1) + U16(0x8000) + U8(0) + "abc"), u""},
        {"LABEL, 32,768 characters in one record", Record(0x0204, U16(0x8000) + U8(0) + Narrow(text32768)), text32768},
        {"LABEL, 32,768 16-bit characters: one CONTINUE record",
         Record(0x0204, U16(0x8000) + U8(1) + Wide(text32768.substr(0, 30000))) +
             Continue(U8(1) + Wide(text32768.substr(30000))),
         text32768},
        {"LABEL, count 0x8000, 3 characters there", Record(0x0204, U16(0x8000) + U8(0) + "abc"), u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OneRecord r(c.record + Eof());
        if (r.record.code == 0x00FC) r.record.body.skip(8);
        if (c.text.empty()) {
            EXPECT_EQ(WideMessage([&] { Excel::readString(r.record.body, r.record.continueOffsets, 2, 0x0600); }),
                      u"Unexpected end of file.");
            continue;
        }
        EXPECT_EQ(Excel::readString(r.record.body, r.record.continueOffsets, 2, 0x0600), c.text);
        EXPECT_EQ(r.record.body.remaining(), 0u);
    }
    EXPECT_EQ(OneRecord(LongSst(text32770) + Eof()).record.continueOffsets.size(), 3u);
    EXPECT_EQ(OneRecord(LongSst(text65535) + Eof()).record.continueOffsets.size(), 11u);
}

TEST(BiffString, StringPastItsBodyIsUnexpectedEnd) {
    // A count above 0 needs its option byte and its characters, also when the record ends behind the count.
    for (const std::string& body : {U16(5) + U8(0) + "abc", U16(2) + U8(1) + "abc", U16(1) + U8(8) + U16(2) + "a" + "rrrr",
                                    U16(1) + U8(4) + U32(0x7FFFFFFF) + "a", U16(1), U16(0x8000), U16(0) + U8(8) + U16(1)}) {
        OneRecord r(Record(0x0204, body));
        EXPECT_EQ(WideMessage([&] { Excel::readString(r.record.body, {}, 2, 0x0600); }), u"Unexpected end of file.");
    }
}

TEST(BiffString, SharedStringsAcrossContinueRecords) {
    // The second string starts exactly at the first boundary; the third changes width in the second.
    const std::string sst = Record(0x00FC, U32(3) + U32(3) + Str("one")) + Continue(Str("two") + U16(4) + U8(0) + "th") +
                            Continue(U8(1) + Wide(u"r\u00E9")) + Eof();
    OneRecord r(sst);
    RecordingStorage storage;
    Excel::readSharedStrings(r.record, storage);
    EXPECT_EQ(storage.events, (Events{"sst 3 0 one", "sst 3 1 two", "sst 3 2 thr?"}));
}

// The table ends with its record and CONTINUE records, whatever its count claims.
TEST(BiffString, SharedStringCountBeyondTheTable) {
    const struct {
        const char* name;
        std::string sst;
        Events events;
    } cases[] = {
        {"nine claimed, one held", Record(0x00FC, U32(9) + U32(9) + Str("x")), {"sst 9 0 x"}},
        {"the last string in a CONTINUE record", Record(0x00FC, U32(5) + U32(5) + Str("a")) + Continue(Str("b")),
         {"sst 5 0 a", "sst 5 1 b"}},
        {"none held", Record(0x00FC, U32(3) + U32(3)), {}},
        {"fewer claimed than held", Record(0x00FC, U32(1) + U32(1) + Str("a") + Str("b")), {"sst 1 0 a"}},
        {"an empty last string without its option byte", Record(0x00FC, U32(2) + U32(2) + Str("a") + U16(0)),
         {"sst 2 0 a", "sst 2 1 "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OneRecord r(c.sst + Eof());
        RecordingStorage storage;
        Excel::readSharedStrings(r.record, storage);
        EXPECT_EQ(storage.events, c.events);
    }
}

TEST(BiffGlobals, SheetsStringsAndDateSystem) {
    const std::string bytes = Bof(5) + Record(0x0022, U16(1)) + BoundSheet(100, "First") +
                              BoundSheet(200, "Chart", 0x0200) + BoundSheet(300, "Hidden", 0x0001) +
                              Continue("") + Sst({"a", "b"}) + Eof() + Number(0, 0, 1);
    MemoryExcelStream stream(bytes);
    RecordingStorage storage;
    std::vector<Excel::SheetEntry> sheets;
    Excel::readGlobals(sheets, stream, storage);
    EXPECT_EQ(storage.events, (Events{"date 1", "sst 2 0 a", "sst 2 1 b"}));
    ASSERT_EQ(sheets.size(), 3u);
    EXPECT_EQ(sheets[0].bofPosition, 100);
    EXPECT_EQ(Narrow(sheets[1].name), "Chart");
    EXPECT_EQ(sheets[1].sheetType, 0x0200);
    EXPECT_EQ(sheets[2].sheetType, 0);
    EXPECT_EQ(stream.tell(), static_cast<int>(bytes.size() - Number(0, 0, 1).size()));
}

TEST(BiffGlobals, Failures) {
    const struct {
        const char* name;
        std::string bytes;
        std::u16string message;
        Events events;
    } cases[] = {
        {"encrypted: nothing behind FILEPASS is read", Bof(5) + Record(0x002F, U16(1)) + Sst({"secret"}) + Eof(),
         u"This file is protected. Decryption is not implemented yet.", {}},
        {"no EOF", Bof(5) + Sst({"kept"}), u"Unexpected end of file.", {"sst 1 0 kept"}},
        {"record code 0xFFFF", Bof(5) + Record(0xFFFF, ""), u"Wrong format.", {}},
        {"SST string cut short by the record's end", Bof(5) + Record(0x00FC, U32(2) + U32(2) + Str("x") + U16(5) + U8(0) + "ab") + Eof(),
         u"Unexpected end of file.", {"sst 2 0 x"}},
        {"BOF too short", Record(0x0809, U16(0x0600)) + Eof(), u"Unexpected end of file.", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryExcelStream stream(c.bytes);
        RecordingStorage storage;
        std::vector<Excel::SheetEntry> sheets;
        EXPECT_EQ(WideMessage([&] { Excel::readGlobals(sheets, stream, storage); }), c.message);
        EXPECT_EQ(storage.events, c.events);
    }
}

TEST(BiffWorksheet, ValueCellsInRecordOrder) {
    const std::string cells = Number(0, 0, 3.5) + Rk(0, 1, 0x3FF00000) + Record(0x007E, Cell(0, 2) + U32(7)) +
                              MulRk(1, 2, {6, 0xFFFFFFFE}) + Label(2, 0, "text") + LabelSst(2, 1, 4) +
                              Record(0x0204, Cell(2, 2) + WStr(u"w")) + Record(0x0208, std::string(16, '\0')) +
                              Continue("ignored") + Formula(3, 0, NumberResult(2));
    EXPECT_EQ(ReadStream(WorkbookStream({{"S", cells}}, {"shared"})),
              (Events{"sst 1 0 shared", "sheet 0 S", "num 0 0,0 3.5", "num 0 0,1 1", "num 0 0,2 0.01", "num 0 1,2 1",
                      "num 0 1,3 -1", "label 0 2,0 text", "lsst 0 2,1 4", "label 0 2,2 w", "formula 0 3,0 1 "}));
}

TEST(BiffWorksheet, SheetsOtherThanWorksheetsAreNeitherNamedNorRead) {
    const auto events = ReadStream(WorkbookStream(
        {{"A", Number(0, 0, 1)}, {"Chart", Record(0xFFFF, ""), 0x0200}, {"B", Number(0, 0, 2)}}));
    EXPECT_EQ(events, (Events{"sheet 0 A", "num 0 0,0 1", "sheet 2 B", "num 2 0,0 2"}));
}

// A worksheet's records end at its EOF record, or at a BOF record that starts the next substream: the BOF
// of anything but a chart, or one where the globals place another sheet, a chart sheet too. A worksheet
// that lost its EOF does not take the next sheet's cells. Any other chart is embedded: it is read on to
// its EOF (its cached values are number cells), and that EOF ends the worksheet.
TEST(BiffWorksheet, WhereASheetEnds) {
    const Sheet chartSheet{"C", Number(0, 0, 8), 0x0200};
    const struct {
        const char* name;
        std::string records;
        bool eof;
        Events events;  // of the first sheet; the last one's follow
        std::vector<Sheet> between = {};  // sheets between the first and the last, none of them a worksheet
    } cases[] = {
        {"at its EOF", Number(0, 0, 1), true, {"num 0 0,0 1"}},
        {"without its EOF, at the next sheet's BOF", Number(0, 0, 1) + Label(1, 0, "own"), false,
         {"num 0 0,0 1", "label 0 1,0 own"}},
        {"at the EOF of an embedded chart", Number(0, 0, 1) + Bof(0x20) + Number(0, 0, 5) + Eof() + Number(0, 0, 9), true,
         {"num 0 0,0 1", "num 0 0,0 5"}},
        {"at the EOF of an embedded chart, the sheet's own EOF lost", Number(0, 0, 1) + Bof(0x20) + Number(0, 0, 5) + Eof(),
         false, {"num 0 0,0 1", "num 0 0,0 5"}},
        {"at a BOF of the globals", Number(0, 0, 1) + Bof(0x0005) + Number(0, 0, 9), true, {"num 0 0,0 1"}},
        {"at a macro sheet's BOF", Number(0, 0, 1) + Bof(0x0040) + Number(0, 0, 9), true, {"num 0 0,0 1"}},
        {"at a BOF of no known type", Number(0, 0, 1) + Bof(0x0077) + Number(0, 0, 9), true, {"num 0 0,0 1"}},
        {"at a BOF too short to hold its type", Number(0, 0, 1) + Record(0x0809, U16(0x0600)) + Number(0, 0, 9), true,
         {"num 0 0,0 1"}},
        // The formula's look for its STRING record stops at the BOF, and so does the sheet.
        {"a string formula last, the EOF lost", Formula(0, 0, StringResult()), false, {"formula 0 0,0 4 "}},
        {"without its EOF, at a chart sheet's BOF", Number(0, 0, 1) + Label(1, 0, "own"), false,
         {"num 0 0,0 1", "label 0 1,0 own"}, {chartSheet}},
        {"without its EOF, at a macro sheet's BOF", Number(0, 0, 1), false, {"num 0 0,0 1"},
         {{"M", Number(0, 0, 8), 0x0100}}},
        {"a string formula last, the EOF lost, a chart sheet behind", Formula(0, 0, StringResult()), false,
         {"formula 0 0,0 4 "}, {{"C", StringRecord("chart") + Number(0, 0, 8), 0x0200}}},
        // The bytes of a worksheet holding a chart, and then more cells and its EOF; the globals list the
        // chart as a sheet of its own.
        {"at an embedded chart that the globals list", Number(0, 0, 1), false, {"num 0 0,0 1"},
         {{"C", Number(0, 0, 5) + Eof() + Number(0, 0, 9), 0x0200}}},
        {"at the EOF of an embedded chart, a chart sheet behind", Number(0, 0, 1) + Bof(0x20) + Number(0, 0, 5) + Eof(),
         true, {"num 0 0,0 1", "num 0 0,0 5"}, {chartSheet}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sheet first{"S", c.records};
        first.eof = c.eof;
        std::vector<Sheet> sheets{first};
        sheets.insert(sheets.end(), c.between.begin(), c.between.end());
        sheets.push_back({"T", Number(0, 0, 2)});
        const std::string last = std::to_string(sheets.size() - 1);
        Events expected{"sheet 0 S"};
        expected.insert(expected.end(), c.events.begin(), c.events.end());
        expected.insert(expected.end(), {"sheet " + last + " T", "num " + last + " 0,0 2"});
        EXPECT_EQ(ReadStream(WorkbookStream(sheets)), expected);
    }
}

// Sheets that lost their EOF give each cell once, to their own sheet; one that is damaged behind such a
// sheet fails alone, and a chart sheet among them gives nothing.
TEST(BiffWorksheet, SheetsWithoutTheirEofGiveEachCellOnce) {
    const struct {
        const char* name;
        std::string thirdRecords;
        Events third;
        std::uint16_t thirdFlags = 0;
    } cases[] = {
        {"five sheets, four without their EOF", Number(0, 0, 3), {"sheet 2 C", "num 2 0,0 3"}},
        {"the third damaged", Number(0, 0, 3) + Record(0xFFFF, "") + Number(0, 1, 9),
         {"sheet 2 C", "num 2 0,0 3", "failed 2 C: Wrong format."}},
        {"the third a chart sheet", Number(0, 0, 3), {}, 0x0200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Sheet> sheets = {{"A", Number(0, 0, 1)}, {"B", Number(0, 0, 2)}, {"C", c.thirdRecords, c.thirdFlags},
                                     {"D", Number(0, 0, 4)}, {"E", Number(0, 0, 5)}};
        for (std::size_t i = 0; i + 1 < sheets.size(); ++i) sheets[i].eof = false;
        Events expected = {"sheet 0 A", "num 0 0,0 1", "sheet 1 B", "num 1 0,0 2"};
        expected.insert(expected.end(), c.third.begin(), c.third.end());
        expected.insert(expected.end(), {"sheet 3 D", "num 3 0,0 4", "sheet 4 E", "num 4 0,0 5"});
        EXPECT_EQ(ReadStream(WorkbookStream(sheets)), expected);
    }
}

// A workbook whose globals begin with an Excel 95 BOF reports nothing, not even its sheet names or a
// shared string, whatever its worksheets' BOF records claim (writers other than Excel give them BIFF8
// ones). Its globals are still read: a FILEPASS record or damage there is what it ends with.
TEST(BiffWorkbook, Excel95ReportsNothing) {
    const auto excel95 = [](const std::string& extra, std::uint16_t sheetVersion, bool globalsEof = true) {
        const std::string sheet = Bof(0x10, sheetVersion) + Number(0, 0, 1) + Label(1, 0, "text") + Eof();
        // A BIFF5 sheet name: its count, then its characters, no option byte.
        const auto name = [](std::size_t at, const std::string& letter) {
            return Record(0x0085, U32(static_cast<std::uint32_t>(at)) + U16(0) + U8(1) + letter);
        };
        const std::string head = Bof(5, 0x0500) + Record(0x0022, U16(1)) + extra;
        const std::size_t globalsSize = head.size() + 2 * name(0, "A").size() + Eof().size();
        return head + name(globalsSize, "A") + name(globalsSize + sheet.size(), "B") +
               (globalsEof ? Eof() + sheet + sheet : "");
    };
    const std::string unsupported = "stop Unsupported BIFF version. BIFF8 is supported only.";
    std::string biff8 = WorkbookStream({{"S", Number(0, 0, 1)}, {"T", Number(0, 0, 2)}}, {"shared"});
    biff8.replace(biff8.rfind(Bof(0x10)), Bof(0x10).size(), Bof(0x10, 0x0500));
    const struct {
        const char* name;
        std::string bytes;
        Events events;
    } cases[] = {
        {"worksheet BOFs claiming BIFF8", excel95("", 0x0600), {unsupported}},
        {"worksheet BOFs of Excel 95", excel95("", 0x0500), {unsupported}},
        {"a shared-string table in the globals", excel95(Sst({"shared"}), 0x0600), {unsupported}},
        {"no worksheets", Bof(5, 0x0500) + Eof(), {unsupported}},
        {"encrypted", excel95(Record(0x002F, U16(0)), 0x0600),
         {"stop This file is protected. Decryption is not implemented yet."}},
        {"globals without their EOF", excel95(Sst({"shared"}), 0x0600, false), {"stop Unexpected end of file."}},
        // Only the first record of the stream tells: a BIFF8 workbook is read as ever.
        {"BIFF8 globals, a worksheet BOF of Excel 95 behind a BIFF8 one", biff8,
         {"sst 1 0 shared", "sheet 0 S", "num 0 0,0 1", unsupported}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadStream(c.bytes), c.events);
    }
}

TEST(BiffWorksheet, MulRkWhoseLastColumnIsBelowItsFirstReportsNothing) {
    const std::string mulrk = Record(0x00BD, U16(0) + U16(5) + U16(15) + U32(6) + U16(4));
    EXPECT_EQ(ReadStream(WorkbookStream({{"S", mulrk}})), (Events{"sheet 0 S"}));
    // A last column beyond the cells the record holds runs past the body.
    const std::string longer = Record(0x00BD, U16(0) + U16(0) + U16(15) + U32(6) + U16(3));
    EXPECT_EQ(ReadStream(WorkbookStream({{"S", longer}})),
              (Events{"sheet 0 S", "num 0 0,0 1", "failed 0 S: Unexpected end of file."}));
}

// A worksheet that cannot be read fails alone: its name stays, with the cells read before the damage,
// and the next worksheet is read. Only an Excel 95 worksheet ends the workbook, before its name.
TEST(BiffWorksheet, Failures) {
    // The first sheet's BOF replaced by 20 other bytes, so that the second sheet stays where it was.
    const std::string whole = WorkbookStream({{"S", Number(0, 0, 1)}, {"T", Number(0, 0, 2)}});
    const std::size_t firstAt = whole.find(Bof(0x10));
    const auto withBof = [&](const std::string& bof) {
        std::string filled = bof;
        if (filled.size() < Bof(0x10).size()) filled += Record(0x00E1, std::string(Bof(0x10).size() - filled.size() - 4, '\0'));
        EXPECT_EQ(filled.size(), Bof(0x10).size());
        return std::string(whole).replace(firstAt, filled.size(), filled);
    };
    const std::string next = "sheet 1 T";
    const struct {
        const char* name;
        std::string bytes;
        Events events;
    } cases[] = {
        {"BIFF5 worksheet", withBof(Bof(0x10, 0x0500)), {"stop Unsupported BIFF version. BIFF8 is supported only."}},
        {"a BOF of no known version", withBof(Bof(0x10, 0x0400)),
         {"sheet 0 S", "failed 0 S: Unsupported BIFF version. BIFF8 is supported only.", next, "num 1 0,0 2"}},
        {"a BOF too short for its version", withBof(Record(0x0809, U16(0x0600))),
         {"sheet 0 S", "failed 0 S: Unexpected end of file.", next, "num 1 0,0 2"}},
        // Another record whose body begins as an Excel 95 BOF's fails this sheet alone.
        {"no BOF at the offset", withBof(Record(0x0208, U16(0x0500) + U16(0x10))),
         {"sheet 0 S",
          "failed 0 S: Expected a BOF record at offset " + std::to_string(firstAt) +
              " of the workbook stream, found a record of type 0x0208.",
          next, "num 1 0,0 2"}},
        {"no BOF, and a record too short to read as one", withBof(Record(0x0208, "")),
         {"sheet 0 S",
          "failed 0 S: Expected a BOF record at offset " + std::to_string(firstAt) +
              " of the workbook stream, found a record of type 0x0208.",
          next, "num 1 0,0 2"}},
        {"no BOF, but a record that reads as one", withBof(Record(0x0208, U16(0x0600) + U16(0x10) + std::string(12, '\0'))),
         {"sheet 0 S", "num 0 0,0 1", next, "num 1 0,0 2"}},
        {"record code 0xFFFF", WorkbookStream({{"S", Number(0, 0, 1) + Record(0xFFFF, "") + Number(0, 1, 9)}, {"T", Number(0, 0, 2)}}),
         {"sheet 0 S", "num 0 0,0 1", "failed 0 S: Wrong format.", next, "num 1 0,0 2"}},
        {"short NUMBER", WorkbookStream({{"S", Record(0x0203, Cell(0, 0) + "1234")}, {"T", Number(0, 0, 2)}}),
         {"sheet 0 S", "failed 0 S: Unexpected end of file.", next, "num 1 0,0 2"}},
        {"no EOF", WorkbookStream({{"S", ""}}).substr(0, WorkbookStream({{"S", ""}}).size() - 4),
         {"sheet 0 S", "failed 0 S: Unexpected end of file."}},
        {"sheets beyond the stream and at a negative offset",
         Bof(5) + BoundSheet(0x7FFFFFF0, "S") + BoundSheet(0xFFFFFFF0, "N") + Eof(),
         {"sheet 0 S", "failed 0 S: Unexpected end of file.", "sheet 1 N", "failed 1 N: Unexpected end of file."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadStream(c.bytes), c.events);
    }
}

// What a damaged workbook keeps: the shared strings, the sheets before the damage, the cells of the
// damaged sheet read before it, and the sheets after it.
TEST(BiffWorksheet, DamageStaysInItsSheet) {
    const std::vector<std::string> shared = {"shared"};
    const auto workbook = [&](std::int64_t offsetError, const std::string& second) {
        return WorkbookStream({{"One", Number(0, 0, 1) + Label(1, 0, "first")},
                               {"Two", second, 0, offsetError},
                               {"Three", Number(0, 0, 3) + Label(1, 0, "third")}},
                              shared);
    };
    const std::string second = Number(0, 0, 2) + Label(1, 0, "second");
    const std::string whole = workbook(0, second);
    const Events before = {"sst 1 0 shared", "sheet 0 One", "num 0 0,0 1", "label 0 1,0 first", "sheet 1 Two"};
    const Events third = {"sheet 2 Three", "num 2 0,0 3", "label 2 1,0 third"};
    const auto with = [&](Events middle, const Events& after) {
        Events events = before;
        events.insert(events.end(), middle.begin(), middle.end());
        events.insert(events.end(), after.begin(), after.end());
        return events;
    };
    const std::size_t twoAt = whole.find(Bof(0x10) + second);
    const struct {
        const char* name;
        std::string bytes;
        Events events;
    } cases[] = {
        {"read whole", whole, with({"num 1 0,0 2", "label 1 1,0 second"}, third)},
        // 20 bytes short of its BOF lies 2 bytes into the first sheet's LABEL record: its length (14) is
        // read as a record code.
        {"the second sheet's offset 20 bytes short", workbook(-20, second),
         with({"failed 1 Two: Expected a BOF record at offset " + std::to_string(twoAt - 20) +
               " of the workbook stream, found a record of type 0x000E."},
              third)},
        // Into the characters of the shared string: "sh" as the code, "ar" as a length that runs past the
        // stream.
        {"the second sheet's offset into the shared strings",
         workbook(static_cast<std::int64_t>(whole.find("shared")) - static_cast<std::int64_t>(twoAt), second),
         with({"failed 1 Two: Unexpected end of file."}, third)},
        {"the second sheet's offset past the stream", workbook(100000, second),
         with({"failed 1 Two: Unexpected end of file."}, third)},
        {"damage inside the second sheet", workbook(0, Number(0, 0, 2) + Record(0xFFFF, "") + Label(1, 0, "second")),
         with({"num 1 0,0 2", "failed 1 Two: Wrong format."}, third)},
        {"truncated inside the second sheet", whole.substr(0, twoAt + Bof(0x10).size() + Number(0, 0, 2).size() + 6),
         with({"num 1 0,0 2", "failed 1 Two: Unexpected end of file."},
              {"sheet 2 Three", "failed 2 Three: Unexpected end of file."})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadStream(c.bytes), c.events);
    }
}

TEST(BiffFormula, ResultKinds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::string result;
        int type;
        bool boolean;
        int error;
    } cases[] = {
        {std::string("\x01\x00\x01\x00\x00\x00\xFF\xFF", 8), Excel::FormulaCell::Boolean, true, 255},
        {std::string("\x01\x00\x00\x00\x00\x00\xFF\xFF", 8), Excel::FormulaCell::Boolean, false, 255},
        {std::string("\x02\x00\x07\x00\x00\x00\xFF\xFF", 8), Excel::FormulaCell::Error, false, 7},
        {std::string("\x03\x00\x00\x00\x00\x00\xFF\xFF", 8), Excel::FormulaCell::EmptyString, false, 255},
        {std::string("\x00\x00\x05\x00\x00\x00\xFF\xFF", 8), Excel::FormulaCell::Number, false, 255},
        {F64(nan), Excel::FormulaCell::Number, false, 255},
        {F64(-2.5), Excel::FormulaCell::Number, false, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        OneRecord r(Formula(1, 2, c.result));
        const Excel::FormulaCell cell(r.record);
        EXPECT_EQ(cell.resultType, c.type);
        EXPECT_EQ(cell.boolean, c.boolean);
        EXPECT_EQ(cell.errorCode, c.error);
        EXPECT_EQ(cell.row, 1);
        EXPECT_EQ(cell.column, 2);
    }
}

// A string result takes its text from the STRING record, over shared-formula, array and table records;
// any other record leaves the result empty and is read by the sheet.
TEST(BiffFormula, StringResultComesFromTheStringRecordOnly) {
    const std::string formula = Formula(0, 0, StringResult());
    const struct {
        const char* name;
        std::string between;
        Events events;
    } cases[] = {
        {"STRING right behind", StringRecord("s"), {"formula 0 0,0 4 s", "num 0 9,9 7"}},
        {"shared formula first", SharedFormula() + StringRecord("s"), {"formula 0 0,0 4 s", "num 0 9,9 7"}},
        {"array and table first", ArrayRecord() + TableRecord() + SharedFormula() + StringRecord("s"),
         {"formula 0 0,0 4 s", "num 0 9,9 7"}},
        {"a LABEL instead", Label(1, 1, "kept"), {"formula 0 0,0 4 ", "label 0 1,1 kept", "num 0 9,9 7"}},
        {"a shared formula, then a NUMBER", SharedFormula() + Number(1, 1, 5),
         {"formula 0 0,0 4 ", "num 0 1,1 5", "num 0 9,9 7"}},
        {"the STRING record continued", Record(0x0207, U16(4) + U8(0) + "ab") + Continue(U8(0) + "cd"),
         {"formula 0 0,0 4 abcd", "num 0 9,9 7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Events expected{"sheet 0 S"};
        expected.insert(expected.end(), c.events.begin(), c.events.end());
        EXPECT_EQ(ReadStream(WorkbookStream({{"S", formula + c.between + Number(9, 9, 7)}})), expected);
    }
    // The EOF behind a string formula still ends the sheet, and the next sheet is read.
    EXPECT_EQ(ReadStream(WorkbookStream({{"S", formula}, {"T", Number(0, 0, 1)}})),
              (Events{"sheet 0 S", "formula 0 0,0 4 ", "sheet 1 T", "num 1 0,0 1"}));
}

TEST(BiffBudget, SheetsStartingInsideOneAnotherStopEarly) {
    // 2,000 records in a row that each read as a worksheet's BOF but do not end one, then many cells: each
    // BOUNDSHEET points at another of them, so every sheet would read all the cells again.
    const int sheets = 2000;
    std::string bofs;
    for (int i = 0; i < sheets; ++i) bofs += RowReadingAsBof();
    std::string cells;
    for (int i = 0; i < 20000; ++i) cells += Rk(static_cast<std::uint16_t>(i), 0, 6);
    std::size_t globalsSize = Bof(5).size() + Eof().size() + sheets * BoundSheet(0, "S").size();
    std::string globals = Bof(5);
    for (int i = 0; i < sheets; ++i)
        globals += BoundSheet(static_cast<std::uint32_t>(globalsSize + i * RowReadingAsBof().size()), "S");
    const std::string bytes = globals + Eof() + bofs + cells + Eof();
    MemoryExcelStream stream(bytes);
    Excel::EmptyStorage storage;
    std::vector<Excel::SheetEntry> list;
    Excel::readGlobals(list, stream, storage);
    Excel::ReadBudget budget(bytes.size());
    EXPECT_EQ(WideMessage([&] { Excel::readWorksheets(list, stream, storage, budget); }),
              u"The worksheets overlap: their records add up to more than four times the workbook stream.");
    // Unbounded, the sheets would read the cells 2,000 times; the look-ahead of each record is read twice.
    EXPECT_LE(stream.read, 2 * (Excel::ReadBudget::StreamFactor * bytes.size() + Excel::ReadBudget::Slack));
}
