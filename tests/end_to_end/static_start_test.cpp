// End to end: the statically linked program needs no free file handle before
// main, so with too few handles it starts and reports the refused creation of
// a file itself.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;  // exit status, -1 when it did not exit normally
};

std::string drain(int fd) {
    std::string text;
    char chunk[256];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            text.append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fd);
    return text;
}

// Runs the program in `folder`, standard input empty, with RLIMIT_NOFILE at `limit`.
Outcome runWithHandleLimit(const std::filesystem::path& folder, rlim_t limit) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on; exit code 127 on any trouble.
        const int none = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (none < 0 || ::dup2(none, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0 ||
            ::chdir(folder.c_str()) != 0) {
            ::_exit(127);
        }
        for (int fd = 3; fd < 1024; ++fd) {
            ::close(fd);
        }
        const rlimit handles{limit, limit};
        if (::setrlimit(RLIMIT_NOFILE, &handles) != 0) {
            ::_exit(127);
        }
        ::execl(SECPLOT_EXECUTABLE, SECPLOT_EXECUTABLE, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    Outcome outcome;
    outcome.out = drain(out[0]);
    outcome.err = drain(err[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// A blank and four upper-case hexadecimal digits.
bool isHexField(std::string_view field) {
    if (field.size() != 5 || field[0] != ' ') {
        return false;
    }
    for (const char c : field.substr(1)) {
        if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'A' || c > 'F')) {
            return false;
        }
    }
    return true;
}

// "PC =" h ":" h "; SS =" h ", FP =" h ", SP =" h CR LF.
bool isLocationLine(std::string_view line) {
    constexpr std::string_view kLabels[] = {"PC =", ":", "; SS =", ", FP =", ", SP ="};
    for (const std::string_view label : kLabels) {
        if (line.substr(0, label.size()) != label) {
            return false;
        }
        line.remove_prefix(label.size());
        if (!isHexField(line.substr(0, 5))) {
            return false;
        }
        line.remove_prefix(5);
    }
    return line == "\r\n";
}

class StaticStart : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::path(::testing::TempDir()) / "secplot-start-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::filesystem::path folder_;
};

struct HandleCase {
    rlim_t limit;
    std::string_view failingFile;
    bool graphLeftEmpty;  // GRAPH.TXT created and still empty, else absent
};

TEST_F(StaticStart, TooFewHandlesReportFileSystemErrorOnTheFileThatCannotBeCreated) {
    // 3: only the standard streams, so GRAPH.TXT cannot be created.  4: one
    // handle, held by GRAPH.TXT once opened, so POINTS.TXT cannot be created;
    // GRAPH.TXT has had no output statement yet.
    const HandleCase cases[] = {{3, "GRAPH.TXT", false}, {4, "POINTS.TXT", true}};
    for (const HandleCase& c : cases) {
        SCOPED_TRACE(c.limit);
        std::filesystem::remove(folder_ / "GRAPH.TXT");
        const Outcome outcome = runWithHandleLimit(folder_, c.limit);

        // No handle free (system error 4): kind 4 "File system", code 1030 + 4.
        const std::string expected = std::string("\r\n") + "? Error: " + "File system" + " error in file " +
                                     std::string(c.failingFile) + "\r\n" + "  Error Code" + " 1034" +
                                     ", Status " + " 0004" + "\r\n";
        ASSERT_GE(outcome.out.size(), expected.size()) << outcome.out;
        EXPECT_EQ(outcome.out.substr(0, expected.size()), expected);
        EXPECT_TRUE(isLocationLine(std::string_view(outcome.out).substr(expected.size()))) << outcome.out;
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.status, 1);

        EXPECT_FALSE(std::filesystem::exists(folder_ / "POINTS.TXT"));
        if (c.graphLeftEmpty) {
            ASSERT_TRUE(std::filesystem::exists(folder_ / "GRAPH.TXT"));
            EXPECT_EQ(std::filesystem::file_size(folder_ / "GRAPH.TXT"), 0U);
        } else {
            EXPECT_FALSE(std::filesystem::exists(folder_ / "GRAPH.TXT"));
        }
    }
}

}  // namespace
