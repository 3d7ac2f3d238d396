/*
 * Checks the trailer's byte layout, its reader's limits and the content fingerprint. Trailers are
 * built in two ways: append writes them from a record, and RawTrailer lays them out by hand, so
 * the reader is also tested on bytes the writer did not produce. The damage cases start from a
 * valid hand-made trailer and patch single fields by offset, which ties them to the layout: a
 * change of format has to be carried into these offsets as well.
 */
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include "HexBytes.h"
#include "TestSupport/MemoryStream.h"
#include "impl/ProtectionTrailer.h"

using namespace testing_support;
using namespace ts;
using sprot::impl::ProtectionTrailer;

namespace {

// Overwrites width bytes in place, lowest first: 53 in four bytes becomes 35 00 00 00. The vector
// must already reach at + width, as nothing here grows it.
void PutLE(Bytes& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A trailer laid out by hand: header, count, the ids, a hash of 0xAB bytes, then the stated length.
Bytes RawTrailer(std::uint8_t version, std::int32_t tenant, const std::vector<std::int32_t>& ids,
                 std::uint32_t processedSize = 0) {
    Bytes t(45 + 4 * ids.size(), 0xAB);
    t[0] = version;
    PutLE(t, 1, processedSize, 4);
    PutLE(t, 5, sprot::impl::TrailerMagic, 8);
    PutLE(t, 13, static_cast<std::uint32_t>(tenant), 4);
    PutLE(t, 17, ids.size(), 4);
    for (std::size_t i = 0; i < ids.size(); ++i) PutLE(t, 21 + 4 * i, static_cast<std::uint32_t>(ids[i]), 4);
    // The stated length counts the whole trailer, its own four bytes included.
    PutLE(t, t.size() - 4, t.size(), 4);
    return t;
}

// The first argument is a copy, so the same content can be the start of several cases.
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ProtectionTrailer, AppendThenReadGivesTheRecordBack) {
    auto stream = std::make_shared<MemoryStream>(FromText("plain content"));
    ProtectionTrailer written;
    written.processedSize = 13;
    written.tenantId = 7;
    written.ids = {5, 9};
    for (std::size_t i = 0; i < written.contentHash.size(); ++i) written.contentHash[i] = static_cast<std::uint8_t>(i + 1);
    ASSERT_TRUE(written.append(stream));

    // 53 bytes: length field 53, hash at trailer offset 29.
    ASSERT_EQ(stream->data.size(), 13u + 53u);
    const Bytes trailer(stream->data.begin() + 13, stream->data.end());
    EXPECT_EQ(ToHex(Bytes(trailer.end() - 4, trailer.end())), "35000000");
    // Hash byte i holds i + 1, so a 1 at offset 29 (21 + 2 ids x 4) shows that the hash starts
    // right after the ids.
    EXPECT_EQ(trailer[29], 1);
    // In order: version 03, processedSize 0d000000 (13), the eight magic bytes lowest first,
    // tenant 07000000 and count 02000000.
    EXPECT_EQ(ToHex(Bytes(trailer.begin(), trailer.begin() + 21)), "030d0000005b422ebda84127520700000002000000");

    ProtectionTrailer read;
    ASSERT_TRUE(read.read(stream));
    EXPECT_EQ(read.version, 3);
    EXPECT_EQ(read.processedSize, 13u);
    EXPECT_EQ(read.tenantId, 7);
    EXPECT_EQ(read.ids, (std::vector<std::int32_t>{5, 9}));
    EXPECT_EQ(read.contentHash, written.contentHash);
    EXPECT_EQ(read.length(), 53u);
}

TEST(ProtectionTrailer, TenantBeforeVersionTwoReadsAsNone) {
    // The tenant bytes hold 7 in each case, but versions 0 and 1 must ignore them and give -1.
    // Version 200 is read like 3: a higher version number is no reason to reject a trailer.
    const std::pair<std::uint8_t, std::int32_t> cases[] = {{0, -1}, {1, -1}, {2, 7}, {3, 7}, {200, 7}};
    for (const auto& [version, tenant] : cases) {
        ProtectionTrailer t;
        ASSERT_TRUE(t.read(std::make_shared<MemoryStream>(RawTrailer(version, 7, {}))));
        EXPECT_EQ(t.tenantId, tenant) << int(version);
    }
}

TEST(ProtectionTrailer, ATrailerAloneIsAProtectedEmptyContent) {
    ProtectionTrailer t;
    // The stated length equals the stream size, so the trailer starts at offset 0; that limit is
    // inclusive.
    ASSERT_TRUE(t.read(std::make_shared<MemoryStream>(RawTrailer(3, 0, {}))));
    EXPECT_TRUE(t.ids.empty());
}

TEST(ProtectionTrailer, DamagedOrHostileTailsAreNoTrailer) {
    const Bytes content = Pattern(100);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"three bytes", Bytes{1, 2, 3}});
    cases.push_back({"empty", Bytes{}});
    Bytes stated40 = Concat(content, RawTrailer(3, 0, {}));
    // 40 is one below MinTrailerLength, the nearest length that must be rejected.
    PutLE(stated40, stated40.size() - 4, 40, 4);
    cases.push_back({"stated length 40", stated40});
    Bytes beyond = Concat(content, RawTrailer(3, 0, {}));
    // One more than the 145-byte file, which would put the trailer's start before offset 0.
    PutLE(beyond, beyond.size() - 4, beyond.size() + 1, 4);
    cases.push_back({"stated length beyond the file", beyond});
    Bytes magic = Concat(content, RawTrailer(3, 0, {}));
    // The trailer starts at 100 and its magic at offset 5 within it; a single flipped bit must be
    // enough to reject it.
    magic[100 + 5] ^= 1;
    cases.push_back({"wrong magic", magic});
    Bytes hugeCount = Concat(content, RawTrailer(3, 0, {}));
    // Taken at its word, this count would ask for about 16 GiB of ids, so it has to be rejected
    // before the list is sized.
    PutLE(hugeCount, 100 + 17, 0xFFFFFFFFu, 4);
    cases.push_back({"count 2^32-1", hugeCount});
    Bytes oneTooMany = Concat(content, RawTrailer(3, 0, {1, 2}));
    PutLE(oneTooMany, 100 + 17, 4, 4);  // 21 + 16 + 20 = 57 bytes would pass the stated 53
    cases.push_back({"ids and hash past the stated length", oneTooMany});

    for (const Case& c : cases) {
        ProtectionTrailer t;
        EXPECT_FALSE(t.read(std::make_shared<MemoryStream>(c.bytes))) << c.name;
        // A failed read must leave the record at its defaults, without ids or a foreign magic from
        // the rejected bytes.
        EXPECT_TRUE(t.ids.empty()) << c.name;
        EXPECT_EQ(t.magic, sprot::impl::TrailerMagic) << c.name;
    }
}

TEST(ProtectionTrailer, AShortReadIsNoTrailer) {
    auto stream = std::make_shared<MemoryStream>(Concat(Pattern(10), RawTrailer(3, 0, {})));
    // The bytes form a valid trailer, so the capped reads alone make this fail.
    stream->maxRead = 3;
    ProtectionTrailer t;
    EXPECT_FALSE(t.read(stream));
}

TEST(ProtectionTrailer, TheShortestStatedLengthIsAccepted) {
    // 41 bytes: the hash's last four bytes are the length field itself.
    Bytes t = RawTrailer(3, 0, {});
    t.resize(41);
    // The length goes at 37, the last four of the 41 bytes, over what were hash bytes.
    PutLE(t, 37, 41, 4);
    ProtectionTrailer record;
    EXPECT_TRUE(record.read(std::make_shared<MemoryStream>(Concat(Pattern(5), t))));
}

TEST(ProtectionTrailer, AFailedWriteIsReported) {
    auto stream = std::make_shared<MemoryStream>(Pattern(10));
    // 20 bytes run out inside the 45-byte trailer, so append has to notice the short write.
    stream->writeBudget = 20;
    EXPECT_FALSE(ProtectionTrailer{}.append(stream));
}

// The reference digest comes straight from OpenSSL over bytes the test picks, independent of how
// computeContentHash reads the stream.
Bytes Sha1(const Bytes& bytes) {
    Bytes out(SHA_DIGEST_LENGTH);
    SHA1(bytes.data(), bytes.size(), out.data());
    return out;
}

TEST(ProtectionTrailer, FingerprintCoversAllOrBothEnds) {
    const Bytes big = Pattern(3000);
    // From 3000 bytes the two ends take 2048, and the 952 in the middle do not count. At exactly
    // 2048 the ends meet without overlap, so hashing all or both ends gives the same digest.
    Bytes ends(big.begin(), big.begin() + 1024);
    ends.insert(ends.end(), big.end() - 1024, big.end());
    const std::pair<Bytes, Bytes> cases[] = {
        {big, ends},
        {Pattern(2048), Pattern(2048)},
        {Pattern(1), Pattern(1)},
    };
    for (const auto& [content, hashed] : cases) {
        ProtectionTrailer t;
        t.computeContentHash(std::make_shared<MemoryStream>(content));
        EXPECT_EQ(Bytes(t.contentHash.begin(), t.contentHash.end()), Sha1(hashed)) << content.size();
    }
    // Empty content is no error here: the result is the well-known SHA-1 of no input.
    ProtectionTrailer empty;
    empty.computeContentHash(std::make_shared<MemoryStream>());
    EXPECT_EQ(ToHex(Bytes(empty.contentHash.begin(), empty.contentHash.end())),
              "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

}  // namespace
