#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Common/File.h"
#include "ContentProvider/IContentProvider.h"

namespace cntpvdr::impl {

// WordPerfect documents through libwpd and librevenge's plain-text generator. The whole file is read
// into memory; one space and the document's text are appended only after a successful parse.
class WpdContentProvider : public IContentProvider {
public:
    explicit WpdContentProvider(std::shared_ptr<cmn::IFile> file) : file(std::move(file)) {}
    void getTextContent(std::string& text) override;

    // The file is read with one request, whose count the stream passes on as a signed 32-bit number;
    // a larger file is refused rather than read short.
    static constexpr std::uint64_t MaxSize = 0x80000000 - 1;

private:
    std::shared_ptr<cmn::IFile> file;
};

}  // namespace cntpvdr::impl
