#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "failure/failure_kind.hpp"

namespace secplot {

class ConsoleServices;
class RunFailure;

inline constexpr std::size_t kMaxReportMessage = 78;

// 5 characters: the digits right-aligned in blanks ("    0", " 1035").
std::array<char, 5> decimalField(std::uint16_t value);
// 5 characters: a blank and 4 upper-case hexadecimal digits (" 000B").
std::array<char, 5> hexadecimalField(std::uint16_t value);

// The five values of the location line.  Stable diagnostic values, never
// machine addresses: the same failure always prints the same line.
struct ReportLocation {
    std::array<std::uint16_t, 5> values{};
};

// A report's text: at most 78 characters of message, a line end before and
// after each of the three lines.
class RunTimeErrorReport {
public:
    static constexpr std::size_t kMaxLine = 96;

    RunTimeErrorReport(FailureKind kind, std::uint16_t code, std::string_view message,
                       const ReportLocation& location);

    // The pieces in the order they are written: CR LF, then the three lines.
    [[nodiscard]] std::string_view piece(std::size_t index) const {
        return {lines_.at(index).data(), lengths_.at(index)};
    }
    static constexpr std::size_t kPieces = 4;

private:
    void append(std::size_t line, std::string_view text);

    std::array<std::array<char, kMaxLine>, kPieces> lines_{};
    std::array<std::size_t, kPieces> lengths_{};
};

// The message of a failure on a unit: the kind's name, " error in file " and
// the unit name, the name cut so that the whole is at most 78 characters.
std::size_t unitFailureMessage(FailureKind kind, std::string_view unitName,
                               std::array<char, kMaxReportMessage>& message);

// Writes the report straight to standard output, one write per piece; a piece
// that cannot be written is skipped and the next one still written.
void reportRunTimeError(FailureKind kind, std::uint16_t code, std::string_view message,
                        const ReportLocation& location, ConsoleServices& console);

// The report for a caught failure.
void reportFailure(const RunFailure& failure, ConsoleServices& console);

}  // namespace secplot
