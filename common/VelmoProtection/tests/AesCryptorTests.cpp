/*
 * Checks AesCryptor against known answers and at the edges of its contract. A table of hex vectors
 * drives a parameterised suite that runs Encrypt and Decrypt separately against the expected
 * bytes. The plain tests build cryptors by type number from fixed keys and patterned input, then
 * look at output sizes, padding, IV length and constructor arguments. Where a call must fail, the
 * output buffer is seeded first, because a failed call has to leave it as it was.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "AesCryptor/AesCryptor.h"
#include "HexBytes.h"

using namespace testing_support;

namespace {

// The key, iv, input and output strings are hex for FromHex; cipher is just the label that PrintTo
// shows.
struct AesVector {
    int type;
    const char* cipher;
    const char* key;
    const char* iv;
    const char* input;
    const char* output;
};

const AesVector Vectors[] = {
#include "AesVectors.inc"
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct, mostly pointers.
void PrintTo(const AesVector& v, std::ostream* os) { *os << v.cipher; }

class AesKnownAnswer : public ::testing::TestWithParam<AesVector> {};

TEST_P(AesKnownAnswer, EncryptsAndDecryptsTheNistExamples) {
    const AesVector& v = GetParam();
    const cmn::AesCryptor cryptor(v.type, FromHex(v.key));
    const Bytes input = FromHex(v.input);
    const Bytes expected = FromHex(v.output);

    Bytes out;
    ASSERT_TRUE(cryptor.Encrypt(input, FromHex(v.iv), out));
    EXPECT_EQ(ToHex(out), v.output);

    // Stream modes drop the input's last size mod 16 bytes; block modes add one block of padding.
    const std::size_t plainSize = v.type <= 3 ? input.size() : input.size() - input.size() % 16;
    Bytes back;
    // Decrypts the expected bytes rather than out, so a fault in Encrypt cannot hide one in
    // Decrypt.
    ASSERT_TRUE(cryptor.Decrypt(expected, FromHex(v.iv), back));
    EXPECT_EQ(back, Bytes(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(plainSize)));
}

// The type number becomes the test name, and GoogleTest needs unique names, so two vectors of the
// same type would clash.
INSTANTIATE_TEST_SUITE_P(AllCipherTypes, AesKnownAnswer, ::testing::ValuesIn(Vectors),
                         [](const auto& info) { return "Type" + std::to_string(info.param.type); });

const Bytes Key128(16, 0x11);
const Bytes Key256(32, 0x22);
const Bytes Iv(16, 0x33);

// Types 0, 2, 4 to 6 and 10 take 16-byte keys and the others 32; the constructor throws on the
// wrong length.
Bytes KeyFor(int type) { return (type == 0 || type == 2 || (type >= 4 && type <= 6) || type == 10) ? Key128 : Key256; }

TEST(AesCryptor, StreamModesKeepOnlyWholeMultiplesOfSixteen) {
    for (int type = 4; type <= 11; ++type) {
        SCOPED_TRACE(type);
        const cmn::AesCryptor cryptor(type, KeyFor(type));
        for (const std::size_t size : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 47u}) {
            // The marker byte shows that out is replaced, not appended to: sizes 0, 1 and 15 must
            // leave it empty, and 47 must give 32.
            Bytes out{0xEE};
            ASSERT_TRUE(cryptor.Encrypt(Pattern(size), Iv, out));
            EXPECT_EQ(out.size(), size - size % 16) << size;
        }
        // The kept part is exactly the encryption of the leading whole blocks.
        Bytes whole, cut;
        ASSERT_TRUE(cryptor.Encrypt(Pattern(32), Iv, whole));
        ASSERT_TRUE(cryptor.Encrypt(Pattern(45), Iv, cut));
        EXPECT_EQ(whole, cut);
    }
}

TEST(AesCryptor, BlockModesPadAndCheckThePadding) {
    const cmn::AesCryptor cbc(3, Bytes(Key256));
    Bytes encrypted;
    ASSERT_TRUE(cbc.Encrypt(Pattern(32), Iv, encrypted));
    // A whole number of blocks still gains a full block of padding: 32 + 16 = 48. Empty input
    // therefore becomes 16 bytes.
    EXPECT_EQ(encrypted.size(), 48u);
    Bytes empty;
    ASSERT_TRUE(cbc.Encrypt({}, Iv, empty));
    EXPECT_EQ(empty.size(), 16u);

    const Bytes previous{1, 2, 3};
    Bytes out = previous;
    EXPECT_FALSE(cbc.Decrypt(Bytes(encrypted.begin(), encrypted.begin() + 40), Iv, out));  // not whole blocks
    EXPECT_EQ(out, previous);
    Bytes damaged = encrypted;
    // A change in the last cipher block scrambles that whole block on decryption. Key, IV and
    // input are fixed, so the outcome is the same on each run.
    damaged.back() ^= 0x5A;  // the padding no longer checks
    EXPECT_FALSE(cbc.Decrypt(damaged, Iv, out));
    EXPECT_EQ(out, previous);
    // Encrypting a partial block would let the padding overwrite output: refused, out untouched.
    EXPECT_FALSE(cbc.Encrypt(Pattern(20), Iv, out));
    EXPECT_EQ(out, previous);
}

TEST(AesCryptor, EcbIgnoresTheIvContent) {
    for (const int type : {0, 1}) {
        const cmn::AesCryptor cryptor(type, KeyFor(type));
        Bytes a, b;
        ASSERT_TRUE(cryptor.Encrypt(Pattern(32), Bytes(16, 0), a));
        ASSERT_TRUE(cryptor.Encrypt(Pattern(32), Bytes(16, 0xFF), b));
        EXPECT_EQ(a, b);
    }
}

TEST(AesCryptor, AShortIvFailsWithoutTouchingOut) {
    // Type 0 ignores what the IV holds but still demands its 16 bytes; 15 is the nearest length
    // that must fail.
    for (const int type : {0, 3, 4, 8, 11}) {
        SCOPED_TRACE(type);
        const cmn::AesCryptor cryptor(type, KeyFor(type));
        for (const std::size_t ivSize : {0u, 1u, 15u}) {
            Bytes out{9};
            EXPECT_FALSE(cryptor.Encrypt(Pattern(32), Bytes(ivSize, 1), out));
            EXPECT_FALSE(cryptor.Decrypt(Pattern(32), Bytes(ivSize, 1), out));
            EXPECT_EQ(out, Bytes{9});
        }
    }
}

TEST(AesCryptor, RejectsUnknownTypesAndWrongKeyLengths) {
    // The message prints the type as an unsigned 32-bit number, so -1 shows as 2^32 - 1.
    const std::pair<int, const char*> types[] = {{12, "Invalid cipher type: 12"}, {-1, "Invalid cipher type: 4294967295"}};
    for (const auto& [type, message] : types) {
        try {
            cmn::AesCryptor cryptor(type, Bytes(Key256));
            ADD_FAILURE() << "type " << type << " accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
    EXPECT_THROW(cmn::AesCryptor(8, Bytes(Key128)), std::invalid_argument);
    EXPECT_THROW(cmn::AesCryptor(0, Bytes(Key256)), std::invalid_argument);
    EXPECT_THROW(cmn::AesCryptor(2, Bytes()), std::invalid_argument);
    EXPECT_EQ(cmn::AesCipherTypes.size(), 12u);
}

}  // namespace
