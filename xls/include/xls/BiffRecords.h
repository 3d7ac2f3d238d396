#pragma once
// The record layer of the workbook reader: one BIFF record with its CONTINUE records, the strings of
// the format, and the readers of the globals and of one worksheet. Every field of a record body is
// read through a checked cursor; a field past the body's end is "Unexpected end of file.".

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Common/ByteCursor.h"
#include "xls/ExcelStream.h"
#include "xls/Workbook.h"

namespace Excel {

// Record codes the reader acts on.
namespace Code {
inline constexpr std::uint16_t Formula = 0x0006;
inline constexpr std::uint16_t Eof = 0x000A;
inline constexpr std::uint16_t DateMode = 0x0022;
inline constexpr std::uint16_t FilePass = 0x002F;
inline constexpr std::uint16_t Continue = 0x003C;
inline constexpr std::uint16_t Rk = 0x007E;
inline constexpr std::uint16_t BoundSheet = 0x0085;
inline constexpr std::uint16_t MulRk = 0x00BD;
inline constexpr std::uint16_t Sst = 0x00FC;
inline constexpr std::uint16_t LabelSst = 0x00FD;
inline constexpr std::uint16_t Number = 0x0203;
inline constexpr std::uint16_t Label = 0x0204;
inline constexpr std::uint16_t String = 0x0207;
inline constexpr std::uint16_t Array = 0x0221;
inline constexpr std::uint16_t Table = 0x0236;
inline constexpr std::uint16_t Rk2 = 0x027E;
inline constexpr std::uint16_t SharedFormula = 0x04BC;
inline constexpr std::uint16_t Bof = 0x0809;
inline constexpr std::uint16_t Invalid = 0xFFFF;
}  // namespace Code

inline constexpr int Biff5 = 0x0500;
inline constexpr int Biff8 = 0x0600;
// The BOF substream type of a chart, also one embedded in a worksheet.
inline constexpr int ChartSubstream = 0x0020;

// The BOF record's version (0x0500, 0x0600, else 0) and substream type (5, 6, 0x10, 0x20, 0x40 or
// 0x100, else 0).
struct BofInfo {
    int version = 0;
    int type = 0;
};

// "Unexpected end of file." as Excel::Exception.
[[noreturn]] void ThrowUnexpectedEnd();

// The body of one record (CONTINUE data included), read as an Excel::Stream or field by field in the
// byte order of the workbook stream it came from.
class RecordSubstream : public Stream {
public:
    RecordSubstream() = default;
    RecordSubstream(const RecordSubstream&) = delete;
    RecordSubstream& operator=(const RecordSubstream&) = delete;

    char readByte() override;
    bool atEnd() const override { return ended; }
    // origin 0 from the start, 1 from the current position, any other from the end; a target outside
    // the body puts the body at its end.
    void seek(int offset, int origin) override;
    int tell() const override { return static_cast<int>(cursor.Tell()); }

    // The next field, checked against the body.
    template <typename T>
    T read() {
        if (!cursor.Has(sizeof(T))) Fail();
        const T value = cursor.Read<T>();
        return byteOrder == 1 ? value : Swapped(value);
    }
    // The next n bytes, checked.
    std::span<const std::uint8_t> bytes(std::size_t n) {
        if (!cursor.Has(n)) Fail();
        return cursor.Bytes(n);
    }
    void skip(std::size_t n) { bytes(n); }
    std::size_t offset() const { return cursor.Tell(); }
    std::size_t size() const { return cursor.Size(); }
    std::size_t remaining() const { return cursor.Remaining(); }

    // Filled by the record reader: emptied, grown by n bytes at a time (the room for them is returned),
    // then restarted at its first byte. The buffer is kept from record to record.
    void clear() { length = 0; }
    std::uint8_t* grow(std::size_t n);
    void restart(int order);

    template <typename T>
    static T Swapped(T value) {
        using U = std::make_unsigned_t<T>;
        std::uint64_t in = static_cast<U>(value), out = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i, in >>= 8) out = (out << 8) | (in & 0xFF);
        return static_cast<T>(static_cast<U>(out));
    }

private:
    [[noreturn]] void Fail();

    std::vector<std::uint8_t> data;
    std::size_t length = 0;
    cmn::ByteCursor cursor;
    bool ended = false;
};

// One record read from the workbook stream, with the CONTINUE records behind it joined to its body.
class BiffRecord {
public:
    // Reads the next record from the stream's position. Only the look-ahead behind the record may meet
    // the end of the stream; a short body is "Unexpected end of file.".
    void read(Stream& stream);
    // The bytes the record took in the stream, headers included; after a read that failed, the bytes it
    // took before failing.
    std::uint64_t streamBytes() const { return taken; }

    std::uint16_t code = 0;
    std::uint32_t length = 0;  // body plus every joined CONTINUE record
    RecordSubstream body;
    std::vector<int> continueOffsets;  // where each CONTINUE record's data begins in the body

private:
    std::uint64_t taken = 0;
};

// The most record bytes the worksheets of one workbook may read in all: an honest workbook reads each
// worksheet record once (a formula's look-ahead a second time), so anything far beyond the stream's size
// means sheets that start inside one another. Throws Excel::WorkbookError when spent.
class ReadBudget {
public:
    static constexpr std::uint64_t StreamFactor = 4;
    static constexpr std::uint64_t Slack = 1 << 20;

    explicit ReadBudget(std::uint64_t streamSize) : left(StreamFactor * streamSize + Slack) {}
    // Charges what the record took from the stream, also when its read failed.
    void spend(const BiffRecord& record);

private:
    std::uint64_t left;
};

// One string: the count in countBytes bytes, then (BIFF8) the option byte and its size fields, the
// characters (the byte at each CONTINUE boundary sets their width) and the skipped formatting runs.
std::u16string readString(RecordSubstream& body, const std::vector<int>& continueOffsets, int countBytes,
                          int biffVersion);

// An RK number: a 30-bit integer or the high bits of a double, optionally divided by 100.
double rkValue(std::uint32_t rk);

void readBof(BofInfo& bof, BiffRecord& record);
void readSharedStrings(BiffRecord& record, IStorage& storage);
// The globals, from the stream's position to their EOF record. When their first record is an Excel 95
// BOF they report nothing and end with WorkbookError at that EOF (a failure among them comes first).
void readGlobals(std::vector<SheetEntry>& sheets, Stream& stream, IStorage& storage);
// Every worksheet of the list in its order, each once, named once its BOF is read; a failure confined to
// one worksheet goes to storage.sheetFailed (see readWorkbook) and the next one is read. A worksheet's
// records end at its EOF record, at a BOF record of anything but a chart, or at a BOF record where the
// list places another sheet, whatever its type; the EOF of a chart embedded in it ends it too.
void readWorksheets(const std::vector<SheetEntry>& sheets, Stream& stream, IStorage& storage, ReadBudget& budget);
// The whole workbook stream from its start: the globals, then every worksheet, within a read budget for
// a stream of streamSize bytes (readGlobals says what an Excel 95 stream does).
void readWorkbookStream(Stream& stream, IStorage& storage, std::uint64_t streamSize);
void readFormulaRecord(BiffRecord& record, Stream& stream, std::size_t sheetIndex, IStorage& storage,
                       ReadBudget& budget);
void readMulRk(BiffRecord& record, std::size_t sheetIndex, IStorage& storage);

}  // namespace Excel
