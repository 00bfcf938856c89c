/*
 * Checks at compile time that a done outcome gives its value, and at run time that asking an
 * outcome for the side it does not hold ends a debug build.
 */
#include "failure/outcome.hpp"

#include <gtest/gtest.h>

#include "failure/run_failure.hpp"
#include "support/expected_report.hpp"

namespace secplot {
namespace {

// A right access works where the plan is computed, by the compiler.
static_assert(Outcome<int>{7}.value() == 7);
static_assert(!Outcome<>{}.failed());

TEST(OutcomeDeathTest, AWrongAccessStopsADebugBuild) {
#if defined(NDEBUG)
    GTEST_SKIP() << "assertions are compiled out (NDEBUG)";
#elif !GTEST_HAS_DEATH_TEST
    GTEST_SKIP() << "no death tests here (no fork)";
#else
    const Outcome<int> failed = RunFailure::withoutUnit(kNoRoom, FailureSite{testing::site::kStorage});
    EXPECT_EQ(failed.failure().code(), 2001);
    // The cast to void drops the result, so nothing but the access itself can end the process.
    EXPECT_DEATH((void)failed.value(), "the value of a failed outcome");
    const Outcome<int> done = 7;
    EXPECT_EQ(done.value(), 7);
    EXPECT_DEATH((void)done.failure(), "the failure of a done outcome");
#endif
}

}  // namespace
}  // namespace secplot
