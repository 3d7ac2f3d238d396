/*
 * Checks bounds-checked reads over a byte array, the unchecked load and store helpers, and exact
 * reads from a stream. The error cases are tables run in a loop, with each row's name traced so
 * that a failure tells which row broke. They cover lengths and offsets near the largest value,
 * where a check that adds the two would wrap around.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "Common/ByteCursor.h"
#include "Common/Stream.h"
#include "TestSupport/MemoryStream.h"

namespace {

// Up to the last byte each value is its offset plus one, so a wrong position shows in the value
// read. The closing 0xFF reads as -1 when signed.
constexpr std::array<std::uint8_t, 11> kBytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                                 0x07, 0x08, 0x09, 0x0A, 0xFF};

TEST(ByteCursor, ReadsLittleEndianFieldsInOrder) {
    cmn::ByteCursor r(kBytes);
    EXPECT_EQ(r.U8(), 0x01);
    EXPECT_EQ(r.U16(), 0x0302);
    EXPECT_EQ(r.U32(), 0x07060504u);
    EXPECT_EQ(r.Tell(), 7u);
    r.Skip(1);
    const auto piece = r.Bytes(2);
    EXPECT_EQ(piece[0], 0x09);
    EXPECT_EQ(piece[1], 0x0A);
    EXPECT_EQ(r.Read<std::int8_t>(), -1);  // signed reads keep the sign
    EXPECT_EQ(r.Remaining(), 0u);
    r.Seek(0);
    EXPECT_EQ(r.U64(), 0x0807060504030201u);
    EXPECT_TRUE(r.Has(3));
    // The eight bytes just read leave 3 of 11.
    EXPECT_FALSE(r.Has(4));
}

// A read past the end throws, names the numbers and leaves the position where it was.
TEST(ByteCursor, ReadsPastTheEndThrowWithTheNumbers) {
    struct Case {
        const char* what;
        std::size_t start;
        std::function<void(cmn::ByteCursor&)> read;
        const char* message;
    };
    // A failed seek reports the distance from the current position: from 3 to 12 it needs 9 bytes
    // and has 8.
    const Case cases[] = {
        {"u8 at the end", 11, [](cmn::ByteCursor& r) { r.U8(); }, "need 1 bytes at offset 11, have 0"},
        {"u16 one short", 10, [](cmn::ByteCursor& r) { r.U16(); }, "need 2 bytes at offset 10, have 1"},
        {"u32 three short", 10, [](cmn::ByteCursor& r) { r.U32(); }, "need 4 bytes at offset 10, have 1"},
        {"u64 one short", 4, [](cmn::ByteCursor& r) { r.U64(); }, "need 8 bytes at offset 4, have 7"},
        {"bytes", 2, [](cmn::ByteCursor& r) { r.Bytes(10); }, "need 10 bytes at offset 2, have 9"},
        {"skip", 0, [](cmn::ByteCursor& r) { r.Skip(12); }, "need 12 bytes at offset 0, have 11"},
        {"huge length", 5,
         [](cmn::ByteCursor& r) { r.Bytes(std::numeric_limits<std::size_t>::max()); },
         "need 18446744073709551615 bytes at offset 5, have 6"},
        {"seek past the end", 3, [](cmn::ByteCursor& r) { r.Seek(12); }, "need 9 bytes at offset 3, have 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cmn::ByteCursor r(kBytes);
        r.Seek(c.start);
        try {
            c.read(r);
            ADD_FAILURE() << "no error";
        } catch (const cmn::ByteCursorError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // The position must be the same after the failure, so a caller can catch the error and go
        // on from there.
        EXPECT_EQ(r.Tell(), c.start);
    }
    // A default-constructed cursor has no bytes, so even the smallest read must throw.
    cmn::ByteCursor empty;
    EXPECT_THROW(empty.U8(), cmn::ByteCursorError);
}

TEST(ByteCursor, UncheckedLoadAndStoreRoundTrip) {
    std::array<std::uint8_t, 8> buffer{};
    cmn::StoreLE<std::int32_t>(buffer.data(), -2);
    // As 32 bits, -2 is 0xFFFFFFFE, and its lowest byte comes first.
    EXPECT_EQ(buffer[0], 0xFE);
    EXPECT_EQ(buffer[3], 0xFF);
    EXPECT_EQ(cmn::LoadLE<std::int32_t>(buffer.data()), -2);
    cmn::StoreLE<std::uint64_t>(buffer.data(), 0x0102030405060708u);
    EXPECT_EQ(buffer[0], 0x08);
    EXPECT_EQ(cmn::LoadLE<std::uint64_t>(buffer.data()), 0x0102030405060708u);
}

TEST(ReadExactAt, ReadsOnlyWholeRangesInsideTheStream) {
    struct Case {
        const char* what;
        // Caps what one Read call returns, to produce a short read.
        std::int64_t maxRead;  // -1: whole reads
        std::uint64_t count, offset;
        bool ok;
        int reads;
    };
    constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
    // The expected number of reads shows that a bad range is refused before the stream is touched.
    // In the wrapping row, the count plus 5 overflows to 2, which would look like a valid end
    // within the 10 bytes.
    const Case cases[] = {
        {"inside", -1, 4, 2, true, 1},
        {"up to the end", -1, 3, 7, true, 1},
        {"nothing at the end", -1, 0, 10, true, 0},
        {"one past the end", -1, 4, 7, false, 0},
        {"offset past the end", -1, 0, 11, false, 0},
        {"offset + n wraps around", -1, kAll - 2, 5, false, 0},
        {"huge offset", -1, 4, kAll - 1, false, 0},
        {"short read", 2, 4, 0, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ts::MemoryStream stream("0123456789");
        stream.maxRead = c.maxRead;
        // Large enough for the accepted counts. The huge ones must be turned down before anything
        // is copied here.
        char buffer[16] = {};
        EXPECT_EQ(cmn::ReadExactAt(stream, buffer, c.count, c.offset), c.ok);
        EXPECT_EQ(stream.reads, c.reads);
        // The content is compared only on success, since a short read may leave part of the data
        // in the buffer.
        if (c.ok) {
            EXPECT_EQ(std::string(buffer, c.count), stream.Text().substr(c.offset, c.count));
        }
    }
}

}  // namespace
