#pragma once
// One-shot AES encryption and decryption of byte buffers over OpenSSL's EVP interface.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <openssl/types.h>

namespace cmn {

// Cipher-type numbers and their ciphers: 0/1 AES-128/256-ECB, 2/3 AES-128/256-CBC, 4 to 6 AES-128
// CFB1/CFB8/CFB128, 7 to 9 AES-256 CFB1/CFB8/CFB128, 10/11 AES-128/256-CTR.
std::map<int, const EVP_CIPHER*> InitAesCipherTypes();
extern const std::map<int, const EVP_CIPHER*> AesCipherTypes;

// The IV length every caller passes and every cipher of the table uses.
constexpr std::size_t AesIvSize = 16;

class AesCryptor {
public:
    // Throws std::invalid_argument for a type outside the table or a key that is not the cipher's length.
    AesCryptor(int cipherType, std::vector<std::uint8_t>&& key);
    virtual ~AesCryptor();
    AesCryptor(const AesCryptor&) = delete;
    AesCryptor& operator=(const AesCryptor&) = delete;

    // True: out holds the result. False: a step failed (or the IV is shorter than 16 bytes) and out is
    // unchanged. The last in.size() mod iv.size() input bytes have no counterpart in out: protected files
    // were written with that cut, and reading them back relies on it.
    bool Encrypt(const std::vector<std::uint8_t>& in, const std::vector<std::uint8_t>& iv,
                 std::vector<std::uint8_t>& out) const;
    bool Decrypt(const std::vector<std::uint8_t>& in, const std::vector<std::uint8_t>& iv,
                 std::vector<std::uint8_t>& out) const;

private:
    bool Crypt(const std::vector<std::uint8_t>& in, const std::vector<std::uint8_t>& iv, std::vector<std::uint8_t>& out,
               bool encrypt) const;

    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace cmn
