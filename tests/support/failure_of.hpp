#pragma once

#include <gtest/gtest.h>

#include <string>

#include "failure/outcome.hpp"
#include "failure/run_failure.hpp"
#include "support/expected_report.hpp"

namespace secplot::testing {

// The failure an outcome holds; a test failure when it holds none.
template <class T>
RunFailure failureOf(const Outcome<T>& outcome) {
    if (outcome.failed()) {
        return outcome.failure();
    }
    ADD_FAILURE() << "no failure";
    return RunFailure::withoutUnit({0, ""}, FailureSite{});
}

// The kind and code a failure reports.
inline ReportedCause reportedCauseOf(const RunFailure& failure) {
    return {static_cast<Kind>(kindNumber(failure.kind())), failure.code()};
}

// The value of an outcome that must be done; a test failure naming the
// failure when it is not.
template <class T>
T done(const Outcome<T>& outcome) {
    if (outcome.failed()) {
        ADD_FAILURE() << std::string(outcome.failure().message().text());
        return T{};
    }
    return outcome.value();
}

}  // namespace secplot::testing
