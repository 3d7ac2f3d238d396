#pragma once
// Logging front end: call sites format printf-style in their own thread and hand the text to the
// process-wide asynchronous logger.

#include <cstddef>

namespace cmn {
enum LogLevel : int { Silent = 1, Error = 2, Warn = 3, Info = 4, Debug = 5, Trace = 6 };

// The part of a source path after its last '/', so log lines carry the bare file name.
constexpr const char* SourceBaseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}
}  // namespace cmn

// Returns a malloc'ed, NUL-terminated buffer (owned by the caller, released by log_message),
// or the fixed fallback text when the buffer cannot be allocated.
char* format_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_message(int level, const char* file, int line, const char* function, char* message);
void log_set_file(const char* path);
void log_set_level(int level);
void log_set_console(bool on);

// Function names are given as literals: the compiler's own name would be the bare, unqualified one.
#define QLOG(level, function, ...)                                                                  \
    do {                                                                                           \
        static constexpr const char* qlogFile_ = ::cmn::SourceBaseName(__FILE__);                  \
        log_message((level), qlogFile_, __LINE__, (function), format_message(__VA_ARGS__));        \
    } while (0)
