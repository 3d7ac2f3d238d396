/*
 * Feeds PptContentProvider hand-built record streams and checks both the text it appends and the
 * warnings it logs. Most tests build a stream from nested records and let RunOnStream wrap it in a
 * compound file and run the provider on it. The missing-stream test hands over whole file bytes
 * instead, and the cap test calls ExtractPptText directly on a stream in memory. Every run starts
 * from the text "Stem", so a result of just "Stem" means that the reader added nothing.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "BinaryOfficeTestSupport.h"
#include "MemoryExcelStream.h"
#include "ReaderTestSupport.h"
#include "PptContentProvider.h"

namespace {

using namespace std::string_literals;
using cntpvdr::impl::PptContentProvider;
using officetest::CountOf;
using officetest::Document;
using officetest::DocumentAtom;
using officetest::Nested;
using officetest::Record;
using officetest::RunReader;
using officetest::TextBytes;
using officetest::TextChars;
using officetest::Utf16;

// The options reach only the compound file around the stream, so a test can change the file's byte
// order mark while the record bytes stay as it wrote them.
officetest::ReaderRun RunOnStream(const std::string& stream, ts::CompoundFileOptions options = {}) {
    return RunReader<PptContentProvider>(
        officetest::CompoundFileWith(u"PowerPoint Document", stream, options).bytes, "Stem");
}

struct WalkCase {
    const char* name;
    std::string stream;  // the "PowerPoint Document" stream
    std::string text;    // what the reader makes of "Stem"
    std::string log;     // one line's tail expected in the log, or "" for no warning
};

// Only the tail of a log line: the loop below adds the newline after it and checks the source file
// and function name separately.
const char* const EndOfFile = "ParseBlockError : Unexpected end of file.";

TEST(PptReader, JoinsTheTextRecordsOfTheContainersItWalks) {
    // A third argument to Record declares a length other than the real one. In the container of
    // declared length 8, the outer one ends at offset 16, just after the inner header; the inner
    // walk runs on to 26, then the outer resumes at 16 and reads "AB" again. In the skip case the
    // atom's data starts at 26, and 26 + 0xFFFFFFEE wraps to 8 in 32 bits, the offset of the "ab"
    // record: a wrapped sum would read it again without end.
    const WalkCase cases[] = {
        {"UTF-16 and 8-bit records in a container",
         Record(Document, Record(TextChars, Utf16(u"Hello")) + Record(TextBytes, "World")), "Stem Hello World", ""},
        {"carriage returns and vertical tabs become spaces",
         Record(TextBytes, "One\rTwo\x0B") + Record(TextChars, Utf16(u"Three\rFour")), "Stem One Two Three Four", ""},
        {"8-bit text is Latin-1, written as UTF-8",
         Record(TextBytes, "Pr\xE9sentation: caf\xE9, cr\xE8me br\xFBl\xE9" "e \x80\xA0\xFF"),
         "Stem Pr\xC3\xA9sentation: caf\xC3\xA9, cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e \xC2\x80\xC2\xA0\xC3\xBF", ""},
        {"8-bit ASCII text stays byte for byte", Record(TextBytes, "Tab\there ~!"), "Stem Tab\there ~!", ""},
        {"UTF-16 becomes UTF-8 and an unpaired surrogate at the end is skipped", Record(4026, Utf16(u"\u20ACx\xD800")),
         "Stem \xE2\x82\xAC" "x", ""},
        {"a surrogate pair is one character", Record(TextChars, Utf16(u"a\U0001F600\U0002000B")),
         "Stem a\xF0\x9F\x98\x80\xF0\xA0\x80\x8B", ""},
        {"a lone high surrogate drops only itself", Record(TextChars, Utf16(u"x\xD83D" u"Ay")), "Stem xAy", ""},
        {"a lone low surrogate drops only itself", Record(TextChars, Utf16(u"x\xDE00" u"Ay")), "Stem xAy", ""},
        {"a high surrogate before a carriage return", Record(TextChars, Utf16(u"x\xD83D\ry")), "Stem x y", ""},
        {"a high surrogate ending one record does not pair with the next",
         Record(TextChars, Utf16(u"x\xD83D")) + Record(TextChars, Utf16(u"\xDE00y")), "Stem x y", ""},
        {"text in skipped and unknown records adds nothing",
         Record(DocumentAtom, Record(TextBytes, "no")) + Record(0x1234, Record(TextBytes, "no")) + Record(TextBytes, "yes"),
         "Stem yes", ""},
        {"every kind of container is walked",
         Record(0xF00D, Record(2000, Record(4057, Record(TextBytes, "deep")))) + Record(0x0FF0, Record(TextBytes, "list")),
         "Stem deep list", ""},
        {"the version and instance field does not matter", Record(TextBytes, "ver", -1, 0xFFFF), "Stem ver", ""},
        {"an odd-length UTF-16 record: the next header starts one byte before its end",
         Record(TextChars, "a\0b\0"s, 5) + Record(TextBytes, "next"), "Stem ab next", ""},
        {"a text record past the end adds nothing and ends its container",
         Record(Document, Record(TextBytes, "ok") + Record(TextBytes, "lost", 100)) + Record(TextBytes, "after"),
         "Stem ok after", EndOfFile},
        {"a container shorter than its children goes back to its declared end",
         Record(Document, Record(Document, Record(TextBytes, "AB")), 8), "Stem AB AB", ""},
        {"a skip never goes back, whatever its length",
         Record(Document, Record(TextBytes, "ab") + Record(DocumentAtom, "", 0xFFFFFFEE), 0xFFFFFFFF), "Stem ab", ""},
        {"64 nested containers are walked", Nested(64, Record(TextBytes, "deep")) + Record(TextBytes, "top"),
         "Stem deep top", ""},
        {"the 65th nested container fails on its own",
         Nested(64, Record(TextBytes, "level 64") + Record(Document, Record(TextBytes, "deep"))) +
             Record(TextBytes, "top"),
         "Stem level 64 top", "ParseBlockError : containers nested deeper than 64"},
        {"a 16-byte stream: 4 GiB around a text of 4 GiB", Record(Document, Record(TextChars, "", 0xFFFFFFF0), 0xFFFFFFFF),
         "Stem", EndOfFile},
        {"a 16-byte stream: 4 GiB around a container of 4 GiB",
         Record(Document, Record(Document, "", 0xFFFFFFF0), 0xFFFFFFFF), "Stem", ""},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = RunOnStream(c.stream);
        EXPECT_EQ(run.text, c.text);
        if (c.log.empty()) {
            // A warning carries the provider's name in its source file, so the absence of that
            // name shows that the walk was silent, whatever else was logged.
            EXPECT_EQ(run.log.find("PptContentProvider"), std::string::npos) << run.log;
        } else {
            // The newline pins the message to the end of its line, and the count of one shows that
            // a failure is not reported again by the containers around it.
            EXPECT_EQ(CountOf(run.log, c.log + "\n"), 1u) << run.log;
            EXPECT_NE(run.log.find("PptContentProvider.cpp"), std::string::npos) << run.log;
            // This pins the logged function name as well, so renaming StepInParse means changing
            // this string.
            EXPECT_NE(run.log.find("`anonymous-namespace'::StepInParse -- " + c.log), std::string::npos) << run.log;
        }
    }
}

TEST(PptReader, ReadsUtf16InTheCompoundFilesByteOrder) {
    ts::CompoundFileOptions bigEndian;
    bigEndian.littleEndianMark = false;
    // The units are 0x0048 and 0x0069 with the high byte first; read as little-endian they would
    // be U+4800 and U+6900. The s suffix is needed because the literal starts with a NUL, which
    // would otherwise end it at once.
    EXPECT_EQ(RunOnStream(Record(TextChars, "\0H\0i"s), bigEndian).text, "Stem Hi");
}

TEST(PptReader, FilesWithoutTheStreamAddNothing) {
    // The second file is a well-formed compound file whose other stream holds a readable text
    // record, so it also shows that the reader does not fall back on a stream of another name.
    const struct {
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"not a presentation", "Wrong file identifier. It isn't a compound file."},
        {officetest::CompoundFileWith(u"Pictures", Record(TextBytes, "x")).bytes,
         "There is no such directory : PowerPoint Document"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const auto run = RunReader<PptContentProvider>(c.bytes, "Stem");
        EXPECT_EQ(run.text, "Stem");
        EXPECT_NE(run.log.find("cntpvdr::impl::PptContentProvider::getTextContent -- doc.bin -- " + c.reason + "\n"),
                  std::string::npos)
            << run.log;
    }
}

// Containers that end before their children send the walk back over them; nested, each one doubles
// the work. The walk's byte budget stops it, keeps what it found, and says so once.
TEST(PptReader, AWalkThatKeepsGoingBackStopsAtItsBudget) {
    std::string stream = Record(TextBytes, "t");
    // Each round adds two 8-byte headers, the outer one declaring only the inner header as its
    // content. Thirty rounds make 9 + 30 * 16 = 489 bytes that would give about 2^30 readings of
    // "t". They nest 60 containers deep, below the limit of 64, so it is the budget that ends the
    // walk and not the depth check.
    for (int i = 0; i < 30; ++i) stream = Record(Document, Record(Document, stream), 8);
    const auto run = RunOnStream(stream);
    // The stream holds "t" once, so three of them at the start prove that the walk went back.
    // rfind with position 0 tests for a prefix.
    EXPECT_EQ(run.text.rfind("Stem t t t", 0), 0u);
    EXPECT_LT(run.text.size(), 4 * stream.size() + 64 * 1024);
    EXPECT_EQ(CountOf(run.log, "doc.bin -- record walk passed over more than "), 1u) << run.log;
}

// The text stops at the cap, keeping what came before, also inside a container.
TEST(PptReader, TextCapKeepsTheTextBeforeIt) {
    // The euro sign takes three bytes in UTF-8, so caps of 8 and 9 bytes fall inside it and must
    // keep only the 7 bytes of " Hello ". The last record puts further caps outside the container.
    const std::string stream =
        Record(Document, Record(TextChars, Utf16(u"Hello \u20AC")) + Record(TextBytes, "World")) + Record(TextBytes, "end");
    readertest::ExpectCutAtEveryCap("Stem", [&](std::string& text, std::uint64_t cap) {
        // Each cap gets a new stream, so that a read stopped halfway cannot leave its position to
        // the next.
        bifftest::MemoryExcelStream in(stream);
        cntpvdr::impl::ExtractPptText(in, static_cast<std::uint32_t>(stream.size()), text, cap);
    });
}

}  // namespace
