#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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
    [](int fd) { return ::fcntl(fd, F_GETFD); },
    [](int fd) { return ::fcntl(fd, F_GETFL); },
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

class PosixFileServices final : public FileServices {
public:
    SysResult open(const char* name, FileAccess access, FileHandle& handle) override {
        // O_NONBLOCK: no opening waits (a FIFO without its partner answers at
        // once).  It stays on: a regular file ignores it, and writeAll polls
        // where a FIFO or device is not ready.
        int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
        switch (access) {
            case FileAccess::kReadWrite:
                flags |= O_RDWR;
                break;
            case FileAccess::kWriteOnly:
                flags |= O_WRONLY;
                break;
            case FileAccess::kReadOnly:
                flags |= O_RDONLY;
                break;
        }
        const int fd = openRetrying(name, flags, 0);
        if (fd < 0) {
            return refusedBy(errno);
        }
        // Opening a directory for reading succeeds here; the program's files
        // are never directories.  Any opening for writing refuses a directory
        // itself (EISDIR), so only the read-only one needs a look; when the
        // type cannot be told, the opening stands.
        if (access == FileAccess::kReadOnly) {
            struct stat info {};
            if (statusOf(fd, info) == 0 && S_ISDIR(info.st_mode)) {
                (void)posixCalls().close(fd);
                return refusedBy(EISDIR);
            }
        }
        handle = fd;
        return SysResult::success();
    }

    SysResult create(const char* name, FileHandle& handle) override {
        // The creating handle is the one the file is written through: the
        // permissions the new file gets (a umask of 0222, say) bind only
        // later openings.  Exclusive, so a file that appeared since the
        // existence test is never emptied, nor a link by the name followed.
        constexpr int kFlags = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
        const int fd = openRetrying(name, kFlags, 0666);
        if (fd < 0) {
            return errno == EEXIST ? SysResult::existing() : refusedBy(errno);
        }
        handle = fd;
        return SysResult::success();
    }

    SysResult write(FileHandle handle, const char* data, std::size_t count, std::size_t& taken) override {
        const int fd = descriptor(handle);
        SysResult result = writeAll(fd, data, count, &taken);
        if (result.ok) [[likely]] {
            return result;
        }
        if (result.error == SystemError::kInvalidHandle && openedForReadingOnly(fd)) {
            // Writing where only reading was granted is a refusal of access.
            result.error = SystemError::kAccessDenied;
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
            if (const SysResult result = identify(STDOUT_FILENO, asked); !result.ok) {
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
    static PosixCalls calls = kSystemCalls;
    return calls;
}

const PosixCalls& systemPosixCalls() { return kSystemCalls; }

FileServices& systemFileServices() {
    static PosixFileServices services;
    return services;
}

ConsoleServices& systemConsoleServices() {
    static PosixConsoleServices services;
    return services;
}

bool prepareStandardStreams() {
    // A write to a pipe whose reader has gone (EPIPE) or past the file-size
    // limit (EFBIG) is a refused write that the run reports, completing the
    // other file, not a signal that kills the process without either.
    (void)::signal(SIGPIPE, SIG_IGN);
    (void)::signal(SIGXFSZ, SIG_IGN);
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (posixCalls().descriptorFlags(fd) == -1 && errno == EBADF && !holdClosedDescriptor(fd)) {
            return false;
        }
    }
    return true;
}

}  // namespace secplot
