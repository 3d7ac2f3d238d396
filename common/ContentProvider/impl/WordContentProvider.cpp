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

// What one byte of a block tells about it.
enum ByteClass : std::uint8_t {
    // Never in 8-bit text: 0, the control bytes that are not Word's marks (Word uses 0x01 to 0x08, tab,
    // 0x0B to 0x0E, 0x13 to 0x15, 0x1E and 0x1F) and the five bytes Windows-1252 leaves undefined. As
    // one half of a UTF-16 unit they are common: 0 in every unit below U+0100 and U+xx00, the rest in
    // Thai letters and in about one CJK ideograph of eight.
    NeverNarrow = 1,
    // The low byte of 、。〃〄々〆〈 (U+3001 to U+3006, U+3008). Read as 8-bit they would be a picture,
    // note or object mark followed by the digit 0. The other marks of U+3000 to U+303F are left out:
    // as 8-bit they read as a tab, cell or paragraph mark, field end, hyphen or digit before a 0.
    CjkMarkLow = 2,
    // The low byte of the fullwidth punctuation and digits U+FF01 to U+FF1F: as 8-bit, a control byte
    // followed by ÿ.
    FullwidthLow = 4,
};

constexpr std::array<std::uint8_t, 256> MakeByteClasses() {
    std::array<std::uint8_t, 256> classes{};
    for (const int b : {0x00, 0x0A, 0x0F, 0x10, 0x11, 0x12, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x81,
                        0x8D, 0x8F, 0x90, 0x9D})
        classes[b] |= NeverNarrow;
    for (const int b : {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x08}) classes[b] |= CjkMarkLow;
    for (int b = 0x01; b <= 0x1F; ++b) classes[b] |= FullwidthLow;
    return classes;
}

constexpr std::array<std::uint8_t, 256> ByteClasses = MakeByteClasses();

std::runtime_error WrongHeader(std::uint32_t size, std::uint32_t begin, std::uint32_t end) {
    std::ostringstream message;
    message << "Wrong WORD header. (sz=" << static_cast<std::int32_t>(size) << ", b=" << begin << "], e=" << end
            << ")";
    return std::runtime_error(message.str());
}

}  // namespace

// One pass over the block's units (low byte, high byte). Latin 8-bit prose holds none of the signs and
// stays 8-bit; UTF-16 with a space, digit, tab, paragraph or cell mark, or with U+xx00, has a 0 byte in
// a unit that is not 0.
bool LooksLikeUtf16(std::span<const std::uint8_t> block) {
    for (std::size_t j = 0; j + 1 < block.size(); j += 2) {
        const std::uint8_t low = block[j], high = block[j + 1];
        const std::uint8_t lowClass = ByteClasses[low];
        if (((lowClass | ByteClasses[high]) & NeverNarrow) && (low | high) != 0) return true;
        if (high == 0x30 && (lowClass & CjkMarkLow)) return true;
        if (high == 0xFF && (lowClass & FullwidthLow)) return true;
    }
    return false;
}

void WordTextBlocks::Append(std::span<const std::uint8_t> block, std::string& text) {
    if (!LooksLikeUtf16(block)) {
        // Only a UTF-16 block right after it may complete a high surrogate that ended the last block.
        wide.Reset();
        // An 8-bit block that starts with 0 is dropped whole; so a block of zeros adds nothing.
        if (!block.empty() && block[0] != 0)
            for (const std::uint8_t byte : block) AppendNarrowChar(byte, text);
        return;
    }
    // A UTF-16 block is read from its first unit, whatever that is: U+xx00 and the low half of a pair
    // that the block edge split have a first byte of 0.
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
        const CompoundFile::DirectoryEntry entry = container.findStream({u"WordDocument"});
        CompoundFile::Stream stream = container.openStream(entry);
        ExtractWordText(stream, static_cast<std::uint32_t>(entry.size), text);
    });
}

std::shared_ptr<IContentProvider> CreateWordProvider(std::shared_ptr<cmn::IFile> file) {
    return MakeReaderChain<WordContentProvider>(std::move(file));
}

}  // namespace cntpvdr::impl
