#pragma once
// Binary Excel workbooks (BIFF8 records in a compound file): the globals and the value cells of every
// worksheet, reported record by record to a storage that decides what to keep.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

#include "xls/Exception.h"

namespace Excel {

class BiffRecord;

// What a FORMULA record reports: its cell and its cached result.
struct FormulaCell {
    enum ResultType { None = 0, Number = 1, Boolean = 2, Error = 3, String = 4, EmptyString = 5 };

    FormulaCell() = default;
    // Reads row, column and the result from the record's body.
    explicit FormulaCell(BiffRecord& record);

    int resultType = None;
    double number = 0;
    int errorCode = 255;
    bool boolean = false;
    std::u16string text;  // only for a String result
    std::uint16_t row = 0;
    std::uint16_t column = 0;
};

// One BOUNDSHEET record.
struct SheetEntry {
    int bofPosition = 0;  // offset of the sheet's BOF record in the workbook stream
    int sheetType = 0;    // the sheet-type byte shifted left by 8: 0 for a worksheet
    std::u16string name;
};

// The callbacks of one workbook read. sheetIndex counts every BOUNDSHEET record from 0; 8-bit text
// arrives as ISO 8859-1 units.
struct IStorage {
    virtual ~IStorage() = default;
    virtual void addSharedString(int count, int index, const std::u16string& text) = 0;
    virtual void setDateSystem(std::uint16_t value) = 0;
    virtual void addSheet(std::size_t sheetIndex, const std::u16string& name) = 0;
    virtual void addSharedStringCell(std::size_t sheetIndex, int row, int column, int sstIndex) = 0;
    virtual void addFormulaCell(std::size_t sheetIndex, const FormulaCell& cell) = 0;
    virtual void addNumberCell(std::size_t sheetIndex, int row, int column, double value) = 0;
    virtual void addStringCell(std::size_t sheetIndex, int row, int column, const std::u16string& text) = 0;
    // A worksheet that could not be read, or not to its end; the callbacks of the records read before
    // stay made, and the next worksheet is read. Comes after the sheet's addSheet.
    virtual void sheetFailed(std::size_t sheetIndex, const std::u16string& name, const Exception& error) = 0;
};

// A storage that ignores everything; derive from it and override what you need.
struct EmptyStorage : IStorage {
    void addSharedString(int, int, const std::u16string&) override {}
    void setDateSystem(std::uint16_t) override {}
    void addSheet(std::size_t, const std::u16string&) override {}
    void addSharedStringCell(std::size_t, int, int, int) override {}
    void addFormulaCell(std::size_t, const FormulaCell&) override {}
    void addNumberCell(std::size_t, int, int, double) override {}
    void addStringCell(std::size_t, int, int, const std::u16string&) override {}
    void sheetFailed(std::size_t, const std::u16string&, const Exception&) override {}
};

// Reads the workbook of the compound file in `in` (positioned at its start) into storage. A failure
// confined to one worksheet (no BOF record at its offset, damage among its own records, the stream
// ending inside it or before it) goes to storage.sheetFailed and the next worksheet is read. Every other
// failure ends the reading: the compound file, the globals, the worksheets' read budget, a workbook or
// worksheet of Excel 95 (WorkbookError), a stream whose sectors run out before its size. It is an
// Excel::Exception (compound-file failures carried over with their message) or a standard exception;
// callbacks already made stay made. An Excel 95 workbook (its globals' BOF says so, whatever its
// worksheets' BOFs claim) makes none. `name` only names the file in the message for a stream that cannot
// be read.
void readWorkbook(std::istream* in, IStorage& storage, const std::string& name);

}  // namespace Excel
