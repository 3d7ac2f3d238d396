#pragma once
// Limits the readers share, each with the reason for its value. A reader's own limits stand beside
// its code; these are the ones more than one reader keeps.

#include <cstdint>

namespace cntpvdr::impl {

// Plain text and CSV read only the first 150 MiB of a file; the rest is cut without a message.
inline constexpr std::uint64_t TextReadCap = 0x9600000;

// The most bytes that the parts of one Office document may decode to: far above any honest
// document, and it stops a decompression bomb long before memory or time run out.
inline constexpr std::uint64_t DecodedBudget = std::uint64_t{4} << 30;

// The most text one document may hold while it is read, in bytes of UTF-16: 16 Mi characters, far
// beyond any honest document. Counted as held: the text's buffer (at most this much), its regrowth
// when a 32 MiB run of text arrives near the budget, that run's own conversion and the parser's
// buffer stay under 240 MiB, so a text bomb ends below 256 MB; the finished text with its UTF-8
// copy takes at most 80 MiB.
inline constexpr std::uint64_t TextBudget = std::uint64_t{32} << 20;

}  // namespace cntpvdr::impl
