#pragma once
// The joining rule: how a piece of text is glued to the text gathered so far. One rule for every
// reader, narrow (UTF-8 bytes) and wide (UTF-16).

#include <cstddef>
#include <string>
#include <string_view>

namespace cmn {

// Appends piece to text: at most one space is inserted at the seam, when neither side is
// whitespace; a single whitespace piece after whitespace is dropped.
void JoinText(std::string& text, const std::string& piece);
void JoinWideText(std::u16string& text, const std::u16string& piece);
// The same rule for a piece that is not held in a string of its own.
void JoinTextView(std::string& text, std::string_view piece);

bool IsNarrowSpace(unsigned char c);
bool IsWideSpace(char16_t c);

// Appends UTF-8 bytes as UTF-16; invalid sequences are dropped.
void AppendUtf8AsUtf16(std::u16string& out, const char* text, std::size_t length);
std::u16string Utf8ToUtf16(const char* text, std::size_t length);
// Joins UTF-8 bytes to UTF-16 text by the joining rule, as JoinWideText(text, Utf8ToUtf16(...)) does,
// without a copy of the piece.
void JoinUtf8AsUtf16(std::u16string& text, const char* piece, std::size_t length);

// Writes one code point (not a surrogate, at most U+10FFFF) as UTF-8 at out, which has room for 4
// bytes; returns the bytes written. Inline: the binary readers call it for every character.
inline std::size_t EncodeUtf8(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// Appends one code point (not a surrogate, at most U+10FFFF) as UTF-8.
inline void AppendCodePointAsUtf8(std::string& out, char32_t c) {
    char bytes[4];
    out.append(bytes, EncodeUtf8(c, bytes));
}

// UTF-16 units from a file to UTF-8, one unit at a time: a surrogate pair gives its character; a half
// without its partner drops only itself, never the unit after it.
class Utf16ToUtf8 {
public:
    // Writes at out (room for 4 bytes) what unit completes; returns the bytes written.
    std::size_t Put(char16_t unit, char* out) {
        if (high != 0 && unit >= 0xDC00 && unit <= 0xDFFF) {
            const char32_t c = 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (unit - 0xDC00);
            high = 0;
            return EncodeUtf8(c, out);
        }
        high = 0;
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            if (unit <= 0xDBFF) high = unit;  // waits for its low half
            return 0;
        }
        return EncodeUtf8(unit, out);
    }
    void Put(char16_t unit, std::string& out) {
        char bytes[4];
        out.append(bytes, Put(unit, bytes));
    }
    // Drops a high half still waiting for its partner.
    void Reset() { high = 0; }

private:
    char16_t high = 0;
};

}  // namespace cmn
