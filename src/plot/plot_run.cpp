#include "plot/plot_run.hpp"

#include "console/console.hpp"
#include "output/output_files.hpp"

namespace secplot {
namespace {

// The run has no input: its samples, grid and listing are the same every
// time, so they are worked out here, by the compiler, with the arithmetic
// the run would use.
constexpr PlotPlan kFixedPlan = planPlot(kFixedRange);

}  // namespace

const PlotPlan& fixedPlan() { return kFixedPlan; }

void PlotRun::prepare(std::int16_t unit, std::string_view name) {
    const bool existing = files_.fileExists(name);
    files_.openUnit(unit, name, existing);
}

void PlotRun::execute() {
    prepare(kGraphUnit, kGraphFileName);
    prepare(kPointsUnit, kPointsFileName);
    files_.writeRecords(kPointsUnit, kFixedPlan.listing.records());
    files_.writeRecords(kGraphUnit, kFixedPlan.graph.records());
    files_.closeUnit(kGraphUnit);
    files_.closeUnit(kPointsUnit);

    console_.completionPause(kCompletionMessage);
}

}  // namespace secplot
