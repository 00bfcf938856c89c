/*
 * Turns a test's options into a launch, runs the program in a scratch folder and judges the
 * result. launchIn() picks the command and the user from the options and the environment, and the
 * run functions pass its launch to the process runner. The judges return a text that is empty when
 * nothing is wrong, so one can hand on another's answer: outcomeProblem() starts from endProblem()
 * and goes on to reportProblem(). Environment settings, the reachable copy of the binary and the
 * trial of strace are kept in function statics, so a change to the environment after their first
 * successful use has no effect.
 */
#include "end_to_end/program_run.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "end_to_end/expected_output.hpp"

namespace fs = std::filesystem;

namespace secplot::e2e {
namespace {

// The user and group that run the program when the tests run as root ("nobody").
constexpr uid_t kUnprivilegedUser = 65534;
constexpr gid_t kUnprivilegedGroup = 65534;
// No run of the program takes more than a few milliseconds; a run that takes
// this long is hanging (waiting for input it will never get) and is killed.
constexpr auto kRunTimeLimit = std::chrono::seconds(20);

// A copy of the binary in a 0755 folder: the build folder may not be
// reachable by the unprivileged user.
class ReachableProgram {
public:
    // chmod sets the modes outright, whatever the umask of the tests, so another user can enter
    // the folder and execute the copy.
    ReachableProgram() : folder_(makeTemporaryFolder("secplot-e2e-bin-")), path_(folder_ + "/secplot") {
        if (::chmod(folder_.c_str(), 0755) != 0) {
            fail("chmod " + folder_);
        }
        // This overload throws when the copy fails, so no object with a missing program comes into
        // being.
        fs::copy_file(programPath(), path_);
        if (::chmod(path_.c_str(), 0755) != 0) {
            fail("chmod " + path_);
        }
    }
    ~ReachableProgram() {
        // With an error code remove_all reports failure instead of throwing, which matters in a
        // destructor; a folder that cannot be removed is simply left.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    // The object owns the folder on disk: a second one with the same path would remove it while
    // the first still needs it.
    ReachableProgram(const ReachableProgram&) = delete;
    ReachableProgram& operator=(const ReachableProgram&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }

private:
    // Must stay declared before path_, whose initialiser reads it: members are initialised in the
    // order of declaration.
    std::string folder_;
    std::string path_;
};

}  // namespace

const std::string& programPath() {
    static const std::string path = SECPLOT_PROGRAM_PATH;
    return path;
}

const std::string& reachableProgramPath() {
    // The copy is made on the first call only and removed when the test process exits normally, so
    // the returned reference serves every run in between.
    static const ReachableProgram program;
    return program.path();
}

// Unset means native, but a variable set to an empty or unknown name throws, so a misspelling
// cannot pass as a native run. A throw leaves the static uninitialised, and the next call tries
// again. A new machine must be added to the loop's list as well as to nameOf().
Machine machineUnderTest() {
    static const Machine machine = [] {
        const char* const named = std::getenv("SECPLOT_MACHINE");
        const std::string_view name = named == nullptr ? "native" : named;
        for (const Machine m : {Machine::kNative, Machine::kWine, Machine::kQemu, Machine::kNode}) {
            if (nameOf(m) == name) {
                return m;
            }
        }
        throw std::invalid_argument("SECPLOT_MACHINE names no machine: " + std::string(name));
    }();
    return machine;
}

std::string_view nameOf(Machine machine) {
    switch (machine) {
        // Leaves the switch for the return at the end, which also gives every path of the function
        // a value.
        case Machine::kNative:
            break;
        case Machine::kWine:
            return "wine";
        case Machine::kQemu:
            return "qemu";
        case Machine::kNode:
            return "node";
    }
    return "native";
}

// An empty list excludes no machine. With kWine in the list and Wine under test, the answer is
// "not under wine: " and the reason.
std::string notOn(const std::vector<Machine>& machines, std::string_view why) {
    for (const Machine machine : machines) {
        if (machine == machineUnderTest()) {
            return "not under " + std::string(nameOf(machine)) + ": " + std::string(why);
        }
    }
    return {};
}

// The words of a command given in the environment, or nothing where unset.
std::vector<std::string> commandFrom(const char* variable) {
    // Splitting is at white space alone, with no quoting: "wine secplot.exe" gives two words, and
    // a path that holds a blank would be torn apart.
    std::vector<std::string> words;
    const char* const text = std::getenv(variable);
    std::istringstream in(text == nullptr ? "" : text);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    // The runner executes a path, not a name to search for.
    if (!words.empty() && words[0].find('/') == std::string::npos) {
        // A name that the search does not find stays as it was given.
        words[0] = findProgram(words[0]).value_or(words[0]);
    }
    return words;
}

Launch launchIn(const ScratchFolder& folder, const RunOptions& options) {
    static const std::vector<std::string> given = commandFrom("SECPLOT_COMMAND");
    static const std::vector<std::string> givenAsNobody = commandFrom("SECPLOT_COMMAND_AS_NOBODY");
    const bool unprivileged = options.withoutPrivileges && runningAsRoot();
    if (unprivileged) {
        // This changes ownership on disk, so a test must have put its files into the folder before
        // it asks for the launch.
        folder.handOver(kUnprivilegedUser, kUnprivilegedGroup, options.keptByCaller);
    }
    // A command of its own for the run as nobody changes the user itself.
    const bool dropPrivileges = unprivileged && givenAsNobody.empty();
    // The nobody command is taken only for an unprivileged run that has one. Otherwise
    // SECPLOT_COMMAND applies, and where that is empty too, the binary itself is run, from the
    // reachable copy if the user is to change.
    const std::vector<std::string>& command = unprivileged && !dropPrivileges ? givenAsNobody : given;
    Launch launch;
    // The order makes the command line: the wrapper and its options, then the program or the
    // command that runs it, then the program's arguments. With strace in runBy, strace is what
    // gets executed and the rest are its arguments.
    launch.command = options.runBy;
    if (command.empty()) {
        launch.command.push_back(dropPrivileges ? reachableProgramPath() : programPath());
    } else {
        launch.command.insert(launch.command.end(), command.begin(), command.end());
    }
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
    launch.withoutProc = options.withoutProc;
    launch.timeLimit = options.timeLimit.value_or(kRunTimeLimit);
    return launch;
}

ProgramRun::ProgramRun(const ScratchFolder& folder, const RunOptions& options)
    : process_(launchIn(folder, options)) {}

RunResult ProgramRun::finish() {
    RunResult result = process_.finish();
    // A refused mount namespace is passed on in the result, where exited is still false; a caller
    // that asks for one should look at refusedStep before it judges the end.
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
    // Default options ask for no mount namespace, so here any refused step is an error. The
    // streams they set give way to the terminal.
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

RunOptions plainRun() {
    RunOptions options;
    // keepOpen stays false, so the program reads one line and then meets the end of its input.
    options.standardInput = StandardStream::input("\n");  // Return
    return options;
}

std::string endProblem(const RunResult& result, std::optional<int> status, StandardError error) {
    // The order decides which problem is named. A run that timed out also has exited false, so it
    // must be caught before the signal is reported. Text on standard error comes before the
    // status, since it tells more: a run with status 1 and a message shows the message.
    if (result.timedOut) {
        return "the program did not end";
    }
    if (!result.exited) {
        return "ended by signal " + std::to_string(result.signal);
    }
    if (error == StandardError::kEmpty && !result.standardError.empty()) {
        return "standard error holds \"" + result.standardError + "\"";
    }
    if (status && result.exitStatus != *status) {
        return "status " + std::to_string(result.exitStatus) + ", not " + std::to_string(*status);
    }
    return {};
}

void expectEnded(const RunResult& result, int status, StandardError error) {
    // The expectation is not fatal: the test goes on after a failure, and comparing with the empty
    // string puts the problem's text into the message.
    EXPECT_EQ(endProblem(result, status, error), "") << "standard output: " << result.standardOutput;
}

void expectBothFilesComplete(const ScratchFolder& folder) { EXPECT_EQ(bothFilesCompleteProblem(folder), ""); }

std::string bothFilesCompleteProblem(const ScratchFolder& folder) {
    return testing::bothFilesCompleteProblem(folder.readFile(kGraphName), folder.readFile(kPointsName));
}

std::optional<std::string> straceProgram() { return findProgram("strace"); }

std::string cannotTrace() {
    // Finding strace is not enough, as tracing may be refused, so one real run is traced and must
    // end with status 0 and an empty standard error. The verdict is kept for later calls.
    static const std::string reason = [] {
        const std::optional<std::string> strace = straceProgram();
        if (!strace) {
            return std::string("strace is not installed");
        }
        const ScratchFolder folder;
        RunOptions options = plainRun();
        options.runBy = {*strace, "-qq", "-o", "/dev/null", "-e", "trace=openat,lseek"};
        const std::string problem = endProblem(runProgram(folder, options), 0);
        return problem.empty() ? problem : "strace cannot trace here: " + problem;
    }();
    return reason;
}

bool programIsStatic() {
#ifdef SECPLOT_STATIC_PROGRAM
    return true;
#else
    return false;
#endif
}

std::string cannotFailEveryCall() {
    // The trial comes first, so a missing strace is reported before the way the program is linked.
    if (std::string reason = cannotTrace(); !reason.empty()) {
        return reason;
    }
    return programIsStatic() ? std::string()
                             : "the program is linked dynamically: its loader's calls would be failed too";
}

std::vector<std::string> straceLines(const std::string& log) {
    // Turns "1234  openat(" into "openat(". A line with no leading number passes unchanged, and a
    // log that cannot be opened gives no lines.
    static const std::regex kProcess(R"(^\d+ +)");
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(std::regex_replace(line, kProcess, ""));
    }
    return lines;
}

std::map<std::string, int> callCounts(const std::string& log,
                                      const std::function<std::string(const std::string&)>& kindOf) {
    std::map<std::string, int> counts;
    // The name must begin the line and be followed at once by the parenthesis. Lines on signals
    // and exits ("---", "+++") are thus not counted, and a call logged in two parts counts once,
    // as its "<... resumed>" line does not match.
    static const std::regex kCall(R"(^([a-z_0-9]+)\()");
    for (const std::string& line : straceLines(log)) {
        std::smatch match;
        if (std::regex_search(line, match, kCall)) {
            // An empty kindOf counts the call under its own name; one that maps two names to the
            // same kind adds their counts together.
            ++counts[kindOf ? kindOf(match[1].str()) : match[1].str()];
        }
    }
    return counts;
}

// Empty when `output` is a prefix of the closing text followed by one
// well-formed report; otherwise what is wrong.  `unseen`: standard output
// itself fails from then on, so the report may be lost in part or whole.
std::string reportProblem(const std::string& output, bool unseen) {
    // The last occurrence is taken, so an earlier report would land in the part before it and fail
    // the comparison with the closing text.
    const std::size_t start = output.rfind("\r\n? Error: ");
    if (start == std::string::npos) {
        // With `unseen`, any beginning of the closing text will do, even empty output; text that
        // departs from it is still a problem.
        return unseen && completedTranscript(1).starts_with(output) ? std::string{} : "no report";
    }
    if (!completedTranscript(1).starts_with(std::string_view(output).substr(0, start))) {
        return "what comes before the report is not the start of the closing text";
    }
    static const std::regex kHead(
        R"(\r\n\? Error: ([A-Za-z ]+) error in file (GRAPH\.TXT|POINTS\.TXT|USER)\r\n  Error Code([ 0-9]{5}), Status ( [0-9A-F]{4})\r\n)");
    std::smatch head;
    const std::string rest = output.substr(start);
    // match_continuous ties the match to the start of `rest`; without it the search could skip
    // over malformed text to a later match.
    if (!std::regex_search(rest, head, kHead, std::regex_constants::match_continuous)) {
        return "the message and code lines are not well formed";
    }
    bool kindKnown = false;
    // The name alone is not enough: the status field must show the number of that same kind.
    for (int kind = 1; kind <= 18; ++kind) {
        if (kindName(kind) == head[1].str()) {
            kindKnown = head[4].str() == hexadecimalField(static_cast<std::uint16_t>(kind));
        }
    }
    if (!kindKnown) {
        return "the kind name and its number do not agree";
    }
    // The kind and the code together: a write not completed, or a request
    // refused with one of the system errors.
    const auto shows = [&head](ReportedCause reported) {
        return head[3].str() == decimalField(reported.code) &&
               head[4].str() == hexadecimalField(static_cast<std::uint16_t>(reported.kind));
    };
    // Code and kind must both belong to one cause; a code from one with the kind of another is
    // refused.
    bool causeKnown = shows(cause::kDeviceFull);
    for (int error = 0; error <= kLastSystemError; ++error) {
        causeKnown = causeKnown || shows(systemErrorCause(error));
    }
    if (!causeKnown) {
        return head[1].str() + ", code" + head[3].str() + " is none of the causes of a failed request";
    }
    // The view points into `rest`, which must outlive it, and begins right after the two lines
    // already matched.
    std::string_view location = std::string_view(rest).substr(static_cast<std::size_t>(head.length(0)));
    // A console line end that could not be written is still owed, and the
    // end of the run writes it after the report.
    if (head[2].str() == kConsoleName && location.ends_with("\r\n\r\n")) {
        location.remove_suffix(kLineEnd.size());
    }
    if (!isLocationLine(location)) {
        return "the location line is not well formed, or more follows it";
    }
    return {};
}

std::string outcomeProblem(const RunResult& result, bool unseen) {
    // No status is passed, so this settles only time limit, signal and standard error; the
    // statuses 0 and 1 are told apart below.
    if (std::string problem = endProblem(result); !problem.empty()) {
        return problem;
    }
    if (result.exitStatus == 1) {
        const std::string problem = reportProblem(result.standardOutput, unseen);
        return problem.empty() ? std::string() : "status 1, but " + problem;
    }
    if (result.exitStatus != 0) {
        return "status " + std::to_string(result.exitStatus);
    }
    // `unseen` does not soften this: a run that reports success must have delivered the whole
    // text.
    if (result.standardOutput != completedTranscript(1)) {
        return "status 0, but the closing text is not complete";
    }
    return {};
}

}  // namespace secplot::e2e
