#include "WpdContentProvider.h"

#include <stdexcept>
#include <string_view>
#include <vector>

#include <libwpd/libwpd.h>
#include <librevenge-generators/librevenge-generators.h>
#include <librevenge/librevenge.h>

#include "Common/Helpers.h"
#include "ContentProvider/Composer.h"
#include "ContentProvider/ContentResolver.h"

namespace cntpvdr::impl {

namespace {

// Appends one space and the document's text as the plain-text generator writes it; throws on every
// failure before anything is appended.
void AppendWpdText(cmn::IStream& stream, std::string& text) {
    const std::uint64_t size = stream.GetSize();
    if (size == 0) throw std::runtime_error("Zero stream!!!");
    if (size > WpdContentProvider::MaxSize)
        throw cmn::MakeRuntimeError("WordPerfect file of ", size, " bytes is too large, the limit is ",
                                    WpdContentProvider::MaxSize, " bytes");

    std::unique_ptr<librevenge::RVNGBinaryData> data;
    {
        std::vector<unsigned char> buffer(size);
        const std::int64_t r = stream.Read(buffer.data(), size, 0);
        if (r < 0 || static_cast<std::uint64_t>(r) != size)
            throw cmn::MakeRuntimeError("Read ", r, " of ", size, " bytes of the WordPerfect file");
        data = std::make_unique<librevenge::RVNGBinaryData>(buffer.data(), static_cast<unsigned long>(size));
    }  // the binary data keeps its own copy: drop ours before parsing

    librevenge::RVNGInputStream* input = data->getDataStream();
    const libwpd::WPDConfidence confidence = libwpd::WPDocument::isFileFormatSupported(input);
    if (confidence != libwpd::WPD_CONFIDENCE_EXCELLENT)
        throw cmn::MakeRuntimeError("Unsupported wpd format, error=", static_cast<int>(confidence));

    librevenge::RVNGString document;
    librevenge::RVNGTextTextGenerator generator(document, false);
    const libwpd::WPDResult result = libwpd::WPDocument::parse(input, &generator, nullptr);
    if (result != libwpd::WPD_OK) throw cmn::MakeRuntimeError("Wpd parser error=", static_cast<int>(result));
    const std::string_view generated(document.cstr());
    text.reserve(text.size() + 1 + generated.size());  // both appends or neither
    text += ' ';
    text += generated;
}

}  // namespace

void WpdContentProvider::getTextContent(std::string& text) {
    GuardReader(*file, "cntpvdr::impl::WpdContentProvider::getTextContent", [&] {
        const std::shared_ptr<cmn::IStream> stream = file->Open();
        AppendWpdText(*stream, text);
    });
}

std::shared_ptr<IContentProvider> CreateWpdProvider(std::shared_ptr<cmn::IFile> file) {
    return MakeReaderChain<WpdContentProvider>(std::move(file));
}

}  // namespace cntpvdr::impl
