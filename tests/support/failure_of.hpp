#pragma once

#include <gtest/gtest.h>

#include "failure/run_failure.hpp"

namespace secplot::testing {

// The RunFailure that `action` throws; a test failure when it throws none.
template <typename Action>
RunFailure failureOf(Action action) {
    try {
        action();
    } catch (const RunFailure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no failure";
    return RunFailure::withoutUnit({0, ""}, 0);
}

}  // namespace secplot::testing
