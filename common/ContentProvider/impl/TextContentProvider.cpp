#include "TextContentProvider.h"

#include <vector>

#include "Common/Helpers.h"
#include "Common/JoinText.h"
#include "ContentProvider/Composer.h"
#include "ContentProvider/ContentResolver.h"
#include "ContentProvider/JoinText.h"
#include "ReaderCaps.h"

namespace cntpvdr::impl {

std::string DecodePlainText(const std::uint8_t* data, std::size_t n) {
    if (n >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        return std::string(reinterpret_cast<const char*>(data) + 3, n - 3);
    if (n >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        // An odd last byte is dropped. The UTF-8 length is counted first (a half of a pair as 2 bytes, exact
        // for well-formed text), so the text is written in place into a string of that size.
        const std::size_t units = (n - 2) / 2;
        const std::uint8_t* const first = data + 2;
        const std::uint8_t* const last = first + 2 * units;
        std::size_t size = 0;
        for (const std::uint8_t* unit = first; unit != last; unit += 2) {
            const unsigned u = unit[0] | unit[1] << 8;
            size += u < 0x80 ? 1 : u < 0x800 || (u >= 0xD800 && u <= 0xDFFF) ? 2 : 3;
        }
        std::string text(size, '\0');
        char* out = text.data();
        cmn::Utf16ToUtf8 decoder;  // a half without its partner drops only itself
        for (const std::uint8_t* unit = first; unit != last; unit += 2)
            out += decoder.Put(static_cast<char16_t>(unit[0] | unit[1] << 8), out);
        text.resize(static_cast<std::size_t>(out - text.data()));
        return text;
    }
    return std::string(reinterpret_cast<const char*>(data), n);
}

void TextContentProvider::getTextContent(std::string& text) {
    const std::shared_ptr<cmn::IStream> stream = file->Open();
    std::vector<std::uint8_t> bytes;
    cmn::StreamToBin(*stream, bytes, TextReadCap, ChunkSize);
    const std::string piece = DecodePlainText(bytes.data(), bytes.size());
    std::vector<std::uint8_t>().swap(bytes);  // hold at most two copies of a large file at once
    JoinText(text, piece);
}

std::shared_ptr<IContentProvider> CreateTextProvider(std::shared_ptr<cmn::IFile> file) {
    return MakeReaderChain<TextContentProvider>(std::move(file));
}

}  // namespace cntpvdr::impl
