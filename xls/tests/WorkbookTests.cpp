#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <stdexcept>

#include "BiffBuilder.h"
#include "TestSupport/CompoundFileWriter.h"
#include "xls/CompoundFile.h"
#include "xls/Workbook.h"

using namespace bifftest;

namespace {

struct Collected : Excel::EmptyStorage {
    std::vector<std::u16string> sheets;
    std::vector<double> numbers;
    int strings = 0;
    void addSheet(std::size_t, const std::u16string& name) override { sheets.push_back(name); }
    void addNumberCell(std::size_t, int, int, double value) override { numbers.push_back(value); }
    void addSharedString(int, int, const std::u16string&) override { ++strings; }
    std::vector<std::u16string> failed;
    void sheetFailed(std::size_t, const std::u16string& name, const Excel::Exception& e) override {
        failed.push_back(name + u": " + e.whatAsWString());
    }
};

// A compound file holding the given streams in its root storage.
std::string CompoundFileOf(const std::vector<std::pair<std::u16string, std::string>>& streams,
                         ts::CompoundFileOptions options = {}) {
    ts::CompoundFileWriter writer(options);
    for (const auto& [name, data] : streams) writer.AddStream(name, data);
    return writer.Build().bytes;
}

// Reads the file; returns the wide message of the Excel::Exception it ends with, or "" on success.
std::u16string Read(const std::string& file, Excel::IStorage& storage) {
    std::istringstream in(file);
    try {
        Excel::readWorkbook(&in, storage, "book.xls");
    } catch (const Excel::Exception& e) {
        return e.whatAsWString();
    }
    return u"";
}

}  // namespace

TEST(Workbook, ReadsSheetsOfTheWorkbookStream) {
    const std::string stream = WorkbookStream({{"One", Number(0, 0, 1)}, {"Two", Number(0, 0, 2)}}, {"s"});
    for (int shift : {9, 12}) {
        SCOPED_TRACE(shift);
        Collected got;
        ts::CompoundFileOptions options;
        options.sectorShift = shift;
        EXPECT_EQ(Read(CompoundFileOf({{u"Workbook", stream}}, options), got), u"");
        EXPECT_EQ(got.sheets, (std::vector<std::u16string>{u"One", u"Two"}));
        EXPECT_EQ(got.numbers, (std::vector<double>{1, 2}));
        EXPECT_EQ(got.strings, 1);
    }
}

TEST(Workbook, ChoosesItsStream) {
    const std::string a = WorkbookStream({{"FromWorkbook", ""}});
    const std::string b = WorkbookStream({{"FromBook", ""}});
    const struct {
        const char* name;
        std::vector<std::pair<std::u16string, std::string>> streams;
        std::u16string sheet;
        std::u16string message;
    } cases[] = {
        {"Workbook before Book", {{u"Book", b}, {u"Workbook", a}}, u"FromWorkbook", u""},
        {"Book alone", {{u"Book", b}}, u"FromBook", u""},
        // Names compare without regard to case, as in the format and in Excel; Excel reads the Workbook
        // stream whenever there is one, so any spelling of it comes before "Book".
        {"WORKBOOK alone", {{u"WORKBOOK", a}}, u"FromWorkbook", u""},
        {"book alone", {{u"book", b}}, u"FromBook", u""},
        {"workbook before Book", {{u"Book", b}, {u"workbook", a}}, u"FromWorkbook", u""},
        {"Workbook before WORKBOOK", {{u"WORKBOOK", b}, {u"Workbook", a}}, u"FromWorkbook", u""},
        {"Book before BOOK", {{u"BOOK", a}, {u"Book", b}}, u"FromBook", u""},
        {"neither", {{u"Workbooks", a}, {u"Books", b}}, u"", u"There is no such directory : Book"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Collected got;
        EXPECT_EQ(Read(CompoundFileOf(c.streams), got), c.message);
        EXPECT_EQ(got.sheets, c.sheet.empty() ? std::vector<std::u16string>{} : std::vector<std::u16string>{c.sheet});
    }
}

TEST(Workbook, CompoundFileFailuresBecomeWorkbookFailures) {
    Collected got;
    EXPECT_EQ(Read("not a compound file", got), u"Wrong file identifier. It isn't a compound file.");
}

// An Excel 95 workbook (globals of version 0x0500 in a "Book" stream) reports nothing, not even its sheet
// names, whatever its worksheets' BOF records claim.
TEST(Workbook, Biff5BookReportsNothing) {
    const auto sheetName = [](std::uint32_t position) { return Record(0x0085, U32(position) + U16(0) + U8(5) + "Sheet"); };
    const auto globalsSize = static_cast<std::uint32_t>(Bof(5).size() + sheetName(0).size() + Eof().size());
    for (const std::uint16_t sheetVersion : {0x0500, 0x0600}) {
        SCOPED_TRACE(sheetVersion);
        const std::string stream =
            Bof(5, 0x0500) + sheetName(globalsSize) + Eof() + Bof(0x10, sheetVersion) + Number(0, 0, 1) + Eof();
        Collected got;
        EXPECT_EQ(Read(CompoundFileOf({{u"Book", stream}}), got), u"Unsupported BIFF version. BIFF8 is supported only.");
        EXPECT_EQ(got.sheets, std::vector<std::u16string>{});
        EXPECT_EQ(got.numbers, std::vector<double>{});
        EXPECT_EQ(got.failed, std::vector<std::u16string>{});
    }
}

TEST(Workbook, SeveralBoundSheetsAtOneBofReadThatSheetOnce) {
    // 10,000 BOUNDSHEET records, all pointing at the one worksheet.
    std::string globals = Bof(5);
    const std::size_t globalsSize = Bof(5).size() + 10000 * BoundSheet(0, "Dup").size() + Eof().size();
    for (int i = 0; i < 10000; ++i) globals += BoundSheet(static_cast<std::uint32_t>(globalsSize), "Dup");
    const std::string stream = globals + Eof() + Bof(0x10) + Number(0, 0, 1) + Eof();
    Collected got;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Read(CompoundFileOf({{u"Workbook", stream}}), got), u"");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(got.sheets, std::vector<std::u16string>{u"Dup"});
    EXPECT_EQ(got.numbers, std::vector<double>{1});
}

// A sheet whose offset misses its BOF fails alone; a sheet that lies beyond the sectors of the workbook
// stream (its size claims more than they hold) ends the workbook, the sheets before it read.
TEST(Workbook, ASheetThatCannotBeReadFailsAlone) {
    const auto stream = [](std::int64_t offsetError) {
        return WorkbookStream({{"One", Number(0, 0, 1)}, {"Two", Number(0, 0, 2), 0, offsetError}, {"Three", Number(0, 0, 3)}},
                              {"s"});
    };
    {
        Collected got;
        EXPECT_EQ(Read(CompoundFileOf({{u"Workbook", stream(-20)}}), got), u"");
        EXPECT_EQ(got.sheets, (std::vector<std::u16string>{u"One", u"Two", u"Three"}));
        EXPECT_EQ(got.numbers, (std::vector<double>{1, 3}));
        EXPECT_EQ(got.strings, 1);
        ASSERT_EQ(got.failed.size(), 1u);
        EXPECT_EQ(got.failed[0].substr(0, 36), u"Two: Expected a BOF record at offset");
    }
    {
        // The stream in one 512-byte sector, its size 200,000 bytes; the second sheet 100,000 bytes in.
        ts::CompoundFileOptions options;
        options.cutoff = 64;
        ts::CompoundFileWriter writer(options);
        const int entry = writer.AddStream(u"Workbook", stream(100000));
        ts::CompoundFileImage image = writer.Build();
        image.SetEntry32(entry, 120, 200000);
        std::istringstream in(image.bytes);
        Collected got;
        EXPECT_THROW(Excel::readWorkbook(&in, got, "book.xls"), std::out_of_range);
        EXPECT_EQ(got.sheets, (std::vector<std::u16string>{u"One"}));
        EXPECT_EQ(got.numbers, (std::vector<double>{1}));
    }
}

// The workbook reader reads record bodies in blocks: a block read gives what as many byte reads would,
// across sector and short-sector boundaries, and ends the same way.
TEST(CompoundFileStream, BlockReadsMatchByteReads) {
    for (const int size : {100, 4095, 5000}) {
        SCOPED_TRACE(size);
        std::string data(static_cast<std::size_t>(size), '\0');
        for (int i = 0; i < size; ++i) data[static_cast<std::size_t>(i)] = static_cast<char>(i * 7 + i / 256);
        std::istringstream in(CompoundFileOf({{u"Workbook", data}}));
        const CompoundFile::Container container(&in, "x");
        const auto entry = container.findEntry(u"Workbook");
        CompoundFile::Stream stream = container.openStream(entry);
        std::string got;
        for (std::size_t chunk = 1; !stream.atEnd(); chunk = chunk * 3 % 1000 + 1) {
            std::string block(chunk, '\0');
            block.resize(stream.readBytes(block.data(), chunk));
            got += block;
            if (block.size() < chunk) {
                EXPECT_TRUE(stream.atEnd());
            } else {
                EXPECT_EQ(stream.tell(), static_cast<int>(got.size()));
            }
        }
        EXPECT_EQ(got, data);
        EXPECT_EQ(stream.tell(), -1);
        stream.seek(size - 3, 0);
        char tail[8];
        EXPECT_EQ(stream.readBytes(tail, 8), 3u);
        EXPECT_EQ(std::string(tail, 3), data.substr(static_cast<std::size_t>(size) - 3));
        EXPECT_TRUE(stream.atEnd());
    }
}
