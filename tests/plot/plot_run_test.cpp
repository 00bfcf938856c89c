/*
 * Checks the plot from the bottom up: the abscissa and level of single columns, then the records
 * of the two files, then the whole run over fake services. The expected values come from an oracle
 * in the test support, which is itself first checked against the marker table and the listed
 * columns. The plan held in the program is compared with that oracle and with a second computation
 * made at run time. The last tests call runPlot through one fixture and look at file bytes, write
 * sizes, the order of requests and the console report.
 */
#include "plot/plot_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "failure/run_failure.hpp"
#include "numeric/extended.hpp"
#include "output/finished_records.hpp"
#include "plot/plot_files.hpp"
#include "plot/plot_plan.hpp"
#include "plot/sampling.hpp"
#include "support/expected_report.hpp"
#include "support/expected_run.hpp"
#include "support/failure_of.hpp"
#include "support/fake_services.hpp"

namespace secplot {
namespace {

using testing::Call;
using testing::completedTranscript;
using testing::done;
using testing::exactAbscissa;
using testing::ExactAbscissa;
using testing::expectedGraph;
using testing::expectedGraphRecords;
using testing::expectedPoints;
using testing::expectedPointsRecords;
using testing::ExpectedSample;
using testing::expectedSamples;
using testing::failureOf;
using testing::FakeConsoleServices;
using testing::FakeFileServices;
using testing::listedColumns;

TEST(Abscissa, EveryColumnIsTheExactValueRoundedOnceTiesToEven) {
    // Columns whose value the rules name: 40 is positive zero (the step
    // cancels xMin exactly), 80 is xMax itself.
    const std::vector<std::pair<int, std::uint32_t>> named = {{40, 0x00000000U}, {80, kFixedRange.xMax.bits}};
    std::set<int> ties;
    for (int column = 1; column <= kGridColumns; ++column) {
        const ExactAbscissa exact = exactAbscissa(column);
        const Single x = done(abscissaOf(kFixedRange, column));
        // Bits are compared, not values, so a negative zero (0x80000000) at column 40 would not
        // pass for the positive zero expected there.
        EXPECT_EQ(x.bits, exact.bits) << "column " << column;
        EXPECT_NE(x, kFixedRange.xMin) << "column " << column;
        if (exact.tie) {
            ties.insert(column);
            // Ties keep the even significand (of the larger magnitude here).
            EXPECT_EQ(x.bits & 1U, 0U) << "column " << column;
        }
        for (const auto& [namedColumn, bits] : named) {
            if (column == namedColumn) {
                EXPECT_EQ(x.bits, bits) << "column " << column;
            }
        }
    }
    // The exact set of ties keeps the even-significand check above from passing emptily: if the
    // oracle stopped marking ties, that check would never run.
    EXPECT_EQ(ties, (std::set<int>{4, 12, 18, 22, 26, 29, 31, 33, 47, 49, 51, 54, 58, 62, 68, 76}));
}

TEST(Level, BandsOfTheFixedRange) {
    struct Row {
        std::uint32_t y;
        std::int32_t level;
        const char* what;
    };
    // The rows fit f = (y - yMin) x 6.25 + 0.5 with yMin = -2 and yMax = 2; for y = -2.25 that is
    // -0.25 x 6.25 + 0.5 = -1.0625, level -1. Truncation toward zero makes band 0 twice as wide as
    // the others, from f just above -1 to just below 1, hence the rows on both its edges. The last
    // row needs f in more than single precision: rounded to a Single, 13 - 6.25 x 2^-30 would
    // become 13 and give level 13.
    const Row rows[] = {
        {0xC0000000, 0, "yMin: f = 0.5"},
        {0x40000000, 25, "yMax: f = 25.5"},
        {0x00000000, 13, "0: f = 13 exactly"},
        {0xC00F5C29, -1, "-2.24, stored as -2.2400000095: f = -1.00000006"},
        {0xC00E147B, 0, "-2.22: f = -0.875, truncated toward zero"},
        {0xC0100000, -1, "-2.25: f = -1.0625"},
        {0xBFF70A3D, 0, "-1.93: f = 0.9375"},
        {0xBFF5C28F, 1, "-1.92: f just above 1"},
        {0x4007AE14, 26, "2.12: f = 26.25"},
        {0x3FFD70A4, 25, "1.98: f = 25.375"},
        {0xB0800000, 12, "-2^-30: f = 13 - 6.25 x 2^-30, truncated to 12"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(done(levelOf(kFixedRange, Single{row.y})), row.level) << row.what;
    }
}

TEST(Sampling, AFaultOfTheAbscissaOrTheLevelIsAnInvalidOperation) {
    // A range from -inf to +inf makes xMax - xMin + xMin an infinity minus
    // an infinity; a level of 1e30 lies outside the 32-bit range.
    const PlotRange unbounded{Single{0xFF800000}, Single{0x7F800000}, kFixedRange.yMin, kFixedRange.yMax};
    const std::pair<RunFailure, std::uint16_t> faults[] = {
        {failureOf(abscissaOf(unbounded, 1)), testing::site::kAbscissa},
        {failureOf(levelOf(kFixedRange, Single{0x7149F2CA})), testing::site::kLevel},
    };
    // Both faults carry the same kind, code and text, so the site alone tells which of the two
    // computations failed.
    for (const auto& [failure, site] : faults) {
        EXPECT_EQ(kindNumber(failure.kind()), 0);
        EXPECT_EQ(failure.code(), 2136);
        EXPECT_EQ(failure.message().text(), "REAL Indefinite (uninitialized or previous error)");
        EXPECT_EQ(failure.site(), site);
    }
}

// The oracle's own samples agree with the tables the rules give: the marker
// table, the listed columns, the example rows, the guard band's two columns.
TEST(Oracle, SamplesAgreeWithTheMarkerTableAndTheExampleRows) {
    std::vector<std::string> rows(kGridRows, std::string(kGridColumns, ' '));
    std::vector<int> listed;
    std::vector<int> inTheBand;
    for (const ExpectedSample& sample : expectedSamples()) {
        // Level 24 is the top row (index 0) and level 0 the bottom one (index 24); columns count
        // from 1, indexes from 0.
        if (sample.level >= 0 && sample.level <= 24) {
            rows.at(static_cast<std::size_t>(24 - sample.level))
                .at(static_cast<std::size_t>(sample.column - 1)) = '*';
        }
        // One level more than the drawing takes: a point at level 25, such as y = yMax with f =
        // 25.5, is listed but has no row in the graph.
        if (sample.level >= 0 && sample.level <= 25) {
            listed.push_back(sample.column);
        }
        if (!sample.hasOwnValue) {
            inTheBand.push_back(sample.column);
            // The ordinate left from the column before.
            EXPECT_EQ(sample.yBits, expectedSamples().at(static_cast<std::size_t>(sample.column - 2)).yBits);
        }
    }
    EXPECT_EQ(rows, expectedGraphRecords());
    EXPECT_EQ(listed, listedColumns());
    EXPECT_EQ(inTheBand, (std::vector<int>{52, 53}));

    const std::vector<std::string> points = expectedPointsRecords();
    // The head, one row for each listed column, and one closing record.
    ASSERT_EQ(points.size(), testing::pointsHead().size() + listedColumns().size() + 1);
    EXPECT_EQ(testing::pointsStructureProblem(expectedPoints()), "");
    // 138 bytes of head, 55 rows of 20 characters with CR LF, and a closing record of the same
    // length: 138 + 1210 + 22 = 1370.
    EXPECT_EQ(expectedPoints().size(), 138U + 55U * 22U + 22U);
}

// A sink that keeps every record, for the plan computed at run time.
struct KeptRecords {
    std::vector<std::string> records;
    std::string current;
    // The unit number of each output statement begun, in order, to show which file the plan
    // addressed.
    std::vector<std::int16_t> units;

    Outcome<> beginOutput(std::int16_t number) {
        current.clear();
        units.push_back(number);
        return {};
    }
    Outcome<> appendText(std::string_view text) {
        current += text;
        return {};
    }
    Outcome<> appendBlanks(std::size_t count) {
        current.append(count, ' ');
        return {};
    }
    // The text stays in current until the next beginOutput clears it, so this sink expects one
    // output statement for each record.
    Outcome<> endRecord() {
        records.push_back(current);
        return {};
    }
};

std::vector<std::string> recordsOf(const FinishedRecords& finished) {
    std::vector<std::string> records;
    for (std::size_t i = 0; i < finished.size(); ++i) {
        records.emplace_back(finished[i]);
    }
    return records;
}

// The records the compiler computed into the program are the oracle's.
TEST(FixedPlan, HoldsTheRecordsOfBothFiles) {
    EXPECT_EQ(recordsOf(fixedListing()), expectedPointsRecords());
    EXPECT_EQ(recordsOf(fixedGraph()), expectedGraphRecords());
}

// The plan in the program was computed by the compiler; here the same
// function runs at run time, on the machine the tests run on.
TEST(FixedPlan, TheBuildHoldsWhatTheRunWouldCompute) {
    PlotGrid grid;
    KeptRecords listing;
    KeptRecords graph;
    // The listing and the graph go to separate sinks, so a record sent to the wrong one shows up
    // in both comparisons below.
    const std::size_t listed = done(drawAndList(kFixedRange, grid, listing, graph));
    EXPECT_EQ(listed, listedColumns().size());
    EXPECT_EQ(recordsOf(fixedListing()), listing.records);
    EXPECT_EQ(recordsOf(fixedGraph()), graph.records);
    // The count of the right unit number equals the count of all statements, so no statement named
    // another unit.
    EXPECT_EQ(std::count(listing.units.begin(), listing.units.end(), testing::unit::kPoints),
              static_cast<std::ptrdiff_t>(listing.units.size()));
    EXPECT_EQ(std::count(graph.units.begin(), graph.units.end(), testing::unit::kGraph),
              static_cast<std::ptrdiff_t>(graph.units.size()));
}

// The run as the program makes it, through the one run function, over the
// fake services.
class PlotRunTest : public ::testing::Test {
protected:
    // Files and plans must be set up before this call. The input is the Return that the pause at
    // the end of a complete run waits for.
    void run() {
        console.input = "\r\n";
        status = runPlot(system, console);
    }

    FakeFileServices system;
    FakeConsoleServices console;
    // Neither of the statuses the tests expect, so a test that never called run() cannot pass its
    // status check.
    int status = -1;
};

TEST_F(PlotRunTest, BothFilesAreTheOraclesInWritesOfTheBuffersSize) {
    run();
    ASSERT_EQ(status, kStatusComplete) << console.output;
    EXPECT_EQ(system.files.at("GRAPH.TXT").bytes, expectedGraph());
    EXPECT_EQ(system.files.at("POINTS.TXT").bytes, expectedPoints());
    // Six graph rows with their line ends fill 492 bytes of the 512; the
    // listing's pieces fill 512, then 506 (a 20-character row does not fit).
    EXPECT_EQ(system.writesTo("GRAPH.TXT"), (std::vector<std::size_t>{492, 492, 492, 492, 82}));
    // The buffer is written only when the next piece does not fit, so it can fill exactly: 138 +
    // 17 x 22 = 512. Then 23 rows make 506, and the last 15 rows with the closing record make 16 x
    // 22 = 352, written at the closing.
    EXPECT_EQ(system.writesTo("POINTS.TXT"), (std::vector<std::size_t>{512, 506, 352}));
}

TEST_F(PlotRunTest, OlderLongerFilesAreRewrittenWhole) {
    system.files["GRAPH.TXT"].bytes = testing::olderGraph();
    system.files["POINTS.TXT"].bytes = testing::olderPoints();
    run();
    ASSERT_EQ(status, kStatusComplete) << console.output;
    // Equality covers the length too: a tail of the older, longer file left behind would fail
    // here.
    EXPECT_EQ(system.files.at("GRAPH.TXT").bytes, expectedGraph());
    EXPECT_EQ(system.files.at("POINTS.TXT").bytes, expectedPoints());
}

TEST_F(PlotRunTest, BothFilesAreClosedBeforeThePause) {
    // One plan shared by both fakes gives a single log, which is what makes the order between file
    // and console requests visible. It has no rule, so no request fails.
    testing::FailurePlan both;
    system.plan = &both;
    console.plan = &both;
    run();
    EXPECT_EQ(status, kStatusComplete);
    EXPECT_EQ(system.openHandles(), 0U);
    EXPECT_EQ(console.output, completedTranscript(1));
    // Every request of the files, the last closing included, comes before the console's first.
    const auto isConsole = [](const testing::LoggedCall& request) {
        return request.call == Call::kConsoleWrite || request.call == Call::kConsoleRead;
    };
    const auto firstOfConsole = std::find_if(both.made.begin(), both.made.end(), isConsole);
    // std::prev below needs an element before this one.
    ASSERT_NE(firstOfConsole, both.made.begin());
    EXPECT_EQ(std::prev(firstOfConsole)->call, Call::kClose);
    EXPECT_EQ(std::prev(firstOfConsole)->name, "POINTS.TXT");
    EXPECT_TRUE(std::all_of(firstOfConsole, both.made.end(), isConsole));
}

TEST_F(PlotRunTest, FailureDuringTheListingLeavesTheGraphFileAsItWas) {
    struct Case {
        const char* what;
        bool graphExisted;
        std::string graphAfter;
    };
    const Case cases[] = {
        {"existing graph file untouched", true, testing::olderGraph()},
        {"created graph file empty", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh services for each case, since the files the first case leaves would otherwise
        // exist in the second.
        FakeFileServices fresh;
        if (c.graphExisted) {
            fresh.files["GRAPH.TXT"].bytes = testing::olderGraph();
        }
        // The listing is written first, so its first full buffer is refused while GRAPH.TXT is
        // open but has had no output statement; an older file has therefore not been cut yet.
        fresh.plan->rule = testing::failingEvery(Call::kWrite, SysResult::full(), "POINTS.TXT");
        FakeConsoleServices quiet;
        EXPECT_EQ(runPlot(fresh, quiet), kStatusFailed);
        // The report alone: no pause after a failure.
        EXPECT_EQ(quiet.output, testing::unitReportHead(testing::cause::kDeviceFull, "POINTS.TXT") +
                                    testing::locationLine(testing::site::kWrite, testing::unit::kPoints));
        EXPECT_EQ(fresh.files.at("GRAPH.TXT").bytes, c.graphAfter);
        EXPECT_EQ(fresh.files.at("POINTS.TXT").bytes, "");
        EXPECT_EQ(fresh.openHandles(), 0U);
    }
}

TEST_F(PlotRunTest, ReadOnlyGraphFileFailsAtTheSeventhRowAndThePointsFileIsCompleted) {
    system.files["GRAPH.TXT"].bytes = testing::olderGraph();
    // The openings fall back to read-only access, and a refused cut at the first output statement
    // does not end the run. The refusal surfaces only at the first write, when the seventh row no
    // longer fits after 6 x 82 = 492 bytes.
    system.files["GRAPH.TXT"].readOnly = true;
    run();
    EXPECT_EQ(status, kStatusFailed);
    EXPECT_EQ(console.output, testing::unitReportHead(testing::cause::kAccessDenied, "GRAPH.TXT") +
                                  testing::locationLine(testing::site::kWrite, testing::unit::kGraph));
    EXPECT_EQ(system.files.at("GRAPH.TXT").bytes, testing::olderGraph());
    // All the listing's records were handed over before the graph's first, so the closing at the
    // end of the run can still write the 352 bytes left in its buffer.
    EXPECT_EQ(system.files.at("POINTS.TXT").bytes, expectedPoints());
    // The refused request is the only one logged: the closing does not try the graph's buffer
    // again.
    EXPECT_EQ(system.writesTo("GRAPH.TXT"), (std::vector<std::size_t>{492}));
}

}  // namespace
}  // namespace secplot
