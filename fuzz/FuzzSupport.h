#pragma once
// What every fuzz target shares: its input cap and a quiet logger. Inputs reach the code under test as
// the test-support library's in-memory stream or file (ts::MemoryStream, ts::MemoryFile).

#include <cstddef>

#include "Common/Log.h"
#include "TestSupport/MemoryStream.h"

namespace fuzz {

// The input cap of the target, set by quorvex_fuzz (MAX_LEN) and passed to libFuzzer as -max_len too;
// inputs above it return at once, so a corpus run by hand stays within the same bound.
inline constexpr std::size_t MaxInput = QUORVEX_FUZZ_MAX_LEN;

}  // namespace fuzz

// Every target is one source file, so this header defines libFuzzer's start-up hook for all of them:
// readers log their failures, and a fuzz run makes millions of them, none worth keeping.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_set_console(false);
    log_set_level(0);
    return 0;
}
