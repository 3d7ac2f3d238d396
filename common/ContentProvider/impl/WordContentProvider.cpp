#include "WordContentProvider.h"

#include <algorithm>
#include <array>
#include <istream>
#include <sstream>
#include <stdexcept>

#include "Common/ByteCursor.h"
#include "Common/JoinText.h"
#include "ContentProvider/Composer.h"
#include "ContentProvider/ContentResolver.h"
#include "FileWindow.h"
#include "xls/CompoundFile.h"

namespace cntpvdr::impl {

namespace {

// The text is read and guessed at in blocks of this many bytes.
constexpr std::uint32_t BlockSize = 256;
// The stream header holds the text's begin and end offsets at these positions.
constexpr std::size_t HeaderSize = 32;
constexpr std::size_t TextBeginAt = 24;
constexpr std::size_t TextEndAt = 28;
// The header's flags word; with this bit set the text is encrypted and its bytes mean nothing as they are.
constexpr std::size_t FlagsAt = 10;
constexpr std::uint16_t EncryptedFlag = 0x0100;
// Room reserved ahead for the text, at most: a hint from the header, which a damaged file can inflate;
// a longer text grows as it is read.
constexpr std::uint32_t ReserveCap = 16 << 20;

// 8-bit text in these files is in Windows-1252: 0x80 to 0x9F hold the euro sign, the curly quotes,
// the dashes and a few more; the five bytes it leaves undefined are 0.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// A character below U+0100: controls and formatting (below U+0020, U+0080 to U+009F) and the
// no-break space become spaces; the rest is text. Always inlined: it runs for nearly every character,
// and a call costs more than the work.
[[gnu::always_inline]] inline void AppendLatin1(char16_t c, std::string& text) {
    if (c < 0x20 || (c >= 0x80 && c <= 0xA0))
        text.push_back(' ');
    else
        cmn::AppendCodePointAsUtf8(text, c);
}

// One byte of 8-bit text, read in Windows-1252; a byte the code page leaves undefined becomes a space.
void AppendNarrowChar(std::uint8_t byte, std::string& text) {
    if (byte < 0x80 || byte > 0x9F) {
        AppendLatin1(byte, text);
        return;
    }
    const char16_t c = Cp1252High[byte - 0x80];
    if (c == 0)
        text.push_back(' ');
    else
        cmn::AppendCodePointAsUtf8(text, c);
}

// One UTF-16 unit. Units below U+0100 follow the 8-bit rules and end a pending high surrogate; the
// rest go through the decoder, which joins a surrogate pair and drops a half without its partner.
void AppendWideChar(std::uint8_t low, std::uint8_t high, cmn::Utf16ToUtf8& decoder, std::string& text) {
    const char16_t unit = static_cast<char16_t>(high << 8 | low);
    if (unit < 0x100) {
        decoder.Reset();
        AppendLatin1(unit, text);
    } else {
        decoder.Put(unit, text);
    }
}

// The punctuation of the classic "C" locale: printable, neither letter, digit nor space.
bool IsAsciiPunct(std::uint8_t c) {
    return c > 0x20 && c < 0x7F && !(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z');
}

bool LooksWide(std::span<const std::uint8_t> block) {
    for (std::size_t j = 0; j + 1 < block.size(); j += 2) {
        const std::uint8_t c = block[j];
        if ((c == 0x20 || c == 0x0D || IsAsciiPunct(c)) && block[j + 1] == 0) return true;
    }
    return false;
}

std::runtime_error WrongHeader(std::uint32_t size, std::uint32_t begin, std::uint32_t end) {
    std::ostringstream message;
    message << "Wrong WORD header. (sz=" << static_cast<std::int32_t>(size) << ", b=" << begin << "], e=" << end
            << ")";
    return std::runtime_error(message.str());
}

}  // namespace

void WordTextBlocks::Append(std::span<const std::uint8_t> block, std::string& text) {
    const bool dropped = block.empty() || block[0] == 0;
    if (dropped || !LooksWide(block)) {
        // Only a UTF-16 block right after it may complete a high surrogate that ended the last block.
        wide.Reset();
        if (!dropped)
            for (const std::uint8_t byte : block) AppendNarrowChar(byte, text);
        return;
    }
    const std::size_t pairs = block.size() / 2;
    for (std::size_t i = 0; i < pairs; ++i) AppendWideChar(block[2 * i], block[2 * i + 1], wide, text);
    // A block of odd length leaves its last byte without a partner: it is taken as a unit on its own,
    // U+0000 to U+00FF.
    if (block.size() % 2 != 0) {
        wide.Reset();
        AppendLatin1(block.back(), text);
    }
}

void ExtractWordText(Excel::Stream& stream, std::uint32_t streamSize, std::string& text, std::uint64_t cap) {
    // Missing header bytes of a short stream read as 0xFF, like every read past its end.
    std::array<std::uint8_t, HeaderSize> header{};
    for (std::uint8_t& byte : header) byte = static_cast<std::uint8_t>(stream.readByte());
    const auto begin = cmn::LoadLE<std::uint32_t>(header.data() + TextBeginAt);
    const auto end = cmn::LoadLE<std::uint32_t>(header.data() + TextEndAt);
    if (end > streamSize || begin > streamSize || begin > end) throw WrongHeader(streamSize, begin, end);
    // The header itself is never encrypted, so its offsets are checked first.
    if (cmn::LoadLE<std::uint16_t>(header.data() + FlagsAt) & EncryptedFlag)
        throw std::runtime_error("This file is protected. Decryption is not implemented yet.");

    text.reserve(text.size() + 1 + std::min(end - begin, ReserveCap));
    const std::size_t start = text.size();
    text.push_back(' ');
    stream.seek(static_cast<int>(begin), 0);
    std::array<std::uint8_t, BlockSize> block{};
    WordTextBlocks blocks;
    std::uint32_t left = end - begin;
    while (left != 0) {
        const std::uint32_t want = std::min(left, BlockSize);
        std::uint32_t got = 0;
        // A stream that holds less than its entry declares ends the text where its bytes end, so a
        // huge claimed range costs only what is really there.
        while (got < want) {
            const auto byte = static_cast<std::uint8_t>(stream.readByte());
            if (stream.atEnd()) break;
            block[got++] = byte;
        }
        blocks.Append(std::span(block.data(), got), text);
        StopAtTextCap(text, start, cap);
        if (got < want) return;
        left -= want;
    }
}

void WordContentProvider::getTextContent(std::string& text) {
    GuardReader(*file, "cntpvdr::impl::WordContentProvider::getTextContent", [&] {
        FileWindow window(file->Open());
        std::istream in(&window);
        CompoundFile::Container container(&in, "<custom-stream>");
        const CompoundFile::DirectoryEntry entry = container.findEntry(u"WordDocument");
        CompoundFile::Stream stream = container.openStream(entry);
        ExtractWordText(stream, static_cast<std::uint32_t>(entry.size), text);
    });
}

std::shared_ptr<IContentProvider> CreateWordProvider(std::shared_ptr<cmn::IFile> file) {
    return MakeReaderChain<WordContentProvider>(std::move(file));
}

}  // namespace cntpvdr::impl
