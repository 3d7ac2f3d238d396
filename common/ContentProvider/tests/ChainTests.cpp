/*
 * Tests the provider chain from its parts up: the stem, the guard around a reader, the squeezing
 * of spaces, the order of calls, the lookup by extension, and last a real text file through the
 * whole chain. Chain members get the same string in turn and add to it or edit it, so the text
 * tests start from a chosen string and compare what is left in it.
 */
#include <algorithm>
#include <stdexcept>

#include <gtest/gtest.h>

#include "ContentProvider/Composer.h"
#include "ContentProvider/ContentResolver.h"
#include "ReaderSupport.h"
#include "ReaderTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "TextContentProvider.h"
#include "WordstarContentProvider.h"

namespace {

using ts::TempDir;

std::string StemOf(const std::string& path, std::string text = {}) {
    cntpvdr::FileNameProvider provider(std::make_shared<cmn::FSFile>(path));
    provider.getTextContent(text);
    return text;
}

TEST(FileNameProvider, JoinsTheStem) {
    EXPECT_EQ(StemOf("/in/Report.final.docx"), "Report.final");
    EXPECT_EQ(StemOf("/in/notes"), "notes");
    // A name that is all extension has an empty stem, unlike std::filesystem, which would give
    // .txt.
    EXPECT_EQ(StemOf("/in/.txt"), "");
    EXPECT_EQ(StemOf("/in.d/x"), "x");
    EXPECT_EQ(StemOf("/in/caf\xc3\xa9.txt"), "caf\xc3\xa9");
    EXPECT_EQ(StemOf("/in/bad\xff.txt"), "bad");  // ill-formed bytes are dropped
    EXPECT_EQ(StemOf("/in/b.txt", "a"), "a b");
}

TEST(GuardReader, KeepsWhatWasAppendedAndLogsOneEscapedLine) {
    ts::LogCapture log;
    const ts::MemoryFile file("/in/a\nb.docx", std::string_view("x"));
    std::string text = "stem";
    // The text grows before the throw: GuardReader must swallow the exception, log it and leave
    // the appended part in place.
    cntpvdr::impl::GuardReader(file, "cntpvdr::impl::Some::getTextContent", [&] {
        text += " kept";
        throw std::runtime_error("Can't get stream of word/doc\n[ INFO] forged.xml");
    });
    EXPECT_EQ(text, "stem kept");
    const std::string logged = log.Text();
    EXPECT_NE(logged.find("cntpvdr::impl::Some::getTextContent -- /in/a\\x0Ab.docx -- Can't get stream of "
                          "word/doc\\x0A[ INFO] forged.xml\n"),
              std::string::npos)
        << logged;
    // The line breaks in the path and in the message are both escaped, so the single newline is
    // the one that ends the log line.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
}

TEST(NormalizationProvider, CollapsesRunsOfSpacesOnly) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a   b", "a b"}, {" \t ", " \t "}, {"\n\n", "\n\n"}, {"", ""}, {"   ", " "}, {"  a  ", " a "},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        cntpvdr::NormalizationProvider().getTextContent(text);
        EXPECT_EQ(text, c.out);
    }
}

// Records the order in which the chain calls its members.
template <char Tag>
struct Recorder : cntpvdr::IContentProvider {
    void getTextContent(std::string& text) override { text.push_back(Tag); }
};
struct Thrower : cntpvdr::IContentProvider {
    explicit Thrower(std::shared_ptr<cmn::IFile> f) : file(std::move(f)) {}
    void getTextContent(std::string&) override { throw std::runtime_error("stop"); }
    std::shared_ptr<cmn::IFile> file;
};

TEST(Composer, CallsMembersInOrderAndStopsAtAFailure) {
    auto file = std::make_shared<cmn::FSFile>("x");
    cntpvdr::Composer<Recorder<'a'>, Recorder<'b'>, Recorder<'c'>, Recorder<'d'>> chain(file);
    std::string text;
    chain.getTextContent(text);
    EXPECT_EQ(text, "abcd");

    cntpvdr::Composer<Recorder<'a'>, Thrower, Recorder<'c'>, Recorder<'d'>> failing(file);
    // The two are this local and Thrower's member; the first chain, still alive, adds none because
    // Recorder keeps no file.
    EXPECT_EQ(file.use_count(), 2);  // the member that keeps a file holds a copy
    text.clear();
    EXPECT_THROW(failing.getTextContent(text), std::runtime_error);
    // Only the member before Thrower ran; its text stays, as nothing rolls back.
    EXPECT_EQ(text, "a");
}

TEST(ContentResolver, FindsRowsByLowerCasedExtension) {
    using cntpvdr::impl::FindProviderInfo;
    const auto* txt = FindProviderInfo("/d/a.txt");
    ASSERT_NE(txt, nullptr);
    // Comparing pointers shows that each spelling reaches the very same row, not just an equal
    // one.
    EXPECT_EQ(FindProviderInfo("/d/A.TXT"), txt);
    EXPECT_EQ(FindProviderInfo("/d/.txt"), txt);
    EXPECT_EQ(FindProviderInfo("/d/report.docx.txt"), txt);
    EXPECT_NE(FindProviderInfo("/d/a.wsd"), nullptr);
    EXPECT_NE(FindProviderInfo("/d/b.XY"), nullptr);
    // A dot in a directory name does not count, so x.txt/readme finds nothing although a.txt has a
    // row; the non-ASCII bytes after TXT likewise make it another extension.
    for (const char* none : {"/d/notes", "/d/notes.", "/d/x.txt/readme", "/d/archive.tar.gz", "/d/a.TXT\xc3\x89",
                             "/d/..", "/d/."})
        EXPECT_EQ(FindProviderInfo(none), nullptr) << none;
}

TEST(ContentResolver, MakesAChainOrNothing) {
    cntpvdr::impl::ContentResolver resolver;
    EXPECT_EQ(resolver.getProvider(nullptr), nullptr);
    EXPECT_EQ(resolver.getProvider(std::make_shared<cmn::FSFile>("/d/a.unknown")), nullptr);
    EXPECT_NE(resolver.getProvider(std::make_shared<cmn::FSFile>("/d/a.Txt")), nullptr);
}

TEST(Chain, TextFileGivesStemThenNormalisedContent) {
    TempDir dir;
    ts::WriteFile(dir / "Report.txt", "Hello  world");
    // The resolver is a temporary gone after this statement, so the chain must not depend on it.
    auto chain = cntpvdr::impl::ContentResolver().getProvider(std::make_shared<cmn::FSFile>(dir / "Report.txt"));
    std::string text;
    chain->getTextContent(text);
    EXPECT_EQ(text, "Report Hello world");
}

}  // namespace
