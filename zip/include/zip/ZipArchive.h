#pragma once
// Reading ZIP archives: the end record, the central directory, entry paths and local headers, and
// the opening of an entry's data. Classic ZIP only: no ZIP64, no data descriptors, names as raw bytes.
// Damage never throws here: it ends the directory, or gives an entry no data stream.

#include <cstdint>
#include <ios>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "zip/ZipStreams.h"

class ZipArchive;

struct ZipExtraField {
    std::uint16_t tag = 0;
    std::uint16_t size = 0;
    std::vector<char> data;

    // Reads one field of an extra area that ends at end; false (the area's fields end) when the
    // field does not fit or the stream fails.
    bool ReadFrom(std::istream& stream, std::streampos end);
};

struct ZipEndRecord {
    static constexpr std::uint32_t kSignature = 0x06054b50;
    static constexpr std::size_t kFixedSize = 22;

    std::uint32_t signature = kSignature;
    std::uint16_t thisDisk = 0;
    std::uint16_t directoryDisk = 0;
    std::uint16_t entriesOnDisk = 0;
    std::uint16_t entriesTotal = 0;
    std::uint32_t directorySize = 0;
    std::uint32_t directoryOffset = 0;
    std::uint16_t commentLength = 0;
    std::string comment;

    bool ReadFrom(std::istream& stream);
};

struct ZipCentralHeader {
    static constexpr std::uint32_t kSignature = 0x02014b50;
    static constexpr std::size_t kFixedSize = 46;

    std::uint32_t signature = kSignature;
    std::uint16_t versionMadeBy = 0;
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t modTime = 0;
    std::uint16_t modDate = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t extraLength = 0;
    std::uint16_t commentLength = 0;
    std::uint16_t diskStart = 0;
    std::uint16_t internalAttributes = 0;
    std::uint32_t externalAttributes = 0;
    std::uint32_t localHeaderOffset = 0;
    std::string name;
    std::vector<ZipExtraField> extraFields;
    std::string comment;

    bool ReadFrom(std::istream& stream);
};

struct ZipLocalHeader {
    static constexpr std::uint32_t kSignature = 0x04034b50;
    static constexpr std::size_t kFixedSize = 30;

    std::uint32_t signature = kSignature;
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t modTime = 0;
    std::uint16_t modDate = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t extraLength = 0;
    std::string name;
    std::vector<ZipExtraField> extraFields;

    // False when the signature is wrong or the header is cut off by the end of the stream.
    bool ReadFrom(std::istream& stream);
    void CopyFromCentral(const ZipCentralHeader& central);
};

// Sizes s to at most count bytes read from stream: only as many as the stream still has.
void ReadStringField(std::istream& stream, std::string& s, std::size_t count);

class ZipArchiveEntry : public std::enable_shared_from_this<ZipArchiveEntry> {
public:
    static constexpr std::uint32_t kDirectoryAttribute = 0x10;
    static constexpr std::uint32_t kFileAttribute = 0x20;
    // The highest format version (the low byte of the version needed to extract) that we can read (LZMA).
    static constexpr std::uint16_t kMaxVersionNeeded = 63;

    // The entry a central header describes, or null when its name is unusable.
    static std::shared_ptr<ZipArchiveEntry> FromCentralHeader(ZipArchive* archive, const ZipCentralHeader& header);
    // Not empty, and not made of '/' and '\' alone.
    static bool IsUsablePath(const std::string& path);

    const std::string& FullPath() const { return centralHeader.name; }
    // The name as the central directory holds it, before FullPath's tidying of slashes.
    const std::string& StoredPath() const { return storedPath; }
    const std::string& FileName() const { return fileName; }
    std::uint32_t UncompressedSize() const { return centralHeader.uncompressedSize; }
    const ZipCentralHeader& CentralHeader() const { return centralHeader; }
    const ZipLocalHeader& LocalHeader() const { return localHeader; }
    bool IsDirectory() const { return (centralHeader.externalAttributes & kDirectoryAttribute) != 0; }

    // Where the stored data begins (reading the local header on first use), with the archive
    // stream left there; -1 when the local header is damaged.
    std::streampos SeekToData();

    // The entry's decoded data, owned by the entry; null when it cannot be opened (format version
    // above 63, encrypted without password or with a wrong one, damaged local header) or was
    // opened before. An entry's data opens only once, even after ReleaseStreams.
    std::istream* OpenDataStream();
    void ReleaseStreams();
    // Stored bytes taken from the archive by the data stream so far (0 before it is opened).
    std::uint64_t StoredBytesRead() const;

    void SetPassword(std::string value) { password = std::move(value); }
    std::uint8_t PasswordCheckByte();

    // Writing side: the data an archive writer would store for this entry.
    void AttachSource(std::shared_ptr<std::istream> source) { sourceStream = std::move(source); }
    void ComputeSourceCrc();

private:
    friend class ZipArchive;

    void AssignPath(const std::string& path);
    void ApplyAttributes(std::uint32_t attributes);
    void LoadLocalHeader();

    ZipArchive* archive = nullptr;
    std::shared_ptr<basic_compression_decoder_stream<char>> decodedStream;
    std::shared_ptr<basic_zip_cryptostream<char>> cryptoStream;
    std::shared_ptr<basic_isubstream<char>> rawStream;
    std::shared_ptr<std::istream> sourceStream;  // writing side only
    std::string fileName;
    std::string storedPath;
    bool fromArchive = false;
    bool localHeaderLoaded = false;
    bool dataOpened = false;
    ZipLocalHeader localHeader;
    ZipCentralHeader centralHeader;
    std::streampos dataPosition = -1;
    std::streampos writePosition = -1;  // writing side only
    std::string password;
};

class ZipArchive {
public:
    // Reads the end record and the whole central directory. Never null; a null source, or a stream
    // that holds no readable directory, gives an archive without entries.
    static std::shared_ptr<ZipArchive> OpenFromStream(std::istream* source, bool takeOwnership);

    ZipArchive() = default;
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    ~ZipArchive();

    std::size_t EntryCount() const { return entries.size(); }
    std::shared_ptr<ZipArchiveEntry> EntryAt(int index) const { return entries[static_cast<std::size_t>(index)]; }
    const ZipEndRecord& EndRecord() const { return endRecord; }

private:
    friend class ZipArchiveEntry;

    // Leaves the stream at the nearest occurrence of signature from the current position towards
    // the start (direction 1, the only one supported); false when there is none.
    bool ScanForSignature(std::uint32_t signature, int direction);
    void LoadCentralDirectory();

    ZipEndRecord endRecord;
    std::vector<std::shared_ptr<ZipArchiveEntry>> entries;
    std::istream* source = nullptr;
    bool ownsSource = false;
    std::streamoff sourceSize = 0;
};
