#pragma once
// Little-endian fields out of untrusted bytes. Every read is checked against what is there, so a
// length, count or offset taken from a file can never walk a reader past its buffer.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace cmn {

// Unchecked little-endian load and store: for callers that have already checked the span.
template <typename T>
T LoadLE(const void* data) {
    static_assert(std::is_integral_v<T>);
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::make_unsigned_t<T> value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<std::make_unsigned_t<T>>(p[i]) << (8 * i);
    return static_cast<T>(value);
}

template <typename T>
void StoreLE(void* data, T value) {
    static_assert(std::is_integral_v<T>);
    auto* p = static_cast<std::uint8_t*>(data);
    const auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Thrown when a read asks for more than the span holds; the text carries the numbers.
class ByteCursorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "need N bytes at offset O, have M"
std::string ByteShortageText(std::uint64_t need, std::uint64_t offset, std::uint64_t have);

// A checked reading position over a byte span the cursor does not own.
class ByteCursor {
public:
    ByteCursor() = default;
    explicit ByteCursor(std::span<const std::uint8_t> bytes) : bytes(bytes) {}
    ByteCursor(const void* data, std::size_t size) : bytes(static_cast<const std::uint8_t*>(data), size) {}

    std::uint8_t U8() { return Read<std::uint8_t>(); }
    std::uint16_t U16() { return Read<std::uint16_t>(); }
    std::uint32_t U32() { return Read<std::uint32_t>(); }
    std::uint64_t U64() { return Read<std::uint64_t>(); }

    template <typename T>
    T Read() {
        Need(sizeof(T));
        const T value = LoadLE<T>(bytes.data() + pos);
        pos += sizeof(T);
        return value;
    }

    // The next n bytes, consumed.
    std::span<const std::uint8_t> Bytes(std::size_t n) {
        Need(n);
        const auto piece = bytes.subspan(pos, n);
        pos += n;
        return piece;
    }

    void Skip(std::size_t n) {
        Need(n);
        pos += n;
    }

    // Moves to an absolute position, at most the end.
    void Seek(std::size_t offset) {
        if (offset > bytes.size()) throw ByteCursorError(ByteShortageText(offset - pos, pos, Remaining()));
        pos = offset;
    }

    std::size_t Tell() const { return pos; }
    std::size_t Size() const { return bytes.size(); }
    std::size_t Remaining() const { return bytes.size() - pos; }
    bool Has(std::size_t n) const { return n <= Remaining(); }

private:
    void Need(std::size_t n) const {
        if (n > Remaining()) throw ByteCursorError(ByteShortageText(n, pos, Remaining()));
    }

    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
};

}  // namespace cmn
