#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/File.h"
#include "ContentProvider/MsoXmlFileRule.h"
#include "ReaderCaps.h"
#include "ReaderSupport.h"

namespace cntpvdr::impl {

// Office Open XML and OpenDocument documents: the ZIP archive's entries, in directory order, go
// through the rule table of the file's registry row; the text of every selected part is joined to
// the chain's text as one piece, once the whole document has been read.
class MsoXmlContentProvider : public FileReader {
public:
    using FileReader::FileReader;
    void getTextContent(std::string& text) override;
};

// What one document may cost; a document that passes a budget ends with BudgetStop naming it.
struct MsoXmlBudgets {
    std::uint64_t decodedBytes = DecodedBudget;  // decoded bytes of all parsed parts together
    std::uint64_t textBytes = OfficeTextCap;     // the document's text, in bytes of UTF-8
};

// Reads the archive in stream: every entry that a rule of rules selects is parsed into text
// (UTF-16), in the archive's order; of entries whose names a rule compares in any letter case and finds
// equal, one. documentPath is the document as log lines show it. Throws on every failure that ends the
// document; parse errors of a part are logged and the walk goes on. At a budget, text keeps what was
// read before it (cut at the text budget) and BudgetStop is thrown.
void ReadMsoXmlText(const std::shared_ptr<cmn::IStream>& stream, const std::string& documentPath,
                    const std::vector<MsoXmlFileRule>& rules, std::u16string& text, const MsoXmlBudgets& budgets = {});

// Joins the document's UTF-16 text to text as one UTF-8 piece, converting straight into text so
// that no second copy of a large document is made. Unpaired surrogates are dropped.
void AppendWideAsUtf8(std::string& text, const std::u16string& wide);

}  // namespace cntpvdr::impl
