#pragma once

// The bytes a run must produce, built in the test from the program's rules
// (graph layout, points listing, console pause, error report) and not from the
// program's own constants; only the failure kinds come from the program's one
// table of them (failure/failure_kind.hpp, checked on its own against the rules).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "failure/failure_kind.hpp"

namespace secplot::e2e {

inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::string_view kCompletionMessage =
    "OK. NOW VIEW THE FILES \"GRAPH.TXT\" AND \"POINTS.TXT\"";
inline constexpr std::string_view kPrompt = "Please press <return> to continue.";
inline constexpr std::string_view kGraphName = "GRAPH.TXT";
inline constexpr std::string_view kPointsName = "POINTS.TXT";
inline constexpr std::string_view kConsoleName = "USER";

inline constexpr std::size_t kGraphBytes = 2050;   // 25 records of 80 characters and CR LF
inline constexpr std::size_t kPointsBytes = 1326;  // head 138, 53 point rows of 22, foot 22
inline constexpr std::size_t kListedRows = 53;     // columns 1-26, 40-51, 54-66, 79, 80

// The console output of a run whose pause shows the prompt `prompts` times
// and ends normally: CR LF, the message, then CR LF and the prompt per turn,
// and the owed CR LF written at the end of the run.
std::string completedTranscript(int prompts);

// The console output of a pause that showed its first prompt and then failed
// on the read: no line end is owed after the prompt.
std::string transcriptUpToFirstPrompt();

// "    0" / " 1035": right-aligned digits in 5 characters.
std::string decimalField(std::uint16_t value);
// " 000B": a blank and 4 upper-case hexadecimal digits.
std::string hexadecimalField(std::uint16_t value);

// The first three pieces of a report on a unit: CR LF, the message line and
// the code line (with the status part, the kind being nonzero).
std::string unitReportHead(FailureKind kind, std::string_view unitName, std::uint16_t code);

// True when `line` is a location line: "PC =" h ":" h "; SS =" h ", FP =" h
// ", SP =" h CR LF, each h a blank and 4 upper-case hexadecimal digits.
bool isLocationLine(std::string_view line);

// GRAPH.TXT from the table of marker rows and columns, columns 52 and 53 (the
// guard band) blank.
std::string expectedGraph();

// The nine head lines and the foot line of POINTS.TXT, without line ends.
std::vector<std::string> expectedPointsHead();
std::string expectedPointsFoot();

// The file split at CR LF; empty when it does not end with CR LF or holds a
// lone CR or LF.
std::vector<std::string> splitRecords(std::string_view bytes);

// A point row's shape: 20 characters, bars in columns 2, 11 and 20, two
// fields of 7 characters right-justified (blanks, then an optional minus, digits
// and a point with two decimals, or all asterisks).
bool isPointRowShape(std::string_view row);

// Empty when `bytes` has the structure of a complete POINTS.TXT; otherwise
// the first difference found.
std::string pointsStructureProblem(std::string_view bytes);

}  // namespace secplot::e2e
