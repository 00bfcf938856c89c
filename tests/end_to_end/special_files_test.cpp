// The built program where its files are not plain files of their own: a FIFO
// by one of the names (with or without its reader, or swapped in under the
// name), standard output redirected into one of them, one file under both
// names, links by the names, a file under another process's lease.  No run
// waits but for a reader that does not read or a lease being broken, and no
// run ends with status 0 and a damaged file.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "end_to_end/expected_output.hpp"
#include "end_to_end/fifo_readers.hpp"
#include "end_to_end/parallel_runs.hpp"
#include "end_to_end/program_run.hpp"

namespace secplot::e2e {
namespace {

// Every run here ends at once; a wait that takes this long is stuck.
constexpr std::chrono::milliseconds kTimeLimit{10000};

// The whole report of a failure on the unit `name`: the head, then the
// location line with the failing request and the unit's number.
std::string report(ReportedCause reported, std::string_view name, std::uint16_t request) {
    return unitReportHead(reported, name) + locationLine(request, unitNumberOf(name));
}

// The refusal of a file in use: access denied at its opening.
std::string inUseReport(std::string_view name) { return report(cause::kAccessDenied, name, site::kOpen); }

// ---------------------------------------------------------------------------
// Standard output redirected into one of the files: the report is all that
// the run writes there.

TEST(StandardOutputIsOneOfTheFiles, TheRunEndsWithTheReportAloneInThatFile) {
    struct Case {
        const char* what;
        std::string_view file;
        int flags;
        std::optional<std::string> older;       // the file's content before the shell's redirection
        std::string bytesAfter;                 // that file's, after the run
        std::optional<std::string> graphAfter;  // GRAPH.TXT, when it is the other file
    };
    const std::string graphReport = inUseReport(kGraphName);
    const std::string pointsReport = inUseReport(kPointsName);
    const Case cases[] = {
        {"> GRAPH.TXT", kGraphName, O_WRONLY | O_CREAT | O_TRUNC, olderGraph(), graphReport, std::nullopt},
        // Over the start of the older content, and nothing else changed.
        {"1<> GRAPH.TXT, an older file", kGraphName, O_RDWR | O_CREAT, olderGraph(),
         graphReport + olderGraph().substr(graphReport.size()), std::nullopt},
        {"1<> GRAPH.TXT, no file before", kGraphName, O_RDWR | O_CREAT, std::nullopt, graphReport,
         std::nullopt},
        // GRAPH.TXT, created by the run and never written, is left empty.
        {"> POINTS.TXT", kPointsName, O_WRONLY | O_CREAT | O_TRUNC, std::nullopt, pointsReport, ""},
        {">> POINTS.TXT, an older file", kPointsName, O_WRONLY | O_CREAT | O_APPEND, olderPoints(),
         olderPoints() + pointsReport, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchFolder folder;
        if (c.older) {
            folder.writeFile(c.file, *c.older);
        }
        RunOptions options = plainRun();
        options.standardOutput = StandardStream::file(folder.pathOf(c.file), c.flags);

        const RunResult result = runProgram(folder, options);

        expectEnded(result, 1);
        EXPECT_EQ(folder.readFile(c.file), std::optional<std::string>(c.bytesAfter));
        if (c.file == kPointsName) {
            EXPECT_EQ(folder.readFile(kGraphName), c.graphAfter);
        } else {
            EXPECT_FALSE(folder.exists(kPointsName));
        }
    }
}

// A device is no file of the run's own: GRAPH.TXT a link to /dev/null with
// standard output on /dev/null as well is a complete run.
TEST(StandardOutputIsOneOfTheFiles, ADeviceUnderBothIsNoFailure) {
    const ScratchFolder folder;
    folder.makeSymlink(kGraphName, "/dev/null");
    RunOptions options = plainRun();
    options.standardOutput = StandardStream::file("/dev/null", O_WRONLY);

    const RunResult result = runProgram(folder, options);

    expectEnded(result, 0);
    EXPECT_EQ(folder.symlinkTarget(kGraphName), std::optional<std::string>("/dev/null"));
    const std::optional<std::string> points = folder.readFile(kPointsName);
    ASSERT_TRUE(points.has_value());
    EXPECT_EQ(*points, expectedPoints());
}

// ---------------------------------------------------------------------------
// One older file under both names: refused when POINTS.TXT is prepared, and
// left as it was.

TEST(OneFileUnderBothNames, IsRefusedAndKeepsItsOlderContent) {
    struct Case {
        const char* what;
        void (*make)(const ScratchFolder&);
    };
    const Case cases[] = {
        {"a hard link",
         [](const ScratchFolder& f) {
             f.writeFile(kGraphName, olderGraph());
             ASSERT_EQ(::link(f.pathOf(kGraphName).c_str(), f.pathOf(kPointsName).c_str()), 0);
         }},
        {"POINTS.TXT a symbolic link to GRAPH.TXT",
         [](const ScratchFolder& f) {
             f.writeFile(kGraphName, olderGraph());
             f.makeSymlink(kPointsName, std::string(kGraphName));
         }},
        {"GRAPH.TXT a symbolic link to POINTS.TXT",
         [](const ScratchFolder& f) {
             f.writeFile(kPointsName, olderGraph());
             f.makeSymlink(kGraphName, std::string(kPointsName));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchFolder folder;
        c.make(folder);

        const RunResult result = runProgram(folder, plainRun());

        expectEnded(result, 1);
        EXPECT_EQ(result.standardOutput, inUseReport(kPointsName));
        EXPECT_EQ(folder.readFile(kGraphName), std::optional<std::string>(olderGraph()));
        EXPECT_EQ(folder.readFile(kPointsName), std::optional<std::string>(olderGraph()));
    }
}

// A link to no file is not followed to create one: the opening that follows
// finds nothing.
TEST(LinksByTheNames, ADanglingLinkIsRefusedAndNothingIsCreated) {
    const ScratchFolder folder;
    folder.makeSymlink(kGraphName, "ELSEWHERE.TXT");

    const RunResult result = runProgram(folder, plainRun());

    expectEnded(result, 1);
    EXPECT_EQ(result.standardOutput, report(cause::kFileNotFound, kGraphName, site::kOpen));
    EXPECT_FALSE(folder.exists("ELSEWHERE.TXT"));
    EXPECT_FALSE(folder.exists(kPointsName));
    EXPECT_EQ(folder.symlinkTarget(kGraphName), std::optional<std::string>("ELSEWHERE.TXT"));
}

// ---------------------------------------------------------------------------
// A FIFO by the name GRAPH.TXT.

// A FIFO named GRAPH.TXT that the run may only read (or only write): owned
// by root with mode 0644 (0622) and the run made by uid 65534 when the tests
// run as root; otherwise the caller's own FIFO with mode 0444 (0222), whose
// permission bits bind its owner just the same.
RunOptions runBesideAFifo(const ScratchFolder& folder, bool writableOnly) {
    const mode_t mode = runningAsRoot() ? (writableOnly ? 0622 : 0644) : (writableOnly ? 0222 : 0444);
    EXPECT_EQ(::mkfifo(folder.pathOf(kGraphName).c_str(), mode), 0);
    EXPECT_EQ(::chmod(folder.pathOf(kGraphName).c_str(), mode), 0);
    RunOptions options = plainRun();
    options.withoutPrivileges = true;
    options.keptByCaller = {std::string(kGraphName)};
    return options;
}

// A FIFO is never opened for reading: one the run may only read is refused
// at its opening, before POINTS.TXT is prepared.
TEST(FifoByTheName, ThatMayOnlyBeReadIsRefusedAtItsOpening) {
    const ScratchFolder folder;
    const RunOptions options = runBesideAFifo(folder, false);

    const RunResult result = runProgram(folder, options);

    expectEnded(result, 1);
    EXPECT_EQ(result.standardOutput, report(cause::kAccessDenied, kGraphName, site::kOpen));
    EXPECT_FALSE(folder.exists(kPointsName));
}

TEST(FifoByTheName, ThatMayOnlyBeWrittenWithoutAReaderIsRefusedAtOnce) {
    const ScratchFolder folder;
    const RunOptions options = runBesideAFifo(folder, true);

    const RunResult result = runProgram(folder, options);

    // Every attempt opens it for writing only, and it has no reader (ENXIO).
    expectEnded(result, 1);
    EXPECT_EQ(result.standardOutput, report(cause::kUnknownDevice, kGraphName, site::kOpen));
    EXPECT_FALSE(folder.exists(kPointsName));
}

TEST(FifoByTheName, WithItsReaderThereWorksAsAPipe) {
    const ScratchFolder folder;
    ASSERT_EQ(::mkfifo(folder.pathOf(kGraphName).c_str(), 0600), 0);
    const int reader = ::open(folder.pathOf(kGraphName).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    Drain reading(reader);

    const RunResult result = runProgram(folder, plainRun());
    const std::string received = reading.stop();
    ::close(reader);

    expectEnded(result, 0);
    EXPECT_EQ(result.standardOutput, completedTranscript(1));
    EXPECT_EQ(received, expectedGraph());
    const std::optional<std::string> points = folder.readFile(kPointsName);
    ASSERT_TRUE(points.has_value());
    EXPECT_EQ(*points, expectedPoints());
}

// The FIFO is full when the run comes to write GRAPH.TXT, and its reader
// starts only once the run has got there: each write must wait for room.
TEST(FifoByTheName, WithASlowReaderEveryWriteWaitsForRoom) {
    const ScratchFolder folder;
    ASSERT_EQ(::mkfifo(folder.pathOf(kGraphName).c_str(), 0600), 0);
    const int reader = ::open(folder.pathOf(kGraphName).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // The test's own writer fills the FIFO and keeps it open, so that the
    // reader never sees its end while the run is under way.
    const int filler = ::open(folder.pathOf(kGraphName).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(filler, 0);
    (void)::fcntl(filler, F_SETPIPE_SZ, 4096);
    std::string filled;
    for (;;) {
        const std::string chunk(64, static_cast<char>('a' + filled.size() / 64 % 26));
        const ssize_t put = ::write(filler, chunk.data(), chunk.size());
        if (put <= 0) {
            ASSERT_EQ(errno, EAGAIN);
            break;
        }
        filled.append(chunk, 0, static_cast<std::size_t>(put));
    }

    // POINTS.TXT holds its first two buffers before the first write to
    // GRAPH.TXT; from then on the run is at that write or waiting in it.
    Drain reading(reader, 100, std::chrono::microseconds(200), [&](const std::atomic<bool>& stopping) {
        const auto start = std::chrono::steady_clock::now();
        while (folder.readFile(kPointsName).value_or("").size() < 2 * 512 - 6 && !stopping.load() &&
               std::chrono::steady_clock::now() - start < kTimeLimit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });

    const RunResult result = runProgram(folder, plainRun());
    const std::string received = reading.stop();
    ::close(filler);
    ::close(reader);

    expectEnded(result, 0);
    EXPECT_EQ(result.standardOutput, completedTranscript(1));
    EXPECT_TRUE(received.starts_with(filled)) << "the FIFO's earlier bytes were not read first";
    EXPECT_EQ(received.substr(std::min(filled.size(), received.size())), expectedGraph());
    EXPECT_EQ(folder.readFile(kPointsName), std::optional<std::string>(expectedPoints()));
}

// ---------------------------------------------------------------------------
// A FIFO without a reader by either name: refused at its opening, before
// anything of the run reaches a file.

// GRAPH.TXT refused: POINTS.TXT is never made.  POINTS.TXT refused: GRAPH.TXT,
// created before, is left empty.
void expectRefusedForWantOfAReader(const ScratchFolder& folder, std::string_view name,
                                   const RunResult& result) {
    expectEnded(result, 1);
    EXPECT_EQ(result.standardOutput, report(cause::kUnknownDevice, name, site::kOpen));
    EXPECT_TRUE(folder.isFifo(name));
    if (name == kGraphName) {
        EXPECT_FALSE(folder.exists(kPointsName));
    } else {
        EXPECT_EQ(folder.readFile(kGraphName), std::optional<std::string>(""));
    }
}

TEST(FifoWithoutAReader, IsRefusedAtItsOpeningByEitherName) {
    for (const std::string_view name : {kGraphName, kPointsName}) {
        SCOPED_TRACE(name);
        const ScratchFolder folder;
        ASSERT_EQ(::mkfifo(folder.pathOf(name).c_str(), 0600), 0);

        const RunResult result = runProgram(folder, plainRun());

        expectRefusedForWantOfAReader(folder, name, result);
    }
}

// Root's FIFO with mode 666: another user may read and write it, so no
// attempt is denied and each meets the missing reader.
TEST(FifoWithoutAReader, ThatAnotherUserMayReadAndWriteIsRefusedAtItsOpening) {
    if (!runningAsRoot()) {
        GTEST_SKIP() << "the run as another user needs root";
    }
    for (const std::string_view name : {kGraphName, kPointsName}) {
        SCOPED_TRACE(name);
        const ScratchFolder folder;
        ASSERT_EQ(::mkfifo(folder.pathOf(name).c_str(), 0666), 0);
        ASSERT_EQ(::chmod(folder.pathOf(name).c_str(), 0666), 0);
        RunOptions options = plainRun();
        options.withoutPrivileges = true;
        options.keptByCaller = {std::string(name)};

        const RunResult result = runProgram(folder, options);

        expectRefusedForWantOfAReader(folder, name, result);
    }
}

// ---------------------------------------------------------------------------
// A reader waiting in its own opening of the FIFO GRAPH.TXT, as `cat
// GRAPH.TXT` started before the run: the existence test neither wakes nor
// ends it, and it gets the whole graph.

struct BesideAWaitingReader {
    RunResult result;
    std::string received;
    bool waited = false;  // the reader was asleep in its opening when the run started
};

BesideAWaitingReader runBesideAWaitingReader(const ScratchFolder& folder, const RunOptions& options,
                                             std::chrono::milliseconds beforeReading = {}) {
    BesideAWaitingReader run;
    if (::mkfifo(folder.pathOf(kGraphName).c_str(), 0600) != 0) {
        return run;
    }
    WaitingReader reader(folder.pathOf(kGraphName), beforeReading);
    run.waited = reader.waitUntilWaiting();
    run.result = runProgram(folder, options);
    run.received = reader.received();
    return run;
}

// Empty when the run ended with status 0, its closing text, the reader's
// bytes the whole graph and POINTS.TXT complete; otherwise what is wrong.
std::string wholeGraphProblem(const ScratchFolder& folder, const BesideAWaitingReader& run) {
    if (!run.waited) {
        return "the reader was not waiting in its opening";
    }
    if (std::string problem = endProblem(run.result, 0); !problem.empty()) {
        return problem + ": " + run.result.standardOutput;
    }
    if (run.result.standardOutput != completedTranscript(1)) {
        return "the console is not the closing text alone";
    }
    // What the reader got stands for GRAPH.TXT.
    if (std::string problem = bothFilesCompleteProblem(run.received, folder.readFile(kPointsName));
        !problem.empty()) {
        return "with the reader's bytes for GRAPH.TXT, " + problem;
    }
    return {};
}

TEST(FifoWithAWaitingReader, GetsTheWholeGraphThoughTheExistenceTestsClosingIsDelayed) {
    if (const std::string reason = cannotTrace(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const ScratchFolder folder;
    RunOptions options = plainRun();
    options.runBy = {*straceProgram(),
                     "-qq",
                     "-o",
                     "/dev/null",
                     "-e",
                     "trace=close",
                     "-e",
                     "inject=close:delay_exit=300000:when=1"};

    const BesideAWaitingReader run = runBesideAWaitingReader(folder, options);

    EXPECT_EQ(wholeGraphProblem(folder, run), "");
}

// Woken by the run's opening, it reads only once the run has long closed the FIFO.
TEST(FifoWithAWaitingReader, ThatIsSlowToStartReadingGetsTheWholeGraph) {
    const ScratchFolder folder;

    const BesideAWaitingReader run =
        runBesideAWaitingReader(folder, plainRun(), std::chrono::milliseconds(300));

    EXPECT_EQ(wholeGraphProblem(folder, run), "");
}

// Every system call of the run (those of the program's start included), on
// its entry and on its exit, held up in turn while the reader waits.
TEST(FifoWithAWaitingReader, GetsTheWholeGraphWithEachRequestOfTheRunDelayedInTurn) {
    if (const std::string reason = cannotTrace(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const std::string strace = *straceProgram();
    std::map<std::string, int> counts;
    {
        const ScratchFolder folder;
        const ScratchFolder logs;
        RunOptions options = plainRun();
        options.runBy = {strace, "-qq", "-o", logs.pathOf("calls.log")};
        const BesideAWaitingReader run = runBesideAWaitingReader(folder, options);
        ASSERT_EQ(wholeGraphProblem(folder, run), "");
        counts = callCounts(logs.pathOf("calls.log"));
    }
    ASSERT_GT(counts.count("openat"), 0U) << "strace logged no opening";

    struct Delayed {
        std::string call;
        int n;
        const char* when;  // delay_enter or delay_exit
    };
    std::vector<Delayed> runs;
    for (const auto& [call, count] : counts) {
        for (int n = 1; n <= count; ++n) {
            for (const char* when : {"delay_enter", "delay_exit"}) {
                runs.push_back({call, n, when});
            }
        }
    }
    std::vector<std::string> problems(runs.size());
    forEachInParallel(runs.size(), [&](std::size_t i) {
        const Delayed& d = runs[i];
        const ScratchFolder folder;
        RunOptions options = plainRun();
        options.runBy = {strace, "-qq",
                         "-o",   "/dev/null",
                         "-e",   "trace=" + d.call,
                         "-e",   "inject=" + d.call + ":" + d.when + "=100000:when=" + std::to_string(d.n)};
        problems[i] = wholeGraphProblem(folder, runBesideAWaitingReader(folder, options));
    });
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(problems[i], "") << runs[i].call << " #" << runs[i].n << ", " << runs[i].when;
    }
}

// ---------------------------------------------------------------------------
// A reader that holds the FIFO GRAPH.TXT open without reading, the FIFO kept
// full: the run's first write to it waits for room, asleep, until the reader
// goes, and is then refused at once.

// What `pid` uses while asleep for a second: its processor time then, in
// clock ticks, or nothing when it was not asleep in a wait for a stream.
std::optional<long long> ticksOfASecondAsleep(pid_t pid) {
    const auto asleepInPoll = [pid] {
        const std::optional<long> call = systemCallOf(pid);
#ifdef SYS_poll
        if (call == SYS_poll) {
            return true;
        }
#endif
        return call == SYS_ppoll;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!asleepInPoll()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::optional<ProcessStatus> before = processStatus(pid);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::optional<ProcessStatus> after = processStatus(pid);
    if (!before || !after || !asleepInPoll()) {
        return std::nullopt;
    }
    return after->ticks - before->ticks;
}

// Fills the FIFO through an opening of its own, which it closes again.
void fill(const std::string& fifo) {
    const int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(filler, 0);
    (void)::fcntl(filler, F_SETPIPE_SZ, 4096);
    const std::string block(512, 'x');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    EXPECT_EQ(errno, EAGAIN);
    ::close(filler);
}

TEST(FifoWithAReaderThatDoesNotRead, TheRunWaitsAsleepAndIsRefusedAtOnceWhenTheReaderGoes) {
    const std::optional<std::string> sleepProgram = findProgram("sleep");
    struct Case {
        const char* what;
        bool ownProcess;  // a process of its own, killed; or a descriptor of the test's, closed
    };
    for (const Case c : {Case{"the reader's descriptor closed", false}, Case{"the reader killed", true}}) {
        SCOPED_TRACE(c.what);
        if (c.ownProcess && !sleepProgram) {
            ADD_FAILURE() << "no sleep program to be the reader";
            continue;
        }
        const ScratchFolder folder;
        const std::string fifo = folder.pathOf(kGraphName);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        int reader = -1;
        std::optional<RunningProcess> readerProcess;
        if (c.ownProcess) {
            Launch launch;
            launch.command = {*sleepProgram, "60"};
            launch.folder = folder.path();
            launch.streams[0] = StandardStream::file(fifo, O_RDONLY | O_NONBLOCK);
            readerProcess.emplace(launch);
        } else {
            reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader, 0);
        }
        fill(fifo);

        ProgramRun run(folder, plainRun());
        const std::optional<long long> ticks = ticksOfASecondAsleep(run.pid());
        const auto gone = std::chrono::steady_clock::now();
        if (c.ownProcess) {
            (void)::kill(readerProcess->pid(), SIGKILL);
            (void)readerProcess->finish();
        } else {
            ::close(reader);
        }
        const RunResult result = run.finish();
        const auto ending = std::chrono::steady_clock::now() - gone;

        ASSERT_TRUE(ticks.has_value()) << "the run was not asleep waiting for room";
        EXPECT_LE(*ticks, ::sysconf(_SC_CLK_TCK) / 20) << "processor time in a second of waiting";
        expectEnded(result, 1);
        EXPECT_EQ(result.standardOutput, report(cause::kOtherError, kGraphName, site::kWrite));
        EXPECT_LT(ending, std::chrono::seconds(2)) << "the run did not end at once when the reader went";
        // The refused unit's records are dropped; the other is completed.
        EXPECT_EQ(folder.readFile(kPointsName), std::optional<std::string>(expectedPoints()));
        EXPECT_TRUE(folder.isFifo(kGraphName));
    }
}

// ---------------------------------------------------------------------------
// A file swapped under one of the names at each step of its opening: the
// program is stopped after its Nth call of a kind (strace's signal
// injection), the swap is made, and the program goes on.  It never waits,
// never opens a FIFO for reading, and never ends with status 0 while the
// bytes went nowhere: they are then in the file under the name, or in the
// one it looked at, moved aside.

enum class Thing { kRegular, kFifo, kFolder, kLinkToFifo };

constexpr std::string_view kAside = "ASIDE";
constexpr std::string_view kSwappedIn = "NEW";
constexpr std::string_view kElsewhere = "ELSEWHERE";

// `thing` under `name`: an older file, a FIFO without a reader, an empty
// folder, or a link to the FIFO ELSEWHERE.
void make(const ScratchFolder& folder, std::string_view name, Thing thing) {
    switch (thing) {
        case Thing::kRegular:
            folder.writeFile(name, name == kPointsName ? olderPoints() : olderGraph());
            break;
        case Thing::kFifo:
            EXPECT_EQ(::mkfifo(folder.pathOf(name).c_str(), 0600), 0);
            break;
        case Thing::kFolder:
            folder.makeFolder(name);
            break;
        case Thing::kLinkToFifo:
            if (!folder.exists(kElsewhere)) {
                EXPECT_EQ(::mkfifo(folder.pathOf(kElsewhere).c_str(), 0600), 0);
            }
            folder.makeSymlink(name, kElsewhere);
            break;
    }
}

struct Swap {
    const char* what;
    Thing from;
    Thing to;

    // Where a FIFO stands before the swap and after it.
    [[nodiscard]] std::vector<std::string> fifosBefore(std::string_view name) const {
        return from == Thing::kFifo         ? std::vector<std::string>{std::string(name)}
               : from == Thing::kLinkToFifo ? std::vector<std::string>{std::string(kElsewhere)}
                                            : std::vector<std::string>{};
    }
    [[nodiscard]] std::vector<std::string> fifosAfter(std::string_view name) const {
        std::vector<std::string> fifos;
        if (from == Thing::kFifo) {
            fifos.emplace_back(kAside);
        }
        if (to == Thing::kFifo) {
            fifos.emplace_back(name);
        }
        if (from == Thing::kLinkToFifo || to == Thing::kLinkToFifo) {
            fifos.emplace_back(kElsewhere);
        }
        return fifos;
    }
};

const std::vector<Swap>& swaps() {
    static const std::vector<Swap> all = {
        {"a regular file replaced by a FIFO", Thing::kRegular, Thing::kFifo},
        {"a regular file replaced by a folder", Thing::kRegular, Thing::kFolder},
        {"a regular file replaced by a link to a FIFO", Thing::kRegular, Thing::kLinkToFifo},
        {"a FIFO replaced by a regular file", Thing::kFifo, Thing::kRegular},
        {"a folder replaced by a regular file", Thing::kFolder, Thing::kRegular},
        {"a link to a FIFO replaced by a regular file", Thing::kLinkToFifo, Thing::kRegular},
    };
    return all;
}

// The calls of the openings, and what strace logs of them: -y gives the
// file behind each descriptor, so that an opening of a FIFO shows.
std::vector<std::string> tracedOpenings(const std::string& strace, const std::string& log) {
    return {strace, "-qq", "-y", "-o", log, "-e", "trace=openat,%fstat,close"};
}

// Empty when no opening in the log connected to a FIFO with read access;
// the FIFOs' names are those before the stop, then those after it.
std::string fifoReadProblem(const std::string& log, const std::string& folder,
                            const std::vector<std::string>& before, const std::vector<std::string>& after) {
    static const std::regex kOpening(R"(^openat\(.*", ([A-Z_0-9|]+)(?:, 0[0-7]*)?\) = \d+<([^>]*)>)");
    bool stopped = false;
    for (const std::string& line : straceLines(log)) {
        if (line.starts_with("--- SIGSTOP")) {
            stopped = true;
            continue;
        }
        std::smatch match;
        if (!std::regex_search(line, match, kOpening)) {
            continue;
        }
        const std::string flags = match[1].str();
        if (flags.find("O_PATH") != std::string::npos || flags.find("O_WRONLY") != std::string::npos) {
            continue;
        }
        for (const std::string& fifo : stopped ? after : before) {
            if (match[2].str() == folder + "/" + fifo) {
                return "opened the FIFO " + fifo + " for reading: " + line;
            }
        }
    }
    return {};
}

// Empty when the run ended by the rules with the bytes somewhere: under the
// name, aside, or with the reader of a FIFO swapped in (`fifoReceived`).
std::string swappedRunProblem(const ScratchFolder& folder, std::string_view name, const RunResult& result,
                              const std::optional<std::string>& fifoReceived = std::nullopt) {
    // A failure reported by the rules is all a failed run owes; a complete
    // run's bytes must be somewhere.
    if (std::string problem = outcomeProblem(result); !problem.empty() || result.exitStatus == 1) {
        return problem;
    }
    const std::string_view other = name == kGraphName ? kPointsName : kGraphName;
    const auto complete = [](std::string_view file) {
        return file == kGraphName ? expectedGraph() : expectedPoints();
    };
    if (folder.readFile(other) != std::optional<std::string>(complete(other))) {
        return "status 0, but " + std::string(other) + " is not complete";
    }
    if (folder.readFile(name) != std::optional<std::string>(complete(name)) &&
        folder.readFile(kAside) != std::optional<std::string>(complete(name)) &&
        fifoReceived != std::optional<std::string>(complete(name))) {
        return "status 0, but the bytes of " + std::string(name) + " are neither under its name nor aside";
    }
    return {};
}

// The kind of an opening's call that strace counts it under: openat, close,
// or one of the fstat family, whichever this system's C library calls.
std::string openingCallKind(const std::string& call) {
    return call == "openat" || call == "close" ? call : "%fstat";
}

// How many calls of each kind an opening makes in a run from this state.
std::map<std::string, int> openingCallsOf(const std::string& strace, const Swap& swap,
                                          std::string_view name) {
    const ScratchFolder folder;
    const ScratchFolder logs;
    make(folder, name, swap.from);
    make(folder, kSwappedIn, swap.to);
    RunOptions options = plainRun();
    options.runBy = tracedOpenings(strace, logs.pathOf("calls.log"));
    (void)runProgram(folder, options);
    return callCounts(logs.pathOf("calls.log"), openingCallKind);
}

// Once strace has logged the run's stop, moves what stands under `name`
// aside and NEW in its place, and lets the run go on.  Empty when done.
std::string swapWhenStopped(const ScratchFolder& folder, std::string_view name, const std::string& log,
                            const ProgramRun& run) {
    bool stopped = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!stopped && std::chrono::steady_clock::now() < deadline) {
        for (const std::string& line : straceLines(log)) {
            stopped = stopped || line.starts_with("--- stopped by SIGSTOP");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!stopped) {
        return "the program was never stopped";
    }
    std::error_code error;
    if (folder.exists(name)) {
        std::filesystem::rename(folder.pathOf(name), folder.pathOf(kAside), error);
    }
    std::filesystem::rename(folder.pathOf(kSwappedIn), folder.pathOf(name), error);
    (void)::kill(-run.pid(), SIGCONT);
    return error ? "the swap failed: " + error.message() : std::string();
}

TEST(SwapUnderTheName, AtEachStepOfTheOpeningNeverWaitsReadsAFifoOrLosesTheBytes) {
    if (const std::string reason = cannotTrace(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const std::string strace = *straceProgram();
    struct Stop {
        const Swap* swap;
        std::string_view name;
        std::string call;
        int n;
    };
    std::vector<Stop> stops;
    for (const Swap& swap : swaps()) {
        for (const std::string_view name : {kGraphName, kPointsName}) {
            const std::map<std::string, int> counts = openingCallsOf(strace, swap, name);
            ASSERT_GT(counts.count("openat"), 0U)
                << swap.what << ", " << name << ": strace logged no opening";
            for (const auto& [call, count] : counts) {
                for (int n = 1; n <= count; ++n) {
                    stops.push_back({&swap, name, call, n});
                }
            }
        }
    }

    std::vector<std::string> problems(stops.size());
    forEachInParallel(stops.size(), [&](std::size_t i) {
        const Stop& stop = stops[i];
        const ScratchFolder folder;
        const ScratchFolder logs;
        make(folder, stop.name, stop.swap->from);
        make(folder, kSwappedIn, stop.swap->to);
        const std::string log = logs.pathOf("calls.log");
        RunOptions options = plainRun();
        options.runBy = tracedOpenings(strace, log);
        options.runBy.insert(
            options.runBy.end(),
            {"-e", "inject=" + stop.call + ":signal=SIGSTOP:when=" + std::to_string(stop.n)});
        ProgramRun run(folder, options);
        const std::string swapped = swapWhenStopped(folder, stop.name, log, run);
        const RunResult result = run.finish();
        std::string problem = !swapped.empty() ? swapped : swappedRunProblem(folder, stop.name, result);
        if (problem.empty()) {
            problem = fifoReadProblem(log, std::filesystem::canonical(folder.path()).string(),
                                      stop.swap->fifosBefore(stop.name), stop.swap->fifosAfter(stop.name));
        }
        problems[i] = problem;
    });
    for (std::size_t i = 0; i < stops.size(); ++i) {
        EXPECT_EQ(problems[i], "") << stops[i].swap->what << " (" << stops[i].name << ") after "
                                   << stops[i].call << " #" << stops[i].n;
    }
}

// ---------------------------------------------------------------------------
// The two ways into the opening by name, beside the reopening through /proc:
// no /proc at all, or no descriptor free for the reopening beside the look's.

struct OpeningWay {
    const char* what;
    bool withoutProc;
    std::optional<rlim_t> fileLimit;
    // The files whose opening goes this way.
    std::vector<std::string_view> names;
};

const std::vector<OpeningWay>& openingWays() {
    static const std::vector<OpeningWay> all = {
        {"through /proc", false, std::nullopt, {kGraphName, kPointsName}},
        {"by name, without /proc", true, std::nullopt, {kGraphName, kPointsName}},
        // Descriptors 3 and 4 alone: GRAPH.TXT holds one of them by the time
        // POINTS.TXT's look takes the other.
        {"by name, no descriptor free for the reopening", false, 5, {kPointsName}},
    };
    return all;
}

RunOptions plainRunBy(const OpeningWay& way) {
    RunOptions options = plainRun();
    options.withoutProc = way.withoutProc;
    options.fileLimit = way.fileLimit;
    return options;
}

// Why this way cannot be taken here (learnt from a plain run's refused
// set-up), or empty.
std::string cannotTakeWay(const OpeningWay& way) {
    const ScratchFolder folder;
    const RunResult result = runProgram(folder, plainRunBy(way));
    if (result.refusedStep == SetupStep::kMountNamespace) {
        return std::string(way.what) + ": no mount namespace of our own to hide /proc in\n";
    }
    // A sanitizer's runtime in the program reads /proc itself, and says so
    // on standard error, where the program never writes.
    if (way.withoutProc && result.standardError.find("Sanitizer") != std::string::npos) {
        return std::string(way.what) + ": the sanitizers' runtime needs /proc\n";
    }
    return {};
}

// ---------------------------------------------------------------------------
// A regular file under another process's lease, as a file server holds a
// file for a client: the run's opening waits while the system breaks the
// lease, and the file is then written.  A read lease holds up an opening for
// writing, a write lease any opening.

// The helper process holding the lease; it gives it up `heldAfterBreak`
// after the system has told it to.
class HeldLease {
public:
    HeldLease(const ScratchFolder& folder, std::string_view name, const char* kind,
              std::chrono::milliseconds heldAfterBreak)
        : holder_(launchOf(folder, name, kind, heldAfterBreak)) {
        ::close(told_[1]);
        // Its first line: "held", or why the system refused the lease.
        for (char c = 0; said_.find('\n') == std::string::npos && ::read(told_[0], &c, 1) == 1;) {
            said_.push_back(c);
        }
    }
    ~HeldLease() { ::close(told_[0]); }
    HeldLease(const HeldLease&) = delete;
    HeldLease& operator=(const HeldLease&) = delete;

    // Empty when the lease is held; otherwise why the system refused it.
    [[nodiscard]] std::string refusal() const { return said_ == "held\n" ? std::string() : said_; }

    // Once it has ended: its status (0 for a lease given up in time, 77 for
    // one the system refused) and everything it said ("held", "breaking",
    // "released").
    std::pair<int, std::string> finish() {
        const RunResult ended = holder_.finish();
        said_ += readToEnd(told_[0]);
        return {ended.exited ? ended.exitStatus : -1, said_};
    }

private:
    Launch launchOf(const ScratchFolder& folder, std::string_view name, const char* kind,
                    std::chrono::milliseconds heldAfterBreak) {
        if (::pipe2(told_.data(), O_CLOEXEC) != 0) {
            fail("pipe2");
        }
        Launch launch;
        launch.command = {SECPLOT_LEASE_HOLDER_PATH, folder.pathOf(name),
                          std::to_string(heldAfterBreak.count()), kind};
        launch.folder = folder.path();
        launch.streams[1] = StandardStream::shared(told_[1]);
        return launch;
    }

    std::array<int, 2> told_{-1, -1};
    std::string said_;
    RunningProcess holder_;  // last: it starts once the pipe is there
};

TEST(LeasedFile, IsWaitedForWhileTheLeaseBreaksAndThenWrittenOnEveryWayOfOpening) {
    constexpr std::chrono::milliseconds kHeldAfterBreak{300};
    std::string skipped;
    for (const OpeningWay& way : openingWays()) {
        if (const std::string reason = cannotTakeWay(way); !reason.empty()) {
            skipped += reason;
            continue;
        }
        for (const std::string_view name : way.names) {
            for (const char* kind : {"read", "write"}) {
                SCOPED_TRACE(std::string(way.what) + ", " + std::string(name) + ", a " + kind + " lease");
                const ScratchFolder folder;
                folder.writeFile(kGraphName, olderGraph());
                folder.writeFile(kPointsName, olderPoints());
                HeldLease lease(folder, name, kind, kHeldAfterBreak);
                if (const std::string refused = lease.refusal(); !refused.empty()) {
                    ASSERT_EQ(lease.finish().first, 77) << "the lease holder failed: " << refused;
                    GTEST_SKIP() << "no lease here: " << refused;
                }

                const auto started = std::chrono::steady_clock::now();
                const RunResult result = runProgram(folder, plainRunBy(way));
                const auto took = std::chrono::steady_clock::now() - started;
                const auto [status, said] = lease.finish();
                EXPECT_EQ(status, 0) << said;

                EXPECT_EQ(said, "held\nbreaking\nreleased\n");
                EXPECT_GE(took, kHeldAfterBreak) << "the run did not wait";
                expectEnded(result, 0);
                EXPECT_EQ(result.standardOutput, completedTranscript(1));
                expectBothFilesComplete(folder);
            }
        }
    }
    if (!skipped.empty()) {
        GTEST_SKIP() << skipped;
    }
}

// ---------------------------------------------------------------------------
// A FIFO whose reader waits in its own opening, swapped in under a name at
// each step of an opening by name (the run stopped after its Nth call of a
// kind): what the opening connected to for writing is written, and what it
// met for reading let go unread, so the reader is never handed an end of
// file with no byte, and the run never ends with status 0 while the bytes
// went nowhere.

struct FifoSwap {
    const char* what;
    Thing from;
};

TEST(SwapUnderTheName, AFifoWhoseReaderWaitsIsNeverEndedWithoutTheBytesByAnOpeningByName) {
    if (const std::string reason = cannotTrace(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const std::string strace = *straceProgram();
    const FifoSwap fifoSwaps[] = {
        {"a regular file replaced by a FIFO whose reader waits", Thing::kRegular},
        {"a FIFO without a reader replaced by one whose reader waits", Thing::kFifo},
    };
    const auto tracing = [&](const std::string& log) {
        return std::vector<std::string>{strace, "-qq", "-o", log, "-e", "trace=openat,%fstat,close"};
    };
    struct Stop {
        const OpeningWay* way;
        const FifoSwap* swap;
        std::string_view name;
        std::string call;
        int n;
    };
    std::vector<Stop> stops;
    std::string skipped;
    for (const OpeningWay& way : openingWays()) {
        if (!way.withoutProc && !way.fileLimit) {
            continue;  // the reopening through /proc: the sweep above
        }
        if (const std::string reason = cannotTakeWay(way); !reason.empty()) {
            skipped += reason;
            continue;
        }
        for (const FifoSwap& swap : fifoSwaps) {
            for (const std::string_view name : way.names) {
                const ScratchFolder folder;
                const ScratchFolder logs;
                make(folder, name, swap.from);
                RunOptions options = plainRunBy(way);
                options.runBy = tracing(logs.pathOf("calls.log"));
                (void)runProgram(folder, options);
                const std::map<std::string, int> counts =
                    callCounts(logs.pathOf("calls.log"), openingCallKind);
                ASSERT_GT(counts.count("openat"), 0U)
                    << way.what << ", " << name << ": strace logged no opening";
                for (const auto& [call, count] : counts) {
                    for (int n = 1; n <= count; ++n) {
                        stops.push_back({&way, &swap, name, call, n});
                    }
                }
            }
        }
    }

    std::vector<std::string> problems(stops.size());
    forEachInParallel(stops.size(), [&](std::size_t i) {
        const Stop& stop = stops[i];
        const ScratchFolder folder;
        const ScratchFolder logs;
        make(folder, stop.name, stop.swap->from);
        if (::mkfifo(folder.pathOf(kSwappedIn).c_str(), 0600) != 0) {
            problems[i] = "mkfifo failed";
            return;
        }
        WaitingReader reader(folder.pathOf(kSwappedIn));
        if (!reader.waitUntilWaiting()) {
            problems[i] = "the reader was not waiting in its opening";
            return;
        }
        const std::string log = logs.pathOf("calls.log");
        RunOptions options = plainRunBy(*stop.way);
        options.runBy = tracing(log);
        options.runBy.insert(
            options.runBy.end(),
            {"-e", "inject=" + stop.call + ":signal=SIGSTOP:when=" + std::to_string(stop.n)});
        ProgramRun run(folder, options);
        std::string problem = swapWhenStopped(folder, stop.name, log, run);
        const RunResult result = run.finish();
        // A run that connected to the FIFO has woken its reader by the time
        // it ends; one that did not leaves it to be let go here, with no byte.
        const bool woken = reader.wokenWithin(std::chrono::milliseconds(200));
        const std::string received = reader.received();
        if (problem.empty() && woken && received.empty()) {
            problem = "the reader was woken and handed an end of file with no byte";
        }
        if (problem.empty()) {
            problem = swappedRunProblem(folder, stop.name, result, received);
        }
        problems[i] = problem;
    });
    for (std::size_t i = 0; i < stops.size(); ++i) {
        EXPECT_EQ(problems[i], "") << stops[i].swap->what << " (" << stops[i].name << ", "
                                   << stops[i].way->what << ") after " << stops[i].call << " #" << stops[i].n;
    }
    if (!skipped.empty()) {
        GTEST_SKIP() << skipped;
    }
}

// ---------------------------------------------------------------------------
// A terminal by the name GRAPH.TXT: a device, which takes the bytes as they
// are; nothing is cut and nothing compared.

TEST(TerminalByTheName, TakesTheGraphAsItIs) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        if (master >= 0) {
            ::close(master);
        }
        GTEST_SKIP() << "no pseudo-terminal here";
    }
    const char* const slaveName = ::ptsname(master);
    ASSERT_NE(slaveName, nullptr);
    const std::string slavePath = slaveName;
    // Raw, so that the terminal passes every byte on unchanged; the test
    // keeps the slave side open so that it stays so between the openings.
    const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    if (slave < 0 || ::tcgetattr(slave, &mode) != 0) {
        if (slave >= 0) {
            ::close(slave);
        }
        ::close(master);
        GTEST_SKIP() << "the pseudo-terminal's other side cannot be opened here";
    }
    ::cfmakeraw(&mode);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &mode), 0);
    const ScratchFolder folder;
    folder.makeSymlink(kGraphName, slavePath);

    ASSERT_EQ(::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK), 0);
    Drain reading(master);

    const RunResult result = runProgram(folder, plainRun());
    const std::string screen = reading.stop();
    ::close(slave);
    ::close(master);

    expectEnded(result, 0);
    EXPECT_EQ(result.standardOutput, completedTranscript(1));
    EXPECT_EQ(screen, expectedGraph());
    EXPECT_EQ(folder.readFile(kPointsName), std::optional<std::string>(expectedPoints()));
    EXPECT_EQ(folder.symlinkTarget(kGraphName), std::optional<std::string>(slavePath));
}

}  // namespace
}  // namespace secplot::e2e
