#include "zip/ZipWalk.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/iostreams/stream.hpp>

#include "Common/Helpers.h"
#include "Common/StreamDevice.h"
#include "zip/ZipArchive.h"

namespace cmn {

namespace {

std::istream& OpenZipEntryStream(const std::shared_ptr<ZipArchiveEntry>& entry, const std::string& path) {
    std::istream* stream = entry->OpenDataStream();
    if (!stream) throw MakeRuntimeError("Can't get stream of ", path);
    return *stream;
}

// An entry's streams hold three 32 KiB buffers and a codec state (several MB for bzip2 or LZMA):
// they go as soon as the callback that could read them returns.
class EntryStreamsRelease {
public:
    explicit EntryStreamsRelease(ZipArchiveEntry& entry) : entry(entry) {}
    ~EntryStreamsRelease() { entry.ReleaseStreams(); }
    EntryStreamsRelease(const EntryStreamsRelease&) = delete;
    EntryStreamsRelease& operator=(const EntryStreamsRelease&) = delete;

private:
    ZipArchiveEntry& entry;
};

// An entry's decoded data, watched for its inflate ratio as it is read. Large reads go straight
// from the decoder into the reader's buffer, a piece at a time, so the watch costs no copy. The read
// that passes the ratio ends short with what it has; the next one throws, so the reader keeps what
// came before the stop.
class InflateRatioBuffer : public std::streambuf {
public:
    InflateRatioBuffer(std::istream& decoded, const ZipArchiveEntry& entry) : decoded(decoded), entry(entry) {}

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        StopIfPassed();
        const std::streamsize got = Pull(buffer, sizeof buffer);
        if (got <= 0) return traits_type::eof();
        setg(buffer, buffer, buffer + got);
        return traits_type::to_int_type(*gptr());
    }

    std::streamsize xsgetn(char* out, std::streamsize count) override {
        std::streamsize done = std::min<std::streamsize>(count, egptr() - gptr());
        if (done > 0) {
            std::memcpy(out, gptr(), static_cast<std::size_t>(done));
            gbump(static_cast<int>(done));
        }
        if (done == count) return done;
        StopIfPassed();
        while (done < count && !passed) {
            const std::streamsize want = std::min<std::streamsize>(count - done, Piece);
            const std::streamsize got = Pull(out + done, want);
            if (got <= 0) break;
            done += got;
            if (got < want) break;
        }
        return done;
    }

private:
    // The piece between two looks at the ratio: the decoder's own buffer is 32 KiB.
    static constexpr std::streamsize Piece = 0x10000;

    void StopIfPassed() const {
        if (passed)
            throw ZipInflateRatioError("Inflate ratio over " + std::to_string(ZipMaxInflateRatio) + " (" +
                                       std::to_string(total) + " bytes decoded from " + std::to_string(stored) +
                                       " stored bytes): the rest of the entry is passed over");
    }

    std::streamsize Pull(char* out, std::streamsize count) {
        decoded.read(out, count);
        const std::streamsize got = decoded.gcount();
        total += static_cast<std::uint64_t>(std::max<std::streamsize>(got, 0));
        stored = entry.StoredBytesRead();
        passed = total > ZipInflateRatioFloor && total > ZipMaxInflateRatio * stored;
        return got;
    }

    std::istream& decoded;
    const ZipArchiveEntry& entry;
    std::uint64_t total = 0;   // decoded bytes handed on
    std::uint64_t stored = 0;  // stored bytes read for them
    bool passed = false;
    char buffer[4096];
};

// The stream handed to the callback; the exception of a passed ratio leaves its reads unchanged.
class InflateRatioStream : public std::istream {
public:
    InflateRatioStream(std::istream& decoded, const ZipArchiveEntry& entry)
        : std::istream(nullptr), buffer(decoded, entry) {
        init(&buffer);
        exceptions(std::ios::badbit);
    }

private:
    InflateRatioBuffer buffer;
};

// The stretches of the archive that the walked entries claim: a local header and the stored data
// the central record gives it (the local name and extra field, unknown before the header is read,
// only lengthen it, so an honest archive never overlaps).
class ClaimedSpans {
public:
    // False, claiming nothing, when the entry's stretch meets one claimed before.
    bool Claim(const ZipCentralHeader& header) {
        const std::uint64_t start = header.localHeaderOffset;
        // The sizes come from the file: a stretch that would run past 2^64 ends there.
        const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - start;
        const std::uint64_t fixed = ZipLocalHeader::kFixedSize;
        const std::uint64_t end = room < fixed || header.compressedSize > room - fixed
                                      ? std::numeric_limits<std::uint64_t>::max()
                                      : start + fixed + header.compressedSize;
        const auto next = spans.lower_bound(start);
        if (next != spans.end() && next->first < end) return false;
        if (next != spans.begin() && std::prev(next)->second > start) return false;
        spans.emplace_hint(next, start, end);
        return true;
    }

private:
    std::map<std::uint64_t, std::uint64_t> spans;  // start to end
};

}  // namespace

void ForEachZipEntry(const std::shared_ptr<IStream>& stream, ZipEntryCallback onEntry, ZipOverlapCallback onOverlap,
                     ZipDirectoryCallback onDirectory) {
    unsigned char signature[2] = {0, 0};
    if (stream->Read(signature, 2, 0) != 2 || signature[0] != 0x50 || signature[1] != 0x4B)
        throw std::runtime_error("Wrong zip file - no header signature.");
    boost::iostreams::stream<IStreamDevice<char>> archiveStream{IStreamDevice<char>(stream)};
    WalkZipArchive(&archiveStream, std::move(onEntry), std::move(onOverlap), std::move(onDirectory));
}

void WalkZipArchive(std::istream* archiveStream, ZipEntryCallback onEntry, ZipOverlapCallback onOverlap,
                    ZipDirectoryCallback onDirectory) {
    const std::shared_ptr<ZipArchive> archive = ZipArchive::OpenFromStream(archiveStream, false);
    if (archive->EntryCount() == 0) throw std::runtime_error("Invalid zip format");
    // The claims are settled first, so that the directory callback hears exactly the entries to come.
    ClaimedSpans claimed;
    std::vector<std::size_t> walked;  // indexes of the entries reported
    std::vector<std::string> paths;   // their paths
    std::vector<std::string> stored;  // their names as stored
    constexpr std::size_t NoOverlap = std::numeric_limits<std::size_t>::max();
    std::size_t firstOverlap = NoOverlap;  // index of the first record passed over
    std::string overlapPath;
    for (std::size_t i = 0; i < archive->EntryCount(); ++i) {
        const std::shared_ptr<ZipArchiveEntry> entry = archive->EntryAt(static_cast<int>(i));
        if (claimed.Claim(entry->CentralHeader())) {
            walked.push_back(i);
            paths.push_back(entry->FullPath());
            stored.push_back(entry->StoredPath());
        } else if (firstOverlap == NoOverlap) {
            firstOverlap = i;
            overlapPath = entry->FullPath();
        }
    }
    if (onDirectory) onDirectory(paths, stored);
    // The overlap is told where the walk reaches it, after the entries before it.
    const auto tellOverlapBefore = [&](std::size_t index) {
        if (firstOverlap == NoOverlap || firstOverlap > index) return;
        firstOverlap = NoOverlap;
        if (onOverlap) onOverlap(overlapPath);
    };
    for (std::size_t k = 0; k < walked.size(); ++k) {
        tellOverlapBefore(walked[k]);
        const std::shared_ptr<ZipArchiveEntry> entry = archive->EntryAt(static_cast<int>(walked[k]));
        const std::string& path = paths[k];
        const std::uint64_t size = entry->UncompressedSize();
        EntryStreamsRelease release(*entry);
        std::optional<InflateRatioStream> watched;  // goes before the streams it reads
        onEntry(path, size, [&entry, &path, &watched]() -> std::istream& {
            std::istream& decoded = OpenZipEntryStream(entry, path);
            return watched.emplace(decoded, *entry);
        });
    }
    tellOverlapBefore(archive->EntryCount());
}

}  // namespace cmn
