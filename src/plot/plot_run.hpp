#pragma once

#include <cstdint>
#include <string_view>

#include "failure/outcome.hpp"

namespace secplot {

class OutputFiles;
class Console;
class FileServices;
class ConsoleServices;

// The exit status of a run: complete, or ended by a failure report.
inline constexpr int kStatusComplete = 0;
inline constexpr int kStatusFailed = 1;

// The whole run: both files prepared, the records of the fixed plan handed to
// them, both closed, the completion pause; or the first failure.
class PlotRun {
public:
    PlotRun(OutputFiles& files, Console& console) : files_(files), console_(console) {}

    Outcome<> execute();

private:
    Outcome<> prepare(std::int16_t number, std::string_view name);

    OutputFiles& files_;
    Console& console_;
};

// The program's run over these services, from the first request to the last:
// the plot run and the console's closing; after a failure its report on
// standard output.  Then every unit still open is closed and the console's
// owed line end written.  Returns the exit status.
int runPlot(FileServices& fileServices, ConsoleServices& consoleServices);

}  // namespace secplot
