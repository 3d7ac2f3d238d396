#pragma once
// A read-only view of a stream that reads ahead in windows. The compound-file readers ask for one
// sector of 512 bytes at a time; through this view most of those requests cost no system call.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Common/Stream.h"

namespace cntpvdr::impl {

class ReadAheadStream : public cmn::IStream {
public:
    explicit ReadAheadStream(std::shared_ptr<cmn::IStream> inner)
        : inner(std::move(inner)), size(this->inner->GetSize()), window(WindowSize) {}

    std::int64_t Read(void* buffer, std::uint64_t count, std::uint64_t offset) override {
        if (offset == CurrentPosition || count >= WindowSize) return inner->Read(buffer, count, offset);
        if (offset < start || offset + count > start + filled) {
            if (offset >= size) return 0;
            const std::int64_t got = inner->Read(window.data(), std::min<std::uint64_t>(WindowSize, size - offset), offset);
            if (got < 0) return got;
            start = offset;
            filled = static_cast<std::uint64_t>(got);
        }
        const std::uint64_t n = std::min(count, start + filled - offset);
        std::memcpy(buffer, window.data() + (offset - start), n);
        return static_cast<std::int64_t>(n);
    }
    std::int64_t Write(const void*, std::uint64_t, std::uint64_t) override { return -1; }
    std::uint64_t GetSize() override { return size; }
    int Resize(std::uint64_t) override { return -1; }
    void Flush() override {}

private:
    // Large enough to take a run of sectors per system call, small beside any reader's other memory.
    static constexpr std::uint64_t WindowSize = 64 * 1024;

    std::shared_ptr<cmn::IStream> inner;
    const std::uint64_t size;  // the readers only read: the size cannot change under them
    std::vector<char> window;
    std::uint64_t start = 0;
    std::uint64_t filled = 0;
};

}  // namespace cntpvdr::impl
