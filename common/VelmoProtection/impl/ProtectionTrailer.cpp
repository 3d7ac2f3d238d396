/*
 * Finds, checks and writes the record that ends a protected stream, and computes the content hash
 * stored in it. The last four bytes state the record's whole length, so read works backwards from
 * the end of the stream to the header, then forwards through the ids and the hash. append writes
 * the same little-endian layout, so the offsets in both must change together.
 */
#include "impl/ProtectionTrailer.h"

#include <cstring>

#include <openssl/sha.h>

#include "Common/ByteCursor.h"

namespace sprot::impl {

// SHA1 writes SHA_DIGEST_LENGTH bytes straight into contentHash, so the array must have that size.
static_assert(SHA_DIGEST_LENGTH == ContentHashSize);

// Members are assigned only after the last check, so a false result leaves the trailer as it was.
bool ProtectionTrailer::read(std::shared_ptr<cmn::IStream> stream) {
    const std::uint64_t size = stream->GetSize();
    if (size < 4) return false;

    std::uint8_t field[4];
    if (!cmn::ReadExactAt(*stream, field, 4, size - 4)) return false;
    const std::uint64_t stated = cmn::LoadLE<std::uint32_t>(field);
    // Keeps the subtraction below from wrapping when the last four bytes are ordinary content.
    if (stated < MinTrailerLength || stated > size) return false;
    const std::uint64_t start = size - stated;

    std::uint8_t header[TrailerHeaderSize];
    if (!cmn::ReadExactAt(*stream, header, sizeof header, start)) return false;
    // The magic follows one version byte and four bytes of processedSize, hence offset 5.
    if (cmn::LoadLE<std::uint64_t>(header + 5) != TrailerMagic) return false;

    if (!cmn::ReadExactAt(*stream, field, 4, start + TrailerHeaderSize)) return false;
    const std::uint32_t count = cmn::LoadLE<std::uint32_t>(field);
    // Ids and hash must lie inside the stated length (which lies inside the stream).
    if (count > MaxTrailerIds) return false;
    const std::uint64_t idsOffset = start + TrailerHeaderSize + 4;
    const std::uint64_t idsSize = 4 * static_cast<std::uint64_t>(count);
    // The closing length field is not counted: two ids need 17 + 4 + 8 + 20 = 49 bytes here, while
    // append states 53.
    if (TrailerHeaderSize + 4 + idsSize + ContentHashSize > stated) return false;

    std::vector<std::uint8_t> idBytes(idsSize);
    if (idsSize && !cmn::ReadExactAt(*stream, idBytes.data(), idsSize, idsOffset)) return false;
    std::array<std::uint8_t, ContentHashSize> hash{};
    if (!cmn::ReadExactAt(*stream, hash.data(), hash.size(), idsOffset + idsSize)) return false;

    // The cursor moves on with each read, so these calls must stay in the order of the stored
    // fields.
    cmn::ByteCursor fields(header, sizeof header);
    version = fields.U8();
    processedSize = fields.U32();
    magic = fields.U64();
    // Trailers before version 2 carried no meaningful tenant.
    const auto tenant = fields.Read<std::int32_t>();
    tenantId = version < 2 ? -1 : tenant;
    ids.resize(count);
    cmn::ByteCursor idFields(idBytes);
    for (auto& id : ids) id = idFields.Read<std::int32_t>();
    contentHash = hash;
    return true;
}

bool ProtectionTrailer::append(std::shared_ptr<cmn::IStream> stream) const {
    if (ids.size() > MaxTrailerIds) return false;
    std::vector<std::uint8_t> bytes(length());
    std::uint8_t* p = bytes.data();
    p[0] = version;
    cmn::StoreLE(p + 1, processedSize);
    cmn::StoreLE(p + 5, magic);
    cmn::StoreLE(p + 13, tenantId);
    cmn::StoreLE(p + 17, static_cast<std::uint32_t>(ids.size()));
    p += TrailerHeaderSize + 4;
    for (const std::int32_t id : ids) {
        cmn::StoreLE(p, id);
        p += 4;
    }
    std::memcpy(p, contentHash.data(), contentHash.size());
    // The stated length includes these four bytes, so read can subtract it from the stream size to
    // find the start.
    cmn::StoreLE(p + contentHash.size(), static_cast<std::uint32_t>(bytes.size()));

    const std::uint64_t end = stream->GetSize();
    // A partial write returns false and stays in the stream; the caller has to cut it off, as
    // encrypt does.
    return stream->Write(bytes.data(), bytes.size(), end) == static_cast<std::int64_t>(bytes.size());
}

// Contents up to twice HashEdgeSize are hashed whole, larger ones by their first and last
// HashEdgeSize bytes. An empty stream gives the SHA-1 of no bytes.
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
