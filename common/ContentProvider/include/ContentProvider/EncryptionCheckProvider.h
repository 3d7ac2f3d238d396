#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Common/File.h"
#include "ContentProvider/IContentProvider.h"
#include "VelmoProtection/IEncryptionProvider.h"

namespace cntpvdr {

// "None", "Old", "Content", or "Unknown" for any other method number.
const char* EncryptionMethodName(std::int32_t method);

// First member of every chain: refuses a file that carries the protection trailer, so no reader
// ever sees it. Adds nothing to the text of any other file.
class EncryptionCheckProvider : public IContentProvider {
public:
    explicit EncryptionCheckProvider(std::shared_ptr<cmn::IFile> file);
    void getTextContent(std::string& text) override;

private:
    std::shared_ptr<cmn::IFile> file;
    // Shared by every check of the process (empty when it could not be made).
    std::shared_ptr<sprot::IEncryptionProvider> provider;
};

namespace detail {
// The protection provider every check asks: password "" and tenant 0, made once per process. An
// empty result is not kept, so the next check tries again.
std::shared_ptr<sprot::IEncryptionProvider> CheckEncryptionProvider();
}  // namespace detail

}  // namespace cntpvdr
