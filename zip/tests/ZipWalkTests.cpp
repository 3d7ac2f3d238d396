/*
 * Exercises cmn::ForEachZipEntry, which walks a stream's zip directory and hands the callback a
 * path, a size and a getter that opens the entry's data. Archives come from fixture files or are
 * built in memory with BuildZip, where a TestEntry can be given header fields that contradict its
 * data. The tests check which paths arrive and in what order, what the getters decode, which error
 * text comes out, and how many reads the source stream served. Getters are called inside the
 * callback, while the walk is still running, and their failures travel out through ForEachZipEntry
 * unless the callback catches them.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Common/Stream.h"
#include "TestSupport/ErrorText.h"
#include "TestSupport/MemoryStream.h"
#include "ZipTestSupport.h"
#include "zip/ZipWalk.h"

using namespace ziptest;

namespace {

struct Seen {
    std::string path;
    std::uint64_t size;
};

// Leaves the getter unnamed and uncalled, so the result shows what the walk reports without asking
// for any entry's data.
std::vector<Seen> WalkPaths(const std::shared_ptr<cmn::IStream>& stream) {
    std::vector<Seen> seen;
    cmn::ForEachZipEntry(stream, [&](const std::string& path, std::uint64_t size, cmn::ZipEntryStreamGetter) {
        seen.push_back({path, size});
    });
    return seen;
}

std::shared_ptr<cmn::IStream> Memory(const std::string& bytes) { return std::make_shared<ts::MemoryStream>(bytes); }

std::shared_ptr<cmn::IStream> Fixture(const std::string& name) { return cmn::OpenFileStream(ZipFixture(name)); }

// The message of what the walk throws, or "" when it does not throw.
std::string WalkError(const std::shared_ptr<cmn::IStream>& stream, bool& called) {
    // Cleared here so that callers can pass in true: their later check for false then proves both
    // that the helper ran and that no entry was reported before the error.
    called = false;
    return ts::ErrorText<std::runtime_error>([&] {
        cmn::ForEachZipEntry(stream, [&](const std::string&, std::uint64_t, cmn::ZipEntryStreamGetter) { called = true; });
    });
}

}  // namespace

// The first four inputs fail on the opening bytes: "PK" has to stand at offset 0, so even one byte
// in front of it is refused. The last three pass that check and fail later. BuildZip({}) is a bare
// 22-byte end record, which itself starts with "PK" but lists no entries; with 22 bytes put in
// front of it, its recorded directory offset of 0 no longer matches where it sits.
TEST(ZipWalk, RefusesWhatIsNoArchive) {
    const struct {
        std::string bytes;
        const char* message;
    } cases[] = {
        {"", "Wrong zip file - no header signature."},
        {"P", "Wrong zip file - no header signature."},
        {"PX" + std::string(100, 'x'), "Wrong zip file - no header signature."},
        {"xPK" + BuildZip({}).bytes, "Wrong zip file - no header signature."},
        {"PK" + std::string(300000, '\x03'), "Invalid zip format"},
        {BuildZip({}).bytes, "Invalid zip format"},
        {"PK" + std::string(20, 'z') + BuildZip({}).bytes, "Invalid zip format"},
    };
    for (const auto& c : cases) {
        bool called = true;
        // The size is printed to tell the failing case apart, since the bytes themselves may be
        // empty, huge or unprintable.
        EXPECT_EQ(WalkError(Memory(c.bytes), called), c.message) << c.bytes.size();
        EXPECT_FALSE(called);
    }
}

TEST(ZipWalk, LargeFileWithoutEndRecordIsReadInOnePass) {
    // 8 MB that begin with "PK" and hold no end record: refused after reading each byte about once.
    auto stream = std::make_shared<ts::MemoryStream>("PK" + std::string(8 << 20, 'k'));
    bool called = true;
    // With 4 KiB blocks a second full pass would bring the count to about 4096, so the limit of
    // 4000 also catches a scan that goes over the data twice.
    EXPECT_EQ(WalkError(stream, called), "Invalid zip format");
    // Blocks of 4 KiB through the walk's buffered stream: about 2048 reads, not millions.
    EXPECT_LT(stream->reads, 4000u);
}

TEST(ZipWalk, CentralDirectoryWithExtraFieldsIsReadInOnePass) {
    // Every header carries an extra area, as the ones zip writes do: reading on after the area must
    // not cost a refill of the walk's buffered stream per header.
    std::vector<TestEntry> entries;
    for (int i = 0; i < 5000; ++i) {
        TestEntry e;
        e.name = "part" + std::to_string(i) + ".xml";
        e.data = "x";
        // Builds a 9-byte extra area: a two-byte id, a two-byte length of 5, then the five bytes
        // that length promises. The length has to agree with the text appended below.
        Put16(e.centralExtra, 0x5455);
        Put16(e.centralExtra, 5);
        e.centralExtra += "12345";
        entries.push_back(e);
    }
    // Held as a MemoryStream rather than made with Memory(), whose IStream pointer would give no
    // access to the read counter.
    auto stream = std::make_shared<ts::MemoryStream>(BuildZip(entries).bytes);
    // Asserted before the counter is looked at, because a walk that stopped early would also need
    // few reads and would pass the limit for the wrong reason.
    ASSERT_EQ(WalkPaths(stream).size(), 5000u);
    // About 500 KB through blocks of 4 KiB: a few hundred reads, not one per header.
    EXPECT_LT(stream->reads, 1000u);
}

TEST(ZipWalk, ReportsEntriesInDirectoryOrderWithTheirSizes) {
    const auto seen = WalkPaths(Fixture("deflated.zip"));
    // Must be an ASSERT: the lines below index three elements, and a shorter result would be read
    // out of bounds.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].path, "docProps/");
    EXPECT_EQ(seen[0].size, 0u);
    EXPECT_EQ(seen[1].path, "docProps/app.xml");
    EXPECT_EQ(seen[1].size, 90u);
    EXPECT_EQ(seen[2].path, "big.txt");
    EXPECT_EQ(seen[2].size, 2560017u);
}

// The three archives hold the same big.txt under different compression, so one length and one CRC
// serve for all. If the entry were missing, length would stay 0 and the check after the walk would
// fail.
TEST(ZipWalk, GettersDecodeEveryMethodWhole) {
    for (const char* file : {"deflated.zip", "bzip2.zip", "lzma.zip"}) {
        std::uint32_t crc = 0;
        std::uint64_t length = 0;
        cmn::ForEachZipEntry(Fixture(file), [&](const std::string& path, std::uint64_t size, cmn::ZipEntryStreamGetter open) {
            if (path != "big.txt") return;
            cmn::StdSerialInputStream serial(open(), size);
            std::vector<char> buffer(10000);
            for (;;) {
                // length does double duty as the total so far and the offset of the next read, so
                // it may grow only after the chunk has been added to the CRC. With full reads,
                // 2560017 bytes take 256 chunks of 10000 and a last one of 17.
                const std::int64_t n = serial.Read(buffer.data(), buffer.size(), length);
                if (n <= 0) break;
                crc = static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(n)));
                length += static_cast<std::uint64_t>(n);
            }
        });
        EXPECT_EQ(length, 2560017u) << file;
        EXPECT_EQ(crc, 0x5412e8a0u) << file;
    }
}

TEST(ZipWalk, GetterFailuresNameTheEntry) {
    // An encrypted entry that is never asked for causes nothing.
    std::vector<std::string> paths;
    cmn::ForEachZipEntry(Fixture("encrypted.zip"),
                         [&](const std::string& path, std::uint64_t, cmn::ZipEntryStreamGetter) { paths.push_back(path); });
    EXPECT_EQ(paths, (std::vector<std::string>{"hello.txt", "word/document.xml"}));

    // Only the encrypted entry is opened here. The getter's exception leaves the callback and ends
    // the walk, and its text carries the entry's path.
    EXPECT_EQ(ts::ErrorText<std::runtime_error>([] {
                  cmn::ForEachZipEntry(Fixture("encrypted.zip"),
                                       [&](const std::string& path, std::uint64_t, cmn::ZipEntryStreamGetter open) {
                                           if (path == "word/document.xml") open();
                                       });
              }),
              "Can't get stream of word/document.xml");

    // A format version above 6.3 is refused whatever the host byte; the host byte alone refuses nothing.
    TestEntry unix;
    unix.name = "unix/word/document.xml";
    unix.data = "written on Unix, format 2.0";
    // The low byte is the format version times ten and the high byte the host: 0x0314 gives 0x14 =
    // 20, version 2.0, with host 3. The other entry's 0x0340 keeps that host but gives 0x40 = 64,
    // version 6.4, just above the limit.
    unix.versionNeeded = 0x0314;
    TestEntry future = unix;
    future.name = "future/word/document.xml";
    future.versionNeeded = 0x0340;
    std::vector<std::string> read;
    EXPECT_EQ(ts::ErrorText<std::runtime_error>([&] {
                  cmn::ForEachZipEntry(Memory(BuildZip({unix, future}).bytes),
                                       [&](const std::string&, std::uint64_t, cmn::ZipEntryStreamGetter open) {
                                           // open() throws before push_back runs, so the refused
                                           // entry adds nothing and the list below holds just the
                                           // first entry's text.
                                           read.push_back(ReadAll(open()));
                                       });
              }),
              "Can't get stream of future/word/document.xml");
    EXPECT_EQ(read, std::vector<std::string>{"written on Unix, format 2.0"});
}

TEST(ZipWalk, SecondCallOfAGetterThrows) {
    int opened = 0;
    const std::string failure = ts::ErrorText<std::runtime_error>([&] {
        cmn::ForEachZipEntry(Fixture("stored.zip"), [&](const std::string& path, std::uint64_t, cmn::ZipEntryStreamGetter open) {
            if (path != "hello.txt") return;
            EXPECT_EQ(ReadAll(open()), "Hello from the quorvex fixtures.\n");
            // Counted between the two calls because the error text would be the same if the first
            // call failed; opened == 1 shows that it was the second.
            ++opened;
            open();
        });
    });
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(failure, "Can't get stream of hello.txt");
}

TEST(ZipWalk, CallbackExceptionsEndTheWalkUnchanged) {
    // Derives from logic_error, unlike the runtime_error the walk throws itself, so the test would
    // notice if the callback's exception were caught and replaced by one of the walk's own.
    struct Stop : std::logic_error {
        using std::logic_error::logic_error;
    };
    std::vector<std::string> seen;
    EXPECT_THROW(cmn::ForEachZipEntry(Fixture("deflated.zip"),
                                      [&](const std::string& path, std::uint64_t, cmn::ZipEntryStreamGetter open) {
                                          seen.push_back(path);
                                          if (seen.size() == 2) {
                                              open();  // its streams are released on the way out
                                              throw Stop("stop");
                                          }
                                      }),
                 Stop);
    // The fixture's third entry, big.txt, is absent: nothing is reported after the throw.
    EXPECT_EQ(seen, (std::vector<std::string>{"docProps/", "docProps/app.xml"}));
}

TEST(ZipWalk, MutatedArchivesFailCleanly) {
    // Deterministic byte flips, truncations and stretches of small archives: every outcome is
    // entries, data or one of the walk's own errors; never a crash, a hang or a sanitizer report.
    std::uint32_t state = 2024;
    // Unsigned arithmetic wraps by definition, so the sequence is the same on every platform. The
    // shift drops the lowest bits, which repeat after short periods in a generator of this kind.
    // The state runs on across all files, so changing one file's rounds changes the mutations of
    // those after it.
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    const struct {
        const char* file;
        int rounds;
    } cases[] = {{"stored.zip", 150}, {"encrypted.zip", 150}, {"descriptors.zip", 150}, {"python.zip", 150},
                 {"lzma.zip", 20}, {"bzip2.zip", 20}};
    for (const auto& [file, rounds] : cases) {
        const std::string original = ts::ReadFile(ZipFixture(file));
        for (int round = 0; round < rounds; ++round) {
            std::string bytes = original;
            const int flips = 1 + static_cast<int>(next() % 4);
            // Since C++17 the right side of an assignment is evaluated first, so the new byte is
            // drawn before its position and the order of draws is fixed. A draw may hit the value
            // already there and change nothing.
            for (int i = 0; i < flips; ++i) bytes[next() % bytes.size()] = static_cast<char>(next());
            // Every tenth round also cuts the archive, to anything from 0 to size - 1 bytes, so an
            // empty input is possible.
            if (round % 10 == 9) bytes.resize(next() % bytes.size());
            const std::string message = ts::ErrorText<std::runtime_error>([&] {
                cmn::ForEachZipEntry(Memory(bytes), [](const std::string&, std::uint64_t, cmn::ZipEntryStreamGetter open) {
                    std::istream& in = open();
                    char buffer[4096];
                    std::size_t total = 0;
                    // The cap of 1 MiB per entry bounds the time a round can take, whatever size
                    // the damaged headers lead to. Testing gcount() as well counts the last, short
                    // block, for which read() reports failure.
                    while (total < (1u << 20) && (in.read(buffer, sizeof buffer) || in.gcount() > 0))
                        total += static_cast<std::size_t>(in.gcount());
                });
            });
            EXPECT_TRUE(message.empty() || message == "Wrong zip file - no header signature." ||
                        message == "Invalid zip format" || message.rfind("Can't get stream of ", 0) == 0)
                << message;
        }
    }
}

// The walk's events in order: the directory's paths (with the stored name where it differs), each
// entry, the first record passed over.
TEST(ZipWalk, PassesOverRecordsThatOverlapAnEarlierEntryOnceLogged) {
    // The first entry's local header is 30 bytes and its name 5: its data starts at 35.
    const auto overlap = [](const std::string& name, std::uint32_t at) {
        TestEntry e;
        e.name = name;
        e.data = std::string(10, 'o');
        e.centralOnly = true;
        e.localOffset = at;
        return e;
    };
    TestEntry a, b;
    a.name = "a.xml";
    a.data = std::string(100, 'a');
    b.name = "b.xml";
    b.data = "bbb";
    TestEntry long_a = a;  // its record claims stored data that runs over b's local header
    // Changes the directory record alone; the local header still says 100. The claimed data runs
    // from 35 to 235, past b's header at 135, so here it is the honest b that gets passed over.
    long_a.centralCompressedSize = 200;
    TestEntry twin = b;  // the same name twice is two entries
    twin.data = "BBB";
    TestEntry untidy = b;  // the entry's path is tidied, the directory keeps the name as stored too
    untidy.name = "/x\\y//b.xml";
    const struct {
        // Expected events start with the directory line, which already omits the records passed
        // over. Two records at one offset yield a single overlap event, for the first of them.
        // Equal names are no overlap, since b and twin have separate local headers.
        const char* what;
        std::vector<TestEntry> entries;
        std::vector<std::string> events;
    } cases[] = {
        {"an honest archive", {a, b}, {"directory a.xml b.xml", "entry a.xml", "entry b.xml"}},
        {"records at one local header",
         {a, overlap("c.xml", 0), overlap("d.xml", 0), b},
         {"directory a.xml b.xml", "entry a.xml", "overlap c.xml", "entry b.xml"}},
        {"a record inside the data",
         {a, overlap("c.xml", 60), b},
         {"directory a.xml b.xml", "entry a.xml", "overlap c.xml", "entry b.xml"}},
        {"data reaching into the next entry", {long_a, b}, {"directory a.xml", "entry a.xml", "overlap b.xml"}},
        {"one name twice", {b, twin}, {"directory b.xml b.xml", "entry b.xml", "entry b.xml"}},
        // The stored names stay beside the paths of the entries reported, not of the records passed over.
        {"a name the walk tidies, after a record passed over",
         {a, overlap("c.xml", 0), untidy},
         {"directory a.xml x/y/b.xml=/x\\y//b.xml", "entry a.xml", "overlap c.xml", "entry x/y/b.xml"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> events;
        cmn::ForEachZipEntry(
            Memory(BuildZip(c.entries).bytes),
            [&](const std::string& path, std::uint64_t, cmn::ZipEntryStreamGetter open) {
                events.push_back("entry " + path);
                ReadAll(open());
            },
            [&](const std::string& path) { events.push_back("overlap " + path); },
            [&](const std::vector<std::string>& paths, const std::vector<std::string>& stored) {
                std::string line = "directory";
                EXPECT_EQ(stored.size(), paths.size());
                // Bounded by both sizes because the EXPECT above does not stop the test when they
                // differ.
                for (std::size_t i = 0; i < paths.size() && i < stored.size(); ++i)
                    line += " " + paths[i] + (stored[i] == paths[i] ? "" : "=" + stored[i]);
                events.push_back(line);
            });
        EXPECT_EQ(events, c.events);
    }
}

TEST(ZipWalk, StopsAnEntryThatInflatesPastTheRatioAfterWhatItGave) {
    // The entry's data holds the encoded bytes, so CRC and uncompressed size have to be set from
    // the plain text; left unset, BuildZip would compute both from the compressed form.
    const auto deflated = [](const std::string& data) {
        auto method = MakeCompressionMethod(8);
        TestEntry e;
        e.name = "part.xml";
        e.method = 8;
        e.data = Encode(*method, data);
        e.crc = Crc32(data);
        e.uncompressedSize = static_cast<std::uint32_t>(data.size());
        return e;
    };
    // The checks at the end require the floor to lie below 4 MiB. The 4 MiB of text is therefore
    // above it and passes on its ratio, the second case passes on its size although one repeated
    // byte deflates extremely well, and the third exceeds both.
    const struct {
        const char* what;
        std::string data;
        bool stops;
    } cases[] = {
        {"text that compresses as text does", SampleText(4 << 20), false},
        {"a small part of one byte", std::string(cmn::ZipInflateRatioFloor, 'x'), false},
        {"a larger part of one byte", std::string(8 << 20, 'x'), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string got, error;
        cmn::ForEachZipEntry(Memory(BuildZip({deflated(c.data)}).bytes),
                             [&](const std::string&, std::uint64_t, cmn::ZipEntryStreamGetter open) {
                                 std::istream& in = open();
                                 char buffer[100000];
                                 try {
                                     // Reads until the stream stops, as a reader would: a short read,
                                     // then the exception that says why.
                                     while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
                                         got.append(buffer, static_cast<std::size_t>(in.gcount()));
                                         // A short read sets eofbit and failbit, and a stream in
                                         // that state extracts nothing more. Without the reset the
                                         // loop would end quietly and the exception would never
                                         // surface; at a true end the next read simply yields 0
                                         // bytes.
                                         in.clear();
                                     }
                                 } catch (const cmn::ZipInflateRatioError& e) {
                                     // Caught within the callback, so the walk itself goes on to
                                     // its normal end and the checks below can run.
                                     error = e.what();
                                 }
                             });
        if (!c.stops) {
            EXPECT_EQ(got, c.data);
            EXPECT_EQ(error, "");
        } else {
            EXPECT_GT(got.size(), cmn::ZipInflateRatioFloor);
            // Half of the 8 MiB input: the stop has to come well before the entry is fully
            // decoded.
            EXPECT_LT(got.size(), 4u << 20);
            EXPECT_EQ(got, c.data.substr(0, got.size())) << "what came before the stop is the entry's own";
            // Compares only the start of the message: the decoded count must equal what the reader
            // received, while the compressed count after it depends on the encoder and is left
            // open.
            EXPECT_EQ(error.rfind("Inflate ratio over 100 (" + std::to_string(got.size()) + " bytes decoded from ", 0), 0u)
                << error;
        }
    }
}
