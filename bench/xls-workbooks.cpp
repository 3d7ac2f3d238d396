// Writes the workbooks of the binary Excel benchmark with the tests' record and compound-file writers:
//   <dir>/big.xls           1,000,000 cells: 4 worksheets of 25,000 rows by 10 columns, shared strings,
//                           inline labels and numbers (NUMBER and RK records)
//   <dir>/small/NNNN.xls    1,000 small workbooks: 2 worksheets of 20 rows by 5 columns each
// Usage: XlsBenchWorkbooks <dir>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "BiffBuilder.h"
#include "TestSupport/CompoundFileWriter.h"

using namespace bifftest;

namespace {

// The SST record and its CONTINUE records: no record holds more than 8,224 bytes of data, and no
// string is split.
std::string SharedStrings(const std::vector<std::string>& strings) {
    constexpr std::size_t MaxData = 8224;
    std::string out, data = U32(static_cast<std::uint32_t>(strings.size())) + U32(static_cast<std::uint32_t>(strings.size()));
    std::uint16_t code = 0x00FC;
    for (const auto& s : strings) {
        const std::string piece = Str(s);
        if (data.size() + piece.size() > MaxData) {
            out += Record(code, data);
            code = 0x003C;
            data.clear();
        }
        data += piece;
    }
    return out + Record(code, data);
}

// Row r of a sheet: ten cells of the kinds a real table mixes.
std::string Row(std::uint16_t r, std::uint32_t serial, std::uint32_t sharedCount, int columns) {
    std::string row;
    for (int c = 0; c < columns; ++c) {
        const auto col = static_cast<std::uint16_t>(c);
        switch (c % 5) {
            case 0: row += LabelSst(r, col, (serial + c) % sharedCount); break;
            case 1: row += Number(r, col, serial * 1.25 + c / 8.0); break;
            case 2: row += Rk(r, col, ((serial * 7 + c) % 100000) << 2 | 2); break;
            case 3: row += Label(r, col, "note " + std::to_string(serial % 977)); break;
            default: row += Number(r, col, -static_cast<double>(serial) / 3.0); break;
        }
    }
    return row;
}

std::string Workbook(int sheets, int rows, int columns, std::uint32_t sharedCount, std::uint32_t seed) {
    std::vector<std::string> shared;
    for (std::uint32_t i = 0; i < sharedCount; ++i) shared.push_back("Customer " + std::to_string(seed + i));
    std::vector<std::string> bodies;
    for (int s = 0; s < sheets; ++s) {
        std::string body = Bof(0x10);
        for (int r = 0; r < rows; ++r)
            body += Row(static_cast<std::uint16_t>(r), seed + static_cast<std::uint32_t>(s * rows + r), sharedCount, columns);
        bodies.push_back(body + Eof());
    }
    // Sixteen cell formats of the General number format: the cells use the sixteenth, as Excel's do.
    std::string formats;
    for (int i = 0; i < 16; ++i) formats += Record(0x00E0, U16(0) + U16(0) + U16(i < 15 ? 0xFFF5 : 0x0001) + std::string(14, '\0'));
    const std::string sst = formats + SharedStrings(shared);
    std::size_t globalsSize = Bof(5).size() + sst.size() + Eof().size();
    for (int s = 0; s < sheets; ++s) globalsSize += BoundSheet(0, "Sheet" + std::to_string(s + 1)).size();
    std::string globals = Bof(5), all;
    for (int s = 0; s < sheets; ++s) {
        globals += BoundSheet(static_cast<std::uint32_t>(globalsSize + all.size()), "Sheet" + std::to_string(s + 1));
        all += bodies[static_cast<std::size_t>(s)];
    }
    ts::CompoundFileWriter writer;
    writer.AddStream(u"Workbook", globals + sst + Eof() + all);
    return writer.Build().bytes;
}

void Write(const boost::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path.string(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: XlsBenchWorkbooks <dir>\n");
        return 2;
    }
    const boost::filesystem::path dir = argv[1];
    boost::filesystem::create_directories(dir / "small");
    Write(dir / "big.xls", Workbook(4, 25000, 10, 50000, 1));
    for (int i = 0; i < 1000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d.xls", i);
        Write(dir / "small" / name, Workbook(2, 20, 5, 30, static_cast<std::uint32_t>(i * 100)));
    }
    return 0;
}
