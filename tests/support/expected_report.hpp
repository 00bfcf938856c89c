#pragma once

// The run-time error report as the rules write it, for the tests that check
// one: the kind names of the report's table, the two number fields, the
// message and code lines.  Nothing here comes from the program's own tables.

#include <cstdint>
#include <string>
#include <string_view>

namespace secplot::testing {

// The numbers of the failure kinds that the program's operations produce.
enum class Kind : std::uint8_t {
    kOperation = 3,
    kFileSystem = 4,
    kDeviceFull = 8,
    kUnknownDevice = 9,
    kFileNotFound = 10,
    kProtectedFile = 11,
    kDataFormat = 14,
};

// The text of kind 1 to 18, as the report's table gives it.
std::string_view kindName(int kind);

// The kind that a request refused with system error number 0 to 18 reports
// (its code is 1030 + the number), as the table of system errors gives it.
int kindOfSystemError(int error);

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

// The location line of a failure at `site` on unit `unit` (0 for the
// console and for no unit): the program shows those two and zeros.
std::string locationLine(std::uint16_t site, std::uint16_t unit);

// True when `line` is a location line: "PC =" h ":" h "; SS =" h ", FP =" h
// ", SP =" h CR LF, each h a blank and 4 upper-case hexadecimal digits.
bool isLocationLine(std::string_view line);

}  // namespace secplot::testing
