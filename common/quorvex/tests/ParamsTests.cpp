/*
 * Tests the settings reader, mostly by feeding JSON literals to ParseParams: Parse returns the
 * filled Params, and ErrorOf the text of the exception. The last test goes through LoadParams with
 * real paths. Several error texts are compared in full, so rewording a message in the reader means
 * changing it here too.
 */
#include <gtest/gtest.h>

#include "Params.h"
#include "TestSupport/ErrorText.h"
#include "TestSupport/Files.h"

namespace {

// Takes the text by value because the parser overwrites its input; each call gets its own writable
// copy.
Params Parse(std::string text) { return ParseParams(text); }

std::string ErrorOf(std::string text) {
    return ts::ErrorText<std::runtime_error>([&] { ParseParams(text); });
}

TEST(Params, ReadsTheUsageExample) {
    const Params p = Parse(R"({
    "InputPath": "C:/",
    "OutputDir": "C:/output_txt",
    "SaveResultTxt": true,
    "FileMasks": ["*.pdf", "*.docx"],
    "ReplaceSpaces" : true
})");
    EXPECT_EQ(p.InputPath, "C:/");
    // An empty optional never equals a plain value, so this also checks that the field is set.
    EXPECT_EQ(p.OutputDir, "C:/output_txt");
    EXPECT_EQ(p.SaveResultTxt, true);
    EXPECT_EQ(p.FileMasks, (std::vector<std::string>{"*.pdf", "*.docx"}));
    EXPECT_EQ(p.ReplaceSpaces, true);
}

TEST(Params, DefaultsAndNullsLeaveFieldsAbsent) {
    // Covers both ways to stay unset: ReplaceSpaces is left out, the others are null. The
    // lower-case "inputpath" must not count as InputPath.
    const Params p = Parse(R"({"InputPath": null, "OutputDir": null, "SaveResultTxt": null, "FileMasks": null,
                               "inputpath": "x", "Other": [1, 2]})");
    EXPECT_EQ(p.InputPath, "");
    EXPECT_FALSE(p.OutputDir);
    EXPECT_FALSE(p.SaveResultTxt);
    EXPECT_FALSE(p.FileMasks);
    EXPECT_FALSE(p.ReplaceSpaces);
}

TEST(Params, FirstOfARepeatedKeyCounts) {
    const Params p = Parse(R"({"OutputDir": "a", "OutputDir": null, "InputPath": "x\u00e9\u0000tail"})");
    EXPECT_EQ(p.OutputDir, "a");
    EXPECT_EQ(p.InputPath, "x\xc3\xa9");  // up to the first NUL
}

TEST(Params, BoolValues) {
    struct Case {
        const char* json;
        bool value;
    } cases[] = {{"0", false}, {"7", true}, {"-1", true}, {"false", false}, {"true", true},
                 {"\"true\"", true}, {"\"false\"", false}};
    for (const Case& c : cases) {
        // Puts the same value under both bool keys, so each field's conversion is checked.
        const Params p = Parse(std::string(R"({"SaveResultTxt": )") + c.json + R"(, "ReplaceSpaces": )" + c.json + "}");
        EXPECT_EQ(p.SaveResultTxt, c.value) << c.json;
        EXPECT_EQ(p.ReplaceSpaces, c.value) << c.json;
    }
    EXPECT_EQ(ErrorOf(R"({"SaveResultTxt": "True"})"), "Unexpected string value (True) for bool type");
    // 2147483648 is one more than the largest 32-bit int, while 1.0 and 1e2 are stored as doubles
    // despite being whole.
    for (const char* bad : {"2147483648", "1.0", "1e2", "{}", "[]"}) {
        EXPECT_EQ(ErrorOf(std::string(R"({"ReplaceSpaces": )") + bad + "}"), "Unexpected type for bool value") << bad;
    }
}

TEST(Params, FileMaskForms) {
    struct Case {
        const char* json;
        std::vector<std::string> masks;
    } cases[] = {
        {R"("*.pdf;;*.docx")", {"*.pdf", "*.docx"}},
        {R"(";*.pdf")", {"", "*.pdf"}},
        {R"("*.pdf;")", {"*.pdf", ""}},
        {R"("")", {""}},
        {R"([])", {}},
        {R"(["a", null, "b"])", {"a", "", "b"}},
        {R"(5)", {}},
        {R"({"x": 1})", {}},
    };
    for (const Case& c : cases) {
        const Params p = Parse(std::string(R"({"FileMasks": )") + c.json + "}");
        // Must stop the test on failure, since the next line dereferences the optional. Even 5 and
        // an object give a present, empty list.
        ASSERT_TRUE(p.FileMasks) << c.json;
        EXPECT_EQ(*p.FileMasks, c.masks) << c.json;
    }
}

TEST(Params, SyntaxErrorsCarryCodeAndOffset) {
    // The numbers are RapidJSON's parse error codes: 1 for an empty document, 2 for more text
    // after the root, 3 for an invalid value. Offset 3 lies past the two spaces and the newline.
    EXPECT_EQ(ErrorOf(""), "Invalid json -- err: 1 offs: 0");
    EXPECT_EQ(ErrorOf("  \n"), "Invalid json -- err: 1 offs: 3");
    EXPECT_EQ(ErrorOf("\xEF\xBB\xBF{}"), "Invalid json -- err: 3 offs: 0");
    EXPECT_EQ(ErrorOf("{} {}").substr(0, 24), "Invalid json -- err: 2 o");
}

TEST(Params, WrongShapesAreClearErrors) {
    // The first three are valid JSON whose root is no object; the rest have a value of the wrong
    // type under a known key.
    for (const char* bad : {"[1]", "\"text\"", "3", R"({"InputPath": 5})", R"({"OutputDir": true})",
                            R"({"FileMasks": ["a", 3]})"}) {
        const std::string error = ErrorOf(bad);
        EXPECT_NE(error, "") << bad;
        EXPECT_EQ(error.rfind("params.json", 0), 0u) << error;
    }
}

TEST(Params, LoadParamsNamesAnUnreadableFile) {
    ts::TempDir dir;
    // A directory can be opened but fails the regular-file check, while the missing file fails on
    // opening; both must give the same message.
    boost::filesystem::create_directory(dir / "params.json");
    for (const auto& path : {dir / "params.json", dir / "missing.json"}) {
        EXPECT_EQ(ts::ErrorText<std::runtime_error>([&] { LoadParams(path); }), path.string() + " does not exists");
    }
    ts::WriteFile(dir / "p.json", R"({"InputPath": "in"})");
    EXPECT_EQ(LoadParams(dir / "p.json").InputPath, "in");
}

}  // namespace
