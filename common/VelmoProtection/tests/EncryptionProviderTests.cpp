/*
 * Runs the protection provider end to end and compares the file's bytes with the plain content,
 * fixed vectors or a snapshot taken before the call. Files are in memory except where disk
 * behaviour matters, so a test can look straight into file->stream->data. Since encrypt and
 * decrypt return nothing, failures are recognised by unchanged bytes together with a message in a
 * LogCapture, which must be created before the call it watches. Key derivation is slow, so tests
 * share one provider unless they need their own password, tenant or derivation count.
 */
#include <gtest/gtest.h>

#include "Common/File.h"
#include "HexBytes.h"
#include "TestSupport/TestSupport.h"
#include "impl/EncryptionProviderOld.h"
#include "impl/ProtectionTrailer.h"

using namespace testing_support;
using namespace ts;
using sprot::impl::FileEncrpytionProviderOld;

namespace {

// plain is literal text, while protectedHex is the whole protected file, transformed content and
// trailer together.
struct ProtectedVector {
    const char* password;
    std::int32_t tenant;
    const char* plain;
    std::vector<std::int32_t> ids;
    const char* protectedHex;
};

const ProtectedVector Vectors[] = {
#include "ProtectedVectors.inc"
};

// One derivation for the whole suite: 50,000 iterations each.
std::shared_ptr<sprot::IEncryptionProvider> Provider() {
    // The static is built on the first call and then shared, so no test may rely on its key being
    // still underived.
    static const auto provider = FileEncrpytionProviderOld::create("", 0);
    return provider;
}

std::shared_ptr<MemoryFile> Memory(const Bytes& content) { return std::make_shared<MemoryFile>(content); }

TEST(EncryptionProvider, WritesTheFileFormatByteForByte) {
    for (const ProtectedVector& v : Vectors) {
        SCOPED_TRACE(v.plain);
        // Password and tenant both shape the expected bytes, so the shared provider cannot serve
        // here.
        const auto provider = FileEncrpytionProviderOld::create(v.password, v.tenant);
        ASSERT_TRUE(provider);
        const auto file = Memory(FromText(v.plain));
        provider->encrypt(file, v.ids);
        EXPECT_EQ(ToHex(file->stream->data), v.protectedHex);

        const sprot::EncryptionInfo info = provider->getEncryptionInfo(file);
        EXPECT_EQ(info.method, 1);
        // contentSize leaves the trailer out, so it equals the plain length although the stream is
        // longer by 45 bytes plus 4 for each id.
        EXPECT_EQ(info.contentSize, std::string(v.plain).size());

        provider->decrypt(file);
        EXPECT_EQ(file->stream->data, FromText(v.plain));
    }
}

TEST(EncryptionProvider, DerivesItsKeyOnceAndOnlyWhenACipherNeedsIt) {
    const auto protectedFile = Memory(Pattern(100));
    Provider()->encrypt(protectedFile, {1});
    // Taken after the shared provider has encrypted, so its own derivation is already in the count
    // and cannot disturb the comparison below.
    const std::uint64_t before = sprot::impl::KeyDerivationCount();

    const auto provider = FileEncrpytionProviderOld::create("pw", 0);
    const auto plainFile = Memory(Pattern(40));
    EXPECT_EQ(provider->getEncryptionInfo(protectedFile).method, 1);
    EXPECT_EQ(provider->getEncryptionInfo(plainFile).method, 0);
    EXPECT_EQ(provider->getContentHash(protectedFile->stream).size(), 20u);
    EXPECT_EQ(sprot::impl::KeyDerivationCount(), before) << "reading trailers needs no key";

    // Four cipher operations on one provider must raise the count by one in total: the first
    // derives the key and the other three reuse it.
    provider->encrypt(plainFile, {});
    provider->decrypt(plainFile);
    provider->encryptContent(plainFile);
    provider->decryptContent(plainFile);
    EXPECT_EQ(plainFile->stream->data, Pattern(40));
    EXPECT_EQ(sprot::impl::KeyDerivationCount(), before + 1);
}

TEST(EncryptionProvider, RoundTripsEverySmallSize) {
    // Starts at 1 because encrypt refuses empty content. The range crosses the 16-byte block
    // boundary several times and includes contents shorter than one block.
    for (std::size_t size = 1; size <= 70; ++size) {
        const Bytes plain = Pattern(size);
        const auto file = Memory(plain);
        Provider()->encrypt(file, {});
        ASSERT_EQ(file->stream->data.size(), size + 45) << size;
        // The transformed part starts at 0 and never matches the plain bytes at the start.
        EXPECT_NE(file->stream->data[0], plain[0]) << size;
        Provider()->decrypt(file);
        ASSERT_EQ(file->stream->data, plain) << size;
    }
}

TEST(EncryptionProvider, RoundTripsLargeFilesOnDisk) {
    TempDir dir;
    // The sizes surround the cap of 1,000,000 transformed bytes, itself a multiple of 16 (62,500
    // blocks). 999,999 lies just under it and is cut to 999,984; 1,000,017 lies past it by more
    // than a block and still stops at 1,000,000.
    for (const std::size_t size : {4097u, 999999u, 1000000u, 1000001u, 1000017u, 3000000u}) {
        SCOPED_TRACE(size);
        const boost::filesystem::path path = dir.path / "file.bin";
        const Bytes plain = Pattern(size);
        WriteFile(path, plain);
        const auto file = std::make_shared<cmn::FSFile>(path);

        Provider()->encrypt(file, {3});
        const Bytes protectedBytes = ReadFileBytes(path);
        // One id makes the trailer 45 + 4 = 49 bytes.
        ASSERT_EQ(protectedBytes.size(), size + 49);
        sprot::impl::ProtectionTrailer trailer;
        ASSERT_TRUE(trailer.read(file->Open()));
        // Capped first, then rounded down to whole blocks: 4097 gives 4096, and 3,000,000 gives
        // 1,000,000.
        const std::size_t processed = std::min<std::size_t>(size, 1000000) / 16 * 16;
        EXPECT_EQ(trailer.processedSize, processed);
        // Past the processed prefix every content byte stays as it was.
        EXPECT_TRUE(std::equal(plain.begin() + static_cast<std::ptrdiff_t>(processed), plain.end(),
                               protectedBytes.begin() + static_cast<std::ptrdiff_t>(processed)));
        EXPECT_FALSE(std::equal(plain.begin(), plain.begin() + 64, protectedBytes.begin()));

        Provider()->decrypt(file);
        EXPECT_EQ(ReadFileBytes(path), plain);
    }
}

// Ten bytes hold no whole 16-byte block, so the usual cut would leave them all readable. Instead
// byte i is XORed with KeySalt[i], and processedSize records 10 rather than 0. Two ids make the
// trailer 45 + 8 = 53 bytes.
TEST(EncryptionProvider, ShortContentsAreXoredWithTheSalt) {
    const Bytes plain = Pattern(10);
    const auto file = Memory(plain);
    Provider()->encrypt(file, {5, 9});
    ASSERT_EQ(file->stream->data.size(), 10u + 53u);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(file->stream->data[i], plain[i] ^ sprot::impl::KeySalt[i]);
    sprot::impl::ProtectionTrailer trailer;
    ASSERT_TRUE(trailer.read(file->stream));
    EXPECT_EQ(trailer.processedSize, 10u);
}

TEST(EncryptionProvider, ReportsPlainFilesAsNotProtected) {
    // Sizes 0 and 3 cannot even hold the four-byte length field. The 100-byte pattern ends in A0
    // A7 AE B5, which read as a length is 0xB5AEA7A0, far beyond the file.
    for (const std::size_t size : {0u, 3u, 100u}) {
        const sprot::EncryptionInfo info = Provider()->getEncryptionInfo(Memory(Pattern(size)));
        EXPECT_EQ(info.method, 0);
        EXPECT_EQ(info.contentSize, 0u);
    }
}

TEST(EncryptionProvider, ContentHashComesFromTheTrailerOnceProtected) {
    // At 3000 bytes the fingerprint covers the first and last 1024 bytes, which encryption
    // rewrites. An equal hash afterwards can therefore not come from hashing the stream again; it
    // has to be the one stored in the trailer.
    const Bytes plain = Pattern(3000);
    const auto file = Memory(plain);
    const std::vector<std::uint8_t> before = Provider()->getContentHash(file->stream);
    ASSERT_EQ(before.size(), 20u);
    Provider()->encrypt(file, {});
    EXPECT_EQ(Provider()->getContentHash(file->stream), before);
}

TEST(EncryptionProvider, RefusesWhatItCannotDoAndSaysSo) {
    LogCapture log;
    const Bytes plain = Pattern(40);

    const auto twice = Memory(plain);
    Provider()->encrypt(twice, {});
    const Bytes once = twice->stream->data;
    // A second pass would transform the content again and add another trailer, so encrypt must
    // detect the first trailer and leave the bytes alone.
    Provider()->encrypt(twice, {});
    EXPECT_EQ(twice->stream->data, once);

    // Empty content is refused outright: no trailer may appear on it.
    const auto empty = Memory({});
    Provider()->encrypt(empty, {});
    EXPECT_TRUE(empty->stream->data.empty());

    const auto plainFile = Memory(plain);
    Provider()->decrypt(plainFile);
    EXPECT_EQ(plainFile->stream->data, plain);

    const std::string text = log.Text();
    EXPECT_NE(text.find("EncryptionProviderOld.cpp:"), std::string::npos);
    // The log line carries the qualified function name before the message, and the space before
    // the newline in the encrypt failure text is part of what is matched.
    EXPECT_NE(text.find(" sprot::impl::FileEncrpytionProviderOld::encrypt -- Stream is already encrypted\n"),
              std::string::npos);
    EXPECT_NE(text.find(" sprot::impl::FileEncrpytionProviderOld::encrypt -- Failed to encrypt stream \n"),
              std::string::npos);
    EXPECT_NE(text.find(" sprot::impl::FileEncrpytionProviderOld::decrypt -- Stream is not encrypted\n"),
              std::string::npos);
    EXPECT_NE(text.find("[ WARN]"), std::string::npos);
}

TEST(EncryptionProvider, DecryptFollowsTheTenantRule) {
    struct Case {
        std::int32_t protector, reader;
        bool decrypted;
    };
    // Of these pairs only 7 read by 5 is refused: both tenants are positive and they differ. A
    // zero or negative tenant on either side, or equal tenants, lets decryption go on.
    const Case cases[] = {{7, 5, false}, {7, 0, true}, {7, 7, true}, {0, 5, true}, {-1, 5, true}, {7, -3, true}};
    const Bytes plain = Pattern(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.protector) + " -> " + std::to_string(c.reader));
        LogCapture log;
        const auto file = Memory(plain);
        // Both providers use the same password, so the tenant alone decides whether the plain
        // bytes come back.
        FileEncrpytionProviderOld::create("pw", c.protector)->encrypt(file, {});
        const Bytes protectedBytes = file->stream->data;
        FileEncrpytionProviderOld::create("pw", c.reader)->decrypt(file);
        EXPECT_EQ(file->stream->data, c.decrypted ? plain : protectedBytes);
        if (!c.decrypted) {
            EXPECT_NE(log.Text().find("Stream is encrypted by different tenant -- 7 (stream) != 5\n"), std::string::npos);
        }
    }
}

TEST(EncryptionProvider, ContentOperationsTransformWithoutATrailer) {
    const Bytes plain = Pattern(40);
    const auto file = Memory(plain);
    Provider()->encryptContent(file);
    EXPECT_EQ(file->stream->data.size(), 40u);
    EXPECT_NE(file->stream->data, plain);
    // Without a trailer nothing marks the file as protected, so the caller has to remember that
    // its content is transformed.
    EXPECT_EQ(Provider()->getEncryptionInfo(file).method, 0);
    // The same cut as encrypt: bytes 32 to 39 keep their value.
    EXPECT_TRUE(std::equal(plain.begin() + 32, plain.end(), file->stream->data.begin() + 32));
    // No processedSize was stored, so the cut has to follow from the size again: 40 / 16 * 16 =
    // 32, the same as when encrypting.
    Provider()->decryptContent(file);
    EXPECT_EQ(file->stream->data, plain);

    LogCapture log;
    Provider()->encryptContent(Memory({}));
    Provider()->decryptContent(Memory({}));
    const std::string text = log.Text();
    EXPECT_NE(text.find("encryptContent -- Failed to encrypt stream \n"), std::string::npos);
    EXPECT_NE(text.find("decryptContent -- Failed to decrypt stream\n"), std::string::npos);
}

// Nothing checks the password: decrypt transforms the bytes with the wrong key and still removes
// the trailer. The file ends at 64 bytes that are not the plain ones, and can no longer be
// recognised as protected.
TEST(EncryptionProvider, AWrongPasswordGivesOtherBytesNotAFailure) {
    const Bytes plain = Pattern(64);
    const auto file = Memory(plain);
    FileEncrpytionProviderOld::create("right", 0)->encrypt(file, {});
    FileEncrpytionProviderOld::create("wrong", 0)->decrypt(file);
    EXPECT_EQ(file->stream->data.size(), plain.size());
    EXPECT_NE(file->stream->data, plain);
}

// Faults injected in the middle of encrypt and decrypt: the file must stay exactly as it was.
TEST(EncryptionProvider, FailedStepsLeaveTheFileAsItWas) {
    const Bytes plain = Pattern(100);
    // The protected bytes are made on a stream without faults, so the decrypt cases start from a
    // good file.
    const auto reference = Memory(plain);
    Provider()->encrypt(reference, {1});
    const Bytes protectedBytes = reference->stream->data;

    // A budget or read limit of -1 and a resizeError of 0 leave that fault off, so each case
    // breaks one operation.
    struct Case {
        const char* name;
        bool protectFirst;  // the fault hits decrypt; otherwise encrypt
        std::int64_t writeBudget;
        std::int64_t maxRead;
        int resizeError;
        const char* message;
    };
    // Of the 100 bytes, 96 are transformed. A budget of 10 therefore stops inside the prefix
    // write, while 100 lets the prefix through and leaves 4 bytes for the trailer, after which the
    // 96 bytes must be put back.
    const Case cases[] = {
        {"encrypt: prefix write fails", false, 10, -1, 0, "encrypt -- Failed to encrypt stream \n"},
        {"encrypt: trailer write fails", false, 100, -1, 0, "encrypt -- Failed to encrypt stream \n"},
        {"encrypt: short read", false, -1, 50, 0, "encrypt -- Failed to encrypt stream \n"},
        {"decrypt: short read", true, -1, 50, 0, "decrypt -- Failed to decrypt stream\n"},
        {"decrypt: write fails", true, 0, -1, 0, "decrypt -- Failed to decrypt stream\n"},
        {"decrypt: resize fails", true, -1, -1, 28, "decrypt -- Failed to decrypt stream\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const auto file = Memory(c.protectFirst ? protectedBytes : plain);
        MemoryStream& stream = *file->stream;
        const Bytes before = stream.data;
        // Faults are set after the content is in place and the snapshot taken, so they hit nothing
        // but the call under test.
        stream.maxRead = c.maxRead;
        stream.resizeError = c.resizeError;
        stream.writeBudget = c.writeBudget;
        if (c.protectFirst)
            Provider()->decrypt(file);
        else
            Provider()->encrypt(file, {1});
        // A trailer write that fell short left four bytes beyond the content: encrypt cuts them off.
        EXPECT_EQ(stream.data, before);
        EXPECT_NE(log.Text().find(c.message), std::string::npos);
    }
}

TEST(EncryptionProvider, DecryptOfAnEmptyContentLeavesTheEmptyFile) {
    LogCapture log;
    sprot::impl::ProtectionTrailer trailer;
    const auto file = Memory({});
    // A default record has no ids, so the file is 45 bytes of trailer and nothing else.
    ASSERT_TRUE(trailer.append(file->stream));
    Provider()->decrypt(file);
    // The trailer is removed even though the log reports a failure, unlike the failed steps above,
    // which keep the file whole.
    EXPECT_TRUE(file->stream->data.empty());
    EXPECT_NE(log.Text().find("decrypt -- Failed to decrypt stream\n"), std::string::npos);
}

TEST(EncryptionProvider, FilesThatCannotBeOpenedFailWithThePath) {
    TempDir dir;
    const auto missing = std::make_shared<cmn::FSFile>(dir.path / "missing.txt");
    // Opening fails with an exception, not with method 0, so a missing file is not mistaken for an
    // unprotected one.
    EXPECT_EQ(ErrorText<std::runtime_error>([&] { Provider()->getEncryptionInfo(missing); }),
              "Failed to open file " + (dir.path / "missing.txt").string());
    // The path is a directory here; encrypt too lets the open failure reach the caller instead of
    // just logging it.
    EXPECT_THROW(Provider()->encrypt(std::make_shared<cmn::FSFile>(dir.path), {}), std::runtime_error);
}

}  // namespace

namespace {

TEST(EncryptionProvider, DecryptRefusesATrailerLongerThanTheFile) {
    // The shortest accepted trailer states 41 bytes, but its count and hash take 45: cutting
    // 45 bytes off a 41-byte file is impossible, so nothing changes.
    const auto file = Memory({});
    ASSERT_TRUE(sprot::impl::ProtectionTrailer{}.append(file->stream));
    Bytes& data = file->stream->data;
    // Drops the length field and the last 4 hash bytes (45 - 8 = 37); the 4 bytes added next state
    // 41, the new file size, in little-endian order.
    data.resize(37);
    data.insert(data.end(), {41, 0, 0, 0});
    const Bytes before = data;
    LogCapture log;
    Provider()->decrypt(file);
    EXPECT_EQ(data, before);
    EXPECT_NE(log.Text().find("decrypt -- Failed to decrypt stream\n"), std::string::npos);
}

}  // namespace
