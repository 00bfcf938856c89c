/*
 * Starts a program in surroundings that a test chooses, feeds its input, captures its output and
 * tells how it ended. The RunningProcess constructor opens the streams, gathers what the child
 * needs in a ChildPlan and forks; runChild() applies the plan and executes the program, or sends
 * back the step that was refused. finish() then moves bytes both ways in one poll loop until the
 * process is reaped and its captured streams have ended, or the time limit passes. A process id or
 * descriptor of -1 means nothing is left to reap or close, so cleaning up twice does no harm.
 */
#include "end_to_end/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

extern char** environ;

namespace secplot::e2e {
namespace {

// The child moves every descriptor it keeps at least this high before it
// puts them on 0, 1 and 2, so that none is overwritten by another.
constexpr int kHighDescriptor = 10;
// Where the child keeps the report of a refused set-up step until the
// execution closes it.
constexpr int kReportDescriptor = 3;
// The exit status of a child that could not be set up. The parent recognises that case by the
// report in the pipe, not by this number, which a program may return itself.
constexpr int kSetupRefused = 127;
// Without a descriptor of the child to wait on, how often its end is looked for.
constexpr int kPollTickMilliseconds = 1;

// The setting holds for the whole test process and is made once, by the static's initialisation. A
// write to a pipe without a reader then fails with EPIPE, which finish() handles.
void ignoreBrokenPipes() {
    // Writing the input to a program that has already ended must not kill the test.
    static const bool done = [] {
        (void)::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)done;
}

// Element 0 is the reading end, element 1 the writing end. Close-on-exec keeps programs started
// from other threads from inheriting an end, which would delay the end of file seen here.
std::array<int, 2> makePipe() {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    return ends;
}

// The flag belongs to the open end and not to the whole pipe, so the child's end of the same pipe
// stays blocking.
void setNonBlocking(int fd) {
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        fail("fcntl O_NONBLOCK");
    }
}

void closeIfOpen(int& fd) {
    if (fd >= 0) {
        (void)::close(fd);
        fd = -1;
    }
}

// Everything the child needs, prepared before the fork.
struct ChildPlan {
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* environment = nullptr;
    const char* folder = nullptr;
    std::array<int, 3> streams{-1, -1, -1};  // put on 0, 1 and 2; -1 leaves it closed
    int terminal = -1;                       // the slave side to make the controlling terminal
    int report = -1;
    bool withoutDevNull = false;
    bool withoutProc = false;
    bool changeUser = false;
    uid_t user = 0;
    gid_t group = 0;
    bool setUmask = false;
    mode_t umask = 0;
    bool limitFiles = false;
    rlimit files{};
    bool limitFileSize = false;
    rlimit fileSize{};
    long maxDescriptor = 1024;
};

// Crosses the pipe as raw bytes, which works because both sides are the same program image after
// the fork.
struct SetupReport {
    SetupStep step;
    int error;
};

// From here on only async-signal-safe calls: the parent may have threads,
// whose locks the child has inherited in whatever state they were.
[[noreturn]] void refuse(int report, SetupStep step) {
    // errno is copied first, before the write can change it.
    const SetupReport refused{step, errno};
    (void)!::write(report, &refused, sizeof refused);
    ::_exit(kSetupRefused);
}

// Closes everything from `first` up in one call where the kernel has it, otherwise one by one:
// with 4 and a limit of 1024, descriptors 4 to 1023.
void closeFrom(int first, long maxDescriptor) {
    if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0) {
        return;
    }
    for (long fd = first; fd < maxDescriptor; ++fd) {
        (void)::close(static_cast<int>(fd));
    }
}

// The order of the steps matters: descriptors first, then mounts while the privileges are still
// there, then the user, the folder and the limits. Each refusal ends the child, so no later step
// runs on a half-made set-up.
[[noreturn]] void runChild(const ChildPlan& plan) {
    int report = ::fcntl(plan.report, F_DUPFD_CLOEXEC, kHighDescriptor);
    if (report < 0) {
        refuse(plan.report, SetupStep::kDescriptors);
    }
    // A terminal can become the controlling one only for a session leader, hence setsid(), which
    // also makes a new process group. Either way the group's number is the child's process id, so
    // the parent can kill the whole group with -pid_.
    if (plan.terminal >= 0) {
        if (::setsid() < 0 || ::ioctl(plan.terminal, TIOCSCTTY, 0) != 0) {
            refuse(report, SetupStep::kGroup);
        }
    } else if (::setpgid(0, 0) != 0) {
        refuse(report, SetupStep::kGroup);
    }
    // All streams are copied high before any is put in place. With streams {1, 0, -1}, a direct
    // dup2(1, 0) would overwrite the descriptor 0 that standard output still needs.
    std::array<int, 3> high{-1, -1, -1};
    for (std::size_t i = 0; i < high.size(); ++i) {
        if (plan.streams[i] >= 0) {
            high[i] = ::fcntl(plan.streams[i], F_DUPFD_CLOEXEC, kHighDescriptor);
            if (high[i] < 0) {
                refuse(report, SetupStep::kDescriptors);
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (high[i] >= 0) {
            // The copy made by dup2 does not carry close-on-exec, so 0, 1 and 2 stay open in the
            // program although the high copies do not.
            if (::dup2(high[i], i) != i) {
                refuse(report, SetupStep::kDescriptors);
            }
        } else {
            (void)::close(i);
        }
    }
    // dup3 sets close-on-exec again, which dup2 would drop. Without it the program would hold the
    // report's pipe open, and the constructor would go on reading until the program ended.
    if (::dup3(report, kReportDescriptor, O_CLOEXEC) != kReportDescriptor) {
        refuse(report, SetupStep::kDescriptors);
    }
    report = kReportDescriptor;
    closeFrom(kReportDescriptor + 1, plan.maxDescriptor);

    // The test process ignores SIGPIPE; the program must not inherit that.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigemptyset(&standard.sa_mask);
    (void)::sigaction(SIGPIPE, &standard, nullptr);
    // A blocked signal stays blocked across the execution, so the mask of the test's thread is
    // cleared as well.
    sigset_t none;
    ::sigemptyset(&none);
    (void)::sigprocmask(SIG_SETMASK, &none, nullptr);

    // Making every mount private first keeps the empty /dev and /proc from spreading back to the
    // system's own namespace. The chain stops at the first failure, so errno belongs to the call
    // that was refused.
    if ((plan.withoutDevNull || plan.withoutProc) &&
        (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
         (plan.withoutDevNull && ::mount("tmpfs", "/dev", "tmpfs", 0, nullptr) != 0) ||
         (plan.withoutProc && ::mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0))) {
        refuse(report, SetupStep::kMountNamespace);
    }
    // The system calls themselves: the C library's wrappers would try to
    // reach threads that the child does not have.
    if (plan.changeUser && (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
                            ::syscall(SYS_setresgid, plan.group, plan.group, plan.group) != 0 ||
                            ::syscall(SYS_setresuid, plan.user, plan.user, plan.user) != 0)) {
        // Groups go first and the user last: once the user has given up its privileges, the other
        // two calls would be refused.
        refuse(report, SetupStep::kUser);
    }
    if (plan.setUmask) {
        (void)::umask(plan.umask);
    }
    // This runs as the new user, who must be able to enter the folder. A relative program path is
    // looked up from here as well.
    if (::chdir(plan.folder) != 0) {
        refuse(report, SetupStep::kFolder);
    }
    // Set last, because a low limit on open files would make the copies to descriptor 10 and above
    // fail.
    if ((plan.limitFiles && ::setrlimit(RLIMIT_NOFILE, &plan.files) != 0) ||
        (plan.limitFileSize && ::setrlimit(RLIMIT_FSIZE, &plan.fileSize) != 0)) {
        refuse(report, SetupStep::kLimits);
    }
    ::execve(plan.program, plan.argv, plan.environment);
    // Reached only when execve fails, as it does not return otherwise.
    refuse(report, SetupStep::kExecute);
}

// Rounds up, so that poll does not spin with a timeout of 0 during the last fraction of a
// millisecond: 0.4 ms left gives 1, 20.7 ms gives 21, and a deadline 5 ms past gives 0.
int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
}

}  // namespace

// With keepOpen the program meets no end of input after the bytes; the pipe stays open until the
// process object lets go of it.
StandardStream StandardStream::input(std::string bytes, bool keepOpen) {
    StandardStream stream;
    stream.kind = Kind::kBytes;
    stream.bytes = std::move(bytes);
    stream.keepOpen = keepOpen;
    return stream;
}

StandardStream StandardStream::captured() { return {}; }

StandardStream StandardStream::closed() {
    StandardStream stream;
    stream.kind = Kind::kClosed;
    return stream;
}

// The test process opens the path before the fork, so a relative path counts from the test's
// folder, and the rights used are the test's, not those of a changed user.
StandardStream StandardStream::file(std::string path, int flags) {
    StandardStream stream;
    stream.kind = Kind::kFile;
    stream.path = std::move(path);
    stream.flags = flags;
    return stream;
}

// The descriptor stays the caller's to close. The child gets a copy of the same open file, so
// flags such as O_NONBLOCK are shared with it.
StandardStream StandardStream::shared(int fd) {
    StandardStream stream;
    stream.kind = Kind::kShared;
    stream.fd = fd;
    return stream;
}

// The reading end is closed before the program starts, so its first write there already finds a
// broken pipe.
StandardStream StandardStream::unreadPipe() {
    StandardStream stream;
    stream.kind = Kind::kUnreadPipe;
    return stream;
}

// The error counts only for a refused step: kFolder with ENOENT gives "the change of folder
// refused: " followed by the system's text for ENOENT.
std::string describeSetupStep(SetupStep step, int error) {
    const char* name = "nothing";
    switch (step) {
        case SetupStep::kNone:
            return "no step refused";
        case SetupStep::kGroup:
            name = "a process group of its own";
            break;
        case SetupStep::kDescriptors:
            name = "the standard descriptors";
            break;
        case SetupStep::kMountNamespace:
            name = "a mount namespace without /dev/null or /proc";
            break;
        case SetupStep::kUser:
            name = "the change of user";
            break;
        case SetupStep::kFolder:
            name = "the change of folder";
            break;
        case SetupStep::kLimits:
            name = "the limits";
            break;
        case SetupStep::kExecute:
            name = "the execution";
            break;
    }
    return std::string(name) + " refused: " + std::strerror(error);
}

// Returns once the program has been executed or a step has been refused; a refusal is kept in
// result_ and not thrown. Failures on the parent's side, such as a file that cannot be opened, are
// thrown.
RunningProcess::RunningProcess(const Launch& launch) : replyAfter_(launch.replyAfter), reply_(launch.reply) {
    if (launch.command.empty()) {
        throw std::invalid_argument("no program to run");
    }
    ignoreBrokenPipes();
    ChildPlan plan;
    // The child's ends, closed here once it has its own.
    std::vector<int> childEnds;
    const auto closeChildEnds = [&] {
        for (int& fd : childEnds) {
            closeIfOpen(fd);
        }
    };
    try {
        if (launch.onTerminal) {
            const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (master < 0) {
                fail("posix_openpt");
            }
            if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
                // close() may change errno, which fail() reads for its message.
                const int error = errno;
                (void)::close(master);
                errno = error;
                fail("the pseudo-terminal");
            }
            // The master is both source and input. Everything the terminal shows, standard error
            // and echoed input included, lands in standardOutput. The input counts as kept open
            // because closing the master would hang up the terminal.
            sources_.push_back({master, &result_.standardOutput});
            input_ = master;
            inputIsTerminal_ = true;
            keepInputOpen_ = true;
            setNonBlocking(master);
            // The terminal's end is opened from the master, not by its name
            // in /dev/pts, whose owner a chroot's devpts may give to another
            // user; a kernel older than 4.13 has only the name.
            int slave = ::ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (slave < 0 && (errno == EINVAL || errno == ENOTTY)) {
                std::array<char, 128> name{};
                if (::ptsname_r(master, name.data(), name.size()) != 0) {
                    fail("ptsname_r");
                }
                slave = ::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            }
            if (slave < 0) {
                fail("the terminal's end of the pseudo-terminal");
            }
            childEnds.push_back(slave);
            plan.terminal = slave;
            plan.streams = {slave, slave, slave};
        } else {
            for (std::size_t i = 0; i < launch.streams.size(); ++i) {
                const StandardStream& stream = launch.streams[i];
                // Refuses bytes on stream 1 or 2 and capture on stream 0. For bytes on 1, true !=
                // false and the kind matches, so it throws; for a file on 0 the first half is true
                // but the second is false, so it passes.
                if ((stream.kind == StandardStream::Kind::kBytes) != (i == 0) &&
                    (stream.kind == StandardStream::Kind::kBytes ||
                     stream.kind == StandardStream::Kind::kCaptured)) {
                    throw std::invalid_argument(
                        "bytes go to standard input, the captured streams are 1 and 2");
                }
                switch (stream.kind) {
                    case StandardStream::Kind::kBytes: {
                        const std::array<int, 2> ends = makePipe();
                        childEnds.push_back(ends[0]);
                        input_ = ends[1];
                        // A blocking write of more input than the pipe holds could deadlock with a
                        // program that is itself blocked on output nobody is reading.
                        setNonBlocking(input_);
                        pendingInput_ = stream.bytes;
                        keepInputOpen_ = stream.keepOpen;
                        plan.streams[i] = ends[0];
                        break;
                    }
                    case StandardStream::Kind::kCaptured: {
                        const std::array<int, 2> ends = makePipe();
                        childEnds.push_back(ends[1]);
                        sources_.push_back(
                            {ends[0], i == 1 ? &result_.standardOutput : &result_.standardError});
                        setNonBlocking(ends[0]);
                        plan.streams[i] = ends[1];
                        break;
                    }
                    case StandardStream::Kind::kClosed:
                        break;
                    case StandardStream::Kind::kFile: {
                        const int fd = ::open(stream.path.c_str(), stream.flags | O_CLOEXEC, 0644);
                        if (fd < 0) {
                            fail("open " + stream.path);
                        }
                        childEnds.push_back(fd);
                        plan.streams[i] = fd;
                        break;
                    }
                    case StandardStream::Kind::kShared:
                        // Not added to childEnds, since that would close the caller's descriptor.
                        plan.streams[i] = stream.fd;
                        break;
                    case StandardStream::Kind::kUnreadPipe: {
                        std::array<int, 2> ends = makePipe();
                        closeIfOpen(ends[0]);
                        childEnds.push_back(ends[1]);
                        plan.streams[i] = ends[1];
                        break;
                    }
                }
            }
        }
    } catch (...) {
        // The destructor does not run for a constructor that throws, so both sides' descriptors
        // are closed here.
        closeChildEnds();
        release();
        throw;
    }

    // argv needs writable strings, so the command is copied. This is done before the fork because
    // the child may not allocate memory; the pointers stay good as long as `command` is not
    // changed.
    std::vector<std::string> command = launch.command;
    std::vector<char*> argv;
    for (std::string& argument : command) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    plan.program = command.front().c_str();
    plan.argv = argv.data();
    plan.environment = environ;
    plan.folder = launch.folder.c_str();
    plan.withoutDevNull = launch.withoutDevNull;
    plan.withoutProc = launch.withoutProc;
    // If only one of the two is given, the other is the test's own real id.
    if (launch.user || launch.group) {
        plan.changeUser = true;
        plan.user = launch.user.value_or(::getuid());
        plan.group = launch.group.value_or(::getgid());
    }
    if (launch.umask) {
        plan.setUmask = true;
        plan.umask = *launch.umask;
    }
    if (launch.fileLimit) {
        plan.limitFiles = true;
        // Soft and hard limit are equal, so a program without privileges cannot raise its limit
        // again.
        plan.files = {*launch.fileLimit, *launch.fileLimit};
    }
    if (launch.fileSizeLimit) {
        plan.limitFileSize = true;
        plan.fileSize = {*launch.fileSizeLimit, *launch.fileSizeLimit};
    }
    plan.maxDescriptor = ::sysconf(_SC_OPEN_MAX);
    std::array<int, 2> report = makePipe();
    plan.report = report[1];

    pid_ = ::fork();
    if (pid_ < 0) {
        const int error = errno;
        closeChildEnds();
        closeIfOpen(report[0]);
        closeIfOpen(report[1]);
        release();
        errno = error;
        fail("fork");
    }
    if (pid_ == 0) {
        runChild(plan);
    }
    // The time limit runs from here and not from finish(), so whatever the test does in between
    // uses it up.
    deadline_ = std::chrono::steady_clock::now() + launch.timeLimit;
    // A writing end left open here would keep the captured pipes, and the report's pipe closed
    // next, from ever reaching their end.
    closeChildEnds();
    closeIfOpen(report[1]);
    // The report's pipe ends at the execution, or brings the refused step.
    SetupReport refused{};
    std::size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(report[0], reinterpret_cast<char*>(&refused) + got, sizeof refused - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            if (got < sizeof refused) {
                continue;
            }
        } else if (n < 0 && errno == EINTR) {
            continue;
        }
        break;
    }
    closeIfOpen(report[0]);
    // Only a whole report means a refusal. The child is already on its way out, so the blocking
    // reap is short, and finish() returns this result at once.
    if (got == sizeof refused) {
        result_.refusedStep = refused.step;
        result_.setupError = refused.error;
        reap(0);
        return;
    }
#ifdef SYS_pidfd_open
    // Becomes readable when the process ends, which wakes the poll in finish(). The id cannot
    // belong to another process yet, as the child has not been reaped. On failure it is -1 and
    // finish() looks every millisecond instead.
    pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
#endif
}

// A process not yet reaped is killed with its whole group and waited for, so no zombie is left
// behind.
RunningProcess::~RunningProcess() {
    if (pid_ > 0) {
        (void)::kill(-pid_, SIGKILL);
        reap(0);
    }
    release();
}

void RunningProcess::release() {
    closeIfOpen(pidFd_);
    closeInput();
    for (Source& source : sources_) {
        closeIfOpen(source.fd);
    }
    sources_.clear();
}

// With 0 it waits for the end; with WNOHANG it returns without a change while the process still
// runs. Once reaped, pid_ becomes -1, because the system may give the number to another process,
// which a later kill must not hit.
void RunningProcess::reap(int options) {
    int status = 0;
    pid_t done = -1;
    do {
        done = ::waitpid(pid_, &status, options);
    } while (done < 0 && errno == EINTR);
    if (done != pid_) {
        return;
    }
    result_.exited = WIFEXITED(status);
    result_.exitStatus = result_.exited ? WEXITSTATUS(status) : -1;
    result_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    pid_ = -1;
    closeIfOpen(pidFd_);
}

void RunningProcess::closeInput() {
    if (inputIsTerminal_) {
        input_ = -1;  // the terminal's master side, closed as a source
    } else {
        closeIfOpen(input_);
    }
}

// Both conditions must hold to end before the time limit: a descendant that still has a captured
// stream open keeps the loop going after the program itself has ended. A second call returns the
// same result.
RunResult RunningProcess::finish() {
    if (result_.refusedStep != SetupStep::kNone) {
        return result_;
    }
    const auto readFrom = [&](Source& source) {
        std::array<char, 4096> chunk{};
        for (;;) {
            const ssize_t got = ::read(source.fd, chunk.data(), chunk.size());
            if (got > 0) {
                source.into->append(chunk.data(), static_cast<std::size_t>(got));
                // The whole output so far is searched, so a text that arrives in two pieces is
                // found too. `replied` makes sure the answer is queued only once, however often
                // the text comes.
                if (source.into == &result_.standardOutput && !result_.replied && !replyAfter_.empty() &&
                    result_.standardOutput.find(replyAfter_) != std::string::npos) {
                    result_.replied = true;
                    pendingInput_ += reply_;
                }
                continue;
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0 && errno == EAGAIN) {
                return;
            }
            // The end (EIO from a terminal whose every slave is closed).
            closeIfOpen(source.fd);
            // The descriptor just closed was also the input, and its number may be reused, so it
            // must not be written to again.
            if (inputIsTerminal_) {
                input_ = -1;
            }
            return;
        }
    };
    const auto writeInput = [&] {
        while (input_ >= 0 && !pendingInput_.empty()) {
            const ssize_t put = ::write(input_, pendingInput_.data(), pendingInput_.size());
            if (put > 0) {
                pendingInput_.erase(0, static_cast<std::size_t>(put));
            } else if (put < 0 && errno == EINTR) {
                continue;
            } else if (put < 0 && errno == EAGAIN) {
                return;
            } else {
                pendingInput_.clear();  // the program ended without reading it all
                closeInput();
            }
        }
        // A later reply can only be sent while the input is open, so it needs a terminal or an
        // input with keepOpen once the first bytes are gone.
        if (input_ >= 0 && pendingInput_.empty() && !keepInputOpen_) {
            closeInput();
        }
    };
    // Kept apart from readFrom, which runs while sources_ is being walked; erasing there would
    // shift the entries under the loops.
    const auto forgetClosed = [&] {
        sources_.erase(
            std::remove_if(sources_.begin(), sources_.end(), [](const Source& s) { return s.fd < 0; }),
            sources_.end());
    };

    // Needed before the first poll: an empty input is closed here, and a program waiting for its
    // end would otherwise wait until the time limit.
    writeInput();
    for (;;) {
        if (pid_ > 0) {
            reap(WNOHANG);
        }
        if (pid_ < 0 && sources_.empty()) {
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline_) {
            result_.timedOut = true;
            if (pid_ > 0) {
                (void)::kill(-pid_, SIGKILL);
                reap(0);
            }
            // The streams are non-blocking, so this takes what is already there and does not wait
            // for more.
            for (Source& source : sources_) {
                readFrom(source);  // what had come before the end
            }
            // Overwrites even a normal exit status, for the case where the program ended in time
            // but its output was still held open.
            result_.exited = false;
            result_.exitStatus = -1;
            break;
        }
        std::vector<pollfd> polled;
        for (const Source& source : sources_) {
            polled.push_back({source.fd, POLLIN, 0});
        }
        // The first entries match sources_ by index; those added after them only wake the poll.
        // With two sources, 0 and 1 are streams, and the input and the process follow.
        const std::size_t sourceCount = polled.size();
        // Watched only while bytes are pending, because a pipe with room is always writable and
        // would turn the loop into a busy one.
        if (input_ >= 0 && !pendingInput_.empty()) {
            polled.push_back({input_, POLLOUT, 0});
        }
        if (pid_ > 0 && pidFd_ >= 0) {
            polled.push_back({pidFd_, POLLIN, 0});
        }
        int timeout = millisecondsUntil(deadline_);
        if (pid_ > 0 && pidFd_ < 0) {
            timeout = std::min(timeout, kPollTickMilliseconds);
        }
        const int ready = ::poll(polled.data(), polled.size(), timeout);
        if (ready < 0 && errno != EINTR) {
            fail("poll");
        }
        if (ready <= 0) {
            continue;
        }
        for (std::size_t i = 0; i < sourceCount; ++i) {
            // Any event counts, not only POLLIN: a pipe whose last writer has gone may report just
            // POLLHUP, and the read then finds the end.
            if (polled[i].revents != 0) {
                readFrom(sources_[i]);
            }
        }
        // Called whatever woke the poll, since readFrom may just have queued the reply; if there
        // is no room, the write returns with EAGAIN.
        writeInput();
        forgetClosed();
    }
    release();
    return result_;
}

// Gives the processor time used so far, user and system together, in clock ticks: 12 and 3 give
// 15. Nothing is returned when the file cannot be read, as for a process that is gone.
std::optional<ProcessStatus> processStatus(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name, in parentheses, may hold blanks and parentheses itself.
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(line.substr(nameEnd + 1));
    char state = '?';
    long long skipped = 0;
    long long user = 0;
    long long system = 0;
    // state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt utime stime
    fields >> state;
    // Skips the ten fields from ppid to cmajflt, which leaves utime next.
    for (int i = 0; i < 10; ++i) {
        fields >> skipped;
    }
    fields >> user >> system;
    if (!fields) {
        return std::nullopt;
    }
    return ProcessStatus{user + system};
}

// Also takes a thread's id, as WaitingReader passes it. A missing or unreadable file gives no
// value, just like a running thread.
std::optional<long> systemCallOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    if (!(in >> number) || number < 0) {
        return std::nullopt;  // "running", or asleep outside any call
    }
    return number;
}

// Any error but EINTR ends it as the end of file does, so on a non-blocking descriptor it stops as
// soon as nothing is there. The descriptor is left open for the caller.
std::string readToEnd(int fd) {
    std::string bytes;
    std::array<char, 4096> chunk{};
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got > 0) {
            bytes.append(chunk.data(), static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            return bytes;
        }
    }
}

// Tries the folders of PATH in order and returns the first hit; the built-in list is used only
// when PATH is not set at all.
std::optional<std::string> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string candidate = std::string(rest.substr(0, colon)) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        // At the last entry find() gave npos, so the rest becomes empty and ends the loop.
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
    return std::nullopt;
}

// Reads errno at the time of the call, so nothing that may change it should come between the
// failed call and this one.
void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

bool runningAsRoot() { return ::geteuid() == 0; }

}  // namespace secplot::e2e
