#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Common/File.h"
#include "ContentProvider/ContentResolver.h"
#include "ContentProvider/EncryptionCheckProvider.h"
#include "ReaderTestSupport.h"
#include "impl/EncryptionProviderOld.h"

namespace fs = boost::filesystem;

namespace {

class EncryptionCheck : public ::testing::Test {
protected:
    std::shared_ptr<cmn::IFile> Write(const std::string& name, const std::string& content) {
        return std::make_shared<cmn::FSFile>(dir.Put(name, content));
    }

    std::shared_ptr<cmn::IFile> WriteProtected(const std::string& name, const std::string& content) {
        auto file = Write(name, content);
        // Any password: the check only looks for the trailer.
        sprot::impl::FileEncrpytionProviderOld::create("owner's password", 3)->encrypt(file, {42});
        return file;
    }

    ts::TempDir dir;
};

TEST(EncryptionMethodName, NamesEveryMethodNumber) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "None"}, {1, "Old"}, {2, "Content"}, {3, "Unknown"}, {-1, "Unknown"}};
    for (const auto& [method, name] : cases) EXPECT_STREQ(cntpvdr::EncryptionMethodName(method), name) << method;
}

TEST_F(EncryptionCheck, LetsUnprotectedFilesThroughUntouched) {
    for (const std::string& content : {std::string(), std::string("abc"), std::string(5000, 'x')}) {
        cntpvdr::EncryptionCheckProvider check(Write("plain.txt", content));
        std::string text = "so far";
        check.getTextContent(text);
        EXPECT_EQ(text, "so far") << content.size();
    }
}

TEST_F(EncryptionCheck, RefusesAProtectedFileWithItsPathAndMethod) {
    const auto file = WriteProtected("Report.docx", "quarterly figures, not for the converter");
    cntpvdr::EncryptionCheckProvider check(file);
    std::string text = "so far";
    EXPECT_EQ(ts::ErrorText([&] { check.getTextContent(text); }),
              "Can't get content, " + (dir / "Report.docx").string() + " file is encrypted, method=Old");
    EXPECT_EQ(text, "so far");
}

TEST_F(EncryptionCheck, StopsTheChainBeforeTheNameAndTheReader) {
    cntpvdr::impl::ContentResolver resolver;
    const auto chain = resolver.getProvider(WriteProtected("notes.txt", "secret notes"));
    ASSERT_TRUE(chain);
    std::string text;
    EXPECT_EQ(ts::ErrorText([&] { chain->getTextContent(text); }),
              "Can't get content, " + (dir / "notes.txt").string() + " file is encrypted, method=Old");
    EXPECT_EQ(text, "");

    // The same chain over a plain file goes on to the stem and the text.
    const auto plain = resolver.getProvider(Write("notes.txt", "open notes"));
    plain->getTextContent(text);
    EXPECT_EQ(text, "notes open notes");
}

TEST_F(EncryptionCheck, AFileThatCannotBeOpenedFailsHere) {
    for (const std::string& name : {std::string("missing.txt"), std::string("folder.txt")}) {
        if (name == "folder.txt") fs::create_directory(dir / name);
        cntpvdr::EncryptionCheckProvider check(std::make_shared<cmn::FSFile>(dir / name));
        std::string text;
        EXPECT_EQ(ts::ErrorText([&] { check.getTextContent(text); }), "Failed to open file " + (dir / name).string());
    }
}

TEST_F(EncryptionCheck, DerivesNoKey) {
    const auto protectedFile = WriteProtected("locked.txt", "secret");
    const auto plainFile = Write("open.txt", "open");
    const std::uint64_t before = sprot::impl::KeyDerivationCount();
    cntpvdr::impl::ContentResolver resolver;
    std::string text;
    EXPECT_NE(ts::ErrorText([&] { resolver.getProvider(protectedFile)->getTextContent(text); }), "");
    EXPECT_EQ(ts::ErrorText([&] { resolver.getProvider(plainFile)->getTextContent(text); }), "");
    EXPECT_EQ(text, "open open");
    EXPECT_EQ(sprot::impl::KeyDerivationCount(), before);
}

TEST_F(EncryptionCheck, EveryCheckSharesOneProvider) {
    const auto first = cntpvdr::detail::CheckEncryptionProvider();
    ASSERT_TRUE(first);
    const auto file = Write("f.txt", "x");
    for (int i = 0; i < 1000; ++i) cntpvdr::EncryptionCheckProvider check(file);
    EXPECT_EQ(cntpvdr::detail::CheckEncryptionProvider(), first);
}

}  // namespace
