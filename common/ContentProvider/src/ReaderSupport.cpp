#include "ReaderSupport.h"

#include "Common/Log.h"
#include "Common/PathText.h"

namespace cntpvdr::impl {

void LogReaderFailure(const cmn::IFile& file, const char* function, const std::exception& error,
                      CallSite where) {
    log_message(cmn::Warn, cmn::SourceBaseName(where.file), where.line, function,
                format_message("%s -- %s", cmn::PathForDisplay(file.GetPath()).c_str(), error.what()));
}

}  // namespace cntpvdr::impl
