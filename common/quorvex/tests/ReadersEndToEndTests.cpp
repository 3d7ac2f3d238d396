// The converter run as a user would: a folder of PDF, WordPerfect and CSV files, converted in place.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <sstream>

#include "TestSupport/Files.h"
#include "TestSupport/PdfWriter.h"
#include "TestSupport/RunQuorvex.h"

namespace {

using namespace ts;

fs::path ReaderFixture(const std::string& name) { return FixturePath("common/ContentProvider/tests/fixtures/" + name); }

// Converts input with the working folder workDir; the run must succeed.
RunResult Convert(const fs::path& workDir, const fs::path& input) {
    RunResult run = RunQuorvex({input.string()}, workDir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run;
}

// Replaces every run from open to the next close with a fixed text.
std::string Blank(std::string text, const std::string& open, const std::string& close, const std::string& with) {
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + with.size())) {
        const std::size_t end = text.find(close, at);
        if (end == std::string::npos) break;
        text.replace(at, end + close.size() - at, with);
    }
    return text;
}

// The statistics line of one file after its path, with the memory and time figures blanked out.
std::string StatsLine(const std::string& out, const fs::path& file) {
    const std::string head = " mb][" + file.string() + "]";
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(head);
        if (line.rfind("[Mem: ", 0) != 0 || at == std::string::npos) continue;
        const std::string rest = line.substr(at + head.size());
        return Blank(Blank(rest, "[Time: ", " secs]", "[Time]"), "[Mem: ", " mb]", "[Mem]");
    }
    return "no statistics line";
}

TEST(ReadersEndToEnd, FolderOfPdfWordPerfectAndCsvFiles) {
    TempDir work;
    const fs::path in = work.path / "in";
    fs::create_directories(in);
    auto write = [&](const std::string& name, const std::string& bytes) { return work.Put("in/" + name, bytes); };

    struct Expect {
        std::string text;   // the output file, spaces turned into line feeds
        std::string stats;  // after the size
        std::string log;    // a warning the file must log, or ""
    };
    std::map<fs::path, Expect> expect;
    auto stats = [](std::size_t size, std::size_t extracted) {
        return "[" + std::to_string(size) + " bytes] : [Time][Extracted: " + std::to_string(extracted) + " bytes][Mem]";
    };
    auto lines = [](std::string text) {
        std::replace(text.begin(), text.end(), ' ', '\n');
        return text;
    };

    // PDF
    const std::string pages = ReadFile(ReaderFixture("pdf/pages.pdf"));
    const std::string pagesText = "pages First page Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln";
    expect[write("pages.pdf", pages)] = {lines(pagesText), stats(pages.size(), pagesText.size()), ""};
    const std::string simple = MakeTextPdf(Pages({"Hello"}));
    expect[write("simple.pdf", simple)] = {"simple\nHello", stats(simple.size(), 12), ""};
    const std::string loadFailure = "cntpvdr::impl::PdfContentProvider::getTextContent : FPDF_LoadCustomDocument(&fileAccess, NULL) fails";
    expect[write("notes.pdf", "not a PDF\n")] = {"notes", stats(10, 5), loadFailure};
    const std::string secret = ReadFile(ReaderFixture("pdf/encrypted.pdf"));
    expect[write("secret.pdf", secret)] = {"secret", stats(secret.size(), 6), loadFailure};

    // WordPerfect
    const std::string wp = ReadFile(ts::WordPerfectExample("test5.wp"));
    const fs::path wpPath = write("Paper.wpd", wp);
    expect[write("empty.wpd", "")] = {"empty", stats(0, 5), "Zero stream!!!"};
    expect[write("plain.wpd", "plain words\n")] = {"plain", stats(12, 5), "Unsupported wpd format, error=0"};

    // CSV
    const std::string csv = "\xEF\xBB\xBF\"name\",\"city\"\r\n\"Ann, Lee\",Paris\r\nBob,\"New  York\"\r\n";
    const std::string csvText = "table name city Ann Lee Paris Bob New York";
    expect[write("table.csv", csv)] = {lines(csvText), stats(csv.size(), csvText.size()), ""};
    expect[write("a,b.csv", "1,2\n")] = {"a\nb\n1\n2", stats(4, 7), ""};

    expect[write("two.dots.csv", "x")] = {"two.dots\nx", stats(1, 10), ""};

    // Passed over without a word: no registered extension. An earlier run's output: progress line only.
    write("readme.md", "x");
    write("old.csv.txt", "x");

    const RunResult run = Convert(work.path, in);

    for (const auto& [path, e] : expect) {
        SCOPED_TRACE(path.string());
        EXPECT_NE(run.out.find("Scanning [" + path.string() + "]...\n"), std::string::npos);
        EXPECT_EQ(ReadFile(path.string() + ".txt"), e.text);
        EXPECT_EQ(StatsLine(run.out, path), e.stats);
        if (!e.log.empty()) {
            EXPECT_NE(run.log.find("[ WARN] "), std::string::npos);
            EXPECT_NE(run.log.find(" -- " + path.string() + " -- " + e.log + "\n"), std::string::npos) << run.log;
        }
    }

    // The real WordPerfect document: its stem, then the generator's text after one space.
    const std::string paper = ReadFile(wpPath.string() + ".txt");
    EXPECT_EQ(paper.rfind("Paper\nTEST\nfor\nWP2LaTeX\n", 0), 0u) << paper.substr(0, 100);
    EXPECT_NE(StatsLine(run.out, wpPath), "no statistics line");

    EXPECT_EQ(run.out.find("readme.md"), std::string::npos);
    EXPECT_FALSE(fs::exists(in / "old.csv.txt.txt"));
    EXPECT_NE(run.out.find("Scanning [" + (in / "old.csv.txt").string() + "]...\n"), std::string::npos);
    EXPECT_EQ(StatsLine(run.out, in / "old.csv.txt"), "no statistics line");
}

// Files named with several dots, as people and programs name them, give their twins' text under their own
// stem, in a folder walk and named alone; only the names a conversion writes are passed over, so a second
// run over the same folder converts nothing the first one wrote.
TEST(ReadersEndToEnd, NamesWithSeveralDots) {
    struct Case {
        std::string name;
        std::string content;
    };
    const std::string sheet = ReadFile(ReaderFixture("office/sheet.xlsx"));
    const std::string odt = ReadFile(ReaderFixture("office/text.odt"));
    const std::string docx = ReadFile(ReaderFixture("office/text.docx"));
    const std::string doc = ReadFile(ReaderFixture("doc/letter.doc"));
    const std::string pdf = ReadFile(ReaderFixture("pdf/pages.pdf"));
    const Case converted[] = {
        {"Book1.html.out.xlsx", sheet},
        {"testPDF_Version.4.x.pdf", pdf},
        {"LibreOfficeWriter_odt_1.3.odt", odt},
        {"NumberFormatTest.de.csv", "\"a\",1.5\n"},
        {"MailMerge.InsertHtml Gold.doc", doc},
        {"v1.2 notes.TXT", "plain words"},
        {"x.final.txt", "final words"},
        {"62815.xlsb.txt", "not a workbook"},
        {"name..csv", "1,2"},
        {".hidden.v2.docx", docx},
    };
    const Case passedOver[] = {
        {"old.pdf.txt", "x"}, {"old.txt.txt", "x"}, {"notes.DOCX.txt", "x"}, {"DATA.CSV.TXT", "x"}, {".txt.txt", "x"},
    };

    TempDir work;
    // Each twin holds the same bytes under a name of one dot: twin0.xlsx, twin1.pdf, ...
    auto twinName = [&](std::size_t i) {
        return "twin" + std::to_string(i) + converted[i].name.substr(converted[i].name.rfind('.'));
    };
    for (std::size_t i = 0; i < std::size(converted); ++i) {
        work.Put("in/" + converted[i].name, converted[i].content);
        work.Put("twins/" + twinName(i), converted[i].content);
    }
    for (const Case& c : passedOver) work.Put("in/" + c.name, c.content);

    Convert(work.path, work / "twins");
    const RunResult first = Convert(work.path, work / "in");
    auto folder = [&] {
        std::map<std::string, std::string> files;
        for (fs::directory_iterator it(work / "in"), end; it != end; ++it)
            files[it->path().filename().string()] = ReadFile(it->path());
        return files;
    };
    const std::map<std::string, std::string> written = folder();

    for (std::size_t i = 0; i < std::size(converted); ++i) {
        const std::string& name = converted[i].name;
        SCOPED_TRACE(name);
        const std::string twinStem = twinName(i).substr(0, twinName(i).rfind('.'));
        const std::string twin = ReadFile(work / ("twins/" + twinName(i) + ".txt"));
        ASSERT_EQ(twin.rfind(twinStem, 0), 0u) << twin;
        std::string expected = name.substr(0, name.rfind('.'));  // the stem: up to the last dot
        std::replace(expected.begin(), expected.end(), ' ', '\n');
        expected += twin.substr(twinStem.size());
        ASSERT_TRUE(written.count(name + ".txt"));
        EXPECT_EQ(written.at(name + ".txt"), expected);
        EXPECT_NE(StatsLine(first.out, work / "in" / name), "no statistics line");

        fs::remove(work / "in" / (name + ".txt"));
        const RunResult alone = Convert(work.path, work / "in" / name);
        EXPECT_EQ(ReadFile(work / "in" / (name + ".txt")), expected);
        EXPECT_NE(StatsLine(alone.out, work / "in" / name), "no statistics line");
    }
    for (const Case& c : passedOver) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(written.count(c.name + ".txt"));
        EXPECT_NE(first.out.find("Scanning [" + (work / "in" / c.name).string() + "]...\n"), std::string::npos);
        EXPECT_EQ(StatsLine(first.out, work / "in" / c.name), "no statistics line");
        const RunResult alone = Convert(work.path, work / "in" / c.name);
        EXPECT_EQ(alone.out, "Scanning [" + (work / "in" / c.name).string() + "]...\n");
        EXPECT_FALSE(fs::exists(work / "in" / (c.name + ".txt")));
    }

    // Again over the same folder: the inputs are converted anew, nothing the first run wrote is.
    const RunResult second = Convert(work.path, work / "in");
    EXPECT_EQ(folder(), written);
    for (const auto& [name, bytes] : written) {
        SCOPED_TRACE(name);
        const bool input = std::any_of(std::begin(converted), std::end(converted), [&](const Case& c) { return c.name == name; });
        EXPECT_EQ(StatsLine(second.out, work / "in" / name) != "no statistics line", input);
    }
}

// A CSV line of 1 MiB or more stops its file: the error takes the place of the rest of the statistics line
// and no output is written, in a folder walk and named alone, under a name of one dot or several; the
// other files of the folder are converted, and a line one byte shorter is read.
TEST(ReadersEndToEnd, OverlongCsvLineEndsInTheStatisticsLine) {
    constexpr std::size_t Limit = 1 << 20;
    TempDir work;
    const std::string content = "head\n" + std::string(Limit, 'x') + "\n";
    const auto error = [&](const fs::path& file) {
        return "[" + std::to_string(content.size()) + " bytes] : Line number 2 in file \"" + file.string() +
               "\" exceeds the maximum length of 2^24-1.";
    };
    const fs::path files[] = {work.Put("in/wide.csv", content), work.Put("in/report.v2.csv", content)};
    const fs::path shorter = work.Put("in/narrow.csv", "head\n" + std::string(Limit - 1, 'x') + "\n");

    const RunResult walk = Convert(work.path, work / "in");
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        EXPECT_EQ(StatsLine(walk.out, file), error(file));
        EXPECT_FALSE(fs::exists(file.string() + ".txt"));
        const RunResult alone = Convert(work.path, file);
        EXPECT_EQ(StatsLine(alone.out, file), error(file));
        EXPECT_FALSE(fs::exists(file.string() + ".txt"));
    }
    EXPECT_EQ(ReadFile(shorter.string() + ".txt"), "narrow\nhead\n" + std::string(Limit - 1, 'x'));
}

}  // namespace
