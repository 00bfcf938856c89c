#pragma once

// The bytes a run must produce, from the tests' shared oracles: the fixed
// run's files and console (support/expected_run.hpp) and the error report
// (support/expected_report.hpp), both built from the program's rules and not
// from its code.

#include "support/expected_report.hpp"
#include "support/expected_run.hpp"

namespace secplot::e2e {

using testing::bothFilesCompleteProblem;
using testing::completedTranscript;
using testing::decimalField;
using testing::expectedGraph;
using testing::expectedPoints;
using testing::hexadecimalField;
using testing::hexDigits;
using testing::isLocationLine;
using testing::kConsoleName;
using testing::kGraphName;
using testing::Kind;
using testing::kindName;
using testing::kLastSystemError;
using testing::kLineEnd;
using testing::kMessageText;
using testing::kPointsName;
using testing::kPromptText;
using testing::locationLine;
using testing::olderGraph;
using testing::olderPoints;
using testing::pauseTranscript;
using testing::pointsStructureProblem;
using testing::ReportedCause;
using testing::systemErrorCause;
using testing::unitNumberOf;
using testing::unitReportHead;

// The causes, sites and units of the reports, by their names.
namespace cause = testing::cause;
namespace site = testing::site;
namespace unit = testing::unit;

}  // namespace secplot::e2e
