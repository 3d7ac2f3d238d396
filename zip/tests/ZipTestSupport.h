#pragma once
// Test helpers: a builder of small (and deliberately damaged) archives and readers of whole streams.

#include <cstdint>
#include <cstring>
#include <istream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "TestSupport/Files.h"
#include "zip/Compression.h"

namespace ziptest {

inline boost::filesystem::path ZipFixture(const std::string& name) {
    return ts::FixturePath("zip/tests/fixtures/" + name);
}

inline std::string ReadAll(std::istream& in) {
    std::string out;
    char buffer[4096];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) out.append(buffer, static_cast<std::size_t>(in.gcount()));
    return out;
}

inline std::uint32_t Crc32(const std::string& data) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

inline void Put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// One entry of a hand-built archive. Unset sizes and CRC are computed from data (the stored bytes).
struct TestEntry {
    std::string name;
    std::string data;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint16_t versionNeeded = 20;
    std::uint16_t modTime = 0;
    std::optional<std::uint32_t> crc;
    std::optional<std::uint32_t> uncompressedSize;
    std::uint32_t externalAttributes = 0;
    std::string centralExtra;
    std::string centralComment;
    std::optional<std::uint32_t> centralCompressedSize;
    std::string localExtra;
    std::optional<std::string> localName;
    std::uint32_t localSignature = 0x04034b50;
    // A record of the central directory only, pointing at localOffset (another entry's local header
    // or data): the overlapped-entry bomb.
    bool centralOnly = false;
    std::uint32_t localOffset = 0;
};

// The fields the local and the central header have in common, from the version needed to the
// extra area's length.
inline void PutSharedHeaderFields(std::string& o, const TestEntry& e, std::uint32_t compressedSize,
                                  const std::string& name, const std::string& extra) {
    Put16(o, e.versionNeeded);
    Put16(o, e.flags);
    Put16(o, e.method);
    Put16(o, e.modTime);
    Put16(o, 0);
    Put32(o, e.crc.value_or(Crc32(e.data)));
    Put32(o, compressedSize);
    Put32(o, e.uncompressedSize.value_or(static_cast<std::uint32_t>(e.data.size())));
    Put16(o, static_cast<std::uint32_t>(name.size()));
    Put16(o, static_cast<std::uint32_t>(extra.size()));
}

struct BuiltZip {
    std::string bytes;
    std::uint32_t directoryOffset = 0;
};

// base is added to every offset the archive records (for an archive that will sit behind base bytes).
inline BuiltZip BuildZip(const std::vector<TestEntry>& entries, const std::string& comment = {},
                         std::optional<std::uint32_t> directoryOffset = {}, std::uint32_t base = 0) {
    BuiltZip zip;
    std::vector<std::uint32_t> offsets;
    for (const auto& e : entries) {
        if (e.centralOnly) {
            offsets.push_back(base + e.localOffset);
            continue;
        }
        offsets.push_back(base + static_cast<std::uint32_t>(zip.bytes.size()));
        const std::string& localName = e.localName ? *e.localName : e.name;
        std::string& o = zip.bytes;
        Put32(o, e.localSignature);
        PutSharedHeaderFields(o, e, static_cast<std::uint32_t>(e.data.size()), localName, e.localExtra);
        o += localName + e.localExtra + e.data;
    }
    zip.directoryOffset = static_cast<std::uint32_t>(zip.bytes.size());
    std::string& o = zip.bytes;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        Put32(o, 0x02014b50);
        Put16(o, 0x031E);
        PutSharedHeaderFields(o, e, e.centralCompressedSize.value_or(static_cast<std::uint32_t>(e.data.size())), e.name,
                              e.centralExtra);
        Put16(o, static_cast<std::uint32_t>(e.centralComment.size()));
        Put16(o, 0);
        Put16(o, 0);
        Put32(o, e.externalAttributes);
        Put32(o, offsets[i]);
        o += e.name + e.centralExtra + e.centralComment;
    }
    const auto directorySize = static_cast<std::uint32_t>(o.size() - zip.directoryOffset);
    Put32(o, 0x06054b50);
    Put16(o, 0);
    Put16(o, 0);
    Put16(o, static_cast<std::uint32_t>(entries.size()));
    Put16(o, static_cast<std::uint32_t>(entries.size()));
    Put32(o, directorySize);
    Put32(o, directoryOffset.value_or(base + zip.directoryOffset));
    Put16(o, static_cast<std::uint32_t>(comment.size()));
    o += comment;
    return zip;
}

// Compresses data with the method's own encoder, handing it over in full buffers and a short last one.
inline std::string Encode(ICompressionMethod& method, const std::string& data) {
    std::ostringstream out;
    auto encoder = method.Encoder();
    encoder->start_with(out, method.NormalizedEncoderProps());
    const std::size_t chunk = static_cast<std::size_t>(encoder->buffer_end() - encoder->buffer_begin());
    std::size_t at = 0;
    for (;;) {
        const std::size_t n = std::min(chunk, data.size() - at);
        std::memcpy(encoder->buffer_begin(), data.data() + at, n);
        encoder->encode_chunk(n);
        at += n;
        if (n < chunk) break;
    }
    encoder->finish();
    return out.str();
}

// Deterministic text that compresses, but not to nothing.
inline std::string SampleText(std::size_t size, std::uint32_t seed = 1) {
    static const char* const words[] = {"archive", "entry", "stream", "window", "codec", "header",
                                        "record", "central", "local", "data", "quorvex", "text"};
    std::string out;
    std::uint32_t state = seed;
    while (out.size() < size) {
        state = state * 1103515245u + 12345u;
        out += words[(state >> 16) % 12];
        out += (state >> 8) % 9 == 0 ? '\n' : ' ';
    }
    out.resize(size);
    return out;
}

// Pseudo-random bytes: they do not compress.
inline std::string NoiseBytes(std::size_t size, std::uint32_t seed = 7) {
    std::string out(size, '\0');
    std::uint32_t state = seed;
    for (auto& c : out) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return out;
}

}  // namespace ziptest
