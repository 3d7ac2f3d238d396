// Times the refusal of a large file that begins with "PK" but holds no end record, against one plain
// sequential read of the same file. The walk should cost about one read of the file.
//
// Build and run: ninja -C build ZipEndRecordScanBench && build/zip/ZipEndRecordScanBench [MB, default 200]
// [scratch folder, default the current one]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Common/Stream.h"
#include "zip/ZipWalk.h"

int main(int argc, char** argv) {
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 200;
    const std::string folder = argc > 2 ? argv[2] : ".";
    const std::string path = folder + "/zip-end-scan-bench.bin";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        std::vector<char> block(1 << 20, 'k');
        block[0] = 'P';
        block[1] = 'K';
        for (long i = 0; i < megabytes; ++i) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            block[0] = block[1] = 'k';
        }
    }
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };

    const auto readStart = Clock::now();
    {
        auto stream = cmn::OpenFileStream(path);
        std::vector<char> buffer(1 << 20);
        std::uint64_t offset = 0;
        for (;;) {
            const std::int64_t n = stream->Read(buffer.data(), buffer.size(), offset);
            if (n <= 0) break;
            offset += static_cast<std::uint64_t>(n);
        }
    }
    const double readTime = seconds(Clock::now() - readStart);

    const auto walkStart = Clock::now();
    std::string message;
    try {
        cmn::ForEachZipEntry(cmn::OpenFileStream(path), [](const std::string&, std::uint64_t, cmn::ZipEntryStreamGetter) {});
    } catch (const std::runtime_error& e) {
        message = e.what();
    }
    const double walkTime = seconds(Clock::now() - walkStart);
    std::remove(path.c_str());

    std::printf("%ld MB: one sequential read %.3f s, walk %.3f s (%s)\n", megabytes, readTime, walkTime,
                message.c_str());
    return message == "Invalid zip format" ? 0 : 1;
}
