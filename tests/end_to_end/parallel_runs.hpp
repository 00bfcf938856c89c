#pragma once

// The one worker pool of the end-to-end tests: runs that are independent of
// each other (each in its own scratch folders) go side by side.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace secplot::e2e {

// How many runs go side by side: one per processor, at most eight.
inline unsigned parallelWorkers() { return std::clamp(std::thread::hardware_concurrency(), 1U, 8U); }

// Calls job(i) for every i below `count`, on parallelWorkers() threads, and
// returns once every call has.  A job keeps its result in a slot of its own.
template <class Job>
void forEachInParallel(std::size_t count, const Job& job) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < parallelWorkers(); ++w) {
        pool.emplace_back([&] {
            for (std::size_t i = next++; i < count; i = next++) {
                job(i);
            }
        });
    }
    for (std::thread& worker : pool) {
        worker.join();
    }
}

}  // namespace secplot::e2e
