#pragma once
// Helpers shared by the reader tests: temporary folders, in-memory files, and reading the log.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include <boost/filesystem.hpp>

#include "Common/File.h"
#include "Common/Log.h"
#include "Common/Logger.h"
#include "ContentProvider/IContentProvider.h"

namespace readertest {

namespace fs = boost::filesystem;

inline fs::path FixturePath(const std::string& relative) {
    return fs::path(QUORVEX_SOURCE_DIR) / "common/ContentProvider/tests/fixtures" / relative;
}

class TempDir {
public:
    TempDir() : path(fs::temp_directory_path() / fs::unique_path("quorvex-readers-%%%%-%%%%-%%%%")) {
        fs::create_directories(path);
    }
    ~TempDir() {
        boost::system::error_code ignored;
        fs::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    fs::path Write(const std::string& name, const std::string& bytes) const {
        const fs::path file = path / name;
        std::ofstream out(file.string(), std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + file.string());
        return file;
    }

    const fs::path path;
};

inline std::string ReadFile(const fs::path& file) {
    std::ifstream in(file.string(), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Sends the log to a file of its own for the lifetime of the object; Text() returns what was written.
class LogCapture {
public:
    LogCapture() {
        cmn::Logger::Instance().Drain();
        log_set_level(cmn::Info);
        log_set_file(file.string().c_str());
    }
    std::string Text() const {
        cmn::Logger::Instance().Drain();
        return ReadFile(file);
    }

private:
    TempDir dir;
    fs::path file = dir.path / "test.log";
};

// A stream over bytes given by a function, so that tests can make huge or failing streams without
// holding them in memory. The function fills buffer with count bytes from offset and returns what
// Read returns.
class FakeStream : public cmn::IStream {
public:
    using Source = std::function<std::int64_t(void* buffer, std::uint64_t count, std::uint64_t offset)>;
    FakeStream(std::uint64_t size, Source source) : size(size), source(std::move(source)) {}

    std::int64_t Read(void* buffer, std::uint64_t count, std::uint64_t offset) override {
        highestEnd = std::max(highestEnd, offset + count);
        return source(buffer, count, offset);
    }
    std::int64_t Write(const void*, std::uint64_t, std::uint64_t) override { return -1; }
    std::uint64_t GetSize() override { return size; }
    int Resize(std::uint64_t) override { return -1; }
    void Flush() override {}

    std::uint64_t highestEnd = 0;  // the furthest byte any read asked for

private:
    std::uint64_t size;
    Source source;
};

// Copies what the bytes hold at [offset, offset + count); short at the end, like a file.
inline FakeStream::Source BytesSource(std::string bytes) {
    return [bytes = std::move(bytes)](void* buffer, std::uint64_t count, std::uint64_t offset) -> std::int64_t {
        if (offset >= bytes.size()) return 0;
        const std::uint64_t n = std::min<std::uint64_t>(count, bytes.size() - offset);
        bytes.copy(static_cast<char*>(buffer), n, offset);
        return static_cast<std::int64_t>(n);
    };
}

// A file known by a path that need not exist, opening into a given stream.
class FakeFile : public cmn::IFile {
public:
    FakeFile(fs::path path, std::shared_ptr<cmn::IStream> stream) : path(std::move(path)), stream(std::move(stream)) {}

    fs::path GetPath() const override { return path; }
    std::u16string GetPathString() const override { return {}; }
    std::uint64_t GetSize() const override { return stream->GetSize(); }
    std::shared_ptr<cmn::IStream> Open() override { return stream; }
    std::optional<cmn::FileInfo> GetInfo() const override { return std::nullopt; }
    bool Reserved(const std::array<std::uint8_t, 16>&) override { return true; }

private:
    fs::path path;
    std::shared_ptr<cmn::IStream> stream;
};

// Runs a registry factory's chain on the file and returns its text.
template <typename Factory>
std::string ChainText(Factory factory, const fs::path& file) {
    std::string text;
    factory(std::make_shared<cmn::FSFile>(file))->getTextContent(text);
    return text;
}

}  // namespace readertest
