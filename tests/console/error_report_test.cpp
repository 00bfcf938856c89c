#include "console/error_report.hpp"

#include <gtest/gtest.h>

#include <string>

#include "failure/run_failure.hpp"
#include "support/fake_services.hpp"

namespace secplot {
namespace {

using testing::FakeConsoleServices;

std::string text(const std::array<char, 5>& field) { return {field.data(), field.size()}; }

TEST(ReportFormats, DecimalIsFiveCharactersRightAligned) {
    const std::pair<std::uint16_t, const char*> rows[] = {
        {0, "    0"}, {7, "    7"}, {1035, " 1035"}, {2136, " 2136"}, {9999, " 9999"}, {65535, "65535"},
    };
    for (const auto& [value, expected] : rows) {
        EXPECT_EQ(text(decimalField(value)), expected) << value;
    }
}

TEST(ReportFormats, HexadecimalIsABlankAndFourUpperCaseDigits) {
    const std::pair<std::uint16_t, const char*> rows[] = {
        {0, " 0000"}, {11, " 000B"}, {8, " 0008"}, {0xABCD, " ABCD"}, {0xFFFF, " FFFF"},
    };
    for (const auto& [value, expected] : rows) {
        EXPECT_EQ(text(hexadecimalField(value)), expected) << value;
    }
}

TEST(ReportMessage, UnitNameIsCutSoTheMessageIsAtMost78Characters) {
    const std::string prefix = "Protected file error in file ";  // 29 characters
    struct Row {
        std::size_t nameLength;
        std::size_t messageLength;
    };
    const Row rows[] = {{9, 38}, {49, 78}, {50, 78}, {120, 78}, {0, 29}};
    for (const Row& row : rows) {
        std::string name;
        for (std::size_t i = 0; i < row.nameLength; ++i) {
            name.push_back(static_cast<char>('A' + i % 26));
        }
        std::array<char, kMaxReportMessage> message{};
        const std::size_t length = unitFailureMessage(FailureKind::kProtectedFile, name, message);
        ASSERT_EQ(length, row.messageLength) << row.nameLength;
        EXPECT_EQ(std::string(message.data(), length), (prefix + name).substr(0, 78));
    }
}

TEST(Report, ProtectedGraphFile) {
    FakeConsoleServices console;
    ReportLocation location;
    location.values = {0x0104, 0x000A, 0, 0, 0};
    reportRunTimeError(FailureKind::kProtectedFile, 1035, "Protected file error in file GRAPH.TXT", location,
                       console);
    EXPECT_EQ(console.output,
              "\r\n"
              "? Error: Protected file error in file GRAPH.TXT\r\n"
              "  Error Code 1035, Status  000B\r\n"
              "PC = 0104: 000A; SS = 0000, FP = 0000, SP = 0000\r\n");
    EXPECT_EQ(console.writes, 4U);
}

TEST(Report, FailureWithoutAUnitHasNoStatus) {
    FakeConsoleServices console;
    reportFailure(RunFailure::withoutUnit(2136, "REAL Indefinite (uninitialized or previous error)", 0x0303),
                  console);
    EXPECT_EQ(console.output,
              "\r\n"
              "? Error: REAL Indefinite (uninitialized or previous error)\r\n"
              "  Error Code 2136\r\n"
              "PC = 0303: 0000; SS = 0000, FP = 0000, SP = 0000\r\n");
}

TEST(Report, WordsKeepTheirTrailingBlank) {
    FakeConsoleServices console;
    reportFailure(RunFailure::withoutUnit(2001, "no room in heap ", 0x0108), console);
    EXPECT_EQ(console.output.substr(0, 29), "\r\n? Error: no room in heap \r\n");
}

TEST(Report, FailureOnAUnit) {
    FakeConsoleServices console;
    reportFailure(RunFailure::onUnit(FailureKind::kDeviceFull, 1028, "USER", 0, 0x0201), console);
    EXPECT_EQ(console.output,
              "\r\n"
              "? Error: Device full error in file USER\r\n"
              "  Error Code 1028, Status  0008\r\n"
              "PC = 0201: 0000; SS = 0000, FP = 0000, SP = 0000\r\n");
}

TEST(Report, AFailingPieceIsSkippedAndTheNextStillWritten) {
    FakeConsoleServices console;
    console.plan->rule = testing::failingNth(testing::Call::kConsoleWrite, 1, SysResult::full());
    reportFailure(RunFailure::onUnit(FailureKind::kFileNotFound, 1032, "POINTS.TXT", 20, 0x0102), console);
    EXPECT_EQ(console.writes, 4U);
    EXPECT_EQ(console.output,
              "\r\n"
              "  Error Code 1032, Status  000A\r\n"
              "PC = 0102: 0014; SS = 0000, FP = 0000, SP = 0000\r\n");
}

}  // namespace
}  // namespace secplot
