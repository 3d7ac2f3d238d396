/*
 * Runs the program named by QUORVEX_BINARY as a child process, waits for it to end and hands back
 * its exit code, both outputs and the log it left in the working directory. The argument list and
 * the file actions are built first, because the spawn call reads both. The captured files are read
 * only after the wait, while their temporary directory still exists. Failures to start or wait
 * throw, whereas a failing program is reported through its exit code.
 */
#include "TestSupport/RunQuorvex.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport/Files.h"

extern char** environ;

namespace ts {

namespace {

// Owns what posix_spawn needs and releases it on every path out.
struct SpawnSetup {
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

std::string ReadIfPresent(const fs::path& path) { return fs::exists(path) ? ReadFile(path) : std::string(); }

}  // namespace

RunResult RunQuorvex(const std::vector<std::string>& args, const fs::path& workdir, const RunOptions& options) {
    const char* binary = std::getenv("QUORVEX_BINARY");
    if (!binary) throw std::runtime_error("QUORVEX_BINARY is not set");

    // Wrapper words come first, so with a wrapper argv[0] is the wrapper and the binary becomes
    // one of its arguments.
    std::vector<std::string> command = options.wrapper;
    command.push_back(binary);
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers reach into the strings of command, which must stay unchanged until the spawn
    // call returns.
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);

    // Output goes to files, not pipes: a program that writes much cannot block on a full pipe.
    const TempDir captured;
    const fs::path outPath = captured / "stdout";
    const fs::path errPath = captured / "stderr";

    SpawnSetup setup;
    posix_spawn_file_actions_addchdir_np(&setup.actions, workdir.c_str());
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    int closedPipe[2] = {-1, -1};
    if (options.closedOutput) {
        if (pipe(closedPipe) != 0) throw std::runtime_error("cannot make a pipe");
        // With no read end left open, the child's first write to either output raises SIGPIPE, or
        // fails with EPIPE if it ignores the signal.
        close(closedPipe[0]);
        posix_spawn_file_actions_adddup2(&setup.actions, closedPipe[1], 1);
        posix_spawn_file_actions_adddup2(&setup.actions, closedPipe[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&setup.actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&setup.actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    // The program meets SIGPIPE as a user's shell would give it, whatever the test process does with it.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
    if (closedPipe[1] != -1) close(closedPipe[1]);
    if (spawned != 0) throw std::runtime_error("cannot run " + command[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) == -1)
        if (errno != EINTR) throw std::runtime_error("cannot wait for " + command[0]);

    RunResult result;
    // An exit with 3 gives 3; death by SIGPIPE (13) gives 141, as a shell reports it.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    // Under closedOutput neither capture file is created, so both outputs come back empty.
    result.out = ReadIfPresent(outPath);
    result.err = ReadIfPresent(errPath);
    result.log = ReadIfPresent(workdir / "quorvex.log");
    return result;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no extra line: "a\n\nb\n" gives "a", "" and "b", and empty text gives
    // no lines.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace ts
