#include "zip/ZipStreams.h"

#include <vector>

#include <zlib.h>

namespace zip_detail {

std::uint32_t Crc32Byte(std::uint32_t crc, unsigned char byte) {
    static const z_crc_t* const table = get_crc_table();
    return static_cast<std::uint32_t>(table[(crc ^ byte) & 0xFF]) ^ (crc >> 8);
}

std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const Bytef*>(data);
    uLong value = crc;
    while (size > 0) {
        const auto piece = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        value = crc32(value, bytes, piece);
        bytes += piece;
        size -= piece;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace zip_detail

void CopyStreamInChunks(std::istream& in, std::ostream& out, std::size_t chunkSize) {
    if (chunkSize == 0) return;
    std::vector<char> chunk(chunkSize, 0);
    for (;;) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunkSize));
        const std::streamsize got = in.gcount();
        if (got > 0) out.write(chunk.data(), got);
        if (got != static_cast<std::streamsize>(chunkSize)) break;
    }
}
