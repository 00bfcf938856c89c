#include "end_to_end/program_run.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "support/expected_run.hpp"

namespace fs = std::filesystem;

namespace secplot::e2e {
namespace {

// The user and group that run the program when the tests run as root ("nobody").
constexpr uid_t kUnprivilegedUser = 65534;
constexpr gid_t kUnprivilegedGroup = 65534;
// No run of the program takes more than a few milliseconds; a run that takes
// this long is hanging (waiting for input it will never get) and is killed.
constexpr auto kRunTimeLimit = std::chrono::seconds(20);
// Pipe ends are moved at least this high in the child before they are put on 0, 1 and 2.
constexpr int kHighDescriptor = 10;
constexpr int kChildSetupFailed = 127;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

bool runningAsRoot() { return ::geteuid() == 0; }

std::string scratchBase() {
    // /tmp is reachable by every user; TMPDIR (e.g. under /root) need not be.
    return runningAsRoot() ? std::string("/tmp") : fs::temp_directory_path().string();
}

std::string makeTemporaryFolder(const char* prefix) {
    std::string pattern = scratchBase() + "/" + prefix + "XXXXXX";
    std::vector<char> chars(pattern.begin(), pattern.end());
    chars.push_back('\0');
    if (::mkdtemp(chars.data()) == nullptr) {
        fail("mkdtemp " + pattern);
    }
    return chars.data();
}

// A copy of the binary in a 0755 folder: the build folder may not be
// reachable by the unprivileged user.
class ReachableProgram {
public:
    ReachableProgram() : folder_(makeTemporaryFolder("secplot-e2e-bin-")), path_(folder_ + "/secplot") {
        if (::chmod(folder_.c_str(), 0755) != 0) {
            fail("chmod " + folder_);
        }
        fs::copy_file(programPath(), path_);
        if (::chmod(path_.c_str(), 0755) != 0) {
            fail("chmod " + path_);
        }
    }
    ~ReachableProgram() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    ReachableProgram(const ReachableProgram&) = delete;
    ReachableProgram& operator=(const ReachableProgram&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

void ignoreBrokenPipes() {
    // Writing the input to a program that has already ended must not kill the test.
    static const bool done = [] {
        (void)::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)done;
}

// Everything the child needs, prepared before fork: between fork and exec only
// async-signal-safe calls are made.
struct ChildPlan {
    const char* folder = nullptr;
    const char* program = nullptr;
    std::vector<char*> argv;                         // ends with a null pointer
    std::array<int, 3> standardStreams{-1, -1, -1};  // descriptor for 0, 1, 2; -1 closes it
    bool limitFiles = false;
    rlimit fileLimit{};
    bool limitFileSize = false;
    rlimit fileSizeLimit{};
    bool dropPrivileges = false;
    long maxDescriptor = 1024;
};

void writeDiagnostic(const char* text) {
    const std::size_t length = std::strlen(text);
    (void)!::write(STDERR_FILENO, text, length);
}

[[noreturn]] void childFails(const char* step) {
    writeDiagnostic("secplot end-to-end child setup failed at ");
    writeDiagnostic(step);
    writeDiagnostic("\n");
    ::_exit(kChildSetupFailed);
}

void closeFrom(int first, long maxDescriptor) {
    if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0) {
        return;
    }
    for (long fd = first; fd < maxDescriptor; ++fd) {
        (void)::close(static_cast<int>(fd));
    }
}

void resetSignals() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigemptyset(&standard.sa_mask);
    (void)::sigaction(SIGPIPE, &standard, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void runChild(ChildPlan& plan) {
    std::array<int, 3> high{-1, -1, -1};
    for (std::size_t i = 0; i < high.size(); ++i) {
        if (plan.standardStreams[i] >= 0) {
            high[i] = ::fcntl(plan.standardStreams[i], F_DUPFD, kHighDescriptor);
            if (high[i] < 0) {
                childFails("dup");
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (high[i] >= 0) {
            if (::dup2(high[i], i) != i) {
                childFails("dup2");
            }
        } else {
            (void)::close(i);
        }
    }
    closeFrom(3, plan.maxDescriptor);
    resetSignals();
    if (plan.dropPrivileges) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedGroup) != 0 ||
            ::setuid(kUnprivilegedUser) != 0) {
            childFails("dropping privileges");
        }
    }
    if (::chdir(plan.folder) != 0) {
        childFails("chdir");
    }
    if (plan.limitFiles && ::setrlimit(RLIMIT_NOFILE, &plan.fileLimit) != 0) {
        childFails("setrlimit");
    }
    if (plan.limitFileSize && ::setrlimit(RLIMIT_FSIZE, &plan.fileSizeLimit) != 0) {
        childFails("setrlimit");
    }
    ::execv(plan.program, plan.argv.data());
    childFails("exec");
}

struct Pipe {
    int read = -1;
    int write = -1;

    Pipe() {
        std::array<int, 2> ends{};
        if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
            fail("pipe2");
        }
        read = ends[0];
        write = ends[1];
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    void closeRead() {
        if (read >= 0) {
            ::close(read);
            read = -1;
        }
    }
    void closeWrite() {
        if (write >= 0) {
            ::close(write);
            write = -1;
        }
    }
};

// Waits for the child until the deadline; kills it after that.
void awaitChild(pid_t pid, std::chrono::steady_clock::time_point deadline, bool& exited, int& exitStatus,
                int& signal, bool& timedOut) {
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            fail("waitpid");
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            timedOut = true;
            (void)::kill(pid, SIGKILL);
            (void)::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    exited = !timedOut && WIFEXITED(status);
    exitStatus = exited ? WEXITSTATUS(status) : -1;
    signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Reads the given descriptors into their strings until each reports the end.
void drain(std::vector<std::pair<int, std::string*>> sources, std::chrono::steady_clock::time_point deadline,
           bool& timedOut) {
    while (!sources.empty()) {
        std::vector<pollfd> polled;
        for (const auto& source : sources) {
            polled.push_back({source.first, POLLIN, 0});
        }
        const int ready = ::poll(polled.data(), polled.size(), millisecondsUntil(deadline));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("poll");
        }
        if (ready == 0) {
            timedOut = true;
            return;
        }
        for (std::size_t i = polled.size(); i-- > 0;) {
            if (polled[i].revents == 0) {
                continue;
            }
            std::array<char, 4096> chunk{};
            const ssize_t got = ::read(polled[i].fd, chunk.data(), chunk.size());
            if (got > 0) {
                sources[i].second->append(chunk.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
}

}  // namespace

const std::string& reachableProgramPath() {
    static const ReachableProgram program;
    return program.path();
}

ScratchFolder::ScratchFolder() : path_(makeTemporaryFolder("secplot-e2e-")) {}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string ScratchFolder::pathOf(std::string_view name) const { return path_ + "/" + std::string(name); }

void ScratchFolder::writeFile(std::string_view name, std::string_view bytes, mode_t mode) const {
    const std::string path = pathOf(name);
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!file) {
            throw std::runtime_error("cannot write " + path);
        }
    }
    if (::chmod(path.c_str(), mode) != 0) {
        fail("chmod " + path);
    }
}

void ScratchFolder::makeFolder(std::string_view name) const { fs::create_directory(pathOf(name)); }

void ScratchFolder::makeSymlink(std::string_view name, std::string_view target) const {
    fs::create_symlink(std::string(target), pathOf(name));
}

std::optional<std::string> ScratchFolder::readFile(std::string_view name) const {
    const std::string path = pathOf(name);
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool ScratchFolder::isFolder(std::string_view name) const {
    std::error_code error;
    return fs::is_directory(fs::symlink_status(pathOf(name), error));
}

std::optional<std::string> ScratchFolder::symlinkTarget(std::string_view name) const {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(pathOf(name), error))) {
        return std::nullopt;
    }
    return fs::read_symlink(pathOf(name), error).string();
}

std::optional<mode_t> ScratchFolder::permissions(std::string_view name) const {
    struct stat info {};
    if (::lstat(pathOf(name).c_str(), &info) != 0) {
        return std::nullopt;
    }
    return info.st_mode & 07777;
}

bool ScratchFolder::exists(std::string_view name) const {
    std::error_code error;
    return fs::exists(fs::symlink_status(pathOf(name), error));
}

std::vector<std::string> ScratchFolder::names() const {
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
        found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

void ScratchFolder::handOver(uid_t uid, gid_t gid, const std::vector<std::string>& kept) const {
    if (::lchown(path_.c_str(), uid, gid) != 0) {
        fail("lchown " + path_);
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path_)) {
        if (std::find(kept.begin(), kept.end(), entry.path().filename().string()) != kept.end()) {
            continue;
        }
        if (::lchown(entry.path().c_str(), uid, gid) != 0) {
            fail("lchown " + entry.path().string());
        }
    }
}

const std::string& programPath() {
    static const std::string path = SECPLOT_PROGRAM_PATH;
    return path;
}

RunResult runProgram(const ScratchFolder& folder, const RunOptions& options) {
    ignoreBrokenPipes();
    const bool dropPrivileges = options.withoutPrivileges && runningAsRoot();
    const std::string program = dropPrivileges ? reachableProgramPath() : programPath();
    if (dropPrivileges) {
        folder.handOver(kUnprivilegedUser, kUnprivilegedGroup, options.keptByCaller);
    }

    Pipe input;
    Pipe output;
    Pipe error;
    int outputFile = -1;
    if (options.standardOutputOnDevFull) {
        outputFile = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (outputFile < 0) {
            fail("open /dev/full");
        }
    }
    if (options.standardOutputFile) {
        const std::string& name = *options.standardOutputFile;
        const std::string path = name.front() == '/' ? name : folder.pathOf(name);
        outputFile = ::open(path.c_str(), options.standardOutputFlags | O_CLOEXEC, 0644);
        if (outputFile < 0) {
            fail("open " + path);
        }
    }

    ChildPlan plan;
    std::string programCopy = program;
    std::vector<std::string> arguments = options.arguments;
    plan.folder = folder.path().c_str();
    plan.program = programCopy.c_str();
    plan.argv = {programCopy.data()};
    for (std::string& argument : arguments) {
        plan.argv.push_back(argument.data());
    }
    plan.argv.push_back(nullptr);
    plan.standardStreams[0] = options.closeStandardInput ? -1 : input.read;
    if (options.standardOutputUnread) {
        output.closeRead();  // a pipe nobody reads: writing to it is refused (EPIPE)
    }
    const bool captureOutput =
        !options.closeStandardOutput && outputFile < 0 && !options.standardOutputUnread;
    if (options.closeStandardOutput) {
        plan.standardStreams[1] = -1;
    } else {
        plan.standardStreams[1] = outputFile >= 0 ? outputFile : output.write;
    }
    plan.standardStreams[2] = error.write;
    if (options.fileLimit) {
        plan.limitFiles = true;
        plan.fileLimit.rlim_cur = *options.fileLimit;
        plan.fileLimit.rlim_max = *options.fileLimit;
    }
    if (options.fileSizeLimit) {
        plan.limitFileSize = true;
        plan.fileSizeLimit.rlim_cur = *options.fileSizeLimit;
        plan.fileSizeLimit.rlim_max = *options.fileSizeLimit;
    }
    plan.dropPrivileges = dropPrivileges;
    plan.maxDescriptor = ::sysconf(_SC_OPEN_MAX);

    const pid_t pid = ::fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        runChild(plan);
    }
    const auto deadline = std::chrono::steady_clock::now() + options.timeLimit.value_or(kRunTimeLimit);
    if (outputFile >= 0) {
        ::close(outputFile);
    }
    input.closeRead();
    output.closeWrite();
    error.closeWrite();

    RunResult result;
    std::string_view rest = options.input;
    while (!rest.empty()) {
        const ssize_t written = ::write(input.write, rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;  // the program ended without reading it all
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    if (!options.keepStandardInputOpen) {
        input.closeWrite();
    }

    std::vector<std::pair<int, std::string*>> sources{{error.read, &result.standardError}};
    if (captureOutput) {
        sources.emplace_back(output.read, &result.standardOutput);
    }
    drain(sources, deadline, result.timedOut);
    awaitChild(pid, result.timedOut ? std::chrono::steady_clock::now() : deadline, result.exited,
               result.exitStatus, result.signal, result.timedOut);
    return result;
}

TerminalRun runInTerminal(const ScratchFolder& folder, std::string_view waitFor, std::string_view keys) {
    std::string programCopy = programPath();
    ChildPlan plan;
    plan.folder = folder.path().c_str();
    plan.program = programCopy.c_str();
    plan.argv = {programCopy.data(), nullptr};
    plan.maxDescriptor = ::sysconf(_SC_OPEN_MAX);

    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) {
        fail("forkpty");
    }
    if (pid == 0) {
        // forkpty has put the terminal's slave side on 0, 1 and 2.
        closeFrom(3, plan.maxDescriptor);
        resetSignals();
        if (::chdir(plan.folder) != 0) {
            childFails("chdir");
        }
        ::execv(plan.program, plan.argv.data());
        childFails("exec");
    }

    const auto deadline = std::chrono::steady_clock::now() + kRunTimeLimit;
    TerminalRun run;
    for (;;) {
        pollfd polled{master, POLLIN, 0};
        const int ready = ::poll(&polled, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            run.timedOut = ready == 0;
            break;
        }
        std::array<char, 4096> chunk{};
        const ssize_t got = ::read(master, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;  // EIO: the program has ended and closed the terminal
        }
        run.screen.append(chunk.data(), static_cast<std::size_t>(got));
        if (!run.promptSeen && run.screen.find(waitFor) != std::string::npos) {
            run.promptSeen = true;
            if (::write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
                fail("write to terminal");
            }
        }
    }
    int signal = 0;
    awaitChild(pid, run.timedOut ? std::chrono::steady_clock::now() : deadline, run.exited, run.exitStatus,
               signal, run.timedOut);
    ::close(master);
    return run;
}

std::string bothFilesCompleteProblem(const ScratchFolder& folder) {
    return testing::bothFilesCompleteProblem(folder.readFile(testing::kGraphName),
                                             folder.readFile(testing::kPointsName));
}

}  // namespace secplot::e2e
