#pragma once
// What every fuzz target shares: the fuzzer's bytes as a read-only file, and a quiet logger.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "Common/File.h"
#include "Common/Log.h"
#include "Common/Stream.h"

namespace fuzz {

// The input cap of the target, set by quorvex_fuzz (MAX_LEN) and passed to libFuzzer as -max_len too;
// inputs above it return at once, so a corpus run by hand stays within the same bound.
inline constexpr std::size_t MaxInput = QUORVEX_FUZZ_MAX_LEN;

// A read-only stream over bytes it does not own.
class BytesStream : public cmn::IStream {
public:
    BytesStream(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    std::int64_t Read(void* buffer, std::uint64_t count, std::uint64_t offset) override {
        if (offset == CurrentPosition) offset = position;
        if (offset >= size) return 0;
        const std::uint64_t n = std::min<std::uint64_t>(count, size - offset);
        std::memcpy(buffer, data + offset, n);
        position = offset + n;
        return static_cast<std::int64_t>(n);
    }
    std::int64_t Write(const void*, std::uint64_t, std::uint64_t) override { return -1; }
    std::uint64_t GetSize() override { return size; }
    int Resize(std::uint64_t) override { return -1; }
    void Flush() override {}

private:
    const std::uint8_t* data;
    std::size_t size;
    std::uint64_t position = 0;
};

// A file of the given name whose contents are the fuzzer's bytes.
class BytesFile : public cmn::IFile {
public:
    BytesFile(std::string name, const std::uint8_t* data, std::size_t size) : name(std::move(name)), data(data), size(size) {}

    boost::filesystem::path GetPath() const override { return name; }
    std::u16string GetPathString() const override { return std::u16string(name.begin(), name.end()); }
    std::uint64_t GetSize() const override { return size; }
    std::shared_ptr<cmn::IStream> Open() override { return std::make_shared<BytesStream>(data, size); }
    std::optional<cmn::FileInfo> GetInfo() const override {
        cmn::FileInfo info;
        info.size = size;
        return info;
    }
    bool Reserved(const std::array<std::uint8_t, 16>&) override { return true; }

private:
    std::string name;
    const std::uint8_t* data;
    std::size_t size;
};

// Readers log their failures; a fuzz run makes millions of them, none worth keeping.
inline void QuietLog() {
    log_set_console(false);
    log_set_level(0);
}

}  // namespace fuzz
