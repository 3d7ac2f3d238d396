#include "Common/Stream.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <limits>
#include <fcntl.h>
#include <stdexcept>
#include <sys/types.h>
#include <unistd.h>

#include "Common/PathText.h"

namespace cmn {

namespace {
// The system may move fewer bytes than asked (very large requests, signals): loop until the whole
// count is moved, the file ends, or an error occurs.
template <typename Buffer, typename Transfer>
std::int64_t TransferAll(Buffer buffer, std::uint64_t count, std::uint64_t offset, Transfer transfer) {
    std::uint64_t done = 0;
    while (done < count) {
        const std::uint64_t want = std::min<std::uint64_t>(count - done, SSIZE_MAX);
        const ssize_t r = transfer(buffer + done, want, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        done += static_cast<std::uint64_t>(r);
    }
    return static_cast<std::int64_t>(done);
}
}  // namespace

// Positioned transfers (pread/pwrite) with the stream's own position: one system call per transfer
// instead of a seek and a transfer. The descriptor is private to the stream, so keeping the position
// here gives the same results as moving the descriptor's.
std::int64_t FileStream::Transfer(bool write, void* buffer, std::uint64_t count, std::uint64_t offset) {
    const std::uint64_t at = offset == CurrentPosition ? position : offset;
    if (at > static_cast<std::uint64_t>(INT64_MAX) || count > static_cast<std::uint64_t>(INT64_MAX) - at) return -1;
    position = at;
    const std::int64_t r =
        write ? TransferAll(static_cast<const char*>(buffer), count, at,
                            [this](const char* p, std::uint64_t n, off_t o) { return ::pwrite(fd, p, n, o); })
              : TransferAll(static_cast<char*>(buffer), count, at,
                            [this](char* p, std::uint64_t n, off_t o) { return ::pread(fd, p, n, o); });
    if (r > 0) position += static_cast<std::uint64_t>(r);
    return r;
}

std::shared_ptr<FileStream> FileStream::Open(const boost::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd == -1) throw std::runtime_error("Failed to open file " + PathForDisplay(path));
    return std::make_shared<FileStream>(fd);
}

std::shared_ptr<IStream> OpenFileStream(const boost::filesystem::path& path) { return FileStream::Open(path); }

FileStream::~FileStream() {
    if (fd != -1) {
        Flush();
        ::close(fd);
        fd = -1;
    }
}

std::int64_t FileStream::Read(void* buffer, std::uint64_t count, std::uint64_t offset) {
    return Transfer(false, buffer, count, offset);
}

std::int64_t FileStream::Write(const void* buffer, std::uint64_t count, std::uint64_t offset) {
    return Transfer(true, const_cast<void*>(buffer), count, offset);
}

std::uint64_t FileStream::GetSize() {
    // The end offset; a failure shows as all ones. The descriptor's own position is not used.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(::lseek(fd, 0, SEEK_END)));
}

int FileStream::Resize(std::uint64_t size) {
    if (size > static_cast<std::uint64_t>(INT64_MAX)) return EINVAL;
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

std::int64_t StdSerialInputStream::Read(void* buffer, std::uint64_t count, std::uint64_t offset) {
    if (offset != position) throw std::runtime_error("[StdSerialInputStream] can't provide random access.");
    if (offset >= size) return -1;
    if (count > static_cast<std::uint64_t>(std::numeric_limits<std::streamsize>::max()))
        count = static_cast<std::uint64_t>(std::numeric_limits<std::streamsize>::max());
    // A read that came back short leaves the stream failed; the next one still asks the source, which
    // gives nothing at its end or says why it stopped.
    if (!source->bad()) source->clear();
    source->read(static_cast<char*>(buffer), static_cast<std::streamsize>(count));
    const auto got = static_cast<std::uint64_t>(source->gcount());
    position += got;
    return static_cast<std::int64_t>(got);
}

std::int64_t StdSerialInputStream::Write(const void*, std::uint64_t, std::uint64_t) {
    throw std::runtime_error("Read only stream");
}

int StdSerialInputStream::Resize(std::uint64_t) { throw std::runtime_error("Read only stream"); }

bool ReadExactAt(IStream& stream, void* buffer, std::uint64_t count, std::uint64_t offset) {
    const std::uint64_t size = stream.GetSize();
    if (offset > size || count > size - offset) return false;
    if (count == 0) return true;
    return stream.Read(buffer, count, offset) == static_cast<std::int64_t>(count);
}

}  // namespace cmn
