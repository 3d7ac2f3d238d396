#include "TestSupport/LogCapture.h"

#include "Common/Log.h"
#include "Common/Logger.h"

namespace ts {

LogCapture::LogCapture() {
    cmn::Logger::Instance().Drain();
    cmn::Logger::Instance().SetLevel(cmn::Info);
    cmn::Logger::Instance().SetLogFile(file.string());
}

// Lines still queued belong to this capture, not to the next test's file.
LogCapture::~LogCapture() { cmn::Logger::Instance().Drain(); }

std::string LogCapture::Text() const {
    cmn::Logger::Instance().Drain();
    return ReadFile(file);
}

}  // namespace ts
