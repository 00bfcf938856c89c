/*
 * Builds the expected text of an error report and judges the shape of what the program wrote. The
 * report head is put together from the two number fields, while the location line is matched by
 * pattern only. For POINTS.TXT the bytes are split into records, then the head, point rows and
 * foot are checked in turn, and the first mismatch is returned as a message.
 */
#include "end_to_end/expected_output.hpp"

#include <regex>

namespace secplot::e2e {
namespace {

// A field of width 7 with 2 decimals: blanks, an optional minus, digits with
// no leading zero, the point, two decimals; or seven asterisks.
bool isFixedField(std::string_view field) {
    // The digits before the point may be missing, so "   -.50" matches while "   0.50" does not.
    static const std::regex kShape(R"( *-?([1-9][0-9]*)?\.[0-9]{2})");
    return field.size() == 7 && (field == "*******" || std::regex_match(field.begin(), field.end(), kShape));
}

}  // namespace

std::string decimalField(std::uint16_t value) {
    std::string digits = std::to_string(value);
    // A 16-bit value has at most five digits, so the subtraction cannot wrap; 1034 gives " 1034".
    return std::string(5 - digits.size(), ' ') + digits;
}

std::string hexadecimalField(std::uint16_t value) {
    static constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::string field = " ";
    // Highest four bits first, so leading zeros stay: 1034 gives " 040A".
    for (int shift = 12; shift >= 0; shift -= 4) {
        field += kDigits[(value >> shift) & 0xFU];
    }
    return field;
}

std::string unitReportHead(FailureKind kind, std::string_view unitName, std::uint16_t code) {
    std::string text(kLineEnd);
    text += "? Error: ";
    text += failureKindName(kind);
    text += " error in file ";
    text += unitName;
    text += kLineEnd;
    text += "  Error Code";
    text += decimalField(code);
    text += ", Status ";
    text += hexadecimalField(kindNumber(kind));
    text += kLineEnd;
    return text;
}

bool isLocationLine(std::string_view line) {
    static const std::regex kShape(
        "PC = [0-9A-F]{4}: [0-9A-F]{4}; SS = [0-9A-F]{4}, FP = [0-9A-F]{4}, SP = [0-9A-F]{4}\r\n");
    // The whole text must match, so bytes after the line end fail too.
    return std::regex_match(line.begin(), line.end(), kShape);
}

// Malformed bytes give an empty list, just as empty input does.
std::vector<std::string> splitRecords(std::string_view bytes) {
    std::vector<std::string> records;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find(kLineEnd);
        if (end == std::string_view::npos) {
            return {};
        }
        const std::string_view record = bytes.substr(0, end);
        // A lone CR or LF inside a record, as in "a\rb\r\n", spoils the whole split.
        if (record.find_first_of("\r\n") != std::string_view::npos) {
            return {};
        }
        records.emplace_back(record);
        bytes.remove_prefix(end + kLineEnd.size());
    }
    return records;
}

bool isPointRowShape(std::string_view row) {
    // The widths 2 + 7 + 2 + 7 + 2 make 20; testing the size first keeps each substr in range.
    return row.size() == 20 && row.substr(0, 2) == " |" && isFixedField(row.substr(2, 7)) &&
           row.substr(9, 2) == " |" && isFixedField(row.substr(11, 7)) && row.substr(18, 2) == " |";
}

std::string pointsStructureProblem(std::string_view bytes) {
    if (bytes.size() != kPointsBytes) {
        return "POINTS.TXT holds " + std::to_string(bytes.size()) + " bytes, not " +
               std::to_string(kPointsBytes);
    }
    const std::vector<std::string> records = splitRecords(bytes);
    const std::vector<std::string> head = pointsHead();
    const std::size_t listed = listedColumns().size();
    // Must come before the indexing below; it also catches a failed split, since at least the foot
    // is required.
    if (records.size() != head.size() + listed + 1) {
        return "POINTS.TXT is not " + std::to_string(head.size() + listed + 1) +
               " records each ended by CR LF";
    }
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (records[i] != head[i]) {
            return "head line " + std::to_string(i + 1) + " is \"" + records[i] + "\", not \"" + head[i] +
                   "\"";
        }
    }
    for (std::size_t i = 0; i < listed; ++i) {
        const std::string& row = records[head.size() + i];
        if (!isPointRowShape(row)) {
            return "point row " + std::to_string(i + 1) + " \"" + row + "\" is not of the table's shape";
        }
    }
    if (records.back() != pointsFoot()) {
        return "the foot is \"" + records.back() + "\", not \"" + pointsFoot() + "\"";
    }
    // An empty string means no problem was found.
    return {};
}

}  // namespace secplot::e2e
