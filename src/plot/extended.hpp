#pragma once

#include <cstdint>

#include "plot/single.hpp"

namespace secplot {

// Exception flags of the arithmetic.  Operations only OR into them; the
// caller decides which flags are faults.
enum ArithFlag : std::uint8_t {
    kFlagInvalid = 0x01,
    kFlagDivideByZero = 0x02,
    kFlagOverflow = 0x04,
    kFlagUnderflow = 0x08,
    kFlagInexact = 0x10,
};
using ArithFlags = std::uint8_t;

// The 80-bit extended format: sign, 15-bit biased exponent, 64-bit
// significand with an explicit integer bit.  Every operation below rounds its
// exact result once to 64 bits, to nearest, ties to even, within the
// exponent range of the format (subnormals included), with the masked
// default results: infinity on overflow, the "indefinite" quiet NaN
// (sign set, significand 0xC000000000000000) on an invalid operation.
// Tininess is detected after rounding.  Operands are expected in canonical
// form (as produced by these operations); unnormal encodings are not handled.
struct Extended {
    std::uint16_t signExp = 0;
    std::uint64_t sig = 0;

    friend constexpr bool operator==(Extended, Extended) = default;
};

inline constexpr int kExtendedBias = 16383;

Extended extendedFromSingle(Single value, ArithFlags& flags);
Extended extendedFromInt32(std::int32_t value);
// Exact: every double is an extended value.
Extended extendedFromDoubleBits(std::uint64_t bits, ArithFlags& flags);

Extended extendedAdd(Extended a, Extended b, ArithFlags& flags);
Extended extendedSub(Extended a, Extended b, ArithFlags& flags);
Extended extendedMul(Extended a, Extended b, ArithFlags& flags);
Extended extendedDiv(Extended a, Extended b, ArithFlags& flags);
Extended extendedAbs(Extended a);

// Rounds to 24 bits, ties to even, with single subnormals; overflow gives
// infinity and kFlagOverflow.
Single roundToSingle(Extended value, ArithFlags& flags);

// Rounds toward zero to an integer, then converts; NaN, infinity and values
// outside the 32-bit range give kFlagInvalid and INT32_MIN (the x87 integer
// indefinite).
std::int32_t truncateToInt32(Extended value, ArithFlags& flags);

enum class Ordering : std::uint8_t { kLess, kEqual, kGreater, kUnordered };

// Numeric order, +0 equal to -0.  A non-finite operand cannot be compared:
// kFlagInvalid and kUnordered.
Ordering compareSingles(Single a, Single b, ArithFlags& flags);

}  // namespace secplot
