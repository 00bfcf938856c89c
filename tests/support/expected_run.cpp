/*
 * Works out what the fixed run should leave behind: the console transcript, GRAPH.TXT and
 * POINTS.TXT. The graph is drawn from a table of marker runs, while the point rows come from
 * samples computed column by column, whose abscissas are rounded with integer arithmetic. fileOf()
 * joins records into file bytes and recordsOf() splits them again. bothFilesCompleteProblem()
 * compares both files with these results and, for a differing POINTS.TXT, asks
 * pointsStructureProblem() where it departs. Range, marker table, listed columns and example rows
 * are separate constants, so a change to one has to be carried into the others.
 */
#include "support/expected_run.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <regex>

#include "support/hundredths_field.hpp"

namespace secplot::testing {
namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr std::uint32_t kXMinBits = 0xC048F5C3;  // -3.14 as stored
constexpr std::uint32_t kXMaxBits = 0x4048F5C3;
constexpr double kYMin = -2.0;
constexpr double kYMax = 2.0;

// __extension__ keeps pedantic compiler warnings quiet about the non-standard 128-bit type.
__extension__ typedef unsigned __int128 Wide;

// The significand of 3.14 as stored, 0xC8F5C3 x 2^-22.
constexpr std::uint64_t kPiSignificand = 0x800000U | 0x48F5C3U;

// 20 characters in all, the width of a point row.
std::string rule() { return " " + std::string(19, '-'); }

float asFloat(std::uint32_t bits) { return std::bit_cast<float>(bits); }
std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

// A field of width 7 with 2 decimals: blanks, an optional minus, digits with
// no leading zero, the point, two decimals; or seven asterisks.
bool isFixedField(std::string_view field) {
    static const std::regex kShape(R"( *-?([1-9][0-9]*)?\.[0-9]{2})");
    // The pattern allows any number of leading blanks, so the width is tested separately. " 0.50"
    // padded to 7 fails because of the zero before the point.
    return field.size() == 7 && (field == "*******" || std::regex_match(field.begin(), field.end(), kShape));
}

bool isPointRowShape(std::string_view row) {
    // The size is tested first because substr() throws when its start lies past the end. The row
    // is " |", 7 characters, " |", 7 characters, " |".
    return row.size() == 20 && row.substr(0, 2) == " |" && isFixedField(row.substr(2, 7)) &&
           row.substr(9, 2) == " |" && isFixedField(row.substr(11, 7)) && row.substr(18, 2) == " |";
}

}  // namespace

std::string pauseTranscript(int prompts) {
    std::string text(kLineEnd);
    text += kMessageText;
    for (int i = 0; i < prompts; ++i) {
        text += kLineEnd;
        text += kPromptText;
    }
    return text;
}

std::string completedTranscript(int prompts) { return pauseTranscript(prompts) + std::string(kLineEnd); }

// xMin + (xMax - xMin) * J / 80 = M (J - 40) / (5 x 2^25), M the significand above.
ExactAbscissa exactAbscissa(int column) {
    const std::int64_t n = static_cast<std::int64_t>(kPiSignificand) * (column - 40);
    // Column 40 is exactly zero and has to leave here: the loop that doubles num would never end
    // on zero.
    if (n == 0) {
        return {0, false};
    }
    Wide num = static_cast<Wide>(n < 0 ? -n : n);
    Wide den = static_cast<Wide>(5) << 25;
    int exponent = 0;  // value = num / den x 2^exponent
    // The two loops scale the quotient into 2^23 up to 2^24, the range of a 24-bit significand,
    // and count the doublings in the exponent. Column 80 starts at 3.14 and needs 22 doublings, so
    // the exponent is -22 and q is 0xC8F5C3.
    while (num / den >= (Wide{1} << 24)) {
        den <<= 1;
        ++exponent;
    }
    while (num / den < (Wide{1} << 23)) {
        num <<= 1;
        --exponent;
    }
    std::uint64_t q = static_cast<std::uint64_t>(num / den);
    const Wide twiceRest = (num % den) * 2;
    const bool tie = twiceRest == den;
    // Twice the remainder against den tells whether the rest is above, at or below one half. A tie
    // goes up only from an odd q, which makes it even.
    if (twiceRest > den || (tie && (q & 1U) != 0)) {
        ++q;
    }
    // Rounding up can carry into a 25th bit; halving q loses nothing then, as it is a power of
    // two.
    if (q == (std::uint64_t{1} << 24)) {
        q >>= 1;
        ++exponent;
    }
    // q counts units of 2^exponent, so its leading bit is worth 2^(exponent + 23); 127 is the bias
    // of a single. The mask below drops that leading bit, which the format implies. For column 80
    // this gives -22 + 23 + 127 = 128 and the bits 0x4048F5C3.
    const auto biased = static_cast<std::uint32_t>(exponent + 23 + 127);
    return {(n < 0 ? 0x80000000U : 0U) | (biased << 23) | (static_cast<std::uint32_t>(q) & 0x7FFFFFU), tie};
}

// Every step below is exact in double or rounds once where the rules round:
// x - 1, the band's half-width and the level's steps are exact; the cosine of
// a single u is within far less than the distance of every plotted cosine
// from a single rounding boundary; the quotient 1 / c, rounded to double and
// then to single, gives the single nearest to it here.
const std::vector<ExpectedSample>& expectedSamples() {
    static const std::vector<ExpectedSample> samples = [] {
        std::vector<ExpectedSample> all;
        const double xMin = asFloat(kXMinBits);
        const double xMax = asFloat(kXMaxBits);
        const float halfWidth = static_cast<float>((xMax - xMin) / 80.0);
        // Declared outside the loop so that a guard band column keeps the ordinate of the column
        // before it.
        float y = 0.0F;
        for (int column = 1; column <= kColumns; ++column) {
            const float x = asFloat(exactAbscissa(column).bits);
            const double t = static_cast<double>(x) - 1.0;
            // The half-width is about 0.0785. Column 51 lies about 0.137 below 1 and computes its
            // own value; columns 52 and 53 lie about 0.058 below and 0.020 above, and so reuse
            // column 51's.
            const bool ownValue = !(static_cast<float>(std::fabs(t)) < halfWidth);
            if (ownValue) {
                const auto c = static_cast<float>(std::cos(static_cast<double>(static_cast<float>(t))));
                y = static_cast<float>(1.0 / static_cast<double>(c));
            }
            // Truncation is toward zero, not down, and that decides an edge row. Column 79 has y
            // near -2.12, so f is about -0.27 and the level is 0; rounding down would give -1 and
            // drop the column from the listing.
            const double f = (static_cast<double>(y) - kYMin) * 25.0 / (kYMax - kYMin) + 0.5;
            all.push_back({column, bitsOf(x), bitsOf(y), ownValue, static_cast<std::int32_t>(std::trunc(f))});
        }
        return all;
    }();
    return samples;
}

// Rows and columns count from 1 at the top left, and a level stands in row 25 - level: column 40
// has y near 1.85 and level 24, hence row 1.
const std::vector<MarkerRow>& markerRows() {
    static const std::vector<MarkerRow> rows = {
        {1, {{40, 40}}},
        {2, {{41, 41}, {65, 65}}},
        {3, {{42, 42}, {63, 64}}},
        {4, {{43, 44}, {62, 62}}},
        {5, {{45, 46}, {59, 61}}},
        {6, {{47, 58}}},
        {19, {{7, 18}}},
        {20, {{5, 6}, {19, 21}}},
        {21, {{3, 4}, {22, 22}}},
        {22, {{2, 2}, {23, 24}}},
        {23, {{1, 1}, {25, 25}}},
        {24, {{80, 80}}},
        {25, {{26, 26}, {79, 79}}},
    };
    return rows;
}

std::vector<std::string> expectedGraphRecords() {
    std::vector<std::string> rows(kRows, std::string(kColumns, ' '));
    for (const MarkerRow& entry : markerRows()) {
        for (const MarkerRun& run : entry.runs) {
            for (int column = run.first; column <= run.last; ++column) {
                // The table counts from 1 and the strings from 0. at() throws if an entry leaves
                // the 25 by 80 grid.
                rows.at(entry.row - 1).at(column - 1) = '*';
            }
        }
    }
    return rows;
}

std::string expectedGraph() { return fileOf(expectedGraphRecords()); }

std::vector<std::string> pointsHead() {
    return {"  ",
            " Xmin=   -3.14",
            " Xmax=    3.14",
            " Ymin=   -2.00",
            " Ymax=    2.00",
            "  ",
            rule(),
            " |    X   |    Y   |",
            rule()};
}

std::string pointsFoot() { return rule(); }

const std::vector<int>& listedColumns() {
    static const std::vector<int> columns = [] {
        std::vector<int> listed;
        // 26 + 27 + 2 = 55 columns.
        for (const MarkerRun run : {MarkerRun{1, 26}, MarkerRun{40, 66}, MarkerRun{79, 80}}) {
            for (int column = run.first; column <= run.last; ++column) {
                listed.push_back(column);
            }
        }
        return listed;
    }();
    return columns;
}

std::vector<std::string> expectedPointsRecords() {
    std::vector<std::string> records = pointsHead();
    for (const ExpectedSample& sample : expectedSamples()) {
        // Level 25 is listed although the marker table has no row for it: column 66, with y near
        // 1.98, gets a point row but no marker.
        if (sample.level >= 0 && sample.level <= 25) {
            records.push_back(" |" + hundredthsField(sample.xBits) + " |" + hundredthsField(sample.yBits) +
                              " |");
        }
    }
    records.push_back(pointsFoot());
    return records;
}

std::string expectedPoints() { return fileOf(expectedPointsRecords()); }

// Columns 51 to 53 show the guard band: x moves on while the ordinate stays 1.01. Each column here
// must also be in listedColumns(), or pointsStructureProblem() reports it.
const std::vector<ExampleRow>& exampleRows() {
    static const std::vector<ExampleRow> rows = {
        {1, " |  -3.06 |  -1.65 |"},  {10, " |  -2.36 |  -1.02 |"}, {26, " |  -1.10 |  -1.98 |"},
        {40, " |    .00 |   1.85 |"}, {41, " |    .08 |   1.65 |"}, {51, " |    .86 |   1.01 |"},
        {52, " |    .94 |   1.01 |"}, {53, " |   1.02 |   1.01 |"}, {54, " |   1.10 |   1.00 |"},
        {66, " |   2.04 |   1.98 |"}, {79, " |   3.06 |  -2.12 |"}, {80, " |   3.14 |  -1.86 |"},
    };
    return rows;
}

std::string fileOf(const std::vector<std::string>& records) {
    std::string file;
    for (const std::string& record : records) {
        file += record;
        file += kLineEnd;
    }
    return file;
}

// Empty input gives an empty list, not nullopt.
std::optional<std::vector<std::string>> recordsOf(std::string_view bytes) {
    std::vector<std::string> records;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find(kLineEnd);
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view record = bytes.substr(0, end);
        // The search stops at the first CR LF pair, so a CR or LF still inside the record is a
        // lone one, as in "a\r\r\n".
        if (record.find_first_of("\r\n") != std::string_view::npos) {
            return std::nullopt;
        }
        records.emplace_back(record);
        bytes.remove_prefix(end + kLineEnd.size());
    }
    return records;
}

std::string pointsStructureProblem(std::string_view bytes) {
    const std::optional<std::vector<std::string>> split = recordsOf(bytes);
    if (!split) {
        return "POINTS.TXT is not a sequence of records each ended by CR LF";
    }
    const std::vector<std::string>& records = *split;
    const std::vector<std::string> head = pointsHead();
    const std::size_t listed = listedColumns().size();
    // The count, 9 + 55 + 1 = 65, is settled first because the checks below index the records
    // without a bounds test.
    if (records.size() != head.size() + listed + 1) {
        return "POINTS.TXT holds " + std::to_string(records.size()) + " records, not " +
               std::to_string(head.size() + listed + 1);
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
    for (const ExampleRow& example : exampleRows()) {
        const auto at = std::find(listedColumns().begin(), listedColumns().end(), example.column);
        if (at == listedColumns().end()) {
            return "column " + std::to_string(example.column) + " is given as an example but not listed";
        }
        // The column's position in the list is its row's position after the head: column 40 is at
        // 26, so its row is records[35].
        const std::string& row =
            records[head.size() + static_cast<std::size_t>(at - listedColumns().begin())];
        if (row != example.row) {
            return "the row of column " + std::to_string(example.column) + " is \"" + row + "\", not \"" +
                   std::string(example.row) + "\"";
        }
    }
    if (records.back() != pointsFoot()) {
        return "the foot is \"" + records.back() + "\", not \"" + pointsFoot() + "\"";
    }
    return {};
}

// The complete files take 25 x 82 = 2050 and 138 + 55 x 22 + 22 = 1370 bytes, so 5000 exceeds
// both.
std::string olderGraph() { return std::string(5000, 'x'); }
std::string olderPoints() { return std::string(5000, 'y'); }

std::string bothFilesCompleteProblem(const std::optional<std::string>& graph,
                                     const std::optional<std::string>& points) {
    if (!graph) {
        return "GRAPH.TXT is missing or not a regular file";
    }
    if (*graph != expectedGraph()) {
        return "GRAPH.TXT is not exact (" + std::to_string(graph->size()) + " bytes)";
    }
    if (!points) {
        return "POINTS.TXT is missing or not a regular file";
    }
    if (*points != expectedPoints()) {
        // An empty answer here means that the difference lies in the figures of a row that is not
        // among the examples; the size alone is then reported.
        const std::string structure = pointsStructureProblem(*points);
        return "POINTS.TXT is not exact (" + std::to_string(points->size()) + " bytes)" +
               (structure.empty() ? std::string() : ": " + structure);
    }
    return {};
}

}  // namespace secplot::testing
