#include "xls/CompoundFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

#include "Common/ByteCursor.h"

namespace CompoundFile {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// The header; with larger sectors the rest of the first sector is padding.
constexpr std::size_t kHeaderSize = 512;
// Master-table entries held by the header itself.
constexpr int kHeaderMasterEntries = 109;
// 128 bytes: the smallest sector that holds a whole directory entry.
constexpr int kMinSectorShift = 7;
// 64 KiB: far above the 512 and 4096 bytes writers use; each open stream holds one sector.
constexpr int kMaxSectorShift = 16;
// 4 bytes: a short sector smaller than one table entry cannot be addressed sensibly.
constexpr int kMinShortSectorShift = 2;
constexpr std::size_t kDirectoryEntrySize = 128;
constexpr int kNameUnits = 32;

std::u16string Widen(const std::string& text) {
    std::u16string wide;
    wide.reserve(text.size());
    for (const unsigned char c : text) wide.push_back(c);
    return wide;
}

std::u16string Decimal(long long value) { return Widen(std::to_string(value)); }

[[noreturn]] void ThrowNoSuchEntry(std::u16string_view name) {
    throw Exception(u"There is no such directory : " + std::u16string(name));
}

// A-Z as a-z; every other unit as it is.
char16_t FoldAscii(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 0x20) : unit; }

bool SameNameIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char16_t x, char16_t y) { return FoldAscii(x) == FoldAscii(y); });
}

// Reads `count` bytes at `offset`. The part beyond the end of the file reads as zeros, and the stream's
// error state is cleared, so a later read of a good sector works and no byte of an earlier read remains.
void ReadAt(std::istream& in, const FileHeader& header, std::uint64_t offset, std::size_t count, char* out) {
    std::uint64_t have = 0;
    if (offset < header.fileSize) {
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(out, static_cast<std::streamsize>(std::min<std::uint64_t>(count, header.fileSize - offset)));
        have = static_cast<std::uint64_t>(std::max<std::streamsize>(in.gcount(), 0));
    }
    std::memset(out + have, 0, count - have);
    in.clear();
}

void ReadSector(std::istream& in, const FileHeader& header, int id, char* out) {
    ReadAt(in, header, header.sectorOffset(id), static_cast<std::size_t>(header.sectorSize), out);
}

// Reads one 128-byte directory entry that begins at `start` of the directory stream.
DirectoryEntry LoadEntry(Stream& directory, std::int64_t start) {
    DirectoryEntry entry;
    directory.seekTo(start);
    for (int i = 0; i < kNameUnits; ++i) {
        unsigned short unit = 0;
        directory.readValue(unit);
        if (unit == 0) break;
        entry.name.push_back(static_cast<char16_t>(unit));
    }
    directory.seekTo(start + 66);
    const auto type = static_cast<unsigned char>(directory.readByte());
    if (directory.atEnd()) throw Exception(u"Unexpected end of file.");
    entry.type = type;
    directory.seekTo(start + 68);
    directory.readValue(entry.leftSibling);
    directory.readValue(entry.rightSibling);
    directory.readValue(entry.child);
    directory.seekTo(start + 116);
    directory.readValue(entry.startSector);
    directory.readValue(entry.size);
    return entry;
}

std::int64_t EntryOffset(int index) { return static_cast<std::int64_t>(index) * kDirectoryEntrySize; }

}  // namespace

std::uint64_t FileHeader::sectorsInFile() const {
    const auto sector = static_cast<std::uint64_t>(sectorSize);
    return fileSize <= sector ? 0 : (fileSize - sector + sector - 1) / sector;
}

std::uint64_t FileHeader::sectorOffset(int id) const {
    return (static_cast<std::uint64_t>(id) + 1) * static_cast<std::uint64_t>(sectorSize);
}

std::vector<int> AllocationTable::sectorChain(const int& start) const {
    const std::size_t n = links.size();
    if (start >= 0 && static_cast<std::size_t>(start) >= n)
        throw Exception(u"There is no such sector with id: " + Decimal(start));
    if (start < 0) throw std::out_of_range("sector chain starts at " + std::to_string(start));
    // A chain of distinct ids below n is never longer than the table, so the revisit test bounds both.
    std::vector<bool> seen(n);
    std::vector<int> chain;
    int id = start;
    for (;;) {
        if (seen[static_cast<std::size_t>(id)])
            throw Exception(u"Sector chain from " + Decimal(start) + u" comes back to sector " + Decimal(id));
        seen[static_cast<std::size_t>(id)] = true;
        if (chain.size() == chainLimit)
            throw Exception(u"Sector chain from " + Decimal(start) + u" is longer than the " +
                            Decimal(static_cast<long long>(chainLimit)) + u" sectors the file holds");
        chain.push_back(id);
        const int next = links[static_cast<std::size_t>(id)];
        if (next < 0) break;
        if (static_cast<std::size_t>(next) >= n)
            throw std::out_of_range("sector " + std::to_string(id) + " links to " + std::to_string(next) +
                                    " past a table of " + std::to_string(n));
        id = next;
    }
    return chain;
}

Container::Container(std::istream* in, const std::string& name) : in(in) { load(name); }

Stream Container::openStream(const DirectoryEntry& entry) const {
    return Stream(header, sectors, shortSectors, entry, miniStreamStart, in);
}

DirectoryEntry Container::findEntry(const std::u16string& name) const {
    for (const auto& [index, entry] : directory)
        if (entry.name == name) return entry;
    ThrowNoSuchEntry(name);
}

DirectoryEntry Container::findStream(std::initializer_list<std::u16string_view> names) const {
    for (const std::u16string_view name : names) {
        for (const auto& [index, entry] : directory)
            if (entry.name == name) return entry;
        for (const auto& [index, entry] : directory)
            if (SameNameIgnoringAsciiCase(entry.name, name)) return entry;
    }
    ThrowNoSuchEntry(names.size() == 0 ? std::u16string_view() : *(names.end() - 1));
}

void Container::load(const std::string& name) {
    if (in == nullptr || !in->good()) throw Exception(u"Unable to open file : " + Widen(name));
    in->seekg(0, std::ios::end);
    const std::streamoff end = in->tellg();
    if (end < 0) throw Exception(u"Unable to open file : " + Widen(name));
    header.fileSize = static_cast<std::uint64_t>(end);

    // Header: a byte the file does not hold counts as 0.
    std::array<char, kHeaderSize> raw{};
    in->clear();
    in->seekg(0);
    in->read(raw.data(), static_cast<std::streamsize>(raw.size()));
    const std::streamsize got = in->gcount();
    in->clear();
    if (got < static_cast<std::streamsize>(kSignature.size()) ||
        std::memcmp(raw.data(), kSignature.data(), kSignature.size()) != 0)
        throw Exception(u"Wrong file identifier. It isn't a compound file.");

    cmn::ByteCursor cursor(raw.data(), raw.size());
    cursor.Skip(28);
    const auto mark = cursor.Bytes(2);
    header.littleEndian = mark[0] == 0xFE && mark[1] == 0xFF ? 1 : 0;
    const int sectorShift = cursor.U16();
    const int shortShift = cursor.U16();
    if (sectorShift < kMinSectorShift || sectorShift > kMaxSectorShift)
        throw Exception(u"Sector shift " + Decimal(sectorShift) + u" is outside " + Decimal(kMinSectorShift) +
                        u".." + Decimal(kMaxSectorShift));
    if (shortShift < kMinShortSectorShift || shortShift > sectorShift)
        throw Exception(u"Short-sector shift " + Decimal(shortShift) + u" is outside " +
                        Decimal(kMinShortSectorShift) + u".." + Decimal(sectorShift));
    header.sectorSize = 1 << sectorShift;
    header.shortSectorSize = 1 << shortShift;
    cursor.Skip(10);
    header.sectorTableCount = cursor.Read<std::int32_t>();
    header.directoryStart = cursor.Read<std::int32_t>();
    cursor.Skip(4);
    header.standardStreamMin = cursor.Read<std::int32_t>();
    header.shortTableStart = cursor.Read<std::int32_t>();
    header.shortTableCount = cursor.Read<std::int32_t>();
    header.masterTableStart = cursor.Read<std::int32_t>();
    header.masterTableCount = cursor.Read<std::int32_t>();

    // Master table. The sector table never needs more sectors than the file holds, so no more are kept:
    // that bounds the table's memory by the file's size however the master table is forged.
    const std::uint64_t fileSectors = header.sectorsInFile();
    std::vector<int> tableSectors;
    const auto keep = [&](std::int32_t id) {
        if (id >= 0 && tableSectors.size() < fileSectors) tableSectors.push_back(id);
    };
    for (int i = 0; i < kHeaderMasterEntries; ++i) keep(cursor.Read<std::int32_t>());

    const auto sectorSize = static_cast<std::size_t>(header.sectorSize);
    std::vector<char> sector(sectorSize);
    // The chain stops at a negative link, at a sector it has read already, or once it has read as many
    // sectors as the file holds; masterTableCount alone is no bound.
    std::unordered_set<int> visited;
    int next = header.masterTableStart;
    for (int i = 0; i < header.masterTableCount; ++i) {
        if (next < 0 || visited.size() >= fileSectors || !visited.insert(next).second) break;
        ReadSector(*in, header, next, sector.data());
        cmn::ByteCursor entries(sector.data(), sector.size());
        for (std::size_t k = 0; k < (sectorSize - 4) / 4; ++k) keep(entries.Read<std::int32_t>());
        next = entries.Read<std::int32_t>();
    }

    // Sector table.
    sectors.links.reserve(tableSectors.size() * (sectorSize / 4));
    for (const int id : tableSectors) {
        ReadSector(*in, header, id, sector.data());
        cmn::ByteCursor entries(sector.data(), sector.size());
        while (entries.Has(4)) sectors.links.push_back(entries.Read<std::int32_t>());
    }

    // Short-sector table. Its chain, like every chain of sectors, holds no more ids than the file holds
    // sectors, which also bounds the table's memory by the file's size.
    sectors.chainLimit = static_cast<std::size_t>(fileSectors);
    if (header.shortTableStart != -2) {
        const std::vector<int> chain = sectors.sectorChain(header.shortTableStart);
        shortSectors.links.reserve(chain.size() * (sectorSize / 4));
        for (const int id : chain) {
            ReadSector(*in, header, id, sector.data());
            cmn::ByteCursor entries(sector.data(), sector.size());
            while (entries.Has(4)) shortSectors.links.push_back(entries.Read<std::int32_t>());
        }
    }
    // The short-sector stream lies in sectors of the file.
    shortSectors.chainLimit = static_cast<std::size_t>(fileSectors) *
                              static_cast<std::size_t>(header.sectorSize / header.shortSectorSize);

    // Directory: the root, its child, and the child's siblings. The walk keeps its own stack (depth
    // first, left before right) and reads each index once, so neither the number of entries nor the
    // shape of their links can exhaust the call stack or loop.
    Stream stream(header, sectors, header.directoryStart, in);
    const DirectoryEntry root = LoadEntry(stream, 0);
    miniStreamStart = root.startSector;
    const DirectoryEntry first = LoadEntry(stream, EntryOffset(root.child));
    directory[root.child] = first;
    std::vector<int> pending = {first.rightSibling, first.leftSibling};
    while (!pending.empty()) {
        const int index = pending.back();
        pending.pop_back();
        if (index == -1 || directory.contains(index)) continue;
        const DirectoryEntry entry = LoadEntry(stream, EntryOffset(index));
        directory[index] = entry;
        pending.push_back(entry.rightSibling);
        pending.push_back(entry.leftSibling);
    }
}

Stream::Stream(const FileHeader& header, const AllocationTable& sectors, const int& start, std::istream* in)
    : header(&header), in(in) {
    byteOrder = header.littleEndian;
    bigChain = sectors.sectorChain(start);
    unitSize = header.sectorSize;
    size = static_cast<std::int64_t>(bigChain.size()) * header.sectorSize;
    buffer.resize(static_cast<std::size_t>(header.sectorSize));
    loadSector(bigChain.at(0));
}

Stream::Stream(const FileHeader& header, const AllocationTable& sectors, const AllocationTable& shortSectors,
               const DirectoryEntry& entry, const int& miniStreamStart, std::istream* in)
    : header(&header), in(in) {
    byteOrder = header.littleEndian;
    size = entry.size;
    isShort = entry.size < header.standardStreamMin;
    if (!isShort) {
        unitSize = header.sectorSize;
        buffer.resize(static_cast<std::size_t>(unitSize));
        bigChain = sectors.sectorChain(entry.startSector);
        loadSector(bigChain.at(0));
        return;
    }
    unitSize = header.shortSectorSize;
    buffer.resize(static_cast<std::size_t>(unitSize));
    bigChain = sectors.sectorChain(miniStreamStart);
    shortChain = shortSectors.sectorChain(entry.startSector);
    loadShortSector(shortChain.front());
}

char Stream::readByte() {
    if (pos >= size) {
        if (pos == size) pos = size + 1;
        return static_cast<char>(0xFF);
    }
    if (offsetInUnit == unitSize) {
        offsetInUnit = 0;
        nextSector();
    }
    const char byte = buffer[static_cast<std::size_t>(bufferOffset)];
    ++bufferOffset;
    ++offsetInUnit;
    ++pos;
    return byte;
}

std::size_t Stream::readBytes(char* out, std::size_t count) {
    std::size_t n = 0;
    while (n < count) {
        if (pos >= size) {
            readByte();  // the read past the end
            break;
        }
        if (offsetInUnit == unitSize) {
            offsetInUnit = 0;
            nextSector();
        }
        const auto take = static_cast<int>(std::min<std::int64_t>(
            {static_cast<std::int64_t>(count - n), unitSize - offsetInUnit, size - pos}));
        std::memcpy(out + n, buffer.data() + bufferOffset, static_cast<std::size_t>(take));
        bufferOffset += take;
        offsetInUnit += take;
        pos += take;
        n += static_cast<std::size_t>(take);
    }
    return n;
}

bool Stream::atEnd() const { return pos > size; }

int Stream::tell() const { return atEnd() ? -1 : static_cast<int>(pos); }

void Stream::seek(int offset, int origin) {
    std::int64_t target = offset;
    if (origin == 1)
        target = pos + offset;
    else if (origin == 2)
        target = size + offset;
    else if (offset < 0)
        target = size;
    seekTo(target);
}

void Stream::seekTo(std::int64_t target) {
    // Outside the stream, before its start included, the next read is the read past the end.
    if (target >= size || target < 0) {
        pos = size;
        return;
    }
    pos = target;
    offsetInUnit = static_cast<int>(target % unitSize);
    bufferOffset = offsetInUnit;
    if (isShort) {
        shortIndex = static_cast<std::size_t>(target / unitSize);
        const int unit = shortChain.at(shortIndex);
        if (unit != loadedSector) loadShortSector(unit);
    } else {
        bigIndex = static_cast<std::size_t>(target / unitSize);
        const int id = bigChain.at(bigIndex);
        if (id != loadedSector) loadSector(id);
    }
}

void Stream::nextSector() {
    bufferOffset = 0;
    if (isShort)
        loadShortSector(shortChain.at(++shortIndex));
    else
        loadSector(bigChain.at(++bigIndex));
}

void Stream::loadSector(int id) {
    ReadSector(*in, *header, id, buffer.data());
    loadedSector = id;
}

// A short stream holds one short sector, not the sector around it: a forged short-sector table that
// hops between sectors then costs one short sector per short sector read, not a whole sector.
void Stream::loadShortSector(int unit) {
    const int perSector = header->sectorSize / header->shortSectorSize;
    const int id = bigChain.at(static_cast<std::size_t>(unit / perSector));
    ReadAt(*in, *header,
           header->sectorOffset(id) + static_cast<std::uint64_t>(unit % perSector) *
                                          static_cast<std::uint64_t>(header->shortSectorSize),
           buffer.size(), buffer.data());
    loadedSector = unit;
}

}  // namespace CompoundFile
