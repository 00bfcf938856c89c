/*
 * Checks what a failure keeps about its unit and how its message is built: the text of the kind
 * followed by the unit's name, cut to 78 characters, while the name is also kept apart and whole.
 * A failure without a unit carries its own text, with kind none, an empty unit name and unit
 * number 0.
 */
#include "failure/run_failure.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "support/expected_report.hpp"

namespace secplot {
namespace {

TEST(RunFailure, AUnitsNameAndAFailuresOwnTextAreKeptApart) {
    const RunFailure onUnit = RunFailure::onUnit({FailureKind::kFileNotFound, 1032}, "POINTS.TXT",
                                                 testing::unit::kPoints, FailureSite{testing::site::kOpen});
    EXPECT_EQ(onUnit.kind(), FailureKind::kFileNotFound);
    EXPECT_EQ(onUnit.code(), 1032);
    EXPECT_EQ(onUnit.unitName(), "POINTS.TXT");
    EXPECT_EQ(onUnit.message().text(), "File not found error in file POINTS.TXT");
    EXPECT_EQ(onUnit.unitNumber(), testing::unit::kPoints);
    EXPECT_EQ(onUnit.site(), testing::site::kOpen);

    // Reported as 2000 + its code.
    const RunFailure withoutUnit = RunFailure::withoutUnit(kNoRoom, FailureSite{testing::site::kStorage});
    EXPECT_EQ(withoutUnit.kind(), FailureKind::kNone);
    EXPECT_EQ(withoutUnit.code(), 2001);
    EXPECT_EQ(withoutUnit.unitName(), "");
    EXPECT_EQ(withoutUnit.unitNumber(), 0);
    EXPECT_EQ(withoutUnit.site(), testing::site::kStorage);
    EXPECT_EQ(withoutUnit.message().text(), "no room in heap ");
}

TEST(RunFailure, TheMessageOfAUnitIsCutTo78CharactersAtTheName) {
    const std::string prefix = "Protected file error in file ";  // 29 characters
    struct Row {
        std::size_t nameLength;
        std::size_t messageLength;
    };
    // The prefix takes 29 characters, which leaves 49 for the name: 29 + 49 = 78 is the longest
    // message kept whole, and a name of 50 loses its last character.
    const Row rows[] = {{0, 29}, {9, 38}, {48, 77}, {49, 78}, {50, 78}, {120, 78}, {kMaxUnitName, 78}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.nameLength);
        std::string name;
        for (std::size_t i = 0; i < row.nameLength; ++i) {
            // Changing letters show that the start of the name is what was kept; with one repeated
            // letter, any part of it would compare equal.
            name.push_back(static_cast<char>('A' + i % 26));
        }
        const RunFailure failure = RunFailure::onUnit({FailureKind::kProtectedFile, 1035}, name,
                                                      testing::unit::kGraph, FailureSite{});
        // The name itself is kept whole; only the message is cut.
        EXPECT_EQ(failure.unitName(), name);
        const std::string message(failure.message().text());
        ASSERT_EQ(message.size(), row.messageLength);
        EXPECT_EQ(message, (prefix + name).substr(0, row.messageLength));
    }
}

}  // namespace
}  // namespace secplot
