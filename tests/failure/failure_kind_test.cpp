#include "failure/failure_kind.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace secplot {
namespace {

TEST(FailureKind, Names) {
    const std::pair<std::uint8_t, const char*> rows[] = {
        {1, "Hard data"},      {2, "Device name"},     {3, "Operation"},       {4, "File system"},
        {5, "Device offline"}, {6, "Lost file"},       {7, "File name"},       {8, "Device full"},
        {9, "Unknown device"}, {10, "File not found"}, {11, "Protected file"}, {12, "File in use"},
        {13, "File not open"}, {14, "Data format"},    {15, "Line too long"},  {16, "Locking"},
        {17, "List directed"}, {18, "Blocking"},
    };
    for (const auto& [kind, name] : rows) {
        EXPECT_EQ(failureKindName(static_cast<FailureKind>(kind)), name) << int{kind};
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
