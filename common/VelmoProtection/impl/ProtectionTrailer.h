#pragma once
// The protection trailer appended to a protected file, found from the file's end through its own
// length in its last four bytes. All integers little-endian:
//   version u8 | processedSize u32 | magic u64 | tenantId i32 | count u32 | ids i32 x count |
//   contentHash 20 bytes (SHA-1) | trailerLength u32 (= 45 + 4 x count)

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Common/Stream.h"

namespace sprot::impl {

constexpr std::uint64_t TrailerMagic = 0x522741A8BD2E425BULL;
constexpr std::uint8_t TrailerVersion = 3;
constexpr std::size_t TrailerHeaderSize = 17;  // version, processedSize, magic, tenantId
constexpr std::size_t ContentHashSize = 20;
// Header, count, hash and length: the trailer without ids.
constexpr std::uint64_t TrailerFixedSize = TrailerHeaderSize + 4 + ContentHashSize + 4;
// The shortest stated length the reader accepts (the hash may then overlap the length field).
constexpr std::uint64_t MinTrailerLength = 41;
// Ids name who protected a file, a short list in practice; the bound keeps a hostile tail from
// sizing a huge allocation, and the writer refuses longer lists so every trailer written reads back.
constexpr std::uint32_t MaxTrailerIds = 1u << 20;
// How much of a content the fingerprint reads from each end.
constexpr std::uint64_t HashEdgeSize = 1024;

struct ProtectionTrailer {
    std::uint8_t version = TrailerVersion;
    std::uint32_t processedSize = 0;  // content bytes, from offset 0, that the transform rewrote
    std::uint64_t magic = TrailerMagic;
    std::int32_t tenantId = -1;  // -1: none
    std::vector<std::int32_t> ids;
    std::array<std::uint8_t, ContentHashSize> contentHash{};

    // True when the stream ends with a trailer, which is then in this record.
    bool read(std::shared_ptr<cmn::IStream> stream);
    // Writes the record as a trailer at the stream's end; false when a write fell short.
    bool append(std::shared_ptr<cmn::IStream> stream) const;
    // Sets contentHash from the stream's present content: SHA-1 of all of it up to 2048 bytes,
    // else of its first and last 1024 bytes.
    void computeContentHash(std::shared_ptr<cmn::IStream> stream);

    // 45 + 4 x the number of ids.
    std::uint64_t length() const { return TrailerFixedSize + 4 * static_cast<std::uint64_t>(ids.size()); }
};

}  // namespace sprot::impl
