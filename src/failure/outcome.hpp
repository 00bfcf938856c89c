#pragma once

#include <cassert>
#include <optional>
#include <type_traits>

#include "failure/run_failure.hpp"

namespace secplot {

// What an operation without a value of its own hands back when done.
struct Done {};

// What an operation that can fail hands back: its value, or the failure that
// ended it, recorded where it happened.  The caller looks at it and hands a
// failure up unchanged; only the run reports it.  A done outcome costs a
// flag, so the record operations return one on every call.
template <class T = Done>
class [[nodiscard]] Outcome {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    constexpr Outcome() requires std::is_same_v<T, Done>
    = default;
    // A value is a done outcome, a failure a failed one: both convert, so that
    // `return value;` and `return failure;` read as they mean.
    constexpr Outcome(T value) : value_(value) {}
    constexpr Outcome(const RunFailure& failure) : failure_(failure) {}

    [[nodiscard]] constexpr bool failed() const { return failure_.has_value(); }
    // Only of a done outcome, and only of a failed one the failure: a debug
    // build stops at a wrong access, and the compiler refuses one in the plan.
    [[nodiscard]] constexpr T value() const {
        assert(!failed() && "the value of a failed outcome");
        return value_;
    }
    [[nodiscard]] constexpr const RunFailure& failure() const {
        assert(failed() && "the failure of a done outcome");
        return *failure_;
    }

private:
    T value_{};
    std::optional<RunFailure> failure_;
};

// Runs the steps in order while each is done: the outcome of the last, or
// the first failure, unchanged.
template <class... Steps>
constexpr Outcome<> firstFailure(Steps&&... steps) {
    Outcome<> outcome;
    (void)((outcome = steps(), !outcome.failed()) && ...);
    return outcome;
}

}  // namespace secplot
