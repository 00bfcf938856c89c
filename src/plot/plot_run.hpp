#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "numeric/extended.hpp"
#include "numeric/single.hpp"
#include "output/record_store.hpp"
#include "plot/curve.hpp"
#include "plot/plot_range.hpp"
#include "plot/points_listing.hpp"

namespace secplot {

class OutputFiles;
class Console;

inline constexpr int kGridColumns = 80;
inline constexpr int kGridRows = 25;
inline constexpr std::int16_t kGraphUnit = 10;
inline constexpr std::string_view kGraphFileName = "GRAPH.TXT";
inline constexpr std::string_view kPointsFileName = "POINTS.TXT";
inline constexpr char kBlankCell = ' ';
inline constexpr char kMarkerCell = '*';

// Row 1 is the first line of GRAPH.TXT; within a row the columns are
// contiguous, so a row is handed to the file as one 80-character text.
struct PlotGrid {
    std::array<std::array<char, kGridColumns>, kGridRows> rows{};

    [[nodiscard]] constexpr char cell(int row, int column) const { return rows.at(row - 1).at(column - 1); }
    constexpr void set(int row, int column, char c) { rows.at(row - 1).at(column - 1) = c; }
    [[nodiscard]] constexpr std::string_view row(int row) const {
        return {rows.at(row - 1).data(), kGridColumns};
    }
};

struct Sample {
    Single x;
    Single y;
    std::int32_t level = 0;
};

namespace plot_detail {
inline constexpr Single kHalf{0x3F000000};
inline constexpr std::int32_t kLevelScale = 25;
inline constexpr std::int32_t kTopDrawnLevel = 24;
inline constexpr std::int32_t kTopListedLevel = 25;
}  // namespace plot_detail

// x = xMin + (xMax - xMin) * column / 80, each step in extended precision.
constexpr Single abscissaOf(const PlotRange& range, std::int32_t column) {
    ArithFlags flags = 0;
    const Extended d =
        extendedSub(extendedFromSingle(range.xMax, flags), extendedFromSingle(range.xMin, flags), flags);
    const Extended p = extendedMul(d, extendedFromInt32(column), flags);
    const Extended q = extendedDiv(p, extendedFromInt32(kGridColumns), flags);
    const Extended r = extendedAdd(q, extendedFromSingle(range.xMin, flags), flags);
    const Single x = roundToSingle(r, flags);
    checkArithmetic(flags, kSiteAbscissa);
    return x;
}

// trunc((y - yMin) * 25 / (yMax - yMin) + 0.5); 0 at the bottom of the range.
constexpr std::int32_t levelOf(const PlotRange& range, Single y) {
    ArithFlags flags = 0;
    const Extended a =
        extendedSub(extendedFromSingle(y, flags), extendedFromSingle(range.yMin, flags), flags);
    const Extended b = extendedMul(a, extendedFromInt32(plot_detail::kLevelScale), flags);
    const Extended c =
        extendedSub(extendedFromSingle(range.yMax, flags), extendedFromSingle(range.yMin, flags), flags);
    const Extended e = extendedDiv(b, c, flags);
    const Extended f = extendedAdd(e, extendedFromSingle(plot_detail::kHalf, flags), flags);
    const std::int32_t level = truncateToInt32(f, flags);
    checkArithmetic(flags, kSiteLevel);
    return level;
}

// What the fixed run writes: GRAPH.TXT is its 25 rows, POINTS.TXT the 9 head
// records, 53 point rows and the foot.  No record is empty, so each takes its
// characters and CR LF in the file, and the stores hold exactly the rest.
inline constexpr std::size_t kGraphRecords = kGridRows;
inline constexpr std::size_t kGraphFileBytes = 2050;
inline constexpr std::size_t kPointsRecords = 63;
inline constexpr std::size_t kPointsFileBytes = 1326;
inline constexpr std::size_t kLineEndBytes = 2;
using GraphStore = RecordStore<kGraphFileBytes - kGraphRecords * kLineEndBytes, kGraphRecords>;
using ListingStore = RecordStore<kPointsFileBytes - kPointsRecords * kLineEndBytes, kPointsRecords>;

// What the 80 samples make: the grid, every record of POINTS.TXT and the
// rows of GRAPH.TXT.
struct PlotPlan {
    PlotGrid grid;
    ListingStore listing;
    GraphStore graph;
};

// The samples of the range, drawn and listed.  An arithmetic fault ends the
// run; the stores take the records of the fixed range and no more.
constexpr PlotPlan planPlot(const PlotRange& range) {
    PlotPlan plan;
    for (auto& row : plan.grid.rows) {
        row.fill(kBlankCell);
    }
    PointsListing listing(plan.listing);
    listing.writeListingHead(range);
    for (std::int32_t column = 1; column <= kGridColumns; ++column) {
        Sample sample;
        sample.x = abscissaOf(range, column);
        const std::optional<Single> y = curveValue(sample.x, range.xMax, range.xMin);
        if (!y) {
            // Inside the guard band the curve has no ordinate: nothing to draw or list.
            continue;
        }
        sample.y = *y;
        sample.level = levelOf(range, sample.y);
        if (sample.level >= 0 && sample.level <= plot_detail::kTopDrawnLevel) {
            plan.grid.set(kGridRows - sample.level, column, kMarkerCell);
        }
        if (sample.level >= 0 && sample.level <= plot_detail::kTopListedLevel) {
            listing.writeListedSample(sample.x, sample.y);
        }
    }
    listing.writeListingFoot();
    for (int row = 1; row <= kGridRows; ++row) {
        plan.graph.beginOutput(kGraphUnit);
        plan.graph.appendText(plan.grid.row(row));
        plan.graph.endRecord();
    }
    return plan;
}

// planPlot(kFixedRange), computed when the program is built (plot_run.cpp).
const PlotPlan& fixedPlan();

// The whole run: both files prepared, the records of the fixed plan handed to
// them, both closed, the completion pause.
class PlotRun {
public:
    PlotRun(OutputFiles& files, Console& console) : files_(files), console_(console) {}

    void execute();

    [[nodiscard]] static const PlotGrid& grid() { return fixedPlan().grid; }

private:
    void prepare(std::int16_t number, std::string_view name);

    OutputFiles& files_;
    Console& console_;
};

}  // namespace secplot
