#include "console/console.hpp"
#include "console/error_report.hpp"
#include "failure/run_failure.hpp"
#include "output/output_files.hpp"
#include "plot/plot_run.hpp"
#include "system/services.hpp"

int main() {
    using namespace secplot;
    if (!prepareStandardStreams()) {
        return 1;
    }
    OutputFiles files(systemFileServices());
    Console console(systemConsoleServices());
    int status = 0;
    try {
        PlotRun run(files, console);
        run.execute();
        console.endConsoleOutput();
    } catch (const RunFailure& failure) {
        reportFailure(failure, systemConsoleServices());
        status = 1;
    }
    files.closeAllUnits();
    console.closeConsoleOutput();
    return status;
}
