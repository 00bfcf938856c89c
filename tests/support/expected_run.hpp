#pragma once

// What the fixed run must produce, written out once from the program's rules
// (graph layout, points listing, completion pause) and shared by the unit,
// end-to-end and fuzz tests.  Nothing here comes from the program's own code.

#include <string>
#include <string_view>
#include <vector>

namespace secplot::testing {

inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::string_view kMessageText = "OK. NOW VIEW THE FILES \"GRAPH.TXT\" AND \"POINTS.TXT\"";
inline constexpr std::string_view kPromptText = "Please press <return> to continue.";

// The console output of a pause that showed its prompt `prompts` times: CR LF,
// the message, then CR LF and the prompt per turn.  The line end after the
// last prompt is still owed.
std::string pauseTranscript(int prompts);
// The same, with the owed CR LF that the end of the run writes.
std::string completedTranscript(int prompts);

// Columns first to last of one grid row that hold a marker.
struct MarkerRun {
    int first;
    int last;
};
struct MarkerRow {
    int row;
    std::vector<MarkerRun> runs;
};

// The markers of the fixed range by grid row; rows 7 to 18 hold none, and
// columns 52 and 53 (the guard band) none either.
const std::vector<MarkerRow>& markerRows();

// GRAPH.TXT: 25 records of 80 characters, blank but for the markers.
std::string expectedGraph();

// The head and foot records of POINTS.TXT, without line ends.
std::vector<std::string> pointsHead();
std::string pointsFoot();

// The columns whose samples are listed, in order: 1 to 26, 40 to 51, 54 to 66, 79, 80.
const std::vector<int>& listedColumns();

// Point rows given as examples of the listing, with their columns.
struct ExampleRow {
    int column;
    std::string_view row;
};
const std::vector<ExampleRow>& exampleRows();

// Records joined as a file holds them, each followed by CR LF.
std::string fileOf(const std::vector<std::string>& records);

}  // namespace secplot::testing
