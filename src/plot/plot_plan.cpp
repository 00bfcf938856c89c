#include "plot/plot_plan.hpp"

#include <cstddef>

#include "failure/outcome.hpp"
#include "output/record_store.hpp"

namespace secplot {
namespace {

struct PlanCounts {
    RecordCount listing;
    RecordCount graph;
    std::size_t listed = 0;
};

// Not constexpr: a plan that fails (an arithmetic fault, a store without
// room) reaches it and is no constant, so the build stops there.  (The
// makers of a failure are not constexpr either.)
void planFailed() {}

template <class T>
constexpr T planned(const Outcome<T>& outcome) {
    if (outcome.failed()) {
        planFailed();
    }
    return outcome.value();
}

// What the run makes of the fixed range, counted without being kept, so that
// the stores below are sized by the same rules that fill them.
constexpr PlanCounts countPlan() {
    PlotGrid grid;
    PlanCounts counts;
    counts.listed = planned(drawAndList(kFixedRange, grid, counts.listing, counts.graph));
    return counts;
}
constexpr PlanCounts kCounts = countPlan();

static_assert(kCounts.graph.records == kGridRows &&
                  kCounts.graph.chars == std::size_t{kGridRows} * std::size_t{kGridColumns},
              "GRAPH.TXT is one record of every grid column per grid row");
static_assert(kCounts.listing.records == PointsListing<RecordCount>::kHeadRecords + kCounts.listed +
                                             PointsListing<RecordCount>::kFootRecords,
              "POINTS.TXT is its head, one row per listed sample and its foot");

// Column 1 lies outside the guard band, so every later column finds an
// ordinate left from before when its own curve gives none.
static_assert(
    planned(curveValue(planned(abscissaOf(kFixedRange, 1)), kFixedRange.xMax, kFixedRange.xMin)).has_value(),
    "the first column has an ordinate of its own");

struct PlotPlan {
    RecordStore<kCounts.listing.chars, kCounts.listing.records> listing;
    RecordStore<kCounts.graph.chars, kCounts.graph.records> graph;
};

constexpr PlotPlan planPlot() {
    PlotGrid grid;
    PlotPlan plan;
    (void)planned(drawAndList(kFixedRange, grid, plan.listing, plan.graph));
    return plan;
}

// The run has no input, so the whole of it (samples, grid and the records
// of both files) is computed here, when the program is built; an arithmetic
// fault is then a build error, and at run time only the records go to the files.
constexpr PlotPlan kFixedPlan = planPlot();

}  // namespace

FinishedRecords fixedListing() { return kFixedPlan.listing.records(); }
FinishedRecords fixedGraph() { return kFixedPlan.graph.records(); }

}  // namespace secplot
