/*
 * Collects named entries and lays them out as a complete compound file in memory.
 * CompoundFileWriter keeps the entries in directory order; Build first gives every stream and
 * table its sector ids, then allocates the bytes and fills them in. The resulting
 * CompoundFileImage carries those ids along with the bytes, and its setters use them to find a
 * field, both while Build writes and when a test changes the finished image. A storage must be
 * added before its members, because they name it by the index AddStorage returned. Build leaves
 * the writer unchanged, so it can be called again after more entries are added.
 */
#pragma once
// Writes compound files for tests: named streams in the root storage or in sub-storages, 512- or
// 4096-byte sectors, short streams in the short-sector stream, a master-table chain once the sector table
// outgrows the header, either byte-order mark. CompoundFileImage then forges damage at known places:
// table links, header fields, master-table links and directory fields.

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ts {

// Widens byte by byte, so it is right for ASCII only: a UTF-8 sequence would become several
// unrelated units.
inline std::u16string U16(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

// Build takes these values unchecked. masterStride must be at least 1, since slot counts are
// divided by it.
struct CompoundFileOptions {
    int sectorShift = 9;           // 9: 512-byte sectors, 12: 4096
    int shortShift = 6;            // 64-byte short sectors
    // A stream of exactly this size goes to ordinary sectors: with 4096, 4095 bytes are short and
    // 4096 are not.
    std::uint32_t cutoff = 4096;   // streams below this size go to the short-sector stream
    // Header numbers and both sector tables stay little-endian either way.
    bool littleEndianMark = true;  // false writes FF FE, and the directory big-endian to match
    // The storage's child is the middle member, the first or the last, in this order; the chains
    // make a tree as deep as the storage has members.
    enum class Siblings { Balanced, RightChain, LeftChain };
    Siblings siblings = Siblings::Balanced;  // how each storage's members are linked
    int headerMasterIds = 109;  // sector-table ids the header holds; the rest go to master-table sectors
    // With 2 the header uses slots 0, 2, ... 108 and so holds at most 55 ids.
    int masterStride = 1;       // 2 or more leaves -1 slots between ids, in the header and master sectors
};

// The setters write through bytes.at, so a position outside the file throws std::out_of_range
// instead of growing it.
struct CompoundFileImage {
    std::string bytes;
    int sectorSize = 512;
    int shortSectorSize = 64;
    bool littleEndian = true;
    std::vector<int> fatSectors, masterSectors, directorySectors, miniFatSectors, miniStreamSectors;
    // Per directory index (0 is the root): the stream's chain, in sectors or in short sectors.
    std::vector<std::vector<int>> chains;
    // Tells which numbering a chain uses. It is false for the root, whose chain is the
    // short-sector stream's own sectors, and for empty streams, whose chain is empty.
    std::vector<bool> isShort;

    // The header fills one whole sector ahead of sector 0, hence the + 1: with 512-byte sectors,
    // sector 2 starts at 1536.
    std::uint64_t SectorOffset(int id) const {
        return (static_cast<std::uint64_t>(id) + 1) * static_cast<std::uint64_t>(sectorSize);
    }
    void Put16(std::uint64_t offset, std::uint16_t value) { PutLE(offset, value, 2); }
    void Put32(std::uint64_t offset, std::uint32_t value) { PutLE(offset, value, 4); }
    // The sector-table entry of sector `id`.
    void SetFat(int id, std::int32_t next) { Put32(TableOffset(fatSectors, id), static_cast<std::uint32_t>(next)); }
    // Here `id` counts short sectors, as in a chain whose isShort is true. Without short streams
    // there is no such table and at() throws.
    void SetMiniFat(int id, std::int32_t next) {
        Put32(TableOffset(miniFatSectors, id), static_cast<std::uint32_t>(next));
    }
    // The link to the next master-table sector, in master sector k.
    void SetMasterNext(std::size_t k, std::int32_t next) {
        // The link is the last 4 bytes of the sector: at 508 in a 512-byte one, after 127 id
        // slots.
        Put32(SectorOffset(masterSectors.at(k)) + static_cast<std::uint64_t>(sectorSize) - 4,
              static_cast<std::uint32_t>(next));
    }
    // A 32-bit field of directory entry `index` (68 left, 72 right, 76 child, 116 start, 120 size), written
    // in the directory's byte order.
    void SetEntry32(int index, int field, std::int32_t value) {
        // Entry 5, field 116 gives 756: with 512-byte sectors that is byte 244 of the second
        // directory sector. Entries are 128 bytes, so none crosses a sector boundary.
        const std::uint64_t at = static_cast<std::uint64_t>(index) * 128 + static_cast<std::uint64_t>(field);
        const std::uint64_t offset =
            SectorOffset(directorySectors.at(at / static_cast<std::uint64_t>(sectorSize))) + at % sectorSize;
        const auto v = static_cast<std::uint32_t>(value);
        // The value 1 becomes 01 00 00 00, or 00 00 00 01 in a big-endian directory.
        for (int i = 0; i < 4; ++i)
            bytes.at(offset + static_cast<std::uint64_t>(i)) =
                static_cast<char>(v >> (8 * (littleEndian ? i : 3 - i)));
    }

private:
    std::uint64_t TableOffset(const std::vector<int>& tableSectors, int id) const {
        // A 512-byte sector holds 128 entries, so id 130 is found in the second table sector, at
        // byte 8.
        const int perSector = sectorSize / 4;
        return SectorOffset(tableSectors.at(static_cast<std::size_t>(id / perSector))) +
               static_cast<std::uint64_t>(id % perSector) * 4;
    }
    void PutLE(std::uint64_t offset, std::uint32_t value, int n) {
        for (int i = 0; i < n; ++i) bytes.at(offset + static_cast<std::uint64_t>(i)) = static_cast<char>(value >> (8 * i));
    }
};

class CompoundFileWriter {
public:
    explicit CompoundFileWriter(CompoundFileOptions options = {}) : options(options) {
        // The root must be entry 0, which the default parent of later entries refers to; its own
        // parent -1 keeps it out of every member list.
        entries.push_back({u"Root Entry", {}, 5, -1});
    }

    // Adds a stream to the root storage (parent 0) or to a storage; returns its directory index.
    int AddStream(std::u16string name, std::string data, int parent = 0) {
        // The parent is not checked here. It must be the root or a storage: Build gathers no
        // members for a stream, so such an entry would be written but linked from nowhere.
        entries.push_back({std::move(name), std::move(data), 2, parent});
        return static_cast<int>(entries.size()) - 1;
    }
    int AddStorage(std::u16string name, int parent = 0) {
        entries.push_back({std::move(name), {}, 1, parent});
        return static_cast<int>(entries.size()) - 1;
    }

    // Sector ids are all settled before any byte is written, because the setters need both the id
    // lists and a buffer of the final size. Throws std::invalid_argument if a name is longer than
    // 31 units.
    CompoundFileImage Build() const {
        CompoundFileImage image;
        const int ss = 1 << options.sectorShift;
        const int mss = 1 << options.shortShift;
        image.sectorSize = ss;
        image.shortSectorSize = mss;
        image.littleEndian = options.littleEndianMark;
        const std::size_t n = entries.size();
        image.chains.resize(n);
        image.isShort.assign(n, false);

        // Place the streams: big ones in sectors, short ones in short sectors of the short-sector stream.
        int nextSector = 0;
        // Short sectors are numbered on their own, from 0, independent of nextSector.
        int nextShort = 0;
        std::vector<std::int32_t> fat;  // grows with the sectors, padded later
        std::vector<std::int32_t> miniFat;
        std::string mini;
        const auto chainOf = [](int first, int count) {
            std::vector<int> chain(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i) chain[static_cast<std::size_t>(i)] = first + i;
            return chain;
        };
        // With mark 0 the chain 3, 4 gives table[3] = 4 and table[4] = -2, the end mark. Any other
        // mark is stored for every sector of the chain. Entries skipped by the resize stay -1,
        // free.
        const auto link = [](std::vector<std::int32_t>& table, const std::vector<int>& chain, std::int32_t mark) {
            for (std::size_t i = 0; i < chain.size(); ++i) {
                const auto id = static_cast<std::size_t>(chain[i]);
                if (table.size() <= id) table.resize(id + 1, -1);
                table[id] = mark != 0 ? mark : (i + 1 < chain.size() ? chain[i + 1] : -2);
            }
        };
        for (std::size_t i = 1; i < n; ++i) {
            const std::string& data = entries[i].data;
            // Storages and empty streams keep an empty chain, which WriteEntry turns into start
            // -2.
            if (entries[i].type != 2 || data.empty()) continue;
            if (data.size() >= options.cutoff) {
                const int count = Units(data.size(), ss);
                image.chains[i] = chainOf(nextSector, count);
                nextSector += count;
                link(fat, image.chains[i], 0);
            } else {
                const int count = Units(data.size(), mss);
                image.chains[i] = chainOf(nextShort, count);
                image.isShort[i] = true;
                nextShort += count;
                link(miniFat, image.chains[i], 0);
                mini += data;
                // Padding to a whole short sector makes the next stream start where its first id
                // says: 100 bytes take two 64-byte units, 128 bytes.
                mini.resize(static_cast<std::size_t>(nextShort) * static_cast<std::size_t>(mss), '\0');
            }
        }
        const auto place = [&](std::size_t byteCount) {
            const int count = Units(byteCount, ss);
            std::vector<int> chain = chainOf(nextSector, count);
            nextSector += count;
            link(fat, chain, 0);
            return chain;
        };
        // Placed only now, when the loop has fixed the sizes of the short-sector stream and its
        // table. Zero bytes give an empty chain and use up no id.
        image.miniStreamSectors = place(mini.size());
        image.chains[0] = image.miniStreamSectors;
        image.miniFatSectors = place(miniFat.size() * 4);
        // The root is always present, so there is at least one directory sector.
        image.directorySectors = place(n * 128);

        // Sector-table and master-table sectors hold their own marks, so their counts settle together.
        const int perTable = ss / 4;
        // The link takes 4 bytes of each master sector, leaving 127 slots of 512 bytes' worth, or
        // 64 usable ones with a stride of 2.
        const int perMaster = Units(static_cast<std::size_t>((ss - 4) / 4), options.masterStride);
        const int headerIds = std::min(options.headerMasterIds, Units(109, options.masterStride));
        int fatCount = 0;
        int masterCount = 0;
        // Starts from zero and only grows until both counts repeat. With 128 sectors placed and
        // 128 entries per table sector, one table sector makes 129 in total, which needs two; 130
        // still needs two, so it stops.
        for (;;) {
            const int total = nextSector + fatCount + masterCount;
            const int needFat = Units(static_cast<std::size_t>(total), perTable);
            const int needMaster = needFat > headerIds ? Units(static_cast<std::size_t>(needFat - headerIds), perMaster) : 0;
            if (needFat == fatCount && needMaster == masterCount) break;
            fatCount = needFat;
            masterCount = needMaster;
        }
        image.fatSectors = chainOf(nextSector, fatCount);
        image.masterSectors = chainOf(nextSector + fatCount, masterCount);
        link(fat, image.fatSectors, -3);
        link(fat, image.masterSectors, -4);
        // Filled up to whole sectors with -1, so that the unused tail reads as free sectors and
        // not as links to sector 0.
        fat.resize(static_cast<std::size_t>(fatCount) * static_cast<std::size_t>(perTable), -1);
        miniFat.resize(image.miniFatSectors.size() * static_cast<std::size_t>(perTable), -1);
        const int totalSectors = nextSector + fatCount + masterCount;

        // One sector more than the ids count, for the header. The zero fill also serves as stream
        // padding, name terminators and the fields not set below.
        image.bytes.assign(static_cast<std::size_t>(totalSectors + 1) * static_cast<std::size_t>(ss), '\0');
        // Header.
        static constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        std::copy(kSignature, kSignature + 8, image.bytes.begin());
        image.Put16(24, 0x3E);
        image.Put16(26, options.sectorShift == 12 ? 4 : 3);
        // Put16 stores the low byte first, so 0xFFFE lands as FE FF and 0xFEFF as FF FE.
        image.Put16(28, options.littleEndianMark ? 0xFFFE : 0xFEFF);
        image.Put16(30, static_cast<std::uint16_t>(options.sectorShift));
        image.Put16(32, static_cast<std::uint16_t>(options.shortShift));
        // The format wants 0 here for 512-byte sectors and the real count only for 4096-byte ones.
        image.Put32(40, options.sectorShift == 12 ? static_cast<std::uint32_t>(image.directorySectors.size()) : 0);
        image.Put32(44, static_cast<std::uint32_t>(fatCount));
        image.Put32(48, static_cast<std::uint32_t>(image.directorySectors.at(0)));
        image.Put32(56, options.cutoff);
        // 0xFFFFFFFE is -2, the end mark, for a table that does not exist.
        image.Put32(60, image.miniFatSectors.empty() ? 0xFFFFFFFEu : static_cast<std::uint32_t>(image.miniFatSectors[0]));
        image.Put32(64, static_cast<std::uint32_t>(image.miniFatSectors.size()));
        image.Put32(68, masterCount == 0 ? 0xFFFFFFFEu : static_cast<std::uint32_t>(image.masterSectors[0]));
        image.Put32(72, static_cast<std::uint32_t>(masterCount));
        // All slots are freed first, so those a stride skips or the ids do not reach stay -1.
        for (int slot = 0; slot < 109; ++slot) image.Put32(76 + 4 * static_cast<std::uint64_t>(slot), 0xFFFFFFFFu);
        // Runs on from the header into the master sectors, so each table sector is listed once and
        // in order.
        std::size_t fatIndex = 0;
        for (int k = 0; k < headerIds && fatIndex < image.fatSectors.size(); ++k)
            image.Put32(76 + 4 * static_cast<std::uint64_t>(k * options.masterStride),
                        static_cast<std::uint32_t>(image.fatSectors[fatIndex++]));
        for (std::size_t m = 0; m < image.masterSectors.size(); ++m) {
            const std::uint64_t base = image.SectorOffset(image.masterSectors[m]);
            for (int slot = 0; slot < (ss - 4) / 4; ++slot) image.Put32(base + 4 * static_cast<std::uint64_t>(slot), 0xFFFFFFFFu);
            for (int k = 0; k < perMaster && fatIndex < image.fatSectors.size(); ++k)
                image.Put32(base + 4 * static_cast<std::uint64_t>(k * options.masterStride),
                            static_cast<std::uint32_t>(image.fatSectors[fatIndex++]));
            image.SetMasterNext(m, m + 1 < image.masterSectors.size() ? image.masterSectors[m + 1] : -2);
        }
        // Tables and stream data.
        WriteTable(image, image.fatSectors, fat);
        WriteTable(image, image.miniFatSectors, miniFat);
        WriteData(image, image.miniStreamSectors, mini);
        // Short streams are skipped because their data already went out with the short-sector
        // stream.
        for (std::size_t i = 1; i < n; ++i)
            if (!image.isShort[i] && !image.chains[i].empty()) WriteData(image, image.chains[i], entries[i].data);

        // Directory: every slot first empty, then the entries with their links.
        const std::size_t slots = image.directorySectors.size() * static_cast<std::size_t>(ss) / 128;
        // Covers the spare slots too: three entries in a 512-byte sector leave a fourth, whose
        // zero links would otherwise point at the root.
        for (std::size_t i = 0; i < slots; ++i)
            for (const int field : {68, 72, 76}) image.SetEntry32(static_cast<int>(i), field, -1);
        std::vector<Links> links(n);
        // Members are gathered in the order they were added; names are not compared, so the
        // sibling links follow that order.
        for (std::size_t parent = 0; parent < n; ++parent) {
            if (entries[parent].type == 2) continue;
            std::vector<int> members;
            for (std::size_t i = 1; i < n; ++i)
                if (entries[i].parent == static_cast<int>(parent)) members.push_back(static_cast<int>(i));
            links[parent].child = LinkMembers(members, links);
        }
        // Written last, since an entry's sibling links are set while its parent is handled, not at
        // its own turn.
        for (std::size_t i = 0; i < n; ++i) WriteEntry(image, static_cast<int>(i), links[i]);
        return image;
    }

private:
    struct Entry {
        std::u16string name;
        std::string data;
        int type;  // 1 storage, 2 stream, 5 root
        int parent;
    };
    // Directory indexes, with -1 for no entry.
    struct Links {
        int left = -1, right = -1, child = -1;
    };

    // Rounds up: 513 bytes in units of 512 give 2, and 0 bytes give 0.
    static int Units(std::size_t bytes, int unit) {
        return static_cast<int>((bytes + static_cast<std::size_t>(unit) - 1) / static_cast<std::size_t>(unit));
    }

    // Links a storage's members as the options say; returns the storage's child.
    int LinkMembers(const std::vector<int>& members, std::vector<Links>& links) const {
        if (members.empty()) return -1;
        const std::size_t count = members.size();
        switch (options.siblings) {
        case CompoundFileOptions::Siblings::RightChain:
            for (std::size_t i = 0; i + 1 < count; ++i) links[static_cast<std::size_t>(members[i])].right = members[i + 1];
            return members.front();
        case CompoundFileOptions::Siblings::LeftChain:
            for (std::size_t i = 1; i < count; ++i) links[static_cast<std::size_t>(members[i])].left = members[i - 1];
            return members.back();
        case CompoundFileOptions::Siblings::Balanced:
            break;
        }
        return Balance(members, 0, count, links);
    }
    // Makes the middle of the half-open range lo..hi the subtree's top. Members 1, 2, 3, 4 give 3
    // on top, 2 on its left with 1 below it, and 4 on its right.
    static int Balance(const std::vector<int>& members, std::size_t lo, std::size_t hi, std::vector<Links>& links) {
        if (lo >= hi) return -1;
        const std::size_t mid = lo + (hi - lo) / 2;
        // The reference survives the recursion because links already has its full size and is
        // never resized.
        Links& l = links[static_cast<std::size_t>(members[mid])];
        l.left = Balance(members, lo, mid, links);
        l.right = Balance(members, mid + 1, hi, links);
        return members[mid];
    }

    static void WriteTable(CompoundFileImage& image, const std::vector<int>& sectors, const std::vector<std::int32_t>& table) {
        for (std::size_t i = 0; i < table.size(); ++i) {
            const std::size_t per = static_cast<std::size_t>(image.sectorSize) / 4;
            image.Put32(image.SectorOffset(sectors.at(i / per)) + 4 * (i % per), static_cast<std::uint32_t>(table[i]));
        }
    }
    // The last piece may be short: 600 bytes are copied as 512 and 88, and the rest of the sector
    // stays zero.
    static void WriteData(CompoundFileImage& image, const std::vector<int>& sectors, const std::string& data) {
        const auto ss = static_cast<std::size_t>(image.sectorSize);
        for (std::size_t i = 0; i < data.size(); i += ss) {
            const std::size_t len = std::min(ss, data.size() - i);
            std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(i), len,
                        image.bytes.begin() + static_cast<std::ptrdiff_t>(image.SectorOffset(sectors.at(i / ss))));
        }
    }
    void WriteEntry(CompoundFileImage& image, int index, const Links& links) const {
        const Entry& e = entries[static_cast<std::size_t>(index)];
        // The name field has 64 bytes, 32 units, and one is kept for the terminator.
        if (e.name.size() > 31) throw std::invalid_argument("compound file entry names hold at most 31 units");
        const std::uint64_t at = static_cast<std::uint64_t>(index) * 128;
        const std::uint64_t base =
            image.SectorOffset(image.directorySectors.at(at / static_cast<std::uint64_t>(image.sectorSize))) +
            at % static_cast<std::uint64_t>(image.sectorSize);
        // Follows the directory's byte order, which the image's own Put16 does not.
        const auto put16 = [&](std::uint64_t offset, std::uint16_t v) {
            image.bytes.at(base + offset) = static_cast<char>(image.littleEndian ? v : v >> 8);
            image.bytes.at(base + offset + 1) = static_cast<char>(image.littleEndian ? v >> 8 : v);
        };
        for (std::size_t i = 0; i < e.name.size(); ++i) put16(2 * i, e.name[i]);
        // The length is in bytes and includes the terminator: "Book" gives 10.
        put16(64, static_cast<std::uint16_t>((e.name.size() + 1) * 2));
        image.bytes.at(base + 66) = static_cast<char>(e.type);
        image.bytes.at(base + 67) = 1;  // black
        image.SetEntry32(index, 68, links.left);
        image.SetEntry32(index, 72, links.right);
        image.SetEntry32(index, 76, links.child);
        const std::vector<int>& chain = image.chains[static_cast<std::size_t>(index)];
        image.SetEntry32(index, 116, chain.empty() ? -2 : chain.front());
        // The root's size is that of the short-sector stream, padding included: streams of 100 and
        // 10 bytes take 2 + 1 units of 64, so 192.
        const std::size_t size = index == 0 ? MiniSize(image) : e.data.size();
        image.SetEntry32(index, 120, static_cast<std::int32_t>(size));
    }
    static std::size_t MiniSize(const CompoundFileImage& image) {
        std::size_t units = 0;
        for (std::size_t i = 1; i < image.chains.size(); ++i)
            if (image.isShort[i]) units += image.chains[i].size();
        return units * static_cast<std::size_t>(image.shortSectorSize);
    }

    CompoundFileOptions options;
    // An entry's position is its directory index, already handed out to callers, so entries may
    // only be appended.
    std::vector<Entry> entries;
};

}  // namespace ts
