// A helper of the end-to-end tests: holds a read or write lease on a file,
// as a file server holds a file for a client, and gives it up a while after
// the system tells it that another process wants the file.  A read lease
// holds up openings for writing; a write lease, every opening.
//
//     lease_holder FILE MILLISECONDS [read|write]
//
// Says "held" on standard output once it holds the lease (or why the system
// refused it, then ends with status 77; 1 when the file cannot be opened),
// "breaking" when told, and "released" once it has given the lease up, then
// ends with status 0.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

void say(const std::string& line) { (void)!::write(STDOUT_FILENO, line.data(), line.size()); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        say("usage: lease_holder FILE MILLISECONDS [read|write]\n");
        return 2;
    }
    const bool writeLease = argc == 4 && std::string(argv[3]) == "write";
    const long milliseconds = std::strtol(argv[2], nullptr, 10);
    // The break is told by SIGIO, taken here by sigtimedwait.
    sigset_t told;
    ::sigemptyset(&told);
    ::sigaddset(&told, SIGIO);
    ::sigprocmask(SIG_BLOCK, &told, nullptr);
    // A read lease needs a descriptor opened for reading only.
    const int fd = ::open(argv[1], (writeLease ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
        say(std::string("open: ") + std::strerror(errno) + "\n");
        return 1;
    }
    if (::fcntl(fd, F_SETLEASE, writeLease ? F_WRLCK : F_RDLCK) != 0) {
        say(std::string("F_SETLEASE: ") + std::strerror(errno) + "\n");
        return 77;
    }
    say("held\n");
    const timespec limit{30, 0};
    if (::sigtimedwait(&told, nullptr, &limit) != SIGIO) {
        say("never told\n");
        return 3;
    }
    say("breaking\n");
    const timespec held{milliseconds / 1000, milliseconds % 1000 * 1000000};
    ::nanosleep(&held, nullptr);
    if (::fcntl(fd, F_SETLEASE, F_UNLCK) != 0) {
        say(std::string("F_UNLCK: ") + std::strerror(errno) + "\n");
        return 4;
    }
    ::close(fd);
    say("released\n");
    return 0;
}
