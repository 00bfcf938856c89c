// The built program where its files are not plain files of their own: a FIFO
// by one of the names, standard output redirected into one of them, one file
// under both names, links by the names.  No run may wait, and no run may end
// with status 0 and a damaged file.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "end_to_end/expected_output.hpp"
#include "end_to_end/program_run.hpp"

namespace secplot::e2e {
namespace {

constexpr std::uint16_t kOpening = 0x0102;
constexpr std::uint16_t kGraphUnit = 10;
constexpr std::uint16_t kPointsUnit = 20;
// Every run here ends at once; one that takes this long is waiting.
constexpr std::chrono::milliseconds kTimeLimit{10000};

// The whole report of a failure on a unit: the head, then the location
// line with the failing request and the unit number.
std::string report(Kind kind, std::string_view name, std::uint16_t code, std::uint16_t request,
                   std::uint16_t unit) {
    return unitReportHead(kind, name, code) + "PC =" + hexadecimalField(request) + ":" +
           hexadecimalField(unit) + "; SS =" + hexadecimalField(0) + ", FP =" + hexadecimalField(0) +
           ", SP =" + hexadecimalField(0) + std::string(kLineEnd);
}

// The refusal of a file in use: access denied at its opening.
std::string inUseReport(std::string_view name) {
    return report(Kind::kProtectedFile, name, 1035, kOpening, name == kGraphName ? kGraphUnit : kPointsUnit);
}

RunOptions plainRun() {
    RunOptions options;
    options.standardInput = StandardStream::input("\n");  // Return
    options.timeLimit = kTimeLimit;
    return options;
}

void expectEnded(const RunResult& result, int status) {
    EXPECT_FALSE(result.timedOut) << "the program did not end";
    EXPECT_TRUE(result.exited) << "ended by signal " << result.signal;
    EXPECT_EQ(result.exitStatus, status);
    EXPECT_EQ(result.standardError, "");
}

// Reads a non-blocking descriptor on a thread of its own until stop(): every
// byte that came, in order.  The reading starts when `before` returns, and
// `pause` follows each chunk read.
class Drain {
public:
    using Before = std::function<void(const std::atomic<bool>& stopping)>;

    explicit Drain(int fd, std::size_t chunk = 4096, std::chrono::microseconds pause = {}, Before before = {})
        : thread_([this, fd, chunk, pause, before = std::move(before)] {
              if (before) {
                  before(stopping_);
              }
              std::vector<char> buffer(chunk);
              // After stop(), bytes still on their way (a terminal hands them
              // on a little later) are waited for until none came for a while.
              int idleAfterStop = 0;
              for (;;) {
                  const bool last = stopping_.load();
                  const ssize_t got = ::read(fd, buffer.data(), buffer.size());
                  if (got > 0) {
                      received_.append(buffer.data(), static_cast<std::size_t>(got));
                      idleAfterStop = 0;
                      std::this_thread::sleep_for(pause);
                  } else if (last && ++idleAfterStop == 20) {
                      return;
                  } else {
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  }
              }
          }) {}
    Drain(const Drain&) = delete;
    Drain& operator=(const Drain&) = delete;
    ~Drain() {
        if (thread_.joinable()) {
            (void)stop();
        }
    }

    // Once the writers are done: the rest is read, then the thread ends.
    std::string stop() {
        stopping_ = true;
        thread_.join();
        return received_;
    }

private:
    std::atomic<bool> stopping_{false};
    std::string received_;
    std::thread thread_;  // last: it starts once the rest is there
};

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
    EXPECT_EQ(result.standardOutput, report(Kind::kFileNotFound, kGraphName, 1032, kOpening, kGraphUnit));
    EXPECT_FALSE(folder.exists("ELSEWHERE.TXT"));
    EXPECT_FALSE(folder.exists(kPointsName));
    EXPECT_EQ(folder.symlinkTarget(kGraphName), std::optional<std::string>("ELSEWHERE.TXT"));
}

// ---------------------------------------------------------------------------
// A FIFO by the name GRAPH.TXT.

bool runningAsRoot() { return ::geteuid() == 0; }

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
    EXPECT_EQ(result.standardOutput, report(Kind::kProtectedFile, kGraphName, 1035, kOpening, kGraphUnit));
    EXPECT_FALSE(folder.exists(kPointsName));
}

TEST(FifoByTheName, ThatMayOnlyBeWrittenWithoutAReaderIsRefusedAtOnce) {
    const ScratchFolder folder;
    const RunOptions options = runBesideAFifo(folder, true);

    const RunResult result = runProgram(folder, options);

    // Every attempt opens it for writing only, and it has no reader (ENXIO).
    expectEnded(result, 1);
    EXPECT_EQ(result.standardOutput, report(Kind::kUnknownDevice, kGraphName, 1045, kOpening, kGraphUnit));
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
