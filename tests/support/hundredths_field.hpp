#pragma once

// The field of width 7 with 2 decimals that a finite single value must give,
// worked out exactly and apart from the program: the value m x 2^k rounded
// to a whole number of hundredths, halves away from zero, with 128-bit
// integers; then blanks, an optional minus, the digits before the point (none
// below 1), the point and two decimals, or seven asterisks when that is
// longer than 7.  Zero after the rounding carries no minus.

#include <cstdint>
#include <string>

namespace secplot::testing {

// Requires a finite value (the biased exponent is not 255).
std::string hundredthsField(std::uint32_t bits);

}  // namespace secplot::testing
