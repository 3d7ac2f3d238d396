/*
 * Serves characters from one 64 KiB buffer holding the stretch of the file that begins at
 * windowStart. Seeks go through Move and only set the position; underflow loads the buffer from
 * there once a character is needed. The position is not stored by itself but follows from
 * windowStart and the get pointer, so the two must change together.
 */
#pragma once
// The file as a read-only std::streambuf for the compound-file readers, which seek before every sector
// they load: it reads a window at a time and moves inside its window without reading again.

#include <algorithm>
#include <cstdint>
#include <ios>
#include <memory>
#include <streambuf>
#include <vector>

#include "Common/Stream.h"

namespace cntpvdr::impl {

class FileWindow : public std::streambuf {
public:
    // The parameter is already moved from when the size is asked for, hence this->stream; stream
    // must stay declared before fileSize.
    explicit FileWindow(std::shared_ptr<cmn::IStream> stream)
        : stream(std::move(stream)), fileSize(this->stream->GetSize()), buffer(WindowSize) {
        setg(buffer.data(), buffer.data(), buffer.data());
    }

    std::uint64_t size() const { return fileSize; }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        const std::uint64_t pos = Position();
        if (pos >= fileSize) return traits_type::eof();
        const std::int64_t got = stream->Read(buffer.data(), std::min<std::uint64_t>(WindowSize, fileSize - pos), pos);
        // A failed read ends the input just as an empty one does.
        if (got <= 0) return traits_type::eof();
        windowStart = pos;
        setg(buffer.data(), buffer.data(), buffer.data() + got);
        return traits_type::to_int_type(*gptr());
    }

    pos_type seekoff(off_type offset, std::ios_base::seekdir way, std::ios_base::openmode which) override {
        const std::uint64_t base = way == std::ios_base::beg ? 0 : way == std::ios_base::cur ? Position() : fileSize;
        // A negative offset wraps in unsigned arithmetic and still comes out right: 100 with -30
        // gives 70. Going below zero, 10 with -20 gives nearly 2^64, which Move turns into the
        // file's end.
        return Move(base + static_cast<std::uint64_t>(offset), which);
    }
    pos_type seekpos(pos_type target, std::ios_base::openmode which) override {
        return Move(static_cast<std::uint64_t>(static_cast<off_type>(target)), which);
    }

private:
    static constexpr std::uint64_t WindowSize = 64 * 1024;

    std::uint64_t Position() const { return windowStart + static_cast<std::uint64_t>(gptr() - eback()); }

    // Positions are clamped to the size, compared unsigned, as the file's stream device does.
    pos_type Move(std::uint64_t target, std::ios_base::openmode which) {
        if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
        target = std::min(target, fileSize);
        const auto held = static_cast<std::uint64_t>(egptr() - eback());
        if (target >= windowStart && target <= windowStart + held) {
            setg(eback(), eback() + (target - windowStart), egptr());
        } else {
            // With the get area empty, Position() equals windowStart, so the next read loads from
            // target.
            windowStart = target;
            setg(buffer.data(), buffer.data(), buffer.data());
        }
        return pos_type(static_cast<off_type>(target));
    }

    std::shared_ptr<cmn::IStream> stream;
    const std::uint64_t fileSize;
    std::vector<char> buffer;
    std::uint64_t windowStart = 0;
};

}  // namespace cntpvdr::impl
