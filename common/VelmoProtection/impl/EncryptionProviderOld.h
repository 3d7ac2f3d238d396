#pragma once
// The protected-stream provider: a protected file has its first bytes (at most 1,000,000) rewritten
// with AES-256-CFB8, or XORed with the salt when shorter than 16 bytes, and a trailer appended.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AesCryptor/AesCryptor.h"
#include "VelmoProtection/IEncryptionProvider.h"

namespace sprot::impl {

// Salt of the key derivation and pad of contents shorter than 16 bytes. Files protected with one
// value read back only with it: never change it.
extern const std::array<std::uint8_t, 32> KeySalt;
constexpr int KeyDerivationIterations = 50000;
constexpr std::size_t DerivedKeySize = 32;
constexpr std::size_t DerivedIvSize = 16;
constexpr int ProviderCipherType = 8;  // AES-256-CFB8
// The transform touches at most this many leading bytes of a file, whatever its size.
constexpr std::uint64_t MaxTransformSize = 1000000;

// How many key derivations this process has run: each costs 50,000 PBKDF2 rounds, so a caller that
// only reads trailers should leave it where it was.
std::uint64_t KeyDerivationCount();

using CryptFunction = std::function<bool(const std::vector<std::uint8_t>& in, const std::vector<std::uint8_t>& iv,
                                         std::vector<std::uint8_t>& out)>;

class FileEncrpytionProviderOld : public IEncryptionProvider {
    struct Token {};  // keeps construction to create()

public:
    // An empty pointer when the password cannot be used for the key derivation. The key itself is
    // derived when an operation first needs it: telling whether a file is protected needs none.
    static std::shared_ptr<IEncryptionProvider> create(const std::string& password, std::int32_t tenantId);

    FileEncrpytionProviderOld(Token, const std::string& password, std::int32_t tenantId);
    ~FileEncrpytionProviderOld() override;
    FileEncrpytionProviderOld(const FileEncrpytionProviderOld&) = delete;
    FileEncrpytionProviderOld& operator=(const FileEncrpytionProviderOld&) = delete;

    EncryptionInfo getEncryptionInfo(std::shared_ptr<cmn::IFile> file) override;
    std::vector<std::uint8_t> getContentHash(std::shared_ptr<cmn::IStream> stream) override;
    void encrypt(std::shared_ptr<cmn::IFile> file, const std::vector<std::int32_t>& ids) override;
    void decrypt(std::shared_ptr<cmn::IFile> file) override;
    void decryptContent(std::shared_ptr<cmn::IFile> file) override;
    void encryptContent(std::shared_ptr<cmn::IFile> file) override;

private:
    // Derives the key and iv on the first call; false when the derivation failed (then and later).
    bool deriveKey() const;
    // Transforms the leading bytes read from a stream; out gets what replaces them (count bytes).
    bool transformBytes(const std::vector<std::uint8_t>& in, const CryptFunction& function,
                        std::vector<std::uint8_t>& out) const;
    // Reads the first min(size, 1,000,000) of size bytes and transforms them in memory.
    bool readAndTransform(cmn::IStream& stream, std::uint64_t size, const CryptFunction& function,
                          std::vector<std::uint8_t>& original, std::vector<std::uint8_t>& transformed) const;
    // Transforms the stream's leading bytes in place; count gets the number rewritten.
    bool transformStream(const std::shared_ptr<cmn::IStream>& stream, const CryptFunction& function,
                         std::uint64_t& count) const;

    // Held only until the key is derived, then wiped.
    mutable std::string password;
    mutable std::once_flag keyOnce;
    mutable std::unique_ptr<cmn::AesCryptor> cryptor;  // set by deriveKey
    mutable std::vector<std::uint8_t> iv;
    std::int32_t tenantId;
    CryptFunction encryptFn;
    CryptFunction decryptFn;
};

}  // namespace sprot::impl
