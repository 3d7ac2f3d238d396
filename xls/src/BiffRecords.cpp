#include "xls/BiffRecords.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <unordered_set>

namespace Excel {

void ThrowUnexpectedEnd() { throw Exception(u"Unexpected end of file."); }

char RecordSubstream::readByte() {
    if (!cursor.Has(1)) {
        ended = true;
        return static_cast<char>(0xFF);
    }
    return static_cast<char>(cursor.U8());
}

void RecordSubstream::seek(int offset, int origin) {
    const auto base = origin == 0 ? 0 : origin == 1 ? static_cast<std::int64_t>(cursor.Tell())
                                                    : static_cast<std::int64_t>(cursor.Size());
    const std::int64_t target = base + offset;
    if (target < 0 || target > static_cast<std::int64_t>(cursor.Size())) {
        // A standard stream fails such a seek, and its next read fails: the same for us.
        cursor.Seek(cursor.Size());
        ended = true;
        return;
    }
    cursor.Seek(static_cast<std::size_t>(target));
}

std::uint8_t* RecordSubstream::grow(std::size_t n) {
    if (data.size() < length + n) data.resize(length + n);
    std::uint8_t* room = data.data() + length;
    length += n;
    return room;
}

void RecordSubstream::restart(int order) {
    byteOrder = order;
    cursor = cmn::ByteCursor(data.data(), length);
    ended = false;
}

void RecordSubstream::Fail() {
    ended = true;
    ThrowUnexpectedEnd();
}

namespace {

// Reads n bytes of the stream. The stream ending first is "Unexpected end of file.", with taken set to
// the bytes the record took: `before` this read and those it did deliver.
[[gnu::always_inline]] inline void ReadExactly(Stream& stream, void* out, std::size_t n, std::uint64_t before,
                                               std::uint64_t& taken) {
    const std::size_t got = stream.readBytes(static_cast<char*>(out), n);
    if (got != n) {
        taken = before + got;
        ThrowUnexpectedEnd();
    }
}

// Two bytes in the stream's byte order.
std::uint16_t Compose16(const std::uint8_t* bytes, int byteOrder) {
    return static_cast<std::uint16_t>(byteOrder == 1 ? bytes[0] | bytes[1] << 8 : bytes[0] << 8 | bytes[1]);
}

// The code of the record behind the current one; the end of the stream reads as 0xFFFF.
std::uint16_t LookAhead(Stream& stream) {
    std::uint8_t code[2];
    if (stream.readBytes(reinterpret_cast<char*>(code), 2) != 2) return Code::Invalid;
    return Compose16(code, stream.byteOrder);
}

// Reads the next record of a worksheet and charges the budget for it; a read that fails at the end of
// the stream is charged for what it took, so that worksheets failing one after another stay bounded.
[[gnu::always_inline]] inline void ReadCharged(BiffRecord& record, Stream& stream, ReadBudget& budget) {
    try {
        record.read(stream);
    } catch (const Exception&) {
        budget.spend(record);
        throw;
    }
    budget.spend(record);
}

std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

[[noreturn]] void ThrowNoBof(const SheetEntry& sheet, const BiffRecord& record) {
    char code[8];
    std::snprintf(code, sizeof code, "0x%04X", record.code);
    throw Exception(u"Expected a BOF record at offset " +
                    Widen(std::to_string(static_cast<std::uint32_t>(sheet.bofPosition))) +
                    u" of the workbook stream, found a record of type " + Widen(code) + u".");
}

}  // namespace

void BiffRecord::read(Stream& stream) {
    std::uint8_t header[4];
    ReadExactly(stream, header, 4, 0, taken);
    code = Compose16(header, stream.byteOrder);
    std::uint16_t size = Compose16(header + 2, stream.byteOrder);
    length = size;
    continueOffsets.clear();
    body.clear();
    // A record length is 16 bits: the body grows by at most 64 KiB beyond what the stream delivered.
    ReadExactly(stream, body.grow(size), size, 4, taken);
    std::uint16_t next = LookAhead(stream);
    while (next == Code::Continue) {
        continueOffsets.push_back(static_cast<int>(length));
        // Each CONTINUE record so far took 4 bytes of headers; this one's code is read already.
        const std::uint64_t headers = 4 + 4 * std::uint64_t{continueOffsets.size()};
        ReadExactly(stream, header, 2, length + headers - 2, taken);
        size = Compose16(header, stream.byteOrder);
        ReadExactly(stream, body.grow(size), size, length + headers, taken);
        length += size;
        next = LookAhead(stream);
    }
    taken = std::uint64_t{length} + 4 + 4 * std::uint64_t{continueOffsets.size()};
    if (!stream.atEnd()) stream.seek(-2, 1);
    body.restart(stream.byteOrder);
}

void ReadBudget::spend(const BiffRecord& record) {
    const std::uint64_t cost = record.streamBytes();
    if (cost > left)
        throw WorkbookError(u"The worksheets overlap: their records add up to more than four times the workbook stream.");
    left -= cost;
}

std::u16string readString(RecordSubstream& body, const std::vector<int>& continueOffsets, int countBytes,
                          int biffVersion) {
    // The count is unsigned (16 bits, or 8 for a sheet name): a string of 32,768 to 65,535 characters,
    // which other programs write and Excel reads, is read like any other, over CONTINUE records.
    const std::uint16_t count = countBytes == 1 ? body.read<std::uint8_t>() : body.read<std::uint16_t>();
    const bool biff8 = biffVersion == Biff8;
    bool wide = false;
    std::int16_t runs = 0;
    std::int32_t extension = 0;
    // Writers end an empty string with its record, leaving out the option byte that would describe no
    // characters; a string that has characters still needs it.
    if (biff8 && (count != 0 || body.remaining() != 0)) {
        const std::uint8_t options = body.read<std::uint8_t>();
        wide = (options & 0x01) != 0;
        if (options & 0x08) runs = static_cast<std::int16_t>(body.read<std::uint16_t>());
        if (options & 0x04) extension = static_cast<std::int32_t>(body.read<std::uint32_t>());
    }

    std::u16string text;
    // Each character takes at least one byte of the body: the count sizes nothing beyond it.
    text.reserve(std::min<std::size_t>(static_cast<std::size_t>(count), body.remaining()));
    auto boundary = std::lower_bound(continueOffsets.begin(), continueOffsets.end(), body.tell());
    std::size_t left = static_cast<std::size_t>(count);
    while (left > 0) {
        const auto pos = static_cast<int>(body.tell());
        while (boundary != continueOffsets.end() && *boundary < pos) ++boundary;
        if (boundary != continueOffsets.end() && *boundary == pos) {
            // A CONTINUE record that goes on with a string restates the width of its characters.
            const std::uint8_t flag = body.read<std::uint8_t>();
            if (biff8) wide = (flag & 0x01) != 0;
            ++boundary;
        }
        // The characters that lie wholly before the next boundary, in one go; at least one, which
        // may straddle it.
        const std::size_t limit =
            boundary != continueOffsets.end() ? static_cast<std::size_t>(*boundary) : body.size();
        const std::size_t room = limit > body.offset() ? limit - body.offset() : 0;
        const std::size_t n = std::max<std::size_t>(1, std::min(left, wide ? room / 2 : room));
        if (wide) {
            const auto raw = body.bytes(2 * n);
            for (std::size_t i = 0; i < n; ++i) {
                const auto unit = cmn::LoadLE<std::uint16_t>(raw.data() + 2 * i);
                text.push_back(static_cast<char16_t>(body.byteOrder == 1 ? unit : RecordSubstream::Swapped(unit)));
            }
        } else {
            const auto raw = body.bytes(n);
            text.append(raw.begin(), raw.end());
        }
        left -= n;
    }
    if (runs > 0) body.skip(4 * static_cast<std::size_t>(runs));
    if (extension > 0) body.skip(static_cast<std::size_t>(extension));
    return text;
}

double rkValue(std::uint32_t rk) {
    double value = (rk & 0x02) != 0 ? static_cast<double>(static_cast<std::int32_t>(rk) >> 2)
                                    : std::bit_cast<double>(std::uint64_t{rk & 0xFFFFFFFCu} << 32);
    if (rk & 0x01) value /= 100.0;
    return value;
}

void readBof(BofInfo& bof, BiffRecord& record) {
    const std::uint16_t version = record.body.read<std::uint16_t>();
    const std::uint16_t type = record.body.read<std::uint16_t>();
    bof.version = version == Biff5 || version == Biff8 ? version : 0;
    switch (type) {
        case 0x0005: case 0x0006: case 0x0010: case 0x0020: case 0x0040: case 0x0100:
            bof.type = type;
            break;
        default:
            bof.type = 0;
    }
}

void readSharedStrings(BiffRecord& record, IStorage& storage) {
    record.body.read<std::uint32_t>();  // total references, not used
    const std::uint32_t unique = record.body.read<std::uint32_t>();
    // The table ends with its record and CONTINUE records, whatever its count claims: writers that
    // count wrong still hold the strings they wrote.
    for (std::uint32_t i = 0; i < unique && record.body.remaining() != 0; ++i) {
        const std::u16string text = readString(record.body, record.continueOffsets, 2, Biff8);
        storage.addSharedString(static_cast<int>(unique), static_cast<int>(i), text);
    }
}

void readGlobals(std::vector<SheetEntry>& sheets, Stream& stream, IStorage& storage) {
    int version = 0;
    // Excel 95 workbooks are not read, whatever their worksheets' BOF records claim (writers other than
    // Excel give them BIFF8 ones): when the stream's first record is an Excel 95 BOF, nothing is
    // reported, and the globals are read through only so that an encrypted one says so.
    EmptyStorage unreported;
    IStorage* report = &storage;
    bool first = true;
    BiffRecord record;
    for (;; first = false) {
        record.read(stream);
        switch (record.code) {
            case Code::Bof: {
                BofInfo bof;
                readBof(bof, record);
                version = bof.version;
                if (first && version == Biff5) report = &unreported;
                break;
            }
            case Code::DateMode:
                report->setDateSystem(record.body.read<std::uint16_t>());
                break;
            case Code::FilePass:
                throw Exception(u"This file is protected. Decryption is not implemented yet.");
            case Code::BoundSheet: {
                SheetEntry sheet;
                sheet.bofPosition = static_cast<int>(record.body.read<std::uint32_t>());
                sheet.sheetType = record.body.read<std::uint16_t>() & 0xFF00;
                sheet.name = readString(record.body, record.continueOffsets, 1, version);
                sheets.push_back(std::move(sheet));
                break;
            }
            case Code::Sst:
                readSharedStrings(record, *report);
                break;
            case Code::Eof:
                if (report == &unreported) throw WorkbookError(u"Unsupported BIFF version. BIFF8 is supported only.");
                return;
            case Code::Invalid:
                throw Exception(u"Wrong format.");
            default:
                break;
        }
    }
}

FormulaCell::FormulaCell(BiffRecord& record) {
    row = record.body.read<std::uint16_t>();
    column = record.body.read<std::uint16_t>();
    record.body.skip(2);  // XF index
    const std::uint64_t v = record.body.read<std::uint64_t>();
    // Bytes 6 and 7 0xFF and bytes 1, 3, 4, 5 zero mark a result that is not a number; byte 0 tells
    // its kind and byte 2 holds the boolean or the error code.
    const std::uint64_t kind = v & ~(std::uint64_t{0xFF} << 16);
    const auto byte2 = static_cast<int>((v >> 16) & 0xFF);
    if (kind == 0xFFFF000000000001) {
        resultType = Boolean;
        boolean = byte2 != 0;
    } else if (kind == 0xFFFF000000000002) {
        resultType = Error;
        errorCode = byte2;
    } else if (kind == 0xFFFF000000000003) {
        resultType = EmptyString;
    } else if (v == 0xFFFF000000000000) {
        resultType = String;
    } else {
        resultType = Number;
        number = std::bit_cast<double>(v);
    }
}

void readFormulaRecord(BiffRecord& record, Stream& stream, std::size_t sheetIndex, IStorage& storage,
                       ReadBudget& budget) {
    FormulaCell cell(record);
    if (cell.resultType == FormulaCell::String) {
        // The string follows in a STRING record; the shared-formula, array and table records of the
        // cell may stand between. Any other record belongs to the sheet: the result stays empty and
        // the record is read again by the sheet's loop.
        BiffRecord next;
        for (;;) {
            const int position = stream.tell();
            ReadCharged(next, stream, budget);
            if (next.code == Code::String) {
                cell.text = readString(next.body, next.continueOffsets, 2, Biff8);
                break;
            }
            if (next.code != Code::SharedFormula && next.code != Code::Array && next.code != Code::Table) {
                stream.seek(position, 0);
                break;
            }
        }
    }
    storage.addFormulaCell(sheetIndex, cell);
}

void readMulRk(BiffRecord& record, std::size_t sheetIndex, IStorage& storage) {
    RecordSubstream& body = record.body;
    const std::uint16_t row = body.read<std::uint16_t>();
    const std::uint16_t first = body.read<std::uint16_t>();
    const int cells = body.tell();
    body.seek(-2, 2);
    const std::uint16_t last = body.read<std::uint16_t>();
    body.seek(cells, 0);
    // The count follows from the two columns alone; each cell reads six bytes of the body, so a count
    // beyond it ends at the body's end.
    const auto count = static_cast<std::int16_t>(static_cast<std::uint16_t>(last - first + 1));
    for (int i = 0; i < count; ++i) {
        body.skip(2);  // XF index
        storage.addNumberCell(sheetIndex, row, first + i, rkValue(body.read<std::uint32_t>()));
    }
}

namespace {

// Seeks to the sheet's BOF record and reads it. A record there that is not a BIFF8 BOF fails this sheet
// (Exception); an Excel 95 BOF ends the workbook (WorkbookError).
void readWorksheetBof(const SheetEntry& sheet, Stream& stream, ReadBudget& budget) {
    stream.seek(sheet.bofPosition, 0);
    BiffRecord record;
    ReadCharged(record, stream, budget);
    // The record there is taken for the BOF whatever its code, as long as it reads as a BIFF8 one.
    if (record.code != Code::Bof && record.body.remaining() < 4) ThrowNoBof(sheet, record);
    BofInfo bof;
    readBof(bof, record);
    if (bof.version == Biff8) return;
    if (record.code != Code::Bof) ThrowNoBof(sheet, record);
    // Excel 95 writes every worksheet of a workbook so: none of them can be read, also when the globals
    // did not say Excel 95.
    if (bof.version == Biff5) throw WorkbookError(u"Unsupported BIFF version. BIFF8 is supported only.");
    throw Exception(u"Unsupported BIFF version. BIFF8 is supported only.");
}

// Whether a BOF record met among a worksheet's records starts an embedded chart; one too short to hold
// its substream type starts none.
bool StartsChart(BiffRecord& record) {
    if (record.body.remaining() < 4) return false;
    BofInfo bof;
    readBof(bof, record);
    return bof.type == ChartSubstream;
}

// The records behind the BOF up to the sheet's EOF record, or up to the BOF of the next substream.
// sheetStarts holds the BOF position of every sheet the globals list, sorted.
void readWorksheetCells(std::size_t sheetIndex, const std::vector<int>& sheetStarts, Stream& stream,
                        IStorage& storage, ReadBudget& budget) {
    BiffRecord record;
    for (;;) {
        const int position = stream.tell();
        ReadCharged(record, stream, budget);
        RecordSubstream& body = record.body;
        switch (record.code) {
            case Code::Formula:
                readFormulaRecord(record, stream, sheetIndex, storage, budget);
                break;
            case Code::Rk:
            case Code::Rk2: {
                const std::uint16_t row = body.read<std::uint16_t>();
                const std::uint16_t column = body.read<std::uint16_t>();
                body.skip(2);
                storage.addNumberCell(sheetIndex, row, column, rkValue(body.read<std::uint32_t>()));
                break;
            }
            case Code::MulRk:
                readMulRk(record, sheetIndex, storage);
                break;
            case Code::LabelSst: {
                const std::uint16_t row = body.read<std::uint16_t>();
                const std::uint16_t column = body.read<std::uint16_t>();
                body.skip(2);
                storage.addSharedStringCell(sheetIndex, row, column, static_cast<int>(body.read<std::uint32_t>()));
                break;
            }
            case Code::Number: {
                const std::uint16_t row = body.read<std::uint16_t>();
                const std::uint16_t column = body.read<std::uint16_t>();
                body.skip(2);
                storage.addNumberCell(sheetIndex, row, column, std::bit_cast<double>(body.read<std::uint64_t>()));
                break;
            }
            case Code::Label: {
                const std::uint16_t row = body.read<std::uint16_t>();
                const std::uint16_t column = body.read<std::uint16_t>();
                body.skip(2);
                storage.addStringCell(sheetIndex, row, column, readString(body, record.continueOffsets, 2, Biff8));
                break;
            }
            case Code::Bof:
                // A BOF where the globals place a sheet (a chart sheet too), or a BOF of anything but a
                // chart, starts the next substream: this worksheet lost its EOF, and the records behind
                // belong to another sheet. Any other chart is embedded in the worksheet and read on to its
                // EOF, which ends the worksheet too. The worksheet's own BOF lies before its records, so a
                // listed position met here is another sheet's.
                if (std::binary_search(sheetStarts.begin(), sheetStarts.end(), position) || !StartsChart(record))
                    return;
                break;
            case Code::Eof:
                return;
            case Code::Invalid:
                throw Exception(u"Wrong format.");
            default:
                break;
        }
    }
}

}  // namespace

void readWorksheets(const std::vector<SheetEntry>& sheets, Stream& stream, IStorage& storage, ReadBudget& budget) {
    // A worksheet listed twice (several BOUNDSHEET records at one BOF) is read once.
    std::unordered_set<int> read;
    // Where the globals place each sheet, of any type: a worksheet that lost its EOF ends at the next.
    std::vector<int> sheetStarts;
    sheetStarts.reserve(sheets.size());
    for (const SheetEntry& sheet : sheets) sheetStarts.push_back(sheet.bofPosition);
    std::sort(sheetStarts.begin(), sheetStarts.end());
    sheetStarts.erase(std::unique(sheetStarts.begin(), sheetStarts.end()), sheetStarts.end());
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const SheetEntry& sheet = sheets[i];
        if (sheet.sheetType != 0 || !read.insert(sheet.bofPosition).second) continue;
        // Each worksheet seeks to its own BOF, so damage in one, or an offset that misses its BOF, leaves
        // the others readable. Its name comes from the globals and stays; an Excel 95 BOF ends the
        // workbook before the name, so such a workbook adds nothing.
        bool named = false;
        try {
            readWorksheetBof(sheet, stream, budget);
            storage.addSheet(i, sheet.name);
            named = true;
            readWorksheetCells(i, sheetStarts, stream, storage, budget);
        } catch (const WorkbookError&) {
            throw;
        } catch (const Exception& e) {
            if (!named) storage.addSheet(i, sheet.name);
            storage.sheetFailed(i, sheet.name, e);
        }
    }
}

void readWorkbookStream(Stream& stream, IStorage& storage, std::uint64_t streamSize) {
    std::vector<SheetEntry> sheets;
    readGlobals(sheets, stream, storage);
    ReadBudget budget(streamSize);
    readWorksheets(sheets, stream, storage, budget);
}

}  // namespace Excel
