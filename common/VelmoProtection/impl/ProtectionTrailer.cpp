#include "impl/ProtectionTrailer.h"

#include <cstring>

#include <openssl/sha.h>

namespace sprot::impl {

namespace {
static_assert(SHA_DIGEST_LENGTH == ContentHashSize);

template <typename T>
T LoadLE(const std::uint8_t* p) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return static_cast<T>(value);
}

template <typename T>
void StoreLE(std::uint8_t* p, T value) {
    const auto bits = static_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

bool ReadExact(cmn::IStream& stream, void* buffer, std::uint64_t count, std::uint64_t offset) {
    return stream.Read(buffer, count, offset) == static_cast<std::int64_t>(count);
}
}  // namespace

bool ProtectionTrailer::read(std::shared_ptr<cmn::IStream> stream) {
    const std::uint64_t size = stream->GetSize();
    if (size < 4) return false;

    std::uint8_t field[4];
    if (!ReadExact(*stream, field, 4, size - 4)) return false;
    const std::uint64_t stated = LoadLE<std::uint32_t>(field);
    if (stated < MinTrailerLength || stated > size) return false;
    const std::uint64_t start = size - stated;

    std::uint8_t header[TrailerHeaderSize];
    if (!ReadExact(*stream, header, sizeof header, start)) return false;
    if (LoadLE<std::uint64_t>(header + 5) != TrailerMagic) return false;

    if (!ReadExact(*stream, field, 4, start + TrailerHeaderSize)) return false;
    const std::uint32_t count = LoadLE<std::uint32_t>(field);
    // Ids and hash must lie inside the stated length (which lies inside the stream).
    if (count > MaxTrailerIds) return false;
    const std::uint64_t idsOffset = start + TrailerHeaderSize + 4;
    const std::uint64_t idsSize = 4 * static_cast<std::uint64_t>(count);
    if (TrailerHeaderSize + 4 + idsSize + ContentHashSize > stated) return false;

    std::vector<std::uint8_t> idBytes(idsSize);
    if (idsSize && !ReadExact(*stream, idBytes.data(), idsSize, idsOffset)) return false;
    std::array<std::uint8_t, ContentHashSize> hash{};
    if (!ReadExact(*stream, hash.data(), hash.size(), idsOffset + idsSize)) return false;

    version = header[0];
    processedSize = LoadLE<std::uint32_t>(header + 1);
    magic = LoadLE<std::uint64_t>(header + 5);
    // Trailers before version 2 carried no meaningful tenant.
    tenantId = version < 2 ? -1 : LoadLE<std::int32_t>(header + 13);
    ids.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) ids[i] = LoadLE<std::int32_t>(idBytes.data() + 4 * i);
    contentHash = hash;
    return true;
}

bool ProtectionTrailer::append(std::shared_ptr<cmn::IStream> stream) const {
    if (ids.size() > MaxTrailerIds) return false;
    std::vector<std::uint8_t> bytes(length());
    std::uint8_t* p = bytes.data();
    p[0] = version;
    StoreLE(p + 1, processedSize);
    StoreLE(p + 5, magic);
    StoreLE(p + 13, tenantId);
    StoreLE(p + 17, static_cast<std::uint32_t>(ids.size()));
    p += TrailerHeaderSize + 4;
    for (const std::int32_t id : ids) {
        StoreLE(p, id);
        p += 4;
    }
    std::memcpy(p, contentHash.data(), contentHash.size());
    StoreLE(p + contentHash.size(), static_cast<std::uint32_t>(bytes.size()));

    const std::uint64_t end = stream->GetSize();
    return stream->Write(bytes.data(), bytes.size(), end) == static_cast<std::int64_t>(bytes.size());
}

void ProtectionTrailer::computeContentHash(std::shared_ptr<cmn::IStream> stream) {
    const std::uint64_t size = stream->GetSize();
    // Bytes a failed read leaves unfilled stay 0: the fingerprint is defined over the buffer.
    std::vector<std::uint8_t> buffer;
    if (size > 2 * HashEdgeSize) {
        buffer.assign(2 * HashEdgeSize, 0);
        stream->Read(buffer.data(), HashEdgeSize, 0);
        stream->Read(buffer.data() + HashEdgeSize, HashEdgeSize, size - HashEdgeSize);
    } else if (size > 0) {
        buffer.assign(size, 0);
        stream->Read(buffer.data(), size, 0);
    }
    SHA1(buffer.data(), buffer.size(), contentHash.data());
}

}  // namespace sprot::impl
