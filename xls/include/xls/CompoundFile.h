#pragma once
// Reads the OLE2 compound file: the container of binary Word, Excel and PowerPoint documents.
//
// Damage: Container's constructor either loads the whole root storage or throws. Hostile files end in
// CompoundFile::Exception (bad shifts, looping chains, unknown sectors and entries), Excel::Exception
// (a directory that ends inside an entry) or std::out_of_range (a link outside its table, a stream longer
// than its chain); callers catch std::exception. Every walk is bounded by the file's size: a looping
// master table stops, a looping chain throws, the sibling walk keeps its own stack, and nothing is sized
// from a file field beyond what the file can hold. A sector beyond the end of the file reads as zeros.

#include <cstdint>
#include <initializer_list>
#include <istream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "xls/Exception.h"
#include "xls/ExcelStream.h"

namespace CompoundFile {

struct FileHeader {
    int littleEndian = 1;  // the byte-order mark: FE FF little-endian, anything else big-endian
    int sectorSize = 512;
    int shortSectorSize = 64;
    int sectorTableCount = 0;
    int directoryStart = -2;
    int standardStreamMin = 4096;
    int shortTableStart = -2;
    int shortTableCount = 0;
    int masterTableStart = -2;
    int masterTableCount = 0;
    // Bytes the file holds: bounds every walk and tells a sector beyond the end, which reads as zeros.
    std::uint64_t fileSize = 0;

    // Sectors that lie wholly or partly inside the file.
    std::uint64_t sectorsInFile() const;
    // Absolute file offset of sector id (64 bits: ids reach 2^31 and sectors 64 KiB).
    std::uint64_t sectorOffset(int id) const;
};

// The sector table or the short-sector table: entry i is the id that follows i in its chain.
struct AllocationTable {
    std::vector<std::int32_t> links;
    // The most ids a chain may hold: the container sets the (short) sectors the file can hold, so that no
    // chain through sectors past its end reads more than the file's size in zeros.
    std::size_t chainLimit = SIZE_MAX;

    // The ids of the chain that begins at start. A start at or past the end throws
    // CompoundFile::Exception, a negative start or a link past the end std::out_of_range, and a chain
    // that comes back to one of its sectors or outgrows chainLimit CompoundFile::Exception.
    std::vector<int> sectorChain(const int& start) const;
};

struct DirectoryEntry {
    std::u16string name;
    int type = 0;
    int startSector = -2;
    int size = 0;
    int rightSibling = -1;
    int leftSibling = -1;
    int child = -1;
};

// Members of the root storage by directory index, so iteration goes in index order.
using Directory = std::map<int, DirectoryEntry>;

class Stream;

class Container {
public:
    // Loads everything from `in`, which stands at offset 0 of the file and must outlive the container
    // and its streams. `name` only serves the message when `in` is not readable.
    Container(std::istream* in, const std::string& name);

    // The first member, in index order, named exactly `name`; CompoundFile::Exception when none.
    DirectoryEntry findEntry(const std::u16string& name) const;

    // The member a reader takes as its stream, named `names[0]` by the format, else `names[1]`, and so
    // on. The format compares names without regard to letter case, and some writers spell them otherwise
    // ("WORKBOOK"): for each name in turn, the member named exactly so, else the first member, in index
    // order, whose name equals it once ASCII letters are folded (A-Z and a-z; every other unit matches
    // only itself). So a later name is looked for only when no spelling of an earlier one is there, and
    // of two members that differ only in case, the exact spelling wins. None under any name: findEntry's
    // error for the last name ("There is no such directory : " and that name).
    DirectoryEntry findStream(std::initializer_list<std::u16string_view> names) const;

    // The stream of a member found with findEntry or findStream; it reads through this container's tables.
    Stream openStream(const DirectoryEntry& entry) const;

    std::istream* in;
    FileHeader header;
    AllocationTable sectors;
    AllocationTable shortSectors;
    int miniStreamStart = -2;  // the root entry's start: the first sector of the short-sector stream
    Directory directory;

private:
    void load(const std::string& name);
};

// One stream of a compound file, read a byte at a time. It keeps a pointer to the header and reads from
// `in`: both must outlive it. Streams of one container may be read alternately.
class Stream : public Excel::Stream {
public:
    // The chain that begins at `start`, read as a whole (never short): the directory.
    Stream(const FileHeader& header, const AllocationTable& sectors, const int& start, std::istream* in);
    // The stream of `entry`; short when its size is below the header's standardStreamMin.
    Stream(const FileHeader& header, const AllocationTable& sectors, const AllocationTable& shortSectors,
           const DirectoryEntry& entry, const int& miniStreamStart, std::istream* in);

    char readByte() override;
    std::size_t readBytes(char* out, std::size_t count) override;
    bool atEnd() const override;
    void seek(int offset, int origin) override;
    int tell() const override;

    // The position as a 64-bit target: positions of a large directory do not fit an int.
    void seekTo(std::int64_t target);

private:
    void nextSector();
    void loadSector(int id);
    void loadShortSector(int unit);

    const FileHeader* header;
    std::vector<int> bigChain;
    std::vector<int> shortChain;
    std::istream* in;
    bool isShort = false;
    std::int64_t pos = 0;
    int unitSize = 0;
    int offsetInUnit = 0;
    std::size_t shortIndex = 0;
    std::size_t bigIndex = 0;
    std::int64_t size = 0;
    std::vector<char> buffer;  // one sector; for a short stream one short sector
    int bufferOffset = 0;
    int loadedSector = -2;     // id of the sector in the buffer; for a short stream of the short sector
};

}  // namespace CompoundFile
