/*
 * Turns sequential reads and writes into positioned calls on a shared stream. Each transfer passes
 * the device's own byte position and then advances it by the number of bytes reported moved, while
 * seek only recomputes that position. A transfer that returns -1 leaves the position in place.
 * Copies of a device share the stream, but each goes on from its own position.
 */
#pragma once
// Presents an IStream as a seekable Boost.Iostreams device:
// boost::iostreams::stream<cmn::IStreamDevice<char>> gives a std::iostream over any IStream.

#include <algorithm>
#include <cstdint>
#include <ios>
#include <memory>

#include <boost/iostreams/categories.hpp>
#include <boost/iostreams/positioning.hpp>

#include "Common/Stream.h"

namespace cmn {

template <typename Ch>
class IStreamDevice {
public:
    using char_type = Ch;
    using category = boost::iostreams::seekable_device_tag;

    explicit IStreamDevice(std::shared_ptr<IStream> stream) : stream(std::move(stream)) {}

    std::streamsize read(char_type* s, std::streamsize n) {
        const std::int64_t r = stream->Read(s, static_cast<std::uint64_t>(n) * sizeof(Ch), position);
        if (r != -1) position += static_cast<std::uint64_t>(r);
        return static_cast<std::streamsize>(r == -1 ? -1 : r / static_cast<std::int64_t>(sizeof(Ch)));
    }

    std::streamsize write(const char_type* s, std::streamsize n) {
        const std::int64_t r = stream->Write(s, static_cast<std::uint64_t>(n) * sizeof(Ch), position);
        if (r != -1) position += static_cast<std::uint64_t>(r);
        return static_cast<std::streamsize>(r == -1 ? -1 : r / static_cast<std::int64_t>(sizeof(Ch)));
    }

    // Positions are clamped to the size, compared unsigned: a negative result lands at the end.
    std::streampos seek(boost::iostreams::stream_offset offset, std::ios_base::seekdir way) {
        // The size is asked for on each seek, so growth from earlier writes counts. With a size of
        // 10, an offset of -3 from the end wraps around to 7, while 15 from the start is cut to
        // 10.
        const std::uint64_t size = stream->GetSize();
        const auto off = static_cast<std::uint64_t>(offset);
        if (way == std::ios_base::beg)
            position = off;
        else if (way == std::ios_base::cur)
            position += off;
        else
            position = size + off;
        position = std::min(position, size);
        return boost::iostreams::offset_to_position(static_cast<boost::iostreams::stream_offset>(position));
    }

private:
    std::shared_ptr<IStream> stream;
    std::uint64_t position = 0;
};

}  // namespace cmn
