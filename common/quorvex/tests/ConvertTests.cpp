/*
 * Checks Convert and IsConversionOutput on real files in a temporary folder, with a stub provider
 * in place of a document reader. RunConvert captures standard output around one call; the tests
 * compare that text with the expected lines and then look at which files are on disk. The stub can
 * fail on demand and counts its calls, which also shows when a file was not read at all.
 */
#include <gtest/gtest.h>

#include <regex>

#include "TestSupport/Files.h"
#include "Convert.h"

namespace {

using ts::ReadFile;
using ts::TempDir;
using ts::WriteFile;
namespace fs = boost::filesystem;

// A provider that appends a fixed text or throws.
struct FixedProvider : cntpvdr::IContentProvider {
    explicit FixedProvider(std::string t, bool fail = false) : text(std::move(t)), fail(fail) {}
    void getTextContent(std::string& out) override {
        ++calls;
        // The text is added before the throw, so a failing call leaves partial text with the
        // caller; the failure test then shows that none of it is saved.
        out += text;
        if (fail) throw std::runtime_error("reader failed");
    }
    std::string text;
    bool fail;
    int calls = 0;
};

// Runs Convert and returns what it printed on standard output.
std::string RunConvert(const std::shared_ptr<cntpvdr::IContentProvider>& provider, const fs::path& path,
                       const fs::path& outputDir, const Params& params = {}) {
    // Empties the buffer first so earlier output stays out of the capture. The second flush brings
    // in the statistics line, which Convert itself leaves unflushed.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    Convert(provider, path, outputDir, params);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Groups are the path in the progress line, the path in the statistics line, the input size and
// the extracted size. With regex_match the whole output must fit, so an extra line fails, as does
// a run of half a second or more.
const std::regex Complete(R"(Scanning \[(.*)\]\.\.\.\n\[Mem: \d+ mb\]\[(.*)\]\[(\d+) bytes\] : \[Time: 0 secs\]\[Extracted: (\d+) bytes\]\[Mem: \d+ mb\]\n)");

TEST(Convert, WritesOutputAndACompleteStatisticsLine) {
    TempDir dir;
    WriteFile(dir / "a.pdf", "12345");
    // Convert does not create the output folder; a missing one is an error, as the failure test
    // shows.
    fs::create_directory(dir / "out");
    const std::string out = RunConvert(std::make_shared<FixedProvider>("three little words"), dir / "a.pdf", dir / "out");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out, m, Complete)) << out;
    EXPECT_EQ(m[1], (dir / "a.pdf").string());
    EXPECT_EQ(m[2], (dir / "a.pdf").string());
    EXPECT_EQ(m[3], "5");
    // 5 + 1 + 6 + 1 + 5 characters; swapping each space for a newline keeps the length.
    EXPECT_EQ(m[4], "18");
    EXPECT_EQ(ReadFile(dir / "out/a.pdf.txt"), "three\nlittle\nwords");
}

TEST(Convert, OutputRules) {
    TempDir dir;
    WriteFile(dir / "a.txt", "x");
    Params keep;
    keep.ReplaceSpaces = false;
    RunConvert(std::make_shared<FixedProvider>("a b\tc"), dir / "a.txt", {}, keep);  // beside the input
    EXPECT_EQ(ReadFile(dir / "a.txt.txt"), "a b\tc");

    Params noSave;
    noSave.SaveResultTxt = false;
    // Removed so that its absence at the end proves the run without saving wrote nothing.
    fs::remove(dir / "a.txt.txt");
    const std::string out = RunConvert(std::make_shared<FixedProvider>("text"), dir / "a.txt", {}, noSave);
    // The line is still complete, because the text is extracted even when it is not saved.
    EXPECT_TRUE(std::regex_match(out, Complete)) << out;
    EXPECT_FALSE(fs::exists(dir / "a.txt.txt"));
}

// The names users and programs give their files, and the names a conversion writes.
struct NameCase {
    const char* name;
    bool converted;
};
// A name is passed over only if it ends in .txt and the part before that has an extension with a
// reader. So x.final.txt and 62815.xlsb.txt are converted, and so is a.pdf.txt.csv, whose last
// extension is not .txt.
const NameCase NameCases[] = {
    {"a.pdf.txt", false},
    {"a.txt.txt", false},
    {"notes.DOCX.txt", false},
    {"data.csv.txt", false},
    {"A.PDF.TXT", false},
    {"report.Xlsx.Txt", false},
    {".txt.txt", false},
    {"b.fodt.txt", false},
    {"Book1.html.out.xlsx", true},
    {"testPDF_Version.4.x.pdf", true},
    {"LibreOfficeWriter_odt_1.3.odt", true},
    {"NumberFormatTest.de.csv", true},
    {"MailMerge.InsertHtml Gold.doc", true},
    {"v1.2 notes.odt", true},
    {"x.final.txt", true},
    {"62815.xlsb.txt", true},
    {"readme.md.txt", true},
    {"name..csv", true},
    {".hidden.v2.docx", true},
    {"a.pdf.txt.csv", true},
    {"a.txt", true},
    {".txt", true},
    {"..txt", true},
};

TEST(Convert, OnlyAConversionsOwnOutputsGetOnlyTheProgressLine) {
    TempDir dir;
    for (const NameCase& c : NameCases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / c.name, "x");
        // A new provider per name starts the call count at zero.
        auto provider = std::make_shared<FixedProvider>("t");
        const std::string out = RunConvert(provider, dir / c.name, dir.path);
        EXPECT_EQ(IsConversionOutput(dir / c.name), !c.converted);
        if (c.converted) {
            EXPECT_TRUE(std::regex_match(out, Complete)) << out;
            EXPECT_EQ(provider->calls, 1);
            EXPECT_EQ(ReadFile(dir / (std::string(c.name) + ".txt")), "t");
        } else {
            EXPECT_EQ(out, "Scanning [" + (dir / c.name).string() + "]...\n");
            // No call at all: the name is judged before the reader is used.
            EXPECT_EQ(provider->calls, 0);
            EXPECT_FALSE(fs::exists(dir / (std::string(c.name) + ".txt")));
        }
    }
}

TEST(Convert, FailuresEndTheStatisticsLine) {
    TempDir dir;
    WriteFile(dir / "a.txt", "abc");
    // Begins with a bare "[" because both patterns below put the escaping backslash in front of
    // it. The 3 bytes are the "abc" written above.
    const std::string prefix = "[Mem: \\d+ mb\\]\\[" + (dir / "a.txt").string() + "\\]\\[3 bytes\\] : ";

    std::string out = RunConvert(std::make_shared<FixedProvider>("x", true), dir / "a.txt", dir.path);
    EXPECT_TRUE(std::regex_search(out, std::regex("\n\\" + prefix + "reader failed\n$"))) << out;
    EXPECT_FALSE(fs::exists(dir / "a.txt.txt"));

    // Here the reading succeeds and the write fails, so the error follows the size directly, with
    // no time or extracted part.
    out = RunConvert(std::make_shared<FixedProvider>("x"), dir / "a.txt", dir / "missing");
    EXPECT_TRUE(std::regex_search(out, std::regex("\n\\" + prefix + ".*/missing/a\\.txt\\.txt does not exists\n$"))) << out;

    out = RunConvert(std::make_shared<FixedProvider>("x"), dir / "none.txt", dir.path);  // size query fails
    EXPECT_EQ(out.find("[Mem"), std::string::npos) << out;
    // Two newlines: one ends the progress line, the other the line holding only the error.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
}

}  // namespace
