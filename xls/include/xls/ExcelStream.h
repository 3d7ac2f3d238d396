#pragma once
// The byte stream every binary Office reader reads from: one byte at a time, in the byte order of its
// container.

#include <cstddef>
#include <limits>
#include <type_traits>

#include "xls/Exception.h"

namespace Excel {

class Stream {
public:
    virtual ~Stream() = default;

    // The next byte; past the end a filler byte, after which atEnd() is true.
    virtual char readByte() = 0;
    virtual bool atEnd() const = 0;
    // origin: 0 from the start, 1 from the current position, 2 from the end.
    virtual void seek(int offset, int origin) = 0;
    // The position, or -1 once a read went past the end.
    virtual int tell() const = 0;

    // Reads up to `count` bytes into out as that many readByte calls would, stopping at the read past
    // the end (after which atEnd() is true); returns the bytes read. Streams over buffers do it faster.
    virtual std::size_t readBytes(char* out, std::size_t count) {
        for (std::size_t n = 0; n < count; ++n) {
            const char byte = readByte();
            if (atEnd()) return n;
            out[n] = byte;
        }
        return count;
    }

    // Composes `count` bytes (0: the size of T) in the stream's byte order, zero-extended into value.
    template <typename T>
    void readValue(T& value, int count = 0) {
        static_assert(std::is_integral_v<T>);
        using U = std::make_unsigned_t<T>;
        const int n = count == 0 ? static_cast<int>(sizeof(T)) : count;
        U composed = 0;
        for (int i = 0; i < n; ++i) {
            const auto byte = static_cast<unsigned char>(readByte());
            if (atEnd()) throw Exception(u"Unexpected end of file.");
            if (byteOrder == 1) {
                // Bytes beyond the value's width fall off, as they do in the big-endian branch.
                if (8 * i < std::numeric_limits<U>::digits) composed |= static_cast<U>(static_cast<U>(byte) << (8 * i));
            } else
                composed = static_cast<U>((composed << 8) | byte);
        }
        value = static_cast<T>(composed);
    }

    int byteOrder = 1;  // 1 little-endian, 0 big-endian
};

}  // namespace Excel
