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

TEST(MsoXmlEndToEnd, EveryExtensionConvertsToTheTextItsTableSelects) {
    const std::string docx = "Quarterly report Sales grew in Norway and Sweden. First line second line "
                             "Gr\u00fc\u00dfe aus K\u00f6ln \u65e5\u672c Closing words.";
    const std::string odt = "Quarterly report Sales grew in Nor way and Sweden. First line second line "
                            "Gr\u00fc\u00dfe aus K\u00f6ln \u65e5\u672c Cell one Cell two Closing words.";
    const std::string xlsx = "Prices Notes 42 84 Apple Pear Apple again Caf\u00e9 au lait";
    const std::string ods = "Prices Apple 42 Pear 84 Notes Apple again Caf\u00e9 au lait";
    const std::string slides = "Welcome slide First point Second slide Last point";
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

// Text as real writers put it in their XML (LibreOffice's own files, and ours in the forms of python-docx,
// openpyxl, xlsxwriter and python-pptx): references, line feeds, tabs, tracked changes, fields and rich
// strings read as users expect them.
TEST(MsoXmlEndToEnd, TextAsItsWritersMeantIt) {
    const struct {
        const char* fixture;
        std::string text;  // after the stem; spaces kept
    } cases[] = {
        {"writer-forms.docx", "Tom & Jerry said \"yes\" and left Line1 Line2 Name Value Version new Page 1 of 1"},
        // The table takes the whole body, tracked-changes region included.
        {"writer-forms.odt",
         "A 2024-03-01T12:00:00 old Tom & Jerry said \"yes\" and left Line1 Line2 Name Value Version new Page 0 of 1"},
        {"writer-forms.xlsx", "Sheet1 42 AT&T Tom & Jerry said \"yes\" Line1\nLine2 Bold plain \u00dcn\u00efc\u00f6d\u00e9"},
        {"writer-forms.ods", "Sheet1 AT&T Tom & Jerry said \"yes\" Line1 Line2 Bold plain \u00dcn\u00efc\u00f6d\u00e9 42"},
        {"generated-forms.docx",
         "Tom & Jerry said \"yes\" and left Name Value Line1 Line2 Line3 new Page 3 Caf\u00e9 \u65e5\u672c <b> x < y & z end "
         "first\nsecond Hello"},
        {"generated-forms.xlsx",
         "Q&A \u00dcn\u00efc\u00f6d\u00e9 AT&T AT&T Line1\nLine2 first\nsecond 1234567 Bold plain Tom & Jerry kanji"},
        {"generated-forms.pptx", "Tom & Jerry \u2013 \"live\" Hel lo"},
    };
    TempDir work;
    const fs::path in = work.path / "in";
    fs::create_directories(in);
    for (const auto& c : cases) fs::copy_file(ReaderFixture(std::string("office/") + c.fixture), in / c.fixture);
    const std::string log = Convert(work.path, in).log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        EXPECT_EQ(ReadFile(in / (std::string(c.fixture) + ".txt")), fs::path(c.fixture).stem().string() + " " + c.text);
        EXPECT_EQ(WarningsOf(log, in / c.fixture).size(), 0u) << log;
    }
}

// A part larger than the XML reader's chunk, with `before` at its very end and `after` opening the
// next chunk: the boundary must not change the text.
ziptest::TestEntry AcrossTheChunk(const std::string& name, const std::string& root, const std::string& before,
                                  const std::string& after) {
    const std::string head = "<" + root + ">";
    const std::string mib(1 << 20, ' ');
    const std::size_t padding = cmn::XmlParseChunkSize - head.size() - 31 * mib.size() - before.size();
    return RepeatedEntry(name, head, mib, 31, std::string(padding, ' ') + before + after);
}

TEST(MsoXmlEndToEnd, TextAcrossTheReadersChunkBoundaryStaysWhole) {
    const struct {
        const char* name;
        ziptest::TestEntry part;
        const char* text;
    } cases[] = {
        {"split-word.docx",
         AcrossTheChunk("word/document.xml", "w:document", "<w:body><w:p><w:r><w:t>hello",
                        " world</w:t></w:r></w:p></w:body></w:document>"),
         "hello world"},
        {"split-number.xlsx",
         AcrossTheChunk("xl/worksheets/sheet1.xml", "worksheet", "<sheetData><row><c><v>123",
                        "4567</v></c></row></sheetData></worksheet>"),
         "1234567"},
        {"split-reference.xlsx",
         AcrossTheChunk("xl/worksheets/sheet1.xml", "worksheet", "<sheetData><row><c t=\"inlineStr\"><is><t>AT&am",
                        "p;T</t></is></c></row></sheetData></worksheet>"),
         "AT&T"},
    };
    TempDir work;
    const fs::path in = work.path / "in";
    fs::create_directories(in);
    for (const auto& c : cases) WriteFile(in / c.name, ziptest::BuildZip({c.part}).bytes);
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

ziptest::TestEntry Deflated(const std::string& name, const std::string& data) {
    return RepeatedEntry(name, data, "", 0, "");
}

TEST(MsoXmlEndToEnd, HostileDocumentsEndWithOneWarningAndBoundedMemory) {
    const std::string mib(1 << 20, 'a');
    const std::string laughs = "<w:document><w:body><w:p><w:r><w:t>&l9;</w:t></w:r></w:p></w:body></w:document>";
    const std::string docHead = "<w:document><w:body><w:p><w:r><w:t>";
    const std::string sheetHead = "<worksheet><sheetData><row>";
    const std::string atTheCap = "-- Stopped at the text budget of 157286400 bytes: the rest of the document is not read";
    const struct {
        const char* name;
        std::string bytes;
        std::string text;     // after the stem; "" with a letter below
        const char* warning;  // a fragment of the one warning, or null for none
        char capLetter = 0;   // the text is paragraphs of this letter up to the cap
        std::size_t capParagraph = 0;
    } cases[] = {
        // 3 GiB of text in one run: the text up to the cap stays.
        {"text-bomb.docx", ziptest::BuildZip({RepeatedEntry("word/document.xml", docHead, mib, 3072, "")}).bytes,
         "", atTheCap.c_str(), 'a', cntpvdr::impl::OfficeTextCap},
        // The same text in paragraphs of 64 KiB.
        {"paragraph-bomb.docx",
         ziptest::BuildZip({RepeatedEntry("word/document.xml", "<w:document><w:body>",
                                          "<w:p><w:r><w:t>" + std::string(65536, 'b') + "</w:t></w:r></w:p>", 40000,
                                          "")})
             .bytes,
         "", atTheCap.c_str(), 'b', 65536},
        // Ten million empty cells: a valid sheet without text.
        {"empty-cells.xlsx",
         ziptest::BuildZip({RepeatedEntry("xl/worksheets/sheet1.xml", sheetHead, Repeat("<c/>", 250000), 40,
                                          "</row></sheetData></worksheet>")})
             .bytes,
         "", nullptr},
        {"deep-nesting.docx", ReadFile(ReaderFixture("office/deep-nesting.docx")), "Before the depths ",
         "XML parsing error: "},
        {"lying-size.docx", ReadFile(ReaderFixture("office/lying-size.docx")), "", "Can't read whole stream"},
        // Entities that would expand a few kilobytes into gigabytes: refused with the declaration.
        {"entity-expansion.docx",
         ziptest::BuildZip({Deflated("word/document.xml", EntityExpansion("w:document", 4 << 20) + laughs)}).bytes, "",
         "XML parsing error: Document type declaration refused, line: 1"},
        {"entity-expansion-32.docx",
         ziptest::BuildZip({Deflated("word/document.xml", EntityExpansion("w:document", 32 << 20) + laughs)}).bytes, "",
         "XML parsing error: Document type declaration refused, line: 1"},
        // The parts read before the refused one keep their text.
        {"entity-expansion.xlsx",
         ziptest::BuildZip({Deflated("xl/workbook.xml", "<workbook><sheets><sheet name=\"Kept\"/></sheets></workbook>"),
                            Deflated("xl/worksheets/sheet1.xml",
                                     EntityExpansion("worksheet", 1 << 20) +
                                         "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>&l9;</t></is></c>"
                                         "</row></sheetData></worksheet>")})
             .bytes,
         "Kept", "XML parsing error: Document type declaration refused, line: 1"},
        // One attribute value of 300 MiB, and of 600 MiB: expat would hold it whole.
        {"long-attribute.docx",
         ziptest::BuildZip({RepeatedEntry("word/document.xml", "<w:document><w:body><w:p><w:r><w:t>Before</w:t></w:r><w:r w:x=\"",
                                          mib, 300, "\"/></w:p></w:body></w:document>")})
             .bytes,
         "Before", "XML parsing error: XML token longer than 67108864 bytes, line: 1"},
        {"long-attribute-600.docx",
         ziptest::BuildZip({RepeatedEntry("word/document.xml", "<w:document><w:body><w:p><w:r w:x=\"", mib, 600,
                                          "\"/></w:p></w:body></w:document>")})
             .bytes,
         "", "XML parsing error: XML token longer than 67108864 bytes, line: 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        const fs::path input = work / c.name;
        WriteFile(input, c.bytes);
        const RunResult run = Convert(work.path, input);
        const std::string stem = input.stem().string();
        if (c.capLetter != 0)
            EXPECT_TRUE(HoldsTextAtTheCap(input.string() + ".txt", stem, c.capLetter, c.capParagraph));
        else
            EXPECT_EQ(ReadFile(input.string() + ".txt"), c.text.empty() ? stem : stem + " " + c.text);
        const std::vector<std::string> warnings = WarningsOf(run.log, input);
        if (!c.warning) {
            EXPECT_EQ(warnings.size(), 0u) << run.log;
        } else {
            ASSERT_EQ(warnings.size(), 1u) << run.log;
            EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
        }
        EXPECT_EQ(ReadFile(input), c.bytes) << "the input changed";
        if (MemoryIsMeasurable) {
            // A text at the cap is held as UTF-16 while it is read, then once more as UTF-8.
            const long limitMiB = c.capLetter != 0 ? 768 : 256;
            EXPECT_LT(run.peakKib, limitMiB * 1024) << "peak resident set in KiB";
        }
    }
}

}  // namespace
