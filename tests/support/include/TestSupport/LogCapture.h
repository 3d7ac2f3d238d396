#pragma once
// Sends the process's log to a file of its own while the object lives.

#include <string>

#include "TestSupport/Files.h"

namespace ts {

// Logs at the Info level into a fresh file; Text() waits for the queued lines and returns the file.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();

    std::string Text() const;

private:
    TempDir dir;
    fs::path file = dir / "test.log";
};

}  // namespace ts
