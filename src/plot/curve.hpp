#pragma once

#include <cstdint>
#include <optional>

#include "failure/outcome.hpp"
#include "failure/run_failure.hpp"
#include "numeric/extended.hpp"
#include "numeric/single.hpp"

namespace secplot {

// Fails if the flags hold an invalid operation, a division by zero or an
// overflow (in that order of precedence); underflow and inexact pass.
constexpr Outcome<> checkArithmetic(ArithFlags flags, FailureSite site) {
    if ((flags & kFlagInvalid) != 0) {
        return RunFailure::withoutUnit(kFaultInvalid, site);
    }
    if ((flags & kFlagDivideByZero) != 0) {
        return RunFailure::withoutUnit(kFaultDivideByZero, site);
    }
    if ((flags & kFlagOverflow) != 0) {
        return RunFailure::withoutUnit(kFaultOverflow, site);
    }
    return {};
}

inline constexpr std::uint32_t kSeriesArgumentLimit = 0x40900000;  // 4.5 as a single
inline constexpr int kSeriesTerms = 30;

// The cosine of u rounded to the nearest single, from its Taylor series in
// extended arithmetic, for |u| up to kSeriesArgumentLimit, which holds every
// argument of the plot.  Within it the terms stay small and the last one
// kept is far below a 64-bit rounding step, so the sum lies much nearer the
// exact cosine than any cosine of the plot lies to a single rounding boundary.
// A larger argument fails as one outside the cosine's range.
constexpr Outcome<Single> seriesCosine(Single u) {
    if ((u.bits & 0x7FFFFFFFU) > kSeriesArgumentLimit) {
        return RunFailure::withoutUnit(kFaultCosineRange, kSiteCurve);
    }
    ArithFlags flags = 0;
    const Extended t = extendedFromSingle(u, flags);
    const Extended square = extendedMul(t, t, flags);
    Extended term = extendedFromInt32(1);
    Extended sum = term;
    for (std::int32_t k = 1; k <= kSeriesTerms; ++k) {
        // term = u^2k / (2k)!
        term = extendedDiv(extendedMul(term, square, flags), extendedFromInt32((2 * k - 1) * (2 * k)), flags);
        sum = k % 2 != 0 ? extendedSub(sum, term, flags) : extendedAdd(sum, term, flags);
    }
    const Single c = roundToSingle(sum, flags);
    if (const Outcome<> checked = checkArithmetic(flags, kSiteCurve); checked.failed()) {
        return checked.failure();
    }
    return c;
}

// y = 1 / cos(x - 1), or no value inside the guard band |x - 1| < s around
// x = 1, where s is one eightieth of the range.  Every fault is a failure.
constexpr Outcome<std::optional<Single>> curveValue(const Single& x, const Single& xMax, const Single& xMin) {
    ArithFlags flags = 0;
    const auto check = [&flags] { return checkArithmetic(flags, kSiteCurve); };
    const Extended one = extendedFromInt32(1);
    const Extended t = extendedSub(extendedFromSingle(x, flags), one, flags);
    if (const Outcome<> checked = check(); checked.failed()) {
        return checked.failure();
    }
    const Single a = roundToSingle(extendedAbs(t), flags);
    if (const Outcome<> checked = check(); checked.failed()) {
        return checked.failure();
    }

    const Extended range =
        extendedSub(extendedFromSingle(xMax, flags), extendedFromSingle(xMin, flags), flags);
    const Single s = roundToSingle(extendedDiv(range, extendedFromInt32(80), flags), flags);
    if (const Outcome<> checked = check(); checked.failed()) {
        return checked.failure();
    }

    const Ordering distance = compareSingles(a, s, flags);
    if (const Outcome<> checked = check(); checked.failed()) {
        return checked.failure();
    }
    if (distance == Ordering::kLess) {
        return std::optional<Single>{};
    }

    const Single u = roundToSingle(t, flags);
    if (const Outcome<> checked = check(); checked.failed()) {
        return checked.failure();
    }
    const Outcome<Single> c = seriesCosine(u);
    if (c.failed()) {
        return c.failure();
    }
    const Single result = roundToSingle(extendedDiv(one, extendedFromSingle(c.value(), flags), flags), flags);
    if (const Outcome<> checked = check(); checked.failed()) {
        return checked.failure();
    }
    return std::optional<Single>{result};
}

}  // namespace secplot
