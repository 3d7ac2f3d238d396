#pragma once
// Builds BIFF8 workbook streams for the tests: records, strings, and whole workbooks whose BOUNDSHEET
// records point at their worksheets. Bytes are held in std::string.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bifftest {

inline std::string U8(std::uint8_t v) { return std::string(1, static_cast<char>(v)); }
inline std::string U16(std::uint16_t v) { return U8(v & 0xFF) + U8(v >> 8); }
inline std::string U32(std::uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }
inline std::string U64(std::uint64_t v) { return U32(static_cast<std::uint32_t>(v)) + U32(v >> 32); }
inline std::string F64(double v) { return U64(std::bit_cast<std::uint64_t>(v)); }

inline std::string Record(std::uint16_t code, const std::string& body) {
    return U16(code) + U16(static_cast<std::uint16_t>(body.size())) + body;
}
inline std::string Continue(const std::string& data) { return Record(0x003C, data); }

// 16-bit text as little-endian bytes.
inline std::string Wide(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += U16(c);
    return out;
}

// A BIFF8 string with a 2-byte count: 8-bit characters.
inline std::string Str(const std::string& text) { return U16(static_cast<std::uint16_t>(text.size())) + U8(0) + text; }
// A BIFF8 string with a 2-byte count: 16-bit characters.
inline std::string WStr(const std::u16string& text) {
    return U16(static_cast<std::uint16_t>(text.size())) + U8(1) + Wide(text);
}

// version, substream type, build, year, history flags, lowest version: 16 bytes as Excel writes them.
inline std::string Bof(std::uint16_t type, std::uint16_t version = 0x0600) {
    return Record(0x0809, U16(version) + U16(type) + U16(0x0DBB) + U16(0x07CC) + U32(0) + U32(0x0006));
}
inline std::string Eof() { return Record(0x000A, ""); }
inline std::string BoundSheet(std::uint32_t position, const std::string& name, std::uint16_t flags = 0) {
    return Record(0x0085, U32(position) + U16(flags) + U8(static_cast<std::uint8_t>(name.size())) + U8(0) + name);
}
inline std::string Sst(const std::vector<std::string>& strings) {
    std::string body = U32(static_cast<std::uint32_t>(strings.size())) + U32(static_cast<std::uint32_t>(strings.size()));
    for (const auto& s : strings) body += Str(s);
    return Record(0x00FC, body);
}
// The most body bytes Excel puts in one record; longer data goes on in CONTINUE records.
inline constexpr std::size_t MaxRecordBody = 8224;

// An SST record of one string, spread over CONTINUE records as Excel spreads it: each body full up to
// MaxRecordBody, each CONTINUE record opening with the option byte of the characters it holds (16-bit
// when one of them needs it, else 8-bit). `count` is the character count the string declares.
inline std::string LongSst(const std::u16string& text, std::uint16_t count) {
    std::string records;
    std::string body = U32(1) + U32(1) + U16(count);
    std::size_t at = 0;
    bool first = true;
    while (first || at < text.size()) {
        const std::size_t room = MaxRecordBody - body.size() - 1;
        std::size_t n = std::min(room, text.size() - at);
        bool wide = false;
        for (std::size_t i = at; i < at + n; ++i) wide = wide || text[i] > 0xFF;
        if (wide) n = std::min(room / 2, text.size() - at);
        body += U8(wide ? 1 : 0);
        for (std::size_t i = at; i < at + n; ++i) body += wide ? U16(text[i]) : U8(static_cast<std::uint8_t>(text[i]));
        at += n;
        records += first ? Record(0x00FC, body) : Continue(body);
        body.clear();
        first = false;
    }
    return records;
}
inline std::string LongSst(const std::u16string& text) {
    return LongSst(text, static_cast<std::uint16_t>(text.size()));
}

inline std::string Cell(std::uint16_t row, std::uint16_t column) { return U16(row) + U16(column) + U16(15); }
inline std::string Number(std::uint16_t row, std::uint16_t column, double v) {
    return Record(0x0203, Cell(row, column) + F64(v));
}
inline std::string Rk(std::uint16_t row, std::uint16_t column, std::uint32_t rk) {
    return Record(0x027E, Cell(row, column) + U32(rk));
}
inline std::string MulRk(std::uint16_t row, std::uint16_t first, const std::vector<std::uint32_t>& rks) {
    std::string body = U16(row) + U16(first);
    for (auto rk : rks) body += U16(15) + U32(rk);
    return Record(0x00BD, body + U16(static_cast<std::uint16_t>(first + rks.size() - 1)));
}
inline std::string Label(std::uint16_t row, std::uint16_t column, const std::string& text) {
    return Record(0x0204, Cell(row, column) + Str(text));
}
inline std::string LabelSst(std::uint16_t row, std::uint16_t column, std::uint32_t index) {
    return Record(0x00FD, Cell(row, column) + U32(index));
}
// A ROW record (row 0x0600, columns from 0x10) as long as a BOF record, whose first bytes read as those
// of a BIFF8 worksheet BOF: a sheet offset that lands on it starts a worksheet there, and a worksheet
// that reads over it goes on.
inline std::string RowReadingAsBof() {
    return Record(0x0208, U16(0x0600) + U16(0x10) + U16(0x11) + U16(0xFF) + U16(0) + U16(0) + U32(0x000F0100));
}
// A FORMULA record with the given 8 result bytes and a one-token formula behind them.
inline std::string Formula(std::uint16_t row, std::uint16_t column, const std::string& result) {
    return Record(0x0006, Cell(row, column) + result + U16(0) + U32(0) + U16(3) + U8(0x1E) + U16(1));
}
inline std::string NumberResult(double v) { return F64(v); }
inline std::string StringResult() { return std::string("\x00\x00\x00\x00\x00\x00\xFF\xFF", 8); }
inline std::string StringRecord(const std::string& text) { return Record(0x0207, Str(text)); }
inline std::string SharedFormula() { return Record(0x04BC, U16(0) + U16(9) + U8(0) + U8(0) + U16(0) + U16(3) + U8(0x1E) + U16(2)); }
inline std::string ArrayRecord() { return Record(0x0221, U16(0) + U16(1) + U8(0) + U8(0) + U16(0) + U32(0) + U16(0)); }
inline std::string TableRecord() { return Record(0x0236, std::string(16, '\0')); }

struct Sheet {
    std::string name;
    std::string records;  // between the sheet's BOF and EOF
    std::uint16_t flags = 0;  // high byte: sheet type (1 macro sheet, 2 chart), which sets its BOF's type
    std::int64_t offsetError = 0;  // added to the offset of its BOF in its BOUNDSHEET record (a damaged workbook)
    bool eof = true;  // false: the sheet lost its EOF record
};

// The BOF substream type of a sheet of the given BOUNDSHEET flags: a macro sheet's, a chart's, else a
// worksheet's.
inline std::uint16_t SubstreamOf(std::uint16_t flags) {
    switch (flags >> 8) {
        case 0x01: return 0x40;
        case 0x02: return 0x20;
        default: return 0x10;
    }
}

// A workbook stream: globals (BOF, the given records, one BOUNDSHEET per sheet, the SST, EOF), then
// each sheet as the BOF of its type, its records and EOF.
inline std::string WorkbookStream(const std::vector<Sheet>& sheets, const std::vector<std::string>& shared = {},
                                  const std::string& globalsExtra = "") {
    std::size_t globalsSize = Bof(5).size() + globalsExtra.size() + Eof().size();
    for (const auto& s : sheets) globalsSize += BoundSheet(0, s.name).size();
    if (!shared.empty()) globalsSize += Sst(shared).size();
    std::string globals = Bof(5) + globalsExtra;
    std::string body;
    for (const auto& s : sheets) {
        globals += BoundSheet(static_cast<std::uint32_t>(static_cast<std::int64_t>(globalsSize + body.size()) + s.offsetError),
                              s.name, s.flags);
        body += Bof(SubstreamOf(s.flags)) + s.records + (s.eof ? Eof() : "");
    }
    if (!shared.empty()) globals += Sst(shared);
    return globals + Eof() + body;
}

}  // namespace bifftest
