#include "plot/curve.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "console/failure.hpp"

namespace secplot {
namespace {

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "the cosine is taken from the host's IEEE double");

constexpr std::uint32_t kCosineArgumentLimit = 0x4D000000;  // 2^27 as a single

}  // namespace

void raiseArithmeticFault(const ArithmeticFault& fault, std::uint16_t site) {
    throw RunFailure::withoutUnit(static_cast<std::uint16_t>(kFaultNumberBase + fault.code), fault.text,
                                  site);
}

void checkArithmetic(ArithFlags flags, std::uint16_t site) {
    if ((flags & kFlagInvalid) != 0) {
        raiseArithmeticFault(kFaultInvalid, site);
    }
    if ((flags & kFlagDivideByZero) != 0) {
        raiseArithmeticFault(kFaultDivideByZero, site);
    }
    if ((flags & kFlagOverflow) != 0) {
        raiseArithmeticFault(kFaultOverflow, site);
    }
}

Single cosineOfSingle(Single u) {
    // float -> double is exact; the double result is rounded once, by our code.
    const double cosine = std::cos(static_cast<double>(std::bit_cast<float>(u.bits)));
    ArithFlags flags = 0;
    const Extended wide = extendedFromDoubleBits(std::bit_cast<std::uint64_t>(cosine), flags);
    const Single c = roundToSingle(wide, flags);
    checkArithmetic(flags, kSiteCurve);
    return c;
}

std::optional<Single> curveValue(const Single& x, const Single& xMax, const Single& xMin) {
    ArithFlags flags = 0;
    const Extended one = extendedFromInt32(1);
    const Extended t = extendedSub(extendedFromSingle(x, flags), one, flags);
    checkArithmetic(flags, kSiteCurve);
    const Single a = roundToSingle(extendedAbs(t), flags);
    checkArithmetic(flags, kSiteCurve);

    const Extended range =
        extendedSub(extendedFromSingle(xMax, flags), extendedFromSingle(xMin, flags), flags);
    const Single s = roundToSingle(extendedDiv(range, extendedFromInt32(80), flags), flags);
    checkArithmetic(flags, kSiteCurve);

    const Ordering distance = compareSingles(a, s, flags);
    checkArithmetic(flags, kSiteCurve);
    if (distance == Ordering::kLess) {
        return std::nullopt;
    }

    const Single u = roundToSingle(t, flags);
    checkArithmetic(flags, kSiteCurve);
    if ((u.bits & 0x7FFFFFFFU) >= kCosineArgumentLimit) {
        raiseArithmeticFault(kFaultCosineRange, kSiteCurve);
    }
    const Single c = cosineOfSingle(u);
    const Single result = roundToSingle(extendedDiv(one, extendedFromSingle(c, flags), flags), flags);
    checkArithmetic(flags, kSiteCurve);
    return result;
}

}  // namespace secplot
