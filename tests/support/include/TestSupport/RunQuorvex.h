#pragma once
// Runs the built program (its path in the QUORVEX_BINARY environment variable) as a user would.

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace ts {

struct RunOptions {
    std::vector<std::string> wrapper;  // a command that runs the program, e.g. {"setpriv", "--reuid=65534", ...}
    bool closedOutput = false;         // standard output and error lead into a pipe nobody reads
};

struct RunResult {
    int exitCode = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;    // standard output
    std::string err;    // standard error
    std::string log;    // quorvex.log in the working folder afterwards, "" when there is none
};

// Runs the program with args in workdir, standard input empty. Throws when it cannot be started.
RunResult RunQuorvex(const std::vector<std::string>& args, const boost::filesystem::path& workdir,
                     const RunOptions& options = {});

// The text split at line feeds, without them; a last line without one counts too.
std::vector<std::string> Lines(const std::string& text);

}  // namespace ts
