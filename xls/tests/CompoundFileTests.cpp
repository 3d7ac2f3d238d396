/*
 * Exercises the compound-file reader and its byte streams against containers built in memory. Most
 * tests follow one path: a CompoundFileWriter lays out members and builds an image, the test may
 * forge some of its links or header fields, Opened puts a container over the bytes, and the result
 * is compared with the bytes written or with an expected exception. Pattern supplies contents that
 * show up misplaced sectors, and MessageOf catches an expected exception and hands back its text.
 * Forging has to come before opening, because the container reads its header, tables and directory
 * while it is constructed. BytesStream and CountingBuffer replace the real source where a test
 * needs only number decoding or has to measure how much is read.
 */
#include "xls/CompoundFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>
#include <memory>
#include <sstream>

#include <boost/locale/encoding_utf.hpp>

#include "TestSupport/CompoundFileWriter.h"

namespace {

using ts::CompoundFileImage;
using ts::CompoundFileOptions;
using ts::CompoundFileWriter;
using ts::U16;

// Bytes that differ from sector to sector and are never all zero, so a misplaced or stale sector shows.
std::string Pattern(std::size_t size, unsigned seed) {
    std::string data(size, '\0');
    // The step of 7 changes neighbouring bytes, and i / 61 shifts the sequence so that it doesn't
    // simply repeat every 251 bytes. Values run from 1 to 251 (0xFB), so neither the zeros of a
    // missing sector nor the 0xFF of a read past the end can pass for data. For seed 2 the first
    // byte is 1 + 26 = 27.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(1 + (i * 7 + i / 61 + seed * 13) % 251);
    return data;
}

// A container over bytes held beside it.
struct Opened {
    // The container is given the address of in and reads from it at once, so in must be declared
    // before file. For the same reason an Opened has to stay where it was built and outlive the
    // streams opened from it.
    explicit Opened(const std::string& bytes) : in(bytes), file(&in, "test.xls") {}
    std::unique_ptr<CompoundFile::Stream> Open(const std::u16string& name) {
        return std::make_unique<CompoundFile::Stream>(file.header, file.sectors, file.shortSectors,
                                                      file.findEntry(name), file.miniStreamStart, &in);
    }
    // Collects a whole stream byte by byte. Damage that makes readByte throw passes straight
    // through to the caller, which is what the tests on forged files rely on.
    std::string Read(const std::u16string& name) {
        auto stream = Open(name);
        std::string out;
        for (;;) {
            const char c = stream->readByte();
            // atEnd turns true only after a read beyond the last byte, so the test follows the
            // read and the byte from that failed read is dropped. Testing before the read would
            // append one extra 0xFF.
            if (stream->atEnd()) return out;
            out.push_back(c);
        }
    }
    std::istringstream in;
    CompoundFile::Container file;
};

// Runs the action and returns the wide message of the E it throws. An exception of another type
// isn't caught here and fails the test by escaping; no exception at all records a failure and
// returns an empty string.
template <typename E>
std::u16string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const E& e) {
        // Each caught error also has its narrow text checked, so every test that goes through here
        // verifies that what() is the UTF-8 form of the same message.
        EXPECT_EQ(e.what(), boost::locale::conv::utf_to_utf<char>(e.whatAsWString()));
        return e.whatAsWString();
    }
    ADD_FAILURE() << "no exception";
    return {};
}

// An Excel::Stream over bytes in memory, to try readValue alone.
class BytesStream : public Excel::Stream {
public:
    // byteOrder belongs to the base class, so it is set in the body and not in the initializer
    // list. The parameter hides the member of the same name, so it is the parameter that is moved
    // from.
    BytesStream(std::string bytes, int order) : bytes(std::move(bytes)) { byteOrder = order; }
    // Position size + 1 stands for "read past the end", as distinct from size, which means
    // everything was read but nothing beyond it. Further reads stay at size + 1 and keep giving
    // 0xFF.
    char readByte() override { return pos < bytes.size() ? bytes[pos++] : (pos = bytes.size() + 1, '\xFF'); }
    bool atEnd() const override { return pos > bytes.size(); }
    void seek(int, int) override {}
    int tell() const override { return static_cast<int>(pos); }

private:
    std::string bytes;
    std::size_t pos = 0;
};

TEST(ExcelStreamTest, ReadValueComposesInTheStreamsByteOrder) {
    using namespace std::string_literals;
    // Order 1 puts the first byte lowest, order 0 puts it highest: 01 02 with count 2 gives 0x201
    // or 0x102. Count 0 takes as many bytes as the value has, four for an int. The s suffix keeps
    // the zero byte in "\x80\x00", which a plain C string would lose, and that row shows that 0x80
    // isn't sign-extended.
    const struct {
        std::string bytes;
        int order, count;
        unsigned expected;
    } cases[] = {
        {"\x01\x02\x03\x04"s, 1, 0, 0x04030201u}, {"\x01\x02\x03\x04"s, 0, 0, 0x01020304u},
        {"\x01\x02"s, 1, 2, 0x201u},                {"\x01\x02"s, 0, 2, 0x102u},
        {"\xFF\xFF\xFF\xFF"s, 1, 0, 0xFFFFFFFFu}, {"\x80\x00"s, 1, 1, 0x80u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << " count " << c.count);
        BytesStream stream(c.bytes, c.order);
        // Starting from a negative number, with its high bytes set, shows whether a read of one or
        // two bytes clears the bytes it doesn't fill.
        int value = -7;
        stream.readValue(value, c.count);
        EXPECT_EQ(static_cast<unsigned>(value), c.expected);
    }
    // The calls below share this two-byte stream and depend on their order: the short takes 0x9A,
    // the char takes 0x10, and the third read finds nothing left and throws.
    BytesStream narrow(std::string("\x9A\x10", 2), 1);
    short one = -1;
    narrow.readValue(one, 1);  // one byte into a short is zero-extended
    EXPECT_EQ(one, 0x9A);
    char byte = 0;
    narrow.readValue(byte);
    EXPECT_EQ(byte, 0x10);
    EXPECT_EQ(MessageOf<Excel::Exception>([&] { narrow.readValue(byte); }), u"Unexpected end of file.");
}

// A shift of 9 gives sectors of 512 bytes and 12 gives 4096. The flag chooses the byte-order mark
// in the header, which the opened streams must then report as their byteOrder.
struct Geometry {
    int sectorShift;
    bool littleEndian;
};

class RoundTripTest : public testing::TestWithParam<Geometry> {};

// Sizes around the short-sector, sector and cutoff boundaries; 4095 lives in short sectors and 4096 in
// sectors, so reading either the other way would give other bytes.
TEST_P(RoundTripTest, EveryStreamReadsBackWithItsEnd) {
    CompoundFileOptions options;
    options.sectorShift = GetParam().sectorShift;
    options.littleEndianMark = GetParam().littleEndian;
    CompoundFileWriter writer(options);
    // With 512-byte sectors the last size needs 137 sectors, more than the 128 ids one sector of
    // the sector table holds, so its chain also crosses from one table sector to the next.
    const std::size_t sizes[] = {1, 63, 64, 65, 511, 512, 4095, 4096, 4097, 8192, 70000};
    for (std::size_t i = 0; i < std::size(sizes); ++i)
        writer.AddStream(U16("s" + std::to_string(sizes[i])), Pattern(sizes[i], static_cast<unsigned>(i)));
    Opened opened(writer.Build().bytes);
    EXPECT_EQ(opened.file.header.littleEndian, GetParam().littleEndian ? 1 : 0);
    // The root entry isn't counted: the directory holds its members alone.
    ASSERT_EQ(opened.file.directory.size(), std::size(sizes));

    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(sizes[i]);
        const auto name = U16("s" + std::to_string(sizes[i]));
        const std::string expected = Pattern(sizes[i], static_cast<unsigned>(i));
        EXPECT_EQ(opened.Read(name), expected);

        auto stream = opened.Open(name);
        EXPECT_EQ(stream->byteOrder, GetParam().littleEndian ? 1 : 0);
        for (std::size_t k = 0; k < sizes[i]; ++k) stream->readByte();
        // Having read exactly the last byte isn't the end yet. The position equals the size, and
        // only the next read returns 0xFF, sets atEnd and turns tell into -1.
        EXPECT_FALSE(stream->atEnd());
        EXPECT_EQ(stream->tell(), static_cast<int>(sizes[i]));
        EXPECT_EQ(stream->readByte(), '\xFF');
        EXPECT_TRUE(stream->atEnd());
        EXPECT_EQ(stream->tell(), -1);
        int value = 0;
        // At the end readByte reports through its return value and atEnd, while readValue throws,
        // because a number can't be put together from missing bytes.
        EXPECT_EQ(MessageOf<Excel::Exception>([&] { stream->readValue(value); }), u"Unexpected end of file.");
    }
}

INSTANTIATE_TEST_SUITE_P(Geometries, RoundTripTest,
                         testing::Values(Geometry{9, true}, Geometry{12, true}, Geometry{9, false},
                                         Geometry{12, false}));

TEST(CompoundFileTest, SeeksLandWhereTheyShould) {
    CompoundFileWriter writer;
    // 5000 bytes lie above the default cutoff of 4096 and go into sectors, 3000 lie below it and
    // go into short sectors, so the same seeks run through both ways of finding a byte.
    writer.AddStream(u"Big", Pattern(5000, 1));
    writer.AddStream(u"Short", Pattern(3000, 2));
    Opened opened(writer.Build().bytes);
    for (const char* name : {"Big", "Short"}) {
        SCOPED_TRACE(name);
        const std::string data = Pattern(name[0] == 'B' ? 5000 : 3000, name[0] == 'B' ? 1 : 2);
        const int size = static_cast<int>(data.size());
        auto stream = opened.Open(U16(name));
        // Origin 0 counts from the start, 1 from the current position and 2 from the end. Rows run
        // in order on one stream, so a relative row starts where the row before it ended: from
        // size - 1, -50 leads to size - 51, and +10 then leads to size - 41. A target outside the
        // stream on either side lands on size, so the -10 after the failed -5 gives size - 10.
        const struct {
            int offset, origin, tell;
        } cases[] = {
            {513, 0, 513}, {0, 0, 0},  {64, 0, 64},     {size - 1, 0, size - 1}, {-50, 1, size - 51},
            {10, 1, size - 41}, {-1, 2, size - 1}, {size + 10, 0, size}, {-5, 0, size}, {-10, 1, size - 10},
            {-100000, 1, size},  // before the start: the next read is the read past the end
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
            stream->seek(c.offset, c.origin);
            EXPECT_EQ(stream->tell(), c.tell);
            if (c.tell < size) {
                EXPECT_EQ(stream->readByte(), data[static_cast<std::size_t>(c.tell)]);
                // Takes back the byte just read, so that the next relative row counts from the
                // position in the table.
                stream->seek(-1, 1);
            }
        }
        // Past the end the position stays at the size until a read goes beyond it.
        stream->seek(size + 10, 0);
        EXPECT_EQ(stream->readByte(), '\xFF');
        EXPECT_TRUE(stream->atEnd());
        // Seeking back inside the stream must clear the end state left by the read above, or the
        // stream would stay finished for good.
        stream->seek(7, 0);
        EXPECT_FALSE(stream->atEnd());
        EXPECT_EQ(stream->readByte(), data[7]);
    }
}

TEST(CompoundFileTest, StreamsOfOneFileReadAlternately) {
    CompoundFileWriter writer;
    writer.AddStream(u"A", Pattern(9000, 1));
    writer.AddStream(u"B", Pattern(2000, 2));
    writer.AddStream(u"C", Pattern(1500, 3));
    Opened opened(writer.Build().bytes);
    // All three streams draw on the one istream inside opened, A through sectors, B and C through
    // short sectors. Each must find its own place again after the others have moved the shared
    // read position.
    auto a = opened.Open(u"A"), b = opened.Open(u"B"), c = opened.Open(u"C");
    std::string ra, rb, rc;
    for (int i = 0; i < 9000; ++i) {
        ra.push_back(a->readByte());
        if (i < 2000) rb.push_back(b->readByte());
        if (i < 1500) rc.push_back(c->readByte());
    }
    EXPECT_EQ(ra, Pattern(9000, 1));
    EXPECT_EQ(rb, Pattern(2000, 2));
    EXPECT_EQ(rc, Pattern(1500, 3));
}

TEST(CompoundFileTest, OnlyRootMembersAreFoundExactlyAndFirstDuplicateWins) {
    CompoundFileWriter writer;
    writer.AddStream(u"Workbook", "first");
    const int storage = writer.AddStorage(u"Objects");
    // This member belongs to the storage, not to the root, so it must be missing both from the
    // directory list and from the lookup below.
    writer.AddStream(u"Hidden", "inside", storage);
    writer.AddStream(u"Workbook", "second");
    writer.AddStream(u"\u00C9t\u00E9", "accented");
    Opened opened(writer.Build().bytes);

    EXPECT_EQ(opened.Read(u"Workbook"), "first");
    EXPECT_EQ(opened.Read(u"\u00C9t\u00E9"), "accented");
    EXPECT_EQ(opened.file.findEntry(u"Objects").type, 1);
    std::vector<std::u16string> names;
    for (const auto& [index, entry] : opened.file.directory) names.push_back(entry.name);
    // Both members named Workbook stay in the list, in the order they were added. Only the lookup
    // by name settles on the first.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Workbook", u"Objects", u"Workbook", u"\u00C9t\u00E9"}));
    // Wrong case, a member of a storage, a trailing space and an empty name must each fail, with
    // the name repeated in the message exactly as it was asked for.
    for (const char16_t* missing : {u"workbook", u"Hidden", u"Workbook ", u""}) {
        EXPECT_EQ(MessageOf<CompoundFile::Exception>([&] { opened.file.findEntry(missing); }),
                  u"There is no such directory : " + std::u16string(missing));
    }
}

// The readers' lookup: each name in turn, exactly, then in any letter case; the exact spelling wins
// over an earlier member that differs only in case, and any spelling of an earlier name over a later
// name. Only ASCII letters fold.
TEST(CompoundFileTest, ReadersFindTheirStreamWhateverItsLetterCase) {
    using Names = std::vector<std::u16string>;
    // Since member i holds the text "i", the text read back tells which member was chosen: with
    // WORKBOOK at 0 and Workbook at 1, "1" proves that the exact spelling won. The last row guards
    // against folding by flipping bit 0x20 on any character, which would make @ (0x40) equal to `
    // (0x60).
    const struct {
        const char* name;
        Names members;  // in index order; member i holds the text "i"
        // The array behind each list lives as long as cases, because the rows are initialized in
        // place. A row copied to something that outlives cases would refer to a dead array.
        std::initializer_list<std::u16string_view> lookedFor;
        std::string found;        // the member's text, or "" when none
        std::u16string message;   // when none
    } cases[] = {
        {"exact", {u"Workbook"}, {u"Workbook", u"Book"}, "0", u""},
        {"upper case", {u"WORKBOOK"}, {u"Workbook", u"Book"}, "0", u""},
        {"lower case", {u"Other", u"book"}, {u"Workbook", u"Book"}, "1", u""},
        {"Word upper case", {u"1Table", u"WORDDOCUMENT"}, {u"WordDocument"}, "1", u""},
        {"PowerPoint mixed case", {u"Current User", u"powerPOINT document"}, {u"PowerPoint Document"}, "1", u""},
        {"exact wins though later", {u"WORKBOOK", u"Workbook"}, {u"Workbook", u"Book"}, "1", u""},
        {"exact wins though earlier", {u"Workbook", u"workbook"}, {u"Workbook", u"Book"}, "0", u""},
        {"exact Word wins", {u"WORDDOCUMENT", u"WordDocument", u"worddocument"}, {u"WordDocument"}, "1", u""},
        {"first of two in other cases", {u"workbook", u"WORKBOOK"}, {u"Workbook", u"Book"}, "0", u""},
        {"any Workbook before Book", {u"Book", u"WORKBOOK"}, {u"Workbook", u"Book"}, "1", u""},
        {"exact Book before BOOK", {u"BOOK", u"Book"}, {u"Workbook", u"Book"}, "1", u""},
        {"no such name: the last name's message", {u"Workbooks", u"Boo", u"Bo ok"}, {u"Workbook", u"Book"}, "",
         u"There is no such directory : Book"},
        {"Word missing", {u"WordDocument2"}, {u"WordDocument"}, "", u"There is no such directory : WordDocument"},
        {"PowerPoint missing", {u"PowerPoint_Document"}, {u"PowerPoint Document"}, "",
         u"There is no such directory : PowerPoint Document"},
        // U+212A KELVIN SIGN folds to k in Unicode, U+0130 is a capital I with a dot: neither is ASCII.
        {"only ASCII folds", {u"WORKBOO\u212A", u"Bo\u00F6k", u"\u0130Book"}, {u"Workbook", u"Book"}, "",
         u"There is no such directory : Book"},
        {"letters only: @ is not `", {u"@ook"}, {u"`ook"}, "", u"There is no such directory : `ook"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CompoundFileWriter writer;
        for (std::size_t i = 0; i < c.members.size(); ++i) writer.AddStream(c.members[i], std::to_string(i));
        Opened opened(writer.Build().bytes);
        if (c.found.empty()) {
            EXPECT_EQ(MessageOf<CompoundFile::Exception>([&] { opened.file.findStream(c.lookedFor); }), c.message);
            continue;
        }
        const CompoundFile::DirectoryEntry entry = opened.file.findStream(c.lookedFor);
        CompoundFile::Stream stream = opened.file.openStream(entry);
        std::string text;
        for (char byte = stream.readByte(); !stream.atEnd(); byte = stream.readByte()) text.push_back(byte);
        EXPECT_EQ(text, c.found);
        // findEntry stays exact.
        if (entry.name != std::u16string(*c.lookedFor.begin())) {
            // An exact match on the first name beats everything else. If the member found has
            // another spelling, no root member has that exact name, and findEntry must throw.
            EXPECT_THROW(opened.file.findEntry(std::u16string(*c.lookedFor.begin())), CompoundFile::Exception);
        }
    }
}

TEST(CompoundFileTest, MasterTableSkipsUnusedSlotsInTheHeaderAndItsChain) {
    CompoundFileOptions options;
    options.headerMasterIds = 2;
    options.masterStride = 3;
    CompoundFileWriter writer(options);
    // 600000 bytes take 1172 sectors, whose ids need ten table sectors at 128 ids each. With only
    // two table ids allowed in the header, the others have to come from the master chain, which
    // the assertion below confirms.
    writer.AddStream(u"Big", Pattern(600000, 4));  // about ten sector-table sectors
    writer.AddStream(u"Small", Pattern(100, 5));
    CompoundFileImage image = writer.Build();
    ASSERT_GE(image.masterSectors.size(), 1u);
    // This is slot 1 of the id list that starts at offset 76. Big can only read back whole if the
    // reader passes over the mark and goes on to the slots after it; stopping here would lose the
    // rest of the table.
    image.Put32(76 + 4, 0xFFFFFFFEu);  // an end-of-chain mark among the ids is no id either
    Opened opened(image.bytes);
    EXPECT_EQ(opened.Read(u"Big"), Pattern(600000, 4));
    EXPECT_EQ(opened.Read(u"Small"), Pattern(100, 5));
}

TEST(CompoundFileTest, SectorChainsFailAsTheCallersExpect) {
    // Position is the sector id and value the next id, with -2 as the end: 0 leads to 1, then 2,
    // then stops. Sector 3 links to 9, outside the six entries, and 4 and 5 link to each other.
    CompoundFile::AllocationTable table{{1, 2, -2, 9, 5, 4}};
    EXPECT_EQ(table.sectorChain(0), (std::vector<int>{0, 1, 2}));
    // Failures differ in type. A start just past the table and a loop raise the container's own
    // exception with a message, while a negative start and a link leading out of the table raise
    // std::out_of_range, so callers have to be ready for both.
    EXPECT_EQ(MessageOf<CompoundFile::Exception>([&] { table.sectorChain(6); }),
              u"There is no such sector with id: 6");
    EXPECT_THROW(table.sectorChain(-2), std::out_of_range);
    EXPECT_THROW(table.sectorChain(3), std::out_of_range);  // links past the table
    EXPECT_EQ(MessageOf<CompoundFile::Exception>([&] { table.sectorChain(4); }),
              u"Sector chain from 4 comes back to sector 4");
}

// Files the reader refuses before it reads any stream, each with its message.
TEST(CompoundFileTest, RefusesWhatIsNoCompoundFile) {
    CompoundFileWriter writer;
    writer.AddStream(u"Workbook", "x");
    const std::string good = writer.Build().bytes;
    // Changes one 16-bit header field in a fresh copy of the good file, so a refusal can only come
    // from that field. Offset 30 holds the sector shift and 32 the short-sector shift.
    const auto patched = [&](std::size_t offset, std::uint16_t value) {
        CompoundFileImage image;
        image.bytes = good;
        image.Put16(offset, value);
        return image.bytes;
    };
    // Seven bytes are one short of the eight-byte signature. The shift 65535 must be reported as
    // such and not as -1, so the field has to be read as unsigned. A short shift of 10 would mean
    // short sectors of 1024 bytes, larger than the 512-byte sectors meant to hold them.
    const struct {
        const char* what;
        std::string bytes;
        std::u16string message;
    } cases[] = {
        {"empty", "", u"Wrong file identifier. It isn't a compound file."},
        {"seven bytes", good.substr(0, 7), u"Wrong file identifier. It isn't a compound file."},
        {"other signature", "PK" + good.substr(2), u"Wrong file identifier. It isn't a compound file."},
        {"sector shift 6", patched(30, 6), u"Sector shift 6 is outside 7..16"},
        {"sector shift 17", patched(30, 17), u"Sector shift 17 is outside 7..16"},
        {"sector shift 65535", patched(30, 0xFFFF), u"Sector shift 65535 is outside 7..16"},
        {"short shift 1", patched(32, 1), u"Short-sector shift 1 is outside 2..9"},
        {"short sector above the sector", patched(32, 10), u"Short-sector shift 10 is outside 2..9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.bytes);
        EXPECT_EQ(MessageOf<CompoundFile::Exception>([&] { CompoundFile::Container(&in, "x.xls"); }), c.message);
    }
    std::istringstream failed(good);
    // The bytes are good, so only the stream's failed state can cause the refusal. The file name
    // goes into the message byte by byte: C3 A9 becomes the two characters U+00C3 and U+00A9, not
    // one accented letter.
    failed.setstate(std::ios::failbit);
    EXPECT_EQ(MessageOf<CompoundFile::Exception>([&] { CompoundFile::Container(&failed, "caf\xC3\xA9.xls"); }),
              u"Unable to open file : caf\u00C3\u00A9.xls");
}

// Every handler of std::exception logs what(): it is the message, in UTF-8.
TEST(CompoundFileTest, ErrorsGiveTheirMessageAsUtf8) {
    const CompoundFile::Exception compound(u"Gr\u00FC\u00DFe \u20AC");
    // The literal is split before the e because a hex escape takes in every hex digit that
    // follows, and \x9Fe would be read as one number.
    EXPECT_STREQ(compound.what(), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");
    // An unpaired surrogate has no UTF-8 form. It is left out of what() but kept in the wide
    // message.
    const Excel::Exception excel(u"lone \xDC00surrogate");
    EXPECT_STREQ(excel.what(), "lone surrogate");
    EXPECT_EQ(excel.whatAsWString(), u"lone \xDC00surrogate");
    // Exceptions may be copied while they are thrown and caught, so the narrow text has to survive
    // a copy.
    const Excel::Exception copy = excel;
    EXPECT_STREQ(copy.what(), "lone surrogate");
}

// Damage that must end in an exception the callers catch, when the file is opened or the stream read.
TEST(CompoundFileTest, LoopsAndBadLinksEndInAnException) {
    enum class Fails { Opening, Reading, Never };
    // Entry 0 is the root, 1 is Big and 2 is Short; chains uses the same numbers. Within an entry,
    // offsets 68 and 72 hold the left and right sibling, 76 the child, 116 the first sector and
    // 120 the size. Short's 3000 bytes fill 47 short sectors, while a size of 4000 would need 63,
    // yet it stays below the cutoff and is still looked up in short sectors. In the 4 GiB row,
    // 2^23 sectors of 512 bytes make exactly 2^32.
    const struct {
        const char* what;
        std::function<void(CompoundFileImage&)> forge;
        Fails fails;
    } cases[] = {
        {"stream chain loops", [](CompoundFileImage& f) { f.SetFat(f.chains[1].back(), f.chains[1][1]); },
         Fails::Reading},
        {"directory chain loops",
         [](CompoundFileImage& f) { f.SetFat(f.directorySectors.back(), f.directorySectors.front()); },
         Fails::Opening},
        {"short-sector table chain loops",
         [](CompoundFileImage& f) { f.SetFat(f.miniFatSectors.back(), f.miniFatSectors.front()); }, Fails::Opening},
        {"short-sector stream loops",
         [](CompoundFileImage& f) { f.SetFat(f.miniStreamSectors.back(), f.miniStreamSectors.front()); },
         Fails::Reading},
        {"short chain loops", [](CompoundFileImage& f) { f.SetMiniFat(f.chains[2].back(), f.chains[2][0]); },
         Fails::Reading},
        {"root child far past the directory", [](CompoundFileImage& f) { f.SetEntry32(0, 76, 0x7FFFFFFF); },
         Fails::Opening},
        {"sector-table id whose offset passes 4 GiB",  // 32 bits would wrap it onto the real table
         [](CompoundFileImage& f) { f.Put32(76, (1u << 23) + static_cast<std::uint32_t>(f.fatSectors[0])); },
         Fails::Opening},
        {"root without members", [](CompoundFileImage& f) { f.SetEntry32(0, 76, -1); }, Fails::Opening},
        {"sibling past the directory", [](CompoundFileImage& f) { f.SetEntry32(2, 68, 100000); },
         Fails::Opening},
        {"chain runs on through sectors past the end",
         [](CompoundFileImage& f) {
             const int pastEnd = static_cast<int>(f.bytes.size()) / f.sectorSize + 5;
             f.SetFat(f.chains[1].back(), pastEnd);
             // Links each missing sector to the next. Stopping before the last index keeps the
             // final link, 126 to 127 for 512-byte sectors, within the 128 entries of one table
             // sector.
             for (int id = pastEnd; id < f.sectorSize / 4 - 1; ++id) f.SetFat(id, id + 1);
         },
         Fails::Reading},
        {"stream longer than its chain", [](CompoundFileImage& f) { f.SetEntry32(1, 120, 0x7FFFFFFF); },
         Fails::Reading},
        {"short stream longer than its chain", [](CompoundFileImage& f) { f.SetEntry32(2, 120, 4000); },
         Fails::Reading},
        {"stream starts past the table", [](CompoundFileImage& f) { f.SetEntry32(1, 116, 0x7FFFFFF0); },
         Fails::Reading},
        {"siblings link back to each other",
         [](CompoundFileImage& f) {
             // Entry 1 leads to 2, whose left link returns to 1 and whose right link points to
             // itself. The directory walk must visit an entry once and then stop, still with Big
             // and Short found.
             f.SetEntry32(1, 72, 2);
             f.SetEntry32(2, 68, 1);
             f.SetEntry32(2, 72, 2);
         },
         Fails::Never},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CompoundFileOptions options;
        options.siblings = CompoundFileOptions::Siblings::RightChain;
        CompoundFileWriter writer(options);
        writer.AddStream(u"Big", Pattern(9000, 1));
        writer.AddStream(u"Short", Pattern(3000, 2));
        // The root, two streams and ten pads make 13 entries of 128 bytes, so the directory spans
        // several sectors and the looping row can link its last sector back to a different first
        // one.
        for (int i = 0; i < 10; ++i) writer.AddStream(U16("pad" + std::to_string(i)), "");  // a second directory sector
        CompoundFileImage image = writer.Build();
        ASSERT_GE(image.directorySectors.size(), 2u);
        c.forge(image);
        // Held by pointer so that construction can take place inside the macros below and the
        // object still be there for reading.
        std::unique_ptr<Opened> opened;
        if (c.fails == Fails::Opening) {
            // The type is left at std::exception because damage may surface either as the
            // container's own exception or as a std::out_of_range from a table lookup.
            EXPECT_THROW(opened = std::make_unique<Opened>(image.bytes), std::exception);
            continue;
        }
        ASSERT_NO_THROW(opened = std::make_unique<Opened>(image.bytes));
        // A row may damage either stream, so both are read. For a loop, the test also shows that
        // reading comes to an end at all.
        const auto readBoth = [&] {
            opened->Read(u"Big");
            opened->Read(u"Short");
        };
        if (c.fails == Fails::Reading)
            EXPECT_THROW(readBoth(), std::exception);
        else
            EXPECT_NO_THROW(readBoth());
    }
}

TEST(CompoundFileTest, ALoopingOrEndlessMasterTableStopsAndTheFileStillReads) {
    const struct {
        const char* what;
        std::function<void(CompoundFileImage&)> forge;
    } cases[] = {
        {"chain back to itself", [](CompoundFileImage& f) { f.SetMasterNext(0, f.masterSectors[0]); }},
        {"chain back to a sector-table sector", [](CompoundFileImage& f) { f.SetMasterNext(0, f.fatSectors[0]); }},
        {"chain into sectors past the end", [](CompoundFileImage& f) { f.SetMasterNext(0, 0x7FFFFF00); }},
        {"chain through the whole file", [](CompoundFileImage& f) { f.SetMasterNext(0, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CompoundFileOptions options;
        options.headerMasterIds = 1;
        CompoundFileWriter writer(options);
        // 200000 bytes need 391 sectors and so at least four table sectors. The header may hold
        // one id, so the others sit in the single master sector, and the file reads back only if
        // that sector is used before the bad link after it is given up.
        writer.AddStream(u"Big", Pattern(200000, 1));
        writer.AddStream(u"Short", Pattern(3000, 2));
        CompoundFileImage image = writer.Build();
        ASSERT_EQ(image.masterSectors.size(), 1u);
        // With so large a count, the count can't be what ends the walk; the reader must notice the
        // bad chain by other means.
        image.Put32(72, 0x7FFFFFFF);  // master-table count
        c.forge(image);
        Opened opened(image.bytes);
        EXPECT_EQ(opened.Read(u"Big"), Pattern(200000, 1));
        EXPECT_EQ(opened.Read(u"Short"), Pattern(3000, 2));
        // Sectors reached by mistake may add false ids, but the table is limited to one table
        // sector of 128 links for each sector in the file.
        EXPECT_LE(opened.file.sectors.links.size(), opened.file.header.sectorsInFile() * 128);
    }
}

TEST(CompoundFileTest, SectorTableNeverOutgrowsTheFile) {
    CompoundFileWriter writer;
    writer.AddStream(u"Workbook", Pattern(5000, 1));
    CompoundFileImage image = writer.Build();
    // Repeats the one real table sector in slots 1 to 108. Taken at their word, 109 ids would give
    // 13952 links, far more than this small file has sectors for. Slot 0 keeps the true table in
    // front, so Workbook still reads correctly.
    for (int slot = 1; slot < 109; ++slot) image.Put32(76 + 4 * slot, static_cast<std::uint32_t>(image.fatSectors[0]));
    Opened opened(image.bytes);
    EXPECT_EQ(opened.file.sectors.links.size(), opened.file.header.sectorsInFile() * 128);
    EXPECT_EQ(opened.Read(u"Workbook"), Pattern(5000, 1));
}

// A sector past the end reads as zeros, not as the bytes of the sector read before it, and leaves the
// shared stream usable for the next read.
TEST(CompoundFileTest, SectorsPastTheEndReadAsZeros) {
    CompoundFileOptions options;
    // Lowered so that streams of 1024 bytes still live in sectors and follow the links forged
    // below.
    options.cutoff = 512;
    CompoundFileWriter writer(options);
    writer.AddStream(u"Big", Pattern(1024, 1));
    writer.AddStream(u"Other", Pattern(5000, 2));
    CompoundFileImage image = writer.Build();
    // The highest id the sector table has an entry for. It can be linked like any other sector,
    // yet its place lies beyond the end of the file.
    const int pastEnd = static_cast<int>(image.fatSectors.size()) * 128 - 1;
    ASSERT_GT(image.SectorOffset(pastEnd), image.bytes.size());
    image.SetFat(image.chains[1][0], pastEnd);
    image.SetFat(pastEnd, -2);
    // A stream whose second sector is only partly in the file: what is there, then zeros.
    const int partial = static_cast<int>(image.bytes.size() / 512) - 1;
    ASSERT_LT(partial, pastEnd);
    image.bytes += std::string(100, 'x');
    image.SetFat(image.chains[2][0], partial);
    image.SetFat(partial, -2);
    // Other's chain now has only two sectors, so its size is cut to match: 512 bytes of its own,
    // 100 of x and 412 zeros.
    image.SetEntry32(2, 120, 1024);

    Opened opened(image.bytes);
    EXPECT_EQ(opened.Read(u"Big"), Pattern(1024, 1).substr(0, 512) + std::string(512, '\0'));
    EXPECT_EQ(opened.Read(u"Other"), Pattern(5000, 2).substr(0, 512) + std::string(100, 'x') + std::string(412, '\0'));
    auto big = opened.Open(u"Big");
    // Position 600 lies in Big's missing second sector, so this read runs past the end of the
    // shared istream. Other must then still get its first byte from the same istream.
    big->seek(600, 0);
    EXPECT_EQ(big->readByte(), '\0');
    auto other = opened.Open(u"Other");
    EXPECT_EQ(other->readByte(), Pattern(1, 2)[0]);
}

// Counts the bytes the reader takes from the file.
class CountingBuffer : public std::stringbuf {
public:
    using std::stringbuf::stringbuf;
    std::uint64_t taken = 0;

protected:
    std::streamsize xsgetn(char* s, std::streamsize n) override {
        const std::streamsize got = std::stringbuf::xsgetn(s, n);
        // Adds what was actually delivered, not what was asked for, so a request reaching past the
        // end isn't counted in full. Single characters taken directly from the buffer don't pass
        // through here.
        taken += static_cast<std::uint64_t>(got);
        return got;
    }
};

// A short-sector table forged to hop between two sectors for every short sector must not cost a whole
// sector per short sector: the stream takes about what it delivers.
TEST(CompoundFileTest, AShortStreamTakesOnlyItsShortSectors) {
    CompoundFileOptions options;
    options.sectorShift = 12;
    options.cutoff = 1 << 20;  // so a 8 KiB stream is short
    CompoundFileWriter writer(options);
    const std::string data = Pattern(8192, 3);
    writer.AddStream(u"Hopping", data);
    CompoundFileImage image = writer.Build();
    // Short sectors 0..63 lie in the first sector of the short-sector stream, 64..127 in the second.
    std::vector<int> order;
    // Gives 0, 64, 1, 65 and so on up to 63, 127, so each step changes to the other 4096-byte
    // sector. The order begins with short sector 0, where the stream already starts, so its
    // directory entry needs no change.
    for (int k = 0; k < 128; ++k) order.push_back((k % 2) * 64 + k / 2);
    for (std::size_t k = 0; k < order.size(); ++k) image.SetMiniFat(order[k], k + 1 < order.size() ? order[k + 1] : -2);
    std::string expected;
    for (const int unit : order) expected += data.substr(static_cast<std::size_t>(unit) * 64, 64);

    CountingBuffer buffer(image.bytes, std::ios::in);
    std::istream in(&buffer);
    CompoundFile::Container file(&in, "hop.xls");
    CompoundFile::Stream stream = file.openStream(file.findEntry(u"Hopping"));
    // Noted after the container and the stream are set up, so the header, tables and directory
    // don't count against the limit.
    const std::uint64_t before = buffer.taken;
    std::string got;
    for (std::size_t i = 0; i < data.size(); ++i) got.push_back(stream.readByte());
    EXPECT_EQ(got, expected);
    // Loading a whole sector for each of the 128 short sectors would take 524288 bytes; the limit
    // here is 16384.
    EXPECT_LE(buffer.taken - before, 2 * data.size());
}

class DegenerateSiblingsTest : public testing::TestWithParam<CompoundFileOptions::Siblings> {};

// 200,000 members in one sibling chain: a recursive walk would overflow the stack.
TEST_P(DegenerateSiblingsTest, AllMembersLoadWithoutRecursion) {
    constexpr int kMembers = 200000;
    CompoundFileOptions options;
    options.siblings = GetParam();
    CompoundFileWriter writer(options);
    for (int i = 0; i < kMembers - 1; ++i) writer.AddStream(U16("e" + std::to_string(i)), "");
    writer.AddStream(u"Workbook", "last");
    const CompoundFileImage image = writer.Build();
    // The directory alone, 200001 entries with the root, fills 50001 sectors and needs at least
    // 391 table sectors, while the header has slots for 109.
    EXPECT_GT(image.masterSectors.size(), 0u);  // the sector table outgrows the header too
    Opened opened(image.bytes);
    EXPECT_EQ(opened.file.directory.size(), static_cast<std::size_t>(kMembers));
    // The member added last must still be found by name among 199999 others, so the walk can't
    // have stopped early.
    EXPECT_EQ(opened.Read(u"Workbook"), "last");
}

INSTANTIATE_TEST_SUITE_P(Shapes, DegenerateSiblingsTest,
                         testing::Values(CompoundFileOptions::Siblings::RightChain,
                                         CompoundFileOptions::Siblings::LeftChain));

}  // namespace
