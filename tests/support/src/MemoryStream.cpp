/*
 * Serves transfers from a byte vector, or reads alone from a generator, applying whichever faults
 * the test switched on. Reads and writes share one position, which a transfer returning -1 leaves
 * unchanged.
 */
#include "TestSupport/MemoryStream.h"

#include <algorithm>
#include <cstring>

#include <boost/locale/encoding_utf.hpp>

namespace ts {

std::int64_t MemoryStream::Read(void* buffer, std::uint64_t count, std::uint64_t offset) {
    ++reads;
    if (offset == CurrentPosition) offset = position;
    // Taken before any clipping, so it also counts bytes asked for past the end or beyond failAt.
    highestEnd = std::max(highestEnd, offset + count);
    if (failAt >= 0) {
        const auto fail = static_cast<std::uint64_t>(failAt);
        if (offset >= fail) return -1;
        // With failAt 100, a read of 50 at 80 gets at most 20 bytes; one at 100 returns -1.
        count = std::min(count, fail - offset);
    }
    const std::uint64_t size = GetSize();
    if (offset >= size) return 0;
    std::uint64_t n = std::min(count, size - offset);
    if (maxRead >= 0) n = std::min(n, static_cast<std::uint64_t>(maxRead));
    if (generate)
        generate(static_cast<char*>(buffer), n, offset);
    else if (n > 0)
        std::memcpy(buffer, data.data() + offset, n);
    position = offset + n;
    return static_cast<std::int64_t>(n);
}

std::int64_t MemoryStream::Write(const void* buffer, std::uint64_t count, std::uint64_t offset) {
    if (generate) return -1;
    if (offset == CurrentPosition) offset = position;
    std::uint64_t n = count;
    if (writeBudget >= 0) {
        n = std::min(n, static_cast<std::uint64_t>(writeBudget));
        // With a budget of 10, two writes of 6 store 6 and then 4; the short one sets -1, which
        // lifts the limit.
        writeBudget = n < count ? -1 : writeBudget - static_cast<std::int64_t>(n);
    }
    if (n == 0 && count != 0) return -1;
    // A write starting past the end leaves a gap filled with zeros.
    if (data.size() < offset + n) data.resize(offset + n);
    if (n > 0) std::memcpy(data.data() + offset, buffer, n);
    position = offset + n;
    return static_cast<std::int64_t>(n);
}

std::uint64_t MemoryStream::GetSize() { return generate ? generatedSize : data.size(); }

int MemoryStream::Resize(std::uint64_t size) {
    if (generate) return -1;
    if (resizeError) return resizeError;
    data.resize(size);
    return 0;
}

std::u16string MemoryFile::GetPathString() const {
    return boost::locale::conv::utf_to_utf<char16_t>(path.string(), boost::locale::conv::skip);
}

}  // namespace ts
