// Checks of the extended arithmetic: hand-derived tables first, then the same
// operations compared case by case against MPFR and, on x87 hosts, against
// the hardware itself.

#include "numeric/extended.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#if defined(SECPLOT_HAVE_MPFR)
// Must stand before the include: it makes mpfr.h declare the intmax_t functions, of which
// mpfr_set_uj_2exp and mpfr_get_uj are used below to move whole 64-bit significands in and out of
// MPFR.
#define MPFR_USE_INTMAX_T 1
#include <mpfr.h>
#endif

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__)) && LDBL_MANT_DIG == 64
// The x87 oracle needs GNU inline assembly and a long double that is the 80-bit format itself. A
// mantissa of 64 bits tells that; a compiler set to a 53-bit long double on the same processor
// takes the skipped test at the end instead.
#define SECPLOT_HOST_X87 1
#include <cfenv>
#endif

#include "support/expected_report.hpp"

namespace secplot {
namespace {

using testing::hexDigits;

// The double with these bits as an extended value: exact, as every double is
// one.  The tests compare the arithmetic with the host's doubles through it.
constexpr Extended extendedFromDoubleBits(std::uint64_t bits, ArithFlags& flags) {
    using namespace extended_detail;
    const bool sign = (bits >> 63) != 0;
    // The 11 exponent bits decide the class: 0x7FF for infinities and NaNs, 0 for zeros and
    // subnormals, and the rest for normal values with an implicit leading one.
    const auto biased = static_cast<int>((bits >> 52) & 0x7FFU);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0x7FF) {
        if (fraction == 0) {
            return infinityOf(sign);
        }
        // Bit 51 is the double's quiet bit. When it is clear the NaN is signaling, and widening it
        // counts as an invalid operation.
        if ((fraction & (std::uint64_t{1} << 51)) == 0) {
            flags |= kFlagInvalid;
        }
        // The quiet bit is set whatever it was before, and the 52 fraction bits move up 11 places
        // to sit right below bit 63. The double 0x7FF0000000000001 so becomes
        // 0x7FFF:0xC000000000000800, with the payload's 1 now at bit 11.
        return {signExpOf(sign, kMaxBiased), kTopBit | kQuietBit | (fraction << 11)};
    }
    // A zero or subnormal double is its fraction times 2^-1074. The extended exponent reaches far
    // lower, so the value becomes normal there: fraction 1 gets the exponent field 16383 - 1074 =
    // 0x3BCD with the top bit set. Fraction 0 gives a zero that keeps its sign.
    if (biased == 0) {
        return packExact(unpackedFromMagnitude(sign, fraction, -1074));
    }
    // A normal double is a normal extended value as it stands.
    return {signExpOf(sign, biased - 1023 + kExtendedBias), (fraction | (std::uint64_t{1} << 52)) << 11};
}

// The extended format stores its leading one explicitly, as bit 63 of the significand, where
// single and double leave it implied. With the exponent field 0x3FFF, kTop | k therefore stands
// for 1 + k 2^-63, which is how the tables below spell their operands.
constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
// The negative quiet NaN with an empty payload, which the x87 unit delivers for a masked invalid
// operation. The tables expect exactly these bits, sign included.
constexpr Extended kIndefinite{0xFFFF, 0xC000000000000000ULL};
// The field 0x7FFE is the last one for finite values, since 0x7FFF is kept for infinities and
// NaNs. The value is (2 - 2^-63) 2^16383.
constexpr Extended kMaxFinite{0x7FFE, 0xFFFFFFFFFFFFFFFFULL};
constexpr Extended kMinNormal{0x0001, kTop};
// The exponent field 0 has the same scale as the field 1, so the lowest significand bit weighs
// 2^(1 - 16383 - 63) = 2^-16445.
constexpr Extended kMinSubnormal{0x0000, 1};
constexpr Extended kPlusInf{0x7FFF, kTop};
constexpr Extended kMinusInf{0xFFFF, kTop};
constexpr Extended kPlusZero{0x0000, 0};
constexpr Extended kMinusZero{0x8000, 0};
constexpr Extended kOne{0x3FFF, kTop};
constexpr Extended kMinusOne{0xBFFF, kTop};
constexpr Extended kHalf{0x3FFE, kTop};
constexpr Extended kTwo{0x4000, kTop};

// One-letter names keep a table row short. A row's flags are compared as a whole set, so U | X
// means exactly underflow and inexact.
constexpr ArithFlags I = kFlagInvalid;
constexpr ArithFlags Z = kFlagDivideByZero;
constexpr ArithFlags O = kFlagOverflow;
constexpr ArithFlags U = kFlagUnderflow;
constexpr ArithFlags X = kFlagInexact;

// Flips the sign bit and nothing else, so it also works on zeros, infinities and NaNs and involves
// none of the arithmetic under test.
constexpr Extended negated(Extended v) { return {static_cast<std::uint16_t>(v.signExp ^ 0x8000U), v.sig}; }

std::string hex(Extended v) { return "0x" + hexDigits(v.signExp, 4) + ":" + hexDigits(v.sig, 16); }

std::string hex(Single v) { return "0x" + hexDigits(v.bits, 8); }

// Shows the mask in hexadecimal and then by name. The array is indexed by bit number, so its order
// must follow the bits of the flag constants: 0x18 has bits 3 and 4 set and reads
// "underflow|inexact".
std::string flagText(ArithFlags flags) {
    std::string out = "0x" + hexDigits(flags, 2);
    const char* names[] = {"invalid", "divide-by-zero", "overflow", "underflow", "inexact"};
    std::string list;
    for (int bit = 0; bit < 5; ++bit) {
        if ((flags & (1U << bit)) != 0) {
            list += (list.empty() ? "" : "|");
            list += names[bit];
        }
    }
    return out + " (" + (list.empty() ? "none" : list) + ")";
}

// The numeric value matters too: differBinary adds it to the seed, so the four operations draw
// different random operands.
enum class Op : std::uint8_t { kAdd, kSub, kMul, kDiv };

// Besides the failure messages, this text names the instances of the parameterized tests, so it
// must stay within letters and digits, as GoogleTest asks of such names.
const char* opName(Op op) {
    switch (op) {
        case Op::kAdd:
            return "add";
        case Op::kSub:
            return "sub";
        case Op::kMul:
            return "mul";
        case Op::kDiv:
            return "div";
    }
    return "?";
}

#if defined(SECPLOT_HAVE_MPFR) || defined(SECPLOT_HOST_X87)
// Names the parameter in the listings of the differential tests.
void PrintTo(Op op, std::ostream* out) { *out << opName(op); }
#endif

// Sends one case to the function under test. Callers set the flags to zero first, so that what
// they find afterwards stems from this single operation. The return after the switch covers a
// value outside the enumeration.
Extended apply(Op op, Extended a, Extended b, ArithFlags& flags) {
    switch (op) {
        case Op::kAdd:
            return extendedAdd(a, b, flags);
        case Op::kSub:
            return extendedSub(a, b, flags);
        case Op::kMul:
            return extendedMul(a, b, flags);
        case Op::kDiv:
            return extendedDiv(a, b, flags);
    }
    return kIndefinite;
}

const char* orderName(Ordering o) {
    switch (o) {
        case Ordering::kLess:
            return "less";
        case Ordering::kEqual:
            return "equal";
        case Ordering::kGreater:
            return "greater";
        case Ordering::kUnordered:
            return "unordered";
    }
    return "?";
}

// ---------------------------------------------------------------------------
// Tables.  Every expected pattern is derived by hand in its comment.

struct BinaryCase {
    const char* what;
    Op op;
    Extended a;
    Extended b;
    Extended want;
    // The full set of flags expected: an extra flag fails the row just as a missing one does.
    ArithFlags flags;
};

struct RoundingCase {
    const char* what;
    Extended value;
    // The raw bits of the expected single, so that the sign of a zero and the payload of a NaN can
    // be demanded as well.
    std::uint32_t want;
    ArithFlags flags;
};

// Runs a table row by row, with fresh flags for each, and goes on after a mismatch so that one run
// shows every failing row. The rows rely on == comparing the stored fields: an expected NaN has to
// equal itself, and +0 has to differ from -0.
void checkTable(const std::vector<BinaryCase>& table) {
    for (const BinaryCase& c : table) {
        ArithFlags flags = 0;
        const Extended got = apply(c.op, c.a, c.b, flags);
        EXPECT_TRUE(got == c.want && flags == c.flags)
            << c.what << ": " << opName(c.op) << "(" << hex(c.a) << ", " << hex(c.b) << ") gave " << hex(got)
            << " flags " << flagText(flags) << ", want " << hex(c.want) << " flags " << flagText(c.flags);
    }
}

// The same check for rounding to single. The rounding tables name their vector type at the call,
// which selects this overload; the arithmetic tables pass a bare braced list.
void checkTable(const std::vector<RoundingCase>& table) {
    for (const RoundingCase& c : table) {
        ArithFlags flags = 0;
        const Single got = roundToSingle(c.value, flags);
        EXPECT_TRUE(got.bits == c.want && flags == c.flags)
            << c.what << ": roundToSingle(" << hex(c.value) << ") gave " << hex(got) << " flags "
            << flagText(flags) << ", want " << hex(Single{c.want}) << " flags " << flagText(c.flags);
    }
}

// A tie is made by adding half a unit. The field 0x3FBF is 0x3FFF - 64, so that operand is 2^-64,
// halfway between the significands kTop and kTop | 1 of the sum. Rounding half away from zero
// would fail the first row, and rounding half toward zero the second, so together they pin the
// rule to the even neighbour.
TEST(Extended, RoundToEven) {
    // The unit in the last place of [1, 2) is 2^-63; 2^-64 is half of it.
    checkTable({
        {"1 + 2^-64: tie, kept bit even stays", Op::kAdd, kOne, {0x3FBF, kTop}, kOne, X},
        {"(1 + 2^-63) + 2^-64: tie, kept bit odd goes up",
         Op::kAdd,
         {0x3FFF, kTop | 1},
         {0x3FBF, kTop},
         {0x3FFF, kTop | 2},
         X},
        {"1 + (2^-64 + 2^-127): just above the tie goes up",
         Op::kAdd,
         kOne,
         {0x3FBF, kTop | 1},
         {0x3FFF, kTop | 1},
         X},
        {"-1 - 2^-64: tie on a negative value stays even", Op::kAdd, kMinusOne, {0xBFBF, kTop}, kMinusOne, X},
        {"-(1 + 2^-63) - 2^-64: negative tie, odd kept bit",
         Op::kAdd,
         {0xBFFF, kTop | 1},
         {0xBFBF, kTop},
         {0xBFFF, kTop | 2},
         X},
        {"(1 + 2^-62) - 2^-64: tie between odd and even goes back up",
         Op::kSub,
         {0x3FFF, kTop | 2},
         {0x3FBF, kTop},
         {0x3FFF, kTop | 2},
         X},
        {"(1 + 2^-63) - 2^-64: tie between even 1 and odd goes down",
         Op::kSub,
         {0x3FFF, kTop | 1},
         {0x3FBF, kTop},
         kOne,
         X},
        // In [2, 4) the unit is 2^-62: 3 * (1 + k 2^-63) = 3 + 1.5k units.
        {"3 * (1 + 2^-63) = 3 + 1.5 units: odd kept, up",
         Op::kMul,
         {0x4000, 0xC000000000000000ULL},
         {0x3FFF, kTop | 1},
         {0x4000, 0xC000000000000002ULL},
         X},
        {"3 * (1 + 3 2^-63) = 3 + 4.5 units: even kept, down",
         Op::kMul,
         {0x4000, 0xC000000000000000ULL},
         {0x3FFF, kTop | 3},
         {0x4000, 0xC000000000000004ULL},
         X},
        {"(1 + 2^-32)^2 = 1 + 2^-31 + 2^-64: even kept, down",
         Op::kMul,
         {0x3FFF, 0x8000000080000000ULL},
         {0x3FFF, 0x8000000080000000ULL},
         {0x3FFF, 0x8000000100000000ULL},
         X},
        // 1/3 = 0.0101...b: 64 kept bits 1010...10, then 2/3 of a unit left.
        {"1/3 rounds up",
         Op::kDiv,
         kOne,
         {0x4000, 0xC000000000000000ULL},
         {0x3FFD, 0xAAAAAAAAAAAAAAABULL},
         X},
        {"-2/3 rounds up in magnitude",
         Op::kDiv,
         kMinusOne,
         {0x3FFF, 0xC000000000000000ULL},
         {0xBFFE, 0xAAAAAAAAAAAAAAABULL},
         X},
    });
    // In single precision the unit of [1, 2) is 2^-23, so 2^-24 is the tie.
    checkTable(std::vector<RoundingCase>{
        {"1 + 2^-24: even kept, down", {0x3FFF, 0x8000008000000000ULL}, 0x3F800000U, X},
        {"1 + 3 2^-24: odd kept, up", {0x3FFF, 0x8000018000000000ULL}, 0x3F800002U, X},
        {"1 + 2^-24 + 2^-63: above the tie, up", {0x3FFF, 0x8000008000000001ULL}, 0x3F800001U, X},
        {"1 + 2^-24 - 2^-63: below the tie, down", {0x3FFF, 0x8000007FFFFFFFFFULL}, 0x3F800000U, X},
        {"-(1 + 3 2^-24): negative, odd kept, up", {0xBFFF, 0x8000018000000000ULL}, 0xBF800002U, X},
        {"1 + 2^-23 is exact", {0x3FFF, 0x8000010000000000ULL}, 0x3F800001U, 0},
    });
}

// When an all-ones significand rounds up, it overflows 64 bits and must come back as kTop with the
// exponent raised by one. Below 1 the unit is 2^-64, half of that above 1, which is why 1 - 2^-65
// is a tie. The last row crosses from subnormal to normal without rounding, so it expects no flag.
TEST(Extended, CarryAcrossPowerOfTwo) {
    checkTable({
        {"(2 - 2^-63) + 2^-64: all-ones significand carries to 2",
         Op::kAdd,
         {0x3FFF, ~std::uint64_t{0}},
         {0x3FBF, kTop},
         kTwo,
         X},
        {"-(2 - 2^-63) - 2^-64 carries to -2",
         Op::kSub,
         {0xBFFF, ~std::uint64_t{0}},
         {0x3FBF, kTop},
         negated(kTwo),
         X},
        {"1 - 2^-65: tie between all ones (odd) and 1", Op::kSub, kOne, {0x3FBE, kTop}, kOne, X},
        {"(1 - 2^-33)(1 + 2^-33) = 1 - 2^-66 rounds up to 1",
         Op::kMul,
         {0x3FFE, 0xFFFFFFFF80000000ULL},
         {0x3FFF, 0x8000000040000000ULL},
         kOne,
         X},
        {"(2 - 2^-63)(1 + 2^-63) = 2 + 2^-63 - 2^-126 rounds down to 2",
         Op::kMul,
         {0x3FFF, ~std::uint64_t{0}},
         {0x3FFF, kTop | 1},
         kTwo,
         X},
        {"largest subnormal + smallest subnormal is the smallest normal",
         Op::kAdd,
         {0x0000, 0x7FFFFFFFFFFFFFFFULL},
         kMinSubnormal,
         kMinNormal,
         0},
    });
    // In the last row the value 2^-126 - 2^-150 fits in 24 bits if the exponent is unbounded, so
    // it counts as tiny and underflow is due, although the tie between 0x007FFFFF (odd) and
    // 0x00800000 ends on a normal number.
    checkTable(std::vector<RoundingCase>{
        {"2 - 2^-24: 24 ones and a tie carry to 2", {0x3FFF, 0xFFFFFF8000000000ULL}, 0x40000000U, X},
        {"2 - 2^-24 - 2^-63 stays below 2", {0x3FFF, 0xFFFFFF7FFFFFFFFFULL}, 0x3FFFFFFFU, X},
        {"2^-126 - 2^-150: largest subnormal ties up to the smallest normal",
         {0x3F80, 0xFFFFFF0000000000ULL},
         0x00800000U,
         U | X},
    });
}

// Two rows end on the smallest normal with different flags. (2 - 2^-63) 2^-16383 fits in 64 bits
// when the exponent is unbounded and lies below 2^-16382, so it is tiny. 2^-16382 (1 - 2^-66) has
// to be rounded even then and reaches 2^-16382, so it is not tiny and raises inexact alone.
TEST(Extended, SubnormalResults) {
    // The smallest subnormal is 2^-16445, the smallest normal 2^-16382.
    // Underflow needs a tiny result (judged after rounding to 64 bits with an
    // unbounded exponent) that is also inexact.
    checkTable({
        {"2^-16445 / 2: tie between 0 and the smallest subnormal gives +0", Op::kDiv, kMinSubnormal, kTwo,
         kPlusZero, U | X},
        {"-2^-16445 / 2 gives -0", Op::kDiv, negated(kMinSubnormal), kTwo, kMinusZero, U | X},
        {"3 2^-16445 / 2: tie, odd kept, up to 2 units", Op::kDiv, {0x0000, 3}, kTwo, {0x0000, 2}, U | X},
        {"2^-16445 * 0.75 rounds up to the smallest subnormal",
         Op::kMul,
         kMinSubnormal,
         {0x3FFE, 0xC000000000000000ULL},
         kMinSubnormal,
         U | X},
        {"2^-16445 * 2^-16445 underflows to +0", Op::kMul, kMinSubnormal, kMinSubnormal, kPlusZero, U | X},
        {"smallest normal * 0.5 is an exact subnormal: no underflow",
         Op::kMul,
         kMinNormal,
         kHalf,
         {0x0000, 0x4000000000000000ULL},
         0},
        {"2^-16382 (1 + 2^-63) / 2: tie, even kept",
         Op::kMul,
         {0x0001, kTop | 1},
         kHalf,
         {0x0000, 0x4000000000000000ULL},
         U | X},
        {"2^-16382 (1 + 3 2^-63) / 2: tie, odd kept, up",
         Op::kMul,
         {0x0001, kTop | 3},
         kHalf,
         {0x0000, 0x4000000000000002ULL},
         U | X},
        {"(2 - 2^-63) 2^-16383 = 2^-16382 - 2^-16446: tie up to the smallest normal, still tiny",
         Op::kMul,
         {0x3FFF, ~std::uint64_t{0}},
         {0x0000, 0x4000000000000000ULL},
         kMinNormal,
         U | X},
        {"2^-16382 - 2^-16448 rounds to 2^-16382 even unbounded: not tiny",
         Op::kMul,
         {0x3FFE, 0xFFFFFFFF80000000ULL},
         {0x0001, 0x8000000040000000ULL},
         kMinNormal,
         X},
        {"subnormal + subnormal is exact", Op::kAdd, kMinSubnormal, kMinSubnormal, {0x0000, 2}, 0},
        {"smallest normal - smallest subnormal is the largest subnormal",
         Op::kSub,
         kMinNormal,
         kMinSubnormal,
         {0x0000, 0x7FFFFFFFFFFFFFFFULL},
         0},
        {"2^-16445 * 2^64 = 2^-16381", Op::kMul, kMinSubnormal, {0x403F, kTop}, {0x0002, kTop}, 0},
        {"2^-16445 / 2^-16445 = 1", Op::kDiv, kMinSubnormal, kMinSubnormal, kOne, 0},
    });
    // Single subnormals are multiples of 2^-149, the smallest normal 2^-126.
    checkTable(std::vector<RoundingCase>{
        {"2^-149 is the smallest single subnormal, exact", {0x3F6A, kTop}, 0x00000001U, 0},
        {"2^-150: tie, even 0", {0x3F69, kTop}, 0x00000000U, U | X},
        {"-2^-150 gives -0", {0xBF69, kTop}, 0x80000000U, U | X},
        {"just above 2^-150 rounds up", {0x3F69, kTop | 1}, 0x00000001U, U | X},
        {"just below 2^-150 rounds to 0", {0x3F68, ~std::uint64_t{0}}, 0x00000000U, U | X},
        {"1.5 2^-149: tie, odd kept, up", {0x3F6A, 0xC000000000000000ULL}, 0x00000002U, U | X},
        {"2.5 2^-149: tie, even kept", {0x3F6B, 0xA000000000000000ULL}, 0x00000002U, U | X},
        {"largest single subnormal 2^-126 - 2^-149 is exact",
         {0x3F80, 0xFFFFFE0000000000ULL},
         0x007FFFFFU,
         0},
        {"2^-126 (1 - 2^-30) rounds to 2^-126 even unbounded: not tiny",
         {0x3F80, 0xFFFFFFFC00000000ULL},
         0x00800000U,
         X},
        {"smallest extended normal vanishes", kMinNormal, 0x00000000U, U | X},
        {"smallest extended subnormal, negative, vanishes to -0", negated(kMinSubnormal), 0x80000000U, U | X},
    });
}

// Overflow is decided after rounding. Adding 2^16319, half a unit, to the largest value is a tie;
// its all-ones significand is odd, so it goes up and out of range. Anything less than half a unit
// rounds back to the largest value and raises inexact alone. Dividing by the smallest subnormal is
// an ordinary overflow, not a division by zero.
TEST(Extended, Overflow) {
    // The largest finite value is (2 - 2^-63) 2^16383; its unit is 2^16320.
    checkTable({
        {"max + max", Op::kAdd, kMaxFinite, kMaxFinite, kPlusInf, O | X},
        {"max + 2^16319: tie, odd kept, carries out of range",
         Op::kAdd,
         kMaxFinite,
         {0x7FBE, kTop},
         kPlusInf,
         O | X},
        {"max + just under half a unit stays max",
         Op::kAdd,
         kMaxFinite,
         {0x7FBD, ~std::uint64_t{0}},
         kMaxFinite,
         X},
        {"-max - max", Op::kSub, negated(kMaxFinite), kMaxFinite, kMinusInf, O | X},
        {"2^16383 * 2", Op::kMul, {0x7FFE, kTop}, kTwo, kPlusInf, O | X},
        {"max * (1 + 2^-63) is at least 2^16384", Op::kMul, kMaxFinite, {0x3FFF, kTop | 1}, kPlusInf, O | X},
        {"max * -1 is exact", Op::kMul, kMaxFinite, kMinusOne, negated(kMaxFinite), 0},
        {"max / 0.5", Op::kDiv, kMaxFinite, kHalf, kPlusInf, O | X},
        {"1 / 2^-16445 = 2^16445", Op::kDiv, kOne, kMinSubnormal, kPlusInf, O | X},
        {"-1 / 2^-16445", Op::kDiv, kMinusOne, kMinSubnormal, kMinusInf, O | X},
    });
    // The largest single is (2 - 2^-23) 2^127; half its unit is 2^103.
    checkTable(std::vector<RoundingCase>{
        {"largest single is exact", {0x407E, 0xFFFFFF0000000000ULL}, 0x7F7FFFFFU, 0},
        {"just below the halfway point to 2^128", {0x407E, 0xFFFFFF7FFFFFFFFFULL}, 0x7F7FFFFFU, X},
        {"at the halfway point: tie, odd kept, overflows",
         {0x407E, 0xFFFFFF8000000000ULL},
         0x7F800000U,
         O | X},
        {"above the halfway point", {0x407E, 0xFFFFFF8000000001ULL}, 0x7F800000U, O | X},
        {"negative halfway point", {0xC07E, 0xFFFFFF8000000000ULL}, 0xFF800000U, O | X},
        {"2^128", {0x407F, kTop}, 0x7F800000U, O | X},
        {"largest extended", kMaxFinite, 0x7F800000U, O | X},
        {"infinity stays infinity without flags", kMinusInf, 0xFF800000U, 0},
    });
}

// The results that stand in when no number can be given. Invalid operations deliver kIndefinite
// whatever the operands' signs are. Divide-by-zero needs a finite, nonzero dividend: 0 / 0 is
// invalid, and inf / 0 is an exact infinity without a flag. The sign of an infinite quotient comes
// from both operands, so 1 / -0 is -inf.
TEST(Extended, DefaultResults) {
    checkTable({
        {"inf + -inf", Op::kAdd, kPlusInf, kMinusInf, kIndefinite, I},
        {"inf - inf", Op::kSub, kPlusInf, kPlusInf, kIndefinite, I},
        {"0 * inf", Op::kMul, kPlusZero, kPlusInf, kIndefinite, I},
        {"-inf * -0", Op::kMul, kMinusInf, kMinusZero, kIndefinite, I},
        {"0 / 0", Op::kDiv, kPlusZero, kMinusZero, kIndefinite, I},
        {"inf / -inf", Op::kDiv, kPlusInf, kMinusInf, kIndefinite, I},
        {"1 / +0", Op::kDiv, kOne, kPlusZero, kPlusInf, Z},
        {"1 / -0", Op::kDiv, kOne, kMinusZero, kMinusInf, Z},
        {"-2^-16445 / +0", Op::kDiv, negated(kMinSubnormal), kPlusZero, kMinusInf, Z},
        {"inf / 0 is inf without divide-by-zero", Op::kDiv, kPlusInf, kPlusZero, kPlusInf, 0},
        {"-inf - max", Op::kSub, kMinusInf, kMaxFinite, kMinusInf, 0},
        {"inf * -2^-16445", Op::kMul, kPlusInf, negated(kMinSubnormal), kMinusInf, 0},
    });
}

TEST(Extended, NaNOperands) {
    // A quiet NaN passes unchanged and silently; a signaling one is quieted
    // with invalid.  Of two NaNs a quiet one beats a signaling one, then the
    // larger significand wins, then the positive sign.
    constexpr Extended q5{0x7FFF, 0xC000000000000005ULL};
    constexpr Extended q7{0x7FFF, 0xC000000000000007ULL};
    // Bit 62 is the quiet bit, and it is clear here. Setting it turns s5 into q5, which is why
    // rows with s5 as the chosen NaN expect q5 together with invalid.
    constexpr Extended s5{0x7FFF, 0x8000000000000005ULL};
    // The largest significand a signaling NaN can have: every bit but the quiet one. It still
    // loses to q5, which shows that being quiet counts before the size of the significand.
    constexpr Extended sBig{0xFFFF, 0xBFFFFFFFFFFFFFFFULL};
    checkTable({
        {"qnan + 1", Op::kAdd, q5, kOne, q5, 0},
        {"1 * -qnan", Op::kMul, kOne, negated(q5), negated(q5), 0},
        {"snan - 1", Op::kSub, s5, kOne, q5, I},
        {"inf / snan", Op::kDiv, kPlusInf, s5, q5, I},
        {"qnan + qnan: larger significand", Op::kAdd, q5, q7, q7, 0},
        {"qnan * qnan: larger significand, other order", Op::kMul, q7, q5, q7, 0},
        {"snan with larger payload + qnan: the quiet one", Op::kAdd, sBig, q5, q5, I},
        {"qnan / snan with larger payload: the quiet one", Op::kDiv, q5, sBig, q5, I},
        {"-qnan + qnan, same significand: the positive one", Op::kAdd, negated(q5), q5, q5, 0},
        {"snan * -snan, same significand: the positive one, quieted", Op::kMul, s5, negated(s5), q5, I},
    });
    // Bit 40 of the significand is the lowest one that a single can keep. 0xC000010000000000
    // therefore ends as 0xFFC00001, while the 5 in the low bits of the second row is dropped
    // without raising inexact.
    checkTable(std::vector<RoundingCase>{
        // The single keeps the top 23 fraction bits of the significand.
        {"qnan to single keeps the payload's top bits", {0xFFFF, 0xC000010000000000ULL}, 0xFFC00001U, 0},
        {"snan to single is quieted with invalid", {0x7FFF, 0x8000010000000005ULL}, 0x7FC00001U, I},
        {"indefinite", kIndefinite, 0xFFC00000U, 0},
    });
}

// An exact difference of zero is +0 in round-to-nearest, even for -1 + 1; a sum of zeros is -0
// just when both addends are -0, where subtracting +0 counts as adding -0. Products and quotients
// take their sign from both operands, and this holds too when the result has underflowed to zero.
TEST(Extended, SignedZero) {
    checkTable({
        {"+0 + -0", Op::kAdd, kPlusZero, kMinusZero, kPlusZero, 0},
        {"-0 + +0", Op::kAdd, kMinusZero, kPlusZero, kPlusZero, 0},
        {"-0 + -0", Op::kAdd, kMinusZero, kMinusZero, kMinusZero, 0},
        {"-0 - +0", Op::kSub, kMinusZero, kPlusZero, kMinusZero, 0},
        {"+0 - +0", Op::kSub, kPlusZero, kPlusZero, kPlusZero, 0},
        {"-0 - -0", Op::kSub, kMinusZero, kMinusZero, kPlusZero, 0},
        {"1 - 1", Op::kSub, kOne, kOne, kPlusZero, 0},
        {"-1 - -1", Op::kSub, kMinusOne, kMinusOne, kPlusZero, 0},
        {"-1 + 1", Op::kAdd, kMinusOne, kOne, kPlusZero, 0},
        {"-max + max", Op::kAdd, negated(kMaxFinite), kMaxFinite, kPlusZero, 0},
        {"-2^-16445 - -2^-16445", Op::kSub, negated(kMinSubnormal), negated(kMinSubnormal), kPlusZero, 0},
        {"-0 + 1", Op::kAdd, kMinusZero, kOne, kOne, 0},
        {"+0 * -1", Op::kMul, kPlusZero, kMinusOne, kMinusZero, 0},
        {"-0 * -0", Op::kMul, kMinusZero, kMinusZero, kPlusZero, 0},
        {"-0 / 2", Op::kDiv, kMinusZero, kTwo, kMinusZero, 0},
        {"+0 / -2", Op::kDiv, kPlusZero, negated(kTwo), kMinusZero, 0},
        {"1 / -inf", Op::kDiv, kOne, kMinusInf, kMinusZero, 0},
        {"-1 / -inf", Op::kDiv, kMinusOne, kMinusInf, kPlusZero, 0},
        {"-2^-16445 * 2^-16445 underflows to -0", Op::kMul, negated(kMinSubnormal), kMinSubnormal, kMinusZero,
         U | X},
    });
    // The field 0x3F37 is 16383 - 200. The value is far below half the smallest single subnormal,
    // so it vanishes, but its sign stays.
    checkTable(std::vector<RoundingCase>{
        {"-0 to single", kMinusZero, 0x80000000U, 0},
        {"+0 to single", kPlusZero, 0x00000000U, 0},
        {"-2^-200 to single", {0xBF37, kTop}, 0x80000000U, U | X},
    });
}

// The range is judged after the fraction is dropped: -2147483648.999 still gives INT32_MIN with
// inexact, while -2147483649 is invalid. INT32_MIN is also the answer to an invalid conversion, so
// the flags alone tell a true -2147483648 from a refused value. An invalid conversion does not
// report inexact as well.
TEST(Extended, TruncationLimits) {
    struct Case {
        const char* what;
        Extended value;
        std::int32_t want;
        ArithFlags flags;
    };
    // Decimal operands are the nearest extended values, e.g. 2147483647.999
    // = 2^31 - 0.001 lies in [2^30, 2^31), where the unit is 2^-33:
    // significand 2^64 - round(0.001 2^33) = 2^64 - 0x83126F.
    const Case cases[] = {
        {"2147483647.999", {0x401D, 0xFFFFFFFFFF7CED91ULL}, INT32_MAX, X},
        {"2147483647.5", {0x401D, 0xFFFFFFFF00000000ULL}, INT32_MAX, X},
        {"2147483647", {0x401D, 0xFFFFFFFE00000000ULL}, INT32_MAX, 0},
        {"2147483648", {0x401E, kTop}, INT32_MIN, I},
        {"-2147483648", {0xC01E, kTop}, INT32_MIN, 0},
        {"-2147483648.999", {0xC01E, 0x80000000FFBE76C9ULL}, INT32_MIN, X},
        {"-2147483648.5", {0xC01E, 0x8000000080000000ULL}, INT32_MIN, X},
        {"-2147483649", {0xC01E, 0x8000000100000000ULL}, INT32_MIN, I},
        {"2^32 + 5 does not wrap", {0x401F, 0x8000000280000000ULL}, INT32_MIN, I},
        {"2^63", {0x403E, kTop}, INT32_MIN, I},
        {"0.999", {0x3FFE, 0xFFBE76C8B4395810ULL}, 0, X},
        {"-0.999", {0xBFFE, 0xFFBE76C8B4395810ULL}, 0, X},
        {"-1.0", kMinusOne, -1, 0},
        {"25.999", {0x4003, 0xCFFDF3B645A1CAC1ULL}, 25, X},
        {"-25.999", {0xC003, 0xCFFDF3B645A1CAC1ULL}, -25, X},
        {"+0", kPlusZero, 0, 0},
        {"-0", kMinusZero, 0, 0},
        {"smallest subnormal", kMinSubnormal, 0, X},
        {"largest finite", kMaxFinite, INT32_MIN, I},
        {"+inf", kPlusInf, INT32_MIN, I},
        {"-inf", kMinusInf, INT32_MIN, I},
        {"indefinite NaN", kIndefinite, INT32_MIN, I},
    };
    for (const Case& c : cases) {
        ArithFlags flags = 0;
        const std::int32_t got = truncateToInt32(c.value, flags);
        EXPECT_TRUE(got == c.want && flags == c.flags)
            << c.what << ": truncateToInt32(" << hex(c.value) << ") gave " << got << " flags "
            << flagText(flags) << ", want " << c.want << " flags " << flagText(c.flags);
    }
}

// Negative patterns grow in magnitude as their bits grow, so the order of raw bits has to be
// reversed for them, and the two zeros have to be equal although their bits differ. The rows with
// both signs guard these two points; subnormals are compared exactly, as nonzero numbers.
TEST(Extended, CompareSingles) {
    struct Case {
        std::uint32_t a;
        std::uint32_t b;
        Ordering want;
    };
    const Case cases[] = {
        {0x00000000U, 0x80000000U, Ordering::kEqual},    // +0 == -0
        {0x80000000U, 0x00000000U, Ordering::kEqual},    // -0 == +0
        {0x3F800000U, 0x3F800000U, Ordering::kEqual},    // 1 == 1
        {0x00000001U, 0x00000000U, Ordering::kGreater},  // 2^-149 > 0
        {0x00000001U, 0x80000000U, Ordering::kGreater},  // 2^-149 > -0
        {0x80000001U, 0x00000000U, Ordering::kLess},     // -2^-149 < +0
        {0x80000001U, 0x00000001U, Ordering::kLess},     // -2^-149 < 2^-149
        {0x007FFFFFU, 0x00800000U, Ordering::kLess},     // largest subnormal < smallest normal
        {0x807FFFFFU, 0x80800000U, Ordering::kGreater},  // and their negatives
        {0x3F800000U, 0x3F800001U, Ordering::kLess},     // 1 < 1 + 2^-23
        {0xBF800000U, 0xBF800001U, Ordering::kGreater},  // -1 > -(1 + 2^-23)
        {0xC0000000U, 0xBF800000U, Ordering::kLess},     // -2 < -1
        {0x7F7FFFFFU, 0xFF7FFFFFU, Ordering::kGreater},  // max > -max
    };
    for (const Case& c : cases) {
        ArithFlags flags = 0;
        const Ordering got = compareSingles(Single{c.a}, Single{c.b}, flags);
        EXPECT_TRUE(got == c.want && flags == 0) << hex(Single{c.a}) << " vs " << hex(Single{c.b}) << ": "
                                                 << orderName(got) << " flags " << flagText(flags);
    }
    // Any infinity or NaN makes the comparison fail as invalid.
    const std::uint32_t nonFinite[] = {0x7F800000U, 0xFF800000U, 0x7FC00000U, 0xFFC00000U, 0x7F800001U};
    // Some partners are non-finite themselves, so two infinities or two NaNs also meet. Even inf
    // against inf must be unordered and invalid here, where an IEEE comparison would call them
    // equal.
    const std::uint32_t partners[] = {0x00000000U, 0x80000000U, 0x3F800000U,
                                      0x00000001U, 0x7F800000U, 0x7FC00000U};
    for (const std::uint32_t bad : nonFinite) {
        for (const std::uint32_t other : partners) {
            // The bad operand stands in the first place and then in the second, so a check of just
            // one argument cannot pass.
            for (const bool badFirst : {true, false}) {
                const Single a{badFirst ? bad : other};
                const Single b{badFirst ? other : bad};
                ArithFlags flags = 0;
                const Ordering got = compareSingles(a, b, flags);
                EXPECT_TRUE(got == Ordering::kUnordered && flags == I)
                    << hex(a) << " vs " << hex(b) << ": " << orderName(got) << " flags " << flagText(flags);
            }
        }
    }
}

// The extended format holds each single, double and 32-bit integer exactly, so inexact and
// underflow are never due and the one possible flag is invalid, for a signaling NaN. Subnormal
// inputs come out normalized: 2^-149 has the field 16383 - 149 = 0x3F6A.
TEST(Extended, ExactWidening) {
    struct SingleCase {
        std::uint32_t bits;
        Extended want;
        ArithFlags flags;
    };
    const SingleCase singles[] = {
        {0x3F800000U, kOne, 0},
        {0x80000000U, kMinusZero, 0},
        {0x00000001U, {0x3F6A, kTop}, 0},                   // 2^-149
        {0x007FFFFFU, {0x3F80, 0xFFFFFE0000000000ULL}, 0},  // 2^-126 - 2^-149
        {0xFF7FFFFFU, {0xC07E, 0xFFFFFF0000000000ULL}, 0},  // -(2 - 2^-23) 2^127
        {0x7F800000U, kPlusInf, 0},
        {0xFFC00001U, {0xFFFF, 0xC000010000000000ULL}, 0},  // quiet NaN keeps its payload
        {0x7F800001U, {0x7FFF, 0xC000010000000000ULL}, I},  // signaling NaN is quieted
    };
    for (const SingleCase& c : singles) {
        ArithFlags flags = 0;
        const Extended got = extendedFromSingle(Single{c.bits}, flags);
        EXPECT_TRUE(got == c.want && flags == c.flags)
            << "single " << hex(Single{c.bits}) << " gave " << hex(got) << " flags " << flagText(flags);
    }
    // This table checks the helper at the top of this file, not the production code. The
    // differential runs use the same helper for their doubles.
    struct DoubleCase {
        std::uint64_t bits;
        Extended want;
        ArithFlags flags;
    };
    const DoubleCase doubles[] = {
        {0x3FF0000000000000ULL, kOne, 0},
        {0x8000000000000000ULL, kMinusZero, 0},
        {0x0000000000000001ULL, {0x3BCD, kTop}, 0},                   // 2^-1074
        {0x7FEFFFFFFFFFFFFFULL, {0x43FE, 0xFFFFFFFFFFFFF800ULL}, 0},  // (2 - 2^-52) 2^1023
        {0xFFF0000000000000ULL, kMinusInf, 0},
        {0x7FF0000000000001ULL, {0x7FFF, 0xC000000000000800ULL}, I},
    };
    for (const DoubleCase& c : doubles) {
        ArithFlags flags = 0;
        const Extended got = extendedFromDoubleBits(c.bits, flags);
        EXPECT_TRUE(got == c.want && flags == c.flags)
            << "double 0x" << hexDigits(c.bits, 16) << " gave " << hex(got) << " flags " << flagText(flags);
    }
    // The magnitude of INT32_MIN is 2^31, which a 32-bit signed integer cannot hold, so a
    // conversion that simply negated its argument would overflow here. The result has the exponent
    // 31, and INT32_MAX, with its 31 one bits, the exponent 30.
    EXPECT_EQ(extendedFromInt32(INT32_MIN), (Extended{0xC01E, kTop}));
    EXPECT_EQ(extendedFromInt32(INT32_MAX), (Extended{0x401D, 0xFFFFFFFE00000000ULL}));
    EXPECT_EQ(extendedFromInt32(-1), kMinusOne);
    EXPECT_EQ(extendedFromInt32(0), kPlusZero);
}

#if defined(SECPLOT_HAVE_MPFR) || defined(SECPLOT_HOST_X87)

// ---------------------------------------------------------------------------
// Operands for the differential runs: a fixed table of edges (all pairs of
// it), then random operands from a fixed seed.

std::vector<Extended> edgeOperands() {
    // Written without signs. The values sit on the places where a result changes its class or its
    // rounding: ties of 64 and of 24 bits, both ends of the normal range, subnormals, and the
    // limits of the 32-bit conversion.
    const Extended positive[] = {
        kPlusZero,
        kPlusInf,
        kOne,
        kHalf,
        kTwo,
        {0x3FFF, kTop | 1},               // 1 + 2^-63
        {0x3FFF, kTop | 2},               // 1 + 2^-62
        {0x3FFF, kTop | 3},               // 1 + 3 2^-63
        {0x3FFF, ~std::uint64_t{0}},      // 2 - 2^-63
        {0x3FFE, ~std::uint64_t{0}},      // 1 - 2^-64
        {0x4000, 0xC000000000000000ULL},  // 3
        {0x3FFF, 0xC000000000000000ULL},  // 1.5
        {0x3FFE, 0xC000000000000000ULL},  // 0.75
        {0x3FBF, kTop},                   // 2^-64
        {0x3FBF, kTop | 1},               // 2^-64 + 2^-127
        {0x3FBE, kTop},                   // 2^-65
        {0x3FBF, 0xC000000000000000ULL},  // 3 2^-65
        {0x3FC0, kTop},                   // 2^-63
        {0x3FFF, 0x8000000080000000ULL},  // 1 + 2^-32
        {0x3FFF, 0x8000000040000000ULL},  // 1 + 2^-33
        {0x3FFE, 0xFFFFFFFF80000000ULL},  // 1 - 2^-33
        {0x403F, kTop},                   // 2^64
        kMaxFinite,
        {0x7FFE, kTop},               // 2^16383
        {0x7FBE, kTop},               // half the unit of the largest value
        {0x7FBD, ~std::uint64_t{0}},  // just under that
        kMinNormal,
        {0x0001, kTop | 1},
        {0x0001, kTop | 3},
        {0x0001, ~std::uint64_t{0}},
        {0x0001, 0x8000000040000000ULL},  // 2^-16382 (1 + 2^-33)
        {0x0000, 0x7FFFFFFFFFFFFFFFULL},  // largest subnormal
        {0x0000, 0x4000000000000000ULL},  // 2^-16383
        {0x0000, 0x0000000100000000ULL},
        {0x0000, 3},
        kMinSubnormal,
        // 32-bit conversion limits, as nearest extended values.
        {0x401D, 0xFFFFFFFFFF7CED91ULL},  // 2147483647.999
        {0x401D, 0xFFFFFFFE00000000ULL},  // 2147483647
        {0x401D, 0xFFFFFFFF00000000ULL},  // 2147483647.5
        {0x401E, kTop},                   // 2147483648
        {0x401E, 0x80000000FFBE76C9ULL},  // 2147483648.999
        {0x401E, 0x8000000080000000ULL},  // 2147483648.5
        {0x401E, 0x8000000100000000ULL},  // 2147483649
        {0x3FFE, 0xFFBE76C8B4395810ULL},  // 0.999
        {0x4003, 0xCFFDF3B645A1CAC1ULL},  // 25.999
        // Single rounding edges.
        {0x407E, 0xFFFFFF0000000000ULL},  // largest single
        {0x407E, 0xFFFFFF7FFFFFFFFFULL},  // just below halfway to 2^128
        {0x407E, 0xFFFFFF8000000000ULL},  // halfway
        {0x407E, 0xFFFFFF8000000001ULL},  // just above
        {0x407F, kTop},                   // 2^128
        {0x3F6A, kTop},                   // smallest single subnormal
        {0x3F69, kTop},                   // half of it
        {0x3F69, kTop | 1},
        {0x3F68, ~std::uint64_t{0}},
        {0x3F6A, 0xC000000000000000ULL},
        {0x3F81, kTop},                   // smallest single normal
        {0x3F80, 0xFFFFFF0000000000ULL},  // halfway to it from the largest subnormal
        {0x3F80, 0xFFFFFE0000000000ULL},  // largest single subnormal
        {0x3F80, 0xFFFFFFFC00000000ULL},
        {0x3FFF, 0x8000008000000000ULL},  // 1 + 2^-24
        {0x3FFF, 0x8000018000000000ULL},  // 1 + 3 2^-24
        {0x3FFF, 0xFFFFFF8000000000ULL},  // 2 - 2^-24
    };
    std::vector<Extended> out;
    // Each value goes in with both signs. As the binary run takes all pairs, addition and
    // subtraction then meet exact cancellation, and the zeros meet in every combination of signs.
    for (const Extended v : positive) {
        out.push_back(v);
        out.push_back(negated(v));
    }
    // NaNs; the MPFR run skips them.
    out.push_back(kIndefinite);
    // The NaN pairs probe the choice between two NaNs: the same quiet significand with both signs,
    // signaling ones with a small and with the largest significand, and a quiet one with all bits
    // set.
    out.push_back({0x7FFF, 0xC000000000000005ULL});
    out.push_back({0xFFFF, 0xC000000000000005ULL});
    out.push_back({0x7FFF, 0x8000000000000005ULL});
    out.push_back({0xFFFF, 0xBFFFFFFFFFFFFFFFULL});
    out.push_back({0x7FFF, 0xFFFFFFFFFFFFFFFFULL});
    return out;
}

// Source of operands that are random but aimed at the hard places: ties, carries, cancellation and
// the ends of the range. All draws come from one engine, so adding, removing or reordering a draw
// changes each operand after it, and a failure listed by an earlier run may then not come up
// again.
class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}

    std::uint64_t bits() { return engine_(); }
    // mt19937_64 is specified bit for bit; the standard distributions are not.
    int below(int n) { return static_cast<int>(engine_() % static_cast<std::uint64_t>(n)); }
    // Both ends are included: between(-2, 2) can give five values. The span hi - lo + 1 must be
    // positive, since it becomes the divisor in below().
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool percent(int p) { return below(100) < p; }

    // Normalized significands biased towards ties and long carries.
    std::uint64_t significand() {
        // Five of the seven draws pick a special shape; 5 and 6 fall to the default, a uniform
        // significand. Each shape keeps bit 63 set, as finite() expects a normalized significand.
        switch (below(7)) {
            case 0: {  // few bits set
                // Up to three more bits are set at random places, and the same place may come up
                // twice. Sums and products of such values often end exactly on or next to a tie.
                std::uint64_t s = kTop;
                for (int n = below(4); n > 0; --n) {
                    s |= std::uint64_t{1} << below(63);
                }
                return s;
            }
            case 1: {  // few bits clear
                // Just the bits 0 to 62 can be cleared, so the leading one survives. Rounding such
                // a long run of ones upward sends a carry far up the significand.
                std::uint64_t s = ~std::uint64_t{0};
                for (int n = below(4); n > 0; --n) {
                    s &= ~(std::uint64_t{1} << below(63));
                }
                return s;
            }
            case 2: {  // an exact tie at a random position
                // The bits from k upward are random, bit k - 1 is set and the rest are zero. With
                // k = 40, 24 bits are kept and bit 39 is exactly half of their unit, a perfect tie
                // for rounding to single.
                const int k = between(1, 63);
                return ((bits() | kTop) & (~std::uint64_t{0} << k)) | (std::uint64_t{1} << (k - 1));
            }
            case 3:  // a run of ones from the top
                // The shift is at most 63, which leaves the leading bit alone; a shift by 64 would
                // be undefined.
                return ~std::uint64_t{0} << below(64);
            case 4:  // short significand: products come out exact
                // At least 32 low bits are cleared, so at most 32 significant bits remain, and the
                // product of two such values fits in 64 bits without rounding.
                return (bits() | kTop) & (~std::uint64_t{0} << between(32, 62));
            default:
                return bits() | kTop;
        }
    }

    // A finite value with the given unbiased exponent of its leading bit;
    // below the normal range it becomes a subnormal (or zero), above it is
    // clamped to the largest exponent.
    Extended finite(bool negative, int exp, std::uint64_t sig) {
        int biased = exp + kExtendedBias;
        // Larger exponents are held at the last finite field, so this function cannot produce an
        // infinity or a NaN by accident.
        if (biased > 0x7FFE) {
            biased = 0x7FFE;
        }
        // Below the field 1 the significand has to move right, because the exponent can go no
        // lower. The exponent -16383 gives the field 0 and a shift by 1: kTop becomes
        // 0x4000000000000000. From 64 places on nothing is left, and as C++ does not define such a
        // shift, zero is put in directly. The bits shifted out are lost, which does no harm as
        // this only makes an operand.
        if (biased < 1) {
            const int shift = 1 - biased;
            sig = shift >= 64 ? 0 : sig >> shift;
            biased = 0;
        }
        // A zero significand must go with the field 0; with another field it would not be a proper
        // encoding of zero.
        if (sig == 0) {
            biased = 0;
        }
        return {static_cast<std::uint16_t>((negative ? 0x8000 : 0) | biased), sig};
    }

    // Chooses the region of a value. 45 of 100 lie near 1, where two operands overlap; 15 spread
    // over the whole normal range; 20 lie around the smallest values and 20 near the largest.
    // Below -16445 finite() is left with no bit, so a few of the small ones become zero.
    int exponent() {
        const int mode = below(100);
        if (mode < 45) {
            return between(-70, 70);
        }
        if (mode < 60) {
            return between(1 - kExtendedBias, kExtendedBias);
        }
        if (mode < 80) {
            return between(-16450, -16300);  // subnormals and the bottom of the normals
        }
        return between(16250, 16383);
    }

    bool sign() { return (bits() & 1) != 0; }

    Extended any() {
        if (percent(3)) {
            const Extended specials[] = {kPlusZero, kPlusInf, kMaxFinite, kMinNormal, kMinSubnormal};
            // Five picks take an entry of the table; the sixth, 5, has no entry and makes a NaN.
            // Its lowest bit is forced so that the payload cannot be empty, and bit 62 stays
            // random, which decides between quiet and signaling.
            const int pick = below(6);
            // A NaN with a random payload, quiet or signaling (never infinity).
            const Extended v = pick < 5 ? specials[pick] : Extended{0x7FFF, kTop | (bits() >> 1) | 1};
            return sign() ? negated(v) : v;
        }
        return finite(sign(), exponent(), significand());
    }

    // Unbiased exponent of the leading bit of a finite nonzero value.
    static int exponentOf(Extended v) {
        const int biased = v.signExp & 0x7FFF;
        // A subnormal has its leading one below bit 63, so the count of leading zeros lowers the
        // exponent: the significand 1 has 63 of them and gives -16382 - 63 = -16445. partner()
        // also passes zeros and non-finite values; these get -16446 and 16384, which are good
        // enough for placing a second operand.
        if (biased == 0) {
            return 1 - kExtendedBias - std::countl_zero(v.sig);
        }
        return biased - kExtendedBias;
    }

    // floor((2^127 - 1) / d) for d in [2^63, 2^64): a significand whose
    // product with d lies just below 2^127.
    static std::uint64_t reciprocal(std::uint64_t d) {
        // Long division in binary of 2^127 - 1, whose 127 digits are all ones, which is why a 1 is
        // brought down at each step. As d has its top bit set, the quotient lies between 2^63 and
        // 2^64 - 1 and fits q with its own top bit set.
        std::uint64_t q = 0;
        std::uint64_t rem = 0;
        for (int i = 0; i < 127; ++i) {
            // Keeps the bit that the shift pushes out of rem. If it was set, the true remainder is
            // 2^64 + rem and surely at least d; the unsigned subtraction then wraps round to the
            // right value. Without it, large divisors would lose quotient bits.
            const bool carry = (rem >> 63) != 0;
            rem = (rem << 1) | 1;
            q <<= 1;
            if (carry || rem >= d) {
                rem -= d;
                q |= 1;
            }
        }
        return q;
    }

    // A second operand close to, or far from, the first one.
    Extended partner(Op op, Extended a) {
        // Choosing the second operand at random would seldom give an interesting result, since
        // most exponents are far apart. So the partner is placed relative to the leading bit of
        // the first one, by rules that depend on the operation.
        const int ea = exponentOf(a);
        const int mode = below(100);
        if (op == Op::kAdd || op == Op::kSub) {
            if (mode < 35) {
                // Same leading bits: deep cancellation for one of add/sub.
                const std::uint64_t sig = (a.sig | kTop) ^ (bits() >> below(64));
                // The significand repeats the first one down to a random place and the exponent
                // differs by at most 2. Where the exponents agree and the signs fit, the leading
                // bits cancel and the result must be normalized by a long left shift.
                return finite(sign(), ea + between(-2, 2), sig | kTop);
            }
            if (mode < 65) {
                return finite(sign(), ea + between(-70, 70), significand());
            }
            // Here the operands are 60 to 135 places apart, in either direction; sign() just
            // serves as a coin. The smaller one then lies around the rounding position or wholly
            // below it, where it can do no more than break a tie or make the result inexact.
            if (mode < 80) {
                return finite(sign(), ea + (sign() ? 1 : -1) * between(60, 135), significand());
            }
            return any();
        }
        // The exponent of a product is about ea + eb, of a quotient ea - eb.
        const int direction = op == Op::kMul ? 1 : -1;
        // Infinities, NaNs and zeros are left out because the reciprocal needs a divisor with its
        // top bit set: a zero has no leading one to shift there, and the shift by its 64 leading
        // zeros would be undefined.
        if (op == Op::kMul && mode >= 90 && (a.signExp & 0x7FFF) != 0x7FFF && a.sig != 0) {
            // A product just below 2^-16382, 2^16384 or 2: rounding may carry
            // it up across the power of two (a quotient never gets so close).
            const std::uint64_t normalized = a.sig << std::countl_zero(a.sig);
            const std::uint64_t sig =
                (reciprocal(normalized) + static_cast<std::uint64_t>(between(-2, 2))) | kTop;
            // With the exponents adding up to the target and the significands multiplying to just
            // under 2^127, the product is just below 2^(target + 1). The targets -16383, 16383 and
            // 0 thus aim at 2^-16382, 2^16384 and 2. The small offset added to the reciprocal puts
            // the product a little to either side.
            const int targets[] = {-16383, 16383, 0};
            return finite(sign(), targets[below(3)] - ea, sig);
        }
        if (mode < 30) {
            return finite(sign(), between(-70, 70), significand());
        }
        if (mode < 55) {
            // Aims the result at the bottom of the range. With ea = -100 and the target -16400, a
            // product needs the partner exponent -16300 and a quotient needs 16300; the factor
            // `direction` makes both from one formula.
            const int target = between(-16450, -16370);
            return finite(sign(), direction * (target - ea), significand());
        }
        if (mode < 75) {
            // The same at the top, where the result falls just inside the largest value or
            // overflows. If the partner's exponent would leave the range, finite() clamps it or
            // makes it subnormal.
            const int target = between(16375, 16385);
            return finite(sign(), direction * (target - ea), significand());
        }
        return any();
    }

    // A value near the single range, for rounding to single.
    Extended forSingle() {
        // Singles reach from 2^-149 to just under 2^128. The first band covers this range and a
        // little beyond, the second the subnormals and the values that vanish, the third the
        // overflow limit, and the rest are values with no aim.
        const int mode = below(100);
        int exp = 0;
        if (mode < 45) {
            exp = between(-152, 130);
        } else if (mode < 70) {
            exp = between(-160, -120);
        } else if (mode < 85) {
            exp = between(120, 130);
        } else {
            return any();
        }
        return finite(sign(), exp, significand());
    }

    // A value near the 32-bit range, often an integer, for truncation.
    Extended forTruncation() {
        if (percent(10)) {
            return any();
        }
        // From fractions below 1 to values past 2^32, so that results of zero, ordinary integers
        // and refused values all come up.
        const int exp = between(-3, 33);
        std::uint64_t sig = significand();
        // Clears the bits that weigh less than 1. With exp = 3 the mask keeps the top four bits,
        // giving an integer from 8 to 15, for which inexact must not be raised. A negative exp has
        // no integer bits and would need a shift of 64 or more.
        if (percent(30) && exp >= 0) {
            sig &= ~std::uint64_t{0} << (63 - exp);
        }
        return finite(sign(), exp, sig);
    }

    // Single bit patterns of every class, subnormals and non-finite often.
    std::uint32_t singleBits() {
        const auto v = static_cast<std::uint32_t>(bits());
        const int mode = below(100);
        // Clearing the exponent field gives a zero or a subnormal, and setting all its bits an
        // infinity or a NaN. Uniform bits alone would hit either class about once in 256 draws.
        if (mode < 15) {
            return v & 0x807FFFFFU;
        }
        if (mode < 20) {
            return v | 0x7F800000U;
        }
        return v;
    }

    // The same mixture for doubles, where uniform bits would hit the extreme exponent fields still
    // more rarely, about once in 2048 draws each.
    std::uint64_t doubleBits() {
        const std::uint64_t v = bits();
        const int mode = below(100);
        if (mode < 15) {
            return v & 0x800FFFFFFFFFFFFFULL;
        }
        if (mode < 20) {
            return v | 0x7FF0000000000000ULL;
        }
        return v;
    }

private:
    std::mt19937_64 engine_;
};

// Fixed, so that a failing operand comes back in the next run. The runs add distinct offsets to
// it: 0 to 3 for the operations, then 10, 20, 30 and 40, so they do not repeat one another's
// operands.
constexpr std::uint64_t kSeed = 0x5EC9107A;
// About 3.2 million random cases per oracle: some two seconds in all for an
// optimized build.
constexpr int kRandomBinary = 500'000;
constexpr int kRandomRounding = 400'000;
constexpr int kRandomTruncation = 200'000;
// Used three times, for singles, doubles and integers. The total above is 4 x 500,000 + 400,000 +
// 200,000 + 3 x 100,000 + 300,000.
constexpr int kRandomWidening = 100'000;
constexpr int kRandomCompare = 300'000;

// Collects disagreements with an oracle; shows the first few in full.
class Mismatches {
public:
    explicit Mismatches(const char* oracle) : oracle_(oracle) {}
    // A copy would have its own destructor and report the same count a second time.
    Mismatches(const Mismatches&) = delete;
    Mismatches& operator=(const Mismatches&) = delete;
    // The verdict falls here, when the log goes out of scope at the end of a differential run. The
    // total is thus reported once even when most of the single mismatches were not shown.
    ~Mismatches() {
        EXPECT_EQ(failed_, 0) << failed_ << " of " << checked_ << " cases differ from " << oracle_;
    }

    // The text comes as a callable and is built just for the mismatches that are shown; building
    // strings for millions of agreeing cases would dominate the running time.
    template <class Describe>
    void expect(bool same, Describe describe) {
        ++checked_;
        // The counter moves only when the case differs, since && stops at an agreement. It keeps
        // counting past kShown, so the final message gives the true number of failures.
        if (!same && ++failed_ <= kShown) {
            ADD_FAILURE() << describe() << " [" << oracle_ << "]";
        }
    }

private:
    static constexpr long kShown = 12;
    const char* oracle_;
    long checked_ = 0;
    long failed_ = 0;
};

struct ExtendedResult {
    Extended value;
    ArithFlags flags;
};
struct SingleResult {
    Single value;
    ArithFlags flags;
};
struct IntResult {
    std::int32_t value;
    ArithFlags flags;
};

// Each oracle answers std::nullopt for operands it cannot judge.
template <class Oracle>
void differBinary(Op op, const char* name, Oracle&& oracle) {
    Mismatches log(name);
    // Asks the oracle first, so a case it declines is left out of the totals as well. Value and
    // flags must both agree; a right value with a missing flag is a mismatch.
    auto one = [&](Extended a, Extended b) {
        const std::optional<ExtendedResult> want = oracle(op, a, b);
        if (!want) {
            return;
        }
        ArithFlags flags = 0;
        const Extended got = apply(op, a, b, flags);
        log.expect(got == want->value && flags == want->flags, [&] {
            return std::string(opName(op)) + "(" + hex(a) + ", " + hex(b) + "): ours " + hex(got) +
                   " flags " + flagText(flags) + ", oracle " + hex(want->value) + " flags " +
                   flagText(want->flags);
        });
    };
    const std::vector<Extended> edges = edgeOperands();
    // Ordered pairs, so each combination is tried both ways round and a fault in the handling of
    // just the second operand is seen.
    for (const Extended a : edges) {
        for (const Extended b : edges) {
            one(a, b);
        }
    }
    Random random(kSeed + static_cast<std::uint64_t>(op));
    for (int i = 0; i < kRandomBinary; ++i) {
        const Extended a = random.any();
        const Extended b = random.partner(op, a);
        // The partner was shaped to follow a, and the coin also puts it in front. For a division
        // this turns the aim around: if a / b lies near the smallest value, b / a lies near the
        // largest.
        if (random.sign()) {
            one(a, b);
        } else {
            one(b, a);
        }
    }
}

template <class Oracle>
void differRounding(const char* name, Oracle&& oracle) {
    Mismatches log(name);
    // One operand against the oracle. The lambda passed on is run at once, within expect, so it
    // may refer to the local variables.
    auto one = [&](Extended v) {
        const std::optional<SingleResult> want = oracle(v);
        if (!want) {
            return;
        }
        ArithFlags flags = 0;
        const Single got = roundToSingle(v, flags);
        log.expect(got == want->value && flags == want->flags, [&] {
            return "roundToSingle(" + hex(v) + "): ours " + hex(got) + " flags " + flagText(flags) +
                   ", oracle " + hex(want->value) + " flags " + flagText(want->flags);
        });
    };
    for (const Extended v : edgeOperands()) {
        one(v);
    }
    Random random(kSeed + 10);
    // These operands are aimed at the range of single; uniform extended exponents would nearly all
    // overflow or vanish.
    for (int i = 0; i < kRandomRounding; ++i) {
        one(random.forSingle());
    }
}

template <class Oracle>
void differTruncation(const char* name, Oracle&& oracle) {
    Mismatches log(name);
    // Here the flags carry much of the check, as INT32_MIN can be a proper result or the answer to
    // an invalid operand.
    auto one = [&](Extended v) {
        const std::optional<IntResult> want = oracle(v);
        if (!want) {
            return;
        }
        ArithFlags flags = 0;
        const std::int32_t got = truncateToInt32(v, flags);
        log.expect(got == want->value && flags == want->flags, [&] {
            return "truncateToInt32(" + hex(v) + "): ours " + std::to_string(got) + " flags " +
                   flagText(flags) + ", oracle " + std::to_string(want->value) + " flags " +
                   flagText(want->flags);
        });
    };
    for (const Extended v : edgeOperands()) {
        one(v);
    }
    Random random(kSeed + 20);
    for (int i = 0; i < kRandomTruncation; ++i) {
        one(random.forTruncation());
    }
}

template <class FromSingle, class FromDouble, class FromInt>
void differWidening(const char* name, FromSingle&& fromSingle, FromDouble&& fromDouble, FromInt&& fromInt) {
    Mismatches log(name);
    // Shared by the three conversions below, which differ in their input type but all end in an
    // extended value with flags.
    auto same = [](Extended got, ArithFlags flags, const ExtendedResult& want) {
        return got == want.value && flags == want.flags;
    };
    auto text = [](const std::string& what, Extended got, ArithFlags flags, const ExtendedResult& want) {
        return what + ": ours " + hex(got) + " flags " + flagText(flags) + ", oracle " + hex(want.value) +
               " flags " + flagText(want.flags);
    };
    Random random(kSeed + 30);
    const std::uint32_t singleEdges[] = {0,           0x80000000U, 1,           0x007FFFFFU,
                                         0x00800000U, 0x7F7FFFFFU, 0x7F800000U, 0xFF800000U,
                                         0x7FC00000U, 0x7F800001U, 0xFFBFFFFFU};
    // The fixed edges go in front of the random patterns, so among the mismatches that are shown
    // those on simple values come first.
    std::vector<std::uint32_t> singles(std::begin(singleEdges), std::end(singleEdges));
    for (int i = 0; i < kRandomWidening; ++i) {
        singles.push_back(random.singleBits());
    }
    for (const std::uint32_t bits : singles) {
        // An oracle may decline a pattern; MPFR does so for NaNs, and these are then checked
        // against the x87 unit alone, on hosts that have it.
        if (const std::optional<ExtendedResult> want = fromSingle(Single{bits})) {
            ArithFlags flags = 0;
            const Extended got = extendedFromSingle(Single{bits}, flags);
            log.expect(same(got, flags, *want),
                       [&] { return text("single " + hex(Single{bits}), got, flags, *want); });
        }
    }
    const std::uint64_t doubleEdges[] = {0,
                                         0x8000000000000000ULL,
                                         1,
                                         0x000FFFFFFFFFFFFFULL,
                                         0x7FEFFFFFFFFFFFFFULL,
                                         0x7FF0000000000000ULL,
                                         0x7FF8000000000000ULL,
                                         0xFFF0000000000001ULL};
    std::vector<std::uint64_t> doubles(std::begin(doubleEdges), std::end(doubleEdges));
    for (int i = 0; i < kRandomWidening; ++i) {
        doubles.push_back(random.doubleBits());
    }
    for (const std::uint64_t bits : doubles) {
        if (const std::optional<ExtendedResult> want = fromDouble(bits)) {
            ArithFlags flags = 0;
            const Extended got = extendedFromDoubleBits(bits, flags);
            log.expect(same(got, flags, *want),
                       [&] { return text("double 0x" + hexDigits(bits, 16), got, flags, *want); });
        }
    }
    std::vector<std::int32_t> ints = {0, 1, -1, INT32_MAX, INT32_MIN, INT32_MIN + 1};
    for (int i = 0; i < kRandomWidening; ++i) {
        const auto v = static_cast<std::uint32_t>(random.bits() >> random.below(32));
        ints.push_back(static_cast<std::int32_t>(v));
    }
    // The integer oracle returns no optional, since it can judge each integer. The conversion
    // under test has no flags argument, so 0 is passed for it and the oracle, too, must have
    // raised nothing.
    for (const std::int32_t v : ints) {
        const ExtendedResult want = fromInt(v);
        const Extended got = extendedFromInt32(v);
        log.expect(same(got, 0, want), [&] { return text("int32 " + std::to_string(v), got, 0, want); });
    }
}

// Takes an oracle that returns a plain ordering, with no way to decline. The operands must
// therefore be finite before they get here, and the flags are expected to stay empty.
template <class Oracle>
void differCompare(const char* name, Oracle&& oracle) {
    Mismatches log(name);
    auto one = [&](Single a, Single b) {
        ArithFlags flags = 0;
        const Ordering got = compareSingles(a, b, flags);
        const Ordering want = oracle(a, b);
        log.expect(got == want && flags == 0, [&] {
            return "compareSingles(" + hex(a) + ", " + hex(b) + "): ours " + orderName(got) + " flags " +
                   flagText(flags) + ", oracle " + orderName(want);
        });
    };
    const std::uint32_t edges[] = {0, 1, 2, 0x007FFFFFU, 0x00800000U, 0x3F7FFFFFU, 0x3F800000U, 0x7F7FFFFFU};
    for (const std::uint32_t a : edges) {
        for (const std::uint32_t b : edges) {
            // The four values of `signs` run through the sign combinations: its bit 0 moves up 31
            // places into the sign of a, its bit 1 moves up 30 places into the sign of b. The
            // pairs of +0 and -0 come from here as well.
            for (const std::uint32_t signs : {0U, 1U, 2U, 3U}) {
                one(Single{a | ((signs & 1U) << 31)}, Single{b | ((signs & 2U) << 30)});
            }
        }
    }
    Random random(kSeed + 40);
    for (int i = 0; i < kRandomCompare; ++i) {
        const Single a{random.singleBits()};
        Single b{random.singleBits()};
        const int mode = random.below(100);
        // Two independent patterns are almost never close, so half of the draws tie b to a: equal,
        // of opposite sign, or at most three patterns away. Such a step can cross a power of two
        // or the border of the subnormals, and if it lands on a non-finite pattern the test below
        // drops the pair.
        if (mode < 15) {
            b = a;
        } else if (mode < 20) {
            b = Single{a.bits ^ 0x80000000U};
        } else if (mode < 50) {
            b = Single{a.bits + static_cast<std::uint32_t>(random.between(-3, 3))};
        }
        if (a.isFinite() && b.isFinite()) {  // non-finite operands: see CompareSingles
            one(a, b);
        }
    }
}

#endif  // SECPLOT_HAVE_MPFR || SECPLOT_HOST_X87

// ---------------------------------------------------------------------------
// MPFR emulates the formats: precision 64 (or 24) with the exponent range cut
// down and subnormals made by mpfr_subnormalize.

#if defined(SECPLOT_HAVE_MPFR)

// MPFR writes x = m 2^e with 1/2 <= m < 1.  The smallest extended subnormal
// 2^-16445 has e = -16444, the largest finite value e = 16384, the smallest
// normal 2^-16382 e = -16381; for singles 2^-149, 2^128 and 2^-126.
constexpr mpfr_exp_t kExtendedEmin = -16444;
constexpr mpfr_exp_t kExtendedEmax = 16384;
// Kept apart from the minimum exponent, which belongs to the smallest subnormal. The distance is
// the width of the fraction: -16381 - 63 = -16444, and for singles -125 - 23 = -148. narrow()
// needs this one to judge tininess.
constexpr mpfr_exp_t kExtendedNormalE = -16381;
constexpr mpfr_exp_t kSingleEmin = -148;
constexpr mpfr_exp_t kSingleEmax = 128;
constexpr mpfr_exp_t kSingleNormalE = -125;

// Shifting left drops the explicit integer bit, which an infinity has set as well; what remains is
// nonzero for a NaN alone.
constexpr bool isNaN(Extended v) { return (v.signExp & 0x7FFF) == 0x7FFF && (v.sig << 1) != 0; }
constexpr bool isNaN(Single v) { return !v.isFinite() && v.fraction() != 0; }

// Answers the same questions as the code under test, using MPFR numbers. An operand is loaded
// exactly, the operation is rounded once to the precision of the target, narrow() fits the result
// to the format's range and derives the flags, and the result is read back into bits. The
// variables are reused from case to case, so the methods overwrite one another's values.
class Mpfr {
public:
    Mpfr() {
        // These four have the 64 bits of an extended significand, so loading an operand cannot
        // round. The argument list is variadic and must end with a null pointer of type mpfr_ptr,
        // hence the cast.
        mpfr_inits2(64, x_, y_, r_, scaled_, static_cast<mpfr_ptr>(nullptr));
        // The 24 bits of a single's significand: assigning to this variable is what rounds to
        // single precision.
        mpfr_init2(s_, 24);
    }
    ~Mpfr() { mpfr_clears(x_, y_, r_, scaled_, s_, static_cast<mpfr_ptr>(nullptr)); }
    // An mpfr_t refers to memory of its own, so a plain copy would lead both destructors to free
    // the same significands.
    Mpfr(const Mpfr&) = delete;
    Mpfr& operator=(const Mpfr&) = delete;

    std::optional<ExtendedResult> binary(Op op, Extended a, Extended b) {
        if (isNaN(a) || isNaN(b)) {
            return std::nullopt;  // MPFR has no NaN payloads nor signaling NaNs
        }
        set(x_, a);
        set(y_, b);
        // MPFR's flags stay set until they are cleared, so what an earlier case raised would
        // otherwise be charged to this one.
        mpfr_clear_flags();
        // The ternary value is zero for an exact result and otherwise tells by its sign whether
        // rounding went up or down. narrow() needs it for the inexact flag and for its second
        // rounding.
        int ternary = 0;
        switch (op) {
            case Op::kAdd:
                ternary = mpfr_add(r_, x_, y_, MPFR_RNDN);
                break;
            case Op::kSub:
                ternary = mpfr_sub(r_, x_, y_, MPFR_RNDN);
                break;
            case Op::kMul:
                ternary = mpfr_mul(r_, x_, y_, MPFR_RNDN);
                break;
            case Op::kDiv:
                ternary = mpfr_div(r_, x_, y_, MPFR_RNDN);
                break;
        }
        // Has to come before the result is read: narrow() changes r_ itself, making subnormals,
        // zeros or infinities where the format demands them.
        const ArithFlags flags = narrow(r_, ternary, kExtendedEmin, kExtendedEmax, kExtendedNormalE);
        return ExtendedResult{extended(r_), flags};
    }

    std::optional<SingleResult> toSingle(Extended v) {
        if (isNaN(v)) {
            return std::nullopt;
        }
        set(x_, v);
        mpfr_clear_flags();
        // Rounds once from 64 to 24 bits with an unbounded exponent; narrow() then deals with the
        // range of singles.
        const int ternary = mpfr_set(s_, x_, MPFR_RNDN);
        const ArithFlags flags = narrow(s_, ternary, kSingleEmin, kSingleEmax, kSingleNormalE);
        return SingleResult{single(s_), flags};
    }

    std::optional<IntResult> truncate(Extended v) {
        if (isNaN(v)) {
            return std::nullopt;
        }
        set(x_, v);
        if (mpfr_inf_p(x_)) {
            return IntResult{INT32_MIN, kFlagInvalid};
        }
        mpfr_trunc(r_, x_);  // exact: the integer part has at most 64 bits
        // The truncated value is compared, not the operand, so 2147483647.999 passes as
        // 2147483647. In this range the value also fits the long that mpfr_get_si returns.
        if (mpfr_cmp_si(r_, INT32_MAX) > 0 || mpfr_cmp_si(r_, INT32_MIN) < 0) {
            return IntResult{INT32_MIN, kFlagInvalid};
        }
        const auto value = static_cast<std::int32_t>(mpfr_get_si(r_, MPFR_RNDZ));
        // The operand was not an integer if a fraction was dropped, and that is the condition for
        // inexact.
        return IntResult{value, mpfr_integer_p(x_) != 0 ? ArithFlags{0} : X};
    }

    std::optional<ExtendedResult> fromSingle(Single v) {
        if (isNaN(v)) {
            return std::nullopt;
        }
        // The variable has 64 bits and a single at most 24, so this is exact and no flag can be
        // due.
        setSingle(r_, v);
        return ExtendedResult{extended(r_), 0};
    }

    std::optional<ExtendedResult> fromDouble(std::uint64_t bits) {
        // The exponent field is all ones and, once sign and exponent are shifted out, some
        // fraction bit is left: a NaN. Infinities pass on to setFields.
        if ((bits & 0x7FF0000000000000ULL) == 0x7FF0000000000000ULL && (bits << 12) != 0) {
            return std::nullopt;
        }
        setFields(r_, (bits >> 63) != 0, static_cast<int>((bits >> 52) & 0x7FF), bits & 0xFFFFFFFFFFFFFULL,
                  52, 1023);
        return ExtendedResult{extended(r_), 0};
    }

    ExtendedResult fromInt(std::int32_t v) {
        mpfr_set_si(r_, v, MPFR_RNDN);
        return {extended(r_), 0};
    }

    Ordering compare(Single a, Single b) {
        setSingle(x_, a);
        setSingle(y_, b);
        // MPFR takes +0 and -0 as equal, as the format does. A NaN would give 0 here and look like
        // equality, so the caller must pass finite values.
        const int c = mpfr_cmp(x_, y_);
        return c < 0 ? Ordering::kLess : c == 0 ? Ordering::kEqual : Ordering::kGreater;
    }

private:
    // A binary32 or binary64 value from its fields, decoded here rather than
    // by the host, whose float unit may flush subnormals (-ffast-math).
    static void setFields(mpfr_ptr out, bool negative, int biased, std::uint64_t fraction, int fractionBits,
                          int bias) {
        // The exponent field with all bits set, 255 for singles and 2047 for doubles. The fraction
        // is not looked at, so a NaN would turn into an infinity; the callers screen NaNs
        // beforehand.
        if (biased == 2 * bias + 1) {
            mpfr_set_inf(out, negative ? -1 : 1);
            return;
        }
        const std::uint64_t sig = biased == 0 ? fraction : fraction | (std::uint64_t{1} << fractionBits);
        // Builds the value as an integer times a power of two. Subnormals lack the implicit bit
        // and use the scale of the field 1: a single with the fraction 1 is 1 x 2^(1 - 127 - 23) =
        // 2^-149.
        mpfr_set_uj_2exp(out, sig, (biased == 0 ? 1 : biased) - bias - fractionBits, MPFR_RNDN);
        if (negative) {
            mpfr_neg(out, out, MPFR_RNDN);  // also gives -0
        }
    }

    static void setSingle(mpfr_ptr out, Single v) {
        setFields(out, v.signBit(), static_cast<int>(v.biasedExponent()), v.fraction(), 23, 127);
    }

    // The value with the format's fields, as the format defines them.
    static void set(mpfr_ptr out, Extended v) {
        const bool negative = (v.signExp & 0x8000) != 0;
        const int biased = v.signExp & 0x7FFF;
        // NaNs have this field too, and the callers have turned them away before, so it can be
        // read as infinity.
        if (biased == 0x7FFF) {
            mpfr_set_inf(out, negative ? -1 : 1);
        } else if (v.sig == 0) {
            mpfr_set_zero(out, negative ? -1 : 1);
        } else {
            // No implicit bit is added, as the significand contains its leading one. The scale
            // puts bit 0 at biased - 16383 - 63, and a field of 0 counts as 1: the significand 1
            // gives 2^-16445.
            mpfr_set_uj_2exp(out, v.sig, (biased == 0 ? 1 : biased) - kExtendedBias - 63, MPFR_RNDN);
            if (negative) {
                mpfr_neg(out, out, MPFR_RNDN);
            }
        }
    }

    // `value` was rounded with an unbounded exponent (MPFR's default range
    // is vastly wider than ours).  Tininess is read off it, which is exactly
    // "tiny after rounding"; then the value is brought into the format's
    // range, subnormals included.  Underflow is reported as tiny and inexact,
    // what a masked underflow signals.  MPFR's own underflow flag means a
    // result below the smallest subnormal, so it is not used.
    static ArithFlags narrow(mpfr_ptr value, int ternary, mpfr_exp_t emin, mpfr_exp_t emax,
                             mpfr_exp_t normalE) {
        // Zeros, infinities and NaNs have no exponent to read, so they are ruled out first. The
        // value 2^-16383 has MPFR's exponent -16382, which is below -16381, and so is tiny.
        const bool tiny = mpfr_regular_p(value) != 0 && mpfr_get_exp(value) < normalE;
        // The exponent range is a global setting of MPFR. It is put back at the end, because the
        // next operation must again be rounded with the wide range for the test of tininess to
        // hold.
        const mpfr_exp_t oldMin = mpfr_get_emin();
        const mpfr_exp_t oldMax = mpfr_get_emax();
        mpfr_set_emin(emin);
        mpfr_set_emax(emax);
        // A value outside the new range becomes an infinity, a zero or the smallest subnormal,
        // with the ternary value updated. 2^-16445 / 2 is exact until here; it now turns into 0
        // and the ternary value is no longer zero, so it is reported as inexact and underflow.
        ternary = mpfr_check_range(value, ternary, MPFR_RNDN);
        // Rounds again, to the fewer bits a subnormal has. It gets the ternary value of the first
        // rounding so that a value which merely looks like a tie, because it was already rounded,
        // still goes the right way.
        ternary = mpfr_subnormalize(value, ternary, MPFR_RNDN);
        ArithFlags flags = 0;
        if (mpfr_nanflag_p() != 0) {
            flags |= kFlagInvalid;
        }
        if (mpfr_divby0_p() != 0) {
            flags |= kFlagDivideByZero;
        }
        if (mpfr_overflow_p() != 0) {
            flags |= kFlagOverflow;
        }
        // Taken after both steps, so it covers the loss of bits in the operation and in the
        // subnormal range alike. A tiny but exact result, such as the smallest normal times 0.5,
        // raises nothing.
        if (ternary != 0) {
            flags |= kFlagInexact;
            if (tiny) {
                flags |= kFlagUnderflow;
            }
        }
        mpfr_set_emin(oldMin);
        mpfr_set_emax(oldMax);
        return flags;
    }

    // The integer |v| 2^scale, which the caller knows to be exact.
    std::uint64_t scaledMagnitude(mpfr_srcptr v, mpfr_exp_t scale) {
        // Multiplying by a power of two moves just the exponent, so 64 bits are enough, and the
        // callers choose the scale so that an integer below 2^64 results.
        mpfr_mul_2si(scaled_, v, scale, MPFR_RNDN);
        mpfr_abs(scaled_, scaled_, MPFR_RNDN);
        return static_cast<std::uint64_t>(mpfr_get_uj(scaled_, MPFR_RNDN));
    }

    Extended extended(mpfr_srcptr v) {
        if (mpfr_nan_p(v) != 0) {
            return kIndefinite;
        }
        // Read from the sign bit instead of by comparison with zero, which could not tell -0 from
        // +0.
        const std::uint16_t sign = mpfr_signbit(v) != 0 ? 0x8000 : 0;
        if (mpfr_inf_p(v) != 0) {
            return {static_cast<std::uint16_t>(sign | 0x7FFF), kTop};
        }
        if (mpfr_zero_p(v) != 0) {
            return {sign, 0};
        }
        // MPFR's significand lies in [1/2, 1), the format's in [1, 2), hence e - 1. For the value
        // 1, e is 1: the field is 0x3FFF, and scaling by 2^63 gives kTop.
        const mpfr_exp_t e = mpfr_get_exp(v);
        const mpfr_exp_t biased = e - 1 + kExtendedBias;
        if (biased >= 1) {
            return {static_cast<std::uint16_t>(sign | biased), scaledMagnitude(v, 64 - e)};
        }
        // In the subnormal range the lowest bit weighs 2^-16445 whatever the value is, so the
        // scale is fixed and the exponent field stays 0.
        return {sign, scaledMagnitude(v, 16445)};
    }

    Single single(mpfr_srcptr v) {
        const std::uint32_t sign = mpfr_signbit(v) != 0 ? 0x80000000U : 0;
        if (mpfr_inf_p(v) != 0) {
            return Single{sign | 0x7F800000U};
        }
        if (mpfr_zero_p(v) != 0) {
            return Single{sign};
        }
        const mpfr_exp_t e = mpfr_get_exp(v);
        const mpfr_exp_t biased = e - 1 + 127;
        if (biased >= 1) {
            // Scaling gives 24 bits, and the mask removes the leading one, which a single does not
            // store. For 1.5, e is 1 and the integer 0xC00000; the fraction 0x400000 with the
            // field 127 makes 0x3FC00000.
            const auto fraction = static_cast<std::uint32_t>(scaledMagnitude(v, 24 - e)) & 0x7FFFFFU;
            return Single{sign | (static_cast<std::uint32_t>(biased) << 23) | fraction};
        }
        // As for the extended subnormals, with the unit 2^-149: the scaled integer is the
        // fraction, and the exponent field is 0.
        return Single{sign | static_cast<std::uint32_t>(scaledMagnitude(v, 149))};
    }

    mpfr_t x_;
    mpfr_t y_;
    mpfr_t r_;
    mpfr_t scaled_;
    mpfr_t s_;
};

class ExtendedVersusMpfr : public ::testing::TestWithParam<Op> {};

TEST_P(ExtendedVersusMpfr, Binary) {
    // Lives for the whole comparison, as the lambda refers to it. Setting up its variables once
    // also spares an allocation per case.
    Mpfr mpfr;
    differBinary(GetParam(), "MPFR", [&](Op op, Extended a, Extended b) { return mpfr.binary(op, a, b); });
}

// Makes one test per operation, named after it, so that a failure names the operation in the
// listing and each can be run alone.
INSTANTIATE_TEST_SUITE_P(Ops, ExtendedVersusMpfr, ::testing::Values(Op::kAdd, Op::kSub, Op::kMul, Op::kDiv),
                         [](const ::testing::TestParamInfo<Op>& info) {
                             return std::string(opName(info.param));
                         });

TEST(ExtendedVersusMpfrConversions, RoundToSingle) {
    Mpfr mpfr;
    differRounding("MPFR", [&](Extended v) { return mpfr.toSingle(v); });
}

TEST(ExtendedVersusMpfrConversions, TruncateToInt32) {
    Mpfr mpfr;
    differTruncation("MPFR", [&](Extended v) { return mpfr.truncate(v); });
}

TEST(ExtendedVersusMpfrConversions, Widening) {
    Mpfr mpfr;
    differWidening(
        "MPFR", [&](Single v) { return mpfr.fromSingle(v); },
        [&](std::uint64_t v) { return mpfr.fromDouble(v); }, [&](std::int32_t v) { return mpfr.fromInt(v); });
}

TEST(ExtendedVersusMpfrConversions, CompareSingles) {
    Mpfr mpfr;
    differCompare("MPFR", [&](Single a, Single b) { return mpfr.compare(a, b); });
}

#else

// Shows up as skipped in a build without the library, so the missing comparison is seen in the
// results.
TEST(ExtendedVersusMpfr, Unavailable) { GTEST_SKIP() << "built without MPFR"; }

#endif  // SECPLOT_HAVE_MPFR

// ---------------------------------------------------------------------------
// The x87 unit itself.  Values travel through volatile memory and the
// operations sit between compiler barriers, so nothing is folded or moved
// across the flag accesses whatever the optimization flags.

#if defined(SECPLOT_HOST_X87)

inline void barrier() { __asm__ __volatile__("" ::: "memory"); }

// Copies the bits into the float, with no conversion of the value and without reading one type
// through a pointer to another.
float hostFloat(Single v) {
    float f = 0;
    std::memcpy(&f, &v.bits, sizeof f);
    return f;
}

double hostDouble(std::uint64_t bits) {
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

long double host(Extended v) {
    // The format takes ten bytes, but a long double is stored in 12 or 16. The significand comes
    // first and the sign and exponent follow, in the processor's little-endian order; the padding
    // is zeroed.
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &v.sig, 8);
    std::memcpy(bytes + 8, &v.signExp, 2);
    long double out = 0;
    std::memcpy(&out, bytes, sizeof out);
    return out;
}

Extended fromHost(long double v) {
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &v, sizeof v);
    Extended out;
    // Takes the ten meaningful bytes and leaves out the padding, whose content is not defined and
    // would disturb a comparison of whole objects.
    std::memcpy(&out.sig, bytes, 8);
    std::memcpy(&out.signExp, bytes + 8, 2);
    return out;
}

ArithFlags hostFlags() {
    // Reads the flags of the processor, which are sticky. The functions below clear them right
    // before their operation and read them right after it.
    const int raised = std::fetestexcept(FE_ALL_EXCEPT);
    ArithFlags flags = 0;
    flags |= (raised & FE_INVALID) != 0 ? I : 0;
    flags |= (raised & FE_DIVBYZERO) != 0 ? Z : 0;
    flags |= (raised & FE_OVERFLOW) != 0 ? O : 0;
    flags |= (raised & FE_UNDERFLOW) != 0 ? U : 0;
    flags |= (raised & FE_INEXACT) != 0 ? X : 0;
    return flags;
}

// Control word 0x037F: every exception masked, 64-bit precision, round to
// nearest; the startup value may differ (53-bit precision on some systems).
class X87Mode {
public:
    // Saves the control word before changing it, and the destructor puts it back, so a test works
    // with the full 64-bit precision and leaves the rest of the program as it was. Masked
    // exceptions give a default result and a flag, where an unmasked one would end the test by a
    // signal.
    X87Mode() {
        __asm__ __volatile__("fnstcw %0" : "=m"(saved_));
        const std::uint16_t mode = 0x037F;
        __asm__ __volatile__("fldcw %0" : : "m"(mode));
    }
    ~X87Mode() {
        __asm__ __volatile__("fldcw %0" : : "m"(saved_));
        // The comparisons leave flags behind; clearing them keeps them out of whatever runs next.
        std::feclearexcept(FE_ALL_EXCEPT);
    }
    X87Mode(const X87Mode&) = delete;
    X87Mode& operator=(const X87Mode&) = delete;

private:
    std::uint16_t saved_ = 0;
};

std::optional<ExtendedResult> hostBinary(Op op, Extended a, Extended b) {
    volatile long double x = host(a);
    volatile long double y = host(b);
    volatile long double r = 0;
    // Cleared after the operands are in place, so that the flags found later belong to the
    // operation alone.
    std::feclearexcept(FE_ALL_EXCEPT);
    barrier();
    switch (op) {
        case Op::kAdd:
            r = x + y;
            break;
        case Op::kSub:
            r = x - y;
            break;
        case Op::kMul:
            r = x * y;
            break;
        case Op::kDiv:
            r = x / y;
            break;
    }
    barrier();
    // Read before the result is taken apart. NaN operands are answered too, so this oracle also
    // covers the rules for payloads and signaling NaNs that MPFR has to skip.
    const ArithFlags flags = hostFlags();
    return ExtendedResult{fromHost(r), flags};
}

std::optional<SingleResult> hostToSingle(Extended v) {
    volatile long double x = host(v);
    volatile float r = 0;
    std::feclearexcept(FE_ALL_EXCEPT);
    barrier();
    // Storing to a float in memory is where the unit rounds from 64 to 24 bits and raises the
    // flags; the volatile target forces that store to take place.
    r = static_cast<float>(x);
    barrier();
    const ArithFlags flags = hostFlags();
    const float f = r;
    Single out;
    std::memcpy(&out.bits, &f, sizeof f);
    return SingleResult{out, flags};
}

// FISTP with the rounding control set to chop: a C++ cast would be undefined
// out of range.
std::optional<IntResult> hostTruncate(Extended v) {
    volatile long double x = host(v);
    std::int32_t r = 0;
    std::uint16_t saved = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(saved));
    // Sets both bits of the rounding control, which means rounding toward zero, and leaves the
    // precision and the masks as they are.
    const auto chop = static_cast<std::uint16_t>(saved | 0x0C00);
    std::feclearexcept(FE_ALL_EXCEPT);
    const long double value = x;
    // The value is loaded, stored as a 32-bit integer and popped in one block, so the register
    // stack ends as it began. The old control word returns right away, since the other code
    // expects round to nearest. For a value out of range the unit stores INT32_MIN and raises
    // invalid, the answer the tables above demand.
    __asm__ __volatile__(
        "fldcw %[chop]\n\t"
        "fldt %[value]\n\t"
        "fistpl %[r]\n\t"
        "fldcw %[saved]"
        : [r] "=m"(r)
        : [value] "m"(value), [chop] "m"(chop), [saved] "m"(saved)
        : "memory");
    const ArithFlags flags = hostFlags();
    return IntResult{r, flags};
}

// Serves floats, doubles and 32-bit integers. Loading any of them into the unit is exact; a
// signaling NaN is quieted and raises invalid on the way.
template <class T>
ExtendedResult hostWiden(T in) {
    volatile T x = in;
    volatile long double r = 0;
    std::feclearexcept(FE_ALL_EXCEPT);
    barrier();
    r = x;
    barrier();
    const ArithFlags flags = hostFlags();
    return {fromHost(r), flags};
}

// Compared as x87 values: an SSE compare would see subnormals as zero when
// the program runs with denormals-are-zero (-ffast-math).
Ordering hostCompare(Single a, Single b) {
    // Goes through the same widening as the conversion test and then through memory, so the
    // comparison works on extended values.
    volatile long double x = host(hostWiden(hostFloat(a)).value);
    volatile long double y = host(hostWiden(hostFloat(b)).value);
    const long double la = x;
    const long double lb = y;
    // Has no unordered answer: a NaN would come out as greater. differCompare passes finite
    // operands alone.
    return la < lb ? Ordering::kLess : la == lb ? Ordering::kEqual : Ordering::kGreater;
}

class ExtendedVersusX87 : public ::testing::TestWithParam<Op> {};

TEST_P(ExtendedVersusX87, Binary) {
    // Must be set before the first case and last until the end of the run: with a 53-bit startup
    // precision the unit would round sums and products differently from the code under test.
    X87Mode mode;
    differBinary(GetParam(), "x87", hostBinary);
}

INSTANTIATE_TEST_SUITE_P(Ops, ExtendedVersusX87, ::testing::Values(Op::kAdd, Op::kSub, Op::kMul, Op::kDiv),
                         [](const ::testing::TestParamInfo<Op>& info) {
                             return std::string(opName(info.param));
                         });

TEST(ExtendedVersusX87Conversions, RoundToSingle) {
    X87Mode mode;
    differRounding("x87", hostToSingle);
}

TEST(ExtendedVersusX87Conversions, TruncateToInt32) {
    X87Mode mode;
    differTruncation("x87", hostTruncate);
}

TEST(ExtendedVersusX87Conversions, Widening) {
    X87Mode mode;
    // The first two lambdas wrap their result in an optional to fit the interface that allows
    // declining a case; this oracle answers all of them, NaNs included.
    differWidening(
        "x87", [](Single v) { return std::optional<ExtendedResult>(hostWiden(hostFloat(v))); },
        [](std::uint64_t v) { return std::optional<ExtendedResult>(hostWiden(hostDouble(v))); },
        [](std::int32_t v) { return hostWiden(v); });
}

TEST(ExtendedVersusX87Conversions, CompareSingles) {
    X87Mode mode;
    differCompare("x87", hostCompare);
}

#else

// Takes the place of the hardware comparison on other hosts and says in the results why it did not
// run.
TEST(ExtendedVersusX87, Unavailable) { GTEST_SKIP() << "the host has no x87 extended format"; }

#endif  // SECPLOT_HOST_X87

}  // namespace
}  // namespace secplot
