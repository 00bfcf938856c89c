#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "failure/outcome.hpp"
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
// the grid's rows written to `graph`; how many samples were listed, or the
// first failure (an arithmetic fault, a refusal of a sink).
template <RecordSink ListingSink, RecordSink GraphSink>
constexpr Outcome<std::size_t> drawAndList(const PlotRange& range, PlotGrid& grid, ListingSink& listing,
                                           GraphSink& graph) {
    grid.clear();
    PointsListing points(listing);
    if (const Outcome<> head = points.writeListingHead(range); head.failed()) {
        return head.failure();
    }
    std::size_t listed = 0;
    Sample sample;
    for (std::int32_t column = 1; column <= kGridColumns; ++column) {
        const Outcome<Single> x = abscissaOf(range, column);
        if (x.failed()) {
            return x.failure();
        }
        sample.x = x.value();
        const Outcome<std::optional<Single>> y = curveValue(sample.x, range.xMax, range.xMin);
        if (y.failed()) {
            return y.failure();
        }
        if (y.value()) {
            sample.y = *y.value();
        }
        const Outcome<std::int32_t> level = levelOf(range, sample.y);
        if (level.failed()) {
            return level.failure();
        }
        sample.level = level.value();
        if (sample.level >= 0 && sample.level <= kTopDrawnLevel) {
            grid.set(kGridRows - sample.level, column, kMarkerCell);
        }
        if (sample.level >= 0 && sample.level <= kTopListedLevel) {
            if (const Outcome<> row = points.writeListedSample(sample.x, sample.y); row.failed()) {
                return row.failure();
            }
            ++listed;
        }
    }
    if (const Outcome<> foot = points.writeListingFoot(); foot.failed()) {
        return foot.failure();
    }
    for (int row = 1; row <= kGridRows; ++row) {
        if (const Outcome<> written = firstFailure([&] { return graph.beginOutput(kGraphUnit); },
                                                   [&] { return graph.appendText(grid.row(row)); },
                                                   [&] { return graph.endRecord(); });
            written.failed()) {
            return written.failure();
        }
    }
    return listed;
}

// A sink that only counts what the output statements make.
struct RecordCount {
    std::size_t chars = 0;
    std::size_t records = 0;

    static constexpr Outcome<> beginOutput(std::int16_t /*number*/) { return {}; }
    constexpr Outcome<> appendText(std::string_view text) {
        chars += text.size();
        return {};
    }
    constexpr Outcome<> appendBlanks(std::size_t count) {
        chars += count;
        return {};
    }
    constexpr Outcome<> endRecord() {
        ++records;
        return {};
    }
};

// The records of the fixed range, computed when the program is built
// (plot_plan.cpp): the listing goes to POINTS.TXT, the grid rows to GRAPH.TXT.
FinishedRecords fixedListing();
FinishedRecords fixedGraph();

}  // namespace secplot
