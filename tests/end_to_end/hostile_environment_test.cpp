// The built program where its parent or its container leaves it in unusual
// surroundings: non-blocking standard streams, no /dev/null with standard
// streams closed, a umask that makes new files read-only.

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "end_to_end/expected_output.hpp"
#include "end_to_end/program_run.hpp"

namespace secplot::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kSetupRefused = 77;  // the child could not make its surroundings
constexpr uid_t kNobody = 65534;

struct ChildEnd {
    bool exited = false;
    int status = -1;
};

// Forks, runs `setUp` in the child (which puts the descriptors in place and
// may _exit(kSetupRefused)), then executes `program` in `folder`.
ChildEnd runChild(const std::string& program, const ScratchFolder& folder, const std::function<void()>& setUp,
                  const std::function<void()>& whileRunning = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(folder.path().c_str()) != 0) {
            ::_exit(kSetupRefused);
        }
        setUp();
        std::array<char*, 2> argv{const_cast<char*>(program.c_str()), nullptr};
        ::execv(program.c_str(), argv.data());
        ::_exit(126);
    }
    if (whileRunning) {
        whileRunning();
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            (void)::kill(pid, SIGKILL);
            (void)::waitpid(pid, &status, 0);
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return {WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

void putOn(int from, int to) {
    if (from != to) {
        (void)::dup2(from, to);
        (void)::close(from);
    }
}

std::string drain(int fd) {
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

void expectBothFilesComplete(const ScratchFolder& folder) { EXPECT_EQ(bothFilesCompleteProblem(folder), ""); }

TEST(NonBlockingStandardStreams, InputWithNothingYetIsWaitedFor) {
    const ScratchFolder folder;
    std::array<int, 2> input{};
    std::array<int, 2> output{};
    ASSERT_EQ(::pipe(input.data()), 0);
    ASSERT_EQ(::pipe(output.data()), 0);
    // The flag belongs to the pipe's open end, which the child shares.
    ASSERT_EQ(::fcntl(input[0], F_SETFL, O_NONBLOCK), 0);
    std::string shown;
    const ChildEnd end = runChild(
        programPath(), folder,
        [&] {
            ::close(input[1]);
            ::close(output[0]);
            putOn(input[0], 0);
            putOn(output[1], 1);
        },
        [&] {
            ::close(input[0]);
            ::close(output[1]);
            // Return only after the program has long been waiting for it.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(::write(input[1], "\n", 1), 1);
            ::close(input[1]);
            shown = drain(output[0]);
            ::close(output[0]);
        });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(shown, completedTranscript(1));
    expectBothFilesComplete(folder);
}

TEST(NonBlockingStandardStreams, FullOutputIsWaitedFor) {
    const ScratchFolder folder;
    std::array<int, 2> output{};
    ASSERT_EQ(::pipe(output.data()), 0);
    ASSERT_EQ(::fcntl(output[1], F_SETFL, O_NONBLOCK), 0);
    // Fill the pipe: the program's first write finds no room.
    std::string filler;
    const std::string block(4096, '#');
    for (;;) {
        const ssize_t put = ::write(output[1], block.data(), block.size());
        if (put <= 0) {
            break;
        }
        filler.append(block, 0, static_cast<std::size_t>(put));
    }
    std::string shown;
    const ChildEnd end = runChild(
        programPath(), folder,
        [&] {
            ::close(output[0]);
            putOn(output[1], 1);
            const int empty = ::open("/dev/null", O_RDONLY);
            putOn(empty, 0);
        },
        [&] {
            ::close(output[1]);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            shown = drain(output[0]);
            ::close(output[0]);
        });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
    ASSERT_GE(shown.size(), filler.size());
    EXPECT_EQ(shown.substr(0, filler.size()), filler);
    EXPECT_EQ(shown.substr(filler.size()), completedTranscript(1));
    expectBothFilesComplete(folder);
}

// In a mount namespace of its own with an empty /dev: no /dev/null to hold a
// closed standard stream.
void withoutDevNull() {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "/dev", "tmpfs", 0, nullptr) != 0) {
        ::_exit(kSetupRefused);
    }
}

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
        const ChildEnd end = runChild(programPath(), folder, [&] {
            withoutDevNull();
            ::close(1);
            if (c.closeInput) {
                ::close(0);
            }
        });
        if (end.exited && end.status == kSetupRefused) {
            GTEST_SKIP() << "no mount namespace of our own here";
        }
        EXPECT_TRUE(end.exited);
        EXPECT_EQ(end.status, 1);
        if (c.pointsFolder) {
            EXPECT_EQ(folder.readFile(kGraphName), std::optional<std::string>(""));
            EXPECT_TRUE(folder.isFolder(kPointsName));
        } else {
            expectBothFilesComplete(folder);
        }
    }
}

TEST(RestrictiveUmask, TheRunThatCreatesTheFilesWritesThem) {
    const bool root = ::geteuid() == 0;
    for (const mode_t mask : {mode_t{0222}, mode_t{0277}, mode_t{0377}}) {
        SCOPED_TRACE(mask);
        const ScratchFolder folder;
        if (root) {
            folder.handOver(kNobody, kNobody);
        }
        const auto asUserWithMask = [&] {
            const int empty = ::open("/dev/null", O_RDONLY);
            putOn(empty, 0);
            const int sink = ::open("/dev/null", O_WRONLY);
            putOn(sink, 1);
            if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
                ::_exit(kSetupRefused);
            }
            ::umask(mask);
        };
        const ChildEnd first = runChild(reachableProgramPath(), folder, asUserWithMask);
        EXPECT_TRUE(first.exited);
        EXPECT_EQ(first.status, 0);
        expectBothFilesComplete(folder);
        EXPECT_EQ(folder.permissions(kGraphName), std::optional<mode_t>(0666 & ~mask));
        EXPECT_EQ(folder.permissions(kPointsName), std::optional<mode_t>(0666 & ~mask));

        // Now they are older files that may only be read: found, opened for
        // reading, and the first passing of POINTS.TXT's buffer is refused.
        const ChildEnd again = runChild(reachableProgramPath(), folder, asUserWithMask);
        EXPECT_TRUE(again.exited);
        EXPECT_EQ(again.status, 1);
        expectBothFilesComplete(folder);
    }
}

}  // namespace
}  // namespace secplot::e2e
