// The built program under strace's fault injection: every call of each kind
// below fails in turn, with each error number, in an empty folder, with
// older, longer files present and with GRAPH.TXT a FIFO whose reader is there
// (what the reader gets stands for the file).  Every run must hold three properties: status
// 0 with both files exact and the whole closing text; status 1 with one
// well-formed three-line report after a prefix of the closing text; never a
// signal, a hang or a byte on standard error.  The runs are independent and
// go in parallel.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "end_to_end/expected_output.hpp"
#include "end_to_end/fifo_readers.hpp"
#include "end_to_end/parallel_runs.hpp"
#include "end_to_end/program_run.hpp"

namespace secplot::e2e {
namespace {

// fcntl: the status flags of a new handle, and the standard descriptors' test.
const std::vector<std::string> kCalls = {"openat", "write", "read", "close", "lseek", "ftruncate", "fcntl"};
// The identity of a handle: whichever of the fstat family this system's
// C library calls (newfstatat on Linux today).
constexpr std::string_view kIdentityCalls = "%fstat";
const std::vector<std::string> kErrors = {"EIO", "ENOSPC", "EACCES", "ESPIPE", "EAGAIN", "EINTR"};
// Answers only an opening gives: the file is there after all (to the
// exclusive creation), a FIFO without its reader.
const std::vector<std::string> kOpeningErrors = {"EEXIST", "ENXIO"};
// The answer only a write gives: a FIFO (or pipe) whose last reader has gone.
const std::vector<std::string> kWriteErrors = {"EPIPE"};

// What the folder holds before the run.
enum class Setting {
    kEmptyFolder,
    kOlderFiles,
    // GRAPH.TXT a FIFO whose reader (the test) is there, POINTS.TXT missing.
    kFifoWithItsReader,
};

std::string_view nameOf(Setting setting) {
    switch (setting) {
        case Setting::kEmptyFolder:
            return "empty folder";
        case Setting::kOlderFiles:
            return "older files";
        case Setting::kFifoWithItsReader:
            return "GRAPH.TXT a FIFO with its reader";
    }
    return "?";
}
// The two folders of a traced run: the program's current folder, and beside
// it the files of its standard streams and strace's log.
struct TracedFolders {
    ScratchFolder work;
    ScratchFolder console;
};

// A traced run's end, with what its standard streams' files hold in
// place of captured ones, and what became of the two files.
struct Outcome {
    RunResult run;
    std::optional<std::string> graph;  // of a FIFO: what its reader got
    std::optional<std::string> points;
};

// One run of strace with these arguments before the program, in the work
// folder (as the setting has it, beside whatever the caller put there),
// standard input a file holding one Return, standard output a file or, when
// asked, closed.  `fileSizeLimit` is RLIMIT_FSIZE for strace and the program.
Outcome runTraced(const std::string& strace, const std::vector<std::string>& straceArguments,
                  const TracedFolders& folders, Setting setting, bool outputClosed = false,
                  std::optional<rlim_t> fileSizeLimit = std::nullopt) {
    if (setting == Setting::kOlderFiles) {
        folders.work.writeFile(kGraphName, olderGraph());
        folders.work.writeFile(kPointsName, olderPoints());
    }
    int reader = -1;
    std::optional<Drain> reading;
    if (setting == Setting::kFifoWithItsReader) {
        if (::mkfifo(folders.work.pathOf(kGraphName).c_str(), 0600) == 0) {
            reader = ::open(folders.work.pathOf(kGraphName).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        if (reader < 0) {
            Outcome failed;
            failed.run.standardError = "no FIFO with a reader";
            return failed;
        }
        reading.emplace(reader);
    }
    folders.console.writeFile("in", "\n");
    RunOptions options;
    options.runBy = {strace};
    options.runBy.insert(options.runBy.end(), straceArguments.begin(), straceArguments.end());
    options.standardInput = StandardStream::file(folders.console.pathOf("in"), O_RDONLY);
    options.standardOutput =
        outputClosed ? StandardStream::closed()
                     : StandardStream::file(folders.console.pathOf("out"), O_WRONLY | O_CREAT | O_TRUNC);
    options.standardError = StandardStream::file(folders.console.pathOf("err"), O_WRONLY | O_CREAT | O_TRUNC);
    options.fileSizeLimit = fileSizeLimit;
    Outcome outcome;
    outcome.run = runProgram(folders.work, options);
    outcome.run.standardOutput = outputClosed ? std::string() : folders.console.readFile("out").value_or("");
    outcome.run.standardError = folders.console.readFile("err").value_or("");
    if (reading) {
        outcome.graph = reading->stop();
        ::close(reader);
    } else {
        outcome.graph = folders.work.readFile(kGraphName);
    }
    outcome.points = folders.work.readFile(kPointsName);
    return outcome;
}

struct InjectedRun {
    std::string call;
    std::string error;
    int n = 0;
    bool fromThenOn = false;
    Setting setting = Setting::kEmptyFolder;

    // strace's -e argument for this run.
    [[nodiscard]] std::string injection() const {
        return "inject=" + call + ":error=" + error + ":when=" + std::to_string(n) + (fromThenOn ? "+" : "");
    }
    [[nodiscard]] std::string describe() const { return injection() + ", " + std::string(nameOf(setting)); }
};

// Errors that the program waits out, retries or goes on from: the run must
// still succeed.  A position that can never be told (regular files that
// cannot seek) is one: the cut goes after the bytes each unit passed.
bool isRetried(const InjectedRun& run) {
    if (run.error == "ESPIPE" && run.call == "lseek") {
        return true;
    }
    if (run.fromThenOn) {
        return false;
    }
    if (run.error == "EINTR") {
        return true;
    }
    if (run.error == "EAGAIN") {
        return run.call == "read" || run.call == "write";
    }
    return false;
}

// Empty when the outcome holds every property; otherwise what does not.
std::string problemOf(const InjectedRun& run, const Outcome& outcome) {
    const bool outputFailsFromThenOn = run.fromThenOn && run.call == "write";
    if (std::string problem = outcomeProblem(outcome.run, outputFailsFromThenOn); !problem.empty()) {
        return problem;
    }
    if (outcome.run.exitStatus == 0) {
        if (std::string problem = bothFilesCompleteProblem(outcome.graph, outcome.points); !problem.empty()) {
            return "status 0, but " + problem;
        }
        return {};
    }
    if (isRetried(run)) {
        return "status 1 for an error that is waited out or retried";
    }
    // Each file: as it was before the run, or a prefix of its new content.
    const bool olderFiles = run.setting == Setting::kOlderFiles;
    const auto fileProblem = [&](const std::optional<std::string>& bytes, const std::string& older,
                                 const std::string& complete, std::string_view name) -> std::string {
        if (!bytes.has_value()) {
            return olderFiles ? std::string(name) + " is gone" : std::string{};
        }
        if (olderFiles && *bytes == older) {
            return {};
        }
        // A system that refuses every cut leaves the tail of a longer older
        // file after the complete new content.
        if (olderFiles && run.fromThenOn && run.call == "ftruncate" &&
            *bytes == complete + older.substr(complete.size())) {
            return {};
        }
        return complete.starts_with(*bytes)
                   ? std::string{}
                   : std::string(name) + " is neither its older content nor a prefix";
    };
    if (std::string problem = fileProblem(outcome.graph, olderGraph(), expectedGraph(), kGraphName);
        !problem.empty()) {
        return problem;
    }
    return fileProblem(outcome.points, olderPoints(), expectedPoints(), kPointsName);
}

// How many calls of each kind a complete run makes, from strace's own log.
std::map<std::string, int> callsOfACompleteRun(const std::string& strace, Setting setting, Outcome& outcome) {
    std::string traced = "trace=";
    for (const std::string& call : kCalls) {
        traced += call + ",";
    }
    traced += kIdentityCalls;
    const TracedFolders folders;
    const std::string log = folders.console.pathOf("calls.log");
    outcome = runTraced(strace, {"-f", "-qq", "-o", log, "-e", traced}, folders, setting);
    return callCounts(log);
}

TEST(SystemCallSweep, EveryCallOfARunFailsInTurnAndEachRunEndsByTheRules) {
    if (const std::string reason = cannotFailEveryCall(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const std::optional<std::string> strace = straceProgram();
    std::vector<InjectedRun> runs;
    for (const Setting setting : {Setting::kEmptyFolder, Setting::kOlderFiles, Setting::kFifoWithItsReader}) {
        Outcome clean;
        const std::map<std::string, int> counts = callsOfACompleteRun(*strace, setting, clean);
        if (const std::string problem = endProblem(clean.run, 0); !problem.empty()) {
            GTEST_SKIP() << "strace cannot trace here: " << problem;
        }
        ASSERT_EQ(clean.run.standardOutput, completedTranscript(1));
        ASSERT_EQ(bothFilesCompleteProblem(clean.graph, clean.points), "");
        std::vector<std::string> calls = kCalls;
        for (const auto& [call, count] : counts) {
            if (std::find(kCalls.begin(), kCalls.end(), call) == kCalls.end()) {
                calls.push_back(call);  // of the fstat family
            }
        }
        ASSERT_GT(calls.size(), kCalls.size()) << "a complete run asks for no handle's identity";
        std::cout << nameOf(setting) << ":";
        for (const std::string& call : calls) {
            std::cout << " " << call << " x" << (counts.count(call) != 0 ? counts.at(call) : 0);
        }
        std::cout << "\n";
        for (const std::string& call : calls) {
            ASSERT_GT(counts.count(call), 0U) << "a complete run makes no " << call;
            for (int n = 1; n <= counts.at(call); ++n) {
                for (const std::string& error : kErrors) {
                    runs.push_back({call, error, n, false, setting});
                }
                if (call == "openat") {
                    for (const std::string& error : kOpeningErrors) {
                        runs.push_back({call, error, n, false, setting});
                    }
                }
                if (call == "write") {
                    for (const std::string& error : kWriteErrors) {
                        runs.push_back({call, error, n, false, setting});
                    }
                }
                // From then on: every later call of the kind fails too.
                runs.push_back({call, "EIO", n, true, setting});
                if (call == "lseek") {
                    runs.push_back({call, "ESPIPE", n, true, setting});
                }
            }
        }
    }

    const auto started = std::chrono::steady_clock::now();
    std::vector<std::string> problems(runs.size());
    forEachInParallel(runs.size(), [&](std::size_t i) {
        const InjectedRun& run = runs[i];
        const Outcome outcome = runTraced(
            *strace, {"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + run.call, "-e", run.injection()},
            TracedFolders{}, run.setting);
        problems[i] = problemOf(run, outcome);
    });
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << runs.size() << " runs under fault injection in " << seconds << " s on " << parallelWorkers()
              << " workers\n";

    std::size_t failed = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (!problems[i].empty()) {
            ++failed;
            ADD_FAILURE() << runs[i].describe() << ": " << problems[i];
        }
    }
    EXPECT_EQ(failed, 0U);
}

// Standard output closed and every opening refused: nothing can hold the
// closed descriptor, so the run ends before it touches any file, with status
// 1 and no report (there is nowhere to show one).
TEST(SystemCallSweep, ClosedOutputThatNothingCanHoldEndsTheRunBeforeAnyFile) {
    if (const std::string reason = cannotFailEveryCall(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const std::optional<std::string> strace = straceProgram();
    const TracedFolders folders;
    const std::string older = olderGraph();
    folders.work.writeFile(kGraphName, older);
    const std::string log = folders.console.pathOf("calls.log");
    const Outcome outcome = runTraced(
        *strace, {"-f", "-qq", "-o", log, "-e", "trace=openat,write", "-e", "inject=openat:error=EMFILE"},
        folders, Setting::kEmptyFolder, true);
    expectEnded(outcome.run, 1);
    EXPECT_EQ(outcome.graph, std::optional<std::string>(older));
    EXPECT_EQ(outcome.points, std::nullopt);
    EXPECT_FALSE(folders.work.exists(kPointsName));

    // The openings were only of what could hold the descriptor, and nothing
    // was written: a run that went on would have tried GRAPH.TXT and the report.
    static const std::regex kOpening(R"re(^openat\(AT_FDCWD, "([^"]*)")re");
    std::vector<std::string> opened;
    for (const std::string& line : straceLines(log)) {
        std::smatch match;
        if (std::regex_search(line, match, kOpening)) {
            opened.push_back(match[1].str());
        }
    }
    ASSERT_FALSE(opened.empty()) << "strace logged no opening";
    for (const std::string& name : opened) {
        EXPECT_TRUE(name == "/dev/null" || name == "/") << "opened \"" << name << "\"";
    }
    EXPECT_EQ(callCounts(log).count("write"), 0U) << "writes logged";
}

// The run ended by the rules, status 1 and nothing on standard error, with
// the report of this failure on this unit.
void expectReported(const Outcome& outcome, ReportedCause reported, std::string_view unit) {
    expectEnded(outcome.run, 1);
    const std::string& output = outcome.run.standardOutput;
    const std::string head = unitReportHead(reported, unit);
    EXPECT_EQ(output.substr(0, head.size()), head);
    EXPECT_TRUE(isLocationLine(std::string_view(output).substr(std::min(head.size(), output.size()))));
}

// The existence test refused for a reason other than "no such file" (no
// free handle in the system, its three openings of GRAPH.TXT failed): the
// exclusive creation finds the older GRAPH.TXT and opens it as existing, so
// it keeps its content when POINTS.TXT, a folder, then fails.
TEST(SystemCallSweep, ARefusedExistenceTestNeverEmptiesTheFile) {
    if (const std::string reason = cannotTrace(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const std::string strace = *straceProgram();
    const std::string older = olderGraph();
    // Only the openings of GRAPH.TXT are counted and failed, by its full
    // path, so that a dynamic loader's openings are left alone.
    const TracedFolders folders;
    folders.work.writeFile(kGraphName, older);
    folders.work.makeFolder(kPointsName);
    const std::string graph = folders.work.pathOf(kGraphName);
    const Outcome outcome = runTraced(strace,
                                      {"-qq", "-o", "/dev/null", "-P", graph, "-e", "trace=openat", "-e",
                                       "inject=openat:error=ENFILE:when=1..3"},
                                      folders, Setting::kEmptyFolder);
    expectReported(outcome, cause::kAccessDenied, kPointsName);
    EXPECT_EQ(outcome.graph, std::optional<std::string>(older));
    EXPECT_TRUE(folders.work.isFolder(kPointsName));
}

// No position can be told (every lseek answers ESPIPE) and writes stop at a
// file-size limit: each file is cut after every byte the system took, the
// part of the write that ended short included, so both end at the limit.
TEST(SystemCallSweep, AShortWriteUnderAnUnknownPositionIsKept) {
    constexpr rlim_t kLimit = 1100;
    if (const std::string reason = cannotTrace(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const std::string strace = *straceProgram();
    ASSERT_GT(expectedPoints().size(), kLimit);

    const Outcome outcome =
        runTraced(strace, {"-qq", "-o", "/dev/null", "-e", "trace=lseek", "-e", "inject=lseek:error=ESPIPE"},
                  TracedFolders{}, Setting::kEmptyFolder, false, kLimit);
    // GRAPH.TXT's third buffer crosses the limit first; POINTS.TXT's last one
    // at the end-of-run closing.
    expectReported(outcome, cause::kDeviceFull, kGraphName);
    EXPECT_EQ(outcome.graph, std::optional<std::string>(expectedGraph().substr(0, kLimit)));
    EXPECT_EQ(outcome.points, std::optional<std::string>(expectedPoints().substr(0, kLimit)));
}

}  // namespace
}  // namespace secplot::e2e
