/*
 * Formats log lines on the calling thread and passes them through a bounded queue to one worker
 * thread, which writes them to a file or to stderr. One mutex guards the queue, the file path and
 * the flags that steer the worker, while level and console echo are read without it. A full queue
 * makes callers wait, and Drain waits until nothing is queued or being written.
 */
#include "Common/Logger.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>

#include "Common/Log.h"

namespace {
// Stands in when allocation fails. log_message knows it by its address and does not free it.
char MallocFailedText[] = "format_message malloc failed";
}

char* format_message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The first vsnprintf only measures and uses up its argument list, so the second one, which
    // fills the buffer, needs a copy.
    va_list second;
    va_copy(second, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n < 0) n = 0;  // a failed format still yields a releasable, empty text
    char* buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(n) + 1));
    if (!buffer) {
        va_end(second);
        return MallocFailedText;
    }
    buffer[0] = '\0';
    if (n > 0 && std::vsnprintf(buffer, static_cast<std::size_t>(n) + 1, format, second) < 0) buffer[0] = '\0';
    va_end(second);
    return buffer;
}

// Takes ownership of message and releases it even when the level filters the line out, so the
// caller must not use it afterwards.
void log_message(int level, const char* file, int line, const char* function, char* message) {
    cmn::Logger& logger = cmn::Logger::Instance();
    if (level <= logger.GetLevel()) {
        std::string text;
        text.reserve(std::strlen(file) + std::strlen(function) + std::strlen(message) + 16);
        text += file;
        text += ':';
        text += std::to_string(line);
        text += ' ';
        text += function;
        text += " -- ";
        text += message;
        logger.Enqueue(level, std::move(text));
    }
    if (message != MallocFailedText) std::free(message);
}

void log_set_file(const char* path) { cmn::Logger::Instance().SetLogFile(path ? path : ""); }
void log_set_level(int level) { cmn::Logger::Instance().SetLevel(level); }
void log_set_console(bool on) { cmn::Logger::Instance().SetConsoleOutput(on); }

namespace cmn {

const char* LogLevelTag(int level) {
    switch (level) {
        case 0: return "";
        case Error: return "[ERROR]";
        case Warn: return "[ WARN]";
        case Info: return "[ INFO]";
        case Debug: return "[DEBUG]";
        case Trace: return "[TRACE]";
        default: return "[unknown_level]";
    }
}

Logger& Logger::Instance() {
    static Logger instance;
    return instance;
}

// Started in the body, when the members the worker uses are already constructed.
Logger::Logger() { worker = std::thread([this] { WorkerLoop(); }); }

Logger::~Logger() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Cleared under the mutex so that the worker cannot miss the wake-up between testing its
        // condition and going to sleep.
        enabled = false;
    }
    wakeUp.notify_all();
    worker.join();
}

void Logger::SetLogFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    if (path.empty()) return;
    // Opening for writing tests the path and empties an existing file. If it fails, the previous
    // path stays in use.
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fclose(f);
        filePath = path;
    }
}

void Logger::SetLevel(int newLevel) {
    level.store(newLevel, std::memory_order_relaxed);
    if (newLevel == Debug) consoleEcho.store(true, std::memory_order_relaxed);
}

void Logger::SetConsoleOutput(bool on) { consoleEcho.store(on, std::memory_order_relaxed); }

void Logger::Enqueue(int lineLevel, std::string text) {
    if (lineLevel > GetLevel()) return;
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Never wait on ourselves: the worker does not log, but be safe if it ever does.
        if (std::this_thread::get_id() != worker.get_id())
            spaceFree.wait(lock, [this] { return queue.size() < MaxQueuedLines; });
        queue.push_back(LogRecord{lineLevel, std::move(text)});
    }
    wakeUp.notify_all();
}

void Logger::Drain() {
    std::unique_lock<std::mutex> lock(mutex);
    // An empty queue is not enough, because the last line has left it while still being written.
    spaceFree.wait(lock, [this] { return queue.empty() && !writing; });
}

void Logger::WorkerLoop() {
    for (;;) {
        LogRecord record;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wakeUp.wait(lock, [this] { return !queue.empty() || !enabled; });
            // Lines still queued at shutdown are written before the worker ends: the last error of
            // a run must reach the log.
            if (queue.empty()) break;
            record = std::move(queue.front());
            queue.pop_front();
            writing = true;
        }
        // A slot is free as soon as the line is taken, so waiting callers go on before the slow
        // write. The second notification below is for Drain, which also needs writing to be false.
        spaceFree.notify_all();
        WriteLine(record);
        {
            std::lock_guard<std::mutex> lock(mutex);
            writing = false;
        }
        spaceFree.notify_all();
    }
}

void Logger::WriteLine(const LogRecord& record) {
    std::string path;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The path is copied so that no file access happens under the mutex.
        path = filePath;
    }
    std::FILE* file = nullptr;
    if (!path.empty()) {
        file = std::fopen(path.c_str(), "ab");
        // The size is checked before the line is added, so the file may pass the limit by one
        // line. The next line then empties it and starts again.
        if (file && std::fseek(file, 0, SEEK_END) == 0) {
            const long size = std::ftell(file);
            if (size > static_cast<long>(sizeLimit)) {
                std::fclose(file);
                file = std::fopen(path.c_str(), "wb");
            }
        }
    }

    std::string line;
    // Level 0 lines are written bare, without tag or time.
    if (record.level != 0) {
        char stamp[64] = "";
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "[%Y.%m.%d %H:%M:%S]", &local);
        line.reserve(record.text.size() + 48);
        line += LogLevelTag(record.level);
        line += ' ';
        line += stamp;
        line += ' ';
    }
    line += record.text;
    line += '\n';

    if (file) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fflush(file);
        if (GetConsoleOutput()) std::fwrite(line.data(), 1, line.size(), stderr);
        std::fclose(file);
    } else {
        // With no usable file the line goes to stderr whatever the echo setting.
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
}

}  // namespace cmn
