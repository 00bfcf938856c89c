#include "plot/plot_run.hpp"

#include <optional>

#include "console/console.hpp"
#include "console/failure.hpp"
#include "output/output_files.hpp"
#include "output/points_listing.hpp"
#include "plot/curve.hpp"
#include "plot/extended.hpp"

namespace secplot {
namespace {

constexpr Single kHalf{0x3F000000};
constexpr std::int32_t kLevelScale = 25;
constexpr std::int32_t kTopDrawnLevel = 24;
constexpr std::int32_t kTopListedLevel = 25;

}  // namespace

Single abscissaOf(const PlotRange& range, std::int32_t column) {
    ArithFlags flags = 0;
    const Extended d =
        extendedSub(extendedFromSingle(range.xMax, flags), extendedFromSingle(range.xMin, flags), flags);
    const Extended p = extendedMul(d, extendedFromInt32(column), flags);
    const Extended q = extendedDiv(p, extendedFromInt32(kGridColumns), flags);
    const Extended r = extendedAdd(q, extendedFromSingle(range.xMin, flags), flags);
    const Single x = roundToSingle(r, flags);
    checkArithmetic(flags, kSiteAbscissa);
    return x;
}

std::int32_t levelOf(const PlotRange& range, Single y) {
    ArithFlags flags = 0;
    const Extended a =
        extendedSub(extendedFromSingle(y, flags), extendedFromSingle(range.yMin, flags), flags);
    const Extended b = extendedMul(a, extendedFromInt32(kLevelScale), flags);
    const Extended c =
        extendedSub(extendedFromSingle(range.yMax, flags), extendedFromSingle(range.yMin, flags), flags);
    const Extended e = extendedDiv(b, c, flags);
    const Extended f = extendedAdd(e, extendedFromSingle(kHalf, flags), flags);
    const std::int32_t level = truncateToInt32(f, flags);
    checkArithmetic(flags, kSiteLevel);
    return level;
}

void PlotRun::prepare(std::int16_t unit, std::string_view name) {
    const bool existing = files_.fileExists(name);
    files_.openUnit(unit, name, existing);
}

void PlotRun::execute() {
    range_ = kFixedRange;
    prepare(kGraphUnit, kGraphFileName);
    prepare(kPointsUnit, kPointsFileName);

    for (auto& row : grid_.rows) {
        row.fill(kBlankCell);
    }

    PointsListing listing(files_);
    listing.writeListingHead(range_);
    for (std::int32_t column = 1; column <= kGridColumns; ++column) {
        sample_.x = abscissaOf(range_, column);
        const std::optional<Single> y = curveValue(sample_.x, range_.xMax, range_.xMin);
        if (!y) {
            // Inside the guard band the curve has no ordinate: nothing to draw or list.
            continue;
        }
        sample_.y = *y;
        sample_.level = levelOf(range_, sample_.y);
        if (sample_.level >= 0 && sample_.level <= kTopDrawnLevel) {
            grid_.set(kGridRows - sample_.level, column, kMarkerCell);
        }
        if (sample_.level >= 0 && sample_.level <= kTopListedLevel) {
            listing.writeListedSample(sample_.x, sample_.y);
        }
    }
    listing.writeListingFoot();

    for (int row = 1; row <= kGridRows; ++row) {
        files_.beginOutput(kGraphUnit);
        files_.appendText(grid_.row(row));
        files_.endRecord();
    }
    files_.closeUnit(kGraphUnit);
    files_.closeUnit(kPointsUnit);

    console_.completionPause(kCompletionMessage);
}

}  // namespace secplot
