#include "end_to_end/program_run.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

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

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

bool runningAsRoot() { return ::geteuid() == 0; }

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

}  // namespace

const std::string& programPath() {
    static const std::string path = SECPLOT_PROGRAM_PATH;
    return path;
}

const std::string& reachableProgramPath() {
    static const ReachableProgram program;
    return program.path();
}

Launch launchIn(const ScratchFolder& folder, const RunOptions& options) {
    const bool dropPrivileges = options.withoutPrivileges && runningAsRoot();
    if (dropPrivileges) {
        folder.handOver(kUnprivilegedUser, kUnprivilegedGroup, options.keptByCaller);
    }
    Launch launch;
    launch.command = options.runBy;
    launch.command.push_back(dropPrivileges ? reachableProgramPath() : programPath());
    launch.command.insert(launch.command.end(), options.arguments.begin(), options.arguments.end());
    launch.folder = folder.path();
    launch.streams = {options.standardInput, options.standardOutput, options.standardError};
    launch.fileLimit = options.fileLimit;
    launch.fileSizeLimit = options.fileSizeLimit;
    if (dropPrivileges) {
        launch.user = kUnprivilegedUser;
        launch.group = kUnprivilegedGroup;
    }
    launch.umask = options.umask;
    launch.withoutDevNull = options.withoutDevNull;
    launch.timeLimit = options.timeLimit.value_or(kRunTimeLimit);
    return launch;
}

ProgramRun::ProgramRun(const ScratchFolder& folder, const RunOptions& options)
    : process_(launchIn(folder, options)) {}

RunResult ProgramRun::finish() {
    RunResult result = process_.finish();
    if (result.refusedStep != SetupStep::kNone && result.refusedStep != SetupStep::kMountNamespace) {
        throw std::runtime_error("the run could not be set up: " +
                                 describeSetupStep(result.refusedStep, result.setupError));
    }
    return result;
}

RunResult runProgram(const ScratchFolder& folder, const RunOptions& options) {
    return ProgramRun(folder, options).finish();
}

RunResult runInTerminal(const ScratchFolder& folder, std::string_view waitFor, std::string_view keys) {
    Launch launch = launchIn(folder, RunOptions{});
    launch.onTerminal = true;
    launch.replyAfter = waitFor;
    launch.reply = keys;
    const RunResult result = runProcess(launch);
    if (result.refusedStep != SetupStep::kNone) {
        throw std::runtime_error("the run could not be set up: " +
                                 describeSetupStep(result.refusedStep, result.setupError));
    }
    return result;
}

std::string bothFilesCompleteProblem(const ScratchFolder& folder) {
    return testing::bothFilesCompleteProblem(folder.readFile(testing::kGraphName),
                                             folder.readFile(testing::kPointsName));
}

std::optional<std::string> straceProgram() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string candidate = std::string(rest.substr(0, colon)) + "/strace";
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
    return std::nullopt;
}

}  // namespace secplot::e2e
