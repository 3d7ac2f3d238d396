#include <algorithm>

#include "zip/ZipArchive.h"

namespace {
// Bit 0 of the general-purpose flags: traditional encryption.
constexpr std::uint16_t kEncryptedFlag = 0x0001;
// Bit 3: sizes and CRC follow the data, so the header's check byte comes from the time field.
constexpr std::uint16_t kDataDescriptorFlag = 0x0008;
// The CRC pass of the writing side reads its source in pieces of this size.
constexpr std::size_t kCrcChunkSize = 0x100000;
}  // namespace

std::uint64_t ZipArchiveEntry::StoredBytesRead() const {
    return rawStream ? static_cast<std::uint64_t>(rawStream->consumed()) : 0;
}

std::istream* ZipArchiveEntry::OpenDataStream() {
    // The low byte is the format version; the high byte names the writer's host system (3: Unix).
    if ((centralHeader.versionNeeded & 0xFF) > kMaxVersionNeeded) return nullptr;
    if (dataOpened || rawStream || cryptoStream) return nullptr;
    if (!archive || !archive->source) return nullptr;
    const std::streampos position = SeekToData();
    if (position == std::streampos(-1)) return nullptr;
    const bool encrypted = (centralHeader.flags & kEncryptedFlag) != 0;
    if (encrypted && password.empty()) return nullptr;

    rawStream = make_isubstream(*archive->source, position, std::streamoff{centralHeader.compressedSize});
    std::istream* current = rawStream.get();

    if (encrypted) {
        cryptoStream = make_zip_cryptostream(*current);
        auto& crypto = cryptoStream->crypto();
        crypto.start_with_password(password.c_str());
        crypto.set_check_byte(PasswordCheckByte());
        const bool whole = crypto.read_header();
        if (!whole || crypto.header_bytes().back() != crypto.check_byte()) {
            ReleaseStreams();
            return nullptr;
        }
        current = cryptoStream.get();
    }

    if (centralHeader.method != 0) {
        // An unknown method hands out the stored bytes undecoded.
        if (const auto method = MakeCompressionMethod(centralHeader.method)) {
            auto& props = method->NormalizedDecoderProps();
            if (auto* lzma = dynamic_cast<lzma_decoder_properties*>(&props)) {
                // No match can reach further back than the entry's own output.
                lzma->dictionaryLimit = std::clamp(centralHeader.uncompressedSize, kMinLzmaDictionary,
                                                   kMaxLzmaDictionary);
            }
            decodedStream = make_compression_decoder_stream(method->Decoder(), *current, props);
            current = decodedStream.get();
        }
    }
    dataOpened = true;
    return current;
}

void ZipArchiveEntry::ReleaseStreams() {
    decodedStream.reset();
    cryptoStream.reset();
    rawStream.reset();
}

std::uint8_t ZipArchiveEntry::PasswordCheckByte() {
    ComputeSourceCrc();
    if (centralHeader.flags & kDataDescriptorFlag) return static_cast<std::uint8_t>(centralHeader.modTime >> 8);
    return static_cast<std::uint8_t>(centralHeader.crc32 >> 24);
}

void ZipArchiveEntry::ComputeSourceCrc() {
    if ((centralHeader.externalAttributes & kDirectoryAttribute) || !sourceStream) return;
    std::istream& source = *sourceStream;
    const std::streampos start = source.tellg();
    basic_crc32stream<char> crcStream(source);
    basic_nullstream<char> sink;
    CopyStreamInChunks(crcStream, sink, kCrcChunkSize);
    source.clear();
    if (start != std::streampos(-1)) source.seekg(start);
    centralHeader.crc32 = crcStream.crc();
}
