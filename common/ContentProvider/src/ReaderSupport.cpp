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

}  // namespace cntpvdr::impl
