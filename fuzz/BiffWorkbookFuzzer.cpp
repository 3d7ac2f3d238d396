// The workbook reader over the fuzzer's bytes, twice: as a workbook stream read record by record (the
// globals, then every worksheet as the workbook reader walks them), and wrapped as the "Workbook"
// stream of a compound file read by Excel::readWorkbook.

#include <exception>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "MemoryExcelStream.h"
#include "TestSupport/CompoundFileWriter.h"
#include "xls/BiffRecords.h"
#include "xls/Workbook.h"

namespace {

// Touches every callback's data, so that a bad string or cell reaches the sanitizers.
struct Storage : Excel::IStorage {
    std::size_t seen = 0;
    void addSharedString(int, int, const std::u16string& text) override { seen += text.size(); }
    void setDateSystem(std::uint16_t value) override { seen += value; }
    void addSheet(std::size_t, const std::u16string& name) override { seen += name.size(); }
    void addSharedStringCell(std::size_t, int row, int, int) override { seen += static_cast<std::size_t>(row); }
    void addFormulaCell(std::size_t, const Excel::FormulaCell& cell) override { seen += cell.text.size(); }
    void addNumberCell(std::size_t, int, int, double value) override { seen += value > 0; }
    void addStringCell(std::size_t, int, int, const std::u16string& text) override { seen += text.size(); }
    void sheetFailed(std::size_t, const std::u16string& name, const Excel::Exception& error) override {
        seen += name.size() + error.whatAsWString().size();
    }
};

void ReadRecords(const std::string& bytes) {
    bifftest::MemoryExcelStream stream(bytes);
    Storage storage;
    Excel::readWorkbookStream(stream, storage, bytes.size());
}

void ReadCompoundFile(const std::string& bytes) {
    ts::CompoundFileWriter writer;
    writer.AddStream(u"Workbook", bytes);
    std::istringstream in(writer.Build().bytes);
    Storage storage;
    Excel::readWorkbook(&in, storage, "fuzz-input");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > fuzz::MaxInput) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // Our own errors are expected outcomes; a crash, a hang, a leak or a sanitizer report is a finding.
    try {
        ReadRecords(bytes);
    } catch (const std::exception&) {
    }
    try {
        ReadCompoundFile(bytes);
    } catch (const std::exception&) {
    }
    return 0;
}
