#include "plot/plot_run.hpp"

#include "console/console.hpp"
#include "output/output_files.hpp"

namespace secplot {
namespace {

// The run has no input, so the whole of it (samples, grid and the records
// of both files) is computed here, when the program is built, with the same
// arithmetic; an arithmetic fault is then a build error, and at run time only
// the records go to the files.
constexpr PlotPlan kFixedPlan = planPlot(kFixedRange);

// The stores are sized from these figures; the plan must fill them exactly.
template <class Store>
constexpr bool fillsExactly(const Store& store) {
    const FinishedRecords records = store.records();
    if (records.size() != Store::kRecordCapacity || records.chars.size() != Store::kCharCapacity) {
        return false;
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].empty()) {
            return false;
        }
    }
    return true;
}
static_assert(fillsExactly(kFixedPlan.graph), "GRAPH.TXT: 2050 bytes in 25 records");
static_assert(fillsExactly(kFixedPlan.listing), "POINTS.TXT: 1326 bytes in 63 records");

}  // namespace

const PlotPlan& fixedPlan() { return kFixedPlan; }

void PlotRun::prepare(std::int16_t number, std::string_view name) {
    const bool existing = files_.fileExists(name, number);
    files_.openUnit(number, name, existing);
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
