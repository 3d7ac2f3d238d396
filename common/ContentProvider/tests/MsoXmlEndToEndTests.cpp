// The converter run as a user would on Office Open XML and OpenDocument files: every extension of the
// reader, and hostile documents that must end with one warning and bounded memory.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <zlib.h>

#include <fstream>
#include <map>
#include <set>

#include "../../../zip/tests/ZipTestSupport.h"
#include "ReaderCaps.h"
#include "ReaderTestSupport.h"
#include "xml/XmlReader.h"

extern char** environ;

namespace {

using namespace readertest;

struct RunResult {
    std::string log;        // quorvex.log
    long peakKib = 0;       // the process's peak resident set
};

// Runs the built converter on input in workDir ("noreplace": the outputs keep their spaces), with
// the child's peak memory, which the shared runner does not report.
RunResult Convert(const fs::path& workDir, const fs::path& input) {
    const char* binary = std::getenv("QUORVEX_BINARY");
    if (!binary) throw std::runtime_error("QUORVEX_BINARY is not set");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string in = input.string();
    char* argv[] = {const_cast<char*>(binary), const_cast<char*>(in.c_str()), const_cast<char*>("noreplace"), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, binary, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot run " + std::string(binary));
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("quorvex did not exit with 0");
    return {ReadFile(workDir / "quorvex.log"), usage.ru_maxrss};
}

// The log's warning lines that name the file.
std::vector<std::string> WarningsOf(const std::string& log, const fs::path& file) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("[ WARN]", 0) == 0 && line.find(file.string()) != std::string::npos) lines.push_back(line);
    return lines;
}

TEST(MsoXmlEndToEnd, EveryExtensionAndWriterGiveTheTextItsTableSelects) {
    // The same text in both families: a bold run inside a word, a line break, a tab and a table.
    const std::string docx = "Quarterly report Sales grew in Norway and Sweden. First line second line "
                             "Gr\u00fc\u00dfe aus K\u00f6ln \u65e5\u672c Cell one Cell two Closing words.";
    const std::string odt = docx;
    const std::string words = "Hello world Visit the example page. Growth 12% \u5b63\u5ea6 \u9500\u552e\u989d "
                              "\u7b2c\u4e00\u5b63\u5ea6 \u4e00\u767e\u4e8c\u5341\u4e07 The end.";
    const std::string xlsx = "Prices Notes 42 84 Apple Pear Apple again Caf\u00e9 au lait";
    const std::string ods = "Prices Apple 42 Pear 84 Notes Apple again Caf\u00e9 au lait";
    const std::string slides = "Welcome slide First point Second slide Last point";
    const std::string groups = "Order flow Customer request Warehouse check Invoice sent Arrow caption "
                               "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd Step Days Closing remark "
                               "Agenda Topics Budget review Hiring plan Two engineers One designer Grouped bullet "
                               "Second grouped Nested grouped Grouped note box";
    const char* flat = "Wrong zip file - no header signature.";
    const struct {
        const char* name;     // the file as converted
        const char* fixture;  // what it is a copy of
        std::string text;     // after the stem
        const char* warning;  // the one warning it logs, or null
    } cases[] = {
        {"text.docx", "text.docx", docx, nullptr},       {"text.docm", "text.docx", docx, nullptr},
        {"text.dotx", "text.dotx", docx, nullptr},       {"text.dotm", "text.dotx", docx, nullptr},
        {"sheet.xlsx", "sheet.xlsx", xlsx, nullptr},     {"sheet.xlsm", "sheet.xlsx", xlsx, nullptr},
        {"sheet.xltx", "sheet.xltx", xlsx, nullptr},     {"sheet.xltm", "sheet.xltx", xlsx, nullptr},
        {"slides.pptx", "slides.pptx", slides, nullptr}, {"slides.pptm", "slides.pptx", slides, nullptr},
        {"slides.potx", "slides.potx", slides, nullptr}, {"slides.potm", "slides.potx", slides, nullptr},
        {"slides.ppsx", "slides.ppsx", slides, nullptr}, {"slides.ppsm", "slides.ppsx", slides, nullptr},
        {"text.odt", "text.odt", odt, nullptr},          {"sheet.ods", "sheet.ods", ods, nullptr},
        {"slides.odp", "slides.odp", slides, nullptr},   {"formula.odf", "formula.odf", "", nullptr},
        {"text.fodt", "text.fodt", "", flat},            {"sheet.fods", "sheet.fods", "", flat},
        {"slides.fodp", "slides.fodp", "", flat},        {"formula.fodf", "formula.fodf", "", flat},
        // Text as real writers put it in their XML (LibreOffice's own files, and ours in the forms of
        // python-docx, openpyxl, xlsxwriter and python-pptx): references, line feeds, tabs, tracked
        // changes, fields and rich strings. The odt table takes the whole body, tracked changes included.
        {"writer-forms.docx", "writer-forms.docx",
         "Tom & Jerry said \"yes\" and left Line1 Line2 Name Value Version new Page 1 of 1", nullptr},
        {"writer-forms.odt", "writer-forms.odt",
         "A 2024-03-01T12:00:00 old Tom & Jerry said \"yes\" and left Line1 Line2 Name Value Version new Page 0 of 1",
         nullptr},
        {"writer-forms.xlsx", "writer-forms.xlsx",
         "Sheet1 42 AT&T Tom & Jerry said \"yes\" Line1\nLine2 Bold plain \u00dcn\u00efc\u00f6d\u00e9", nullptr},
        {"writer-forms.ods", "writer-forms.ods",
         "Sheet1 AT&T Tom & Jerry said \"yes\" Line1 Line2 Bold plain \u00dcn\u00efc\u00f6d\u00e9 42", nullptr},
        {"generated-forms.docx", "generated-forms.docx",
         "Tom & Jerry said \"yes\" and left Name Value Line1 Line2 Line3 new Page 3 Caf\u00e9 \u65e5\u672c <b> x < y & z end "
         "first\nsecond Hello",
         nullptr},
        {"generated-forms.xlsx", "generated-forms.xlsx",
         "Q&A \u00dcn\u00efc\u00f6d\u00e9 AT&T AT&T Line1\nLine2 first\nsecond 1234567 Bold plain Tom & Jerry kanji",
         nullptr},
        {"generated-forms.pptx", "generated-forms.pptx", "Tom & Jerry \u2013 \"live\" Hello", nullptr},
        // Words split across runs, tables and content controls as python-docx, xlsxwriter and
        // LibreOffice write them: each word comes whole, each cell apart.
        {"runs.docx", "runs.docx",
         "Cover title Cover subtitle Hello world again Lorem ipsum dolor sit amet, consectetur adipiscing. Growth 12% "
         "North South East 12 inner nested Choose a region Chinese table: \u5b63\u5ea6 \u9500\u552e\u989d "
         "\u7b2c\u4e00\u5b63\u5ea6 \u4e00\u767e\u4e8c\u5341\u4e07 The end.",
         nullptr},
        {"rich.xlsx", "rich.xlsx", "42 Rich Bolder Growth 12% Hello world plain text", nullptr},
        {"words.docx", "words.docx", words, nullptr},
        {"words.odt", "words.odt", words, nullptr},
        {"words.pptx", "words.pptx", "Hello Growth 12% A link inside", nullptr},
        {"words.odp", "words.odp", "Hello Growth 12% A link inside", nullptr},
        {"words.xlsx", "words.xlsx", "Words Bolder Growth 12% plain", nullptr},
        {"words.ods", "words.ods", "Words Bolder Growth 12% plain", nullptr},
        // LibreOffice's grouped shapes (three deep, with a picture and a table among them) and lists in
        // shapes: every word of the slides, in their order.
        {"groups.pptx", "groups.pptx", groups, nullptr},
        {"groups.odp", "groups.odp", groups, nullptr},
    };
    TempDir work;
    const fs::path in = work.path / "in";
    fs::create_directories(in);
    for (const auto& c : cases) fs::copy_file(ReaderFixture(std::string("office/") + c.fixture), in / c.name);
    const std::string log = Convert(work.path, in).log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = fs::path(c.name).stem().string();
        EXPECT_EQ(ReadFile(in / (std::string(c.name) + ".txt")), c.text.empty() ? stem : stem + " " + c.text);
        const std::vector<std::string> warnings = WarningsOf(log, in / c.name);
        if (!c.warning) {
            EXPECT_EQ(warnings.size(), 0u) << log;
        } else {
            ASSERT_EQ(warnings.size(), 1u) << log;
            EXPECT_NE(warnings[0].find("] MsoXmlContentProvider.cpp:"), std::string::npos) << warnings[0];
            EXPECT_NE(warnings[0].find(" cntpvdr::impl::MsoXmlContentProvider::getTextContent -- " +
                                       (in / c.name).string() + " -- " + c.warning),
                      std::string::npos)
                << warnings[0];
        }
    }
}

// A copy of a fixture, named <kind><original>, as the converter read it beside its original.
struct ConvertedCopy {
    std::string kind;
    std::string original;  // the original's name
    std::string text;      // the copy's output
    std::string originalText;
    std::vector<std::string> warnings;  // the copy's
};

// Converts every office fixture whose name begins with one of kinds, and each one's original.
std::vector<ConvertedCopy> ConvertCopies(const std::vector<std::string>& kinds) {
    TempDir work;
    const fs::path in = work.path / "in";
    for (const std::string& kind : kinds) fs::create_directories(in / kind);
    fs::create_directories(in / "original");
    std::vector<ConvertedCopy> copies;
    for (const fs::directory_entry& entry : fs::directory_iterator(ReaderFixture("office"))) {
        const std::string name = entry.path().filename().string();
        for (const std::string& kind : kinds) {
            if (name.rfind(kind, 0) != 0) continue;
            const std::string original = name.substr(kind.size());
            fs::copy_file(entry.path(), in / kind / original);
            if (!fs::exists(in / "original" / original))
                fs::copy_file(ReaderFixture("office/" + original), in / "original" / original);
            copies.push_back({kind, original, "", "", {}});
        }
    }
    // A folder's outputs land in the folder given, so each folder is converted alone.
    std::map<std::string, std::string> logs;
    for (const std::string& kind : kinds) logs[kind] = Convert(work.path, in / kind).log;
    Convert(work.path, in / "original");
    for (ConvertedCopy& copy : copies) {
        copy.text = ReadFile(in / copy.kind / (copy.original + ".txt"));
        copy.originalText = ReadFile(in / "original" / (copy.original + ".txt"));
        copy.warnings = WarningsOf(logs[copy.kind], in / copy.kind / copy.original);
    }
    return copies;
}

// Our documents with their XML parts written back by ElementTree, which binds every namespace to a
// prefix of its own making (renamed-*), workbooks with SpreadsheetML under x: (x-prefix-*), and a
// workbook whose default namespace is one of SpreadsheetML's before Office 2007 was released
// (prerelease-*): each gives the text of the document it was made from, and logs nothing.
TEST(MsoXmlEndToEnd, DocumentsWithRenamedPrefixesGiveTheirOriginalsText) {
    const std::vector<std::string> kinds = {"renamed-", "x-prefix-", "prerelease-2006-5-", "prerelease-2006-7-",
                                            "prerelease-excel-2006-2-"};
    std::set<std::string> extensions, kindsFound;
    for (const ConvertedCopy& copy : ConvertCopies(kinds)) {
        SCOPED_TRACE(copy.kind + copy.original);
        extensions.insert(fs::path(copy.original).extension().string());
        kindsFound.insert(copy.kind);
        EXPECT_GT(copy.originalText.size(), fs::path(copy.original).stem().string().size() + 1) << "the original gives text";
        EXPECT_EQ(copy.text, copy.originalText);
        EXPECT_TRUE(copy.warnings.empty()) << copy.warnings.front();
    }
    EXPECT_EQ(extensions, (std::set<std::string>{".docx", ".xlsx", ".pptx", ".odt", ".ods", ".odp"}));
    EXPECT_EQ(kindsFound.size(), kinds.size());
}

// Archives as other tools write them: every entry's version needed to extract 0x0314 (format 2.0 on a
// Unix host: unix-host-*), and Office Open XML part names in other letter case (part-case-*, such as
// xl/WorkBook.xml and xl/WorkSheets/SHEET1.xml). Each gives the text of the document it was made from
// and logs nothing, except an OpenDocument whose CONTENT.XML is upper-cased: its names count as written,
// so it gives no text, as before.
TEST(MsoXmlEndToEnd, ArchivesOfOtherWritersGiveTheirOriginalsText) {
    std::set<std::string> made;
    for (const ConvertedCopy& copy : ConvertCopies({"unix-host-", "part-case-"})) {
        SCOPED_TRACE(copy.kind + copy.original);
        made.insert(copy.kind + copy.original);
        const std::string stem = fs::path(copy.original).stem().string();
        EXPECT_GT(copy.originalText.size(), stem.size() + 1) << "the original gives text";
        EXPECT_EQ(copy.text, copy.kind + copy.original == "part-case-text.odt" ? stem : copy.originalText);
        EXPECT_TRUE(copy.warnings.empty()) << copy.warnings.front();
    }
    EXPECT_EQ(made, (std::set<std::string>{"unix-host-text.docx", "unix-host-text.odt", "part-case-sheet.xlsx",
                                           "part-case-text.docx", "part-case-slides.pptx", "part-case-text.odt"}));
}

// A part beside a stale copy whose name is equal in any letter case (case-twin-*), the very same name
// too: one of the two is read, the one a rule spells exactly as the archive stores it whichever comes
// first, else the first in the archive's order; nothing is logged for the other.
TEST(MsoXmlEndToEnd, OfTwoPartsWhoseNamesDifferInCaseOneIsRead) {
    const struct {
        const char* fixture;
        const char* sameAs;  // the document whose text it gives, or null for text
        std::string text;
    } cases[] = {
        // word/Document.xml and xl/SharedStrings.xml, stale, after and before the parts spelled exactly.
        {"case-twin-after-text.docx", "text.docx", ""},
        {"case-twin-before-text.docx", "text.docx", ""},
        {"case-twin-after-sheet.xlsx", "sheet.xlsx", ""},
        {"case-twin-before-sheet.xlsx", "sheet.xlsx", ""},
        // Word/Document.xml and WORD/document.XML: no rule spells either, so the first is read, stale or not.
        {"case-twin-unspelled-text.docx", "text.docx", ""},
        {"case-twin-unspelled-stale-first-text.docx", "words.docx", ""},
        // xl/worksheets/*.xml spells sheet1.xml and Sheet1.xml alike: the first is read.
        {"case-twin-wildcard-sheet.xlsx", "sheet.xlsx", ""},
        {"case-twin-wildcard-stale-first-sheet.xlsx", nullptr,
         "Prices Notes \u00dcn\u00efc\u00f6d\u00e9 AT&T AT&T Line1\nLine2 first\nsecond 1234567 "
         "Apple Pear Apple again Caf\u00e9 au lait"},
        // A second xl/worksheets/sheet1.xml, stale, behind the real one.
        {"case-twin-same-name-sheet.xlsx", "sheet.xlsx", ""},
        // A stale /word/document.xml before the part: the same name once its slash is dropped, but not
        // the format's spelling.
        {"case-twin-tidied-stale-first-text.docx", "text.docx", ""},
    };
    TempDir work;
    const fs::path in = work.path / "in", originals = work.path / "originals";
    fs::create_directories(in);
    fs::create_directories(originals);
    std::set<std::string> listed, committed;
    for (const auto& c : cases) {
        listed.insert(c.fixture);
        fs::copy_file(ReaderFixture(std::string("office/") + c.fixture), in / c.fixture);
        if (c.sameAs && !fs::exists(originals / c.sameAs))
            fs::copy_file(ReaderFixture(std::string("office/") + c.sameAs), originals / c.sameAs);
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(ReaderFixture("office")))
        if (entry.path().filename().string().rfind("case-twin-", 0) == 0) committed.insert(entry.path().filename().string());
    EXPECT_EQ(listed, committed) << "every case-twin fixture is in the table";
    const std::string log = Convert(work.path, in).log;
    Convert(work.path, originals);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string stem = fs::path(c.fixture).stem().string();
        if (c.sameAs) {
            const std::string original = ReadFile(originals / (std::string(c.sameAs) + ".txt"));
            const std::string originalStem = fs::path(c.sameAs).stem().string();
            ASSERT_GT(original.size(), originalStem.size() + 1) << "the original gives text";
            EXPECT_EQ(ReadFile(in / (std::string(c.fixture) + ".txt")), stem + original.substr(originalStem.size()));
        } else {
            EXPECT_EQ(ReadFile(in / (std::string(c.fixture) + ".txt")), stem + " " + c.text);
        }
        const std::vector<std::string> warnings = WarningsOf(log, in / c.fixture);
        EXPECT_TRUE(warnings.empty()) << warnings.front();
    }
}

// A deflated entry of head, copies of block and tail, built from one compressed copy of the block:
// a full flush leaves each copy byte-aligned and free of references to what came before, so copies
// of gigabytes cost the test a few megabytes and no compression time.
ziptest::TestEntry RepeatedEntry(const std::string& name, const std::string& head, const std::string& block,
                                 std::size_t copies, const std::string& tail) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    const auto deflateAll = [&z](const std::string& in, int flush) {
        std::string out;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        char buffer[1 << 16];
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
        return out;
    };
    ziptest::TestEntry entry;
    entry.name = name;
    entry.method = 8;
    entry.data = deflateAll(head, Z_FULL_FLUSH);
    const std::string once = deflateAll(block, Z_FULL_FLUSH);
    for (std::size_t i = 0; i < copies; ++i) entry.data += once;
    entry.data += deflateAll(tail, Z_FINISH);
    deflateEnd(&z);

    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(head.data()), static_cast<uInt>(head.size()));
    const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(block.size()));
    for (std::size_t i = 0; i < copies; ++i) crc = crc32_combine(crc, blockCrc, static_cast<z_off_t>(block.size()));
    crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef*>(tail.data()), static_cast<uInt>(tail.size())),
                        static_cast<z_off_t>(tail.size()));
    entry.crc = static_cast<std::uint32_t>(crc);
    const std::uint64_t size = head.size() + block.size() * copies + tail.size();
    if (size > 0xFFFFFFFFu) throw std::logic_error("entry too large for a classic archive");
    entry.uncompressedSize = static_cast<std::uint32_t>(size);
    return entry;
}

std::string Repeat(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool MemoryIsMeasurable = false;  // the sanitizer's shadow and quarantine are not ours
#else
constexpr bool MemoryIsMeasurable = true;
#endif


// Writes an archive of one stored (uncompressed) entry of head, `copies` times block and tail, a block
// at a time: a part of hundreds of megabytes costs the test no memory, and no inflate ratio stops it.
void WriteStoredArchive(const fs::path& file, const std::string& name, const std::string& head,
                        const std::string& block, std::size_t copies, const std::string& tail) {
    const auto crcOf = [](const std::string& bytes) {
        return crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    };
    uLong crc = crcOf(head);
    for (std::size_t i = 0; i < copies; ++i) crc = crc32_combine(crc, crcOf(block), static_cast<z_off_t>(block.size()));
    crc = crc32_combine(crc, crcOf(tail), static_cast<z_off_t>(tail.size()));
    const std::uint64_t size = head.size() + block.size() * copies + tail.size();
    if (size > 0xFFFFFFFFu) throw std::logic_error("entry too large for a classic archive");
    const auto le = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
    };
    const auto common = [&](std::string& out) {  // version needed ... name length, as both headers hold it
        le(out, 20, 2), le(out, 0, 2), le(out, 0, 2), le(out, 0, 2), le(out, 0, 2);
        le(out, static_cast<std::uint32_t>(crc), 4), le(out, static_cast<std::uint32_t>(size), 4);
        le(out, static_cast<std::uint32_t>(size), 4), le(out, static_cast<std::uint32_t>(name.size()), 2);
        le(out, 0, 2);
    };
    std::string local;
    le(local, 0x04034b50, 4), common(local), local += name;
    std::string central;
    le(central, 0x02014b50, 4), le(central, 20, 2), common(central);
    le(central, 0, 2), le(central, 0, 2), le(central, 0, 2), le(central, 0, 4), le(central, 0, 4), central += name;
    std::string end;
    le(end, 0x06054b50, 4), le(end, 0, 2), le(end, 0, 2), le(end, 1, 2), le(end, 1, 2);
    le(end, static_cast<std::uint32_t>(central.size()), 4), le(end, static_cast<std::uint32_t>(local.size() + size), 4);
    le(end, 0, 2);
    std::ofstream out(file.string(), std::ios::binary);
    out << local << head;
    for (std::size_t i = 0; i < copies; ++i) out << block;
    out << tail << central << end;
}

// A stored part larger than the XML reader's chunk, with `before` at its very end and `after` opening
// the next chunk: the boundary must not change the text.
void WriteAcrossTheChunk(const fs::path& file, const std::string& name, const std::string& root,
                         const std::string& before, const std::string& after) {
    const std::string head = "<" + root + ">";
    const std::string mib(1 << 20, ' ');
    const std::size_t padding = cmn::XmlParseChunkSize - head.size() - 31 * mib.size() - before.size();
    WriteStoredArchive(file, name, head, mib, 31, std::string(padding, ' ') + before + after);
}

TEST(MsoXmlEndToEnd, TextAcrossTheReadersChunkBoundaryStaysWhole) {
    const struct {
        const char* name;
        const char* part;
        const char* root;
        const char* before;
        const char* after;
        const char* text;
    } cases[] = {
        {"split-word.docx", "word/document.xml", "w:document", "<w:body><w:p><w:r><w:t>hello",
         " world</w:t></w:r></w:p></w:body></w:document>", "hello world"},
        {"split-number.xlsx", "xl/worksheets/sheet1.xml", "worksheet", "<sheetData><row><c><v>123",
         "4567</v></c></row></sheetData></worksheet>", "1234567"},
        {"split-reference.xlsx", "xl/worksheets/sheet1.xml", "worksheet",
         "<sheetData><row><c t=\"inlineStr\"><is><t>AT&am", "p;T</t></is></c></row></sheetData></worksheet>", "AT&T"},
    };
    TempDir work;
    const fs::path in = work.path / "in";
    fs::create_directories(in);
    for (const auto& c : cases) WriteAcrossTheChunk(in / c.name, c.part, c.root, c.before, c.after);
    const std::string log = Convert(work.path, in).log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadFile(in / (std::string(c.name) + ".txt")), fs::path(c.name).stem().string() + " " + c.text);
        EXPECT_EQ(WarningsOf(log, in / c.name).size(), 0u) << log;
    }
}

// A sheet of 200,000 rows of 10 numbers (46 MB of XML, 20 MB of text) gives every number.
TEST(MsoXmlEndToEnd, ALargeSheetGivesEveryNumber) {
    std::string row = "<row>", rowText;
    for (int c = 0; c < 10; ++c) {
        const std::string value = std::to_string(1234567 + c * 1111) + "." + std::to_string(100 + c);
        row += "<c r=\"A" + std::to_string(c) + "\" s=\"1\"><v>" + value + "</v></c>";
        rowText += (rowText.empty() ? "" : " ") + value;
    }
    row += "</row>";
    const int rows = 200000;
    TempDir work;
    const fs::path input = work / "numbers.xlsx";
    WriteFile(input, ziptest::BuildZip({RepeatedEntry("xl/worksheets/sheet1.xml", "<worksheet><sheetData>", row, rows,
                                                      "</sheetData></worksheet>")})
                         .bytes);
    const std::string log = Convert(work.path, input).log;
    std::string expected = "numbers";
    expected.reserve(expected.size() + rows * (rowText.size() + 1));
    for (int r = 0; r < rows; ++r) expected += " " + rowText;
    const std::string output = ReadFile(input.string() + ".txt");
    EXPECT_EQ(output.size(), expected.size());
    EXPECT_TRUE(output == expected);
    EXPECT_EQ(WarningsOf(log, input).size(), 0u) << log;
}

// Whether the file holds the stem, a space and paragraphs of `paragraph` letters joined by one space,
// cut at the text cap. Read a block at a time: the test's own memory stays small, so the peak that its
// child inherits says nothing.
bool HoldsTextAtTheCap(const fs::path& file, const std::string& stem, char letter, std::size_t paragraph) {
    std::ifstream in(file.string(), std::ios::binary);
    std::string head(stem.size() + 1, '\0');
    if (!in.read(head.data(), static_cast<std::streamsize>(head.size())) || head != stem + " ") return false;
    std::vector<char> block(1 << 20);
    std::uint64_t at = 0;  // position in the text after the stem
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i, ++at) {
            const char expected = at % (paragraph + 1) == paragraph ? ' ' : letter;
            if (at >= cntpvdr::impl::OfficeTextCap || block[static_cast<std::size_t>(i)] != expected) return false;
        }
    }
    return at == cntpvdr::impl::OfficeTextCap;
}

// Text past the 150 MiB cap, in one run and in paragraphs of 64 KiB, in parts stored as they are (no
// inflate ratio stops them): the first 150 MiB stay, one warning names the budget, and the peak stays
// under 768 MiB (the text is held as UTF-16 while it is read, then once more as UTF-8).
TEST(MsoXmlEndToEnd, TextPastTheCapKeepsTheFirst150MiB) {
    const struct {
        const char* name;
        std::string head, block;
        std::size_t copies;
        std::string tail;
        char letter;
        std::size_t paragraph;
    } cases[] = {
        {"one-run.docx", "<w:document><w:body><w:p><w:r><w:t>", std::string(1 << 20, 'a'), 160,
         "</w:t></w:r></w:p></w:body></w:document>", 'a', cntpvdr::impl::OfficeTextCap},
        {"paragraphs.docx", "<w:document><w:body>", "<w:p><w:r><w:t>" + std::string(65536, 'b') + "</w:t></w:r></w:p>",
         2600, "</w:body></w:document>", 'b', 65536},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        const fs::path input = work / c.name;
        WriteStoredArchive(input, "word/document.xml", c.head, c.block, c.copies, c.tail);
        const RunResult run = Convert(work.path, input);
        EXPECT_TRUE(HoldsTextAtTheCap(input.string() + ".txt", input.stem().string(), c.letter, c.paragraph));
        const std::vector<std::string> warnings = WarningsOf(run.log, input);
        ASSERT_EQ(warnings.size(), 1u) << run.log;
        EXPECT_NE(warnings[0].find(" -- Stopped at the text budget of 157286400 bytes: the rest of the document is "
                                   "not read"),
                  std::string::npos)
            << warnings[0];
        if (MemoryIsMeasurable) {
            EXPECT_LT(run.peakKib, 768 * 1024) << "peak resident set in KiB";
        }
    }
}

// A part that declares entities nine levels deep, ten references each ("billion laughs"), behind
// filler blanks bytes of blank inside its document type declaration, and uses the deepest of them.
std::string EntityExpansion(const std::string& root, std::size_t filler) {
    std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE " + root + " [" + std::string(filler, ' ') +
                      "<!ENTITY l0 \"ha\">";
    for (int i = 1; i <= 9; ++i) {
        xml += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) xml += "&l" + std::to_string(i - 1) + ";";
        xml += "\">";
    }
    return xml + "]>";
}

// The archive with its central-directory records each repeated copies times: every copy points at
// the same local header, so an unguarded walk parses the entry copies times.
std::string WithRepeatedRecords(const std::vector<ziptest::TestEntry>& entries, std::size_t copies) {
    std::vector<ziptest::TestEntry> all = entries;
    std::uint32_t at = 0;
    for (const ziptest::TestEntry& e : entries) {
        for (std::size_t i = 1; i < copies; ++i) {
            ziptest::TestEntry copy = e;
            copy.centralOnly = true;
            copy.localOffset = at;
            all.push_back(copy);
        }
        at += static_cast<std::uint32_t>(30 + e.name.size() + e.data.size());
    }
    return ziptest::BuildZip(all).bytes;
}

TEST(MsoXmlEndToEnd, HostileDocumentsEndWithTheirStemFewWarningsAndBoundedMemory) {
    const std::string mib(1 << 20, 'a');
    const std::string laughs = "<w:document><w:body><w:p><w:r><w:t>&l9;</w:t></w:r></w:p></w:body></w:document>";
    const std::string docHead = "<w:document><w:body><w:p><w:r><w:t>";
    const std::string sheetHead = "<worksheet><sheetData><row>";
    const std::string ratio = "Inflate ratio over 100 (";
    const std::string overlap = "skipped: its record overlaps an earlier entry";
    const std::string refused = "XML parsing error: Document type declaration refused, line: 1";
    const auto emptyElements = [](std::size_t mebibytes) {
        return RepeatedEntry("word/document.xml", "<w:document><w:body>", Repeat("<x/>", 1 << 18), mebibytes,
                             "</w:body></w:document>");
    };
    const auto longAttribute = [&mib](std::size_t mebibytes, const std::string& before) {
        return ziptest::BuildZip({RepeatedEntry("word/document.xml", "<w:document><w:body><w:p>" + before + "<w:r w:x=\"",
                                                mib, mebibytes, "\"/></w:p></w:body></w:document>")})
            .bytes;
    };
    const struct {
        const char* name;
        std::string bytes;
        std::string text;                   // after the stem
        bool textIsPrefix;                  // the text read before a stop begins with text
        std::vector<std::string> warnings;  // a fragment of each warning line, in order
    } cases[] = {
        // 3 GiB of text in one run, and in paragraphs of 64 KiB: stopped by their inflate ratio with
        // the text read before.
        {"text-bomb.docx", ziptest::BuildZip({RepeatedEntry("word/document.xml", docHead, mib, 3072, "")}).bytes,
         "aaaaaaaa", true, {ratio}},
        {"paragraph-bomb.docx",
         ziptest::BuildZip({RepeatedEntry("word/document.xml", "<w:document><w:body>",
                                          "<w:p><w:r><w:t>" + std::string(65536, 'b') + "</w:t></w:r></w:p>", 40000,
                                          "")})
             .bytes,
         "bbbbbbbb", true, {ratio}},
        // Ten million empty cells.
        {"empty-cells.xlsx",
         ziptest::BuildZip({RepeatedEntry("xl/worksheets/sheet1.xml", sheetHead, Repeat("<c/>", 250000), 40,
                                          "</row></sheetData></worksheet>")})
             .bytes,
         "", false, {ratio}},
        {"deep-nesting.docx", ReadFile(ReaderFixture("office/deep-nesting.docx")), "Before the depths ", false,
         {"XML parsing error: "}},
        {"lying-size.docx", ReadFile(ReaderFixture("office/lying-size.docx")), "", false, {"Can't read whole stream"}},
        // Entities that would expand a few kilobytes into gigabytes behind 4 and 32 MiB of blanks:
        // refused with the declaration, and once though 100 records point at the part.
        {"entity-expansion.docx",
         ziptest::BuildZip({RepeatedEntry("word/document.xml", EntityExpansion("w:document", 4 << 20) + laughs, "", 0, "")})
             .bytes,
         "", false, {refused}},
        {"entity-expansion-32.docx",
         ziptest::BuildZip({RepeatedEntry("word/document.xml", EntityExpansion("w:document", 32 << 20) + laughs, "", 0, "")})
             .bytes,
         "", false, {refused}},
        {"entity-expansion-100.docx",
         WithRepeatedRecords({RepeatedEntry("word/document.xml", EntityExpansion("w:document", 4 << 20) + laughs, "", 0, "")},
                             100),
         "", false, {refused, overlap}},
        // The parts read before the refused one keep their text.
        {"entity-expansion.xlsx",
         ziptest::BuildZip(
             {RepeatedEntry("xl/workbook.xml", "<workbook><sheets><sheet name=\"Kept\"/></sheets></workbook>", "", 0, ""),
              RepeatedEntry("xl/worksheets/sheet1.xml",
                            EntityExpansion("worksheet", 1 << 20) +
                                "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>&l9;</t></is></c></row>"
                                "</sheetData></worksheet>",
                            "", 0, "")})
             .bytes,
         "Kept", false, {refused}},
        // 40 and 1,100 records pointing at one part of 1 MiB of empty elements: read once.
        {"overlapping-40.docx", WithRepeatedRecords({emptyElements(1)}, 40), "", false, {overlap}},
        {"overlapping-1100.docx", WithRepeatedRecords({emptyElements(1)}, 1100), "", false, {overlap}},
        // One part of 32 MiB and one of 1,000 MiB of empty elements.
        {"empty-elements-32.docx", ziptest::BuildZip({emptyElements(32)}).bytes, "", false, {ratio}},
        {"empty-elements-1000.docx", ziptest::BuildZip({emptyElements(1000)}).bytes, "", false, {ratio}},
        // One attribute value of 300 MiB, and of 600 MiB.
        {"long-attribute.docx", longAttribute(300, "<w:r><w:t>Before</w:t></w:r>"), "Before", false, {ratio}},
        {"long-attribute-600.docx", longAttribute(600, ""), "", false, {ratio}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        const fs::path input = work / c.name;
        WriteFile(input, c.bytes);
        const RunResult run = Convert(work.path, input);
        const std::string stem = input.stem().string();
        const std::string expected = c.text.empty() ? stem : stem + " " + c.text;
        const std::string output = ReadFile(input.string() + ".txt");
        if (c.textIsPrefix)
            EXPECT_EQ(output.substr(0, expected.size()), expected);
        else
            EXPECT_EQ(output, expected);
        const std::vector<std::string> warnings = WarningsOf(run.log, input);
        ASSERT_EQ(warnings.size(), c.warnings.size()) << run.log;
        for (std::size_t i = 0; i < warnings.size(); ++i)
            EXPECT_NE(warnings[i].find(c.warnings[i]), std::string::npos) << warnings[i];
        EXPECT_EQ(ReadFile(input), c.bytes) << "the input changed";
        if (MemoryIsMeasurable) {
            EXPECT_LT(run.peakKib, 256 * 1000) << "peak resident set in KiB";
        }
    }
}

// A workbook of 150 sheets that are not well-formed: each part logs its error and the elements it
// left open, until the document has logged 100 warnings; one line says how many more there were.
TEST(MsoXmlEndToEnd, AFloodOfPartWarningsLogsAHundredAndOneLineMore) {
    std::vector<ziptest::TestEntry> sheets;
    std::string text;
    for (int i = 0; i < 150; ++i) {
        ziptest::TestEntry sheet;
        sheet.name = "xl/worksheets/sheet" + std::to_string(i) + ".xml";
        sheet.data = "<worksheet><sheetData><row><c><v>" + std::to_string(i) + "</v></c></row></sheet>";
        sheets.push_back(sheet);
        text += " " + std::to_string(i);
    }
    TempDir work;
    const fs::path input = work / "flood.xlsx";
    WriteFile(input, ziptest::BuildZip(sheets).bytes);
    const RunResult run = Convert(work.path, input);
    EXPECT_EQ(ReadFile(input.string() + ".txt"), "flood" + text);
    const std::vector<std::string> warnings = WarningsOf(run.log, input);
    ASSERT_EQ(warnings.size(), 101u) << run.log.substr(0, 3000);
    EXPECT_NE(warnings[0].find("sheet0.xml XML parsing error: Expat error : (mismatched tag, line: 1"), std::string::npos)
        << warnings[0];
    EXPECT_NE(warnings[99].find("sheet49.xml XML parsing error: Uncompleted XMl"), std::string::npos) << warnings[99];
    EXPECT_NE(warnings[100].find(input.string() + ": 200 more warnings passed over"), std::string::npos)
        << warnings[100];
}

}  // namespace
