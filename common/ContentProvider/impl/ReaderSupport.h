#pragma once
// What every format reader shares: the file it reads, and the one place that turns its failure into
// its warning line.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "Common/File.h"
#include "ContentProvider/IContentProvider.h"

namespace cntpvdr::impl {

// A caller's source file and line, taken by the builtins as a default argument: clang 14, which builds
// the fuzz targets, has no std::source_location.
struct CallSite {
    const char* file;
    int line;
};

// Logs a reader's failure at level 3 as "<path> -- <message>", with the reader's call site and the
// function name it passes.
void LogReaderFailure(const cmn::IFile& file, const char* function, const std::exception& error,
                      CallSite where = {__builtin_FILE(), __builtin_LINE()});

// Runs a reader's body. A std::exception ends the document with the reader's warning line; whatever
// the body has appended stays.
template <typename Body>
void GuardReader(const cmn::IFile& file, const char* function, Body&& body,
                 CallSite where = {__builtin_FILE(), __builtin_LINE()}) {
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& e) {
        LogReaderFailure(file, function, e, where);
    }
}

// A reader that reaches one of its budgets stops with this: unlike other failures, the text it read
// before stays. Its message names the budget.
class BudgetStop : public std::runtime_error {
public:
    BudgetStop(const char* budget, std::uint64_t bytes);
};

// Cuts text to at most size bytes, never inside a UTF-8 sequence.
void CutUtf8(std::string& text, std::size_t size);

// The text cap of a reader whose text began at start: past cap bytes, the text is cut there and the
// reader stops with its BudgetStop.
void StopAtTextCap(std::string& text, std::size_t start, std::uint64_t cap);

// Base of the readers that hold the document's file.
class FileReader : public IContentProvider {
public:
    explicit FileReader(std::shared_ptr<cmn::IFile> file) : file(std::move(file)) {}

protected:
    std::shared_ptr<cmn::IFile> file;
};

}  // namespace cntpvdr::impl
