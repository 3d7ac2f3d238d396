#pragma once
// The stream pieces of an entry's data: a raw window over the archive stream, traditional PKWARE
// encryption, a decoding stream over a codec, and the writing side's CRC-32 pass, null sink and
// chunked copy. None of the streams can seek; each is read strictly forward.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <random>
#include <streambuf>
#include <string>

#include "zip/Compression.h"

namespace zip_detail {
// Buffer of every window, crypto and CRC stream.
inline constexpr std::size_t kStreamBufferSize = 0x8000;

// One step of the standard CRC-32 over one byte (zlib's table).
std::uint32_t Crc32Byte(std::uint32_t crc, unsigned char byte);
// The standard CRC-32 continued over a block (zlib's crc32).
std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t size);
}  // namespace zip_detail

// ---- Raw window ------------------------------------------------------------------------------

// A read-only window [start, start + length) of another stream. It seeks the source before every
// refill, so several windows over one source can be read one after another or interleaved.
template <typename CharT, typename Traits = std::char_traits<CharT>>
class sub_streambuf : public std::basic_streambuf<CharT, Traits> {
public:
    using istream_type = std::basic_istream<CharT, Traits>;
    using int_type = typename Traits::int_type;

    sub_streambuf(istream_type& source, std::streampos start, std::streamoff length)
        : source(&source), start(start), current(start), end(start + length),
          buffer(std::make_unique<CharT[]>(zip_detail::kStreamBufferSize)) {}

protected:
    int_type underflow() override {
        if (this->gptr() < this->egptr()) return Traits::to_int_type(*this->gptr());
        if (current >= end) return Traits::eof();
        // The source is shared: an earlier short read must not leave it unusable.
        source->clear();
        if (!source->seekg(current)) return Traits::eof();
        const auto want = static_cast<std::streamsize>(
            std::min<std::streamoff>(end - current, static_cast<std::streamoff>(zip_detail::kStreamBufferSize)));
        source->read(buffer.get(), want);
        const std::streamsize got = source->gcount();
        if (got <= 0) return Traits::eof();
        current += got;
        this->setg(buffer.get(), buffer.get(), buffer.get() + got);
        return Traits::to_int_type(*this->gptr());
    }

public:
    // Bytes taken from the source so far, those still buffered included.
    std::streamoff consumed() const { return current - start; }

private:
    istream_type* source;
    std::streampos start;
    std::streampos current;
    std::streampos end;
    std::unique_ptr<CharT[]> buffer;
};

template <typename CharT, typename Traits = std::char_traits<CharT>>
class basic_isubstream : public std::basic_istream<CharT, Traits> {
public:
    basic_isubstream(std::basic_istream<CharT, Traits>& source, std::streampos start, std::streamoff length)
        : std::basic_istream<CharT, Traits>(nullptr), buffer(source, start, length) {
        this->init(&buffer);
    }

    std::streamoff consumed() const { return buffer.consumed(); }

private:
    sub_streambuf<CharT, Traits> buffer;
};

inline std::shared_ptr<basic_isubstream<char>> make_isubstream(std::istream& source, std::streampos start,
                                                               std::streamoff length) {
    return std::make_shared<basic_isubstream<char>>(source, start, length);
}

// ---- Traditional PKWARE encryption -----------------------------------------------------------

// Reading: decrypts the source after its 12-byte encryption header has been read (read_header).
// Writing: the first byte written first emits the encrypted header, its last byte the check byte.
template <typename CharT, typename Traits = std::char_traits<CharT>>
class zip_crypto_streambuf : public std::basic_streambuf<CharT, Traits> {
    static_assert(sizeof(CharT) == 1, "the cipher works on bytes");

public:
    using istream_type = std::basic_istream<CharT, Traits>;
    using ostream_type = std::basic_ostream<CharT, Traits>;
    using int_type = typename Traits::int_type;
    static constexpr std::size_t kHeaderSize = 12;

    explicit zip_crypto_streambuf(istream_type& source)
        : source(&source), buffer(std::make_unique<CharT[]>(zip_detail::kStreamBufferSize)) {}
    explicit zip_crypto_streambuf(ostream_type& output)
        : output(&output), buffer(std::make_unique<CharT[]>(zip_detail::kStreamBufferSize)) {}

    // Sets the keys from the password (up to its terminating zero) and, for writing, draws the
    // header's random bytes.
    void start_with_password(const char* password) {
        keys = {0x12345678u, 0x23456789u, 0x34567890u};
        for (const char* p = password; p && *p; ++p) advance_keys(static_cast<unsigned char>(*p));
        if (output) {
            // The header's bytes must be unpredictable, or they help an attack on the cipher.
            std::random_device entropy;
            std::mt19937 generator(entropy());
            for (std::size_t i = 0; i < kHeaderSize; i += 4) {
                const std::uint32_t value = generator();
                for (std::size_t k = 0; k < 4; ++k) header[i + k] = static_cast<unsigned char>(value >> (8 * k));
            }
        }
    }

    void set_check_byte(int value) { checkByte = value; }
    int check_byte() const { return checkByte; }

    // Reads and decrypts the encryption header; false when the source ends inside it.
    bool read_header() {
        if (!source) return false;
        source->read(reinterpret_cast<CharT*>(header.data()), kHeaderSize);
        const auto got = static_cast<std::size_t>(source->gcount());
        for (std::size_t i = 0; i < got; ++i) header[i] = decrypt_byte(header[i]);
        headerRead = true;
        return got == kHeaderSize;
    }
    // The decrypted (reading) or plain (writing) header.
    const std::array<unsigned char, kHeaderSize>& header_bytes() const { return header; }

    // The key update with one plain byte.
    void advance_keys(unsigned char byte) {
        keys[0] = zip_detail::Crc32Byte(keys[0], byte);
        keys[1] = (keys[1] + (keys[0] & 0xFF)) * 134775813u + 1;
        keys[2] = zip_detail::Crc32Byte(keys[2], static_cast<unsigned char>(keys[1] >> 24));
    }

protected:
    int_type underflow() override {
        if (this->gptr() < this->egptr()) return Traits::to_int_type(*this->gptr());
        if (!source || !headerRead) return Traits::eof();
        source->read(buffer.get(), static_cast<std::streamsize>(zip_detail::kStreamBufferSize));
        const std::streamsize got = source->gcount();
        if (got <= 0) return Traits::eof();
        auto* bytes = reinterpret_cast<unsigned char*>(buffer.get());
        for (std::streamsize i = 0; i < got; ++i) bytes[i] = decrypt_byte(bytes[i]);
        this->setg(buffer.get(), buffer.get(), buffer.get() + got);
        return Traits::to_int_type(*this->gptr());
    }

    int_type overflow(int_type c) override {
        if (!output || !write_header()) return Traits::eof();
        if (Traits::eq_int_type(c, Traits::eof())) return Traits::not_eof(c);
        if (!put_encrypted(static_cast<unsigned char>(Traits::to_char_type(c)))) return Traits::eof();
        return c;
    }

    int sync() override {
        if (!output || !output->rdbuf()) return 0;
        // Empty data is still stored behind its header.
        if (!write_header()) return -1;
        return output->rdbuf()->pubsync();
    }

private:
    unsigned char keystream_byte() const {
        const std::uint32_t temp = (keys[2] & 0xFFFF) | 2;
        return static_cast<unsigned char>((temp * (temp ^ 1)) >> 8);
    }

    unsigned char decrypt_byte(unsigned char cipher) {
        const unsigned char plain = cipher ^ keystream_byte();
        advance_keys(plain);
        return plain;
    }

    // Writes the encrypted header, its last byte the check byte, unless that was done.
    bool write_header() {
        if (headerWritten) return true;
        header[kHeaderSize - 1] = static_cast<unsigned char>(checkByte);
        for (unsigned char plain : header) {
            if (!put_encrypted(plain)) return false;
        }
        headerWritten = true;
        return true;
    }

    bool put_encrypted(unsigned char plain) {
        const unsigned char cipher = plain ^ keystream_byte();
        advance_keys(plain);
        const int_type r = output->rdbuf()->sputc(Traits::to_char_type(static_cast<int_type>(cipher)));
        return !Traits::eq_int_type(r, Traits::eof());
    }

    istream_type* source = nullptr;
    ostream_type* output = nullptr;
    std::array<std::uint32_t, 3> keys{0x12345678u, 0x23456789u, 0x34567890u};
    std::array<unsigned char, kHeaderSize> header{};
    int checkByte = -1;
    bool headerRead = false;
    bool headerWritten = false;
    std::unique_ptr<CharT[]> buffer;
};

template <typename CharT, typename Traits = std::char_traits<CharT>>
class basic_zip_cryptostream : public std::basic_iostream<CharT, Traits> {
public:
    explicit basic_zip_cryptostream(std::basic_istream<CharT, Traits>& source)
        : std::basic_iostream<CharT, Traits>(nullptr), buffer(source) {
        this->init(&buffer);
    }
    explicit basic_zip_cryptostream(std::basic_ostream<CharT, Traits>& output)
        : std::basic_iostream<CharT, Traits>(nullptr), buffer(output) {
        this->init(&buffer);
    }

    zip_crypto_streambuf<CharT, Traits>& crypto() { return buffer; }

private:
    zip_crypto_streambuf<CharT, Traits> buffer;
};

inline std::shared_ptr<basic_zip_cryptostream<char>> make_zip_cryptostream(std::istream& source) {
    return std::make_shared<basic_zip_cryptostream<char>>(source);
}

// ---- Decoding stream -------------------------------------------------------------------------

// Its get area is the decoder's output buffer: decoded bytes reach the reader without a copy.
template <typename CharT, typename Traits = std::char_traits<CharT>>
class compression_decoder_streambuf : public std::basic_streambuf<CharT, Traits> {
public:
    using int_type = typename Traits::int_type;
    using decoder_type = compression_decoder_interface_basic<CharT>;

    compression_decoder_streambuf(std::shared_ptr<decoder_type> decoder, std::basic_istream<CharT, Traits>& source)
        : decoder(std::move(decoder)) {
        this->decoder->start(source);
    }
    compression_decoder_streambuf(std::shared_ptr<decoder_type> decoder, std::basic_istream<CharT, Traits>& source,
                                  const compression_decoder_properties_interface& props)
        : decoder(std::move(decoder)) {
        this->decoder->start_with(source, props);
    }

protected:
    int_type underflow() override {
        if (this->gptr() < this->egptr()) return Traits::to_int_type(*this->gptr());
        CharT* begin = decoder->buffer_begin();
        const std::size_t n = decoder->decode_chunk();
        if (n == 0 || !begin) return Traits::eof();
        this->setg(begin, begin, begin + n);
        return Traits::to_int_type(*this->gptr());
    }

private:
    std::shared_ptr<decoder_type> decoder;
};

template <typename CharT, typename Traits = std::char_traits<CharT>>
class basic_compression_decoder_stream : public std::basic_istream<CharT, Traits> {
public:
    template <typename... Props>
    basic_compression_decoder_stream(std::shared_ptr<compression_decoder_interface_basic<CharT>> decoder,
                                     std::basic_istream<CharT, Traits>& source, const Props&... props)
        : std::basic_istream<CharT, Traits>(nullptr), buffer(std::move(decoder), source, props...) {
        this->init(&buffer);
    }

private:
    compression_decoder_streambuf<CharT, Traits> buffer;
};

inline std::shared_ptr<basic_compression_decoder_stream<char>> make_compression_decoder_stream(
    std::shared_ptr<compression_decoder_interface> decoder, std::istream& source) {
    return std::make_shared<basic_compression_decoder_stream<char>>(std::move(decoder), source);
}

inline std::shared_ptr<basic_compression_decoder_stream<char>> make_compression_decoder_stream(
    std::shared_ptr<compression_decoder_interface> decoder, std::istream& source,
    const compression_decoder_properties_interface& props) {
    return std::make_shared<basic_compression_decoder_stream<char>>(std::move(decoder), source, props);
}

// ---- Writing side: CRC-32 pass and null sink -------------------------------------------------

// Passes its source through and folds every byte handed out into a running CRC-32.
template <typename CharT, typename Traits = std::char_traits<CharT>>
class crc32_streambuf : public std::basic_streambuf<CharT, Traits> {
    static_assert(sizeof(CharT) == 1, "the CRC works on bytes");

public:
    using int_type = typename Traits::int_type;

    explicit crc32_streambuf(std::basic_istream<CharT, Traits>& source) : source(&source) {}

    std::uint32_t crc() const { return runningCrc; }
    std::uint64_t bytes_read() const { return bytesRead; }

protected:
    int_type underflow() override {
        if (this->gptr() < this->egptr()) return Traits::to_int_type(*this->gptr());
        if (position == blockEnd) {
            source->read(block.data(), static_cast<std::streamsize>(block.size()));
            const std::streamsize got = source->gcount();
            if (got <= 0) return Traits::eof();
            position = 0;
            blockEnd = static_cast<std::size_t>(got);
            bytesRead += static_cast<std::uint64_t>(got);
        }
        // One byte per get area, so exactly the bytes handed out enter the CRC.
        CharT* byte = block.data() + position++;
        runningCrc = zip_detail::Crc32Update(runningCrc, byte, 1);
        this->setg(byte, byte, byte + 1);
        return Traits::to_int_type(*byte);
    }

private:
    std::array<CharT, zip_detail::kStreamBufferSize> block{};
    std::size_t position = 0;
    std::size_t blockEnd = 0;
    std::basic_istream<CharT, Traits>* source;
    std::uint64_t bytesRead = 0;
    std::uint32_t runningCrc = 0;
};

template <typename CharT, typename Traits = std::char_traits<CharT>>
class basic_crc32stream : public std::basic_istream<CharT, Traits> {
public:
    explicit basic_crc32stream(std::basic_istream<CharT, Traits>& source)
        : std::basic_istream<CharT, Traits>(nullptr), buffer(source) {
        this->init(&buffer);
    }

    std::uint32_t crc() const { return buffer.crc(); }

private:
    crc32_streambuf<CharT, Traits> buffer;
};

// Discards everything written to it.
template <typename CharT, typename Traits = std::char_traits<CharT>>
class null_streambuf : public std::basic_streambuf<CharT, Traits> {
protected:
    std::streamsize xsputn(const CharT*, std::streamsize count) override { return count; }
    typename Traits::int_type overflow(typename Traits::int_type c) override { return Traits::not_eof(c); }
};

template <typename CharT, typename Traits = std::char_traits<CharT>>
class basic_nullstream : public std::basic_iostream<CharT, Traits> {
public:
    basic_nullstream() : std::basic_iostream<CharT, Traits>(nullptr) { this->init(&buffer); }

private:
    null_streambuf<CharT, Traits> buffer;
};

// Copies in to out in chunks of chunkSize bytes until a read comes back short. A chunk size of 0
// copies nothing.
void CopyStreamInChunks(std::istream& in, std::ostream& out, std::size_t chunkSize);
