#include "plot/plot_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "console/console.hpp"
#include "failure/run_failure.hpp"
#include "numeric/extended.hpp"
#include "output/output_files.hpp"
#include "support/expected_run.hpp"
#include "support/failure_of.hpp"
#include "support/fake_services.hpp"
#include "support/hundredths_field.hpp"

namespace secplot {
namespace {

using testing::Call;
using testing::completedTranscript;
using testing::ExampleRow;
using testing::exampleRows;
using testing::expectedGraph;
using testing::failureOf;
using testing::FakeConsoleServices;
using testing::FakeFileServices;
using testing::fileOf;
using testing::hundredthsField;
using testing::listedColumns;
using testing::pointsFoot;
using testing::pointsHead;

__extension__ typedef unsigned __int128 Wide;

// The significand of 3.14 as stored, 0xC8F5C3 x 2^-22.
constexpr std::uint64_t kPiSignificand = 0x800000U | 0x48F5C3U;

struct ExactSingle {
    std::uint32_t bits;
    bool tie;  // the exact value lay halfway between two singles
};

// The exact abscissa xMin + (xMax - xMin) * J / 80 = M (J - 40) / (5 x 2^25),
// rounded to the nearest single, ties to even: computed here with integers.
ExactSingle exactAbscissa(int column) {
    const std::int64_t n = static_cast<std::int64_t>(kPiSignificand) * (column - 40);
    if (n == 0) {
        return {0, false};
    }
    Wide num = static_cast<Wide>(n < 0 ? -n : n);
    Wide den = static_cast<Wide>(5) << 25;
    int exponent = 0;  // value = num / den x 2^exponent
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
    if (twiceRest > den || (tie && (q & 1U) != 0)) {
        ++q;
    }
    if (q == (std::uint64_t{1} << 24)) {
        q >>= 1;
        ++exponent;
    }
    const auto biased = static_cast<std::uint32_t>(exponent + 23 + 127);
    return {(n < 0 ? 0x80000000U : 0U) | (biased << 23) | (static_cast<std::uint32_t>(q) & 0x7FFFFFU), tie};
}

TEST(Abscissa, EveryColumnIsTheExactValueRoundedOnceTiesToEven) {
    std::set<int> ties;
    for (int column = 1; column <= kGridColumns; ++column) {
        const ExactSingle exact = exactAbscissa(column);
        EXPECT_EQ(abscissaOf(kFixedRange, column).bits, exact.bits) << "column " << column;
        if (exact.tie) {
            ties.insert(column);
        }
        EXPECT_NE(abscissaOf(kFixedRange, column), kFixedRange.xMin) << "column " << column;
    }
    EXPECT_EQ(ties, (std::set<int>{4, 12, 18, 22, 26, 29, 31, 33, 47, 49, 51, 54, 58, 62, 68, 76}));
}

TEST(Abscissa, ColumnFortyIsPositiveZeroAndColumnEightyIsXMax) {
    EXPECT_EQ(abscissaOf(kFixedRange, 40).bits, 0x00000000U);
    EXPECT_EQ(abscissaOf(kFixedRange, 80), kFixedRange.xMax);
    // Column 4 is a tie: the even significand, of the larger magnitude, is kept.
    const Single x4 = abscissaOf(kFixedRange, 4);
    EXPECT_EQ(x4.bits & 1U, 0U);
}

TEST(Level, BandsOfTheFixedRange) {
    struct Row {
        std::uint32_t y;
        std::int32_t level;
        const char* what;
    };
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
    };
    for (const Row& row : rows) {
        EXPECT_EQ(levelOf(kFixedRange, Single{row.y}), row.level) << row.what;
    }
}

TEST(Level, OutsideThe32BitRangeIsAnInvalidOperation) {
    const RunFailure failure = failureOf([] { (void)levelOf(kFixedRange, Single{0x7149F2CA}); });  // 1e30
    EXPECT_EQ(kindNumber(failure.kind()), 0);
    EXPECT_EQ(failure.code(), 2136);
    EXPECT_EQ(failure.fixedText(), "REAL Indefinite (uninitialized or previous error)");
}

// The plan in the program was computed by the compiler; here the same
// function runs at run time, on the machine the tests run on.
TEST(FixedPlan, TheBuildHoldsWhatTheRunWouldCompute) {
    const PlotPlan computed = planPlot(kFixedRange);
    const PlotPlan& built = fixedPlan();
    for (int row = 1; row <= kGridRows; ++row) {
        EXPECT_EQ(built.grid.row(row), computed.grid.row(row)) << "row " << row;
    }
    for (const auto& [name, builtRecords, computedRecords] :
         {std::tuple{"listing", built.listing.records(), computed.listing.records()},
          std::tuple{"graph", built.graph.records(), computed.graph.records()}}) {
        ASSERT_EQ(builtRecords.size(), computedRecords.size()) << name;
        for (std::size_t i = 0; i < builtRecords.size(); ++i) {
            EXPECT_EQ(builtRecords[i], computedRecords[i]) << name << " record " << i;
        }
    }
    EXPECT_EQ(built.listing.unitNumber(), kPointsUnit);
    EXPECT_EQ(built.graph.unitNumber(), kGraphUnit);
    EXPECT_EQ(built.graph.records().size(), static_cast<std::size_t>(kGridRows));
}

class PlotRunTest : public ::testing::Test {
protected:
    void run() {
        console.input = "\r\n";
        Console channel(console);
        PlotRun plot(files, channel);
        try {
            plot.execute();
        } catch (const RunFailure& failure) {
            failed = true;
            failureCode = failure.code();
            failureText = std::string(failure.unitName());
        }
        files.closeAllUnits();
        channel.closeConsoleOutputIgnoringFailures();
        grid = plot.grid();
    }

    FakeFileServices system;
    OutputFiles files{system};
    FakeConsoleServices console;
    PlotGrid grid;
    bool failed = false;
    std::uint16_t failureCode = 0;
    std::string failureText;
};

TEST_F(PlotRunTest, GraphFileHoldsTheMarkersOfTheFixedRange) {
    run();
    ASSERT_FALSE(failed) << failureText;
    const std::string& graph = system.files.at("GRAPH.TXT").bytes;
    EXPECT_EQ(graph.size(), 2050U);
    EXPECT_EQ(graph, expectedGraph());
    // The guard band leaves columns 52 and 53 blank in row 6.
    EXPECT_EQ(grid.cell(6, 52), ' ');
    EXPECT_EQ(grid.cell(6, 53), ' ');
}

TEST_F(PlotRunTest, OlderLongerFilesAreRewrittenWhole) {
    system.files["GRAPH.TXT"].bytes = std::string(9000, 'g');
    system.files["POINTS.TXT"].bytes = std::string(9000, 'p');
    run();
    ASSERT_FALSE(failed) << failureText;
    EXPECT_EQ(system.files.at("GRAPH.TXT").bytes, expectedGraph());
    EXPECT_EQ(system.files.at("POINTS.TXT").bytes.size(), 1326U);
    EXPECT_EQ(system.files.at("POINTS.TXT").bytes.find('p'), std::string::npos);
}

TEST_F(PlotRunTest, BothFilesAreClosedBeforeThePause) {
    run();
    EXPECT_EQ(system.openHandles(), 0U);
    EXPECT_EQ(console.output, completedTranscript(1));
}

TEST_F(PlotRunTest, FailureDuringTheListingLeavesTheGraphFileAsItWas) {
    struct Case {
        const char* what;
        bool graphExisted;
        std::string graphAfter;
    };
    const Case cases[] = {
        {"existing graph file untouched", true, "older graph\r\n"},
        {"created graph file empty", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFileServices fresh;
        if (c.graphExisted) {
            fresh.files["GRAPH.TXT"].bytes = "older graph\r\n";
        }
        fresh.plan->rule = testing::failingEvery(Call::kWrite, SysResult::full(), "POINTS.TXT");
        OutputFiles layer(fresh);
        FakeConsoleServices quiet;
        Console channel(quiet);
        PlotRun plot(layer, channel);
        const RunFailure failure = failureOf([&] { plot.execute(); });
        EXPECT_EQ(failure.code(), 1028);
        EXPECT_EQ(failure.unitName(), "POINTS.TXT");
        layer.closeAllUnits();
        EXPECT_EQ(fresh.files.at("GRAPH.TXT").bytes, c.graphAfter);
        EXPECT_EQ(fresh.files.at("POINTS.TXT").bytes, "");
        EXPECT_EQ(quiet.output, "");  // no pause after a failure
        EXPECT_EQ(fresh.openHandles(), 0U);
    }
}

TEST_F(PlotRunTest, ReadOnlyGraphFileFailsAtTheSeventhRowAndThePointsFileIsCompleted) {
    system.files["GRAPH.TXT"].bytes = "older graph\r\n";
    system.files["GRAPH.TXT"].readOnly = true;
    run();
    EXPECT_TRUE(failed);
    EXPECT_EQ(failureCode, 1035);
    EXPECT_EQ(failureText, "GRAPH.TXT");
    EXPECT_EQ(system.files.at("GRAPH.TXT").bytes, "older graph\r\n");
    EXPECT_EQ(system.files.at("POINTS.TXT").bytes.size(), 1326U);
    EXPECT_EQ(system.writesTo("GRAPH.TXT"), (std::vector<std::size_t>{492}));
}

std::string fieldOf(float v) { return hundredthsField(std::bit_cast<std::uint32_t>(v)); }

TEST_F(PlotRunTest, PointsFileHoldsEveryListedSample) {
    run();
    ASSERT_FALSE(failed) << failureText;
    std::vector<std::string> expected = pointsHead();
    for (const int column : listedColumns()) {
        const float x = std::bit_cast<float>(exactAbscissa(column).bits);
        // The curve's own roundings: u and c to single, the quotient in
        // extended, then to single.  x - 1 is exact; the long double cosine
        // rounds to the nearest single for every column (curve_test.cpp).
        const auto u = static_cast<float>(static_cast<double>(x) - 1.0);
        const auto c = static_cast<float>(std::cos(static_cast<long double>(u)));
        const auto y = static_cast<float>(1.0L / static_cast<long double>(c));
        expected.push_back(" |" + fieldOf(x) + " |" + fieldOf(y) + " |");
    }
    expected.push_back(pointsFoot());
    const std::string& points = system.files.at("POINTS.TXT").bytes;
    // The head 138 bytes, 53 point rows of 22, the foot 22.
    EXPECT_EQ(points.size(), 138U + 53U * 22U + 22U);
    EXPECT_EQ(points, fileOf(expected));

    // The rows given as examples, in the file and in the rows worked out above.
    for (const ExampleRow& example : exampleRows()) {
        const auto at = std::find(listedColumns().begin(), listedColumns().end(), example.column);
        ASSERT_NE(at, listedColumns().end()) << "column " << example.column;
        const auto index = static_cast<std::size_t>(at - listedColumns().begin());
        EXPECT_EQ(points.substr(138 + index * 22, 22), std::string(example.row) + "\r\n")
            << "column " << example.column;
        EXPECT_EQ(expected.at(pointsHead().size() + index), example.row) << "column " << example.column;
    }
}

}  // namespace
}  // namespace secplot
