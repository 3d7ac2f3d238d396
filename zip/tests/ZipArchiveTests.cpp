#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ZipTestSupport.h"
#include "zip/ZipArchive.h"

using namespace ziptest;

namespace {

std::shared_ptr<ZipArchive> OpenBytes(const std::string& bytes) {
    return ZipArchive::OpenFromStream(new std::istringstream(bytes), true);
}

std::shared_ptr<ZipArchive> OpenFixture(const std::string& name) {
    auto* file = new std::ifstream(ZipFixture(name).string(), std::ios::binary);
    EXPECT_TRUE(file->is_open()) << name;
    return ZipArchive::OpenFromStream(file, true);
}

std::vector<std::string> Paths(const ZipArchive& archive) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < archive.EntryCount(); ++i) paths.push_back(archive.EntryAt(static_cast<int>(i))->FullPath());
    return paths;
}

std::optional<std::string> EntryData(const ZipArchive& archive, int index) {
    std::istream* stream = archive.EntryAt(index)->OpenDataStream();
    if (!stream) return std::nullopt;
    return ReadAll(*stream);
}

TestEntry Stored(std::string name, std::string data) {
    TestEntry e;
    e.name = std::move(name);
    e.data = std::move(data);
    return e;
}

std::string ExtraField(std::uint16_t tag, std::uint16_t declaredSize, const std::string& data) {
    std::string out;
    Put16(out, tag);
    Put16(out, declaredSize);
    return out + data;
}

// A stream of size base + archive.size() whose first base bytes read as zeros: an archive lying
// beyond 2 GiB without a file that large.
class OffsetStreambuf : public std::streambuf {
public:
    OffsetStreambuf(std::string archive, std::streamoff base) : archive(std::move(archive)), base(base) {}

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        const std::streamoff size = base + static_cast<std::streamoff>(archive.size());
        if (position >= size) return traits_type::eof();
        const std::streamoff n = std::min<std::streamoff>(sizeof block, size - position);
        for (std::streamoff i = 0; i < n; ++i) {
            const std::streamoff at = position + i;
            block[i] = at < base ? '\0' : archive[static_cast<std::size_t>(at - base)];
        }
        setg(block, block, block + n);
        position += n;
        return traits_type::to_int_type(*gptr());
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        const std::streamoff size = base + static_cast<std::streamoff>(archive.size());
        const std::streamoff current = position - (egptr() - gptr());
        const std::streamoff target = dir == std::ios_base::beg ? off : dir == std::ios_base::cur ? current + off : size + off;
        if (target < 0 || target > size) return pos_type(off_type(-1));
        position = target;
        setg(block, block, block);
        return pos_type(target);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode mode) override {
        return seekoff(off_type(pos), std::ios_base::beg, mode);
    }

private:
    std::string archive;
    std::streamoff base;
    std::streamoff position = 0;
    char block[4096];
};

}  // namespace

// ---- Archives of the Debian tools --------------------------------------------------------------

struct FixtureCase {
    const char* file;
    std::vector<std::string> paths;
};

TEST(ZipArchive, FixturesDecodeWholeAndMatchTheirCrc) {
    const FixtureCase cases[] = {
        {"stored.zip", {"hello.txt", "docProps/", "docProps/app.xml"}},
        {"deflated.zip", {"docProps/", "docProps/app.xml", "big.txt"}},
        {"bzip2.zip", {"big.txt", "hello.txt"}},
        {"lzma.zip", {"big.txt", "hello.txt"}},
        {"descriptors.zip", {"hello.txt", "word/document.xml"}},
        {"python.zip", {"stored.xml", "deflated.xml", "bzip2.xml", "lzma.xml"}},
    };
    for (const auto& c : cases) {
        auto archive = OpenFixture(c.file);
        ASSERT_EQ(Paths(*archive), c.paths) << c.file;
        for (std::size_t i = 0; i < archive->EntryCount(); ++i) {
            auto entry = archive->EntryAt(static_cast<int>(i));
            const auto data = EntryData(*archive, static_cast<int>(i));
            ASSERT_TRUE(data) << c.file << ": " << entry->FullPath();
            EXPECT_EQ(data->size(), entry->UncompressedSize()) << c.file << ": " << entry->FullPath();
            EXPECT_EQ(Crc32(*data), entry->CentralHeader().crc32) << c.file << ": " << entry->FullPath();
        }
    }
}

TEST(ZipArchive, DirectoryEntriesHaveNoSizeAndAnEmptyStream) {
    auto archive = OpenFixture("deflated.zip");
    auto directory = archive->EntryAt(0);
    EXPECT_EQ(directory->FullPath(), "docProps/");
    EXPECT_TRUE(directory->IsDirectory());
    EXPECT_EQ(directory->FileName(), "");
    EXPECT_EQ(directory->UncompressedSize(), 0u);
    EXPECT_EQ(EntryData(*archive, 0), std::string());
    EXPECT_EQ(archive->EntryAt(1)->FileName(), "app.xml");
    EXPECT_FALSE(archive->EntryAt(1)->IsDirectory());
}

TEST(ZipArchive, TraditionalEncryptionNeedsTheRightPassword) {
    for (const char* file : {"encrypted.zip", "streamed.zip"}) {
        auto archive = OpenFixture(file);
        ASSERT_EQ(archive->EntryCount(), 2u) << file;
        auto entry = archive->EntryAt(1);
        EXPECT_EQ(entry->OpenDataStream(), nullptr) << "no password";
        EXPECT_EQ(entry->OpenDataStream(), nullptr) << "still no password";
        entry->SetPassword("wrong password");
        EXPECT_EQ(entry->OpenDataStream(), nullptr) << "wrong check byte";
        entry->SetPassword("quorvex");
        std::istream* stream = entry->OpenDataStream();
        ASSERT_NE(stream, nullptr) << file;
        EXPECT_EQ(ReadAll(*stream), "<document><body>Plain paragraph text.</body></document>\n");

        auto stored = archive->EntryAt(0);
        stored->SetPassword("quorvex");
        ASSERT_NE(stored->OpenDataStream(), nullptr);
    }
}

TEST(ZipArchive, AnEntryOpensOnlyOnceAndEntriesReadInterleaved) {
    auto archive = OpenFixture("bzip2.zip");
    auto big = archive->EntryAt(0);
    auto hello = archive->EntryAt(1);
    std::istream* a = big->OpenDataStream();
    std::istream* b = hello->OpenDataStream();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(big->OpenDataStream(), nullptr);
    big->ReleaseStreams();
    EXPECT_EQ(big->OpenDataStream(), nullptr) << "released streams do not reopen";

    auto archive2 = OpenFixture("bzip2.zip");
    a = archive2->EntryAt(0)->OpenDataStream();
    b = archive2->EntryAt(1)->OpenDataStream();
    std::string bigData, helloData;
    char buffer[7];
    while (*a || *b) {
        if (a->read(buffer, sizeof buffer) || a->gcount()) bigData.append(buffer, static_cast<std::size_t>(a->gcount()));
        if (b->read(buffer, 3) || b->gcount()) helloData.append(buffer, static_cast<std::size_t>(b->gcount()));
        if (bigData.size() > 200000) break;
    }
    bigData += ReadAll(*a);
    EXPECT_EQ(helloData, "Hello from the quorvex fixtures.\n");
    EXPECT_EQ(bigData.size(), 2560017u);
    EXPECT_EQ(Crc32(bigData), 0x5412e8a0u);
}

// ---- The end record ----------------------------------------------------------------------------

TEST(ZipArchive, NoEndRecordOrNothingBehindItMeansNoEntries) {
    const std::string onlyEnd = BuildZip({}).bytes;
    ASSERT_EQ(onlyEnd.size(), 22u);
    const std::string good = BuildZip({Stored("a.txt", "data")}).bytes;
    const std::string cases[] = {
        "",
        "PK",
        std::string(17, 'x'),
        onlyEnd,                                     // the directory read at offset 0 fails
        good.substr(0, good.size() - 1),             // record runs past the end
        std::string("PK") + std::string(100000, 'z'),
        BuildZip({Stored("a.txt", "data")}, "", 0xFFFFFF00u).bytes,  // offset beyond the end
        BuildZip({Stored("a.txt", "data")}, "", 3).bytes,            // offset into garbage
    };
    for (const auto& bytes : cases) EXPECT_EQ(OpenBytes(bytes)->EntryCount(), 0u) << bytes.size();
    EXPECT_EQ(ZipArchive::OpenFromStream(nullptr, true)->EntryCount(), 0u);
    EXPECT_EQ(OpenBytes(good)->EntryCount(), 1u);
}

TEST(ZipArchive, TheNearestSignatureToTheEndWins) {
    const BuiltZip real = BuildZip({Stored("a.txt", "data")});
    // A comment holding a record of its own whose directory offset is the real one: it is taken,
    // and shows by the entries it finds.
    std::string fake;
    Put32(fake, 0x06054b50);
    fake += std::string(12, '\0');
    Put32(fake, real.directoryOffset);
    Put16(fake, 0);
    EXPECT_EQ(Paths(*OpenBytes(BuildZip({Stored("a.txt", "data")}, "note " + fake + " end").bytes)),
              std::vector<std::string>{"a.txt"});
    // The same with a directory offset into nowhere: no entries, though the true record is sound.
    std::string broken = fake;
    broken[16] = '\x7F';
    EXPECT_EQ(OpenBytes(BuildZip({Stored("a.txt", "data")}, broken + "tail").bytes)->EntryCount(), 0u);
    // A signature 18 to 21 bytes before the end is found first and cannot be read whole.
    for (std::size_t after : {14, 15, 16, 17}) {
        const std::string comment = "PK\x05\x06" + std::string(after, 'c');
        EXPECT_EQ(OpenBytes(BuildZip({Stored("a.txt", "data")}, comment).bytes)->EntryCount(), 0u) << after;
    }
}

TEST(ZipArchive, EndRecordFoundFarFromTheEndAcrossScanBlocks) {
    // No 64 KiB limit: trailing bytes of any length lie between the record and the end. The lengths
    // put the signature at either side of the scanner's block boundary.
    const std::string archive = BuildZip({Stored("a.txt", "data")}).bytes;
    for (std::size_t trailing : {std::size_t{0}, std::size_t{256 * 1024 - 5}, std::size_t{256 * 1024 - 4},
                                 std::size_t{256 * 1024 - 3}, std::size_t{600 * 1024}}) {
        EXPECT_EQ(OpenBytes(archive + std::string(trailing, 'x'))->EntryCount(), 1u) << trailing;
    }
    // A record at offset 0 is still a candidate.
    EXPECT_EQ(OpenBytes(BuildZip({}).bytes + std::string(300000, 'y'))->EntryCount(), 0u);
    EXPECT_EQ(OpenBytes(BuildZip({}).bytes + std::string(300000, 'y'))->EndRecord().signature, 0x06054b50u);
}

// ---- Names and attributes ----------------------------------------------------------------------

TEST(ZipArchive, NamesAreNormalised) {
    const struct {
        const char* name;
        std::uint32_t attributes;
        const char* path;
        const char* fileName;
        bool directory;
    } cases[] = {
        {"a\\b.xml", 0, "a/b.xml", "b.xml", false},
        {"/a/b.xml", 0, "a/b.xml", "b.xml", false},
        {"a//b.xml", 0, "a/b.xml", "b.xml", false},
        {"\\\\a\\\\b\\", 0, "a/b/", "", true},
        {"dir/", 0x10, "dir/", "", true},
        {"dir/", 0, "dir/", "", true},
        {"dir/", 0x20, "dir/", "", true},
        {"dir/", 0x30, "dir", "dir", false},
        {"file.txt", 0x10, "file.txt", "file.txt", false},
        {"../x/./y", 0, "../x/./y", "y", false},
    };
    std::vector<TestEntry> entries;
    for (const auto& c : cases) {
        TestEntry e = Stored(c.name, "12345");
        e.externalAttributes = c.attributes;
        entries.push_back(e);
    }
    auto archive = OpenBytes(BuildZip(entries).bytes);
    ASSERT_EQ(archive->EntryCount(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto entry = archive->EntryAt(static_cast<int>(i));
        EXPECT_EQ(entry->FullPath(), cases[i].path) << cases[i].name;
        EXPECT_EQ(entry->StoredPath(), cases[i].name) << cases[i].name;
        EXPECT_EQ(entry->FileName(), cases[i].fileName) << cases[i].name;
        EXPECT_EQ(entry->IsDirectory(), cases[i].directory) << cases[i].name;
        EXPECT_EQ(entry->UncompressedSize(), cases[i].directory ? 0u : 5u) << cases[i].name;
        const std::uint32_t attributes = entry->CentralHeader().externalAttributes & 0x30;
        EXPECT_EQ(attributes, cases[i].directory ? 0x10u : 0x20u) << cases[i].name;
    }
}

TEST(ZipArchive, UnusableNamesMakeNoEntryAndReadingGoesOn) {
    auto archive = OpenBytes(
        BuildZip({Stored("/", "x"), Stored("\\", "x"), Stored("", "x"), Stored("//\\", "x"), Stored("kept", "ok")}).bytes);
    EXPECT_EQ(Paths(*archive), std::vector<std::string>{"kept"});
    EXPECT_EQ(EntryData(*archive, 0), "ok");
}

// ---- Extra areas, local headers and damage ------------------------------------------------------

TEST(ZipArchive, ExtraFieldOverrunningItsAreaIsDropped) {
    TestEntry first = Stored("first", "one");
    first.centralExtra = ExtraField(0x5455, 2, "ab") + ExtraField(0x7875, 100, "xyz");
    first.centralComment = "comment of first";
    auto archive = OpenBytes(BuildZip({first, Stored("second", "two")}).bytes);
    ASSERT_EQ(Paths(*archive), (std::vector<std::string>{"first", "second"}));
    const auto& header = archive->EntryAt(0)->CentralHeader();
    ASSERT_EQ(header.extraFields.size(), 1u);
    EXPECT_EQ(header.extraFields[0].tag, 0x5455);
    EXPECT_EQ(std::string(header.extraFields[0].data.begin(), header.extraFields[0].data.end()), "ab");
    EXPECT_EQ(header.comment, "comment of first");
    EXPECT_EQ(EntryData(*archive, 1), "two");
}

TEST(ZipArchive, LocalLengthsLocateTheData) {
    TestEntry longerLocal = Stored("a.txt", "payload");
    longerLocal.localExtra = ExtraField(0x1234, 9, "123456789");
    longerLocal.centralExtra = ExtraField(0x1234, 0, "");
    TestEntry otherName = Stored("b.txt", "second payload");
    otherName.localName = "a-much-longer-local-name.txt";
    auto archive = OpenBytes(BuildZip({longerLocal, otherName}).bytes);
    EXPECT_EQ(EntryData(*archive, 0), "payload");
    EXPECT_EQ(EntryData(*archive, 1), "second payload");
    const auto& local = archive->EntryAt(1)->LocalHeader();
    EXPECT_EQ(local.name, "b.txt");
    EXPECT_EQ(local.nameLength, 5);
    EXPECT_EQ(archive->EntryAt(0)->LocalHeader().extraFields.size(), 1u);
}

TEST(ZipArchive, VersionsAndUnknownMethods) {
    // The version needed to extract: its low byte is the format version, read up to 6.3; its high byte
    // names the writer's host system (3: Unix) and is passed over.
    const struct {
        std::uint16_t versionNeeded;
        bool read;
    } versions[] = {{20, true}, {0x0314, true}, {63, true}, {0x033F, true}, {0x0A14, true}, {0xFF00, true},
                    {64, false}, {0x0340, false}, {0x00FF, false}, {0x03FF, false}};
    std::vector<TestEntry> entries;
    for (const auto& v : versions) {
        TestEntry entry = Stored("v" + std::to_string(v.versionNeeded), "data of " + std::to_string(v.versionNeeded));
        entry.versionNeeded = v.versionNeeded;
        entries.push_back(entry);
    }
    TestEntry m9 = Stored("m9", "stored bytes of 9");
    m9.method = 9;
    TestEntry m93 = Stored("m93", "stored bytes of 93");
    m93.method = 93;
    entries.push_back(m9);
    entries.push_back(m93);
    auto archive = OpenBytes(BuildZip(entries).bytes);
    ASSERT_EQ(archive->EntryCount(), entries.size());
    for (std::size_t i = 0; i < std::size(versions); ++i) {
        const auto& v = versions[i];
        SCOPED_TRACE(v.versionNeeded);
        EXPECT_EQ(archive->EntryAt(static_cast<int>(i))->CentralHeader().versionNeeded, v.versionNeeded);
        EXPECT_EQ(EntryData(*archive, static_cast<int>(i)),
                  v.read ? std::optional<std::string>("data of " + std::to_string(v.versionNeeded)) : std::nullopt);
    }
    EXPECT_EQ(EntryData(*archive, static_cast<int>(std::size(versions))), "stored bytes of 9");
    EXPECT_EQ(EntryData(*archive, static_cast<int>(std::size(versions)) + 1), "stored bytes of 93");
}

TEST(ZipArchive, DamagedLocalHeaderGivesNoStream) {
    TestEntry wrongSignature = Stored("wrong", "data");
    wrongSignature.localSignature = 0x08074b50;
    auto archive = OpenBytes(BuildZip({wrongSignature, Stored("fine", "good")}).bytes);
    EXPECT_EQ(EntryData(*archive, 0), std::nullopt);
    EXPECT_EQ(EntryData(*archive, 1), "good");

    // A local header cut off by the end of the stream: the central directory claims an entry at
    // the last few bytes.
    BuiltZip zip = BuildZip({Stored("cut", "data")});
    const std::string centralAndEnd = zip.bytes.substr(zip.directoryOffset);
    std::string bytes = centralAndEnd;
    // Point the entry's local header at the end record's last bytes.
    const std::uint32_t localOffset = static_cast<std::uint32_t>(bytes.size() - 10);
    for (int i = 0; i < 4; ++i) bytes[42 + i] = static_cast<char>(localOffset >> (8 * i));
    bytes[bytes.size() - 6] = 0;  // directory offset 0
    bytes[bytes.size() - 5] = 0;
    bytes[bytes.size() - 4] = 0;
    bytes[bytes.size() - 3] = 0;
    auto cut = OpenBytes(bytes);
    ASSERT_EQ(cut->EntryCount(), 1u);
    EXPECT_EQ(EntryData(*cut, 0), std::nullopt);
}

TEST(ZipArchive, AShortReadDoesNotEmptyLaterEntries) {
    // The first entry claims more stored bytes than the archive holds: its window runs into the end
    // of the shared stream. The next entry must still read.
    TestEntry greedy = Stored("greedy", "abc");
    greedy.centralCompressedSize = 0x7FFFFFF0u;
    auto archive = OpenBytes(BuildZip({greedy, Stored("next", "still here")}).bytes);
    const auto first = EntryData(*archive, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->substr(0, 3), "abc");
    EXPECT_EQ(EntryData(*archive, 1), "still here");
}

TEST(ZipArchive, CutOffCentralHeaderIsTheLastEntry) {
    // [local data][end record -> directory][directory whose second header ends inside its name]
    const BuiltZip zip = BuildZip({Stored("first", "1"), Stored("second-entry-name", "2")});
    const std::string local = zip.bytes.substr(0, zip.directoryOffset);
    const std::string end = zip.bytes.substr(zip.bytes.size() - 22);
    std::string directory = zip.bytes.substr(zip.directoryOffset, zip.bytes.size() - 22 - zip.directoryOffset);
    directory.resize(directory.size() - 10);  // "second-" remains of the second name
    std::string movedEnd = end;
    const auto newOffset = static_cast<std::uint32_t>(local.size() + 22);
    for (int i = 0; i < 4; ++i) movedEnd[16 + i] = static_cast<char>(newOffset >> (8 * i));
    auto archive = OpenBytes(local + movedEnd + directory);
    EXPECT_EQ(Paths(*archive), (std::vector<std::string>{"first", "second-"}));
    EXPECT_EQ(EntryData(*archive, 0), "1");
}

TEST(ZipArchive, DirectoryOfRepeatedGarbageEndsWithTheStream) {
    // A directory offset into bytes that repeat the header signature with nothing sensible behind
    // it: reading ends with the stream, each header consuming its bytes.
    std::string garbage;
    for (int i = 0; i < 2000; ++i) {
        Put32(garbage, 0x02014b50);
        garbage += std::string(24, '\0');
        Put16(garbage, 0xFFFF);  // name length far beyond what follows
        garbage += std::string(16, '\0');
    }
    std::string end;
    Put32(end, 0x06054b50);
    end += std::string(12, '\0');
    Put32(end, 22);
    Put16(end, 0);
    auto archive = OpenBytes("PK" + std::string(20, 'x') + garbage + end);
    EXPECT_LE(archive->EntryCount(), 2000u);
}

TEST(ZipArchive, LocalHeaderBeyondTwoGigabytesIsFound) {
    const std::streamoff base = (2ll << 30) + 12345;
    const BuiltZip zip = BuildZip({Stored("far.txt", "far away")}, "", std::nullopt, static_cast<std::uint32_t>(base));
    OffsetStreambuf buffer(zip.bytes, base);
    std::istream stream(&buffer);
    auto archive = ZipArchive::OpenFromStream(&stream, false);
    ASSERT_EQ(Paths(*archive), std::vector<std::string>{"far.txt"});
    EXPECT_EQ(archive->EntryAt(0)->SeekToData(), std::streampos(base + 30 + 7));
    EXPECT_EQ(EntryData(*archive, 0), "far away");
}

TEST(ZipArchive, EntriesOutlivingTheirArchiveOpenNothing) {
    std::shared_ptr<ZipArchiveEntry> entry;
    {
        auto archive = OpenBytes(BuildZip({Stored("a", "b")}).bytes);
        entry = archive->EntryAt(0);
    }
    EXPECT_EQ(entry->OpenDataStream(), nullptr);
}
