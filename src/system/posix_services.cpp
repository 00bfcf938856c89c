#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system/services.hpp"

namespace secplot {
namespace {

std::uint16_t reportErrorNumber(int error) {
    switch (error) {
        case ENOENT:
            return 2;
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG:
            return 3;
        case EMFILE:
        case ENFILE:
            return 4;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
            return 5;
        case EBADF:
            return 6;
        case EINVAL:
            return 1;
        default:
            return 0;
    }
}

SysResult refusedBy(int error) {
    if (error == ENOSPC || error == EDQUOT || error == EFBIG) {
        return SysResult::full();
    }
    return SysResult::refused(reportErrorNumber(error));
}

SysResult writeAll(int fd, const char* data, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(fd, data, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return refusedBy(errno);
        }
        if (written == 0) {
            return SysResult::full();
        }
        data += written;
        count -= static_cast<std::size_t>(written);
    }
    return SysResult::success();
}

int descriptor(FileHandle handle) { return static_cast<int>(handle); }

class PosixFileServices final : public FileServices {
public:
    SysResult open(const char* name, FileAccess access, FileHandle& handle) override {
        int flags = O_CLOEXEC | O_NOCTTY;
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
        int fd = -1;
        do {
            fd = ::open(name, flags);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            return refusedBy(errno);
        }
        // Opening a directory for reading succeeds here; the program's files
        // are never directories.  Any opening for writing refuses a directory
        // itself (EISDIR), so only the read-only one needs a look.
        if (access == FileAccess::kReadOnly) {
            struct stat info {};
            if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
                ::close(fd);
                return refusedBy(EISDIR);
            }
        }
        handle = fd;
        return SysResult::success();
    }

    SysResult create(const char* name, FileHandle& handle) override {
        int fd = -1;
        do {
            fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            return refusedBy(errno);
        }
        handle = fd;
        return SysResult::success();
    }

    SysResult write(FileHandle handle, const char* data, std::size_t count) override {
        return writeAll(descriptor(handle), data, count);
    }

    SysResult position(FileHandle handle, std::uint64_t& offset) override {
        const off_t at = ::lseek(descriptor(handle), 0, SEEK_CUR);
        if (at < 0) {
            // A pipe or terminal has no position; there is nothing to cut there.
            if (errno == ESPIPE) {
                offset = 0;
                return SysResult::success();
            }
            return refusedBy(errno);
        }
        offset = static_cast<std::uint64_t>(at);
        return SysResult::success();
    }

    SysResult cut(FileHandle handle, std::uint64_t offset) override {
        const int fd = descriptor(handle);
        int result = 0;
        do {
            result = ::ftruncate(fd, static_cast<off_t>(offset));
        } while (result != 0 && errno == EINTR);
        if (result == 0) {
            return SysResult::success();
        }
        // Anything but a regular file refuses the cut too (EINVAL), which is
        // no failure; the type is asked for only then, not on every cut.
        const int error = errno;
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            return refusedBy(errno);
        }
        return S_ISREG(info.st_mode) ? refusedBy(error) : SysResult::success();
    }

    SysResult close(FileHandle handle) override {
        // After EINTR the descriptor is released all the same; never retry.
        if (::close(descriptor(handle)) != 0 && errno != EINTR) {
            return refusedBy(errno);
        }
        return SysResult::success();
    }
};

class PosixConsoleServices final : public ConsoleServices {
public:
    SysResult writeOutput(const char* data, std::size_t count) override {
        return writeAll(STDOUT_FILENO, data, count);
    }

    SysResult readInput(unsigned char& byte, bool& got) override {
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
            if (n >= 0) {
                got = n == 1;
                return SysResult::success();
            }
            if (errno != EINTR) {
                got = false;
                return refusedBy(errno);
            }
        }
    }
};

}  // namespace

FileServices& systemFileServices() {
    static PosixFileServices services;
    return services;
}

ConsoleServices& systemConsoleServices() {
    static PosixConsoleServices services;
    return services;
}

void prepareStandardStreams() {
    // A write to a pipe whose reader has gone (EPIPE) or past the file-size
    // limit (EFBIG) is a refused write that the run reports, completing the
    // other file, not a signal that kills the process without either.
    (void)::signal(SIGPIPE, SIG_IGN);
    (void)::signal(SIGXFSZ, SIG_IGN);
    // A closed standard stream is held by /dev/null opened the wrong way
    // round, so it still refuses every read or write as a closed one does.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int held = ::open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY);
            if (held >= 0 && held != fd) {
                ::close(held);
            }
        }
    }
}

}  // namespace secplot
