/*
 * Checks the curve 1 / cos(x - 1) in single precision, from the abscissa of a grid column to the
 * value and its level. Columns pass through abscissaOf and curveValue, and the results are held
 * against tabulated numbers, an empty guard band around x = 1, and the codes and texts of
 * arithmetic faults. The cosine series is then tested alone, by exact equality with independently
 * computed cosines rounded to single.
 */
#include "plot/curve.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#if defined(SECPLOT_HAVE_MPFR)
#include <mpfr.h>
#endif

#include "failure/run_failure.hpp"
#include "plot/sampling.hpp"
#include "support/expected_report.hpp"
#include "support/failure_of.hpp"

namespace secplot {
namespace {

using testing::done;
using testing::failureOf;

// Widening a single to double is exact, so the tolerances below measure only the error of the
// tested value.
double asDouble(Single v) { return static_cast<double>(std::bit_cast<float>(v.bits)); }
Single asSingle(float v) { return Single{std::bit_cast<std::uint32_t>(v)}; }

// An empty result means the column's abscissa falls in the guard band, where the curve has no
// value; it is not a failure.
std::optional<Single> curveAtColumn(int column) {
    const Single x = done(abscissaOf(kFixedRange, column));
    return done(curveValue(x, kFixedRange.xMax, kFixedRange.xMin));
}

// Follows one column through each stage. Column 40 has x = 0 and u = -1, the cosine is 0.540, and
// its reciprocal gives 1.851.
TEST(CurveValue, ReferenceValuesOfTheFixedRange) {
    struct Row {
        int column;
        double x, u, c, result;
    };
    const Row rows[] = {
        {1, -3.062, -4.062, -0.606, -1.650}, {40, 0.0, -1.0, 0.540, 1.851},
        {66, 2.041, 1.041, 0.505, 1.979},    {80, 3.140, 2.140, -0.539, -1.855},
        {33, -0.549, -1.549, 0.0213, 46.96}, {73, 2.591, 1.591, -0.020, -50.75},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.column);
        const Single x = done(abscissaOf(kFixedRange, row.column));
        EXPECT_NEAR(asDouble(x), row.x, 0.0005);
        const float u = static_cast<float>(asDouble(x) - 1.0);  // exact: x - 1 needs no rounding here
        EXPECT_NEAR(static_cast<double>(u), row.u, 0.0005);
        // The table's cosines are short decimals, so one percent of the value is added to half a
        // unit of the third decimal.
        EXPECT_NEAR(asDouble(done(seriesCosine(asSingle(u)))), row.c, 0.0005 + std::abs(row.c) * 0.01);
        const std::optional<Single> y = curveAtColumn(row.column);
        ASSERT_TRUE(y.has_value());
        // Columns 33 and 73 lie near a zero of the cosine, where the reciprocal is large. Their
        // results are given to two decimals instead of three, hence the wider tolerance.
        EXPECT_NEAR(asDouble(*y), row.result, row.column == 33 || row.column == 73 ? 0.005 : 0.0005);
    }
}

// Levels grow with the curve's value: -1.855 at column 80 gives 1, -1.650 at column 1 gives 2, and
// 1.979 at column 66 gives 25.
TEST(CurveValue, LevelsOfTheEdgeColumns) {
    struct Row {
        int column;
        std::int32_t level;
    };
    // 79 lies below yMin but truncates to 0; 66 is listed, not drawn; 39 neither.
    const Row rows[] = {{1, 2}, {39, 26}, {40, 24}, {66, 25}, {79, 0}, {80, 1}};
    for (const Row& row : rows) {
        const std::optional<Single> y = curveAtColumn(row.column);
        ASSERT_TRUE(y.has_value());
        EXPECT_EQ(done(levelOf(kFixedRange, *y)), row.level) << "column " << row.column;
    }
}

// Columns are about 0.0785 apart, so 52 and 53 lie near 0.942 and 1.02, on either side of x = 1.
// Their neighbours 51 and 54, near 0.864 and 1.10, are already outside the band.
TEST(CurveValue, GuardBandOfTheFixedRangeHoldsColumns52And53) {
    for (int column = 1; column <= kGridColumns; ++column) {
        EXPECT_EQ(curveAtColumn(column).has_value(), column != 52 && column != 53) << "column " << column;
    }
    EXPECT_NEAR(asDouble(*curveAtColumn(51)), 1.009, 0.0005);
    EXPECT_NEAR(asDouble(*curveAtColumn(54)), 1.005, 0.0005);
}

TEST(CurveValue, DistanceEqualToTheHalfWidthLiesOutsideTheBand) {
    // With the range -5 to 5 the half-width is exactly 0.125.
    const Single xMax = asSingle(5.0F);
    const Single xMin = asSingle(-5.0F);
    struct Row {
        float x;
        bool hasValue;
    };
    // 1.125 and 0.875 are exact in binary, so their distance from 1 is exactly 0.125 and must
    // still give a value. The nextafter rows move one single closer to 1 and must give none.
    const Row rows[] = {
        {1.125F, true},
        {0.875F, true},
        {std::nextafter(1.125F, 0.0F), false},
        {std::nextafter(0.875F, 2.0F), false},
        {1.0F, false},
    };
    for (const Row& row : rows) {
        const std::optional<Single> y = done(curveValue(asSingle(row.x), xMax, xMin));
        EXPECT_EQ(y.has_value(), row.hasValue) << row.x;
        if (y) {
            EXPECT_NEAR(asDouble(*y), 1.0 / std::cos(static_cast<double>(row.x) - 1.0), 1e-6);
        }
    }
}

TEST(CurveValue, FaultsEndTheRunWithTheirNumberAndText) {
    const Single inf{0x7F800000};
    const Single nan{0x7FC00000};
    struct Row {
        const char* what;
        Single x, xMax, xMin;
        std::uint16_t number;
        const char* text;
    };
    // In single precision 2^27 - 1 rounds back to 2^27, so x and u are equal in those rows.
    // 5.5000005F is the next single after 5.5 and gives the first u above 4.5. An infinite xMin
    // must be reported as a fault, although any finite x would lie within an infinite half-width.
    const Row rows[] = {
        {"x infinite", inf, kFixedRange.xMax, kFixedRange.xMin, 2136,
         "REAL Indefinite (uninitialized or previous error)"},
        {"x not a number", nan, kFixedRange.xMax, kFixedRange.xMin, 2136,
         "REAL Indefinite (uninitialized or previous error)"},
        {"half-width infinite", asSingle(0.0F), kFixedRange.xMax, Single{0xFF800000}, 2136,
         "REAL Indefinite (uninitialized or previous error)"},
        {"u = 2^27", asSingle(134217728.0F), kFixedRange.xMax, kFixedRange.xMin, 2102,
         "SIN or COS argument range "},
        {"u = -2^27", asSingle(-134217728.0F), kFixedRange.xMax, kFixedRange.xMin, 2102,
         "SIN or COS argument range "},
        {"u just beyond the series' 4.5", asSingle(5.5000005F), kFixedRange.xMax, kFixedRange.xMin, 2102,
         "SIN or COS argument range "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const RunFailure failure = failureOf(curveValue(row.x, row.xMax, row.xMin));
        // The kind number is 0 for both codes, so only the code and text tell these faults apart.
        EXPECT_EQ(kindNumber(failure.kind()), 0);
        EXPECT_EQ(failure.code(), row.number);
        EXPECT_EQ(failure.message().text(), row.text);
    }
    // u = 4.5 exactly is still the series' own.
    EXPECT_TRUE(done(curveValue(asSingle(5.5F), kFixedRange.xMax, kFixedRange.xMin)).has_value());
}

TEST(CheckArithmetic, FaultFlagsAndTheirReports) {
    struct Row {
        ArithFlags flags;
        std::uint16_t number;  // 0: passes
        const char* text;
    };
    const Row rows[] = {
        {kFlagInexact, 0, ""},
        {kFlagUnderflow | kFlagInexact, 0, ""},
        {kFlagInvalid, 2136, "REAL Indefinite (uninitialized or previous error)"},
        {kFlagDivideByZero, 2100, "REAL divide by zero "},
        {kFlagOverflow | kFlagInexact, 2101, "REAL math overflow "},
        // Several faults at once: invalid first, then division by zero, then overflow.
        {kFlagInvalid | kFlagOverflow, 2136, "REAL Indefinite (uninitialized or previous error)"},
        {kFlagInvalid | kFlagDivideByZero, 2136, "REAL Indefinite (uninitialized or previous error)"},
        {kFlagDivideByZero | kFlagOverflow, 2100, "REAL divide by zero "},
    };
    for (const Row& row : rows) {
        // Inexact and underflow alone let the run go on, so these rows have no failure to take
        // apart.
        if (row.number == 0) {
            EXPECT_FALSE(checkArithmetic(row.flags, FailureSite{testing::site::kCurve}).failed());
            continue;
        }
        const RunFailure failure = failureOf(checkArithmetic(row.flags, FailureSite{testing::site::kCurve}));
        EXPECT_EQ(failure.code(), row.number);
        EXPECT_EQ(failure.message().text(), row.text);
    }
}

// Oracles of the nearest single to cos(u): each gives it, or nothing when its
// own error leaves the rounding undecided (the cosine lies within its margin
// of a point halfway between two singles).
std::optional<float> nearestWithin(long double precise, long double margin) {
    const auto nearest = static_cast<float>(precise);
    const auto distance = [&](float v) { return std::abs(precise - static_cast<long double>(v)); };
    const long double mine = distance(nearest);
    // Cosines lie between -1 and 1, so stepping towards -2 and 2 yields the neighbour below and
    // the one above.
    const long double other =
        std::min(distance(std::nextafter(nearest, -2.0F)), distance(std::nextafter(nearest, 2.0F)));
    // An error of margin can lengthen one distance and shorten the other, changing their
    // difference by twice the margin. Singles near 0.54 are about 6e-8 apart; a value 0.3 of that
    // from the nearest leaves a gap of about 2.4e-8, far above 2e-15 or 2e-14. An exact tie leaves
    // 0 and is undecided.
    if (other - mine < 2 * margin) {
        return std::nullopt;
    }
    return nearest;
}

std::optional<float> longDoubleCosine(float u) {
    return nearestWithin(std::cos(static_cast<long double>(u)), 1e-15L);
}

// The cast selects the double overload; std::cos of a float would already be rounded to single,
// leaving nothing to decide with.
std::optional<float> doubleCosine(float u) { return nearestWithin(std::cos(static_cast<double>(u)), 1e-14L); }

#if defined(SECPLOT_HAVE_MPFR)
// Correctly rounded to 24 bits: never undecided.
std::optional<float> mpfrCosine(float u) {
    mpfr_t x;
    mpfr_t c;
    // 24 bits is the significand of a single, so the cosine is rounded just once and the
    // conversions from and to float are exact. A wider c would be rounded a second time on the way
    // out.
    mpfr_init2(x, 24);
    mpfr_init2(c, 24);
    mpfr_set_flt(x, u, MPFR_RNDN);
    mpfr_cos(c, x, MPFR_RNDN);
    const float nearest = mpfr_get_flt(c, MPFR_RNDN);
    // mpfr_clears takes a variable argument list and stops at a null mpfr_ptr, so the cast
    // terminator is required.
    mpfr_clears(x, c, static_cast<mpfr_ptr>(nullptr));
    return nearest;
}
#endif

struct CosineOracle {
    const char* name;
    std::optional<float> (*nearest)(float u);
};

// The MPFR entry exists only in builds with that library; the two std::cos oracles are there in
// either case.
const CosineOracle kCosineOracles[] = {
    {"long double std::cos", longDoubleCosine},
    {"double std::cos", doubleCosine},
#if defined(SECPLOT_HAVE_MPFR)
    {"MPFR", mpfrCosine},
#endif
};

TEST(Cosine, SeriesIsTheNearestSingleForEveryColumn) {
    for (int column = 1; column <= kGridColumns; ++column) {
        const float u = static_cast<float>(asDouble(done(abscissaOf(kFixedRange, column))) - 1.0);
        const Single series = done(seriesCosine(asSingle(u)));
        for (const CosineOracle& oracle : kCosineOracles) {
            const std::optional<float> nearest = oracle.nearest(u);
            // Every cosine of the plot lies far from a rounding boundary: each oracle decides it.
            ASSERT_TRUE(nearest.has_value()) << oracle.name << ", column " << column;
            EXPECT_EQ(series, asSingle(*nearest)) << oracle.name << ", column " << column;
        }
    }
}

TEST(Cosine, SeriesIsTheNearestSingleAcrossItsRange) {
    // Every 8209th single in [-4.5, 4.5].
    const auto limit = std::bit_cast<std::uint32_t>(4.5F);
    struct Count {
        int checked = 0;
        int passedOver = 0;
    };
    std::vector<Count> counts(std::size(kCosineOracles));
    // Bit patterns of non-negative singles rise with their values, so an integer step walks from 0
    // up to 4.5. That makes 131951 magnitudes, about 98 percent of them below 1, because singles
    // are densest near zero.
    for (std::uint64_t bits = 0; bits <= limit; bits += 8209) {
        for (const std::uint32_t sign : {0U, 0x80000000U}) {
            const Single u{static_cast<std::uint32_t>(bits) | sign};
            const Single series = done(seriesCosine(u));
            // counts runs parallel to kCosineOracles, so index i names the same oracle in both.
            for (std::size_t i = 0; i < counts.size(); ++i) {
                const std::optional<float> nearest = kCosineOracles[i].nearest(std::bit_cast<float>(u.bits));
                if (!nearest) {
                    ++counts[i].passedOver;
                    continue;
                }
                ++counts[i].checked;
                ASSERT_EQ(series, asSingle(*nearest))
                    << kCosineOracles[i].name << ", u = " << std::bit_cast<float>(u.bits);
            }
        }
    }
    // With 263902 arguments, at most 263 may be passed over. The strict comparison also fails an
    // oracle that decided nothing, since 0 is not less than 0.
    for (std::size_t i = 0; i < counts.size(); ++i) {
        // The margin must leave nearly every argument decided.
        EXPECT_LT(counts[i].passedOver * 1000, counts[i].checked) << kCosineOracles[i].name;
    }
}

// The limit is inclusive and holds for both signs: 4.5 passes, while the next single above it is
// refused with the same code as 1e10.
TEST(Cosine, SeriesRefusesArgumentsBeyondItsRange) {
    for (const float u : {4.5000005F, -4.6F, 1e10F}) {
        const RunFailure failure = failureOf(seriesCosine(asSingle(u)));
        EXPECT_EQ(failure.code(), 2102) << u;
    }
    EXPECT_FALSE(seriesCosine(asSingle(4.5F)).failed());
}

}  // namespace
}  // namespace secplot
