// The XML reader over the fuzzer's bytes: parsed with the rule sets of the word-processing,
// spreadsheet and OpenDocument-spreadsheet tables, whose handlers keep state across entries, and once
// more in small chunks so that expat's pieces break anywhere, with runs of text cut short.

#include <exception>
#include <string>

#include "FuzzSupport.h"
#include "MsoXmlRules.h"
#include "xml/XmlReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > fuzz::MaxInput) return 0;
    const auto ignore = [](const std::string&) {};
    // Every parse below reads this one copy of the input.
    ts::MemoryStream stream(ts::Bytes(data, data + size));
    try {
        std::u16string text;
        for (const auto* table : {&cntpvdr::impl::DocxFileRules, &cntpvdr::impl::XlsxFileRules,
                                  &cntpvdr::impl::OdsFileRules}) {
            for (const cntpvdr::impl::MsoXmlFileRule& rule : *table) {
                cmn::XmlParse(stream, rule.xmlRules, text, ignore);
            }
        }
        const std::size_t chunk = size == 0 ? 1 : 1 + data[0] % 61;
        // A small room for each run, so that runs are cut (and their rest dropped) anywhere.
        const std::size_t room = size < 2 ? 1 : data[1] % 23;
        cmn::XmlStreamParse(
            stream,
            [](const cmn::XmlEntry& entry) {
                cmn::XmlGetAttribute(entry.attributes, "xml:space");
                cmn::XmlIsCurrentElement(*entry.path, "w:t");
            },
            ignore, chunk, [room] { return room; });
    } catch (const std::exception&) {
        // Our own errors are expected outcomes; a crash, a hang, a leak or a sanitizer report is a finding.
    }
    return 0;
}
