// One document reader over the fuzzer's bytes as an in-memory file. The target's definition names
// the reader class (QUORVEX_FUZZ_READER=WpdContentProvider), whose header bears its name.
// The chain around the reader (protection check, file name, spaces) is left out: it is the same for
// every reader and would cost more per input than most readers do.

#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "FuzzSupport.h"

#ifndef QUORVEX_FUZZ_READER
#error "QUORVEX_FUZZ_READER names the reader class, such as WpdContentProvider"
#endif
#define QUORVEX_FUZZ_TEXT2(x) #x
#define QUORVEX_FUZZ_TEXT(x) QUORVEX_FUZZ_TEXT2(x)
#include QUORVEX_FUZZ_TEXT(QUORVEX_FUZZ_READER.h)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > fuzz::MaxInput) return 0;
    cntpvdr::impl::QUORVEX_FUZZ_READER reader(
        std::make_shared<ts::MemoryFile>("fuzz-input", std::string_view(reinterpret_cast<const char*>(data), size)));
    std::string text;
    try {
        reader.getTextContent(text);
    } catch (const std::exception&) {
        // Our own errors are expected outcomes; a crash, a hang, a leak or a sanitizer report is a finding.
    }
    return 0;
}
