#include "AesCryptor/AesCryptor.h"

#include <climits>
#include <new>
#include <stdexcept>
#include <string>

#include <openssl/evp.h>

namespace cmn {

std::map<int, const EVP_CIPHER*> InitAesCipherTypes() {
    return {
        {0, EVP_aes_128_ecb()},    {1, EVP_aes_256_ecb()},    {2, EVP_aes_128_cbc()},
        {3, EVP_aes_256_cbc()},    {4, EVP_aes_128_cfb1()},   {5, EVP_aes_128_cfb8()},
        {6, EVP_aes_128_cfb128()}, {7, EVP_aes_256_cfb1()},   {8, EVP_aes_256_cfb8()},
        {9, EVP_aes_256_cfb128()}, {10, EVP_aes_128_ctr()},   {11, EVP_aes_256_ctr()},
    };
}

const std::map<int, const EVP_CIPHER*> AesCipherTypes = InitAesCipherTypes();

namespace {
// Room the buffer keeps beyond the input: one padding block and then some.
constexpr std::size_t OutputSlack = 32;
// OpenSSL takes the input length as an int; keep the output length (input plus slack) one as well.
constexpr std::size_t MaxInputSize = static_cast<std::size_t>(INT_MAX) - OutputSlack;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
}  // namespace

struct AesCryptor::Impl {
    const EVP_CIPHER* cipher;
    std::vector<std::uint8_t> key;
    bool useIv;
    bool blockMode;  // ECB and CBC pad; the others are stream modes
};

AesCryptor::AesCryptor(int cipherType, std::vector<std::uint8_t>&& key) {
    const auto it = AesCipherTypes.find(cipherType);
    if (it == AesCipherTypes.end())
        throw std::invalid_argument("Invalid cipher type: " + std::to_string(static_cast<std::uint32_t>(cipherType)));
    const int keyLength = EVP_CIPHER_get_key_length(it->second);
    if (key.size() != static_cast<std::size_t>(keyLength))
        throw std::invalid_argument("Invalid key length for cipher type " + std::to_string(cipherType) + ": " +
                                    std::to_string(key.size()) + " bytes, expected " + std::to_string(keyLength));
    const bool blockMode = static_cast<unsigned>(cipherType) <= 3;
    impl = std::make_unique<Impl>(Impl{it->second, std::move(key), static_cast<unsigned>(cipherType) > 1, blockMode});
}

AesCryptor::~AesCryptor() = default;

bool AesCryptor::Encrypt(const std::vector<std::uint8_t>& in, const std::vector<std::uint8_t>& iv,
                         std::vector<std::uint8_t>& out) const {
    return Crypt(in, iv, out, true);
}

bool AesCryptor::Decrypt(const std::vector<std::uint8_t>& in, const std::vector<std::uint8_t>& iv,
                         std::vector<std::uint8_t>& out) const {
    return Crypt(in, iv, out, false);
}

bool AesCryptor::Crypt(const std::vector<std::uint8_t>& in, const std::vector<std::uint8_t>& iv,
                       std::vector<std::uint8_t>& out, bool encrypt) const {
    // The IV's length sets the tail cut, and the ciphers read 16 IV bytes.
    if (iv.size() < AesIvSize) return false;
    if (in.size() > MaxInputSize) return false;
    // The tail rule: the last in.size() mod iv.size() bytes are left out of the result. In a block mode
    // the final padding block would then overwrite produced bytes, so such a call fails.
    const std::size_t tail = in.size() % iv.size();
    if (impl->blockMode && tail != 0) return false;

    const std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    if (!context) throw std::bad_alloc();

    const unsigned char* ivBytes = impl->useIv ? iv.data() : nullptr;
    const int initialised = encrypt
                                ? EVP_EncryptInit_ex(context.get(), impl->cipher, nullptr, impl->key.data(), ivBytes)
                                : EVP_DecryptInit_ex(context.get(), impl->cipher, nullptr, impl->key.data(), ivBytes);
    if (initialised == 0) return false;

    std::vector<std::uint8_t> buffer(in.size() + OutputSlack, 0);
    int produced = 0;
    const int inLength = static_cast<int>(in.size());
    const int updated = encrypt ? EVP_EncryptUpdate(context.get(), buffer.data(), &produced, in.data(), inLength)
                                : EVP_DecryptUpdate(context.get(), buffer.data(), &produced, in.data(), inLength);
    if (updated == 0) return false;

    if (tail > static_cast<std::size_t>(produced)) return false;
    const std::size_t kept = static_cast<std::size_t>(produced) - tail;

    int finalLength = 0;
    const int finished = encrypt ? EVP_EncryptFinal_ex(context.get(), buffer.data() + kept, &finalLength)
                                 : EVP_DecryptFinal_ex(context.get(), buffer.data() + kept, &finalLength);
    if (finished == 0) return false;

    buffer.resize(kept + static_cast<std::size_t>(finalLength));
    out = std::move(buffer);
    return true;
}

}  // namespace cmn
