#pragma once

// The bytes a run must produce, built in the test from the program's rules
// (the fixed run's files and console in support/expected_run.hpp, the error
// report here) and not from the program's own constants; only the failure
// kinds come from the program's one table of them (failure/failure_kind.hpp,
// checked on its own against the rules).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "failure/failure_kind.hpp"
#include "support/expected_run.hpp"

namespace secplot::e2e {

// The shared oracles of the fixed run: the console texts and transcripts,
// GRAPH.TXT, the head and foot of POINTS.TXT, its listed columns and example rows.
using testing::completedTranscript;
using testing::exampleRows;
using testing::expectedGraph;
using testing::kLineEnd;
using testing::kMessageText;
using testing::kPromptText;
using testing::listedColumns;
using testing::pauseTranscript;
using testing::pointsFoot;
using testing::pointsHead;

inline constexpr std::string_view kGraphName = "GRAPH.TXT";
inline constexpr std::string_view kPointsName = "POINTS.TXT";
inline constexpr std::string_view kConsoleName = "USER";

inline constexpr std::size_t kGraphBytes = 2050;   // 25 records of 80 characters and CR LF
inline constexpr std::size_t kPointsBytes = 1326;  // head 138, 53 point rows of 22, foot 22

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
