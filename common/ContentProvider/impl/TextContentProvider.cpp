#include "TextContentProvider.h"

#include <vector>

#include <boost/locale/encoding_utf.hpp>

#include "Common/Helpers.h"
#include "ContentProvider/Composer.h"
#include "ContentProvider/ContentResolver.h"
#include "ContentProvider/JoinText.h"
#include "ReaderCaps.h"

namespace cntpvdr::impl {

std::string DecodePlainText(const std::uint8_t* data, std::size_t n) {
    if (n >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        return std::string(reinterpret_cast<const char*>(data) + 3, n - 3);
    if (n >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        std::u16string units((n - 2) / 2, u'\0');
        for (std::size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<char16_t>(data[2 + 2 * i] | (data[3 + 2 * i] << 8));
        return boost::locale::conv::utf_to_utf<char>(units, boost::locale::conv::skip);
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
