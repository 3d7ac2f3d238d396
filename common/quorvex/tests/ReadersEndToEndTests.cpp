// The converter run as a user would: a folder of PDF, WordPerfect and CSV files, converted in place.

#include <gtest/gtest.h>

#include <algorithm>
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

    // Passed over without a word: no registered extension, or two dots in the name.
    write("readme.md", "x");
    write("two.dots.csv", "x");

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
    EXPECT_FALSE(fs::exists(in / "two.dots.csv.txt"));
    EXPECT_NE(run.out.find("Scanning [" + (in / "two.dots.csv").string() + "]...\n"), std::string::npos);
    EXPECT_EQ(StatsLine(run.out, in / "two.dots.csv"), "no statistics line");
}

TEST(ReadersEndToEnd, OverlongCsvLineEndsInTheStatisticsLine) {
    TempDir work;
    const fs::path file = work.Put("wide.csv", "head\n" + std::string(1 << 20, 'x') + "\n");
    const RunResult run = Convert(work.path, file);
    EXPECT_EQ(StatsLine(run.out, file), "[" + std::to_string(6 + (1 << 20)) + " bytes] : Line number 2 in file \"" +
                                            file.string() + "\" exceeds the maximum length of 2^24-1.");
    EXPECT_FALSE(fs::exists(file.string() + ".txt"));
}

}  // namespace
