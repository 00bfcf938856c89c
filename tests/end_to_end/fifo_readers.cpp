/*
 * Collects what a run writes into a FIFO or terminal while the test's own thread does other
 * things. Each reader starts its thread in its constructor, and only that thread fills the
 * received bytes; they are handed over after a join, so they need no lock. Otherwise the two sides
 * meet in atomics: a stop flag, the reader's thread id and an opened flag, which the waiting
 * methods look at every millisecond.
 */
#include "end_to_end/fifo_readers.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "end_to_end/process.hpp"

namespace secplot::e2e {

Drain::Drain(int fd, std::size_t chunk, std::chrono::microseconds pause, Before before)
    : thread_([this, fd, chunk, pause, before = std::move(before)] {
          if (before) {
              before(stopping_);
          }
          std::vector<char> buffer(chunk);
          // After stop(), bytes still on their way (a terminal hands them
          // on a little later) are waited for until none came for a while.
          int idleAfterStop = 0;
          for (;;) {
              // Loaded before the read, so an empty read counts as idle only if stop() had been
              // called before it. Twenty such reads in a row, about 20 ms of silence, end the
              // thread; any byte starts the count again.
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

Drain::~Drain() {
    if (thread_.joinable()) {
        (void)stop();
    }
}

std::string Drain::stop() {
    stopping_ = true;
    thread_.join();
    return received_;
}

// The O_PATH opening neither waits for a writer nor counts as a reader, so it can be made before
// the thread starts.
WaitingReader::WaitingReader(std::string path, std::chrono::milliseconds before)
    : path_(std::move(path)),
      before_(before),
      fifo_(::open(path_.c_str(), O_PATH | O_CLOEXEC)),
      thread_([this] {
          thread_id_ = static_cast<int>(::syscall(SYS_gettid));
          int fd = -1;
          do {
              fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
          } while (fd < 0 && errno == EINTR);
          // Set after a failed opening too, since received() loops until it is true.
          opened_ = true;
          if (fd < 0) {
              return;
          }
          std::this_thread::sleep_for(before_);
          received_ = readToEnd(fd);
          ::close(fd);
      }) {}

WaitingReader::~WaitingReader() {
    if (thread_.joinable()) {
        (void)received();
    }
}

bool WaitingReader::waitUntilWaiting(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const int id = thread_id_.load();
        if (id != 0 && !opened_.load()) {
            // The thread may still be running or in another call after storing its id, so only an
            // opening call counts as waiting.
            const std::optional<long> call = systemCallOf(id);
            if (call && (*call == SYS_openat
#ifdef SYS_open
                         || *call == SYS_open
#endif
                         )) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool WaitingReader::wokenWithin(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!opened_.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return opened_.load();
}

std::string WaitingReader::received() {
    if (!thread_.joinable()) {
        return received_;
    }
    // By the look's handle: the FIFO may have been moved to another name since.
    const std::string byHandle = "/proc/self/fd/" + std::to_string(fifo_);
    while (!opened_.load()) {
        // Without a reader in its own opening this fails with ENXIO, hence the retries. The one
        // that succeeds wakes the reader, which then finds the end of the file.
        const int writer =
            ::open(fifo_ >= 0 ? byHandle.c_str() : path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            ::close(writer);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread_.join();
    if (fifo_ >= 0) {
        ::close(fifo_);
        fifo_ = -1;
    }
    return received_;
}

}  // namespace secplot::e2e
