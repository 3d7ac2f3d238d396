#include "zip/ZipArchive.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "Common/ByteCursor.h"

namespace {

// The end-record search reads the stream backwards in blocks of this size, so a file without an end
// record costs one pass, not one seek and one refill per byte.
constexpr std::streamoff kScanBlockSize = 256 * 1024;
// The end record is looked for from this many bytes before the end of the stream.
constexpr std::streamoff kEndRecordSearchStart = 18;
// Names, extra areas and comments are read in pieces of this size, so that a length field never
// sizes more than the stream still holds.
constexpr std::size_t kFieldReadPiece = 4096;

template <std::size_t N>
bool ReadFixed(std::istream& stream, std::array<unsigned char, N>& bytes) {
    stream.read(reinterpret_cast<char*>(bytes.data()), N);
    return stream.gcount() == static_cast<std::streamsize>(N) && !stream.fail();
}

// The fixed fields the central and the local header have in common, in the order both hold them.
template <typename Header>
void ReadSharedHeaderFields(cmn::ByteCursor& r, Header& header) {
    header.versionNeeded = r.U16();
    header.flags = r.U16();
    header.method = r.U16();
    header.modTime = r.U16();
    header.modDate = r.U16();
    header.crc32 = r.U32();
    header.compressedSize = r.U32();
    header.uncompressedSize = r.U32();
    header.nameLength = r.U16();
    header.extraLength = r.U16();
}

// The fields of an extra area that begins at the current position and is length bytes long;
// leaves the stream at the end of the area. False when the stream ended inside the area.
bool ReadExtraArea(std::istream& stream, std::uint16_t length, std::vector<ZipExtraField>& fields) {
    if (length == 0) return true;
    const std::streampos begin = stream.tellg();
    if (begin == std::streampos(-1)) return false;
    const std::streampos end = begin + std::streamoff{length};
    for (;;) {
        ZipExtraField field;
        if (!field.ReadFrom(stream, end)) break;
        fields.push_back(std::move(field));
    }
    // Whatever the fields held, reading goes on at the end of the area. Fields that fill it leave
    // the stream there already; a needless seek would drop the archive stream's buffer.
    if (stream && stream.tellg() == end) return true;
    stream.clear();
    stream.seekg(end);
    return static_cast<bool>(stream);
}

}  // namespace

void ReadStringField(std::istream& stream, std::string& s, std::size_t count) {
    s.clear();
    while (s.size() < count) {
        const std::size_t piece = std::min(kFieldReadPiece, count - s.size());
        const std::size_t had = s.size();
        s.resize(had + piece);
        stream.read(s.data() + had, static_cast<std::streamsize>(piece));
        const auto got = static_cast<std::size_t>(std::max<std::streamsize>(stream.gcount(), 0));
        s.resize(had + got);
        if (got < piece) break;
    }
}

bool ZipExtraField::ReadFrom(std::istream& stream, std::streampos end) {
    if (!stream) return false;
    const std::streampos here = stream.tellg();
    if (here == std::streampos(-1) || end - here < 4) return false;
    std::array<unsigned char, 4> head;
    if (!ReadFixed(stream, head)) return false;
    cmn::ByteCursor r(head.data(), head.size());
    tag = r.U16();
    size = r.U16();
    if (std::streamoff{size} > end - (here + std::streamoff{4})) return false;
    data.clear();
    if (size != 0) {
        data.resize(size);
        stream.read(data.data(), size);
        if (stream.gcount() != static_cast<std::streamsize>(size)) return false;
    }
    return true;
}

bool ZipEndRecord::ReadFrom(std::istream& stream) {
    std::array<unsigned char, kFixedSize> fixed;
    if (!ReadFixed(stream, fixed)) return false;
    cmn::ByteCursor r(fixed.data(), fixed.size());
    signature = r.U32();
    thisDisk = r.U16();
    directoryDisk = r.U16();
    entriesOnDisk = r.U16();
    entriesTotal = r.U16();
    directorySize = r.U32();
    directoryOffset = r.U32();
    commentLength = r.U16();
    // The comment is not used; a comment cut off by the end of the stream keeps what is there.
    ReadStringField(stream, comment, commentLength);
    return true;
}

bool ZipCentralHeader::ReadFrom(std::istream& stream) {
    std::array<unsigned char, kFixedSize> fixed;
    const bool whole = ReadFixed(stream, fixed);
    cmn::ByteCursor r(fixed.data(), fixed.size());
    if (whole) {
        signature = r.U32();
        versionMadeBy = r.U16();
        ReadSharedHeaderFields(r, *this);
        commentLength = r.U16();
        diskStart = r.U16();
        internalAttributes = r.U16();
        externalAttributes = r.U32();
        localHeaderOffset = r.U32();
    }
    if (!whole || signature != kSignature) {
        stream.clear();  // the archive stays readable after the directory ends
        return false;
    }
    ReadStringField(stream, name, nameLength);
    // A header cut off inside its name or extra area is taken as it is; it is the last one, since
    // the stream has ended.
    if (stream) ReadExtraArea(stream, extraLength, extraFields);
    if (stream) ReadStringField(stream, comment, commentLength);
    return true;
}

bool ZipLocalHeader::ReadFrom(std::istream& stream) {
    std::array<unsigned char, kFixedSize> fixed;
    if (!ReadFixed(stream, fixed)) return false;
    cmn::ByteCursor r(fixed.data(), fixed.size());
    signature = r.U32();
    ReadSharedHeaderFields(r, *this);
    if (signature != kSignature) return false;
    ReadStringField(stream, name, nameLength);
    if (name.size() != nameLength) return false;
    return ReadExtraArea(stream, extraLength, extraFields);
}

void ZipLocalHeader::CopyFromCentral(const ZipCentralHeader& central) {
    versionNeeded = central.versionNeeded;
    flags = central.flags;
    method = central.method;
    modTime = central.modTime;
    modDate = central.modDate;
    crc32 = central.crc32;
    compressedSize = central.compressedSize;
    uncompressedSize = central.uncompressedSize;
    name = central.name;
    nameLength = static_cast<std::uint16_t>(std::min<std::size_t>(name.size(), 0xFFFF));
}

// ---- Entries ---------------------------------------------------------------------------------

bool ZipArchiveEntry::IsUsablePath(const std::string& path) {
    return std::any_of(path.begin(), path.end(), [](char c) { return c != '/' && c != '\\'; });
}

std::shared_ptr<ZipArchiveEntry> ZipArchiveEntry::FromCentralHeader(ZipArchive* archive,
                                                                   const ZipCentralHeader& header) {
    if (!IsUsablePath(header.name)) return nullptr;
    std::shared_ptr<ZipArchiveEntry> entry(new ZipArchiveEntry);
    entry->archive = archive;
    entry->centralHeader = header;
    entry->fromArchive = true;
    entry->AssignPath(header.name);
    entry->ApplyAttributes(!entry->FullPath().empty() && entry->FullPath().back() == '/' ? kDirectoryAttribute
                                                                                         : kFileAttribute);
    return entry;
}

void ZipArchiveEntry::AssignPath(const std::string& path) {
    storedPath = path;
    std::string normal;
    normal.reserve(path.size());
    for (char c : path) {
        if (c == '\\') c = '/';
        // Drops leading '/' and collapses every run of '/' into one.
        if (c == '/' && (normal.empty() || normal.back() == '/')) continue;
        normal.push_back(c);
    }
    const bool directory = !path.empty() && (path.back() == '/' || path.back() == '\\');
    centralHeader.name = std::move(normal);
    ApplyAttributes(directory ? kDirectoryAttribute : kFileAttribute);
}

void ZipArchiveEntry::ApplyAttributes(std::uint32_t attributes) {
    const std::uint32_t before = centralHeader.externalAttributes;
    std::uint32_t now = before | attributes;
    std::string& path = centralHeader.name;
    if ((before & kDirectoryAttribute) && (now & kFileAttribute)) {
        // Stored as both: taken for a file.
        now &= ~kDirectoryAttribute;
        if (!path.empty() && path.back() == '/') path.pop_back();
    } else if ((before & kFileAttribute) && (now & kDirectoryAttribute)) {
        now &= ~kFileAttribute;
        if (path.empty() || path.back() != '/') path.push_back('/');
    }
    centralHeader.externalAttributes = now;
    if (now & kDirectoryAttribute) {
        centralHeader.crc32 = 0;
        centralHeader.compressedSize = 0;
        centralHeader.uncompressedSize = 0;
    }
    // The last component of the path; empty for a directory.
    const std::size_t slash = path.rfind('/');
    fileName = slash == std::string::npos ? path : path.substr(slash + 1);
}

void ZipArchiveEntry::LoadLocalHeader() {
    if (localHeaderLoaded) return;
    localHeaderLoaded = true;
    if (!fromArchive || !archive || !archive->source) return;
    std::istream& stream = *archive->source;
    stream.clear();
    if (!stream.seekg(std::streamoff{centralHeader.localHeaderOffset})) return;
    ZipLocalHeader header;
    const bool sound = header.ReadFrom(stream);
    const std::streamoff data = std::streamoff{centralHeader.localHeaderOffset} +
                                static_cast<std::streamoff>(ZipLocalHeader::kFixedSize) +
                                std::streamoff{header.nameLength} + std::streamoff{header.extraLength};
    header.CopyFromCentral(centralHeader);
    localHeader = std::move(header);
    // A damaged or cut-off local header leaves no place where the data could start.
    if (sound && data <= archive->sourceSize) dataPosition = data;
}

std::streampos ZipArchiveEntry::SeekToData() {
    LoadLocalHeader();
    if (dataPosition != std::streampos(-1) && archive && archive->source) {
        archive->source->clear();
        archive->source->seekg(dataPosition);
    }
    return dataPosition;
}

// ---- Archive ---------------------------------------------------------------------------------

ZipArchive::~ZipArchive() {
    if (ownsSource) delete source;
    // An entry kept beyond its archive must not reach the stream through its streams or its back
    // pointer.
    for (const auto& entry : entries) {
        entry->ReleaseStreams();
        entry->archive = nullptr;
    }
}

std::shared_ptr<ZipArchive> ZipArchive::OpenFromStream(std::istream* source, bool takeOwnership) {
    std::shared_ptr<ZipArchive> archive(new ZipArchive);
    archive->source = source;
    archive->ownsSource = source && takeOwnership;
    if (!source) return archive;

    source->clear();
    source->seekg(0, std::ios::end);
    const std::streampos end = source->tellg();
    if (!*source || end == std::streampos(-1)) return archive;
    archive->sourceSize = end;
    // Candidates run from 18 bytes before the end down to offset 0; a record found fewer than 22
    // bytes before the end is cut off and fails to read.
    if (archive->sourceSize < kEndRecordSearchStart) return archive;
    source->seekg(archive->sourceSize - kEndRecordSearchStart);
    if (!archive->ScanForSignature(ZipEndRecord::kSignature, 1)) return archive;
    if (!archive->endRecord.ReadFrom(*source)) return archive;
    archive->LoadCentralDirectory();
    return archive;
}

bool ZipArchive::ScanForSignature(std::uint32_t signature, int direction) {
    // Only the backward search is ever needed (for the end record).
    if (direction != 1) return false;
    std::istream& stream = *source;
    if (!stream) return false;
    const std::streamoff start = stream.tellg();
    if (start < 0 || start + 4 > sourceSize) return false;

    std::array<char, 4> wanted;
    cmn::StoreLE(wanted.data(), signature);
    std::vector<char> block(static_cast<std::size_t>(kScanBlockSize) + 3);
    // Candidates are the positions lo..hi of a block, for which bytes lo..hi+3 are read.
    std::streamoff hi = start;
    std::streamoff lo = std::max<std::streamoff>(0, start - kScanBlockSize + 1);
    while (lo <= hi) {
        const auto length = static_cast<std::streamsize>(hi - lo + 4);
        stream.clear();
        if (!stream.seekg(lo)) return false;
        stream.read(block.data(), length);
        if (stream.gcount() != length) return false;
        // Candidates are the positions of the signature's first byte, nearest the end first.
        std::size_t count = static_cast<std::size_t>(hi - lo + 1);
        while (const void* hit = memrchr(block.data(), wanted[0], count)) {
            const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - block.data());
            if (std::equal(wanted.begin() + 1, wanted.end(), block.data() + at + 1)) {
                stream.seekg(lo + static_cast<std::streamoff>(at));
                return true;
            }
            count = at;
        }
        hi = lo - 1;
        lo = std::max<std::streamoff>(0, lo - kScanBlockSize);
    }
    return false;
}

void ZipArchive::LoadCentralDirectory() {
    std::istream& stream = *source;
    stream.clear();
    if (!stream.seekg(std::streamoff{endRecord.directoryOffset})) return;
    // Every header read moves the stream forward by at least its fixed part, and a failed read
    // ends the directory, so the loop ends with the stream.
    for (;;) {
        ZipCentralHeader header;
        if (!header.ReadFrom(stream)) break;
        if (auto entry = ZipArchiveEntry::FromCentralHeader(this, header)) entries.push_back(std::move(entry));
    }
}
