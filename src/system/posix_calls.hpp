#pragma once

// The system functions that the POSIX layer calls, each through one entry of
// a table, so that a test can make any call fail or fall short and see what
// the layer makes of it.  The program never changes the table.

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace secplot {

struct PosixCalls {
    int (*open)(const char* name, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* data, std::size_t count);
    ssize_t (*write)(int fd, const void* data, std::size_t count);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*ftruncate)(int fd, off_t length);
    int (*fstat)(int fd, struct stat* info);
    int (*close)(int fd);
    int (*poll)(pollfd* fds, nfds_t count, int timeout);
    // Whether the descriptor is open: false only when fcntl refuses it as a
    // bad descriptor (F_GETFD; on WASI, where that answers for any number,
    // F_GETFL).
    bool (*descriptorIsOpen)(int fd);
    // fcntl with F_GETFL only: the access mode the descriptor was opened with.
    int (*statusFlags)(int fd);
    // Where O_PATH is missing: what stands under a name, looked at by name.
    int (*stat)(const char* name, struct stat* info);
    // Sleeps this long (between two tries of an opening that a lease holds up).
    void (*sleep)(int milliseconds);
};

// The table in use; it starts out with the system's own functions.
PosixCalls& posixCalls();
// The system's own functions, for a test to put back or to call through.
const PosixCalls& systemPosixCalls();

}  // namespace secplot
