#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "failure/failure_kind.hpp"
#include "failure/run_failure.hpp"

namespace secplot {

class ConsoleServices;

// 5 characters: the digits right-aligned in blanks ("    0", "  512").
std::array<char, 5> decimalField(std::uint16_t value);
// 5 characters: a blank and 4 upper-case hexadecimal digits (" 000B").
std::array<char, 5> hexadecimalField(std::uint16_t value);

// The five values of the location line.  Stable diagnostic values, never
// machine addresses: the same failure always prints the same line.
struct ReportLocation {
    std::array<std::uint16_t, 5> values{};
};

// A report's text: a line end, then three lines, each ended by a line end.
// The message is at most kMaxFailureMessage characters.
class RunTimeErrorReport {
    static constexpr std::string_view kLineEnd = "\r\n";
    static constexpr std::string_view kMessageStart = "? Error: ";

public:
    // The message line is the longest.
    static constexpr std::size_t kMaxLine = kMessageStart.size() + kMaxFailureMessage + kLineEnd.size();

    RunTimeErrorReport(FailureKind kind, std::uint16_t code, std::string_view message,
                       const ReportLocation& location);

    // The pieces in the order they are written: CR LF, then the three lines.
    [[nodiscard]] std::string_view piece(std::size_t index) const {
        return {lines_[index].data(), lengths_[index]};
    }
    static constexpr std::size_t kPieces = 4;

private:
    void append(std::size_t line, std::string_view text);

    std::array<std::array<char, kMaxLine>, kPieces> lines_{};
    std::array<std::size_t, kPieces> lengths_{};
};

// Writes the report straight to standard output, one write per piece; a piece
// that cannot be written is skipped and the next one still written.  The
// message is at most kMaxFailureMessage characters.
void reportRunTimeError(FailureKind kind, std::uint16_t code, std::string_view message,
                        const ReportLocation& location, ConsoleServices& console);

// The report of a run's failure.
void reportFailure(const RunFailure& failure, ConsoleServices& console);

}  // namespace secplot
