/*
 * Carries out one run as a chain of steps in which the first failure skips the rest. Both units
 * are opened before either gets a record, so a refusal of the second file leaves the first without
 * one. Failures travel back as an Outcome, which runPlot reports and turns into the exit status.
 */
#include "plot/plot_run.hpp"

#include "console/console.hpp"
#include "console/error_report.hpp"
#include "output/output_files.hpp"
#include "plot/plot_files.hpp"
#include "plot/plot_plan.hpp"

namespace secplot {

Outcome<> PlotRun::prepare(std::int16_t number, std::string_view name) {
    const Outcome<bool> existing = files_.fileExists(name, number);
    if (existing.failed()) {
        return existing.failure();
    }
    return files_.openUnit(number, name, existing.value());
}

Outcome<> PlotRun::execute() {
    return firstFailure([&] { return prepare(kGraphUnit, kGraphFileName); },
                        [&] { return prepare(kPointsUnit, kPointsFileName); },
                        [&] { return files_.writeRecords(kPointsUnit, fixedListing()); },
                        [&] { return files_.writeRecords(kGraphUnit, fixedGraph()); },
                        [&] { return files_.closeUnit(kGraphUnit); },
                        [&] { return files_.closeUnit(kPointsUnit); },
                        [&] { return console_.completionPause(kCompletionMessage); });
}

int runPlot(FileServices& fileServices, ConsoleServices& consoleServices) {
    OutputFiles files(fileServices);
    Console console(consoleServices);
    Outcome<> outcome = PlotRun(files, console).execute();
    // The console's closing can fail too and then decides the status, but it never replaces an
    // earlier failure.
    if (!outcome.failed()) {
        outcome = console.closeConsoleOutputOrFail();
    }
    if (outcome.failed()) {
        reportFailure(outcome.failure(), consoleServices);
    }
    // Needed after a failure, which can skip the closeUnit steps of execute.
    files.closeAllUnits();
    console.closeConsoleOutput();
    return outcome.failed() ? kStatusFailed : kStatusComplete;
}

}  // namespace secplot
