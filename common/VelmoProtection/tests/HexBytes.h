#pragma once
// Bytes written as hex or text, and patterned bytes, for the protection tests.

#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport/MemoryStream.h"

namespace testing_support {

using ts::Bytes;

inline Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string ToHex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Bytes that repeat only every 251 positions, so misplaced blocks show.
inline Bytes Pattern(std::size_t size) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>((i * 7 + i / 251) % 256);
    return out;
}

}  // namespace testing_support
