/*
 * Checks failure kinds against the expectation tables of the test support: the name of each kind
 * from 1 to 18, and the kind and code into which a system error number or a full device is turned.
 */
#include "failure/failure_kind.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "support/expected_report.hpp"

namespace secplot {
namespace {

TEST(FailureKind, Names) {
    for (int kind = 1; kind <= 18; ++kind) {
        EXPECT_EQ(failureKindName(static_cast<FailureKind>(kind)), testing::kindName(kind)) << kind;
    }
    // Zero and 19 lie just outside the named range; both give an empty name.
    EXPECT_EQ(failureKindName(FailureKind::kNone), "");
    EXPECT_EQ(failureKindName(static_cast<FailureKind>(19)), "");
}

TEST(FailureCause, SystemErrorNumbersMapOntoKinds) {
    for (int error = 0; error <= testing::kLastSystemError; ++error) {
        const FailureCause cause = causeOfFailedRequest(SysResult::refused(static_cast<SystemError>(error)));
        EXPECT_EQ(kindNumber(cause.kind), testing::kindOfSystemError(error)) << "error " << error;
        EXPECT_EQ(cause.code, testing::systemErrorCause(error).code) << "error " << error;
    }
    const FailureCause full = causeOfFailedRequest(SysResult::full());
    EXPECT_EQ(kindNumber(full.kind), static_cast<int>(testing::cause::kDeviceFull.kind));
    EXPECT_EQ(full.code, testing::cause::kDeviceFull.code);
}

}  // namespace
}  // namespace secplot
