#pragma once
// A stream and a file held in memory, with the faults a disk or a pipe can show switched on per test.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "Common/File.h"
#include "Common/Stream.h"

namespace ts {

using Bytes = std::vector<std::uint8_t>;

// Reads past the end deliver 0 bytes, like a file; writes past it grow the content. The offset
// CurrentPosition continues where the previous transfer ended, as with cmn::FileStream.
class MemoryStream : public cmn::IStream {
public:
    // Writes count bytes of the content from offset into out: for contents too large to hold, made as
    // they are read. Such a stream cannot be written or resized.
    using Generator = std::function<void(char* out, std::uint64_t count, std::uint64_t offset)>;

    explicit MemoryStream(Bytes bytes = {}) : data(std::move(bytes)) {}
    explicit MemoryStream(std::string_view bytes) : data(bytes.begin(), bytes.end()) {}
    MemoryStream(std::uint64_t size, Generator generate) : generatedSize(size), generate(std::move(generate)) {}

    std::int64_t Read(void* buffer, std::uint64_t count, std::uint64_t offset) override;
    std::int64_t Write(const void* buffer, std::uint64_t count, std::uint64_t offset) override;
    std::uint64_t GetSize() override;
    int Resize(std::uint64_t size) override;
    void Flush() override {}

    std::string Text() const { return std::string(data.begin(), data.end()); }

    Bytes data;  // the content, empty for a generated stream

    // Faults, off while negative (or 0 for resizeError).
    std::int64_t maxRead = -1;      // every read delivers at most this many bytes
    std::int64_t failAt = -1;       // reads stop short of this offset; one starting at or after it returns -1
    std::int64_t writeBudget = -1;  // the write that would pass it is cut short there, once (then no limit);
                                    // a write with nothing left returns -1
    int resizeError = 0;            // Resize returns it and changes nothing

    // What the code under test asked for.
    std::uint64_t reads = 0;        // calls of Read
    std::uint64_t highestEnd = 0;   // the furthest byte a read asked for

private:
    std::uint64_t generatedSize = 0;
    Generator generate;
    std::uint64_t position = 0;  // where a transfer at CurrentPosition starts
};

// A file known by a path that need not exist; every Open gives the same memory stream.
class MemoryFile : public cmn::IFile {
public:
    explicit MemoryFile(Bytes bytes = {}) : MemoryFile("memory.bin", std::make_shared<MemoryStream>(std::move(bytes))) {}
    MemoryFile(boost::filesystem::path path, std::string_view bytes)
        : MemoryFile(std::move(path), std::make_shared<MemoryStream>(bytes)) {}
    MemoryFile(boost::filesystem::path path, std::shared_ptr<MemoryStream> stream)
        : stream(std::move(stream)), path(std::move(path)) {}

    boost::filesystem::path GetPath() const override { return path; }
    std::u16string GetPathString() const override;
    std::uint64_t GetSize() const override { return stream->GetSize(); }
    std::shared_ptr<cmn::IStream> Open() override { return stream; }
    std::optional<cmn::FileInfo> GetInfo() const override { return std::nullopt; }
    bool Reserved(const std::array<std::uint8_t, 16>&) override { return true; }

    std::shared_ptr<MemoryStream> stream;

private:
    boost::filesystem::path path;
};

}  // namespace ts
