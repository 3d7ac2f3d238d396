#pragma once
// In-memory streams with injectable faults, hex helpers and log capture for the protection tests.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport/Files.h"
#include "Common/File.h"
#include "Common/Logger.h"
#include "Common/Stream.h"

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

inline Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string ToHex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Bytes that repeat only every 251 positions, so misplaced blocks show.
inline Bytes Pattern(std::size_t size) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>((i * 7 + i / 251) % 256);
    return out;
}

// A stream over a byte vector. Faults: the write that would pass writeBudget bytes is cut short
// there, once (later writes succeed again); reads deliver at most readLimit bytes; Resize returns
// resizeError.
class MemoryStream : public cmn::IStream {
public:
    explicit MemoryStream(Bytes content = {}) : data(std::move(content)) {}

    std::int64_t Read(void* buffer, std::uint64_t count, std::uint64_t offset) override {
        if (offset >= data.size()) return 0;
        std::uint64_t n = std::min<std::uint64_t>(count, data.size() - offset);
        if (readLimit >= 0) n = std::min<std::uint64_t>(n, static_cast<std::uint64_t>(readLimit));
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), n, static_cast<std::uint8_t*>(buffer));
        return static_cast<std::int64_t>(n);
    }
    std::int64_t Write(const void* buffer, std::uint64_t count, std::uint64_t offset) override {
        std::uint64_t n = count;
        if (writeBudget >= 0) {
            n = std::min<std::uint64_t>(n, static_cast<std::uint64_t>(writeBudget));
            writeBudget = n < count ? -1 : writeBudget - static_cast<std::int64_t>(n);
        }
        if (n == 0 && count != 0) return -1;
        if (data.size() < offset + n) data.resize(offset + n);
        std::copy_n(static_cast<const std::uint8_t*>(buffer), n, data.begin() + static_cast<std::ptrdiff_t>(offset));
        return static_cast<std::int64_t>(n);
    }
    std::uint64_t GetSize() override { return data.size(); }
    int Resize(std::uint64_t size) override {
        if (resizeError) return resizeError;
        data.resize(size);
        return 0;
    }
    void Flush() override {}

    Bytes data;
    std::int64_t writeBudget = -1;
    std::int64_t readLimit = -1;
    int resizeError = 0;
};

// A file whose every Open gives the same memory stream.
class MemoryFile : public cmn::IFile {
public:
    explicit MemoryFile(Bytes content = {}) : stream(std::make_shared<MemoryStream>(std::move(content))) {}

    boost::filesystem::path GetPath() const override { return "memory.bin"; }
    std::u16string GetPathString() const override { return u"memory.bin"; }
    std::uint64_t GetSize() const override { return stream->data.size(); }
    std::shared_ptr<cmn::IStream> Open() override { return stream; }
    std::optional<cmn::FileInfo> GetInfo() const override { return std::nullopt; }
    bool Reserved(const std::array<std::uint8_t, 16>&) override { return true; }

    std::shared_ptr<MemoryStream> stream;
};

inline Bytes ReadFileBytes(const boost::filesystem::path& path) {
    std::ifstream in(path.string(), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const boost::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

using ts::TempDir;

// Sends the process's log to a fresh file; Text() waits for the queue and returns what was written.
class LogCapture {
public:
    LogCapture() { cmn::Logger::Instance().SetLogFile((dir.path / "test.log").string()); }
    std::string Text() {
        cmn::Logger::Instance().Drain();
        std::ifstream in((dir.path / "test.log").string(), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

private:
    TempDir dir;
};

}  // namespace testing_support
