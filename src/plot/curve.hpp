#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "plot/extended.hpp"
#include "plot/single.hpp"

namespace secplot {

// Arithmetic faults end the run; the report shows 2000 + code and the text.
struct ArithmeticFault {
    std::uint16_t code;
    std::string_view text;
};
inline constexpr ArithmeticFault kFaultInvalid{136, "REAL Indefinite (uninitialized or previous error)"};
inline constexpr ArithmeticFault kFaultCosineRange{102, "SIN or COS argument range "};
inline constexpr ArithmeticFault kFaultDivideByZero{100, "REAL divide by zero "};
inline constexpr ArithmeticFault kFaultOverflow{101, "REAL math overflow "};
inline constexpr std::uint16_t kFaultNumberBase = 2000;

[[noreturn]] void raiseArithmeticFault(const ArithmeticFault& fault, std::uint16_t site);
// Ends the run if the flags hold an invalid operation, a division by zero or
// an overflow (in that order of precedence); underflow and inexact pass.
void checkArithmetic(ArithFlags flags, std::uint16_t site);

// The exact cosine of u rounded to the nearest single value.  Computed in
// double and rounded once: for every argument of the plotted range the exact
// cosine lies far enough from a rounding boundary that this is exact.
Single cosineOfSingle(Single u);

// y = 1 / cos(x - 1), or no value inside the guard band |x - 1| < s around
// x = 1, where s is one eightieth of the range.  Every fault ends the run.
std::optional<Single> curveValue(const Single& x, const Single& xMax, const Single& xMin);

}  // namespace secplot
