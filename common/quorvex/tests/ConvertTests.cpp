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
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    Convert(provider, path, outputDir, params);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

const std::regex Complete(R"(Scanning \[(.*)\]\.\.\.\n\[Mem: \d+ mb\]\[(.*)\]\[(\d+) bytes\] : \[Time: 0 secs\]\[Extracted: (\d+) bytes\]\[Mem: \d+ mb\]\n)");

TEST(Convert, WritesOutputAndACompleteStatisticsLine) {
    TempDir dir;
    WriteFile(dir / "a.pdf", "12345");
    fs::create_directory(dir / "out");
    const std::string out = RunConvert(std::make_shared<FixedProvider>("three little words"), dir / "a.pdf", dir / "out");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out, m, Complete)) << out;
    EXPECT_EQ(m[1], (dir / "a.pdf").string());
    EXPECT_EQ(m[2], (dir / "a.pdf").string());
    EXPECT_EQ(m[3], "5");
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
    fs::remove(dir / "a.txt.txt");
    const std::string out = RunConvert(std::make_shared<FixedProvider>("text"), dir / "a.txt", {}, noSave);
    EXPECT_TRUE(std::regex_match(out, Complete)) << out;
    EXPECT_FALSE(fs::exists(dir / "a.txt.txt"));
}

TEST(Convert, TwoDotNamesGetOnlyTheProgressLine) {
    TempDir dir;
    WriteFile(dir / "a.pdf.txt", "x");
    auto provider = std::make_shared<FixedProvider>("t");
    EXPECT_EQ(RunConvert(provider, dir / "a.pdf.txt", dir.path), "Scanning [" + (dir / "a.pdf.txt").string() + "]...\n");
    EXPECT_EQ(provider->calls, 0);
    EXPECT_FALSE(fs::exists(dir / "a.pdf.txt.txt"));
}

TEST(Convert, FailuresEndTheStatisticsLine) {
    TempDir dir;
    WriteFile(dir / "a.txt", "abc");
    const std::string prefix = "[Mem: \\d+ mb\\]\\[" + (dir / "a.txt").string() + "\\]\\[3 bytes\\] : ";

    std::string out = RunConvert(std::make_shared<FixedProvider>("x", true), dir / "a.txt", dir.path);
    EXPECT_TRUE(std::regex_search(out, std::regex("\n\\" + prefix + "reader failed\n$"))) << out;
    EXPECT_FALSE(fs::exists(dir / "a.txt.txt"));

    out = RunConvert(std::make_shared<FixedProvider>("x"), dir / "a.txt", dir / "missing");
    EXPECT_TRUE(std::regex_search(out, std::regex("\n\\" + prefix + ".*/missing/a\\.txt\\.txt does not exists\n$"))) << out;

    out = RunConvert(std::make_shared<FixedProvider>("x"), dir / "none.txt", dir.path);  // size query fails
    EXPECT_EQ(out.find("[Mem"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
}

}  // namespace
