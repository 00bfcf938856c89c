#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "numeric/single.hpp"
#include "output/finished_records.hpp"
#include "output/record_statements.hpp"
#include "plot/curve.hpp"
#include "plot/plot_files.hpp"
#include "plot/plot_grid.hpp"
#include "plot/plot_range.hpp"
#include "plot/points_listing.hpp"
#include "plot/sampling.hpp"

namespace secplot {

// The 80 samples of the range drawn into `grid` and listed to `listing`, then
// the grid's rows written to `graph`; returns how many samples were listed.
// An arithmetic fault ends the run.
template <RecordSink ListingSink, RecordSink GraphSink>
constexpr std::size_t drawAndList(const PlotRange& range, PlotGrid& grid, ListingSink& listing,
                                  GraphSink& graph) {
    grid.clear();
    PointsListing points(listing);
    points.writeListingHead(range);
    std::size_t listed = 0;
    Sample sample;
    for (std::int32_t column = 1; column <= kGridColumns; ++column) {
        sample.x = abscissaOf(range, column);
        if (const std::optional<Single> y = curveValue(sample.x, range.xMax, range.xMin)) {
            sample.y = *y;
        }
        sample.level = levelOf(range, sample.y);
        if (sample.level >= 0 && sample.level <= kTopDrawnLevel) {
            grid.set(kGridRows - sample.level, column, kMarkerCell);
        }
        if (sample.level >= 0 && sample.level <= kTopListedLevel) {
            points.writeListedSample(sample.x, sample.y);
            ++listed;
        }
    }
    points.writeListingFoot();
    for (int row = 1; row <= kGridRows; ++row) {
        graph.beginOutput(kGraphUnit);
        graph.appendText(grid.row(row));
        graph.endRecord();
    }
    return listed;
}

// A sink that only counts what the output statements make.
struct RecordCount {
    std::size_t chars = 0;
    std::size_t records = 0;

    constexpr void beginOutput(std::int16_t /*number*/) {}
    constexpr void appendText(std::string_view text) { chars += text.size(); }
    constexpr void appendBlanks(std::size_t count) { chars += count; }
    constexpr void endRecord() { ++records; }
};

// The records of the fixed range, computed when the program is built
// (plot_plan.cpp): the listing goes to POINTS.TXT, the grid rows to GRAPH.TXT.
FinishedRecords fixedListing();
FinishedRecords fixedGraph();

}  // namespace secplot
