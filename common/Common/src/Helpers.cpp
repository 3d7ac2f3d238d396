#include "Common/Helpers.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "Common/PathText.h"

namespace cmn {

void StreamToBin(IStream& stream, std::vector<std::uint8_t>& out, std::uint64_t maxSize, std::uint64_t chunkSize) {
    if (chunkSize == 0) throw std::invalid_argument("[StreamToBin] chunk size must be at least 1");
    std::uint64_t n = stream.GetSize();
    if (maxSize != 0) n = std::min(n, maxSize);
    out.resize(n);
    std::uint64_t done = 0;
    while (done < n) {
        const std::uint64_t k = std::min(chunkSize, n - done);
        const std::int64_t r = stream.Read(out.data() + done, k, done);
        if (r < 0 || static_cast<std::uint64_t>(r) != k)
            throw MakeRuntimeError("[StreamToBin] Can't read whole stream (", done, " from ", n, ")");
        done += k;
    }
}

void BinToFile(const char* data, std::size_t size, const boost::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd == -1) throw std::runtime_error(TextForDisplay(PathGenericText(path)) + " does not exists");
    // A full disk must not pass for a complete output: report failed writes and closes.
    std::size_t done = 0;
    int error = 0;
    while (done < size) {
        const ssize_t r = ::write(fd, data + done, size - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        done += static_cast<std::size_t>(r);
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0)
        throw std::runtime_error("Failed to write file " + TextForDisplay(PathGenericText(path)) + ": " + std::strerror(error));
}

std::uint64_t GetPrivateMemoryUsage() {
    // Memory of this process alone: its anonymous pages, resident or swapped out. The kernel keeps
    // both counters per process, so reading them costs the same whatever the process maps (the
    // per-mapping totals of smaps_rollup walk every page table, twice per converted file).
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd == -1) return 0;
    char buffer[4096];  // the whole status text is about 1.5 KiB
    std::size_t used = 0;
    while (used < sizeof buffer - 1) {
        const ssize_t r = ::read(fd, buffer + used, sizeof buffer - 1 - used);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        used += static_cast<std::size_t>(r);
    }
    ::close(fd);
    buffer[used] = '\0';

    std::uint64_t kib = 0;
    for (const char* key : {"\nRssAnon:", "\nVmSwap:"}) {
        const char* line = std::strstr(buffer, key);
        if (line) kib += std::strtoull(line + std::strlen(key), nullptr, 10);
    }
    return kib * 1024;
}

}  // namespace cmn
