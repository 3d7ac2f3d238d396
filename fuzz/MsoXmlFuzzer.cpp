// The Office Open XML and OpenDocument reader over the fuzzer's bytes as an in-memory file, once under
// each family's extension, so that every rule table sees every input: an input that is a workbook for
// one table is only an archive of unselected parts for the others.

#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "MsoXmlContentProvider.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > fuzz::MaxInput) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const char* name : {"fuzz.docx", "fuzz.xlsx", "fuzz.pptx", "fuzz.odt", "fuzz.ods", "fuzz.odp"}) {
        cntpvdr::impl::MsoXmlContentProvider reader(std::make_shared<ts::MemoryFile>(name, bytes));
        std::string text;
        try {
            reader.getTextContent(text);
        } catch (const std::exception&) {
            // The reader catches its own failures; anything else escaping is still not a crash.
        }
    }
    return 0;
}
