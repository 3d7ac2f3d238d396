/*
 * Stops a provider chain at an encrypted file. The check adds no text: it returns quietly when the
 * file's method is None and throws for every other method, and the exception is what keeps later
 * chain members from running. Its provider comes from one process-wide pointer, fetched under a
 * mutex at construction.
 */
#include "ContentProvider/EncryptionCheckProvider.h"

#include <mutex>
#include <stdexcept>

#include "Common/PathText.h"
#include "impl/EncryptionProviderOld.h"

namespace cntpvdr {

const char* EncryptionMethodName(std::int32_t method) {
    switch (method) {
        case static_cast<std::int32_t>(sprot::EncryptionMethod::None): return "None";
        case static_cast<std::int32_t>(sprot::EncryptionMethod::Old): return "Old";
        case static_cast<std::int32_t>(sprot::EncryptionMethod::Content): return "Content";
        // A value outside the enum still gets a name for the message.
        default: return "Unknown";
    }
}

namespace detail {
std::shared_ptr<sprot::IEncryptionProvider> CheckEncryptionProvider() {
    // The check only reads trailers, so its provider never derives a key; one provider serves the
    // whole process.
    static std::mutex mutex;
    static std::shared_ptr<sprot::IEncryptionProvider> shared;
    std::lock_guard<std::mutex> lock(mutex);
    // The lock covers both test and assignment, so two first callers cannot each create one; a
    // null result is not kept, and the next call tries again.
    if (!shared) shared = sprot::impl::FileEncrpytionProviderOld::create("", 0);
    return shared;
}
}  // namespace detail

EncryptionCheckProvider::EncryptionCheckProvider(std::shared_ptr<cmn::IFile> file)
    : file(std::move(file)), provider(detail::CheckEncryptionProvider()) {}

void EncryptionCheckProvider::getTextContent(std::string&) {
    if (!provider)
        throw std::runtime_error("Can't get content, " + cmn::PathForDisplay(file->GetPath()) +
                                 " encryption check failed: key derivation failed");
    const sprot::EncryptionInfo info = provider->getEncryptionInfo(file);
    if (info.method == static_cast<std::int32_t>(sprot::EncryptionMethod::None)) return;
    throw std::runtime_error("Can't get content, " + cmn::PathForDisplay(file->GetPath()) +
                             " file is encrypted, method=" + EncryptionMethodName(info.method));
}

}  // namespace cntpvdr
