/*
 * Builds the pieces of the expected error report as text, and recognises its location line. A
 * system error number becomes a kind through one table, and a kind becomes its words through
 * another. The number fields are formatted first and the report lines are joined from them, so a
 * change to a field's width or leading blank shows in each line that uses it.
 */
#include "support/expected_report.hpp"

#include <array>
#include <regex>

#include "support/expected_run.hpp"

namespace secplot::testing {

std::string_view kindName(int kind) {
    // The empty first entry lets a kind serve directly as the index.
    static constexpr std::array<std::string_view, 19> kNames = {
        "",
        "Hard data",
        "Device name",
        "Operation",
        "File system",
        "Device offline",
        "Lost file",
        "File name",
        "Device full",
        "Unknown device",
        "File not found",
        "Protected file",
        "File in use",
        "File not open",
        "Data format",
        "Line too long",
        "Locking",
        "List directed",
        "Blocking",
    };
    // A kind outside the table gives an empty name; the range test keeps at() from throwing.
    return kind >= 1 && kind <= 18 ? kNames.at(static_cast<std::size_t>(kind)) : std::string_view{};
}

int kindOfSystemError(int error) {
    // Raising kLastSystemError without adding entries would still compile, with kind 0 in the new
    // places.
    static constexpr std::array<int, kLastSystemError + 1> kKinds = {
        4,                // 0 none given: File system
        3,                // 1 invalid function: Operation
        10, 10,           // 2, 3 file or path not found: File not found
        4,                // 4 too many open files
        11,               // 5 access denied: Protected file
        4,  4,  4, 4, 4,  // 6 to 10 invalid handle, memory and environment errors
        14,               // 11 invalid format: Data format
        4,                // 12 invalid access code
        14,               // 13 invalid data: Data format
        4,                // 14 reserved
        9,                // 15 invalid drive: Unknown device
        4,  4,  4,        // 16 to 18
    };
    // A number above 18 throws std::out_of_range, as does a negative one, which converts to a huge
    // index.
    return kKinds.at(static_cast<std::size_t>(error));
}

ReportedCause systemErrorCause(int error) {
    // Error 5 gives kind 11 and code 1035.
    return {static_cast<Kind>(kindOfSystemError(error)), static_cast<std::uint16_t>(1030 + error)};
}

std::uint16_t unitNumberOf(std::string_view unitName) {
    if (unitName == kGraphName) {
        return unit::kGraph;
    }
    return unitName == kPointsName ? unit::kPoints : unit::kConsole;
}

std::string hexDigits(std::uint64_t value, int digits) {
    static constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::string text;
    // Starts at the highest digit wanted: 4 digits shift by 12, 8, 4, 0, so 11 gives 000B. More
    // than 16 digits would shift past the value's 64 bits.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        text += kDigits[(value >> shift) & 0xFU];
    }
    return text;
}

std::string hexadecimalField(std::uint16_t value) {
    std::string field = " ";
    field += hexDigits(value, 4);
    return field;
}

std::string decimalField(std::uint16_t value) {
    const std::string digits = std::to_string(value);
    // The subtraction can't wrap, since 65535, the largest value, has 5 digits.
    return std::string(5 - digits.size(), ' ') + digits;
}

std::string unitReportHead(int kind, std::string_view unitName, std::uint16_t code) {
    std::string text = "\r\n? Error: ";
    text += kindName(kind);
    text += " error in file ";
    text += unitName;
    text += "\r\n  Error Code";
    text += decimalField(code);
    text += ", Status ";
    // The status is the kind again, in hexadecimal; the field's own blank makes two after the
    // word.
    text += hexadecimalField(static_cast<std::uint16_t>(kind));
    text += "\r\n";
    return text;
}

std::string locationLine(std::uint16_t site, std::uint16_t unit) {
    return "PC =" + hexadecimalField(site) + ":" + hexadecimalField(unit) + "; SS =" + hexadecimalField(0) +
           ", FP =" + hexadecimalField(0) + ", SP =" + hexadecimalField(0) + "\r\n";
}

bool isLocationLine(std::string_view line) {
    // Static, so the pattern is compiled once, on the first call.
    static const std::regex kShape(
        "PC = [0-9A-F]{4}: [0-9A-F]{4}; SS = [0-9A-F]{4}, FP = [0-9A-F]{4}, SP = [0-9A-F]{4}\r\n");
    // The whole line must match, CR LF included.
    return std::regex_match(line.begin(), line.end(), kShape);
}

}  // namespace secplot::testing
