// The built program where its parent or its container leaves it in unusual
// surroundings: non-blocking standard streams, no /dev/null with standard
// streams closed, a umask that makes new files read-only.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end/expected_output.hpp"
#include "end_to_end/program_run.hpp"

namespace secplot::e2e {
namespace {

TEST(NonBlockingStandardStreams, InputWithNothingYetIsWaitedFor) {
    const ScratchFolder folder;
    std::array<int, 2> input{};
    std::array<int, 2> output{};
    ASSERT_EQ(::pipe2(input.data(), O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(output.data(), O_CLOEXEC), 0);
    // The flag belongs to the pipe's open end, which the child shares.
    ASSERT_EQ(::fcntl(input[0], F_SETFL, O_NONBLOCK), 0);
    RunOptions options;
    options.standardInput = StandardStream::shared(input[0]);
    options.standardOutput = StandardStream::shared(output[1]);
    ProgramRun run(folder, options);
    ::close(input[0]);
    ::close(output[1]);
    // Return only after the program has long been waiting for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(::write(input[1], "\n", 1), 1);
    ::close(input[1]);
    const std::string shown = readToEnd(output[0]);
    ::close(output[0]);
    const RunResult end = run.finish();

    expectEnded(end, 0);
    EXPECT_EQ(shown, completedTranscript(1));
    expectBothFilesComplete(folder);
}

// A non-blocking pipe filled to the brim: the program's first write to it
// finds no room.  What the test put there is `filler`.
struct FullPipe {
    std::array<int, 2> ends{-1, -1};
    std::string filler;
};

FullPipe fullNonBlockingPipe() {
    FullPipe pipe;
    EXPECT_EQ(::pipe2(pipe.ends.data(), O_CLOEXEC), 0);
    EXPECT_EQ(::fcntl(pipe.ends[1], F_SETFL, O_NONBLOCK), 0);
    const std::string block(4096, '#');
    for (;;) {
        const ssize_t put = ::write(pipe.ends[1], block.data(), block.size());
        if (put <= 0) {
            break;
        }
        pipe.filler.append(block, 0, static_cast<std::size_t>(put));
    }
    return pipe;
}

TEST(NonBlockingStandardStreams, FullOutputIsWaitedFor) {
    const ScratchFolder folder;
    const FullPipe full = fullNonBlockingPipe();
    const std::array<int, 2> output = full.ends;
    const std::string& filler = full.filler;
    RunOptions options;
    options.standardInput = StandardStream::file("/dev/null", O_RDONLY);
    options.standardOutput = StandardStream::shared(output[1]);
    ProgramRun run(folder, options);
    ::close(output[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string shown = readToEnd(output[0]);
    ::close(output[0]);
    const RunResult end = run.finish();

    expectEnded(end, 0);
    ASSERT_GE(shown.size(), filler.size());
    EXPECT_EQ(shown.substr(0, filler.size()), filler);
    EXPECT_EQ(shown.substr(filler.size()), completedTranscript(1));
    expectBothFilesComplete(folder);
}

// The answers of the command line wait for a full non-blocking stream as
// the run does: --help and --version on standard output, the refusal on
// standard error, each drained only after a while.
TEST(NonBlockingStandardStreams, TheAnswersOfTheCommandLineWaitForAFullStream) {
    struct Case {
        const char* argument;
        int stream;  // the one the answer goes to
        int status;
    };
    const Case cases[] = {{"--help", 1, 0}, {"--version", 1, 0}, {"--bogus", 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const ScratchFolder folder;
        RunOptions options;
        options.arguments = {c.argument};
        options.standardInput = StandardStream::file("/dev/null", O_RDONLY);
        // The whole answer, as a captured stream that is never full takes it
        // (the command line's own tests judge its text).
        const RunResult plain = runProgram(folder, options);
        const std::string& whole = c.stream == 1 ? plain.standardOutput : plain.standardError;
        ASSERT_TRUE(whole.ends_with("\n")) << whole;

        const FullPipe full = fullNonBlockingPipe();
        (c.stream == 1 ? options.standardOutput : options.standardError) =
            StandardStream::shared(full.ends[1]);
        ProgramRun run(folder, options);
        ::close(full.ends[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::string shown = readToEnd(full.ends[0]);
        ::close(full.ends[0]);
        const RunResult end = run.finish();

        expectEnded(end, c.status);
        EXPECT_EQ(end.standardOutput, "");
        ASSERT_GE(shown.size(), full.filler.size());
        EXPECT_EQ(shown.substr(0, full.filler.size()), full.filler);
        EXPECT_EQ(shown.substr(full.filler.size()), whole);
        EXPECT_EQ(folder.names(), std::vector<std::string>{}) << "the answer touched the folder";
    }
}

// In a mount namespace of its own with an empty /dev: no /dev/null to hold a
// closed standard stream.
TEST(ClosedStandardStreamsWithoutDevNull, NoFileTakesTheirPlace) {
    struct Case {
        const char* what;
        bool pointsFolder;
        bool closeInput;
    };
    const Case cases[] = {
        // The run fails at POINTS.TXT; its report may not land in GRAPH.TXT.
        {"output closed, POINTS.TXT a folder", true, false},
        // The pause's read is refused; no console text may land in a file.
        {"input and output closed", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchFolder folder;
        if (c.pointsFolder) {
            folder.makeFolder(kPointsName);
        }
        RunOptions options;
        options.withoutDevNull = true;
        options.standardOutput = StandardStream::closed();
        if (c.closeInput) {
            options.standardInput = StandardStream::closed();
        }
        const RunResult end = runProgram(folder, options);
        if (end.refusedStep == SetupStep::kMountNamespace) {
            GTEST_SKIP() << "no mount namespace of our own here";
        }
        expectEnded(end, 1);
        if (c.pointsFolder) {
            EXPECT_EQ(folder.readFile(kGraphName), std::optional<std::string>(""));
            EXPECT_TRUE(folder.isFolder(kPointsName));
        } else {
            expectBothFilesComplete(folder);
        }
    }
}

TEST(RestrictiveUmask, TheRunThatCreatesTheFilesWritesThem) {
    for (const mode_t mask : {mode_t{0222}, mode_t{0277}, mode_t{0377}}) {
        SCOPED_TRACE(mask);
        const ScratchFolder folder;
        RunOptions options;
        options.withoutPrivileges = true;
        options.umask = mask;
        options.standardInput = StandardStream::file("/dev/null", O_RDONLY);
        options.standardOutput = StandardStream::file("/dev/null", O_WRONLY);

        const RunResult first = runProgram(folder, options);
        expectEnded(first, 0);
        expectBothFilesComplete(folder);
        EXPECT_EQ(folder.permissions(kGraphName), std::optional<mode_t>(0666 & ~mask));
        EXPECT_EQ(folder.permissions(kPointsName), std::optional<mode_t>(0666 & ~mask));

        // Now they are older files that may only be read: found, opened for
        // reading, and the first passing of POINTS.TXT's buffer is refused.
        const RunResult again = runProgram(folder, options);
        expectEnded(again, 1);
        expectBothFilesComplete(folder);
    }
}

}  // namespace
}  // namespace secplot::e2e
