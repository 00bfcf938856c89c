// Checks formatFixed(v, 7, 2) for every finite bit pattern (or every Nth with a
// stride argument) against a second computation: the exact value rounded
// straight to hundredths with 128-bit integers (support/hundredths_field.hpp).
//
//   fixed_field_sweep [stride [threads]]
//
// The threads default to one per core; under an emulator fewer may be faster.
// Exit status 0 when every checked pattern agrees, 1 on a mismatch, 2 on a bad
// argument.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "numeric/fixed_field.hpp"
#include "support/hundredths_field.hpp"

namespace {

// Held in 64 bits because 2^32 itself does not fit in 32, and the pattern loop must be able to
// step past the last pattern to end.
constexpr std::uint64_t kPatternCount = std::uint64_t{1} << 32;
// Divides kPatternCount exactly, into 1024 chunks, so the last chunk ends at 2^32 and the chunk
// total in main has no remainder.
constexpr std::uint64_t kChunkSize = std::uint64_t{1} << 22;
constexpr std::size_t kMismatchesShown = 16;

struct Mismatch {
    std::uint32_t bits;
    std::string got;
    std::string expected;
};

// One instance is shared by all worker threads: stride_ stays fixed after construction, the
// counters are atomic, and mutex_ guards the mismatch list.
class Sweep {
public:
    explicit Sweep(std::uint64_t stride) : stride_(stride) {}

    void work() {
        for (;;) {
            // Each increment hands a chunk to exactly one thread, so faster threads simply take
            // more. The counter runs past the last chunk, and that is how a worker learns to stop.
            const std::uint64_t chunk = nextChunk_.fetch_add(1);
            const std::uint64_t begin = chunk * kChunkSize;
            if (begin >= kPatternCount) {
                return;
            }
            const std::uint64_t end = begin + kChunkSize;
            std::uint64_t checked = 0;
            // Rounds begin up to a multiple of the stride, so the patterns chosen do not depend on
            // chunk borders. With stride 3, chunk 0 ends at 4194303 and chunk 1, beginning at
            // 4194304, starts at 4194306. A stride above the chunk size leaves some chunks empty,
            // but they still count as done.
            for (std::uint64_t p = (begin + stride_ - 1) / stride_ * stride_; p < end; p += stride_) {
                const auto bits = static_cast<std::uint32_t>(p);
                if (((bits >> 23) & 0xFFU) == 0xFFU) {
                    continue;  // infinities and NaNs never reach a field
                }
                ++checked;
                const secplot::FixedField field = secplot::formatFixed(secplot::singleFromBits(bits), 7, 2);
                const std::string expected = secplot::testing::hundredthsField(bits);
                if (field.text() != expected) {
                    record({bits, std::string(field.text()), expected});
                }
            }
            // Added once per chunk to keep threads off the shared counter, and before chunksDone_,
            // so a reader that sees a chunk as done also sees its patterns counted.
            checked_ += checked;
            ++chunksDone_;
        }
    }

    [[nodiscard]] std::uint64_t chunksDone() const { return chunksDone_; }
    [[nodiscard]] std::uint64_t checked() const { return checked_; }

    // Returns a copy made under the lock, so the caller can walk it without holding the mutex.
    std::vector<Mismatch> mismatches() {
        const std::lock_guard lock(mutex_);
        return mismatches_;
    }
    [[nodiscard]] std::uint64_t mismatchCount() const { return mismatchCount_; }

private:
    void record(Mismatch mismatch) {
        // Counts every mismatch, including those the capped list drops.
        ++mismatchCount_;
        // Keep the lowest patterns seen so far, in order, whatever order the threads find them in.
        const std::lock_guard lock(mutex_);
        const auto place =
            std::lower_bound(mismatches_.begin(), mismatches_.end(), mismatch.bits,
                             [](const Mismatch& a, std::uint32_t bits) { return a.bits < bits; });
        mismatches_.insert(place, std::move(mismatch));
        // The list is sorted by bits, so the last entry is the highest. A 17th mismatch above the
        // others is inserted at the end and removed at once.
        if (mismatches_.size() > kMismatchesShown) {
            mismatches_.pop_back();
        }
    }

    std::uint64_t stride_;
    std::atomic<std::uint64_t> nextChunk_{0};
    std::atomic<std::uint64_t> chunksDone_{0};
    std::atomic<std::uint64_t> checked_{0};
    std::atomic<std::uint64_t> mismatchCount_{0};
    std::mutex mutex_;
    std::vector<Mismatch> mismatches_;
};

std::string hex(std::uint32_t bits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text = "0x";
    // Goes from the top four bits down, which keeps leading zeros: 1 becomes 0x00000001.
    for (int shift = 28; shift >= 0; shift -= 4) {
        text += kDigits[(bits >> shift) & 0xFU];
    }
    return text;
}

// A whole number from 1 to limit, or 0 when the text is not one.
std::uint64_t parseCount(const char* text, std::uint64_t limit) {
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    // Rejects text without digits, trailing characters as in "12x", and zero. On overflow strtoull
    // returns its maximum value, which the limit check catches.
    if (end == text || *end != '\0' || parsed == 0 || parsed > limit) {
        return 0;
    }
    return parsed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 3) {
        std::cerr << "usage: " << argv[0] << " [stride [threads]]\n";
        return 2;
    }
    // The default is 1, so a zero stride can only come from argv[1], which the error message may
    // then print.
    const std::uint64_t stride = argc >= 2 ? parseCount(argv[1], kPatternCount - 1) : 1;
    if (stride == 0) {
        std::cerr << "stride must be a whole number from 1 to 2^32 - 1, got '" << argv[1] << "'\n";
        return 2;
    }
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of one thread.
    const unsigned threadCount = argc >= 3 ? static_cast<unsigned>(parseCount(argv[2], 1024))
                                           : std::max(1U, std::thread::hardware_concurrency());
    if (threadCount == 0) {
        std::cerr << "threads must be a whole number from 1 to 1024, got '" << argv[2] << "'\n";
        return 2;
    }
    const std::uint64_t chunkCount = kPatternCount / kChunkSize;
    std::cout << "formatFixed(v, 7, 2) sweep: stride " << stride << ", " << threadCount << " threads"
              << std::endl;

    const auto start = std::chrono::steady_clock::now();
    Sweep sweep(stride);
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threadCount; ++i) {
        workers.emplace_back([&sweep] { sweep.work(); });
    }
    std::uint64_t reported = 0;
    while (sweep.chunksDone() < chunkCount) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Read once so the test and the printed line agree. With 1024 chunks, the first line
        // appears once 103 are done, since 103 * 10 / 1024 is 1. Several tenths passed within one
        // poll give a single line.
        const std::uint64_t done = sweep.chunksDone();
        // A line for every tenth of the space.
        if (done * 10 / chunkCount > reported * 10 / chunkCount) {
            reported = done;
            std::cout << "  " << done * 100 / chunkCount << "% of the patterns, " << sweep.checked()
                      << " checked, " << sweep.mismatchCount() << " mismatches" << std::endl;
        }
    }
    // The last chunk may be counted before its worker returns, and destroying a joinable
    // std::thread terminates the program.
    for (std::thread& worker : workers) {
        worker.join();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::cout << sweep.checked() << " patterns checked in " << std::fixed << std::setprecision(1) << seconds
              << " s" << std::endl;
    if (sweep.mismatchCount() == 0) {
        std::cout << "no mismatches" << std::endl;
        return 0;
    }
    std::cout << sweep.mismatchCount() << " mismatches; the first ones:" << std::endl;
    for (const Mismatch& mismatch : sweep.mismatches()) {
        std::cout << "  " << hex(mismatch.bits) << ": formatFixed gives \"" << mismatch.got
                  << "\", expected \"" << mismatch.expected << "\"" << std::endl;
    }
    return 1;
}
