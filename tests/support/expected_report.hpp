#pragma once

// The run-time error report as the rules write it, for the tests that check
// one: the kind names of the report's table, the two number fields, the
// message and code lines.  Nothing here comes from the program's own tables.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace secplot::testing {

// The numbers of the failure kinds that the program's operations produce
// (File not open only on output to a unit not connected, which no run makes).
enum class Kind : std::uint8_t {
    kOperation = 3,
    kFileSystem = 4,
    kDeviceFull = 8,
    kUnknownDevice = 9,
    kFileNotFound = 10,
    kProtectedFile = 11,
    kFileNotOpen = 13,
    kDataFormat = 14,
};

// The text of kind 1 to 18, as the report's table gives it.
std::string_view kindName(int kind);

// What the report of a failure on a unit shows: its kind and code.
struct ReportedCause {
    Kind kind;
    std::uint16_t code;

    friend bool operator==(const ReportedCause&, const ReportedCause&) = default;
    friend void PrintTo(const ReportedCause& cause, std::ostream* out) {
        *out << kindName(static_cast<int>(cause.kind)) << ", code " << cause.code;
    }
};

// The causes the manual's DIAGNOSTICS lists, with their kinds and codes:
// 1030 + the system's error number, or 1028 for a write not completed.
namespace cause {
inline constexpr ReportedCause kInvalidFunction{Kind::kOperation, 1031};
inline constexpr ReportedCause kNoHandleFree{Kind::kFileSystem, 1034};
inline constexpr ReportedCause kInvalidHandle{Kind::kFileSystem, 1036};
inline constexpr ReportedCause kOtherError{Kind::kFileSystem, 1030};
inline constexpr ReportedCause kDeviceFull{Kind::kDeviceFull, 1028};
inline constexpr ReportedCause kUnknownDevice{Kind::kUnknownDevice, 1045};
inline constexpr ReportedCause kFileNotFound{Kind::kFileNotFound, 1032};
inline constexpr ReportedCause kPathNotFound{Kind::kFileNotFound, 1033};
inline constexpr ReportedCause kAccessDenied{Kind::kProtectedFile, 1035};
inline constexpr ReportedCause kBadFormat{Kind::kDataFormat, 1041};
inline constexpr ReportedCause kInvalidData{Kind::kDataFormat, 1043};
// Output on a unit not connected: its own kind, the code of an invalid handle.
inline constexpr ReportedCause kNotConnected{Kind::kFileNotOpen, 1036};
}  // namespace cause

// The system error numbers that the table of system errors lists: 0 to 18.
inline constexpr int kLastSystemError = 18;

// The kind that a request refused with system error number 0 to 18 reports
// (its code is 1030 + the number), as the table of system errors gives it.
int kindOfSystemError(int error);
// What such a request reports: that kind, and code 1030 + the number.
ReportedCause systemErrorCause(int error);

// The last `digits` upper-case hexadecimal digits of `value`, leading zeros
// kept: the one hexadecimal formatter of the tests, fields and messages alike.
std::string hexDigits(std::uint64_t value, int digits);
// " 000B": a blank and 4 upper-case hexadecimal digits.
std::string hexadecimalField(std::uint16_t value);
// "    0" / " 1035": right-aligned digits in 5 characters.
std::string decimalField(std::uint16_t value);

// CR LF, the message line and the code line of a report on a unit (a file,
// or USER for the console), the status part included.
std::string unitReportHead(int kind, std::string_view unitName, std::uint16_t code);
inline std::string unitReportHead(Kind kind, std::string_view unitName, std::uint16_t code) {
    return unitReportHead(static_cast<int>(kind), unitName, code);
}
inline std::string unitReportHead(ReportedCause cause, std::string_view unitName) {
    return unitReportHead(cause.kind, unitName, cause.code);
}

// The location line's first two values: where the run failed (the failing
// request, numbered as the manual's DIAGNOSTICS lists them) and the unit.
// The sites after kClose and the last three are of reports that no run of
// the fixed plot gives: a unit's storage, output on a unit not connected, a
// record's storage, and the arithmetic faults of the curve.
namespace site {
inline constexpr std::uint16_t kProbe = 0x0101;  // existence test
inline constexpr std::uint16_t kOpen = 0x0102;
inline constexpr std::uint16_t kCreate = 0x0103;
inline constexpr std::uint16_t kWrite = 0x0104;
inline constexpr std::uint16_t kPosition = 0x0105;  // position query
inline constexpr std::uint16_t kCut = 0x0106;
inline constexpr std::uint16_t kClose = 0x0107;
inline constexpr std::uint16_t kStorage = 0x0108;
inline constexpr std::uint16_t kNotConnected = 0x0109;
inline constexpr std::uint16_t kRecordRoom = 0x010A;
inline constexpr std::uint16_t kConsoleWrite = 0x0201;  // console output
inline constexpr std::uint16_t kConsoleRead = 0x0202;   // console input
inline constexpr std::uint16_t kCurve = 0x0301;
inline constexpr std::uint16_t kAbscissa = 0x0302;
inline constexpr std::uint16_t kLevel = 0x0303;
}  // namespace site
namespace unit {
inline constexpr std::uint16_t kGraph = 10;   // 000A
inline constexpr std::uint16_t kPoints = 20;  // 0014
inline constexpr std::uint16_t kConsole = 0;  // also no unit
}  // namespace unit

// The name of the console in a report on it.
inline constexpr std::string_view kConsoleName = "USER";

// The number a report shows for the unit of that name: GRAPH.TXT's, POINTS.TXT's,
// or the console's for any other.
std::uint16_t unitNumberOf(std::string_view unitName);

// The location line of a failure at `site` on unit `unit` (0 for the
// console and for no unit): the program shows those two and zeros.
std::string locationLine(std::uint16_t site, std::uint16_t unit);

// True when `line` is a location line: "PC =" h ":" h "; SS =" h ", FP =" h
// ", SP =" h CR LF, each h a blank and 4 upper-case hexadecimal digits.
bool isLocationLine(std::string_view line);

}  // namespace secplot::testing
