#include "WordContentProvider.h"

#include <algorithm>
#include <array>
#include <istream>
#include <sstream>
#include <stdexcept>

#include "Common/ByteCursor.h"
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
// Room reserved ahead for the text, at most: a hint from the header, which a damaged file can inflate;
// a longer text grows as it is read.
constexpr std::uint32_t ReserveCap = 16 << 20;

// Text bytes are 0x20 to 0x80; every other byte is formatting or a control and becomes a space.
void AppendNarrowChar(std::uint8_t byte, std::string& text) {
    text.push_back(byte >= 0x20 && byte <= 0x80 ? static_cast<char>(byte) : ' ');
}

// One UTF-16 unit on its own: a unit below 0x100 goes by the 8-bit rule; half of a surrogate pair
// yields nothing, since it is converted without its partner.
void AppendWideChar(std::uint8_t low, std::uint8_t high, std::string& text) {
    if (high == 0) {
        AppendNarrowChar(low, text);
        return;
    }
    const unsigned unit = static_cast<unsigned>(high) << 8 | low;
    if (unit >= 0xD800 && unit <= 0xDFFF) return;
    if (unit < 0x800) {
        text.push_back(static_cast<char>(0xC0 | unit >> 6));
    } else {
        text.push_back(static_cast<char>(0xE0 | unit >> 12));
        text.push_back(static_cast<char>(0x80 | (unit >> 6 & 0x3F)));
    }
    text.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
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

void AppendWordBlock(std::span<const std::uint8_t> block, std::string& text) {
    if (block.empty() || block[0] == 0) return;
    if (!LooksWide(block)) {
        for (const std::uint8_t byte : block) AppendNarrowChar(byte, text);
        return;
    }
    const std::size_t pairs = block.size() / 2;
    for (std::size_t i = 0; i < pairs; ++i) AppendWideChar(block[2 * i], block[2 * i + 1], text);
    // A block of odd length leaves its last byte without a partner: it is taken on its own.
    if (block.size() % 2 != 0) AppendNarrowChar(block.back(), text);
}

void ExtractWordText(Excel::Stream& stream, std::uint32_t streamSize, std::string& text, std::uint64_t cap) {
    // Missing header bytes of a short stream read as 0xFF, like every read past its end.
    std::array<std::uint8_t, HeaderSize> header{};
    for (std::uint8_t& byte : header) byte = static_cast<std::uint8_t>(stream.readByte());
    const auto begin = cmn::LoadLE<std::uint32_t>(header.data() + TextBeginAt);
    const auto end = cmn::LoadLE<std::uint32_t>(header.data() + TextEndAt);
    if (end > streamSize || begin > streamSize || begin > end) throw WrongHeader(streamSize, begin, end);

    text.reserve(text.size() + 1 + std::min(end - begin, ReserveCap));
    const std::size_t start = text.size();
    text.push_back(' ');
    stream.seek(static_cast<int>(begin), 0);
    std::array<std::uint8_t, BlockSize> block{};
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
        AppendWordBlock(std::span(block.data(), got), text);
        if (text.size() - start > cap) {
            CutUtf8(text, start + cap);
            throw BudgetStop("text", cap);
        }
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
