#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace secplot {

inline constexpr int kGridColumns = 80;
inline constexpr int kGridRows = 25;
inline constexpr char kBlankCell = ' ';
inline constexpr char kMarkerCell = '*';

// Row 1 is the first line of GRAPH.TXT; within a row the columns are
// contiguous, so a row is handed to the file as one 80-character text.
struct PlotGrid {
    std::array<std::array<char, kGridColumns>, kGridRows> rows{};

    constexpr void clear() {
        for (auto& row : rows) {
            row.fill(kBlankCell);
        }
    }
    // Rows and columns from 1; outside the grid no constant, so the plan
    // cannot draw there.
    constexpr void set(int row, int column, char c) {
        rows[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)] = c;
    }
    [[nodiscard]] constexpr std::string_view row(int row) const {
        return {rows[static_cast<std::size_t>(row - 1)].data(), kGridColumns};
    }
};

}  // namespace secplot
