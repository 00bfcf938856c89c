#pragma once

// Runs the built secplot binary as a separate process in a scratch folder of
// its own.  POSIX only: the end-to-end tests are the one place outside
// src/system/ that talks to the operating system directly.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace secplot::e2e {

// A fresh, empty folder under /tmp (or TMPDIR when not root), removed with
// everything in it when the object goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] std::string pathOf(std::string_view name) const;

    // A regular file with exactly these bytes and this mode.
    void writeFile(std::string_view name, std::string_view bytes, mode_t mode = 0644) const;
    void makeFolder(std::string_view name) const;
    void makeSymlink(std::string_view name, std::string_view target) const;

    // The bytes of a regular file (following links), or nothing if there is none.
    [[nodiscard]] std::optional<std::string> readFile(std::string_view name) const;
    [[nodiscard]] bool isFolder(std::string_view name) const;
    [[nodiscard]] std::optional<std::string> symlinkTarget(std::string_view name) const;
    [[nodiscard]] std::optional<mode_t> permissions(std::string_view name) const;
    [[nodiscard]] bool exists(std::string_view name) const;
    // The names in the folder, sorted.
    [[nodiscard]] std::vector<std::string> names() const;

    // Gives the folder and everything in it to uid:gid (links themselves, not
    // their targets), but for the names in `kept`.
    void handOver(uid_t uid, gid_t gid, const std::vector<std::string>& kept = {}) const;

private:
    std::string path_;
};

struct RunOptions {
    // The command line after the program's name.
    std::vector<std::string> arguments;
    // The bytes on standard input (a pipe, closed after them).
    std::string input;
    // Run with descriptor 0 closed instead.
    bool closeStandardInput = false;
    // Run with descriptor 1 closed / connected to /dev/full / unread (below);
    // standard output is then not captured.
    bool closeStandardOutput = false;
    bool standardOutputOnDevFull = false;
    // Descriptor 1 is a pipe whose reading end is closed before the run.
    bool standardOutputUnread = false;
    // Descriptor 1 is this file (a name in the folder, or an absolute path),
    // opened with these flags as a shell's >, >> or 1<> does.
    std::optional<std::string> standardOutputFile;
    int standardOutputFlags = 0;
    // RLIMIT_NOFILE for the child (soft and hard), set between fork and exec.
    std::optional<rlim_t> fileLimit;
    // RLIMIT_FSIZE for the child, in bytes: writes past it are refused.
    std::optional<rlim_t> fileSizeLimit;
    // When the tests run as root: run as uid/gid 65534 so that permission
    // bits count, from a copy of the binary that user can reach, in a folder
    // that user owns.  Without root the program runs as the caller.
    bool withoutPrivileges = false;
    // Names in the folder that keep their owner when it is handed over.
    std::vector<std::string> keptByCaller;
    // Standard input stays open after `input` until the run ends: a program
    // that reads further waits until the time limit ends it.
    bool keepStandardInputOpen = false;
    // How long the run may take before it is killed (default: 20 s).
    std::optional<std::chrono::milliseconds> timeLimit;
};

struct RunResult {
    std::string standardOutput;
    std::string standardError;
    bool exited = false;  // false: killed by a signal or timed out
    int exitStatus = -1;
    int signal = 0;
    bool timedOut = false;
};

// The path of the binary under test, as passed by the build.
const std::string& programPath();
// A copy of it in a 0755 folder under /tmp, for a run as another user: the
// build folder may not be reachable by them.
const std::string& reachableProgramPath();

RunResult runProgram(const ScratchFolder& folder, const RunOptions& options);

// Empty when the folder holds both files with exactly the oracle's bytes;
// otherwise which one does not.
std::string bothFilesCompleteProblem(const ScratchFolder& folder);

struct TerminalRun {
    std::string screen;  // every byte read from the terminal's master side
    bool promptSeen = false;
    bool exited = false;
    int exitStatus = -1;
    bool timedOut = false;
};

// Runs the program on a new pseudo-terminal in its default (canonical, echoing)
// mode, waits for `waitFor` on the screen, then types `keys`.
TerminalRun runInTerminal(const ScratchFolder& folder, std::string_view waitFor, std::string_view keys);

}  // namespace secplot::e2e
