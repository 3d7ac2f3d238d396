#include "zip/ZipWalk.h"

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

}  // namespace

void ForEachZipEntry(const std::shared_ptr<IStream>& stream, ZipEntryCallback onEntry) {
    unsigned char signature[2] = {0, 0};
    if (stream->Read(signature, 2, 0) != 2 || signature[0] != 0x50 || signature[1] != 0x4B)
        throw std::runtime_error("Wrong zip file - no header signature.");
    boost::iostreams::stream<IStreamDevice<char>> archiveStream{IStreamDevice<char>(stream)};
    WalkZipArchive(&archiveStream, std::move(onEntry));
}

void WalkZipArchive(std::istream* archiveStream, ZipEntryCallback onEntry) {
    const std::shared_ptr<ZipArchive> archive = ZipArchive::OpenFromStream(archiveStream, false);
    if (archive->EntryCount() == 0) throw std::runtime_error("Invalid zip format");
    for (std::size_t i = 0; i < archive->EntryCount(); ++i) {
        const std::shared_ptr<ZipArchiveEntry> entry = archive->EntryAt(static_cast<int>(i));
        const std::string path = entry->FullPath();
        const std::uint64_t size = entry->UncompressedSize();
        EntryStreamsRelease release(*entry);
        onEntry(path, size, [&entry, &path]() -> std::istream& { return OpenZipEntryStream(entry, path); });
    }
}

}  // namespace cmn
