#pragma once
// Helpers shared by the reader tests: temporary folders, in-memory files, and reading the log.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <boost/filesystem.hpp>

#include "../../Common/tests/TestUtil.h"
#include "Common/File.h"
#include "Common/Log.h"
#include "Common/Logger.h"
#include "ContentProvider/IContentProvider.h"

namespace readertest {

namespace fs = boost::filesystem;

inline fs::path FixturePath(const std::string& relative) {
    return fs::path(QUORVEX_SOURCE_DIR) / "common/ContentProvider/tests/fixtures" / relative;
}

using testutil::ReadFile;
using testutil::TempDir;

// Writes a file of the given bytes into the folder and returns its path.
inline fs::path Put(const TempDir& dir, const std::string& name, const std::string& bytes) {
    testutil::WriteFile(dir / name, bytes);
    return dir / name;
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
