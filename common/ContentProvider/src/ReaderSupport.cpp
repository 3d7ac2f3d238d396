#include "ReaderSupport.h"

#include "Common/Log.h"
#include "Common/PathText.h"

namespace cntpvdr::impl {

void LogReaderFailure(const cmn::IFile& file, const char* function, const std::exception& error,
                      CallSite where) {
    // A message may carry text taken from the file (a ZIP entry's name): escaped like the path, so it
    // cannot split the line or forge another.
    log_message(cmn::Warn, cmn::SourceBaseName(where.file), where.line, function,
                format_message("%s -- %s", cmn::PathForDisplay(file.GetPath()).c_str(),
                               cmn::TextForDisplay(error.what()).c_str()));
}

BudgetStop::BudgetStop(const char* budget, std::uint64_t bytes)
    : std::runtime_error(std::string("Stopped at the ") + budget + " budget of " + std::to_string(bytes) +
                         " bytes: the rest of the document is not read") {}

void CutUtf8(std::string& text, std::size_t size) {
    if (text.size() <= size) return;
    // The byte at size is the first one dropped; when it continues a sequence, the sequence's lead
    // byte goes too. A sequence is at most 4 bytes: bytes that are not UTF-8 end the backing off.
    std::size_t end = size;
    for (int i = 0; i < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++i) --end;
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0xC0) end = size;  // no lead byte: not UTF-8 here
    text.resize(end);
}

}  // namespace cntpvdr::impl
