#pragma once

// The one way the end-to-end tests run a process: what stands on its three
// standard descriptors, its limits, user, umask and folder, all prepared
// before the fork, so that the child makes only plain system calls until it
// executes the program.  A process gets a group of its own, which is killed
// whole when the time limit ends it (a tracer with its tracee, say).

#include <sys/resource.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace secplot::e2e {

// One standard descriptor of the child.
struct StandardStream {
    enum class Kind {
        kBytes,       // a pipe that the runner fills with `bytes`, then closes (unless `keepOpen`)
        kCaptured,    // a pipe that the runner reads into the run's result
        kClosed,      // no descriptor at all
        kFile,        // `path` opened with `flags` by the runner, as a shell's <, >, >> or 1<> does
        kShared,      // the caller's own descriptor `fd`, its flags and all; the caller keeps it
        kUnreadPipe,  // a pipe whose reading end is closed before the run
    };
    Kind kind = Kind::kCaptured;
    std::string bytes;
    bool keepOpen = false;
    std::string path;
    int flags = 0;
    int fd = -1;

    static StandardStream input(std::string bytes, bool keepOpen = false);
    static StandardStream captured();
    static StandardStream closed();
    static StandardStream file(std::string path, int flags);
    static StandardStream shared(int fd);
    static StandardStream unreadPipe();
};

// The steps of the child's set-up, in their order; the first one refused is
// reported and the program is never run.
enum class SetupStep {
    kNone,
    kGroup,  // its own process group, or session on a terminal
    kDescriptors,
    kMountNamespace,  // a mount namespace of its own with an empty /dev or /proc
    kUser,
    kFolder,
    kLimits,
    kExecute,
};

struct Launch {
    // The program's path, then its arguments.
    std::vector<std::string> command;
    std::string folder;
    // Descriptors 0, 1 and 2.
    std::array<StandardStream, 3> streams{StandardStream::input(""), StandardStream::captured(),
                                          StandardStream::captured()};
    // All three on the slave side of a new pseudo-terminal (in its default
    // canonical, echoing mode) instead, the process its session leader; the
    // screen is captured as standard output.
    bool onTerminal = false;
    // Once `replyAfter` has appeared in the captured standard output, `reply`
    // is typed: on the terminal, or into standard input's pipe.
    std::string replyAfter;
    std::string reply;
    // RLIMIT_NOFILE (soft and hard) and RLIMIT_FSIZE in bytes.
    std::optional<rlim_t> fileLimit;
    std::optional<rlim_t> fileSizeLimit;
    // User and group (supplementary groups dropped), for a child of root.
    std::optional<uid_t> user;
    std::optional<gid_t> group;
    std::optional<mode_t> umask;
    // No /dev/null to fall back on: /dev an empty tmpfs in a mount namespace.
    bool withoutDevNull = false;
    // No /proc either, the same way: no file can be opened anew by its descriptor.
    bool withoutProc = false;
    // How long it may take before its group is killed.
    std::chrono::milliseconds timeLimit{std::chrono::seconds(20)};
};

struct RunResult {
    std::string standardOutput;  // or the terminal's screen
    std::string standardError;
    bool exited = false;  // false: killed by a signal, timed out, or never run
    int exitStatus = -1;
    int signal = 0;
    bool timedOut = false;
    bool replied = false;
    // The set-up step that the system refused, and its error number.
    SetupStep refusedStep = SetupStep::kNone;
    int setupError = 0;
};

// A process started at construction.  finish() feeds its input, reads its
// captured streams until it has ended (or kills its group at the time
// limit) and reaps it; a process not finished is killed and reaped when the
// object goes.
class RunningProcess {
public:
    explicit RunningProcess(const Launch& launch);
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    // The child (and its process group); -1 once it has been reaped.
    [[nodiscard]] pid_t pid() const { return pid_; }
    RunResult finish();

private:
    struct Source {
        int fd;
        std::string* into;
    };

    void reap(int options);
    void closeInput();
    void release();

    pid_t pid_ = -1;
    int pidFd_ = -1;
    int input_ = -1;  // the runner's end of standard input's pipe (or the terminal)
    bool inputIsTerminal_ = false;
    std::string pendingInput_;
    bool keepInputOpen_ = false;
    std::vector<Source> sources_;
    std::string replyAfter_;
    std::string reply_;
    std::chrono::steady_clock::time_point deadline_;
    RunResult result_;
};

inline RunResult runProcess(const Launch& launch) { return RunningProcess(launch).finish(); }

// What a refused set-up step was, for a message.
std::string describeSetupStep(SetupStep step, int error);

// What /proc tells of a process or thread: the processor time it has used,
// user and system together, in clock ticks.  Nothing once it has been reaped.
struct ProcessStatus {
    long long ticks = 0;
};
std::optional<ProcessStatus> processStatus(pid_t pid);

// The number of the system call that a process or thread is asleep in;
// nothing while it runs, or where /proc does not tell.
std::optional<long> systemCallOf(pid_t pid);

// Every byte `fd` gives until its end (or until a read is refused).
std::string readToEnd(int fd);

// A program by the search path, if there is one.
std::optional<std::string> findProgram(const std::string& name);

// Throws what failed, with errno's text.
[[noreturn]] void fail(const std::string& what);

bool runningAsRoot();

}  // namespace secplot::e2e
