/*
 * Runs the WordPerfect provider over sample documents, small temporary files and in-memory
 * streams, and checks both the text it appends and what it logs. ReadWpd gives the provider a text
 * that already holds "X", so a refusal shows as an unchanged "X" and a success as "X " plus the
 * document. For refusals, OnlyLine cuts the variable front off the single log line and Failure
 * builds the rest to compare it with.
 */
#include <gtest/gtest.h>

#include "ContentProvider/ContentResolver.h"
#include "ReaderTestSupport.h"
#include "WpdContentProvider.h"

namespace {

using namespace readertest;
using cntpvdr::impl::WpdContentProvider;

// Real WordPerfect documents of an independent project, provided by scripts/setup.sh (wp2latex).
fs::path Example(const std::string& name) { return ts::WordPerfectExample(name); }

std::string ReadWpd(const std::shared_ptr<cmn::IFile>& file, std::string text = "X") {
    WpdContentProvider(file).getTextContent(text);
    return text;
}

std::string ReadWpd(const fs::path& path, std::string text = "X") {
    return ReadWpd(std::make_shared<cmn::FSFile>(path), std::move(text));
}

// Ends in a newline because OnlyLine keeps the one that closes the log line.
std::string Failure(const fs::path& path, const std::string& message) {
    return "cntpvdr::impl::WpdContentProvider::getTextContent -- " + path.string() + " -- " + message + "\n";
}

// The one line logged since the capture began, without its level tag and time.
std::string OnlyLine(const LogCapture& log) {
    const std::string text = log.Text();
    // With a start position of 0, rfind matches only at the very beginning of the text.
    const std::size_t tag = text.rfind("[ WARN] ", 0);
    const std::size_t site = text.find("WpdContentProvider.cpp:");
    // The first newline must also be the last character, so a second line is reported as
    // unexpected. An empty log already fails on the tag, before size() - 1 could wrap.
    if (tag != 0 || site == std::string::npos || text.find('\n') != text.size() - 1) return "unexpected log: " + text;
    // Cuts after the first space behind the file name, which drops the source line number and
    // leaves the function name first.
    return text.substr(text.find(' ', site) + 1);
}

TEST(WpdReader, RealDocumentGivesSpaceThenGeneratedText) {
    LogCapture log;
    const fs::path doc = Example("test5.wp");
    const std::string text = ReadWpd(doc);
    ASSERT_EQ(text.rfind("X TEST for WP2LaTeX\n", 0), 0u) << text.substr(0, 200);
    EXPECT_NE(text.find("\nPurpose of test file\n"), std::string::npos);
    EXPECT_EQ(log.Text(), "");

    // Always one space, even after whitespace and into an empty text; the document's own leading
    // whitespace stays.
    EXPECT_EQ(ReadWpd(doc, "X\n").substr(0, 7), "X\n TEST");
    EXPECT_EQ(ReadWpd(doc, "").substr(0, 5), " TEST");
    EXPECT_EQ(ReadWpd(Example("chars5.wp")).substr(0, 4), "X \nW");
}

TEST(WpdReader, WholeChainJoinsStemWithoutTheJoiningRule) {
    TempDir dir;
    // The chain puts the file's stem before the text, so the copy's name decides that the result
    // starts with "Report".
    const fs::path copy = dir.Put("Report.wpd", ReadFile(Example("test5.wp")));
    EXPECT_EQ(ChainText(cntpvdr::impl::CreateWpdProvider, copy).rfind("Report TEST for WP2LaTeX\n", 0), 0u);
}

TEST(WpdReader, RefusedFilesAddNothingAndLogWhy) {
    TempDir dir;
    const std::pair<fs::path, std::string> cases[] = {
        {dir.Put("empty.wpd", ""), "Zero stream!!!"},
        {dir.Put("words.wpd", "just some words\n"), "Unsupported wpd format, error=0"},
        {Example("crypt5.wp"), "Unsupported wpd format, error=2"},  // protected by a password
        {dir.path / "missing.wpd", "Failed to open file " + (dir.path / "missing.wpd").string()},
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path.string());
        // Created inside the loop, so that OnlyLine sees the line of this case alone.
        LogCapture log;
        EXPECT_EQ(ReadWpd(path), "X");
        EXPECT_EQ(OnlyLine(log), Failure(path, message));
    }
}

TEST(WpdReader, DocumentWithoutTextStillGetsTheSpace) {
    // A WordPerfect 4.2 document holding one function code and no characters.
    TempDir dir;
    const std::string text = ReadWpd(dir.Put("code.wpd", "\x80"));
    // Starting the search at index 1 steps over the "X"; after it only spaces and generated
    // newlines may follow.
    EXPECT_EQ(text.substr(0, 2), "X ");
    EXPECT_EQ(text.find_first_not_of(" \n", 1), std::string::npos) << text;
}

TEST(WpdReader, ShortOrFailedReadIsAnError) {
    const std::string bytes = ReadFile(Example("test5.wp"));
    const fs::path path = "/virtual/short.wpd";
    const auto half = static_cast<std::int64_t>(bytes.size() / 2);
    struct Case {
        const char* name;
        std::int64_t maxRead, failAt;
        std::string message;
    };
    // Each case sets one of the two limits and leaves the other at -1. The message repeats what
    // the read returned: half the size, or -1 for the failure.
    const Case cases[] = {
        {"short read", half, -1,
         "Read " + std::to_string(half) + " of " + std::to_string(bytes.size()) + " bytes of the WordPerfect file"},
        {"failed read", -1, 0, "Read -1 of " + std::to_string(bytes.size()) + " bytes of the WordPerfect file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto stream = std::make_shared<MemoryStream>(bytes);
        stream->maxRead = c.maxRead;
        stream->failAt = c.failAt;
        EXPECT_EQ(ReadWpd(std::make_shared<MemoryFile>(path, stream)), "X");
        EXPECT_EQ(OnlyLine(log), Failure(path, c.message));
    }
}

TEST(WpdReader, FileOfTwoGibibytesIsRefusedBeforeReading) {
    const fs::path path = "/virtual/huge.wpd";
    // The first size is one byte over the limit. The second would become 0 and the third -1 if cut
    // to a 32-bit int, so the check has to use the full 64-bit size.
    for (const std::uint64_t size : {std::uint64_t{0x80000000}, std::uint64_t{0x100000000}, ~std::uint64_t{0}}) {
        LogCapture log;
        // The fill function writes nothing, since no read is expected; the stream only has to
        // state its size.
        auto stream = std::make_shared<MemoryStream>(size, [](char*, std::uint64_t, std::uint64_t) {});
        EXPECT_EQ(ReadWpd(std::make_shared<MemoryFile>(path, stream)), "X");
        EXPECT_EQ(stream->reads, 0u);
        EXPECT_EQ(OnlyLine(log), Failure(path, "WordPerfect file of " + std::to_string(size) +
                                                   " bytes is too large, the limit is 2147483647 bytes"));
    }
}

}  // namespace
