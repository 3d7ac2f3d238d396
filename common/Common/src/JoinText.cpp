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
    // Most markup text is ASCII: widen it directly and leave the rest to the converter.
    std::size_t i = 0;
    while (i < length && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    const std::size_t start = out.size();
    out.resize(start + i);
    std::copy(text, text + i, out.begin() + static_cast<std::ptrdiff_t>(start));
    if (i < length)
        out += boost::locale::conv::utf_to_utf<char16_t>(text + i, text + length, boost::locale::conv::skip);
}

std::u16string Utf8ToUtf16(const char* text, std::size_t length) {
    std::u16string out;
    AppendUtf8AsUtf16(out, text, length);
    return out;
}

void AppendCodePointAsUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace cmn
