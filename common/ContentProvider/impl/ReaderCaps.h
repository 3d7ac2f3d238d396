#pragma once
// Limits the readers share, each with the reason for its value. A reader's own limits stand beside
// its code; these are the ones more than one reader keeps.

#include <cstdint>

namespace cntpvdr::impl {

// Plain text and CSV read only the first 150 MiB of a file; the rest is cut without a message.
inline constexpr std::uint64_t TextReadCap = 0x9600000;

// The most bytes that the parts of one Office document may decode to: beyond honest documents (a
// sheet of a million rows of ten cells is about 400 MB of XML), and a decompression bomb stops
// after seconds of decoding rather than the half minute that 4 GiB takes. A document that passes it
// keeps the text read before and stops with one warning.
inline constexpr std::uint64_t DecodedBudget = std::uint64_t{1} << 30;

// The most text that one Office document (Open XML, OpenDocument, Excel, Word, PowerPoint) gives, in
// bytes of UTF-8: the plain-text and CSV readers' limit, far beyond any honest document (a sheet of a
// million rows of ten numbers gives about 80 MB). A reader that reaches it keeps the text read before,
// cut at the cap, and stops with one warning. The Office Open XML reader holds the text as UTF-16
// while it reads (at most twice the cap), then once more as UTF-8: a text bomb ends well below 768 MiB.
inline constexpr std::uint64_t OfficeTextCap = TextReadCap;

// The most warnings of one document's records or parts that reach the log: a damaged document shows
// what is wrong in far fewer, and the log, emptied at 15 MiB, keeps the other documents' lines.
inline constexpr std::uint64_t MaxWarningsPerDocument = 100;

// Counts one document's warnings: the first MaxWarningsPerDocument are admitted, the rest passed
// over and counted for the one line that says so.
class WarningFlood {
public:
    bool Admit() { return ++seen <= MaxWarningsPerDocument; }
    std::uint64_t PassedOver() const { return seen > MaxWarningsPerDocument ? seen - MaxWarningsPerDocument : 0; }

private:
    std::uint64_t seen = 0;
};

}  // namespace cntpvdr::impl
