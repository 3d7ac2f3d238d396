#include "WordstarContentProvider.h"

#include <stdexcept>
#include <vector>

#include "ContentProvider/Composer.h"
#include "ContentProvider/ContentResolver.h"

namespace cntpvdr::impl {

namespace {

[[noreturn]] void UnexpectedEnd() { throw std::runtime_error("Unexpected Wordstar document end"); }

// Byte access by absolute offset through a window of the stream, so the scan costs one read per
// window instead of one per byte. A byte the stream cannot deliver ends the document.
class ByteWindow {
public:
    ByteWindow(cmn::IStream& stream, std::uint64_t size) : stream(stream), size(size), buffer(WindowSize) {}

    std::uint8_t At(std::uint64_t pos) {
        if (pos >= size) UnexpectedEnd();
        if (pos < start || pos >= start + filled) Fill(pos);
        return buffer[pos - start];
    }

private:
    static constexpr std::size_t WindowSize = 64 * 1024;

    void Fill(std::uint64_t pos) {
        const std::uint64_t want = std::min<std::uint64_t>(WindowSize, size - pos);
        const std::int64_t r = stream.Read(buffer.data(), want, pos);
        start = pos;
        filled = r > 0 ? static_cast<std::uint64_t>(r) : 0;
        if (filled == 0) UnexpectedEnd();
    }

    cmn::IStream& stream;
    const std::uint64_t size;
    std::vector<std::uint8_t> buffer;
    std::uint64_t start = 0;
    std::uint64_t filled = 0;
};

}  // namespace

void ExtractWordstarText(cmn::IStream& stream, std::uint64_t size, std::string& text) {
    if (size == 0) UnexpectedEnd();
    ByteWindow bytes(stream, size);
    bool kept = false;
    std::uint64_t pos = 0;
    for (;;) {
        const std::uint8_t c = bytes.At(pos);
        std::uint64_t next = pos + 1;
        switch (c) {
            case 0x1A:
                return;
            case 0x1B:
                next = pos + 3;
                break;
            case 0x1D: {
                const std::uint64_t length = bytes.At(pos + 1) | (static_cast<std::uint64_t>(bytes.At(pos + 2)) << 8);
                next = pos + 3 + length;
                break;
            }
            case 0xAE:
                while (bytes.At(next) != 0xAF) ++next;
                ++next;
                break;
            default:
                // A dot command occupies a whole line: only a '.' that begins a line starts one.
                if (c == '.' && (pos == 0 || bytes.At(pos - 1) == 0x0A)) {
                    while (bytes.At(next) != 0x0A) ++next;
                    ++next;
                    break;
                }
                if (!kept) {
                    text.push_back(' ');
                    kept = true;
                }
                text.push_back(static_cast<char>(c));
                break;
        }
        if (next >= size) UnexpectedEnd();
        pos = next;
    }
}

void WordstarContentProvider::getTextContent(std::string& text) {
    GuardReader(*file, "cntpvdr::impl::WordstarContentProvider::getTextContent", [&] {
        const std::shared_ptr<cmn::IStream> stream = file->Open();
        ExtractWordstarText(*stream, stream->GetSize(), text);
    });
}

std::shared_ptr<IContentProvider> CreateWordstarProvider(std::shared_ptr<cmn::IFile> file) {
    return MakeReaderChain<WordstarContentProvider>(std::move(file));
}

}  // namespace cntpvdr::impl
