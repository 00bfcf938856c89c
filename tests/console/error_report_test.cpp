/*
 * Checks the text of a failure report at two levels: the five-character number fields on their
 * own, then whole reports compared byte for byte. Each report case builds a RunFailure, passes it
 * to reportFailure with a fake console, and compares what the console collected. A fresh console
 * per case keeps output, write count and planned refusal from reaching the next one.
 */
#include "console/error_report.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "failure/run_failure.hpp"
#include "support/expected_report.hpp"
#include "support/fake_services.hpp"

namespace secplot {
namespace {

using testing::Call;
using testing::failingNth;
using testing::FakeConsoleServices;
namespace site = testing::site;
namespace unit = testing::unit;

// The field is a bare array with no terminating zero in its type, so the length is passed along;
// padding blanks stay in the string and are compared too.
std::string text(const std::array<char, 5>& field) { return {field.data(), field.size()}; }

TEST(ReportFormats, DecimalIsFiveCharactersRightAligned) {
    // 65535, the largest 16-bit value, fills all five places, so no value can overflow the field.
    const std::pair<std::uint16_t, const char*> rows[] = {
        {0, "    0"}, {7, "    7"}, {1035, " 1035"}, {2136, " 2136"}, {9999, " 9999"}, {65535, "65535"},
    };
    for (const auto& [value, expected] : rows) {
        EXPECT_EQ(text(decimalField(value)), expected) << value;
    }
}

TEST(ReportFormats, HexadecimalIsABlankAndFourUpperCaseDigits) {
    // Four digits hold every 16-bit value, so the leading blank is there even for FFFF, unlike the
    // decimal field.
    const std::pair<std::uint16_t, const char*> rows[] = {
        {0, " 0000"}, {11, " 000B"}, {8, " 0008"}, {0xABCD, " ABCD"}, {0xFFFF, " FFFF"},
    };
    for (const auto& [value, expected] : rows) {
        EXPECT_EQ(text(hexadecimalField(value)), expected) << value;
    }
}

TEST(Report, ThreeLinesAfterALineEndEachWrittenOnItsOwn) {
    // A std::string, so that in each case the adjacent literals join first and + then appends this
    // tail once.
    const std::string locationTail = "; SS = 0000, FP = 0000, SP = 0000\r\n";
    // 60 characters: the message keeps 78 - 29 of them.
    std::string longName;
    // Runs through the alphabet twice and on to H (26 + 26 + 8); the 49 characters that are kept
    // end at the second W.
    for (char c = 'A'; longName.size() < 60; c = c == 'Z' ? 'A' : static_cast<char>(c + 1)) {
        longName.push_back(c);
    }
    struct Case {
        const char* what;
        RunFailure failure;
        // Counted from 0: write 0 is the leading line end, 1 the message, 2 the code line, 3 the
        // location line.
        std::size_t failingWrite;  // SIZE_MAX: none
        std::string expected;
    };
    // A failure without a unit prints its number plus 2000 (136 gives 2136, 1 gives 2001), while
    // one on a unit prints its code unchanged. Without a unit the Status part is missing and the
    // number after the PC colon is 0000, which the console's unit shows as well, so only the
    // Status tells those two apart.
    const Case cases[] = {
        {"protected graph file",
         RunFailure::onUnit({FailureKind::kProtectedFile, 1035}, "GRAPH.TXT", unit::kGraph,
                            FailureSite{site::kWrite}),
         SIZE_MAX,
         "\r\n"
         "? Error: Protected file error in file GRAPH.TXT\r\n"
         "  Error Code 1035, Status  000B\r\n"
         "PC = 0104: 000A" +
             locationTail},
        {"the console, as USER",
         RunFailure::onUnit({FailureKind::kDeviceFull, 1028}, "USER", unit::kConsole,
                            FailureSite{site::kConsoleWrite}),
         SIZE_MAX,
         "\r\n"
         "? Error: Device full error in file USER\r\n"
         "  Error Code 1028, Status  0008\r\n"
         "PC = 0201: 0000" +
             locationTail},
        {"a failure without a unit has no status",
         RunFailure::withoutUnit({136, "REAL Indefinite (uninitialized or previous error)"},
                                 FailureSite{site::kLevel}),
         SIZE_MAX,
         "\r\n"
         "? Error: REAL Indefinite (uninitialized or previous error)\r\n"
         "  Error Code 2136\r\n"
         "PC = 0303: 0000" +
             locationTail},
        {"words keep their trailing blank",
         RunFailure::withoutUnit({1, "no room in heap "}, FailureSite{site::kStorage}), SIZE_MAX,
         "\r\n"
         "? Error: no room in heap \r\n"
         "  Error Code 2001\r\n"
         "PC = 0108: 0000" +
             locationTail},
        {"a long name is cut to a message of 78 characters",
         RunFailure::onUnit({FailureKind::kProtectedFile, 1035}, longName, unit::kPoints,
                            FailureSite{site::kWrite}),
         SIZE_MAX,
         "\r\n"
         "? Error: Protected file error in file " +
             longName.substr(0, 49) +
             "\r\n"
             "  Error Code 1035, Status  000B\r\n"
             "PC = 0104: 0014" +
             locationTail},
        {"a failing piece is skipped and the next still written",
         RunFailure::onUnit({FailureKind::kFileNotFound, 1032}, "POINTS.TXT", unit::kPoints,
                            FailureSite{site::kOpen}),
         1,
         "\r\n"
         "  Error Code 1032, Status  000A\r\n"
         "PC = 0102: 0014" +
             locationTail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeConsoleServices console;
        if (c.failingWrite != SIZE_MAX) {
            console.plan->rule = failingNth(Call::kConsoleWrite, c.failingWrite, SysResult::full());
        }
        reportFailure(c.failure, console);
        EXPECT_EQ(console.output, c.expected);
        // Holds for the refused write as well: it counts as one of the four and is not tried
        // again.
        EXPECT_EQ(console.writes, 4U);
    }
}

}  // namespace
}  // namespace secplot
