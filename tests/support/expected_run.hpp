#pragma once

// What the fixed run must produce, built once from the program's rules
// (graph layout, curve and sampling arithmetic, points listing, completion
// pause) with arithmetic of the tests' own, and shared by the unit,
// end-to-end and fuzz tests and by .ci/cross.sh.  Nothing here comes from the
// program's code or from a run of it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace secplot::testing {

inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::string_view kGraphName = "GRAPH.TXT";
inline constexpr std::string_view kPointsName = "POINTS.TXT";
inline constexpr std::string_view kMessageText = "OK. NOW VIEW THE FILES \"GRAPH.TXT\" AND \"POINTS.TXT\"";
inline constexpr std::string_view kPromptText = "Please press <return> to continue.";

// The console output of a pause that showed its prompt `prompts` times: CR LF,
// the message, then CR LF and the prompt per turn.  The line end after the
// last prompt is still owed.
std::string pauseTranscript(int prompts);
// The same, with the owed CR LF that the end of the run writes.
std::string completedTranscript(int prompts);

// The abscissa of a column, xMin + (xMax - xMin) * column / 80, worked out
// exactly with integers and rounded once to single, ties to even.
struct ExactAbscissa {
    std::uint32_t bits;
    bool tie;  // the exact value lay halfway between two singles
};
ExactAbscissa exactAbscissa(int column);

// One column of the fixed run, worked out in the host's double precision
// under the curve's roundings: `hasOwnValue` is false in the guard band,
// where `yBits` is the ordinate left from the column before.
struct ExpectedSample {
    int column;
    std::uint32_t xBits;
    std::uint32_t yBits;
    bool hasOwnValue;
    std::int32_t level;
};
const std::vector<ExpectedSample>& expectedSamples();

// Columns first to last of one grid row that hold a marker.
struct MarkerRun {
    int first;
    int last;
};
struct MarkerRow {
    int row;
    std::vector<MarkerRun> runs;
};

// The markers of the fixed range by grid row, as a table; rows 7 to 18 hold
// none.  Columns 52 and 53 (the guard band) take column 51's level.
const std::vector<MarkerRow>& markerRows();

// GRAPH.TXT, from the marker table: 25 records of 80 characters.
std::string expectedGraph();
std::vector<std::string> expectedGraphRecords();

// The head and foot records of POINTS.TXT, without line ends.
std::vector<std::string> pointsHead();
std::string pointsFoot();

// The columns whose samples are listed, as a table, in order: 1 to 26,
// 40 to 66 (52 and 53 with column 51's ordinate), 79, 80.
const std::vector<int>& listedColumns();

// POINTS.TXT: the head, a point row of each listed sample of
// expectedSamples() with the exact fields, the foot.
std::vector<std::string> expectedPointsRecords();
std::string expectedPoints();

// Point rows given as examples of the listing, with their columns.
struct ExampleRow {
    int column;
    std::string_view row;
};
const std::vector<ExampleRow>& exampleRows();

// Records joined as a file holds them, each followed by CR LF.
std::string fileOf(const std::vector<std::string>& records);

// The file split at CR LF; nullopt when it does not end with CR LF or holds a
// lone CR or LF.
std::optional<std::vector<std::string>> recordsOf(std::string_view bytes);

// Empty when `bytes` has the structure of a complete POINTS.TXT (the head,
// one row of the table's shape per listed column with each example row in
// its place, the foot); otherwise the first difference found.
std::string pointsStructureProblem(std::string_view bytes);

// Older content, longer than either complete file, so that a partial rewrite
// or a missing cut shows.
std::string olderGraph();
std::string olderPoints();

// Empty when both files are there and hold exactly the oracle's bytes;
// otherwise which one is not.
std::string bothFilesCompleteProblem(const std::optional<std::string>& graph,
                                     const std::optional<std::string>& points);

}  // namespace secplot::testing
