#include "plot/curve.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace secplot {
namespace {

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "the cosine is taken from the host's IEEE double");

}  // namespace

void raiseArithmeticFault(const ArithmeticFault& fault, std::uint16_t site) {
    throw RunFailure::withoutUnit(static_cast<std::uint16_t>(kFaultNumberBase + fault.code), fault.text,
                                  site);
}

Single hostCosine(Single u) {
    // float -> double is exact; the double result is rounded once, by our code.
    const double cosine = std::cos(static_cast<double>(std::bit_cast<float>(u.bits)));
    ArithFlags flags = 0;
    const Extended wide = extendedFromDoubleBits(std::bit_cast<std::uint64_t>(cosine), flags);
    const Single c = roundToSingle(wide, flags);
    checkArithmetic(flags, kSiteCurve);
    return c;
}

}  // namespace secplot
