// Whole documents: LibreOffice-written files through the registry, damaged copies of them, and hostile
// files through the built program.
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/locale/encoding_utf.hpp>

#include "BinaryOfficeTestSupport.h"
#include "Common/File.h"
#include "ContentProvider/ContentResolver.h"
#include "PptContentProvider.h"
#include "TestSupport/Files.h"
#include "TestSupport/RunQuorvex.h"
#include "TestSupport/Utf8.h"
#include "WordContentProvider.h"

namespace {

using officetest::Record;

const std::string LetterText =
    "letter Quarterly report, first draft. Sales rose by 5 \xE2\x82\xAC in K\xC3\xB6ln; costs fell. Next steps: hire two "
    "engineers (backend). ";
// The master slide's placeholders and bullets are text records of the stream too.
const std::string DeckText =
    "deck Click to edit the title text format Click to edit the outline text format Second Outline Level Third "
    "Outline Level Fourth Outline Level Fifth Outline Level Sixth Outline Level Seventh Outline Level * * * * * * * "
    "Roadmap 2027 Ship the caf\xC3\xA9 app Budget: 5 \xE2\x82\xAC";

const std::string AccentsText =
    "accents Cr\u00E8me br\u00FBl\u00E9" "e, na\u00EFve fa\u00E7" "ade, \u00C6r\u00F8sk\u00F8" "bing, Stra\u00DF" "e. Price: "
    "\u20AC 5 \u2013 \u201Cquoted\u201D and \u2018single\u2019 \u2014 done. ";

// Characters beyond U+FFFF, which Word stores as surrogate pairs.
const std::string EmojiText =
    "emoji Smile \U0001F600 done Name \U0002000B\U00020BB7 end Accents caf\u00E9 K\u00F6ln ";

// Word fields give their results, not their instructions; each mark is a space, as the other marks (the
// registry's chain then makes every run of spaces one). The instructions: HYPERLINK
// "https://example.org/quorvex"; MERGEFIELD FirstName, PAGE and NUMPAGES; a table of contents, TOC \f \o
// "1-1", whose result holds a HYPERLINK field for each entry; IF around MERGEFIELD Gender; XE "Index" and
// FORMDROPDOWN, without a result; and a HYPERLINK whose instruction spans the first to fourth 256-byte
// blocks and whose result runs on into the sixth. Phonetic guides are EQ fields without a result, which
// show their guide and base words.
const std::string FieldHyperlinkText = "field-hyperlink Visit our site today. ";
const std::string FieldMergeText = "field-merge Dear <FirstName> , welcome. Page 1 of 1 . ";
const std::string FieldTocText = "field-toc Introduction 1 Results 1 Introduction First words. Results Last words. ";
const std::string FieldNestedText = "field-nested Dear Sir , welcome. ";
const std::string FieldNoSeparatorText = "field-no-separator Index entry. Pick here. ";
const std::string FieldRubyText = "field-ruby Read \u304B\u3093\u3058 \u6F22\u5B57 aloud. Go to toh-kyoh Tokyo soon. ";
const std::string FieldEdgeText = [] {
    std::string text = "field-edge ";
    for (int i = 1; i <= 9; ++i) text += "Filler00" + std::to_string(i) + " ";
    text += "and more. See ";
    for (int i = 1; i <= 28; ++i) text += (i < 10 ? "word0" : "word") + std::to_string(i) + " ";
    return text + "end on page 1 . ";
}();

struct Fixture {
    const char* path;  // under fixtures/
    const std::string* text;
};

const Fixture Fixtures[] = {
    {"doc/letter.doc", &LetterText}, {"doc/letter.dot", &LetterText}, {"doc/accents.doc", &AccentsText},
    {"doc/emoji.doc", &EmojiText},
    {"doc/field-hyperlink.doc", &FieldHyperlinkText}, {"doc/field-merge.doc", &FieldMergeText},
    {"doc/field-toc.doc", &FieldTocText}, {"doc/field-nested.doc", &FieldNestedText},
    {"doc/field-no-separator.doc", &FieldNoSeparatorText}, {"doc/field-edge.doc", &FieldEdgeText},
    {"doc/field-ruby.doc", &FieldRubyText},
    {"ppt/deck.ppt", &DeckText},
    {"ppt/deck.pot", &DeckText},     {"ppt/deck.pps", &DeckText},
};

ts::fs::path FixturePath(const char* relative) {
    return ts::FixturePath(std::string("common/ContentProvider/tests/fixtures/") + relative);
}

// The fixtures were written by LibreOffice from our own content (fixtures/*/make-fixtures.sh).
TEST(BinaryOfficeDocuments, LibreOfficeFilesConvertThroughTheRegistry) {
    ts::TempDir dir;
    cntpvdr::impl::ContentResolver resolver;
    for (const Fixture& f : Fixtures) {
        const ts::fs::path source = FixturePath(f.path);
        std::string upper = source.extension().string();
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (const ts::fs::path& path : {source, dir.Put(source.stem().string() + upper, ts::ReadFile(source))}) {
            SCOPED_TRACE(path.string());
            const auto provider = resolver.getProvider(std::make_shared<cmn::FSFile>(path));
            ASSERT_NE(provider, nullptr);
            std::string text;
            provider->getTextContent(text);
            EXPECT_EQ(text, *f.text);
        }
    }
}

// Runs of spaces, tabs, line ends and other bytes below 0x21 as one space, none at either end: what
// tells a document's text apart from how its paragraphs, cells and marks were separated.
std::string Words(const std::string& text) {
    std::string words;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) > 0x20)
            words += c;
        else if (!words.empty() && words.back() != ' ')
            words += ' ';
    }
    if (!words.empty() && words.back() == ' ') words.pop_back();
    return words;
}

// LibreOffice-written documents in scripts other than Latin, with the text each was made from beside it
// (fixtures/doc/make-fixtures.sh): every character comes back, in order, and nothing else.
TEST(BinaryOfficeDocuments, WordTextOfEveryScriptComesBackWhole) {
    const char* const names[] = {
        "chinese",     // prose with \uFF0C\u3001\u3002, no ASCII space
        "japanese",    // kana and kanji with \u3001\u3002, paragraphs opened by U+3000
        "chinese-table",  // cells of ideographs, no space or punctuation
        "thai",        // no space at all
        "korean",      // U+CC00 and U+AC00 start the second and third 256-byte blocks
        "emoji-edge",  // the low half DE00 of U+1F600 starts the second block
        "numbers",     // Japanese, then a block of digits and tabs, and a table of numbers
    };
    for (const std::string name : names) {
        SCOPED_TRACE(name);
        const auto file = std::make_shared<cmn::FSFile>(FixturePath(("doc/" + name + ".doc").c_str()));
        std::string text;
        cntpvdr::impl::WordContentProvider(file).getTextContent(text);
        EXPECT_EQ(Words(text), Words(ts::ReadFile(FixturePath(("doc/" + name + ".txt").c_str()))));
    }
}

// Damaged copies of the real documents: bytes changed at places drawn from a fixed seed, half of them
// among the bytes that are not 0 (where the tables and records are). Each reader must end normally,
// with no more text than the file could give; the sanitizer build reports any bad access.
TEST(BinaryOfficeDocuments, DamagedCopiesOfRealDocumentsEndCleanly) {
    constexpr int MutantsPerFile = 150;
    ts::LogCapture quiet;
    std::minstd_rand random(20261217);
    for (const Fixture& f : Fixtures) {
        SCOPED_TRACE(f.path);
        const std::string original = ts::ReadFile(FixturePath(f.path));
        std::vector<std::size_t> busy;
        for (std::size_t i = 0; i < original.size(); ++i)
            if (original[i] != 0) busy.push_back(i);
        const bool word = std::string(f.path).starts_with("doc/");
        for (int m = 0; m < MutantsPerFile; ++m) {
            std::string bytes = original;
            const int changes = 1 + static_cast<int>(random() % 6);
            for (int k = 0; k < changes; ++k) {
                const std::size_t at = random() % 2 ? busy[random() % busy.size()] : random() % bytes.size();
                const unsigned char values[] = {0x00, 0xFF, 0x7F, 0x80, static_cast<unsigned char>(random())};
                bytes[at] = static_cast<char>(values[random() % 5]);
            }
            const auto file = std::make_shared<ts::MemoryFile>("mutant.bin", bytes);
            std::string text;
            if (word)
                cntpvdr::impl::WordContentProvider(file).getTextContent(text);
            else
                cntpvdr::impl::PptContentProvider(file).getTextContent(text);
            ASSERT_LE(text.size(), 8 * bytes.size()) << "mutant " << m;
            ASSERT_TRUE(ts::IsValidUtf8(text)) << "mutant " << m << " at " << ts::FirstInvalidUtf8(text);
        }
    }
}

// Bytes drawn mostly from those that steer the readers: zeros and spaces that make Word take a block as
// UTF-16, bytes from 0x80 up, the high bytes of surrogates, carriage returns and punctuation.
std::string RandomBytes(std::minstd_rand& random, std::size_t n) {
    const unsigned char palette[] = {0x00, 0x00, 0x20, 0x0D, 0x0B, '.', 'a', 0x80, 0x81, 0x9D, 0xA0, 0xD8, 0xDB, 0xDC, 0xDF, 0xFF};
    std::string bytes(n, '\0');
    for (char& b : bytes)
        b = static_cast<char>(random() % 3 ? palette[random() % sizeof palette] : random() % 256);
    return bytes;
}

// A presentation stream of random records: text records, containers of them, skipped and unknown
// types, now and then with a length that is not their body's.
std::string RandomRecords(std::minstd_rand& random, int depth) {
    const std::uint16_t types[] = {officetest::TextBytes, officetest::TextChars, 4026, officetest::Document, 0xF00D,
                                   officetest::DocumentAtom, 0x1234};
    std::string records;
    for (unsigned n = random() % 5; n > 0; --n) {
        const std::uint16_t type = types[random() % std::size(types)];
        const bool container = type == officetest::Document || type == 0xF00D;
        const std::string body = container && depth < 3 ? RandomRecords(random, depth + 1)
                                                        : RandomBytes(random, random() % 64);
        const std::int64_t length = random() % 8 ? -1 : static_cast<std::int64_t>(random() % 80);
        records += Record(type, body, length);
    }
    return records;
}

// Whatever the bytes, the Word and PowerPoint readers give UTF-8.
TEST(BinaryOfficeDocuments, AnyInputGivesValidUtf8) {
    constexpr int Rounds = 1500;
    ts::LogCapture quiet;
    std::minstd_rand random(20261218);
    for (int round = 0; round < Rounds; ++round) {
        std::string body = RandomBytes(random, random() % 1200);
        std::string stream = officetest::WordStream(body);
        stream[24] = static_cast<char>(32 + random() % 3);  // a text that starts off the even places
        stream[10] = static_cast<char>(random() % 4 ? 0 : random() % 256);
        std::string text = round % 2 ? "Stem" : "";
        cntpvdr::impl::WordContentProvider(std::make_shared<ts::MemoryFile>(
                                               "doc.bin", officetest::CompoundFileWith(u"WordDocument", stream).bytes))
            .getTextContent(text);
        ASSERT_TRUE(ts::IsValidUtf8(text)) << "Word round " << round << " at " << ts::FirstInvalidUtf8(text);

        text = round % 2 ? "Stem" : "";
        const std::string records = RandomRecords(random, 0);
        cntpvdr::impl::PptContentProvider(
            std::make_shared<ts::MemoryFile>("doc.bin", officetest::CompoundFileWith(u"PowerPoint Document", records).bytes))
            .getTextContent(text);
        ASSERT_TRUE(ts::IsValidUtf8(text)) << "PowerPoint round " << round << " at " << ts::FirstInvalidUtf8(text);
    }
}

// A character beyond U+FFFF; one in four has a half with a low byte of 0, such as U+1F600 (D83D DE00).
std::u16string RandomPair(std::minstd_rand& random) {
    std::uint32_t v = random() % 0x100000;
    if (random() % 4 == 0) v &= random() % 2 ? ~std::uint32_t{0xFF} : ~std::uint32_t{0x3FC00};
    return {static_cast<char16_t>(0xD800 + (v >> 10)), static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
}

std::string Utf8(const std::u16string& units) {
    return boost::locale::conv::utf_to_utf<char>(units, boost::locale::conv::stop);
}

// Well-formed pairs written anywhere into Word and PowerPoint text, the edges of Word's 256-byte blocks
// included, each come out as their character, and the text around them as it was.
TEST(BinaryOfficeDocuments, WellFormedPairsComeOutAsTheirCharacters) {
    constexpr int Rounds = 300;
    const char16_t letters[] = {u'a', u'Z', u'.', 0xE9, 0x4E2D, 0x20AC};
    std::minstd_rand random(20261219);
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(round);
        // Units below U+0100, which make a Word block UTF-16, are more than a third of the text.
        std::u16string units = u"x";
        const std::size_t length = 1 + random() % 700;
        while (units.size() < length) {
            if (random() % 3 == 0)
                units += RandomPair(random);
            else
                units += letters[random() % std::size(letters)];
        }
        units += u' ';  // the last block too, however short
        const auto word = officetest::RunReader<cntpvdr::impl::WordContentProvider>(
            officetest::CompoundFileWith(u"WordDocument", officetest::WordStream(officetest::Utf16(units))).bytes, "Stem");
        ASSERT_EQ(word.text, "Stem " + Utf8(units));

        const auto ppt = officetest::RunReader<cntpvdr::impl::PptContentProvider>(
            officetest::CompoundFileWith(u"PowerPoint Document",
                                         Record(officetest::Document, Record(officetest::TextChars, officetest::Utf16(units))))
                .bytes,
            "Stem");
        ASSERT_EQ(ppt.text, "Stem " + Utf8(units));
    }
}

// Files that ask for far more than they hold: each is converted with its stem and its reader's log
// line, in little memory, and is left as it was.
TEST(BinaryOfficeDocuments, HostileFilesEndWithTheirLogLine) {
    ts::TempDir dir;
    const auto pptWith = [](const std::string& stream) {
        return officetest::CompoundFileWith(u"PowerPoint Document", stream);
    };
    std::string deep;  // 100,000 containers, each holding the rest
    constexpr int Levels = 100000;
    for (int i = 0; i < Levels; ++i) deep += Record(officetest::Document, "", 8 * (Levels - 1 - i));
    std::string rewinding = Record(officetest::TextBytes, "t");
    for (int i = 0; i < 30; ++i) rewinding = Record(officetest::Document, Record(officetest::Document, rewinding), 8);

    // A text range of nearly 4 GiB in a stream that claims as much, and one of 2 GiB.
    const auto claiming = [](std::uint32_t bytes) {
        auto image = officetest::CompoundFileWith(u"WordDocument", officetest::WordStream(std::string(5000, 'x')));
        image.SetEntry32(1, 120, static_cast<std::int32_t>(bytes));
        image.Put32(image.SectorOffset(image.chains[1][0]) + 28, bytes);
        return image.bytes;
    };
    auto loopingDoc = officetest::CompoundFileWith(u"WordDocument", officetest::WordStream(std::string(5000, 'x')));
    loopingDoc.SetFat(loopingDoc.chains[1][3], loopingDoc.chains[1][1]);
    auto loopingPpt = pptWith(Record(officetest::TextBytes, std::string(6000, 'y')));
    loopingPpt.SetFat(loopingPpt.chains[1][2], loopingPpt.chains[1][0]);

    struct Hostile {
        const char* name;
        std::string bytes;
        std::string logLine;  // the tail of its reader's log line
    };
    const Hostile files[] = {
        {"short16.ppt", pptWith(Record(officetest::Document, Record(officetest::TextChars, "", 0xFFFFFFF0), 0xFFFFFFFF)).bytes,
         "StepInParse -- ParseBlockError : Unexpected end of file."},
        {"deep.ppt", pptWith(deep).bytes, "StepInParse -- ParseBlockError : containers nested deeper than 64"},
        {"rewind.ppt", pptWith(rewinding).bytes, "rewind.ppt -- record walk passed over more than"},
        {"claim4g.doc", claiming(0xFFFFFFF0), "claim4g.doc -- "},
        {"claim2g.doc", claiming(0x7FFFFFF0), "claim2g.doc -- "},
        {"loop.doc", loopingDoc.bytes, "loop.doc -- Sector chain from 0 comes back to sector 1"},
        {"loop.ppt", loopingPpt.bytes, "loop.ppt -- Sector chain from 0 comes back to sector 0"},
    };
    for (const Hostile& h : files) dir.Put(h.name, h.bytes);

    ts::RunOptions options;
#ifndef __SANITIZE_ADDRESS__
    // The whole run within 256 MiB of address space (the sanitizers reserve far more for themselves).
    options.wrapper = {"prlimit", "--as=268435456"};
#endif
    const auto run = ts::RunQuorvex({dir.path.string(), "noreplace"}, dir.path, options);
    EXPECT_EQ(run.exitCode, 0);
    for (const Hostile& h : files) {
        SCOPED_TRACE(h.name);
        EXPECT_EQ(ts::ReadFile(dir / h.name), h.bytes);
        const std::string stem = ts::fs::path(h.name).stem().string();
        EXPECT_EQ(ts::ReadFile(dir / (std::string(h.name) + ".txt")).rfind(stem, 0), 0u);
        EXPECT_NE(run.log.find(h.logLine), std::string::npos) << run.log;
    }
}

}  // namespace

namespace {

// A presentation of 300 nests of containers, each too deep: every nest fails alone. The log keeps
// the first hundred failures and one line for the rest.
TEST(BinaryOfficeDocuments, AFloodOfRecordFailuresLogsAHundredAndOneLineMore) {
    std::string nest = Record(officetest::TextBytes, "deep");
    for (int level = 0; level < 66; ++level) nest = Record(officetest::Document, nest);
    std::string records = Record(officetest::TextBytes, "first");
    for (int i = 0; i < 300; ++i) records += nest;
    const auto flood = officetest::CompoundFileWith(u"PowerPoint Document", records);

    ts::TempDir dir;
    dir.Put("flood.ppt", flood.bytes);
    const auto run = ts::RunQuorvex({(dir / "flood.ppt").string(), "noreplace"}, dir.path);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ts::ReadFile(dir / "flood.ppt"), flood.bytes);
    EXPECT_EQ(ts::ReadFile(dir / "flood.ppt.txt"), "flood first");
    std::vector<std::string> failures;
    std::istringstream in(run.log);
    for (std::string line; std::getline(in, line);)
        if (line.find("StepInParse -- ParseBlockError : ") != std::string::npos) failures.push_back(line);
    ASSERT_EQ(failures.size(), 101u) << run.log.substr(0, 2000);
    EXPECT_NE(failures[99].find("ParseBlockError : containers nested deeper than 64"), std::string::npos);
    EXPECT_NE(failures[100].find("ParseBlockError : 200 more passed over"), std::string::npos) << failures[100];
}

}  // namespace

namespace {

// A presentation stream of 30,000 text records whose sector chain is cut halfway, in the ways a damaged
// file cuts it: the text before the cut stays, or the stream is refused with its reason, and the log
// stays short.
TEST(BinaryOfficeDocuments, ACutSectorChainKeepsTheTextBeforeItAndAShortLog) {
    std::string records;
    for (int i = 0; i < 30000; ++i) records += Record(officetest::TextBytes, "w" + std::to_string(10000 + i));
    const struct {
        const char* name;
        std::int32_t next;  // what the sector-table entry at the cut says
        const char* start;  // of the text after the stem
        const char* logged;
    } cuts[] = {
        {"end-of-chain.ppt", -2, " w10000 w10001 ", "ParseBlockError : "},
        {"free.ppt", -1, " w10000 w10001 ", "ParseBlockError : "},
        {"out-of-range.ppt", 0x7FFFFF00, "", "out-of-range.ppt -- sector 410 links to 2147483392 past a table of 896"},
    };

    ts::TempDir dir;
    std::vector<std::string> inputs;
    for (const auto& cut : cuts) {
        auto image = officetest::CompoundFileWith(u"PowerPoint Document", Record(officetest::Document, records));
        const std::vector<int>& chain = image.chains.at(1);
        image.SetFat(chain.at(chain.size() / 2), cut.next);
        dir.Put(cut.name, image.bytes);
        inputs.push_back(image.bytes);
    }
    const auto run = ts::RunQuorvex({dir.path.string(), "noreplace"}, dir.path);
    EXPECT_EQ(run.exitCode, 0);
    for (std::size_t i = 0; i < std::size(cuts); ++i) {
        SCOPED_TRACE(cuts[i].name);
        EXPECT_EQ(ts::ReadFile(dir / cuts[i].name), inputs[i]);
        const std::string text = ts::ReadFile(dir / (std::string(cuts[i].name) + ".txt"));
        const std::string stem = ts::fs::path(cuts[i].name).stem().string();
        EXPECT_EQ(text.rfind(stem + cuts[i].start, 0), 0u) << text.substr(0, 200);
        EXPECT_TRUE(ts::IsValidUtf8(text));
        EXPECT_NE(run.log.find(cuts[i].logged), std::string::npos);
    }
    std::size_t lines = 0;
    std::istringstream in(run.log);
    for (std::string line; std::getline(in, line);) ++lines;
    // Per file: a progress line, a statistics line, at most a hundred failures and one line for the rest.
    EXPECT_LE(lines, std::size(cuts) * 103) << run.log.substr(0, 2000);
}

}  // namespace
