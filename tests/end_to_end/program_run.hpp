#pragma once

// Runs the built secplot binary, through the one runner (process.hpp), in a
// scratch folder.  POSIX only: the end-to-end tests are the one place outside
// src/system/ that talks to the operating system directly.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "end_to_end/process.hpp"
#include "end_to_end/scratch_folder.hpp"

namespace secplot::e2e {

struct RunOptions {
    // The command line after the program's name.
    std::vector<std::string> arguments;
    // Descriptors 0, 1 and 2: an empty pipe, and both outputs captured.
    StandardStream standardInput = StandardStream::input("");
    StandardStream standardOutput = StandardStream::captured();
    StandardStream standardError = StandardStream::captured();
    // RLIMIT_NOFILE (soft and hard) and RLIMIT_FSIZE in bytes for the run.
    std::optional<rlim_t> fileLimit;
    std::optional<rlim_t> fileSizeLimit;
    // When the tests run as root: run as uid/gid 65534 so that permission
    // bits count, from a copy of the binary that user can reach, in a folder
    // that user owns.  Without root the program runs as the caller.
    bool withoutPrivileges = false;
    // Names in the folder that keep their owner when it is handed over.
    std::vector<std::string> keptByCaller;
    std::optional<mode_t> umask;
    bool withoutDevNull = false;
    // /proc hidden under an empty folder (a mount namespace, as for /dev).
    bool withoutProc = false;
    // A program that runs secplot, with its arguments (strace and its
    // options): the binary's path follows them.
    std::vector<std::string> runBy;
    // How long the run may take before it is killed (default: 20 s).
    std::optional<std::chrono::milliseconds> timeLimit;
};

// The path of the binary under test, as passed by the build.
const std::string& programPath();

// The machine the program runs on, and the command that runs it there: the
// native program built beside the tests, or what SECPLOT_MACHINE (native,
// wine, qemu or node) and SECPLOT_COMMAND (its words, separated by blanks)
// name, such as "wine secplot.exe".  SECPLOT_COMMAND_AS_NOBODY, where set, is
// the command for a run as uid 65534, which then changes the user itself
// (Wine's own prefix, say).
enum class Machine : std::uint8_t { kNative, kWine, kQemu, kNode };
Machine machineUnderTest();
std::string_view nameOf(Machine machine);
// Empty when the test applies to the machine under test; otherwise why not,
// for a skip.
std::string notOn(const std::vector<Machine>& machines, std::string_view why);
// The machines a case of a table does not apply to, and why.
struct Inapplicable {
    std::vector<Machine> machines;
    std::string_view why;
};
inline std::string notOn(const Inapplicable& inapplicable) {
    return notOn(inapplicable.machines, inapplicable.why);
}
// A copy of it in a 0755 folder under /tmp, for a run as another user: the
// build folder may not be reachable by them.
const std::string& reachableProgramPath();

// The launch of a run in `folder` (handed over to the unprivileged user
// first, when the options ask for it and the tests run as root).
Launch launchIn(const ScratchFolder& folder, const RunOptions& options);

// A run under way, for a test that acts while it goes.  finish() takes it
// to its end; a set-up that the system refused throws there, but for the
// mount namespace, which the result reports (refusedStep) for a skip.
class ProgramRun {
public:
    ProgramRun(const ScratchFolder& folder, const RunOptions& options);

    [[nodiscard]] pid_t pid() const { return process_.pid(); }
    RunResult finish();

private:
    RunningProcess process_;
};

// A run to its end, as ProgramRun's.
RunResult runProgram(const ScratchFolder& folder, const RunOptions& options);

// The plain run: standard input one Return, both outputs captured.
RunOptions plainRun();

// Whether standard error may hold text at a run's end.
enum class StandardError : std::uint8_t { kEmpty, kAny };

// The one judge of how a run ended: empty when it ended by itself, not by a
// signal, with `status` (where one is given) and, unless `error` allows
// text there, nothing on standard error; otherwise what went wrong.
std::string endProblem(const RunResult& result, std::optional<int> status = std::nullopt,
                       StandardError error = StandardError::kEmpty);
// The same as a test's expectation.
void expectEnded(const RunResult& result, int status, StandardError error = StandardError::kEmpty);

void expectBothFilesComplete(const ScratchFolder& folder);

// A run on a new pseudo-terminal in its default (canonical, echoing) mode:
// once `waitFor` is on the screen, `keys` are typed.
RunResult runInTerminal(const ScratchFolder& folder, std::string_view waitFor, std::string_view keys);

// Empty when the folder holds both files with exactly the oracle's bytes;
// otherwise which one does not.
std::string bothFilesCompleteProblem(const ScratchFolder& folder);

// strace by the search path, if there is one.
std::optional<std::string> straceProgram();
// Why a traced run cannot be a clean one here (no strace, or a sanitizer's
// leak check that does not work under ptrace, say); empty when it can.
std::string cannotTrace();
// Whether the program under test is linked statically: only then does it
// get as far as main with no free handle, and are all its system calls its own.
bool programIsStatic();
// Why every system call of a run cannot be failed in turn here: what
// cannotTrace() says, or a dynamically linked program, whose loader's calls
// would be failed too.  Empty when they can.
std::string cannotFailEveryCall();
// The one reader of strace's log: its lines, each without the process
// number that begins it with -f.
std::vector<std::string> straceLines(const std::string& log);
// How many calls strace logged of each kind; `kindOf` names the kind a call
// counts under, where it is not the call's own name.
std::map<std::string, int> callCounts(const std::string& log,
                                      const std::function<std::string(const std::string&)>& kindOf = {});

// Empty when `output` is a prefix of the closing text followed by one
// well-formed report; otherwise what is wrong.  `unseen`: standard output
// itself fails from then on, so the report may be lost in part or whole.
std::string reportProblem(const std::string& output, bool unseen = false);

// The one judge of a run that may fail: empty when it ended as endProblem
// asks, either with status 0 and the whole closing text or with status 1
// and a report as reportProblem asks (`unseen` as there); otherwise what
// went wrong.
std::string outcomeProblem(const RunResult& result, bool unseen = false);

}  // namespace secplot::e2e
