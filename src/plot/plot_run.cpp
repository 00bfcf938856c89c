#include "plot/plot_run.hpp"

#include "console/console.hpp"
#include "output/output_files.hpp"
#include "plot/plot_files.hpp"
#include "plot/plot_plan.hpp"

namespace secplot {

void PlotRun::prepare(std::int16_t number, std::string_view name) {
    const bool existing = files_.fileExists(name, number);
    files_.openUnit(number, name, existing);
}

void PlotRun::execute() {
    prepare(kGraphUnit, kGraphFileName);
    prepare(kPointsUnit, kPointsFileName);
    files_.writeRecords(kPointsUnit, fixedListing());
    files_.writeRecords(kGraphUnit, fixedGraph());
    files_.closeUnit(kGraphUnit);
    files_.closeUnit(kPointsUnit);

    console_.completionPause(kCompletionMessage);
}

}  // namespace secplot
