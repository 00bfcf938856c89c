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
    EXPECT_EQ(failureKindName(FailureKind::kNone), "");
    EXPECT_EQ(failureKindName(static_cast<FailureKind>(19)), "");
}

TEST(FailureCause, SystemErrorNumbersMapOntoKinds) {
    struct Row {
        std::uint16_t error;
        std::uint8_t kind;
    };
    const Row rows[] = {{0, 4},  {1, 3},  {2, 10}, {3, 10}, {4, 4},   {5, 11}, {6, 4},
                        {7, 4},  {8, 4},  {9, 4},  {10, 4}, {11, 14}, {12, 4}, {13, 14},
                        {14, 4}, {15, 9}, {16, 4}, {17, 4}, {18, 4}};
    for (const Row& row : rows) {
        const FailureCause cause =
            causeOfFailedRequest(SysResult::refused(static_cast<SystemError>(row.error)));
        EXPECT_EQ(kindNumber(cause.kind), row.kind) << "error " << row.error;
        EXPECT_EQ(cause.code, 1030 + row.error) << "error " << row.error;
    }
    const FailureCause full = causeOfFailedRequest(SysResult::full());
    EXPECT_EQ(kindNumber(full.kind), 8);
    EXPECT_EQ(full.code, 1028);
}

}  // namespace
}  // namespace secplot
