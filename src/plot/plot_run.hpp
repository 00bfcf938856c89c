#pragma once

#include <cstdint>
#include <string_view>

namespace secplot {

class OutputFiles;
class Console;

// The whole run: both files prepared, the records of the fixed plan handed to
// them, both closed, the completion pause.
class PlotRun {
public:
    PlotRun(OutputFiles& files, Console& console) : files_(files), console_(console) {}

    void execute();

private:
    void prepare(std::int16_t number, std::string_view name);

    OutputFiles& files_;
    Console& console_;
};

}  // namespace secplot
