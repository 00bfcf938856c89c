#pragma once

// Readers on threads of their own, for a FIFO (or terminal) that the run
// writes into: one reading a descriptor the test opened, one that opens the
// FIFO itself and waits in that opening for a writer, as `cat < FIFO` does.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

namespace secplot::e2e {

// Reads a non-blocking descriptor until stop(): every byte that came, in
// order.  The reading starts when `before` returns, and `pause` follows each
// chunk read.
class Drain {
public:
    using Before = std::function<void(const std::atomic<bool>& stopping)>;

    explicit Drain(int fd, std::size_t chunk = 4096, std::chrono::microseconds pause = {},
                   Before before = {});
    Drain(const Drain&) = delete;
    Drain& operator=(const Drain&) = delete;
    ~Drain();

    // Once the writers are done: the rest is read, then the thread ends.
    std::string stop();

private:
    std::atomic<bool> stopping_{false};
    std::string received_;
    std::thread thread_;  // last: it starts once the rest is there
};

// Opens the FIFO at `path` for reading, blocking until a writer opens it,
// waits `before`, then reads until no writer holds it any more.
class WaitingReader {
public:
    explicit WaitingReader(std::string path, std::chrono::milliseconds before = {});
    WaitingReader(const WaitingReader&) = delete;
    WaitingReader& operator=(const WaitingReader&) = delete;
    ~WaitingReader();

    // True once the thread is asleep in its opening (false after `limit`).
    bool waitUntilWaiting(std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
    // True once a writer has woken it from its opening; false if none has by `limit`.
    [[nodiscard]] bool wokenWithin(std::chrono::milliseconds limit) const;
    // Every byte read, once the writers are gone.  A reader still in its
    // opening is let go first (by an opening for writing that writes nothing).
    std::string received();

private:
    std::string path_;
    std::chrono::milliseconds before_;
    std::atomic<int> thread_id_{0};
    std::atomic<bool> opened_{false};
    int fifo_ = -1;  // an O_PATH handle of the FIFO, which follows it to another name
    std::string received_;
    std::thread thread_;  // last
};

}  // namespace secplot::e2e
