#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "plot/plot_range.hpp"
#include "plot/single.hpp"

namespace secplot {

class OutputFiles;
class Console;

inline constexpr int kGridColumns = 80;
inline constexpr int kGridRows = 25;
inline constexpr std::int16_t kGraphUnit = 10;
inline constexpr std::int16_t kPointsUnit = 20;
inline constexpr std::string_view kGraphFileName = "GRAPH.TXT";
inline constexpr std::string_view kPointsFileName = "POINTS.TXT";
inline constexpr char kBlankCell = ' ';
inline constexpr char kMarkerCell = '*';

// Row 1 is the first line of GRAPH.TXT; within a row the columns are
// contiguous, so a row is handed to the file as one 80-character text.
struct PlotGrid {
    std::array<std::array<char, kGridColumns>, kGridRows> rows{};

    [[nodiscard]] char cell(int row, int column) const { return rows.at(row - 1).at(column - 1); }
    void set(int row, int column, char c) { rows.at(row - 1).at(column - 1) = c; }
    [[nodiscard]] std::string_view row(int row) const { return {rows.at(row - 1).data(), kGridColumns}; }
};

struct Sample {
    Single x;
    Single y;
    std::int32_t level = 0;
};

// x = xMin + (xMax - xMin) * column / 80, each step in extended precision.
Single abscissaOf(const PlotRange& range, std::int32_t column);
// trunc((y - yMin) * 25 / (yMax - yMin) + 0.5); 0 at the bottom of the range.
std::int32_t levelOf(const PlotRange& range, Single y);

// The whole run: both files, the 80 samples, the graph, the completion pause.
class PlotRun {
public:
    PlotRun(OutputFiles& files, Console& console) : files_(files), console_(console) {}

    void execute();

    [[nodiscard]] const PlotGrid& grid() const { return grid_; }

private:
    void prepare(std::int16_t unit, std::string_view name);

    OutputFiles& files_;
    Console& console_;
    PlotRange range_{};
    PlotGrid grid_{};
    Sample sample_{};
};

}  // namespace secplot
