#include "Common/JoinText.h"

#include <algorithm>

#include <boost/locale/encoding_utf.hpp>

namespace cmn {

bool IsNarrowSpace(unsigned char c) { return c == 0x20 || (c >= 0x09 && c <= 0x0D); }

bool IsWideSpace(char16_t c) {
    if (c < 0x100) return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0;
    // The Unicode space characters above Latin-1 (the C locale's classification knows none of them).
    return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

namespace {
template <typename String, typename Piece, typename IsSpace>
void Join(String& text, const Piece& piece, IsSpace isSpace) {
    if (piece.empty()) return;
    if (text.empty()) {
        text = piece;
        return;
    }
    const bool pieceStartsSpace = isSpace(piece.front());
    if (!isSpace(text.back()) && !pieceStartsSpace) text.push_back(' ');
    if (isSpace(text.back()) && pieceStartsSpace && piece.size() == 1) return;
    text += piece;
}
}  // namespace

void JoinTextView(std::string& text, std::string_view piece) {
    Join(text, piece, [](char c) { return IsNarrowSpace(static_cast<unsigned char>(c)); });
}

void JoinText(std::string& text, const std::string& piece) { JoinTextView(text, piece); }

void JoinWideText(std::u16string& text, const std::u16string& piece) { Join(text, piece, IsWideSpace); }

void AppendUtf8AsUtf16(std::u16string& out, const char* text, std::size_t length) {
    // Most markup text is ASCII: it is widened directly, and the rest goes to the converter in blocks,
    // so a long text needs no second copy of itself. A block ends after an ASCII byte where one is
    // near: no sequence, valid or not, reaches across such a seam, so the blocks convert exactly as the
    // whole would. Failing that it ends before a lead byte, which holds for valid text.
    constexpr std::size_t Block = std::size_t{1} << 16;
    constexpr std::size_t AsciiSearch = 64;
    const auto byte = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t at = 0;
    while (at < length) {
        std::size_t ascii = at;
        while (ascii < length && byte(ascii) < 0x80) ++ascii;
        if (ascii > at) {
            const std::size_t start = out.size();
            out.resize(start + (ascii - at));
            std::copy(text + at, text + ascii, out.begin() + static_cast<std::ptrdiff_t>(start));
            at = ascii;
        }
        if (at == length) break;
        std::size_t end = length;
        if (length - at > Block) {
            end = at + Block;
            std::size_t seam = end;
            while (seam > end - AsciiSearch && byte(seam - 1) >= 0x80) --seam;
            if (byte(seam - 1) < 0x80) {
                end = seam;
            } else {
                for (int back = 0; back < 3 && (byte(end) & 0xC0) == 0x80; ++back) --end;
            }
        }
        out += boost::locale::conv::utf_to_utf<char16_t>(text + at, text + end, boost::locale::conv::skip);
        at = end;
    }
}

void JoinUtf8AsUtf16(std::u16string& text, const char* piece, std::size_t length) {
    const std::size_t before = text.size();
    AppendUtf8AsUtf16(text, piece, length);
    if (before == 0 || text.size() == before) return;
    // The joining rule at the seam, settled in place.
    const bool pieceStartsSpace = IsWideSpace(text[before]);
    if (!IsWideSpace(text[before - 1]) && !pieceStartsSpace)
        text.insert(before, 1, u' ');
    else if (IsWideSpace(text[before - 1]) && pieceStartsSpace && text.size() == before + 1)
        text.pop_back();
}

std::u16string Utf8ToUtf16(const char* text, std::size_t length) {
    std::u16string out;
    AppendUtf8AsUtf16(out, text, length);
    return out;
}

}  // namespace cmn
