#include "console/error_report.hpp"

#include <algorithm>

#include "failure/run_failure.hpp"
#include "system/services.hpp"

namespace secplot {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kMessageStart = "? Error: ";
constexpr std::string_view kFileJoin = " error in file ";
constexpr std::string_view kCodeStart = "  Error Code";
constexpr std::string_view kStatusStart = ", Status ";

std::string_view fieldText(const std::array<char, 5>& field) { return {field.data(), field.size()}; }

}  // namespace

std::array<char, 5> decimalField(std::uint16_t value) {
    std::array<char, 5> field{' ', ' ', ' ', ' ', ' '};
    std::size_t at = field.size();
    do {
        field.at(--at) = static_cast<char>('0' + value % 10);
        value = static_cast<std::uint16_t>(value / 10);
    } while (value != 0 && at > 0);
    return field;
}

std::array<char, 5> hexadecimalField(std::uint16_t value) {
    static constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::array<char, 5> field{' ', '0', '0', '0', '0'};
    for (std::size_t at = field.size(); at > 1; --at) {
        field.at(at - 1) = kDigits[value & 0xFU];
        value = static_cast<std::uint16_t>(value >> 4);
    }
    return field;
}

void RunTimeErrorReport::append(std::size_t line, std::string_view text) {
    std::size_t& length = lengths_.at(line);
    const std::size_t take = std::min(text.size(), kMaxLine - length);
    std::copy_n(text.begin(), take, lines_.at(line).begin() + static_cast<std::ptrdiff_t>(length));
    length += take;
}

RunTimeErrorReport::RunTimeErrorReport(FailureKind kind, std::uint16_t code, std::string_view message,
                                       const ReportLocation& location) {
    append(0, kLineEnd);

    append(1, kMessageStart);
    append(1, message.substr(0, kMaxReportMessage));
    append(1, kLineEnd);

    append(2, kCodeStart);
    append(2, fieldText(decimalField(code)));
    if (kind != FailureKind::kNone) {
        append(2, kStatusStart);
        append(2, fieldText(hexadecimalField(kindNumber(kind))));
    }
    append(2, kLineEnd);

    static constexpr std::array<std::string_view, 5> kLabels = {"PC =", ":", "; SS =", ", FP =", ", SP ="};
    for (std::size_t i = 0; i < kLabels.size(); ++i) {
        append(3, kLabels.at(i));
        append(3, fieldText(hexadecimalField(location.values.at(i))));
    }
    append(3, kLineEnd);
}

std::size_t unitFailureMessage(FailureKind kind, std::string_view unitName,
                               std::array<char, kMaxReportMessage>& message) {
    std::size_t length = 0;
    for (const std::string_view part : {failureKindName(kind), kFileJoin, unitName}) {
        const std::size_t take = std::min(part.size(), message.size() - length);
        std::copy_n(part.begin(), take, message.begin() + static_cast<std::ptrdiff_t>(length));
        length += take;
    }
    return length;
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
    // Location: the failing operation and unit, the rest zero.
    ReportLocation location;
    location.values[0] = failure.operation();
    location.values[1] = static_cast<std::uint16_t>(failure.unitNumber());
    if (failure.kind() == FailureKind::kNone) {
        reportRunTimeError(FailureKind::kNone, failure.code(), failure.text(), location, console);
        return;
    }
    std::array<char, kMaxReportMessage> message{};
    const std::size_t length = unitFailureMessage(failure.kind(), failure.text(), message);
    reportRunTimeError(failure.kind(), failure.code(), {message.data(), length}, location, console);
}

}  // namespace secplot
