// Runs the quorvex program as a user would, in a scratch working folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "TestSupport/Files.h"
#include "TestSupport/RunQuorvex.h"

namespace {

namespace fs = boost::filesystem;
using ts::Lines;
using ts::ReadFile;
using ts::TempDir;
using ts::WriteFile;

// Runs the program with args in dir; returns its standard output and checks the exit code is 0.
std::string Output(const fs::path& dir, const std::vector<std::string>& args) {
    const ts::RunResult run = ts::RunQuorvex(args, dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
}

// The output files below dir (inputs of the tree are .txt, .WSD and .xy).
std::set<std::string> Outputs(const fs::path& dir) {
    std::set<std::string> names;
    for (fs::recursive_directory_iterator it(dir), end; it != end; ++it)
        if (std::regex_match(it->path().filename().string(), std::regex(R"(.*\.(txt|WSD|xy)\.txt)")))
            names.insert(it->path().lexically_relative(dir).string());
    return names;
}

const char* const Usage =
    "\nUsage:\n1. cmd params> quorvex <FILE_PATH|SCAN_DIR> [<OUTPUT_DIR>]\n2. params.json:\n{\n"
    "    \"InputPath\": \"C:/\",\n    \"OutputDir\": \"C:/output_txt\",\n    \"SaveResultTxt\": true,\n"
    "    \"FileMasks\": [\"*.pdf\", \"*.docx\"],\n    \"ReplaceSpaces\" : true\n}\nOutputDir and FileMasks are optional\n";

TEST(EndToEnd, NoArgumentAndNoSettingsPrintsUsage) {
    TempDir dir;
    EXPECT_EQ(std::string(Usage).size(), 274u);
    EXPECT_EQ(Output(dir.path, {}), std::string(Usage) + "\n");
    const std::string log = ReadFile(dir / "quorvex.log");
    EXPECT_EQ(log.substr(0, 8), "[ERROR] ");
    EXPECT_NE(log.find(" quorvex.cpp:"), std::string::npos);
    EXPECT_NE(log.find(" main -- \nUsage:\n"), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - 38), "OutputDir and FileMasks are optional\n\n");
}

// A folder of text and WordStar files with the cases a user meets.
void MakeTree(const TempDir& dir) {
    fs::create_directories(dir / "in/sub");
    WriteFile(dir / "in/a.txt", "Hello  big world");
    WriteFile(dir / "in/sub/b.WSD", ".op\nWord Star\x1A");
    WriteFile(dir / "in/sub/c.xy", "xy");
    WriteFile(dir / "in/d.e.txt", "two dots");
    WriteFile(dir / "in/h.pdf.txt", "an earlier run's output");
    WriteFile(dir / "in/f.doc2", "unregistered");
    WriteFile(dir / "in/g", "no extension");
}

TEST(EndToEnd, WalksAFolderIntoItself) {
    TempDir dir;
    MakeTree(dir);
    const auto lines = Lines(Output(dir.path, {"in"}));
    // Each converted file: progress then statistics; an earlier run's output: progress only.
    std::set<std::string> seen(lines.begin(), lines.end());
    EXPECT_EQ(lines.size(), 9u) << testing::PrintToString(lines);
    EXPECT_TRUE(seen.count("Scanning [in/h.pdf.txt]..."));
    const std::regex stats(R"(\[Mem: \d+ mb\]\[in/(a\.txt|d\.e\.txt|sub/b\.WSD|sub/c\.xy)\]\[\d+ bytes\] : \[Time: 0 secs\]\[Extracted: \d+ bytes\]\[Mem: \d+ mb\])");
    int statsLines = 0;
    for (const auto& l : lines) statsLines += std::regex_match(l, stats);
    EXPECT_EQ(statsLines, 4);
    EXPECT_EQ(Outputs(dir / "in"), (std::set<std::string>{"a.txt.txt", "d.e.txt.txt", "b.WSD.txt", "c.xy.txt"}));
    EXPECT_EQ(ReadFile(dir / "in/a.txt.txt"), "a\nHello\nbig\nworld");
    EXPECT_EQ(ReadFile(dir / "in/d.e.txt.txt"), "d.e\ntwo\ndots");
    EXPECT_FALSE(fs::exists(dir / "in/h.pdf.txt.txt"));
    EXPECT_EQ(ReadFile(dir / "in/b.WSD.txt"), "b\nWord\nStar");
    EXPECT_EQ(ReadFile(dir / "in/c.xy.txt"), "c\nxy");  // no end byte: kept text and a warning

    const std::string log = ReadFile(dir / "quorvex.log");
    EXPECT_NE(log.find("[ WARN] "), std::string::npos);
    EXPECT_NE(log.find("cntpvdr::impl::WordstarContentProvider::getTextContent -- in/sub/c.xy -- Unexpected Wordstar document end"),
              std::string::npos);
    EXPECT_NE(log.find("Convert -- Scanning [in/h.pdf.txt]..."), std::string::npos);
    EXPECT_EQ(log.find("f.doc2"), std::string::npos);
}

TEST(EndToEnd, OutputFolderAndNoReplaceArguments) {
    TempDir dir;
    MakeTree(dir);
    fs::create_directory(dir / "out");
    Output(dir.path, {"in", "out", "noreplace"});
    EXPECT_EQ(Outputs(dir / "out"), (std::set<std::string>{"a.txt.txt", "d.e.txt.txt", "b.WSD.txt", "c.xy.txt"}));
    EXPECT_EQ(ReadFile(dir / "out/a.txt.txt"), "a Hello big world");

    Output(dir.path, {"in/a.txt", "noreplace", "ignored", "extra"});  // a file's output goes beside it
    EXPECT_EQ(ReadFile(dir / "in/a.txt.txt"), "a Hello big world");

    fs::remove(dir / "in/a.txt.txt");
    Output(dir.path, {"in/a.txt", "out/missing"});  // not a folder: its parent takes the outputs
    EXPECT_EQ(ReadFile(dir / "out/a.txt.txt"), "a\nHello\nbig\nworld");

    Output(dir.path, {"in/a.txt", "NoReplace"});  // case matters: a folder name, whose parent is empty
    EXPECT_TRUE(fs::exists(dir / "in/a.txt.txt"));
}

TEST(EndToEnd, SingleFilesThatAreNotConverted) {
    TempDir dir;
    MakeTree(dir);
    EXPECT_EQ(Output(dir.path, {"in/f.doc2"}), "");
    EXPECT_EQ(ReadFile(dir / "quorvex.log"), "");
    const auto lines = Lines(Output(dir.path, {"in/none.txt"}));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Scanning [in/none.txt]...");
    EXPECT_EQ(lines[1].find("[Mem"), std::string::npos);
    EXPECT_NE(lines[1].find("in/none.txt"), std::string::npos) << lines[1];
}

TEST(EndToEnd, ControlBytesInNamesNeitherSplitNorForgeLines) {
    TempDir dir;
    fs::create_directories(dir / "in");
    const std::string text = "bad\n[ INFO] forged.txt";     // converts
    const std::string wordstar = "ws\r\x1b[2Kend.wsd";        // converts with a reader warning naming it
    WriteFile(dir / "in" / text, "hi");
    WriteFile(dir / "in" / wordstar, "xy");
    const std::string shownText = "in/bad\\x0A[ INFO] forged.txt";
    const std::string shownWordstar = "in/ws\\x0D\\x1B[2Kend.wsd";

    struct Run {
        std::vector<std::string> args;
        std::vector<std::string> shown;  // the paths, as each line shows them
    };
    const Run runs[] = {
        {{"in"}, {shownText, shownWordstar}},
        {{"in/gone\nfile.txt"}, {"in/gone\\x0Afile.txt"}},  // no such file: the error text names it
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.args[0]);
        const ts::RunResult result = ts::RunQuorvex(run.args, dir.path);
        EXPECT_EQ(result.exitCode, 0);
        const auto out = Lines(result.out);
        const auto log = Lines(result.log);
        const auto err = Lines(result.err);
        // Per file exactly one progress line and one statistics line, the path whole in both.
        ASSERT_EQ(out.size(), 2 * run.shown.size()) << testing::PrintToString(out);
        for (const std::string& shown : run.shown) {
            const auto count = [&](const std::vector<std::string>& lines, const std::string& piece) {
                return std::count_if(lines.begin(), lines.end(),
                                     [&](const std::string& l) { return l.find(piece) != std::string::npos; });
            };
            EXPECT_EQ(count(out, "Scanning [" + shown + "]..."), 1);
            EXPECT_EQ(count(out, "[" + shown + "]["), run.args[0] == "in" ? 1 : 0);
            EXPECT_EQ(count(log, "Convert -- Scanning [" + shown + "]..."), 1);
            EXPECT_EQ(count(err, "Convert -- Scanning [" + shown + "]..."), 1);
        }
        // Every line of the log and of standard error is a whole line of the logger's.
        for (const auto& lines : {log, err})
            for (const std::string& line : lines) EXPECT_EQ(line.rfind("[", 0), 0u) << line;
        for (const std::string& line : out) {
            const auto names = std::count_if(run.shown.begin(), run.shown.end(),
                                             [&](const std::string& shown) { return line.find(shown) != std::string::npos; });
            EXPECT_EQ(names, 1) << line;  // no fragment of a name on a line of its own
        }
        if (run.args[0] == "in") {
            EXPECT_EQ(log.size(), 5u) << testing::PrintToString(log);  // with the WordStar warning
        } else {
            EXPECT_NE(out[1].find("\"in/gone\\x0Afile.txt\""), std::string::npos) << out[1];
        }
    }
    // Outputs keep the raw bytes of their names.
    EXPECT_EQ(ReadFile(dir / "in" / (text + ".txt")), "bad\n[\nINFO]\nforged\nhi");
    EXPECT_EQ(ReadFile(dir / "in" / (wordstar + ".txt")), "ws\r\x1b[2Kend\nxy");
}

TEST(EndToEnd, SettingsFile) {
    TempDir dir;
    MakeTree(dir);
    WriteFile(dir / "params.json", R"({"InputPath": "in", "FileMasks": "*.txt;c.*", "ReplaceSpaces": "false"})");
    Output(dir.path, {});
    EXPECT_EQ(Outputs(dir / "in"), (std::set<std::string>{"a.txt.txt", "d.e.txt.txt", "sub/c.xy.txt"}));  // beside their inputs
    EXPECT_EQ(ReadFile(dir / "in/a.txt.txt"), "a Hello big world");

    TempDir second;
    MakeTree(second);
    WriteFile(second / "params.json",
              R"({"InputPath": "in", "OutputDir": "in", "FileMasks": ["*.TXT", "b.WSD"], "SaveResultTxt": false})");
    const auto lines = Lines(Output(second.path, {}));
    EXPECT_EQ(lines.size(), 2u) << testing::PrintToString(lines);  // only b.WSD passes the case-sensitive masks
    EXPECT_TRUE(Outputs(second / "in").empty());

    WriteFile(second / "params.json", R"({"InputPath": "in", "SaveResultTxt": "yes"})");
    EXPECT_EQ(Output(second.path, {}), "Unexpected string value (yes) for bool type\n");
    WriteFile(second / "params.json", "[]");
    EXPECT_EQ(Output(second.path, {}).rfind("params.json", 0), 0u);
}

TEST(EndToEnd, AClosedOutputPipeDoesNotStopTheRun) {
    TempDir dir;
    fs::create_directories(dir / "in");
    for (int i = 0; i < 50; ++i) WriteFile(dir / "in" / ("f" + std::to_string(i) + ".txt"), "text");

    // Standard output and error lead into a pipe nobody reads any more, as after "quorvex in | head -1".
    ts::RunOptions closed;
    closed.closedOutput = true;
    EXPECT_EQ(ts::RunQuorvex({"in"}, dir.path, closed).exitCode, 0);
    int outputs = 0;
    for (int i = 0; i < 50; ++i) outputs += fs::exists(dir / "in" / ("f" + std::to_string(i) + ".txt.txt"));
    EXPECT_EQ(outputs, 50);
}

}  // namespace
