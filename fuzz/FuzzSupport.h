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

// Readers log their failures; a fuzz run makes millions of them, none worth keeping.
inline void QuietLog() {
    log_set_console(false);
    log_set_level(0);
}

}  // namespace fuzz
