#pragma once
// The file-protection interface: tells whether a file is protected, and protects and unprotects
// files in place.

#include <cstdint>
#include <memory>
#include <vector>

#include "Common/File.h"
#include "Common/Stream.h"

namespace sprot {

enum class EncryptionMethod : std::int32_t { None = 0, Old = 1, Content = 2 };

struct EncryptionInfo {
    std::int32_t method = static_cast<std::int32_t>(EncryptionMethod::None);  // an EncryptionMethod
    std::uint64_t contentSize = 0;  // the file's size without its trailer; 0 when not protected
};

class IEncryptionProvider {
public:
    virtual ~IEncryptionProvider() = default;
    virtual EncryptionInfo getEncryptionInfo(std::shared_ptr<cmn::IFile> file) = 0;
    // The 20-byte fingerprint of the plain content.
    virtual std::vector<std::uint8_t> getContentHash(std::shared_ptr<cmn::IStream> stream) = 0;
    // These four report failure only through the log; the file's content is their outcome.
    virtual void encrypt(std::shared_ptr<cmn::IFile> file, const std::vector<std::int32_t>& ids) = 0;
    virtual void decrypt(std::shared_ptr<cmn::IFile> file) = 0;
    virtual void decryptContent(std::shared_ptr<cmn::IFile> file) = 0;
    virtual void encryptContent(std::shared_ptr<cmn::IFile> file) = 0;
};

}  // namespace sprot
