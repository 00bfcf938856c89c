/*
 * Lays out a failure report in fixed buffers and writes it piece by piece. reportFailure turns a
 * failure into a code, message and location for reportRunTimeError, which builds the whole report
 * before its first write. The constructor fills each line from left to right through append, using
 * the two five-character number fields.
 */
#include "console/error_report.hpp"

#include <algorithm>
#include <cassert>
#include <charconv>

#include "system/services.hpp"

namespace secplot {
namespace {

constexpr std::string_view kCodeStart = "  Error Code";
constexpr std::string_view kStatusStart = ", Status ";

// The view borrows the array, so a temporary field must be used up within the same full
// expression, as the append calls do.
std::string_view fieldText(const std::array<char, 5>& field) { return {field.data(), field.size()}; }

}  // namespace

std::array<char, 5> decimalField(std::uint16_t value) {
    // Five places hold every 16-bit value.
    std::array<char, 5> digits{};
    const char* const begin = digits.data();
    // The largest value, 65535, fills the array exactly, so the conversion cannot run out of room.
    // For 512 three digits result, copied from offset 2.
    const char* const end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    std::array<char, 5> field{' ', ' ', ' ', ' ', ' '};
    std::copy(begin, end, field.data() + (field.size() - static_cast<std::size_t>(end - begin)));
    return field;
}

std::array<char, 5> hexadecimalField(std::uint16_t value) {
    static constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::array<char, 5> field{' ', '0', '0', '0', '0'};
    // Fills from the right and stops before index 0, which keeps its blank: 0x040B stores B, 0, 4,
    // 0 and gives " 040B".
    for (std::size_t at = field.size(); at > 1; --at) {
        field[at - 1] = kDigits[value & 0xFU];
        value = static_cast<std::uint16_t>(value >> 4);
    }
    return field;
}

void RunTimeErrorReport::append(std::size_t line, std::string_view text) {
    // A reference, so that the addition at the end moves the place where the next text goes.
    std::size_t& length = lengths_[line];
    assert(text.size() <= kMaxLine - length);
    std::copy(text.begin(), text.end(), lines_[line].begin() + static_cast<std::ptrdiff_t>(length));
    length += text.size();
}

RunTimeErrorReport::RunTimeErrorReport(FailureKind kind, std::uint16_t code, std::string_view message,
                                       const ReportLocation& location) {
    assert(message.size() <= kMaxFailureMessage);
    append(0, kLineEnd);

    append(1, kMessageStart);
    append(1, message);
    append(1, kLineEnd);

    append(2, kCodeStart);
    append(2, fieldText(decimalField(code)));
    if (kind != FailureKind::kNone) {
        append(2, kStatusStart);
        append(2, fieldText(hexadecimalField(kindNumber(kind))));
    }
    append(2, kLineEnd);

    // Each label is followed by the value of the same index; values of 0x12 and 1 with the rest
    // zero give "PC = 0012: 0001; SS = 0000, FP = 0000, SP = 0000".
    static constexpr std::array<std::string_view, 5> kLabels = {"PC =", ":", "; SS =", ", FP =", ", SP ="};
    for (std::size_t i = 0; i < kLabels.size(); ++i) {
        append(3, kLabels[i]);
        append(3, fieldText(hexadecimalField(location.values[i])));
    }
    append(3, kLineEnd);
}

void reportRunTimeError(FailureKind kind, std::uint16_t code, std::string_view message,
                        const ReportLocation& location, ConsoleServices& console) {
    const RunTimeErrorReport report(kind, code, message, location);
    for (std::size_t i = 0; i < RunTimeErrorReport::kPieces; ++i) {
        const std::string_view piece = report.piece(i);
        (void)console.writeOutput(piece.data(), piece.size());
    }
}

void reportFailure(const RunFailure& failure, ConsoleServices& console) {
    // Location: where it failed and the unit, the rest zero.
    ReportLocation location;
    location.values[0] = failure.site();
    // A negative unit number shows as its two's complement: -1 prints as FFFF.
    location.values[1] = static_cast<std::uint16_t>(failure.unitNumber());
    reportRunTimeError(failure.kind(), failure.code(), failure.message().text(), location, console);
}

}  // namespace secplot
