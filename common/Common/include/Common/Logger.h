#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace cmn {

struct LogRecord {
    int level;
    std::string text;
};

// The one logger of the process: log calls queue lines, one worker thread writes them with their
// level tag and local time to the log file and, with echo on, to standard error.
class Logger {
public:
    static Logger& Instance();

    void SetLogFile(const std::string& path);
    void SetLevel(int level);
    void SetConsoleOutput(bool on);
    void Enqueue(int level, std::string text);

    int GetLevel() const { return level.load(std::memory_order_relaxed); }
    bool GetConsoleOutput() const { return consoleEcho.load(std::memory_order_relaxed); }

    // Waits until every line queued so far has been written (for tests and orderly shutdown).
    void Drain();

    // A reader may log a line per record of a hostile file: past this many queued lines a logging
    // thread waits for the worker instead of letting the queue grow without end.
    static constexpr std::size_t MaxQueuedLines = 100000;
    static constexpr std::uint32_t DefaultSizeLimit = 0xF00000;

    Logger();
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

private:
    void WorkerLoop();
    void WriteLine(const LogRecord& record);

    bool enabled = true;
    std::atomic<int> level{4};
    std::string filePath;
    std::uint32_t sizeLimit = DefaultSizeLimit;
    std::atomic<bool> consoleEcho{false};
    std::deque<LogRecord> queue;
    std::mutex mutex;
    std::condition_variable wakeUp;
    std::condition_variable spaceFree;  // signalled when the worker takes a line or goes idle
    bool writing = false;               // the worker holds a line taken from the queue
    std::thread worker;
};

// Level tag as written in the log file ("" for level 0).
const char* LogLevelTag(int level);

}  // namespace cmn
