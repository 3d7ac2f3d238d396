/*
 * Runs loggers on scratch files and compares the files' whole content, with time stamps masked.
 * Enqueue only hands a line over, so a test must call Drain or let the logger be destroyed before
 * it reads the file. Most tests own a logger, which keeps level, file and echo setting apart; the
 * front-end test goes through the shared instance behind the log functions and QLOG.
 */
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "Common/Log.h"
#include "Common/Logger.h"
#include "TestSupport/Files.h"

namespace {

using ts::ReadFile;

// Lines of the file with the time stamp replaced, so they compare exactly.
std::string Masked(const std::string& text) {
    // Static, so that the pattern is compiled once and not on every call.
    static const std::regex stamp(R"(\[\d{4}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2}\])");
    return std::regex_replace(text, stamp, "[T]");
}

TEST(Logger, WritesTagTimeAndTextPerLevel) {
    ts::TempDir dir;
    cmn::Logger logger;
    logger.SetLogFile((dir / "a.log").string());
    // Level 7 lets every line of the loop through. Level 0 writes bare text without tag or time,
    // and levels without a name, 1 and 7, get the unknown tag.
    logger.SetLevel(7);
    for (int level : {0, 1, 2, 3, 4, 5, 6, 7}) logger.Enqueue(level, "line " + std::to_string(level));
    logger.Drain();
    EXPECT_EQ(Masked(ReadFile(dir / "a.log")),
              "line 0\n"
              "[unknown_level] [T] line 1\n"
              "[ERROR] [T] line 2\n"
              "[ WARN] [T] line 3\n"
              "[ INFO] [T] line 4\n"
              "[DEBUG] [T] line 5\n"
              "[TRACE] [T] line 6\n"
              "[unknown_level] [T] line 7\n");
}

TEST(Logger, DropsLinesAboveLevel) {
    ts::TempDir dir;
    cmn::Logger logger;
    logger.SetLogFile((dir / "a.log").string());
    // No level is set here, so this fixes the default: 6 is dropped and 2 is written.
    logger.Enqueue(6, "trace");
    logger.Enqueue(2, "error");
    logger.Drain();
    EXPECT_EQ(Masked(ReadFile(dir / "a.log")), "[ERROR] [T] error\n");
}

TEST(Logger, LevelFiveSwitchesEchoOnAndSixLeavesIt) {
    cmn::Logger logger;
    EXPECT_FALSE(logger.GetConsoleOutput());
    logger.SetLevel(6);
    EXPECT_FALSE(logger.GetConsoleOutput());
    logger.SetLevel(5);
    EXPECT_TRUE(logger.GetConsoleOutput());
    // Lowering the level does not switch the echo off again.
    logger.SetLevel(4);
    EXPECT_TRUE(logger.GetConsoleOutput());
}

TEST(Logger, SettingTheFileEmptiesItAndBadPathsKeepThePrevious) {
    ts::TempDir dir;
    ts::WriteFile(dir / "a.log", "old content\n");
    cmn::Logger logger;
    logger.SetLogFile((dir / "a.log").string());
    EXPECT_EQ(ReadFile(dir / "a.log"), "");
    // Neither an empty name nor a file in a missing folder replaces the current log file, so the
    // line below still lands in a.log.
    logger.SetLogFile("");
    logger.SetLogFile((dir / "missing" / "b.log").string());
    logger.Enqueue(2, "kept");
    logger.Drain();
    EXPECT_EQ(Masked(ReadFile(dir / "a.log")), "[ERROR] [T] kept\n");
}

TEST(Logger, EmptiesAFileGrownBeyondTheLimit) {
    ts::TempDir dir;
    cmn::Logger logger;
    logger.SetLogFile((dir / "big.log").string());
    // Filled after SetLogFile, which would have emptied it.
    ts::WriteFile(dir / "big.log", std::string(0xF00000, 'x'));  // exactly the limit: kept
    logger.Enqueue(0, "one");
    logger.Drain();
    // The size is checked before a line is written: at exactly 0xF00000 the file is kept and grows
    // by the 4 bytes of "one" and its line feed. The next line then finds it over the limit.
    EXPECT_EQ(boost::filesystem::file_size(dir / "big.log"), 0xF00000u + 4);
    logger.Enqueue(0, "two");  // now beyond the limit: emptied first
    logger.Drain();
    EXPECT_EQ(ReadFile(dir / "big.log"), "two\n");
}

TEST(Logger, QueuedLinesAreWrittenAtShutdown) {
    ts::TempDir dir;
    {
        // The inner scope destroys the logger without a Drain, so its destructor has to write
        // whatever is still queued before the file is read.
        cmn::Logger logger;
        logger.SetLogFile((dir / "a.log").string());
        for (int i = 0; i < 2000; ++i) logger.Enqueue(0, std::to_string(i));
    }
    const std::string text = ReadFile(dir / "a.log");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2000);
    EXPECT_EQ(text.substr(text.size() - 5), "1999\n");
}

TEST(Logger, BoundedQueueLosesNoLineAndKeepsOrderPerThread) {
    ts::TempDir dir;
    constexpr int perThread = 60000;  // two threads together overrun the queue bound
    {
        cmn::Logger logger;
        logger.SetLogFile((dir / "a.log").string());
        auto producer = [&logger](char tag) {
            // Level 0 adds no tag, so a line is just the thread's letter and a number, such as a0.
            for (int i = 0; i < perThread; ++i) logger.Enqueue(0, std::string(1, tag) + std::to_string(i));
        };
        // Both threads use the logger by reference and must be joined before the scope destroys
        // it.
        std::thread a(producer, 'a'), b(producer, 'b');
        a.join();
        b.join();
    }
    std::istringstream lines(ReadFile(dir / "a.log"));
    int nextA = 0, nextB = 0;
    for (std::string line; std::getline(lines, line);) {
        // Lines of the two threads may mix freely; within one letter the numbers must rise by one,
        // so a lost, doubled or swapped line fails at once.
        int& next = line[0] == 'a' ? nextA : nextB;
        ASSERT_EQ(std::stoi(line.substr(1)), next) << line;
        ++next;
    }
    // Lines lost at the end leave no gap for the loop to see; only the final counts show them.
    EXPECT_EQ(nextA, perThread);
    EXPECT_EQ(nextB, perThread);
}

TEST(LogFrontEnd, BuildsFileLineFunctionAndKeepsPercentInArguments) {
    ts::TempDir dir;
    log_set_file((dir / "front.log").string().c_str());
    log_set_level(4);
    log_set_console(false);
    // The arguments hold %s and %d themselves and must come out as they are: only the format is
    // expanded, and only once.
    QLOG(cmn::Warn, "ns::Func", "%s -- %s", "C:/a%sb.txt", "100% done %d");
    QLOG(cmn::Trace, "ns::Func", "%s", "dropped");
    cmn::Logger::Instance().Drain();
    const std::string text = Masked(ReadFile(dir / "front.log"));
    // The whole file must match, which also proves that the trace line was dropped at level 4.
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\[ WARN\] \[T\] LoggerTests\.cpp:\d+ ns::Func -- C:/a%sb\.txt -- 100% done %d\n)")))
        << text;
}

TEST(LogFrontEnd, FormatMessageFormatsLongText) {
    const std::string big(100000, 'q');
    char* text = format_message("<%s|%d>", big.c_str(), 42);
    EXPECT_EQ(std::string(text), "<" + big + "|42>");
    // The text belongs to the caller and is released with free, not delete.
    free(text);
}

}  // namespace
