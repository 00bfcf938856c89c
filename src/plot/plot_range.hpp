#pragma once

#include "numeric/single.hpp"

namespace secplot {

struct PlotRange {
    Single xMin;
    Single xMax;
    Single yMin;
    Single yMax;
};

// -3.14 and 3.14 as their nearest single values, +-3.1400001049041748046875.
inline constexpr PlotRange kFixedRange{Single{0xC048F5C3}, Single{0x4048F5C3}, Single{0xC0000000},
                                       Single{0x40000000}};

}  // namespace secplot
