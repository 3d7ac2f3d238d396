#pragma once

#include <cstdint>
#include <istream>
#include <memory>

#include <boost/filesystem/path.hpp>

namespace cmn {

// Random-access byte stream. Read/Write return the bytes moved or -1.
class IStream {
public:
    // For FileStream: "use the descriptor's current position".
    static constexpr std::uint64_t CurrentPosition = ~std::uint64_t{0};

    virtual ~IStream() = default;
    virtual std::int64_t Read(void* buffer, std::uint64_t count, std::uint64_t offset) = 0;
    virtual std::int64_t Write(const void* buffer, std::uint64_t count, std::uint64_t offset) = 0;
    virtual std::uint64_t GetSize() = 0;
    virtual int Resize(std::uint64_t size) = 0;
    virtual void Flush() = 0;
};

// A file opened for reading and writing over a POSIX descriptor. An offset of all ones continues
// where the previous transfer ended.
class FileStream : public IStream {
public:
    static std::shared_ptr<FileStream> Open(const boost::filesystem::path& path);

    explicit FileStream(int descriptor) : fd(descriptor) {}
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    std::int64_t Read(void* buffer, std::uint64_t count, std::uint64_t offset) override;
    std::int64_t Write(const void* buffer, std::uint64_t count, std::uint64_t offset) override;
    std::uint64_t GetSize() override;
    int Resize(std::uint64_t size) override;
    void Flush() override {}

private:
    std::int64_t Transfer(bool write, void* buffer, std::uint64_t count, std::uint64_t offset);

    int fd = -1;
    std::uint64_t position = 0;  // where a transfer at CurrentPosition starts
};

std::shared_ptr<IStream> OpenFileStream(const boost::filesystem::path& path);

// Reads exactly count bytes at offset. False, before any read, when offset + count passes the
// stream's size, and false when the stream delivers fewer bytes.
[[nodiscard]] bool ReadExactAt(IStream& stream, void* buffer, std::uint64_t count, std::uint64_t offset);

// Strictly sequential, read-only view of a standard input stream of known size.
class StdSerialInputStream : public IStream {
public:
    StdSerialInputStream(std::istream& source, std::uint64_t size) : source(&source), size(size) {}

    std::int64_t Read(void* buffer, std::uint64_t count, std::uint64_t offset) override;
    std::int64_t Write(const void* buffer, std::uint64_t count, std::uint64_t offset) override;
    std::uint64_t GetSize() override { return size; }
    int Resize(std::uint64_t size) override;
    void Flush() override {}

private:
    std::istream* source;
    std::uint64_t size;
    std::uint64_t position = 0;
};

}  // namespace cmn
