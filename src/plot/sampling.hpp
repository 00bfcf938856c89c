#pragma once

#include <cstdint>

#include "failure/outcome.hpp"
#include "failure/run_failure.hpp"
#include "numeric/extended.hpp"
#include "numeric/single.hpp"
#include "plot/curve.hpp"
#include "plot/plot_grid.hpp"
#include "plot/plot_range.hpp"

namespace secplot {

// The sample of one column.  `y` is kept from column to column: only the
// curve writes it, and a column in its guard band takes the one left before.
struct Sample {
    Single x;
    Single y;
    std::int32_t level = 0;
};

inline constexpr Single kLevelHalf{0x3F000000};
inline constexpr std::int32_t kLevelScale = 25;
inline constexpr std::int32_t kTopDrawnLevel = 24;
inline constexpr std::int32_t kTopListedLevel = 25;

// x = xMin + (xMax - xMin) * column / 80, each step in extended precision.
constexpr Outcome<Single> abscissaOf(const PlotRange& range, std::int32_t column) {
    ArithFlags flags = 0;
    const Extended d =
        extendedSub(extendedFromSingle(range.xMax, flags), extendedFromSingle(range.xMin, flags), flags);
    const Extended p = extendedMul(d, extendedFromInt32(column), flags);
    const Extended q = extendedDiv(p, extendedFromInt32(kGridColumns), flags);
    const Extended r = extendedAdd(q, extendedFromSingle(range.xMin, flags), flags);
    const Single x = roundToSingle(r, flags);
    if (const Outcome<> checked = checkArithmetic(flags, kSiteAbscissa); checked.failed()) {
        return checked.failure();
    }
    return x;
}

// trunc((y - yMin) * 25 / (yMax - yMin) + 0.5); 0 at the bottom of the range.
constexpr Outcome<std::int32_t> levelOf(const PlotRange& range, Single y) {
    ArithFlags flags = 0;
    const Extended a =
        extendedSub(extendedFromSingle(y, flags), extendedFromSingle(range.yMin, flags), flags);
    const Extended b = extendedMul(a, extendedFromInt32(kLevelScale), flags);
    const Extended c =
        extendedSub(extendedFromSingle(range.yMax, flags), extendedFromSingle(range.yMin, flags), flags);
    const Extended e = extendedDiv(b, c, flags);
    const Extended f = extendedAdd(e, extendedFromSingle(kLevelHalf, flags), flags);
    const std::int32_t level = truncateToInt32(f, flags);
    if (const Outcome<> checked = checkArithmetic(flags, kSiteLevel); checked.failed()) {
        return checked.failure();
    }
    return level;
}

}  // namespace secplot
