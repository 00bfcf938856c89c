#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#ifndef __wasi__
#include <signal.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include "system/posix_calls.hpp"
#include "system/services.hpp"

namespace secplot {
namespace {

constexpr PosixCalls kSystemCalls = {
    [](const char* name, int flags, mode_t mode) { return ::open(name, flags, mode); },
    [](int fd, void* data, std::size_t count) { return ::read(fd, data, count); },
    [](int fd, const void* data, std::size_t count) { return ::write(fd, data, count); },
    [](int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); },
    [](int fd, off_t length) { return ::ftruncate(fd, length); },
    [](int fd, struct stat* info) { return ::fstat(fd, info); },
    [](int fd) { return ::close(fd); },
    [](pollfd* fds, nfds_t count, int timeout) { return ::poll(fds, count, timeout); },
#ifdef __wasi__
    // WASI's F_GETFD answers for any number, open or not; F_GETFL asks the
    // runtime, and refuses a closed one with EBADF as F_GETFD does elsewhere.
    [](int fd) { return ::fcntl(fd, F_GETFL) != -1 || errno != EBADF; },
#else
    [](int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; },
#endif
    [](int fd) { return ::fcntl(fd, F_GETFL); },
    [](const char* name, struct stat* info) { return ::stat(name, info); },
    [](int milliseconds) { (void)::poll(nullptr, 0, milliseconds); },
};

SystemError reportNumberOfErrno(int error) {
    switch (error) {
        case ENOENT:
            return SystemError::kFileNotFound;
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG:
            return SystemError::kPathNotFound;
        case EMFILE:
        case ENFILE:
            return SystemError::kTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
#ifdef ENOTCAPABLE
        // A WASI runtime that withholds the right to the request.
        case ENOTCAPABLE:
#endif
            return SystemError::kAccessDenied;
        case EBADF:
            return SystemError::kInvalidHandle;
        case EINVAL:
            // The file does not support the request (a special file by one
            // of the two names): what "invalid function" means.
            return SystemError::kInvalidFunction;
        case ENXIO:
        case ENODEV:
            // A special file whose device, or whose FIFO's reader, is not there.
            return SystemError::kInvalidDrive;
        default:
            return SystemError::kNone;
    }
}

SysResult refusedBy(int error) {
    if (error == ENOSPC || error == EDQUOT || error == EFBIG) {
        return SysResult::full();
    }
    return SysResult::refused(reportNumberOfErrno(error));
}

bool wouldBlock(int error) {
#if EAGAIN != EWOULDBLOCK
    if (error == EWOULDBLOCK) {
        return true;
    }
#endif
    return error == EAGAIN;
}

// A non-blocking descriptor that is not ready (a FIFO or device the run
// opened, or a standard stream left so by whoever started us) is waited for;
// the request is then made again.  False with `error` set when even the wait
// is refused.  Cold: out of the write loop, whose frame then needs no guard.
[[gnu::cold]] bool awaitReady(int fd, short events, int& error) {
    pollfd polled{fd, events, 0};
    while (posixCalls().poll(&polled, 1, -1) < 0) {
        if (errno != EINTR) {
            error = errno;
            return false;
        }
    }
    return true;
}

// Writes all bytes; `taken`, when asked for, is how many the system took,
// also when the write ends short or refused.
SysResult writeAll(int fd, const char* data, std::size_t count, std::size_t* taken) {
    const char* const start = data;
    const auto ended = [&](SysResult result) {
        if (taken != nullptr) {
            *taken = static_cast<std::size_t>(data - start);
        }
        return result;
    };
    while (count > 0) {
        const ssize_t written = posixCalls().write(fd, data, count);
        if (written < 0) {
            int error = errno;
            if (error == EINTR || (wouldBlock(error) && awaitReady(fd, POLLOUT, error))) {
                continue;
            }
            return ended(refusedBy(error));
        }
        if (written == 0) {
            return ended(SysResult::full());
        }
        data += written;
        count -= static_cast<std::size_t>(written);
    }
    return ended(SysResult::success());
}

// The call's result, made again for as long as a signal interrupts it; a
// negative result is a refusal with errno set.
template <class Call>
auto retryingInterruptions(Call call) {
    auto result = call();
    while (result < 0 && errno == EINTR) {
        result = call();
    }
    return result;
}

int openRetrying(const char* name, int flags, mode_t mode) {
    return retryingInterruptions([&] { return posixCalls().open(name, flags, mode); });
}

int descriptor(FileHandle handle) { return static_cast<int>(handle); }

int statusOf(int fd, struct stat& info) {
    return retryingInterruptions([&] { return posixCalls().fstat(fd, &info); });
}

bool openedForReadingOnly(int fd) {
    const int flags = posixCalls().statusFlags(fd);
    return flags >= 0 && (flags & O_ACCMODE) == O_RDONLY;
}

FileIdentity identityOf(const struct stat& info) {
    return {S_ISREG(info.st_mode), static_cast<std::uint64_t>(info.st_dev),
            static_cast<std::uint64_t>(info.st_ino)};
}

// "/proc/self/fd/N": the name by which the file behind descriptor N can be
// opened anew, whatever stands under its own name by now.
std::array<char, 32> reopeningName(int fd) {
    constexpr std::string_view kPrefix = "/proc/self/fd/";
    std::array<char, 32> name{};
    char* const at = std::copy(kPrefix.begin(), kPrefix.end(), name.begin());
    // Room for every int and the NUL after it.
    (void)std::to_chars(at, name.data() + name.size() - 1, static_cast<unsigned>(fd));
    return name;
}

int accessFlags(FileAccess access) {
    switch (access) {
        case FileAccess::kReadWrite:
            return O_RDWR;
        case FileAccess::kWriteOnly:
            return O_WRONLY;
        case FileAccess::kReadOnly:
            break;
    }
    return O_RDONLY;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

// What stands under a name, found out without connecting to it: an O_PATH
// handle opens no FIFO and wakes no reader.  `fd` is -1 where the system has
// no such handle and the look is by name alone.
struct Look {
    int fd = -1;
    struct stat info {};
};

// Releases the look's handle, if it has one, keeping errno.
void release(Look& look) {
    if (look.fd >= 0) {
        const int error = errno;
        (void)posixCalls().close(look.fd);
        look.fd = -1;
        errno = error;
    }
}

#ifdef O_PATH
int lookAt(const char* name, Look& look) {
    look.fd = openRetrying(name, O_PATH | O_CLOEXEC, 0);
    if (look.fd < 0) {
        return -1;
    }
    if (statusOf(look.fd, look.info) != 0) {
        release(look);
        return -1;
    }
    return 0;
}
#else
int lookAt(const char* name, Look& look) {
    return retryingInterruptions([&] { return posixCalls().stat(name, &look.info); });
}
#endif

// How long the system lets a lease holder take before it breaks the lease
// itself, in milliseconds: /proc/sys/fs/lease-break-time, or where that
// cannot be read, its default of 45 s.
int leaseBreakMilliseconds() {
    constexpr int kDefaultSeconds = 45;
    constexpr int kLongestSeconds = 24 * 60 * 60;
    const int fd = openRetrying("/proc/sys/fs/lease-break-time", O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
    if (fd < 0) {
        return kDefaultSeconds * 1000;
    }
    std::array<char, 16> text{};
    const ssize_t got =
        retryingInterruptions([&] { return posixCalls().read(fd, text.data(), text.size()); });
    (void)posixCalls().close(fd);
    int seconds = 0;
    const char* const end = text.data() + std::max<ssize_t>(got, 0);
    const auto [rest, error] = std::from_chars(text.data(), end, seconds);
    if (error != std::errc{} || rest == text.data() || seconds < 0 || seconds > kLongestSeconds) {
        return kDefaultSeconds * 1000;
    }
    return seconds * 1000;
}

// A non-blocking opening of a regular file under another process's lease is
// refused with EWOULDBLOCK, and has asked the system to break the lease: it
// is tried again, asleep in between, until the holder gives the lease up or
// the system's break time (and one more try) has passed.
int openWaitingOutALease(const char* name, int flags) {
    int fd = openRetrying(name, flags, 0);
    if (fd >= 0 || !wouldBlock(errno)) {
        return fd;
    }
    constexpr int kLongestPause = 100;
    const int bound = leaseBreakMilliseconds() + kLongestPause;
    int pause = 1;
    for (int slept = 0; slept <= bound; slept += pause) {
        pause = std::min(pause * 2, kLongestPause);
        posixCalls().sleep(pause);
        fd = openRetrying(name, flags, 0);
        if (fd >= 0 || !wouldBlock(errno)) {
            break;
        }
    }
    return fd;
}

// The opening by name, where the look's handle cannot be opened anew: it
// cannot know what stands under the name by the time it opens, so it never
// waits (but for a lease on the regular file looked at), and asks no more
// than writing alone where reading and writing was asked: the run never
// reads, and a FIFO swapped in would have a reader's end connected too.  What
// it opens is kept if it is the file looked at, or a FIFO that it connected
// to for writing: that FIFO's waiting reader has been woken, and closing it
// again would hand the reader an end of file with not a byte.  Anything else
// (a FIFO met by the opening for reading, which wakes nobody, included) is
// closed at once and refused as gone from the name.
int openByName(const char* name, const Look& look, int flags) {
    if ((flags & O_ACCMODE) == O_RDWR) {
        flags = (flags & ~O_ACCMODE) | O_WRONLY;
    }
    flags |= O_NONBLOCK;
    const int fd =
        S_ISREG(look.info.st_mode) ? openWaitingOutALease(name, flags) : openRetrying(name, flags, 0);
    if (fd < 0) {
        return -1;
    }
    struct stat opened {};
    int error = ENOENT;
    if (statusOf(fd, opened) != 0) {
        error = errno;
    } else if (sameFile(opened, look.info) || (S_ISFIFO(opened.st_mode) && (flags & O_ACCMODE) == O_WRONLY)) {
        return fd;
    }
    (void)posixCalls().close(fd);
    errno = error;
    return -1;
}

// Whether an opening goes as far as connecting: an existence test only
// looks where its opening and closing could wake a FIFO's reader and hand it
// an end of file.
enum class Connecting : std::uint8_t { kAlways, kNeverAFifo };

// What an opening that looks first answers: the descriptor it opened; the
// look alone, where an existence test took the look for its answer and has
// no handle to show for it; or the refusal, with its errno.
class LookedOpening {
public:
    enum class Answer : std::uint8_t { kOpened, kLookedOnly, kRefused };

    static LookedOpening opened(int fd) { return {Answer::kOpened, fd, 0}; }
    static LookedOpening lookedOnly() { return {Answer::kLookedOnly, -1, 0}; }
    static LookedOpening refused(int error) { return {Answer::kRefused, -1, error}; }
    // A call's answer: its descriptor, or its refusal with errno as it left it.
    static LookedOpening ofCall(int fd) { return fd >= 0 ? opened(fd) : refused(errno); }

    [[nodiscard]] Answer answer() const { return answer_; }
    [[nodiscard]] int fd() const {
        assert(answer_ == Answer::kOpened);
        return fd_;
    }
    [[nodiscard]] int error() const {
        assert(answer_ == Answer::kRefused);
        return error_;
    }

private:
    LookedOpening(Answer answer, int fd, int error) : answer_(answer), fd_(fd), error_(error) {}

    Answer answer_;
    int fd_;
    int error_;
};

// Opens the file that was looked at.  Through the look's handle where /proc
// lets it be reopened: exactly that file, which no swap under the name can
// change.  Otherwise (no /proc, or no handle free beside the look's) by name;
// an existence test then takes the look alone for its answer, since by name
// it could meet a FIFO swapped in.
LookedOpening reopen(const char* name, Look& look, int flags, Connecting connecting) {
    if (look.fd >= 0) {
        const std::array<char, 32> byHandle = reopeningName(look.fd);
        const int fd = openRetrying(byHandle.data(), flags, 0);
        if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR && errno != EMFILE && errno != ENFILE)) {
            return LookedOpening::ofCall(fd);
        }
        release(look);
    }
    if (connecting == Connecting::kNeverAFifo) {
        return LookedOpening::lookedOnly();
    }
    return LookedOpening::ofCall(openByName(name, look, flags));
}

// An opening by name that looks first at what it opens.  A regular file is
// opened as any program opens it: the opening waits while the system breaks
// a lease on it.  A FIFO is opened for writing only and without waiting,
// whatever `access` asks: the run never reads one nor holds its read end, so
// one without a reader is refused at once (ENXIO) and one whose reader goes
// refuses the next write.  Connecting::kNeverAFifo: a FIFO is only looked
// at, and the opening is the look's own handle, or the look alone where it
// has none.
LookedOpening openLooked(const char* name, FileAccess access, Connecting connecting) {
    Look look;
    if (lookAt(name, look) != 0) {
        return LookedOpening::refused(errno);
    }
    const mode_t type = look.info.st_mode & S_IFMT;
    if (type == S_IFDIR) {
        release(look);
        return LookedOpening::refused(EISDIR);
    }
    if (type == S_IFIFO && connecting == Connecting::kNeverAFifo) {
        return look.fd >= 0 ? LookedOpening::opened(look.fd) : LookedOpening::lookedOnly();
    }
    int flags = O_CLOEXEC | O_NOCTTY;
    if (type == S_IFIFO) {
        flags |= O_WRONLY | O_NONBLOCK;
    } else if (type == S_IFREG) {
        flags |= accessFlags(access);
    } else {
        // A device never makes the opening wait; its writes poll.
        flags |= accessFlags(access) | O_NONBLOCK;
    }
    const LookedOpening opening = reopen(name, look, flags, connecting);
    release(look);
    return opening;
}

class PosixFileServices final : public FileServices {
public:
    SysResult open(const char* name, FileAccess access, FileHandle& handle) override {
        const LookedOpening opening = openLooked(name, access, Connecting::kAlways);
        // Every opening that connects answers a descriptor or a refusal.
        if (opening.answer() == LookedOpening::Answer::kRefused) {
            return refusedBy(opening.error());
        }
        handle = opening.fd();
        return SysResult::success();
    }

    SysResult probe(const char* name, FileAccess access, bool& found) override {
        // A FIFO's look stands for its opening, and so does any look where
        // the opening would be by name: connecting would wake a waiting
        // reader, and the closing would hand it end of file.
        const LookedOpening opening = openLooked(name, access, Connecting::kNeverAFifo);
        found = opening.answer() != LookedOpening::Answer::kRefused;
        return opening.answer() == LookedOpening::Answer::kOpened ? close(opening.fd())
                                                                  : SysResult::success();
    }

    SysResult create(const char* name, FileHandle& handle) override {
        // The creating handle is the one the file is written through: the
        // permissions the new file gets (a umask of 0222, say) bind only
        // later openings.  Exclusive, so a file that appeared since the
        // existence test is never emptied, nor a link by the name followed:
        // O_NOFOLLOW for WASI, whose libc asks the runtime to follow a link
        // unless told not to, and whose runtime may follow it before the
        // exclusive creation is checked.
        constexpr int kFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
        const int fd = openRetrying(name, kFlags, 0666);
        if (fd < 0) {
            return errno == EEXIST ? SysResult::existing() : refusedBy(errno);
        }
        handle = fd;
        return SysResult::success();
    }

    SysResult write(FileHandle handle, const char* data, std::size_t count, std::size_t& taken) override {
        const int fd = descriptor(handle);
        const SysResult result = writeAll(fd, data, count, &taken);
        if (result.ok()) [[likely]] {
            return result;
        }
        if (result == SysResult::refused(SystemError::kInvalidHandle) && openedForReadingOnly(fd)) {
            // Writing where only reading was granted is a refusal of access.
            return SysResult::refused(SystemError::kAccessDenied);
        }
        return result;
    }

    SysResult position(FileHandle handle, std::optional<std::uint64_t>& offset) override {
        const off_t at =
            retryingInterruptions([&] { return posixCalls().lseek(descriptor(handle), 0, SEEK_CUR); });
        if (at < 0) {
            // A pipe or terminal has no position, nor has a file on a file
            // system that opens files unseekable.
            if (errno == ESPIPE) {
                offset.reset();
                return SysResult::success();
            }
            return refusedBy(errno);
        }
        offset = static_cast<std::uint64_t>(at);
        return SysResult::success();
    }

    SysResult cut(FileHandle handle, std::uint64_t offset) override {
        const int fd = descriptor(handle);
        if (retryingInterruptions([&] { return posixCalls().ftruncate(fd, static_cast<off_t>(offset)); }) ==
            0) {
            return SysResult::success();
        }
        // Anything but a regular file refuses the cut too (EINVAL), which is
        // no failure; the type is asked for only then, not on every cut.
        const int error = errno;
        struct stat info {};
        if (statusOf(fd, info) != 0) {
            return refusedBy(errno);
        }
        return S_ISREG(info.st_mode) ? refusedBy(error) : SysResult::success();
    }

    SysResult close(FileHandle handle) override {
        // After EINTR the descriptor is released all the same; never retry.
        if (posixCalls().close(descriptor(handle)) != 0 && errno != EINTR) {
            return refusedBy(errno);
        }
        return SysResult::success();
    }

    SysResult identify(FileHandle handle, FileIdentity& identity) override {
        struct stat info {};
        if (statusOf(descriptor(handle), info) != 0) {
            return refusedBy(errno);
        }
        identity = identityOf(info);
        return SysResult::success();
    }

    SysResult identifyStandardOutput(FileIdentity& identity) override {
        // Standard output is the same file for the whole run: the system is
        // asked once, and again only after a refusal.
        if (!standardOutput_) {
            FileIdentity asked;
            if (const SysResult result = identify(STDOUT_FILENO, asked); !result.ok()) {
                return result;
            }
            standardOutput_ = asked;
        }
        identity = *standardOutput_;
        return SysResult::success();
    }

private:
    std::optional<FileIdentity> standardOutput_;
};

class PosixConsoleServices final : public ConsoleServices {
public:
    SysResult writeOutput(const char* data, std::size_t count) override {
        return writeAll(STDOUT_FILENO, data, count, nullptr);
    }

    SysResult writeError(const char* data, std::size_t count) override {
        return writeAll(STDERR_FILENO, data, count, nullptr);
    }

    SysResult readInput(unsigned char& byte, bool& got) override {
        got = false;
        for (;;) {
            const ssize_t n = posixCalls().read(STDIN_FILENO, &byte, 1);
            if (n >= 0) {
                got = n == 1;
                return SysResult::success();
            }
            int error = errno;
            if (error != EINTR && !(wouldBlock(error) && awaitReady(STDIN_FILENO, POLLIN, error))) {
                return refusedBy(error);
            }
        }
    }
};

// Puts on the closed descriptor `fd` something that refuses reading and
// writing: /dev/null opened the wrong way round, or where there is none, the
// root folder opened as a mere path.  Both refuse with EBADF, as a closed
// descriptor does; only where O_PATH is missing does the root folder refuse a
// read with EISDIR instead.
// Descriptors are handed out lowest first, so a successful opening lands on
// `fd` when the lower ones are open.
bool holdClosedDescriptor(int fd) {
#ifdef O_PATH
    constexpr int kRootFlags = O_PATH | O_DIRECTORY;
#else
    constexpr int kRootFlags = O_RDONLY | O_DIRECTORY;
#endif
    struct Holder {
        const char* name;
        int flags;
    };
    const std::array<Holder, 2> holders = {{
        {"/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY},
        {"/", kRootFlags},
    }};
    return std::any_of(holders.begin(), holders.end(), [fd](const Holder& holder) {
        const int held = openRetrying(holder.name, holder.flags, 0);
        if (held >= 0 && held != fd) {
            (void)posixCalls().close(held);
        }
        return held == fd;
    });
}

}  // namespace

PosixCalls& posixCalls() {
    static constinit PosixCalls calls = kSystemCalls;
    return calls;
}

const PosixCalls& systemPosixCalls() { return kSystemCalls; }

FileServices& systemFileServices() {
    static constinit PosixFileServices services;
    return services;
}

ConsoleServices& systemConsoleServices() {
    static constinit PosixConsoleServices services;
    return services;
}

bool prepareStandardStreams() {
    // A write to a pipe whose reader has gone (EPIPE) or past the file-size
    // limit (EFBIG) is a refused write that the run reports, completing the
    // other file, not a signal that kills the process without either.  WASI
    // has no signals: there the write is refused already.
#ifndef __wasi__
    (void)::signal(SIGPIPE, SIG_IGN);
    (void)::signal(SIGXFSZ, SIG_IGN);
#endif
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (!posixCalls().descriptorIsOpen(fd) && !holdClosedDescriptor(fd)) {
            return false;
        }
    }
    return true;
}

}  // namespace secplot
