/*
 * Protects and unprotects files in place: the leading bytes are transformed in memory and written
 * back over themselves, and a ProtectionTrailer is appended or cut off. encrypt and decrypt handle
 * the trailer, while encryptContent and decryptContent go through transformStream and ignore it.
 * All four meet in readAndTransform and transformBytes, which XOR short contents and pass longer
 * ones to the cryptor that deriveKey builds on first need. The original bytes are kept until the
 * writes have succeeded, so that they can be put back.
 */
#include "impl/EncryptionProviderOld.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "Common/Log.h"
#include "impl/ProtectionTrailer.h"

namespace sprot::impl {

const std::array<std::uint8_t, 32> KeySalt = {
    0x28, 0x6f, 0xf7, 0xb9, 0x77, 0x27, 0x29, 0x3d, 0x6e, 0xfb, 0xb0, 0x22, 0x9b, 0x55, 0xe2, 0xf6,
    0x03, 0xdf, 0x5c, 0x57, 0x57, 0xd1, 0x59, 0x95, 0x71, 0xf1, 0x2f, 0x6d, 0x72, 0x53, 0x8e, 0xfa,
};

namespace {
constexpr const char* EncryptFunction = "sprot::impl::FileEncrpytionProviderOld::encrypt";
constexpr const char* DecryptFunction = "sprot::impl::FileEncrpytionProviderOld::decrypt";
constexpr const char* EncryptContentFunction = "sprot::impl::FileEncrpytionProviderOld::encryptContent";
constexpr const char* DecryptContentFunction = "sprot::impl::FileEncrpytionProviderOld::decryptContent";

// Contents shorter than one cipher block are XORed with the salt instead.
constexpr std::size_t MinCipherSize = 16;

// A short write counts as a failure, just like a negative result.
bool WriteAll(cmn::IStream& stream, const std::vector<std::uint8_t>& bytes, std::uint64_t offset) {
    return stream.Write(bytes.data(), bytes.size(), offset) == static_cast<std::int64_t>(bytes.size());
}

// Shared by all providers of the process and so atomic: call_once orders the threads of one
// provider only.
std::atomic<std::uint64_t> keyDerivations{0};
}  // namespace

std::uint64_t KeyDerivationCount() { return keyDerivations.load(); }

std::shared_ptr<IEncryptionProvider> FileEncrpytionProviderOld::create(const std::string& password,
                                                                       std::int32_t tenantId) {
    // PBKDF2 takes the password's length as an int.
    if (password.size() > static_cast<std::size_t>(INT_MAX)) return {};
    // Token is private to the class, so outside code cannot name it, yet make_shared can still
    // call the public constructor with the one passed here.
    return std::make_shared<FileEncrpytionProviderOld>(Token{}, password, tenantId);
}

// The two functions look up cryptor when they are called, so they can be set here while it is
// still null. They must run only after deriveKey has returned true, as transformBytes ensures.
// They hold this, which stays valid because the class cannot be copied.
FileEncrpytionProviderOld::FileEncrpytionProviderOld(Token, const std::string& password, std::int32_t tenantId)
    : password(password), tenantId(tenantId),
      encryptFn([this](const std::vector<std::uint8_t>& in, const std::vector<std::uint8_t>& v,
                       std::vector<std::uint8_t>& out) { return cryptor->Encrypt(in, v, out); }),
      decryptFn([this](const std::vector<std::uint8_t>& in, const std::vector<std::uint8_t>& v,
                       std::vector<std::uint8_t>& out) { return cryptor->Decrypt(in, v, out); }) {}

// Matters for a provider that never needed its key; after a derivation the password is already
// empty.
FileEncrpytionProviderOld::~FileEncrpytionProviderOld() { OPENSSL_cleanse(password.data(), password.size()); }

bool FileEncrpytionProviderOld::deriveKey() const {
    // Threads that arrive during the derivation wait for it, so cryptor and iv can be read
    // afterwards without a lock. A failed PBKDF2 call uses up the flag too, and cryptor then stays
    // null.
    std::call_once(keyOnce, [this] {
        keyDerivations.fetch_add(1);
        std::array<std::uint8_t, DerivedKeySize + DerivedIvSize> derived{};
        const int ok = PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), KeySalt.data(),
                                              static_cast<int>(KeySalt.size()), KeyDerivationIterations,
                                              static_cast<int>(derived.size()), derived.data());
        // Wiped before the result is checked, so that both outcomes drop the password. The wipe
        // must come before clear(), which sets the size to 0 and would leave nothing to overwrite.
        OPENSSL_cleanse(password.data(), password.size());
        password.clear();
        if (ok == 0) return;
        // Of the 48 derived bytes, 0 to 31 are the key and 32 to 47 the iv. Moving this split
        // would make existing protected files unreadable.
        std::vector<std::uint8_t> key(derived.begin(), derived.begin() + DerivedKeySize);
        iv.assign(derived.begin() + DerivedKeySize, derived.end());
        OPENSSL_cleanse(derived.data(), derived.size());
        // Set last, so a cryptor that is not null means the iv is ready as well.
        cryptor = std::make_unique<cmn::AesCryptor>(ProviderCipherType, std::move(key));
    });
    return cryptor != nullptr;
}

bool FileEncrpytionProviderOld::transformBytes(const std::vector<std::uint8_t>& in, const CryptFunction& function,
                                               std::vector<std::uint8_t>& out) const {
    if (in.empty()) return false;
    // XOR undoes itself, so both directions share this branch and need neither the function nor a
    // key. The index stays below 15, inside the 32 salt bytes. A first byte 0x41 becomes 0x41 ^
    // 0x28 = 0x69, and the same step turns 0x69 back into 0x41.
    if (in.size() < MinCipherSize) {
        out = in;
        for (std::size_t i = 0; i < out.size(); ++i) out[i] ^= KeySalt[i];
        return true;
    }
    // The result can be shorter than the input: of 100 bytes the cryptor returns 96, because it
    // leaves out the last 100 mod 16 = 4. Those 4 stay in the file as they are, and decrypting the
    // same 100 bytes leaves out the same 4.
    std::vector<std::uint8_t> result;
    if (!deriveKey() || !function(in, iv, result)) return false;
    out = std::move(result);
    return true;
}

bool FileEncrpytionProviderOld::readAndTransform(cmn::IStream& stream, std::uint64_t size,
                                                 const CryptFunction& function, std::vector<std::uint8_t>& original,
                                                 std::vector<std::uint8_t>& transformed) const {
    // An empty file therefore cannot be protected: encrypt logs a warning and adds no trailer.
    if (size == 0) return false;
    const std::uint64_t length = std::min(size, MaxTransformSize);
    original.assign(length, 0);
    // A short read must fail here, or the zeros left in the buffer would be transformed and
    // written over real content.
    if (stream.Read(original.data(), length, 0) != static_cast<std::int64_t>(length)) return false;
    return transformBytes(original, function, transformed);
}

bool FileEncrpytionProviderOld::transformStream(const std::shared_ptr<cmn::IStream>& stream,
                                                const CryptFunction& function, std::uint64_t& count) const {
    std::vector<std::uint8_t> original;
    std::vector<std::uint8_t> transformed;
    // The whole stream counts as content here; a trailer at its end is not looked for.
    if (!readAndTransform(*stream, stream->GetSize(), function, original, transformed)) return false;
    if (!WriteAll(*stream, transformed, 0)) {
        WriteAll(*stream, original, 0);  // best effort: put back what a partial write changed
        return false;
    }
    count = transformed.size();
    return true;
}

// Needs only the trailer, so no key is derived. Without one, info keeps its defaults.
EncryptionInfo FileEncrpytionProviderOld::getEncryptionInfo(std::shared_ptr<cmn::IFile> file) {
    const std::shared_ptr<cmn::IStream> stream = file->Open();
    ProtectionTrailer trailer;
    EncryptionInfo info;
    if (trailer.read(stream)) {
        info.method = static_cast<std::int32_t>(EncryptionMethod::Old);
        info.contentSize = stream->GetSize() - trailer.length();
    }
    return info;
}

std::vector<std::uint8_t> FileEncrpytionProviderOld::getContentHash(std::shared_ptr<cmn::IStream> stream) {
    ProtectionTrailer trailer;
    // A protected stream no longer holds its original leading bytes, so the hash stored before the
    // transform is used. The same content thus gives one hash before and after protection.
    if (!trailer.read(stream)) trailer.computeContentHash(stream);
    return {trailer.contentHash.begin(), trailer.contentHash.end()};
}

void FileEncrpytionProviderOld::encrypt(std::shared_ptr<cmn::IFile> file, const std::vector<std::int32_t>& ids) {
    const std::shared_ptr<cmn::IStream> stream = file->Open();
    ProtectionTrailer trailer;
    if (trailer.read(stream)) {
        QLOG(cmn::Warn, EncryptFunction, "Stream is already encrypted");
        return;
    }
    trailer = ProtectionTrailer{};
    // Has to run before the transform, because the trailer must carry the hash of the unprotected
    // content.
    trailer.computeContentHash(stream);

    // Everything is transformed in memory first, so a failure at any step leaves the file as it was.
    const std::uint64_t size = stream->GetSize();
    std::vector<std::uint8_t> original;
    std::vector<std::uint8_t> transformed;
    // The id count is tested first, since append would refuse too many ids only after the content
    // had been rewritten.
    if (ids.size() > MaxTrailerIds || !readAndTransform(*stream, size, encryptFn, original, transformed)) {
        QLOG(cmn::Warn, EncryptFunction, "Failed to encrypt stream ");
        return;
    }
    if (!WriteAll(*stream, transformed, 0)) {
        WriteAll(*stream, original, 0);
        QLOG(cmn::Warn, EncryptFunction, "Failed to encrypt stream ");
        return;
    }
    // Counts the bytes rewritten, not the content: 1,000,000 for a file of 5,000,000 bytes, 96 for
    // one of 100. The transform limit keeps it within 32 bits.
    trailer.processedSize = static_cast<std::uint32_t>(transformed.size());
    trailer.tenantId = tenantId;
    trailer.ids = ids;
    if (!trailer.append(stream)) {
        // Undoes both changes: the leading bytes are put back, and the resize cuts off whatever
        // part of the trailer was written.
        WriteAll(*stream, original, 0);
        stream->Resize(size);
        QLOG(cmn::Warn, EncryptFunction, "Failed to encrypt stream ");
    }
}

void FileEncrpytionProviderOld::decrypt(std::shared_ptr<cmn::IFile> file) {
    const std::shared_ptr<cmn::IStream> stream = file->Open();
    ProtectionTrailer trailer;
    if (!trailer.read(stream)) {
        QLOG(cmn::Warn, DecryptFunction, "Stream is not encrypted");
        return;
    }
    // Tenants are compared only if both are positive. Provider 7 is refused a trailer of tenant 9
    // but accepts one of -1, which is what trailers before version 2 read as; provider 0 accepts
    // any.
    if (tenantId > 0 && trailer.tenantId > 0 && tenantId != trailer.tenantId) {
        QLOG(cmn::Warn, DecryptFunction, "Stream is encrypted by different tenant -- %d (stream) != %d",
             trailer.tenantId, tenantId);
        return;
    }

    const std::uint64_t size = stream->GetSize();
    // A trailer whose hash overlaps its length field states less than its ids and hash take.
    if (trailer.length() > size) {
        QLOG(cmn::Warn, DecryptFunction, "Failed to decrypt stream");
        return;
    }
    // The check above keeps this from wrapping. A content of 100 bytes with a two-id trailer of 53
    // gives 153 - 53 = 100.
    const std::uint64_t contentSize = size - trailer.length();
    if (contentSize == 0) {
        // Nothing to transform: cutting the trailer leaves the correct empty file.
        stream->Resize(0);
        QLOG(cmn::Warn, DecryptFunction, "Failed to decrypt stream");
        return;
    }

    // Decrypt in memory first, so a failure leaves the file protected and untouched.
    std::vector<std::uint8_t> original;
    std::vector<std::uint8_t> plain;
    // Must get the content size without the trailer: it selects XOR or cipher and the length to
    // transform, and both have to match what encrypt used.
    if (!readAndTransform(*stream, contentSize, decryptFn, original, plain)) {
        QLOG(cmn::Warn, DecryptFunction, "Failed to decrypt stream");
        return;
    }
    // The trailer is cut only after the plain bytes are completely written, so a failed write
    // still leaves it in place for a later attempt.
    if (!WriteAll(*stream, plain, 0) || stream->Resize(contentSize) != 0) {
        WriteAll(*stream, original, 0);
        QLOG(cmn::Warn, DecryptFunction, "Failed to decrypt stream");
    }
}

// Checks neither trailer nor tenant, so the caller must know that the content is encrypted.
void FileEncrpytionProviderOld::decryptContent(std::shared_ptr<cmn::IFile> file) {
    const std::shared_ptr<cmn::IStream> stream = file->Open();
    std::uint64_t count = 0;
    if (!transformStream(stream, decryptFn, count)) QLOG(cmn::Warn, DecryptContentFunction, "Failed to decrypt stream");
}

// Leaves no mark in the file: getEncryptionInfo will not report it, and a second call transforms
// the bytes again.
void FileEncrpytionProviderOld::encryptContent(std::shared_ptr<cmn::IFile> file) {
    const std::shared_ptr<cmn::IStream> stream = file->Open();
    std::uint64_t count = 0;
    if (!transformStream(stream, encryptFn, count))
        QLOG(cmn::Warn, EncryptContentFunction, "Failed to encrypt stream ");
}

}  // namespace sprot::impl
