#include "Common/Stream.h"

#include <cerrno>
#include <climits>
#include <limits>
#include <fcntl.h>
#include <stdexcept>
#include <sys/types.h>
#include <unistd.h>

#include "Common/PathText.h"

namespace cmn {

namespace {
// Moves the descriptor unless the caller asked for its current position.
bool Seek(int fd, std::uint64_t offset) {
    if (offset == IStream::CurrentPosition) return true;
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1);
}

// The system may move fewer bytes than asked (very large requests, signals): loop until the whole
// count is moved, the file ends, or an error occurs.
template <typename Buffer, typename Transfer>
std::int64_t TransferAll(int fd, Buffer buffer, std::uint64_t count, Transfer transfer) {
    std::uint64_t done = 0;
    while (done < count) {
        const ssize_t r = transfer(fd, buffer + done, count - done);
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

std::shared_ptr<FileStream> FileStream::Open(const boost::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd == -1) throw std::runtime_error("Failed to open file " + PathToNarrow(path));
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
    if (!Seek(fd, offset)) return -1;
    return TransferAll(fd, static_cast<char*>(buffer), count,
                       [](int d, char* p, std::uint64_t n) { return ::read(d, p, n > SSIZE_MAX ? SSIZE_MAX : n); });
}

std::int64_t FileStream::Write(const void* buffer, std::uint64_t count, std::uint64_t offset) {
    if (!Seek(fd, offset)) return -1;
    return TransferAll(fd, static_cast<const char*>(buffer), count, [](int d, const char* p, std::uint64_t n) {
        return ::write(d, p, n > SSIZE_MAX ? SSIZE_MAX : n);
    });
}

std::uint64_t FileStream::GetSize() {
    const off_t here = ::lseek(fd, 0, SEEK_CUR);
    const off_t end = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, here, SEEK_SET);
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(end));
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
    source->read(static_cast<char*>(buffer), static_cast<std::streamsize>(count));
    const auto got = static_cast<std::uint64_t>(source->gcount());
    position += got;
    return static_cast<std::int64_t>(got);
}

std::int64_t StdSerialInputStream::Write(const void*, std::uint64_t, std::uint64_t) {
    throw std::runtime_error("Read only stream");
}

int StdSerialInputStream::Resize(std::uint64_t) { throw std::runtime_error("Read only stream"); }

}  // namespace cmn
