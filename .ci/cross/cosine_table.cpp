// Prints, for each grid column, the cosine's argument u, the host's
// std::cos(u) in double and the single our code rounds it to, all as bit
// patterns, so that the libraries of two platforms can be compared line by
// line.  Columns inside the guard band print no cosine.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "numeric/extended.hpp"
#include "plot/curve.hpp"
#include "plot/plot_range.hpp"
#include "plot/plot_run.hpp"

int main() {
    using namespace secplot;
    for (std::int32_t column = 1; column <= kGridColumns; ++column) {
        const Single x = abscissaOf(kFixedRange, column);
        if (!curveValue(x, kFixedRange.xMax, kFixedRange.xMin)) {
            std::printf("%2d x=%08X band\n", column, static_cast<unsigned>(x.bits));
            continue;
        }
        ArithFlags flags = 0;
        const Single u =
            roundToSingle(extendedSub(extendedFromSingle(x, flags), extendedFromInt32(1), flags), flags);
        const double cosine = std::cos(static_cast<double>(std::bit_cast<float>(u.bits)));
        std::printf("%2d x=%08X u=%08X (%.9g) cos=%016llX (%.17g) c=%08X\n", column,
                    static_cast<unsigned>(x.bits), static_cast<unsigned>(u.bits),
                    static_cast<double>(std::bit_cast<float>(u.bits)),
                    static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(cosine)), cosine,
                    static_cast<unsigned>(cosineOfSingle(u).bits));
    }
    return 0;
}
