/*
 * Checks the stream layers that ZIP entries are read and written through: windows over a shared
 * source, password encryption, CRC calculation and chunked copying. The layers wrap an ordinary
 * stream and are tested alone first, then through archives built in memory and opened from a
 * stream. Encryption has a fixed order: password and check byte are set before writing, and a
 * reader must take in the header before any data. The check byte ties the layers together, since
 * an entry derives it from its CRC or its modification time.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ZipTestSupport.h"
#include "zip/ZipArchive.h"
#include "zip/ZipStreams.h"

using namespace ziptest;

namespace {

// Traditional encryption of data as an archive writer would store it: 12 header bytes, then data.
std::string Encrypt(const std::string& data, const char* password, int checkByte) {
    // The check byte must be set before the first write, because it goes into the header that
    // precedes the data. The flush makes the header appear even when the data is empty.
    std::ostringstream out;
    basic_zip_cryptostream<char> crypto(out);
    crypto.crypto().start_with_password(password);
    crypto.crypto().set_check_byte(checkByte);
    crypto.write(data.data(), static_cast<std::streamsize>(data.size()));
    crypto.flush();
    return out.str();
}

}  // namespace

TEST(ZipStreams, WindowsOverOneSourceReadInterleaved) {
    std::istringstream source(NoiseBytes(100000));
    const std::string all = source.str();
    // Both windows move the position of the same source, so each has to keep its own place and
    // return to it before reading.
    auto a = make_isubstream(source, 10, 70000);
    auto b = make_isubstream(source, 50000, 60000);
    std::string gotA, gotB;
    char buffer[1000];
    while (*a || *b) {
        // A short last read sets the fail state but still delivers bytes, so gcount is checked as
        // well. Here 70 reads of 999 give 69930 bytes and the last 70 arrive with a failed read.
        if (a->read(buffer, 999) || a->gcount()) gotA.append(buffer, static_cast<std::size_t>(a->gcount()));
        if (b->read(buffer, 1000) || b->gcount()) gotB.append(buffer, static_cast<std::size_t>(b->gcount()));
    }
    EXPECT_TRUE(gotA == all.substr(10, 70000));
    // The second window runs past the end of the source and ends where the source ends.
    EXPECT_TRUE(gotB == all.substr(50000));
    EXPECT_EQ(make_isubstream(source, 0, 0)->get(), std::char_traits<char>::eof());
}

TEST(ZipStreams, CryptoRoundTripsAndPutsTheCheckByteLast) {
    const std::string plain = SampleText(70000);
    const std::string cipher = Encrypt(plain, "pass word", 0xA7);
    ASSERT_EQ(cipher.size(), plain.size() + 12);
    EXPECT_NE(cipher.substr(12, 100), plain.substr(0, 100));
    EXPECT_NE(Encrypt(plain, "pass word", 0xA7), cipher) << "header bytes are random";

    std::istringstream source(cipher);
    basic_zip_cryptostream<char> decrypt(source);
    decrypt.crypto().start_with_password("pass word");
    EXPECT_EQ(decrypt.get(), std::char_traits<char>::eof()) << "nothing before the header is read";
    // The early read above set the end-of-file state, which would make later reads fail.
    decrypt.clear();
    ASSERT_TRUE(decrypt.crypto().read_header());
    // The check byte is the last of the 12 decrypted header bytes, hence index 11.
    EXPECT_EQ(decrypt.crypto().header_bytes()[11], 0xA7);
    EXPECT_TRUE(ReadAll(decrypt) == plain);
}

TEST(ZipStreams, EncryptingNothingStillWritesTheHeader) {
    // An empty entry is stored as its 12-byte header alone; without it the entry cannot be opened.
    const std::string cipher = Encrypt("", "pass word", 0x3C);
    ASSERT_EQ(cipher.size(), 12u);
    std::istringstream source(cipher);
    basic_zip_cryptostream<char> decrypt(source);
    decrypt.crypto().start_with_password("pass word");
    ASSERT_TRUE(decrypt.crypto().read_header());
    EXPECT_EQ(decrypt.crypto().header_bytes()[11], 0x3C);
    EXPECT_EQ(ReadAll(decrypt), "");

    // Flushing more than once, or after data, writes the header once.
    std::ostringstream out;
    basic_zip_cryptostream<char> crypto(out);
    crypto.crypto().start_with_password("pass word");
    crypto.crypto().set_check_byte(0x3C);
    crypto.flush();
    crypto.write("abc", 3);
    crypto.flush();
    // 12 header bytes and 3 data bytes; a second header would make it 27.
    EXPECT_EQ(out.str().size(), 15u);
}

TEST(ZipStreams, EncryptedEntriesOfEitherCheckByteSourceOpen) {
    const std::string plain = SampleText(50000);
    DeflateMethod deflate;
    const std::string deflated = Encode(deflate, plain);

    TestEntry byCrc;  // no data descriptor: the check byte is the CRC's high byte
    byCrc.name = "by-crc.txt";
    // Bit 0 marks the entry as encrypted. The other entry uses 0x0009, which adds bit 3 for the
    // data descriptor.
    byCrc.flags = 0x0001;
    byCrc.method = 8;
    byCrc.crc = Crc32(plain);
    byCrc.uncompressedSize = static_cast<std::uint32_t>(plain.size());
    // Data is compressed first and encrypted second, while the CRC is taken over the plain text.
    byCrc.data = Encrypt(deflated, "secret", static_cast<int>(*byCrc.crc >> 24));

    TestEntry byTime;  // data descriptor: the check byte is the time's high byte
    byTime.name = "by-time.txt";
    byTime.flags = 0x0009;
    byTime.modTime = 0x5A3C;
    byTime.crc = Crc32(plain);
    // The high byte of the time 0x5A3C is 0x5A. This entry is encrypted without being compressed.
    byTime.data = Encrypt(plain, "secret", 0x5A);
    byTime.uncompressedSize = static_cast<std::uint32_t>(plain.size());

    auto archive = ZipArchive::OpenFromStream(new std::istringstream(BuildZip({byCrc, byTime}).bytes), true);
    ASSERT_EQ(archive->EntryCount(), 2u);
    for (int i = 0; i < 2; ++i) {
        auto entry = archive->EntryAt(i);
        // Without a password an encrypted entry gives null instead of a stream, and the failed
        // attempt must not stop the same entry from opening later.
        EXPECT_EQ(entry->OpenDataStream(), nullptr);
        entry->SetPassword("secret");
        std::istream* stream = entry->OpenDataStream();
        ASSERT_NE(stream, nullptr) << entry->FullPath();
        EXPECT_TRUE(ReadAll(*stream) == plain) << entry->FullPath();
    }
    EXPECT_EQ(archive->EntryAt(0)->PasswordCheckByte(), *byCrc.crc >> 24);
    EXPECT_EQ(archive->EntryAt(1)->PasswordCheckByte(), 0x5A);
}

TEST(ZipStreams, CrcPassAndChunkedCopy) {
    // With chunks of 4 these sizes cover nothing, less than a chunk, exactly one, one and a byte,
    // exactly two, and many with a tail.
    for (std::size_t size : {0, 3, 4, 5, 8, 100001}) {
        const std::string data = NoiseBytes(size);
        std::istringstream in(data);
        std::ostringstream out;
        CopyStreamInChunks(in, out, 4);
        EXPECT_EQ(out.str(), data) << size;

        std::istringstream source(data);
        basic_crc32stream<char> crc(source);
        basic_nullstream<char> sink;
        // The CRC builds up as bytes are read through the stream, so the copy exists only to pull
        // everything through, and the value is complete only afterwards.
        CopyStreamInChunks(crc, sink, 0x100000);
        EXPECT_TRUE(sink.good());
        EXPECT_EQ(crc.crc(), Crc32(data)) << size;
    }
    std::istringstream in("abc");
    std::ostringstream out;
    // A chunk size of zero copies nothing and returns, rather than looping forever.
    CopyStreamInChunks(in, out, 0);
    EXPECT_EQ(out.str(), "");
}

TEST(ZipStreams, SourceCrcOfAnAttachedSource) {
    TestEntry file;
    file.name = "file";
    file.data = "x";
    TestEntry dir;
    dir.name = "dir/";
    auto archive = ZipArchive::OpenFromStream(new std::istringstream(BuildZip({file, dir}).bytes), true);
    ASSERT_EQ(archive->EntryCount(), 2u);

    auto source = std::make_shared<std::istringstream>("some data to store");
    char skipped[2];
    // The entry's data starts at the source's current position, not at its beginning, so the CRC
    // must leave out these two bytes.
    source->read(skipped, 2);
    auto entry = archive->EntryAt(0);
    entry->AttachSource(source);
    const std::uint32_t expected = Crc32("me data to store");
    // Asking for the check byte is enough to have the CRC of the attached source ready; the test
    // makes no separate call for it.
    EXPECT_EQ(entry->PasswordCheckByte(), expected >> 24);
    EXPECT_EQ(entry->CentralHeader().crc32, expected);
    // Calculating the CRC reads the source to its end, so the position must be put back for the
    // data to be read again from the same place.
    EXPECT_EQ(source->tellg(), std::streampos(2));

    auto directory = archive->EntryAt(1);
    directory->AttachSource(std::make_shared<std::istringstream>("ignored"));
    // A directory holds no data, so its CRC stays 0 even with a source attached and the
    // calculation requested directly.
    directory->ComputeSourceCrc();
    EXPECT_EQ(directory->CentralHeader().crc32, 0u);
}
