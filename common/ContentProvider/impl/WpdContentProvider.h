#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Common/File.h"
#include "ReaderSupport.h"

namespace cntpvdr::impl {

// WordPerfect documents through libwpd and librevenge's plain-text generator. The whole file is read
// into memory; one space and the document's text are appended only after a successful parse.
class WpdContentProvider : public FileReader {
public:
    using FileReader::FileReader;
    void getTextContent(std::string& text) override;

    // The whole file is held twice while it is parsed, and no WordPerfect document comes near 2 GiB:
    // a larger file is refused with a clear message instead of being read into memory.
    static constexpr std::uint64_t MaxSize = 0x80000000 - 1;
};

}  // namespace cntpvdr::impl
