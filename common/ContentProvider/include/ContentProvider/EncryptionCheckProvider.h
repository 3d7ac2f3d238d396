#pragma once

#include <memory>
#include <string>

#include "Common/File.h"
#include "ContentProvider/IContentProvider.h"

namespace cntpvdr {

// First member of every chain: refuses protected files. Until protection lands it adds nothing.
class EncryptionCheckProvider : public IContentProvider {
public:
    explicit EncryptionCheckProvider(std::shared_ptr<cmn::IFile> file) : file(std::move(file)) {}
    void getTextContent(std::string&) override {}

private:
    std::shared_ptr<cmn::IFile> file;
};

}  // namespace cntpvdr
