#include <gtest/gtest.h>

#include <cstring>

#include "ContentProvider/ContentResolver.h"
#include "ContentProvider/JoinText.h"
#include "CsvContentProvider.h"
#include "ReaderCaps.h"
#include "ReaderTestSupport.h"

namespace {

using namespace readertest;
using cntpvdr::impl::CsvContentProvider;
using cntpvdr::impl::TextReadCap;

constexpr std::size_t Mi = 1 << 20;

std::string ReadCsv(const std::shared_ptr<cmn::IFile>& file, std::string text = "s") {
    CsvContentProvider(file).getTextContent(text);
    return text;
}

std::string ReadCsv(const fs::path& path, std::string text = "s") {
    return ReadCsv(std::make_shared<cmn::FSFile>(path), std::move(text));
}

std::string LineTooLong(int line, const fs::path& path) {
    return "Line number " + std::to_string(line) + " in file \"" + path.string() +
           "\" exceeds the maximum length of 2^24-1.";
}

TEST(CsvReader, LinesAreJoinedThenQuotesDropAndCommasBecomeSpaces) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "s"},
        {"\n\n\n", "s"},
        {"a,b\r\nc,d\r\n", "s a b c d"},
        {"\"x\",\"y\"\n", "s x y"},
        {"\xEF\xBB\xBFhi\n", "s hi"},
        {"first\nlast", "s first last"},
        {"ab\r\r\n", "s ab\r"},
        {std::string("\0abc\nxyz\n", 9), "s xyz"},
        {std::string("ab\0cd\nef", 8), "s ab ef"},
        {" lead\n\tx\n", "s lead\tx"},
        {"a\n \n \n", "s a "},
        {"a\n  \n", "s a  "},
        {"\"\"\"\",,\n", "s   "},
        {"\xC3\xA9t\xC3\xA9,caf\xC3\xA9\n", "s \xC3\xA9t\xC3\xA9 caf\xC3\xA9"},
    };
    TempDir dir;
    for (const auto& [bytes, text] : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        EXPECT_EQ(ReadCsv(dir.Put("t.csv", bytes)), text);
    }
}

TEST(CsvReader, RewriteCoversTheTextBeforeIt) {
    TempDir dir;
    EXPECT_EQ(ReadCsv(dir.Put("t.csv", ""), "a,\"b\""), "a b");
    EXPECT_EQ(ChainText(cntpvdr::impl::CreateCsvProvider, dir.Put("we,ird.csv", "1,2\n")), "we ird 1 2");
    EXPECT_EQ(ChainText(cntpvdr::impl::CreateCsvProvider, dir.Put("q\"uote.csv", "\xEF\xBB\xBFx\r\n")), "quote x");
}

TEST(CsvReader, JoinLineFollowsTheJoiningRule) {
    const char* const texts[] = {"", "a", "a ", "a\n", "a\t"};
    const char* const lines[] = {"", "b", " ", "\n", "  ", " b", "\tb"};
    for (const char* text : texts) {
        for (const char* line : lines) {
            SCOPED_TRACE(testing::PrintToString(std::string(text) + "|" + line));
            std::string joined = text;
            std::string expected = text;
            cntpvdr::impl::JoinLine(joined, line);
            cntpvdr::JoinText(expected, line);
            EXPECT_EQ(joined, expected);
        }
    }
}

TEST(CsvReader, LineOfOneMebibyteStopsTheFile) {
    TempDir dir;
    const std::string longest(Mi - 1, 'a');
    const std::string tooLong(Mi, 'a');
    struct Case {
        const char* name;
        std::string bytes;
        int badLine;  // 0: read whole
    };
    const Case cases[] = {
        {"longest line", "first\n" + longest + "\nend", 0},
        {"longest line as the last, unterminated", "first\n" + longest, 0},
        {"longest line after a byte-order mark", "\xEF\xBB\xBF" + longest + "\n", 0},
        {"one byte more", "first\n" + tooLong + "\nend", 2},
        {"one byte more, unterminated", "first\nsecond\n" + tooLong, 3},
        {"carriage return counts", longest + "\r\n", 1},
        {"beyond the line reader's own limit", std::string(16 * Mi + 1, 'b'), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.Put("long.csv", c.bytes);
        std::string text;
        const std::string error = ErrorText([&] { text = ReadCsv(path); });
        if (c.badLine) {
            EXPECT_EQ(error, LineTooLong(c.badLine, path));
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(text.find(longest), text.size() - longest.size() - (c.bytes.back() == 'd' ? 4 : 0));
        }
    }
}

// A stream of lines that add nothing (each begins with a NUL byte), lineSize bytes each with its line
// feed, with chosen bytes laid over it at an offset.
MemoryStream::Generator NulLines(std::size_t lineSize, std::uint64_t overlayAt, std::string overlay) {
    return [=](char* out, std::uint64_t count, std::uint64_t offset) {
        std::memset(out, 0, count);
        for (std::uint64_t p = offset + (lineSize - 1 - offset % lineSize); p < offset + count; p += lineSize)
            out[p - offset] = '\n';
        const std::uint64_t from = std::max(offset, overlayAt);
        const std::uint64_t to = std::min(offset + count, overlayAt + overlay.size());
        for (std::uint64_t p = from; p < to; ++p) out[p - offset] = overlay[p - overlayAt];
    };
}

TEST(CsvReader, LineLengthIsCountedAcrossReads) {
    // The line reader first asks for 32 MiB: lay long lines across that boundary.
    const std::uint64_t boundary = 32 * Mi;
    const std::uint64_t start = boundary - boundary % 100 - 1000 * 100;  // a line start, 100-byte lines
    const int line = static_cast<int>(start / 100) + 1;
    for (const std::size_t length : {Mi - 1, Mi}) {
        SCOPED_TRACE(length);
        const std::string overlay = "x" + std::string(length - 1, 'y') + "\n";
        const std::uint64_t size = start + overlay.size() + 200;
        auto stream = std::make_shared<MemoryStream>(size, NulLines(100, start, overlay));
        const fs::path path = "/virtual/long.csv";
        std::string text;
        const std::string error = ErrorText([&] { text = ReadCsv(std::make_shared<MemoryFile>(path, stream)); });
        if (length < Mi) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(text.size(), 2 + length);
        } else {
            EXPECT_EQ(error, LineTooLong(line, path));
        }
    }
}

TEST(CsvReader, OnlyTheFirst150MebibytesAreRead) {
    const std::uint64_t cap = TextReadCap;
    auto stream = std::make_shared<MemoryStream>(cap + 4096, NulLines(4096, cap - 5, "\ntailmore\n"));
    EXPECT_EQ(ReadCsv(std::make_shared<MemoryFile>("/virtual/big.csv", stream)), "s tail");
    EXPECT_LE(stream->highestEnd, cap);
}

TEST(CsvReader, ShortReadsAreNotTheEnd) {
    std::string bytes;
    for (int i = 0; i < 500; ++i) bytes += "a" + std::to_string(i) + ",b\n";
    TempDir dir;
    const std::string whole = ReadCsv(dir.Put("t.csv", bytes));
    auto trickle = std::make_shared<MemoryStream>(bytes);
    trickle->maxRead = 7;
    EXPECT_EQ(ReadCsv(std::make_shared<MemoryFile>("/virtual/t.csv", trickle)), whole);
}

TEST(CsvReader, FailedReadIsAnError) {
    for (const std::uint64_t failAt : {std::uint64_t{0}, std::uint64_t{32 * Mi}}) {
        SCOPED_TRACE(failAt);
        auto stream = std::make_shared<MemoryStream>(40 * Mi, NulLines(100, 0, ""));
        stream->failAt = static_cast<std::int64_t>(failAt);
        EXPECT_EQ(ErrorText([&] { ReadCsv(std::make_shared<MemoryFile>("/virtual/t.csv", stream)); }),
                  "Failed to read CSV data at offset " + std::to_string(failAt));
    }
}

TEST(CsvReader, FileThatCannotBeOpenedIsAnError) {
    TempDir dir;
    const fs::path missing = dir.path / "missing.csv";
    EXPECT_EQ(ErrorText([&] { ReadCsv(missing); }), "Failed to open file " + missing.string());
}

}  // namespace
