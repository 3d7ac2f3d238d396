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
    // The byte at size is the first one dropped; when it continues a sequence that began before it,
    // the sequence's first bytes go too. Bytes that belong to no such sequence (the 8-bit text of the
    // binary readers) are cut where they stand.
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t lead = size;
    for (int i = 0; i < 3 && lead > 0 && (byte(lead) & 0xC0) == 0x80; ++i) --lead;
    const unsigned char first = byte(lead);
    const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    text.resize(lead < size && lead + length > size ? lead : size);
}

void StopAtTextCap(std::string& text, std::size_t start, std::uint64_t cap) {
    if (text.size() - start <= cap) return;
    CutUtf8(text, start + static_cast<std::size_t>(cap));
    throw BudgetStop("text", cap);
}

}  // namespace cntpvdr::impl
