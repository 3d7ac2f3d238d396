#include <gtest/gtest.h>

#include "ReaderCaps.h"
#include "ReaderTestSupport.h"
#include "TextContentProvider.h"

namespace {

using cntpvdr::impl::TextContentProvider;
using cntpvdr::impl::TextReadCap;
using ts::TempDir;

std::string Read(const std::string& bytes, std::string text = "stem") {
    TempDir dir;
    return readertest::RunProvider<TextContentProvider>(dir, "f.txt", bytes, std::move(text));
}

TEST(TextReader, DecodesByteOrderMarks) {
    using namespace std::string_literals;
    struct Case {
        std::string bytes, expected;
    } cases[] = {
        {"", "stem"},
        {"\xEF\xBB\xBF", "stem"},
        {"\xFF\xFE", "stem"},
        {"\xFF\xFE" "A", "stem"},                        // odd last byte dropped
        {"\xEF\xBB", "stem \xEF\xBB"},                   // too short for the UTF-8 mark
        {"\xEF\xBB\xBF\xFF\xFE" "x", "stem \xFF\xFE" "x"},  // UTF-8 mark wins
        {"\xEF\xBB\xBFhi", "stem hi"},
        {"\xFF\xFE" "h\0i\0"s, "stem hi"},
        {"\xFF\xFE" "a\0\0\0b\0"s, "stem a\0b"s},          // U+0000 gives a NUL byte
        {"\xFF\xFE" "\x3D\xD8\x00\xDE"s, "stem \xF0\x9F\x98\x80"},  // surrogate pair
        {"\xFF\xFE" "\x00\xDC" "a\0"s, "stem a"},          // lone low surrogate dropped
        {"\xFF\xFE" "\x3D\xD8" "a\0" "b\0"s, "stem ab"},   // a high surrogate before a letter drops only itself
        {"\xFF\xFE" "a\0\x3D\xD8\x3D\xD8\x00\xDE"s, "stem a\xF0\x9F\x98\x80"},  // of two high halves the second pairs
        {"\xFF\xFE" "\xE9\0\x2D\x4E\xAC\x20" "x"s, "stem \xC3\xA9\xE4\xB8\xAD\xE2\x82\xAC"},  // 2 and 3 bytes
        {"\xFF\xFE" "x\0\x3D\xD8"s, "stem x"},             // high surrogate as the last unit
        {"\xFE\xFF\0a"s, "stem \xFE\xFF\0a"s},             // big-endian mark is raw bytes
        {" lead", "stem lead"},
        {"\tx\0y"s, "stem\tx\0y"s},
    };
    for (const Case& c : cases) EXPECT_EQ(Read(c.bytes), c.expected);
    EXPECT_EQ(Read(" ", "stem "), "stem ");
}

TEST(TextReader, FailuresReachTheCaller) {
    TempDir dir;
    TextContentProvider missing(std::make_shared<cmn::FSFile>(dir / "none.txt"));
    std::string text = "keep";
    EXPECT_THROW(missing.getTextContent(text), std::runtime_error);
    EXPECT_EQ(text, "keep");
}

TEST(TextReader, ReadsAtMost150MiB) {
    TempDir dir;
    const auto path = dir / "big.txt";
    {
        std::ofstream out(path.c_str(), std::ios::binary);
        out.seekp(TextReadCap);
        out.put('Z');  // byte 157,286,401 lies past the cap
    }
    TextContentProvider provider(std::make_shared<cmn::FSFile>(path));
    std::string text;
    provider.getTextContent(text);
    EXPECT_EQ(text.size(), TextReadCap);
    EXPECT_EQ(text.find('Z'), std::string::npos);
}

}  // namespace
