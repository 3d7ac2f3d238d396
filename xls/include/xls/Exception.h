#pragma once
// The errors of the binary Office readers. Their text is UTF-16 and lives in whatAsWString(); what()
// gives the same text as UTF-8, which is what a handler of std::exception logs.

#include <stdexcept>
#include <string>

namespace CompoundFile {

// What the two errors share; each reader throws its own type so that callers can tell them apart.
class WideMessageError : public std::runtime_error {
public:
    explicit WideMessageError(std::u16string message);

    const std::u16string& whatAsWString() const noexcept { return message; }

private:
    std::u16string message;
};

class Exception : public WideMessageError {
public:
    using WideMessageError::WideMessageError;
};

}  // namespace CompoundFile

namespace Excel {

class Exception : public CompoundFile::WideMessageError {
public:
    using WideMessageError::WideMessageError;
};

// A failure that ends the whole workbook, not one worksheet alone: the sheets' read budget spent, or a
// workbook or worksheet of Excel 95.
class WorkbookError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace Excel
