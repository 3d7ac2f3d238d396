#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ReaderCaps.h"
#include "ReaderSupport.h"

namespace Excel {
class Stream;
}

namespace cntpvdr::impl {

// Binary PowerPoint presentations, templates and slide shows: walks the "PowerPoint Document"
// stream as one container of records and joins the text of every text record it meets.
class PptContentProvider : public FileReader {
public:
    using FileReader::FileReader;
    void getTextContent(std::string& text) override;
};

// The 8-byte header of every record.
struct PptBlock {
    std::uint16_t recVerInstance = 0;
    std::uint16_t recType = 0;
    std::uint32_t recLen = 0;  // bytes of the body that follows the header
};

// Called with the stream at the first byte of the record's body.
using PptRecordHandler = std::function<void(Excel::Stream&, const PptBlock&, std::string&)>;

// Walks a stream of streamSize bytes as one container and joins the text of its text records. A
// record that fails is logged and the walk goes on; a walk that outgrows its byte budget throws.
// Past cap bytes of text the text is cut at the cap and BudgetStop is thrown.
void ExtractPptText(Excel::Stream& stream, std::uint32_t streamSize, std::string& text,
                    std::uint64_t cap = OfficeTextCap);

}  // namespace cntpvdr::impl
