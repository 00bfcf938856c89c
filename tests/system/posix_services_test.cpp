// The POSIX layer's own branches (retries, short and zero-byte writes, waits
// on non-blocking descriptors, what each error becomes), reached by failing
// the system calls it makes through its table of calls.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/printers.hpp"
#include "support/scratch_files.hpp"
#include "support/system_error_reports.hpp"
#include "system/posix_calls.hpp"
#include "system/services.hpp"

namespace secplot {
namespace {

namespace fs = std::filesystem;

// What the next calls of one function do: an errno to fail with, or one of
// the special outcomes below; calls past the script go to the system.
constexpr int kCallThrough = 0;
constexpr int kWriteNothing = -1;  // write: returns 0
constexpr int kWriteSome = -2;     // write: passes at most kSomeBytes on
constexpr int kSucceed = -3;       // poll, fcntl, close: answers success without asking the system

constexpr std::size_t kSomeBytes = 3;

enum Function {
    kOpen,
    kRead,
    kWrite,
    kLseek,
    kFtruncate,
    kFstat,
    kClose,
    kPoll,
    kDescriptorIsOpen,
    kStatusFlags,
    kFunctions
};

struct Scripted {
    std::array<std::deque<int>, kFunctions> next;
    std::array<int, kFunctions> calls{};
    std::vector<std::string> openedNames;
    std::vector<int> openedFlags;
    std::vector<short> polledEvents;
    // open: these names are answered with this descriptor instead of the system's.
    std::map<std::string, int> openGives;
    // The same for openings that are not a look (O_PATH): as if the name had
    // been swapped after the look.
    std::map<std::string, int> swappedAfterLook;
    // Openings of these names that are not a look are refused with this
    // errno, so many times (or every time, for -1), as a lease refuses them.
    struct Refusal {
        int error;
        int times;
    };
    std::map<std::string, Refusal> refusedAfterLook;
    // The pauses asked for, in milliseconds; none is slept.
    std::vector<int> sleeps;
};

Scripted script;

// Counts the call; true when the script answers it (with errno set for a failure).
bool fails(Function function, int& outcome) {
    ++script.calls[function];
    std::deque<int>& queue = script.next[function];
    if (queue.empty()) {
        return false;
    }
    outcome = queue.front();
    queue.pop_front();
    if (outcome > 0) {
        errno = outcome;
    }
    return outcome != kCallThrough;
}

const PosixCalls kScriptedCalls = {
    [](const char* name, int flags, mode_t mode) {
        script.openedNames.emplace_back(name);
        script.openedFlags.push_back(flags);
        int outcome = 0;
        if (fails(kOpen, outcome)) {
            return -1;
        }
        if (const auto it = script.openGives.find(name); it != script.openGives.end()) {
            return it->second;
        }
        if (const auto it = script.refusedAfterLook.find(name);
            it != script.refusedAfterLook.end() && (flags & O_PATH) == 0 && it->second.times != 0) {
            if (it->second.times > 0) {
                --it->second.times;
            }
            errno = it->second.error;
            return -1;
        }
        if (const auto it = script.swappedAfterLook.find(name);
            it != script.swappedAfterLook.end() && (flags & O_PATH) == 0) {
            return it->second;
        }
        return systemPosixCalls().open(name, flags, mode);
    },
    [](int fd, void* data, std::size_t count) -> ssize_t {
        int outcome = 0;
        return fails(kRead, outcome) ? -1 : systemPosixCalls().read(fd, data, count);
    },
    [](int fd, const void* data, std::size_t count) -> ssize_t {
        int outcome = 0;
        if (fails(kWrite, outcome)) {
            if (outcome == kWriteNothing) {
                return 0;
            }
            if (outcome == kWriteSome) {
                return systemPosixCalls().write(fd, data, std::min(count, kSomeBytes));
            }
            return -1;
        }
        return systemPosixCalls().write(fd, data, count);
    },
    [](int fd, off_t offset, int whence) -> off_t {
        int outcome = 0;
        return fails(kLseek, outcome) ? -1 : systemPosixCalls().lseek(fd, offset, whence);
    },
    [](int fd, off_t length) {
        int outcome = 0;
        return fails(kFtruncate, outcome) ? -1 : systemPosixCalls().ftruncate(fd, length);
    },
    [](int fd, struct stat* info) {
        int outcome = 0;
        return fails(kFstat, outcome) ? -1 : systemPosixCalls().fstat(fd, info);
    },
    [](int fd) {
        int outcome = 0;
        if (!fails(kClose, outcome)) {
            return systemPosixCalls().close(fd);
        }
        if (outcome == kSucceed) {
            return 0;
        }
        // A failed close still releases the descriptor, as on Linux.
        (void)systemPosixCalls().close(fd);
        errno = outcome;
        return -1;
    },
    [](pollfd* fds, nfds_t count, int timeout) {
        script.polledEvents.push_back(fds[0].events);
        int outcome = 0;
        if (fails(kPoll, outcome)) {
            return outcome == kSucceed ? 1 : -1;
        }
        return systemPosixCalls().poll(fds, count, timeout);
    },
    [](int fd) {
        int outcome = 0;
        if (fails(kDescriptorIsOpen, outcome)) {
            return outcome != EBADF;
        }
        return systemPosixCalls().descriptorIsOpen(fd);
    },
    [](int fd) {
        int outcome = 0;
        return fails(kStatusFlags, outcome) ? -1 : systemPosixCalls().statusFlags(fd);
    },
    [](const char* name, struct stat* info) { return systemPosixCalls().stat(name, info); },
    [](int milliseconds) { script.sleeps.push_back(milliseconds); },
};

class PosixLayer : public testing::ScratchFiles {
protected:
    void SetUp() override {
        ScratchFiles::SetUp();
        script = Scripted{};
        posixCalls() = kScriptedCalls;
    }

    void TearDown() override {
        posixCalls() = systemPosixCalls();
        ScratchFiles::TearDown();
    }
};

constexpr std::string_view kBytes = "0123456789abcdef";

TEST_F(PosixLayer, WriteGoesOnAfterInterruptionsShortWritesAndWaits) {
    struct Case {
        const char* what;
        std::deque<int> writes;
        std::deque<int> polls;
        int expectedWrites;
        int expectedPolls;
    };
    const Case cases[] = {
        {"interrupted twice", {EINTR, EINTR}, {}, 3, 0},
        // 16 bytes, 3 at a time: five short writes, then the last byte.
        {"short writes", {kWriteSome, kWriteSome, kWriteSome, kWriteSome, kWriteSome}, {}, 6, 0},
        {"not ready, then ready", {EAGAIN}, {}, 2, 1},
        {"not ready, the wait interrupted", {EWOULDBLOCK}, {EINTR}, 2, 2},
        {"a short write, then not ready", {kWriteSome, EAGAIN}, {}, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script = Scripted{};
        const std::string name = path("WRITTEN.TXT");
        fs::remove(name);
        FileHandle handle = -1;
        ASSERT_TRUE(files.create(name.c_str(), handle).ok());
        script.next[kWrite] = c.writes;
        script.next[kPoll] = c.polls;
        std::size_t taken = 0;
        EXPECT_TRUE(files.write(handle, kBytes.data(), kBytes.size(), taken).ok());
        EXPECT_EQ(taken, kBytes.size());
        EXPECT_EQ(script.calls[kWrite], c.expectedWrites);
        EXPECT_EQ(script.calls[kPoll], c.expectedPolls);
        for (const short events : script.polledEvents) {
            EXPECT_EQ(events, POLLOUT);
        }
        ASSERT_TRUE(files.close(handle).ok());
        EXPECT_EQ(contents(name), kBytes);
    }
}

TEST_F(PosixLayer, WriteFailures) {
    struct Case {
        const char* what;
        std::deque<int> writes;
        std::deque<int> polls;
        SysResult expected;
        std::size_t bytesInFile;
    };
    const Case cases[] = {
        {"the system takes nothing", {kWriteNothing}, {}, SysResult::full(), 0},
        {"a short write, then nothing", {kWriteSome, kWriteNothing}, {}, SysResult::full(), kSomeBytes},
        {"a short write, then no room", {kWriteSome, ENOSPC}, {}, SysResult::full(), kSomeBytes},
        {"input or output error", {EIO}, {}, SysResult::refused(SystemError::kNone), 0},
        {"the wait refused", {EAGAIN}, {ENOMEM}, SysResult::refused(SystemError::kNone), 0},
        {"the wait refused as invalid",
         {EAGAIN},
         {EINVAL},
         SysResult::refused(SystemError::kInvalidFunction),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script = Scripted{};
        const std::string name = path("FAILED.TXT");
        fs::remove(name);
        FileHandle handle = -1;
        ASSERT_TRUE(files.create(name.c_str(), handle).ok());
        script.next[kWrite] = c.writes;
        script.next[kPoll] = c.polls;
        std::size_t taken = 0;
        EXPECT_EQ(files.write(handle, kBytes.data(), kBytes.size(), taken), c.expected);
        // Every byte the system took is counted, also of a write that ended short.
        EXPECT_EQ(taken, c.bytesInFile);
        ASSERT_TRUE(files.close(handle).ok());
        EXPECT_EQ(contents(name), kBytes.substr(0, c.bytesInFile));
    }
}

TEST_F(PosixLayer, ErrorNumbersMapOntoTheReportNumbering) {
    for (const testing::SystemErrorRow& row : testing::kPosixErrorRows) {
        SCOPED_TRACE(row.name);
        script.next[kOpen] = {row.error};
        FileHandle handle = -1;
        EXPECT_EQ(testing::reportedCause(files.create(path("MAPPED.TXT").c_str(), handle)), row.reported);
    }
}

TEST_F(PosixLayer, OpeningAndCreationRetryInterruptions) {
    const std::string name = path("OPENED.TXT");
    script.next[kOpen] = {EINTR};
    FileHandle handle = -1;
    ASSERT_TRUE(files.create(name.c_str(), handle).ok());
    EXPECT_EQ(script.calls[kOpen], 2);
    ASSERT_TRUE(files.close(handle).ok());

    // Two interruptions of the look, then the opening of what it found.
    script.next[kOpen] = {EINTR, EINTR};
    ASSERT_TRUE(files.open(name.c_str(), FileAccess::kReadWrite, handle).ok());
    EXPECT_EQ(script.calls[kOpen], 6);
    ASSERT_TRUE(files.close(handle).ok());
}

TEST_F(PosixLayer, CreationIsExclusiveForReadingAndWritingAndNeverWaits) {
    FileHandle handle = created();
    ASSERT_EQ(script.openedFlags.size(), 1U);
    const int flags = script.openedFlags[0];
    EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
    EXPECT_NE(flags & O_CREAT, 0);
    EXPECT_NE(flags & O_EXCL, 0);
    EXPECT_EQ(flags & O_TRUNC, 0);
    EXPECT_NE(flags & O_NONBLOCK, 0);
    EXPECT_NE(flags & O_NOFOLLOW, 0) << "a dangling link by the name is never followed";
    EXPECT_TRUE(files.close(handle).ok());

    // A file that is there is no creation, nor is a link to no file.
    ASSERT_TRUE(files.create(path("OTHER.TXT").c_str(), handle).ok());
    EXPECT_TRUE(files.close(handle).ok());
    EXPECT_EQ(files.create(path("OTHER.TXT").c_str(), handle), SysResult::existing());
    fs::create_symlink(path("NOWHERE.TXT"), path("LINK.TXT"));
    EXPECT_EQ(files.create(path("LINK.TXT").c_str(), handle), SysResult::existing());
    EXPECT_FALSE(fs::exists(path("NOWHERE.TXT")));
}

// The access mode a descriptor was opened with.
int accessModeOf(FileHandle handle) { return ::fcntl(static_cast<int>(handle), F_GETFL) & O_ACCMODE; }

// Every opening first looks at the name with a handle that connects to
// nothing, then opens exactly that file anew by the look's handle, with the
// flags its kind needs, and releases the look.
TEST_F(PosixLayer, OpeningsLookFirstThenOpenWhatTheyFoundByItsKind) {
    FileHandle handle = created("OLDER.TXT");
    ASSERT_TRUE(files.close(handle).ok());
    ASSERT_EQ(::mkfifo(path("FIFO.TXT").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(path("READ.TXT").c_str(), 0600), 0);
    const int reader = ::open(path("READ.TXT").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    struct Case {
        const char* what;
        std::string name;
        FileAccess access;
        SystemError refusal;  // kNone: granted
        int grantedMode;      // the access mode of the handle given
        bool nonBlocking;     // the second opening's
    };
    const Case cases[] = {
        // A regular file is opened as any program opens it: a lease on it is
        // waited for while the system breaks it.
        {"regular file", path("OLDER.TXT"), FileAccess::kReadWrite, SystemError::kNone, O_RDWR, false},
        {"regular file, write-only", path("OLDER.TXT"), FileAccess::kWriteOnly, SystemError::kNone, O_WRONLY,
         false},
        {"regular file, read-only", path("OLDER.TXT"), FileAccess::kReadOnly, SystemError::kNone, O_RDONLY,
         false},
        // A FIFO is opened for writing only, whatever was asked, and never waits.
        {"FIFO without reader, read-write", path("FIFO.TXT"), FileAccess::kReadWrite,
         SystemError::kInvalidDrive, 0, true},
        {"FIFO without reader, write-only", path("FIFO.TXT"), FileAccess::kWriteOnly,
         SystemError::kInvalidDrive, 0, true},
        {"FIFO without reader, read-only", path("FIFO.TXT"), FileAccess::kReadOnly,
         SystemError::kInvalidDrive, 0, true},
        {"FIFO with its reader, read-write", path("READ.TXT"), FileAccess::kReadWrite, SystemError::kNone,
         O_WRONLY, true},
        {"FIFO with its reader, read-only", path("READ.TXT"), FileAccess::kReadOnly, SystemError::kNone,
         O_WRONLY, true},
        {"device", "/dev/null", FileAccess::kReadWrite, SystemError::kNone, O_RDWR, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script = Scripted{};
        const SysResult result = files.open(c.name.c_str(), c.access, handle);
        ASSERT_EQ(script.openedFlags.size(), 2U);
        EXPECT_EQ(script.openedNames[0], c.name);
        EXPECT_NE(script.openedFlags[0] & O_PATH, 0);
        EXPECT_EQ(script.openedNames[1].rfind("/proc/self/fd/", 0), 0U) << script.openedNames[1];
        EXPECT_EQ((script.openedFlags[1] & O_NONBLOCK) != 0, c.nonBlocking);
        EXPECT_EQ(script.calls[kClose], 1) << "the look is released";
        EXPECT_EQ(result,
                  c.refusal == SystemError::kNone ? SysResult::success() : SysResult::refused(c.refusal));
        if (result.ok()) {
            EXPECT_EQ(accessModeOf(handle), c.grantedMode);
            EXPECT_TRUE(files.close(handle).ok());
        }
    }
    ::close(reader);
}

// The existence test's look at a FIFO stands for its opening: the FIFO is
// never connected, so a reader waiting in its own opening is not woken.
TEST_F(PosixLayer, ProbeFindsAFifoByItsLookAlone) {
    ASSERT_EQ(::mkfifo(path("FIFO.TXT").c_str(), 0600), 0);
    for (const FileAccess access : {FileAccess::kReadWrite, FileAccess::kWriteOnly, FileAccess::kReadOnly}) {
        script = Scripted{};
        bool found = false;
        EXPECT_TRUE(files.probe(path("FIFO.TXT").c_str(), access, found).ok());
        EXPECT_TRUE(found);
        ASSERT_EQ(script.openedFlags.size(), 1U);
        EXPECT_NE(script.openedFlags[0] & O_PATH, 0);
        EXPECT_EQ(script.calls[kClose], 1);
    }
}

TEST_F(PosixLayer, ProbeOpensOtherFilesAndReportsOnlyTheRefusedClosing) {
    FileHandle handle = created("OLDER.TXT");
    ASSERT_TRUE(files.close(handle).ok());
    ASSERT_TRUE(fs::create_directory(path("FOLDER.TXT")));
    struct Case {
        const char* what;
        std::string name;
        std::deque<int> closings;
        bool found;
        SysResult expected;
        int opened;
    };
    const Case cases[] = {
        {"regular file", path("OLDER.TXT"), {}, true, SysResult::success(), 2},
        // The look's release is not the probe's business; the file's closing is.
        {"closing refused",
         path("OLDER.TXT"),
         {kCallThrough, EIO},
         true,
         SysResult::refused(SystemError::kNone),
         2},
        {"look's release refused", path("OLDER.TXT"), {EIO}, true, SysResult::success(), 2},
        {"no file", path("NONE.TXT"), {}, false, SysResult::success(), 1},
        {"folder", path("FOLDER.TXT"), {}, false, SysResult::success(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script = Scripted{};
        script.next[kClose] = c.closings;
        bool found = !c.found;
        const SysResult result = files.probe(c.name.c_str(), FileAccess::kReadWrite, found);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(script.calls[kOpen], c.opened);
    }
}

// Where the look's handle cannot be opened anew (no /proc), the file is
// opened by name without waiting, for writing alone where reading and
// writing is asked, and only the file that was looked at is taken: a file
// swapped in under the name meanwhile is closed again at once, but for a
// FIFO that the opening connected to for writing, which is kept.
TEST_F(PosixLayer, WithoutProcTheOpeningByNameTakesOnlyTheFileLookedAt) {
    FileHandle handle = created("OLDER.TXT");
    ASSERT_TRUE(files.close(handle).ok());
    for (const auto& [access, mode] :
         {std::pair{FileAccess::kReadWrite, O_WRONLY}, std::pair{FileAccess::kWriteOnly, O_WRONLY},
          std::pair{FileAccess::kReadOnly, O_RDONLY}}) {
        script = Scripted{};
        script.next[kOpen] = {kCallThrough, ENOENT};
        ASSERT_TRUE(files.open(path("OLDER.TXT").c_str(), access, handle).ok());
        ASSERT_EQ(script.openedNames.size(), 3U);
        EXPECT_EQ(script.openedNames[2], path("OLDER.TXT"));
        EXPECT_NE(script.openedFlags[2] & O_NONBLOCK, 0);
        EXPECT_EQ(accessModeOf(handle), mode);
        EXPECT_TRUE(files.close(handle).ok());
    }

    // The swap: the opening by name meets another file than the look did.
    const FileHandle other = created("OTHER.TXT");
    script = Scripted{};
    script.next[kOpen] = {kCallThrough, ENOENT};
    script.swappedAfterLook[path("OLDER.TXT")] = static_cast<int>(other);
    EXPECT_EQ(files.open(path("OLDER.TXT").c_str(), FileAccess::kReadWrite, handle),
              SysResult::refused(SystemError::kFileNotFound));
    EXPECT_EQ(::fcntl(static_cast<int>(other), F_GETFD), -1) << "the swapped-in file is released";

    // A FIFO swapped in: connected for writing, its reader has been woken and
    // is written; met by the opening for reading, it is let go unread.
    ASSERT_EQ(::mkfifo(path("FIFO.TXT").c_str(), 0600), 0);
    const int reader = ::open(path("FIFO.TXT").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    for (const auto& [access, kept] :
         {std::pair{FileAccess::kReadWrite, true}, std::pair{FileAccess::kWriteOnly, true},
          std::pair{FileAccess::kReadOnly, false}}) {
        const int fifo =
            ::open(path("FIFO.TXT").c_str(),
                   (access == FileAccess::kReadOnly ? O_RDONLY : O_WRONLY) | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fifo, 0);
        script = Scripted{};
        script.next[kOpen] = {kCallThrough, ENOENT};
        script.swappedAfterLook[path("OLDER.TXT")] = fifo;
        const SysResult result = files.open(path("OLDER.TXT").c_str(), access, handle);
        EXPECT_EQ(script.openedFlags.at(2) & O_ACCMODE,
                  access == FileAccess::kReadOnly ? O_RDONLY : O_WRONLY);
        if (kept) {
            EXPECT_TRUE(result.ok());
            EXPECT_EQ(handle, fifo);
            EXPECT_TRUE(files.close(handle).ok());
        } else {
            EXPECT_EQ(result, SysResult::refused(SystemError::kFileNotFound));
            EXPECT_EQ(::fcntl(fifo, F_GETFD), -1) << "the FIFO met for reading is released";
        }
    }
    ::close(reader);

    // What is opened cannot tell which file it is: refused with its own error.
    script = Scripted{};
    script.next[kOpen] = {kCallThrough, ENOENT};
    script.next[kFstat] = {kCallThrough, EIO};
    EXPECT_EQ(files.open(path("OLDER.TXT").c_str(), FileAccess::kReadWrite, handle),
              SysResult::refused(SystemError::kNone));
    EXPECT_EQ(script.calls[kClose], 2) << "the look's release and the opened file's";

    // No handle free beside the look's: the look's goes before the opening by name.
    for (const int exhausted : {EMFILE, ENFILE}) {
        script = Scripted{};
        script.next[kOpen] = {kCallThrough, exhausted};
        ASSERT_TRUE(files.open(path("OLDER.TXT").c_str(), FileAccess::kReadWrite, handle).ok());
        EXPECT_EQ(script.openedNames.at(2), path("OLDER.TXT"));
        EXPECT_EQ(script.calls[kClose], 1) << "the look's release, before the opening by name";
        EXPECT_TRUE(files.close(handle).ok());
    }

    // Any other refusal of the reopening is the opening's.
    script = Scripted{};
    script.next[kOpen] = {kCallThrough, EACCES};
    EXPECT_EQ(files.open(path("OLDER.TXT").c_str(), FileAccess::kReadWrite, handle),
              SysResult::refused(SystemError::kAccessDenied));
    EXPECT_EQ(script.calls[kOpen], 2);
}

// The existence test in the fall-back is the look alone: by name it could
// connect to a FIFO swapped in, and its closing would end that FIFO's reader.
TEST_F(PosixLayer, WithoutProcTheProbeOnlyLooks) {
    FileHandle handle = created("OLDER.TXT");
    ASSERT_TRUE(files.close(handle).ok());
    for (const int refusal : {ENOENT, EMFILE}) {
        script = Scripted{};
        script.next[kOpen] = {kCallThrough, refusal};
        bool found = false;
        EXPECT_TRUE(files.probe(path("OLDER.TXT").c_str(), FileAccess::kReadWrite, found).ok());
        EXPECT_TRUE(found);
        EXPECT_EQ(script.calls[kOpen], 2) << "the look and the refused reopening, nothing by name";
        EXPECT_EQ(script.calls[kClose], 1) << "the look's release";
    }
}

// A lease refuses a non-blocking opening (EWOULDBLOCK) and has the system
// break it: the opening by name is tried again, asleep in between, for at
// most the system's lease-break time.
TEST_F(PosixLayer, WithoutProcALeaseIsWaitedOutWithinTheBreakTime) {
    FileHandle handle = created("OLDER.TXT");
    ASSERT_TRUE(files.close(handle).ok());
    const std::string breakTime = "/proc/sys/fs/lease-break-time";
    const auto sleptFor = [] {
        int total = 0;
        for (const int pause : script.sleeps) {
            EXPECT_GT(pause, 0);
            EXPECT_LE(pause, 100) << "a pause longer than a tenth of a second";
            total += pause;
        }
        return total;
    };

    // Given up by its holder after a few tries: the file is opened.
    script = Scripted{};
    script.next[kOpen] = {kCallThrough, ENOENT};
    script.refusedAfterLook[path("OLDER.TXT")] = {EWOULDBLOCK, 5};
    ASSERT_TRUE(files.open(path("OLDER.TXT").c_str(), FileAccess::kReadWrite, handle).ok());
    EXPECT_EQ(script.sleeps.size(), 5U);
    EXPECT_TRUE(files.close(handle).ok());

    // Never given up: refused once the break time (here 2 s) has passed.
    const FileHandle twoSeconds = created("BREAK.TXT");
    ASSERT_TRUE(files.write(twoSeconds, "2\n", 2, *std::make_unique<std::size_t>()).ok());
    ASSERT_EQ(::lseek(static_cast<int>(twoSeconds), 0, SEEK_SET), 0);
    script = Scripted{};
    script.next[kOpen] = {kCallThrough, ENOENT};
    script.openGives[breakTime] = static_cast<int>(twoSeconds);
    script.refusedAfterLook[path("OLDER.TXT")] = {EWOULDBLOCK, -1};
    EXPECT_EQ(files.open(path("OLDER.TXT").c_str(), FileAccess::kReadWrite, handle),
              SysResult::refused(SystemError::kNone));
    EXPECT_GE(sleptFor(), 2000);
    EXPECT_LE(sleptFor(), 2300);

    // Where the break time cannot be read, the system's default, 45 s.
    script = Scripted{};
    script.next[kOpen] = {kCallThrough, ENOENT};
    script.refusedAfterLook[breakTime] = {ENOENT, -1};
    script.refusedAfterLook[path("OLDER.TXT")] = {EWOULDBLOCK, -1};
    EXPECT_EQ(files.open(path("OLDER.TXT").c_str(), FileAccess::kReadOnly, handle),
              SysResult::refused(SystemError::kNone));
    EXPECT_GE(sleptFor(), 45000);
    EXPECT_LE(sleptFor(), 45300);

    // Any other refusal is not waited for.
    script = Scripted{};
    script.next[kOpen] = {kCallThrough, ENOENT};
    script.refusedAfterLook[path("OLDER.TXT")] = {EACCES, -1};
    EXPECT_EQ(files.open(path("OLDER.TXT").c_str(), FileAccess::kReadWrite, handle),
              SysResult::refused(SystemError::kAccessDenied));
    EXPECT_TRUE(script.sleeps.empty());
}

TEST_F(PosixLayer, WriteOnAHandleOpenedForReadingOnlyIsAccessDenied) {
    const FileHandle made = created();
    ASSERT_TRUE(files.close(made).ok());
    FileHandle handle = -1;
    ASSERT_TRUE(files.open(path("FILE.TXT").c_str(), FileAccess::kReadOnly, handle).ok());
    std::size_t taken = 1;
    SysResult result = files.write(handle, "x", 1, taken);
    EXPECT_EQ(result, SysResult::refused(SystemError::kAccessDenied));
    EXPECT_EQ(taken, 0U);
    // EBADF on a handle open for writing stays an invalid handle, and so does
    // one whose access mode cannot be asked for.
    EXPECT_TRUE(files.close(handle).ok());
    ASSERT_TRUE(files.open(path("FILE.TXT").c_str(), FileAccess::kReadWrite, handle).ok());
    for (const std::deque<int>& statusAnswers : {std::deque<int>{}, std::deque<int>{EBADF}}) {
        script.next[kWrite] = {EBADF};
        script.next[kStatusFlags] = statusAnswers;
        result = files.write(handle, "x", 1, taken);
        EXPECT_EQ(result, SysResult::refused(SystemError::kInvalidHandle));
    }
    EXPECT_TRUE(files.close(handle).ok());
}

TEST_F(PosixLayer, IdentityIsTheDeviceAndFileNumberOfARegularFile) {
    const FileHandle first = created("ONE.TXT");
    ASSERT_EQ(::link(path("ONE.TXT").c_str(), path("TWO.TXT").c_str()), 0);
    FileHandle second = -1;
    ASSERT_TRUE(files.open(path("TWO.TXT").c_str(), FileAccess::kReadWrite, second).ok());
    FileIdentity a;
    FileIdentity b;
    EXPECT_TRUE(files.identify(first, a).ok());
    EXPECT_TRUE(files.identify(second, b).ok());
    EXPECT_TRUE(a.sameRegularFile(b));
    struct stat info {};
    ASSERT_EQ(::stat(path("ONE.TXT").c_str(), &info), 0);
    EXPECT_EQ(a.volume, static_cast<std::uint64_t>(info.st_dev));
    EXPECT_EQ(a.file, static_cast<std::uint64_t>(info.st_ino));

    script.next[kFstat] = {EINTR};
    EXPECT_TRUE(files.identify(first, a).ok());
    EXPECT_TRUE(a.sameRegularFile(b));
    script.next[kFstat] = {EIO};
    EXPECT_EQ(files.identify(first, a), SysResult::refused(SystemError::kNone));
    script.next[kFstat] = {EBADF};
    EXPECT_EQ(files.identifyStandardOutput(b), SysResult::refused(SystemError::kInvalidHandle));
    EXPECT_TRUE(files.close(first).ok());
    EXPECT_TRUE(files.close(second).ok());
}

// Standard output is the same file for the whole run: the system is asked
// for its identity until it answers once, then never again.
TEST_F(PosixLayer, StandardOutputIsIdentifiedOnceItHasAnswered) {
    struct stat info {};
    ASSERT_EQ(::fstat(STDOUT_FILENO, &info), 0);
    FileIdentity output;
    script.next[kFstat] = {EIO};
    EXPECT_FALSE(files.identifyStandardOutput(output).ok());
    ASSERT_TRUE(files.identifyStandardOutput(output).ok());
    script.next[kFstat] = {EIO};
    FileIdentity again;
    ASSERT_TRUE(files.identifyStandardOutput(again).ok());
    EXPECT_EQ(script.calls[kFstat], 2);
    for (const FileIdentity& each : {output, again}) {
        EXPECT_EQ(each.regular, S_ISREG(info.st_mode));
        EXPECT_EQ(each.volume, static_cast<std::uint64_t>(info.st_dev));
        EXPECT_EQ(each.file, static_cast<std::uint64_t>(info.st_ino));
    }
}

TEST_F(PosixLayer, OpeningOfAFolderIsRefusedAndReleasesTheLook) {
    ASSERT_TRUE(fs::create_directory(path("FOLDER.TXT")));
    for (const FileAccess access : {FileAccess::kReadWrite, FileAccess::kWriteOnly, FileAccess::kReadOnly}) {
        script = Scripted{};
        FileHandle handle = -1;
        EXPECT_EQ(files.open(path("FOLDER.TXT").c_str(), access, handle),
                  SysResult::refused(SystemError::kAccessDenied));
        EXPECT_EQ(script.calls[kOpen], 1);
        EXPECT_EQ(script.calls[kClose], 1);
    }
}

// What the name holds must be known before it is opened: when the look
// cannot tell, nothing is opened.
TEST_F(PosixLayer, OpeningWhoseLookCannotTellTheKindIsRefused) {
    FileHandle handle = created("OLDER.TXT");
    ASSERT_TRUE(files.close(handle).ok());
    script = Scripted{};
    script.next[kFstat] = {EIO};
    EXPECT_EQ(files.open(path("OLDER.TXT").c_str(), FileAccess::kReadWrite, handle),
              SysResult::refused(SystemError::kNone));
    EXPECT_EQ(script.calls[kOpen], 1);
    EXPECT_EQ(script.calls[kClose], 1);
}

TEST_F(PosixLayer, PositionThatCannotBeToldIsNoneAndOtherRefusalsFail) {
    const FileHandle handle = created();
    std::size_t taken = 0;
    ASSERT_TRUE(files.write(handle, kBytes.data(), kBytes.size(), taken).ok());
    std::optional<std::uint64_t> offset;
    EXPECT_TRUE(files.position(handle, offset).ok());
    EXPECT_EQ(offset, std::optional<std::uint64_t>(kBytes.size()));

    script.next[kLseek] = {ESPIPE};
    EXPECT_TRUE(files.position(handle, offset).ok());
    EXPECT_EQ(offset, std::nullopt);

    script.next[kLseek] = {EINTR};
    EXPECT_TRUE(files.position(handle, offset).ok());
    EXPECT_EQ(offset, std::optional<std::uint64_t>(kBytes.size()));

    for (const auto& [errorNumber, error] :
         {std::pair{EIO, SystemError::kNone}, std::pair{EBADF, SystemError::kInvalidHandle}}) {
        script.next[kLseek] = {errorNumber};
        EXPECT_EQ(files.position(handle, offset), SysResult::refused(error));
    }
    EXPECT_TRUE(files.close(handle).ok());
}

TEST_F(PosixLayer, CutRetriesInterruptionsAndAsksTheTypeOnlyWhenRefused) {
    struct Case {
        const char* what;
        std::deque<int> truncations;
        std::deque<int> stats;
        SysResult expected;
        int expectedStats;
        std::size_t bytesLeft;
    };
    const Case cases[] = {
        {"cut at once", {}, {}, SysResult::success(), 0, 4},
        {"interrupted, then cut", {EINTR}, {}, SysResult::success(), 0, 4},
        {"refused on a regular file", {EIO}, {}, SysResult::refused(SystemError::kNone), 1, kBytes.size()},
        {"refused, the type cannot be told",
         {EINVAL},
         {EBADF},
         SysResult::refused(SystemError::kInvalidHandle),
         1,
         kBytes.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script = Scripted{};
        const std::string name = path("CUT.TXT");
        fs::remove(name);
        FileHandle handle = -1;
        ASSERT_TRUE(files.create(name.c_str(), handle).ok());
        std::size_t taken = 0;
        ASSERT_TRUE(files.write(handle, kBytes.data(), kBytes.size(), taken).ok());
        script.next[kFtruncate] = c.truncations;
        script.next[kFstat] = c.stats;
        EXPECT_EQ(files.cut(handle, 4), c.expected);
        EXPECT_EQ(script.calls[kFstat], c.expectedStats);
        ASSERT_TRUE(files.close(handle).ok());
        EXPECT_EQ(contents(name).size(), c.bytesLeft);
    }

    // Anything but a regular file refuses the cut, which is no failure.
    FileHandle device = -1;
    ASSERT_TRUE(files.open("/dev/null", FileAccess::kWriteOnly, device).ok());
    EXPECT_TRUE(files.cut(device, 0).ok());
    EXPECT_TRUE(files.close(device).ok());
}

TEST_F(PosixLayer, CloseIsNeverRetried) {
    struct Case {
        const char* what;
        int errorNumber;
        SysResult expected;
    };
    const Case cases[] = {
        // Interrupted, the descriptor is released all the same.
        {"interrupted", EINTR, SysResult::success()},
        {"input or output error", EIO, SysResult::refused(SystemError::kNone)},
        {"not open", EBADF, SysResult::refused(SystemError::kInvalidHandle)},
        {"no room left for the data", ENOSPC, SysResult::full()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script = Scripted{};
        const FileHandle handle = created();
        script.next[kClose] = {c.errorNumber};
        EXPECT_EQ(files.close(handle), c.expected);
        EXPECT_EQ(script.calls[kClose], 1);
    }
}

// The console's descriptors are those of the test process: reads and writes
// are answered by the script here and never reach them.
TEST_F(PosixLayer, ConsoleReadWaitsForANonBlockingInputAndRetriesInterruptions) {
    struct Case {
        const char* what;
        std::deque<int> reads;
        std::deque<int> polls;
        SysResult expected;
        int expectedPolls;
    };
    const Case cases[] = {
        {"interrupted", {EINTR, EBADF}, {}, SysResult::refused(SystemError::kInvalidHandle), 0},
        {"not ready, then refused", {EAGAIN, EIO}, {kSucceed}, SysResult::refused(SystemError::kNone), 1},
        {"not ready, the wait refused",
         {EWOULDBLOCK},
         {EBADF},
         SysResult::refused(SystemError::kInvalidHandle),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script = Scripted{};
        script.next[kRead] = c.reads;
        script.next[kPoll] = c.polls;
        unsigned char byte = 0;
        bool got = true;
        EXPECT_EQ(systemConsoleServices().readInput(byte, got), c.expected);
        EXPECT_FALSE(got);
        EXPECT_EQ(script.calls[kRead], static_cast<int>(c.reads.size()));
        EXPECT_EQ(script.calls[kPoll], c.expectedPolls);
        for (const short events : script.polledEvents) {
            EXPECT_EQ(events, POLLIN);
        }
    }
}

TEST_F(PosixLayer, ConsoleWriteOfNothingTakenIsAFullDevice) {
    script.next[kWrite] = {EAGAIN, kWriteNothing};
    script.next[kPoll] = {kSucceed};
    EXPECT_EQ(systemConsoleServices().writeOutput("x", 1), SysResult::full());
    EXPECT_EQ(script.calls[kPoll], 1);
}

TEST_F(PosixLayer, ClosedStandardDescriptorsAreHeldByWhatRefusesReadingAndWriting) {
    // Descriptor 1 reported closed; what an opening gives is made up here, so
    // nothing real is put on the test's own descriptors.
    struct Case {
        const char* what;
        std::deque<int> openings;          // refusals, in order
        std::map<std::string, int> gives;  // a name's descriptor when granted
        bool held;
        std::vector<std::string> namesTried;
        int expectedCloses;
    };
    const Case cases[] = {
        {"/dev/null", {}, {{"/dev/null", 1}}, true, {"/dev/null"}, 0},
        {"no /dev/null: the root folder", {ENOENT}, {{"/", 1}}, true, {"/dev/null", "/"}, 0},
        {"/dev/null interrupted once", {EINTR}, {{"/dev/null", 1}}, true, {"/dev/null", "/dev/null"}, 0},
        // Landing elsewhere (a descriptor that is not the test's own) is let go.
        {"/dev/null lands elsewhere", {}, {{"/dev/null", 999}, {"/", 1}}, true, {"/dev/null", "/"}, 1},
        {"nothing can hold it", {ENOENT, EMFILE}, {}, false, {"/dev/null", "/"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script = Scripted{};
        script.next[kDescriptorIsOpen] = {kSucceed, EBADF, kSucceed};
        script.next[kOpen] = c.openings;
        script.openGives = c.gives;
        script.next[kClose] = {kSucceed};
        EXPECT_EQ(prepareStandardStreams(), c.held);
        EXPECT_EQ(script.openedNames, c.namesTried);
        EXPECT_EQ(script.calls[kDescriptorIsOpen], c.held ? 3 : 2);
        for (std::size_t i = 0; i < script.openedNames.size(); ++i) {
            const int flags = script.openedFlags[i];
            if (script.openedNames[i] == "/dev/null") {
                // Standard output held by an opening for reading only.
                EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
            } else {
#ifdef O_PATH
                EXPECT_NE(flags & O_PATH, 0);
#endif
                EXPECT_NE(flags & O_DIRECTORY, 0);
            }
        }
        EXPECT_EQ(script.calls[kClose], c.expectedCloses);
    }
}

TEST_F(PosixLayer, StandardInputIsHeldByAnOpeningForWritingOnly) {
    script.next[kDescriptorIsOpen] = {EBADF, kSucceed, kSucceed};
    script.openGives = {{"/dev/null", 0}};
    EXPECT_TRUE(prepareStandardStreams());
    ASSERT_EQ(script.openedFlags.size(), 1U);
    EXPECT_EQ(script.openedFlags[0] & O_ACCMODE, O_WRONLY);
}

}  // namespace
}  // namespace secplot
