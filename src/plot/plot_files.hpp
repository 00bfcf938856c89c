#pragma once

#include <cstdint>
#include <string_view>

namespace secplot {

// The run's two files and the unit numbers they are connected to.
inline constexpr std::int16_t kGraphUnit = 10;
inline constexpr std::int16_t kPointsUnit = 20;
inline constexpr std::string_view kGraphFileName = "GRAPH.TXT";
inline constexpr std::string_view kPointsFileName = "POINTS.TXT";

}  // namespace secplot
