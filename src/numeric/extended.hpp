#pragma once

#include <bit>
#include <cstdint>
#include <utility>

#include "numeric/single.hpp"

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

constexpr Extended extendedFromSingle(Single value, ArithFlags& flags);
constexpr Extended extendedFromInt32(std::int32_t value);

constexpr Extended extendedAdd(Extended a, Extended b, ArithFlags& flags);
constexpr Extended extendedSub(Extended a, Extended b, ArithFlags& flags);
constexpr Extended extendedMul(Extended a, Extended b, ArithFlags& flags);
constexpr Extended extendedDiv(Extended a, Extended b, ArithFlags& flags);
constexpr Extended extendedAbs(Extended a);

// Rounds to 24 bits, ties to even, with single subnormals; overflow gives
// infinity and kFlagOverflow.
constexpr Single roundToSingle(Extended value, ArithFlags& flags);

// Rounds toward zero to an integer, then converts; NaN, infinity and values
// outside the 32-bit range give kFlagInvalid and INT32_MIN (the x87 integer
// indefinite).
constexpr std::int32_t truncateToInt32(Extended value, ArithFlags& flags);

enum class Ordering : std::uint8_t { kLess, kEqual, kGreater, kUnordered };

// Numeric order, +0 equal to -0.  A non-finite operand cannot be compared:
// kFlagInvalid and kUnordered.
constexpr Ordering compareSingles(Single a, Single b, ArithFlags& flags);

namespace extended_detail {

constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;
constexpr std::uint64_t kQuietBit = std::uint64_t{1} << 62;
constexpr std::uint16_t kMaxBiased = 0x7FFF;
constexpr std::uint16_t kSignBit = 0x8000;
constexpr Extended kDefaultNaN{0xFFFF, 0xC000000000000000ULL};

constexpr std::uint16_t signExpOf(bool sign, int biased) {
    return static_cast<std::uint16_t>((sign ? kSignBit : 0U) | static_cast<unsigned>(biased));
}
constexpr Extended zeroOf(bool sign) { return {signExpOf(sign, 0), 0}; }
constexpr Extended infinityOf(bool sign) { return {signExpOf(sign, kMaxBiased), kTopBit}; }

// The target of a rounding: precision in bits and the exponent range of its
// normal numbers (unbiased exponent of the leading bit).
struct Format {
    int precision;
    int minExp;
    int maxExp;
};
constexpr Format kExtendedFormat{64, 1 - kExtendedBias, kExtendedBias};
constexpr Format kSingleFormat{24, -126, 127};

enum class Kind : std::uint8_t { kZero, kFinite, kInfinite, kNaN };

// A finite nonzero value as (sig + extra / 2^64) * 2^(exp - 63), with the top
// bit of sig set; zeros, infinities and NaNs carry only their kind and sign.
struct Unpacked {
    Kind kind = Kind::kZero;
    bool sign = false;
    int exp = 0;
    std::uint64_t sig = 0;
};

struct Rounded {
    Kind kind = Kind::kZero;
    bool sign = false;
    bool normal = false;
    int exp = 0;             // unbiased; meaningful for normal results
    std::uint64_t kept = 0;  // the rounded significand, precision bits wide
};

// Shifts the 128-bit value hi:lo right by n, OR-ing every bit shifted out into
// bit 0 so that rounding still sees that something nonzero was lost.
constexpr void shiftRightJam(std::uint64_t& hi, std::uint64_t& lo, int n) {
    if (n <= 0) {
        return;
    }
    if (n < 64) {
        const bool lost = (lo << (64 - n)) != 0;
        lo = (hi << (64 - n)) | (lo >> n) | (lost ? 1U : 0U);
        hi >>= n;
    } else if (n == 64) {
        lo = hi | (lo != 0 ? 1U : 0U);
        hi = 0;
    } else if (n < 128) {
        const bool lost = (hi << (128 - n)) != 0 || lo != 0;
        lo = (hi >> (n - 64)) | (lost ? 1U : 0U);
        hi = 0;
    } else {
        lo = (hi | lo) != 0 ? 1U : 0U;
        hi = 0;
    }
}

struct Increment {
    std::uint64_t kept;
    bool roundUp;
    bool inexact;
};

// Round to nearest, ties to even, of hi:lo at `precision` bits counted from
// bit 63 of hi.
constexpr Increment roundNearestEven(std::uint64_t hi, std::uint64_t lo, int precision) {
    if (precision == 64) {
        const bool above = lo > kTopBit;
        const bool tie = lo == kTopBit;
        return {hi, above || (tie && (hi & 1U) != 0), lo != 0};
    }
    const int dropped = 64 - precision;
    const std::uint64_t mask = (std::uint64_t{1} << dropped) - 1;
    const std::uint64_t half = std::uint64_t{1} << (dropped - 1);
    const std::uint64_t rest = hi & mask;
    const std::uint64_t kept = hi >> dropped;
    const bool above = rest > half || (rest == half && lo != 0);
    const bool tie = rest == half && lo == 0;
    return {kept, above || (tie && (kept & 1U) != 0), rest != 0 || lo != 0};
}

// The one rounding step of every operation: the exact result
// (sig + extra / 2^64) * 2^(exp - 63), sig normalized, rounded into `format`.
constexpr Rounded roundPack(bool sign, int exp, std::uint64_t sig, std::uint64_t extra, Format format,
                            ArithFlags& flags) {
    if (sig == 0 && extra == 0) {
        return {Kind::kZero, sign, false, 0, 0};
    }
    bool tiny = false;
    if (exp < format.minExp) {
        // Tininess after rounding: only a result just below the smallest
        // normal can round up to it.
        if (exp < format.minExp - 1) {
            tiny = true;
        } else {
            const Increment unbounded = roundNearestEven(sig, extra, format.precision);
            const std::uint64_t allOnes =
                format.precision == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << format.precision) - 1;
            tiny = !(unbounded.roundUp && unbounded.kept == allOnes);
        }
        shiftRightJam(sig, extra, format.minExp - exp);
        exp = format.minExp;
    }
    const Increment r = roundNearestEven(sig, extra, format.precision);
    const std::uint64_t leading = std::uint64_t{1} << (format.precision - 1);
    std::uint64_t kept = r.kept;
    if (r.roundUp) {
        ++kept;
        const bool carriedOut =
            format.precision == 64 ? kept == 0 : kept == (std::uint64_t{1} << format.precision);
        if (carriedOut) {
            kept = leading;
            ++exp;
        }
    }
    if (r.inexact) {
        flags |= kFlagInexact;
        if (tiny) {
            flags |= kFlagUnderflow;
        }
    }
    if (exp > format.maxExp) {
        flags |= kFlagOverflow | kFlagInexact;
        return {Kind::kInfinite, sign, false, 0, 0};
    }
    if (kept == 0) {
        return {Kind::kZero, sign, false, 0, 0};
    }
    return {Kind::kFinite, sign, (kept & leading) != 0, exp, kept};
}

constexpr Extended packExtended(const Rounded& r) {
    switch (r.kind) {
        case Kind::kZero:
            return zeroOf(r.sign);
        case Kind::kInfinite:
            return infinityOf(r.sign);
        case Kind::kNaN:
            return kDefaultNaN;
        case Kind::kFinite:
            break;
    }
    return {signExpOf(r.sign, r.normal ? r.exp + kExtendedBias : 0), r.kept};
}

constexpr Unpacked unpack(Extended value) {
    Unpacked u;
    u.sign = (value.signExp & kSignBit) != 0;
    const int biased = value.signExp & kMaxBiased;
    if (biased == kMaxBiased) {
        u.kind = (value.sig << 1) == 0 ? Kind::kInfinite : Kind::kNaN;
        return u;
    }
    if (value.sig == 0) {
        u.kind = Kind::kZero;
        return u;
    }
    u.kind = Kind::kFinite;
    if (biased == 0) {
        // Subnormal (or pseudo-denormal): the exponent of biased 1, unnormalized.
        const int shift = std::countl_zero(value.sig);
        u.sig = value.sig << shift;
        u.exp = 1 - kExtendedBias - shift;
    } else {
        u.sig = value.sig;
        u.exp = biased - kExtendedBias;
    }
    return u;
}

constexpr Unpacked unpackedFromMagnitude(bool sign, std::uint64_t magnitude, int expOfBit0) {
    Unpacked u;
    u.sign = sign;
    if (magnitude == 0) {
        u.kind = Kind::kZero;
        return u;
    }
    const int shift = std::countl_zero(magnitude);
    u.kind = Kind::kFinite;
    u.sig = magnitude << shift;
    u.exp = expOfBit0 + 63 - shift;
    return u;
}

constexpr Extended packExact(const Unpacked& u) {
    if (u.kind != Kind::kFinite) {
        return packExtended({u.kind, u.sign, false, 0, 0});
    }
    ArithFlags ignored = 0;
    return packExtended(roundPack(u.sign, u.exp, u.sig, 0, kExtendedFormat, ignored));
}

constexpr bool isSignalingNaN(Extended v) {
    return (v.signExp & kMaxBiased) == kMaxBiased && (v.sig << 1) != 0 && (v.sig & kQuietBit) == 0;
}

constexpr Extended quieted(Extended v) { return {v.signExp, v.sig | kQuietBit}; }

// The x87 choice: a signaling operand raises invalid.  Of two NaNs a quiet
// one beats a signaling one, then the larger significand wins, then the
// positive sign (whatever the operand order).  The result is always quiet.
constexpr Extended propagateNaN(Extended a, Extended b, ArithFlags& flags) {
    const bool aSignaling = isSignalingNaN(a);
    const bool bSignaling = isSignalingNaN(b);
    if (aSignaling || bSignaling) {
        flags |= kFlagInvalid;
    }
    const bool aNaN = unpack(a).kind == Kind::kNaN;
    const bool bNaN = unpack(b).kind == Kind::kNaN;
    if (!aNaN || !bNaN) {
        return quieted(aNaN ? a : b);
    }
    if (aSignaling != bSignaling) {
        return quieted(aSignaling ? b : a);
    }
    if (a.sig != b.sig) {
        return quieted(a.sig > b.sig ? a : b);
    }
    return quieted((a.signExp & kSignBit) == 0 ? a : b);
}

constexpr Extended addMagnitudes(bool sign, Unpacked a, Unpacked b, ArithFlags& flags) {
    if (a.exp < b.exp) {
        std::swap(a, b);
    }
    std::uint64_t hiB = b.sig;
    std::uint64_t lo = 0;
    shiftRightJam(hiB, lo, a.exp - b.exp);
    std::uint64_t hi = a.sig + hiB;
    int exp = a.exp;
    if (hi < a.sig) {
        // Carry out of bit 63: shift the 129-bit sum right by one.
        lo = (hi << 63) | (lo >> 1) | (lo & 1U);
        hi = (hi >> 1) | kTopBit;
        ++exp;
    }
    return packExtended(roundPack(sign, exp, hi, lo, kExtendedFormat, flags));
}

constexpr Extended subtractMagnitudes(bool signA, Unpacked a, Unpacked b, ArithFlags& flags) {
    bool sign = signA;
    if (a.exp < b.exp || (a.exp == b.exp && a.sig < b.sig)) {
        std::swap(a, b);
        sign = !sign;
    }
    if (a.exp == b.exp && a.sig == b.sig) {
        return zeroOf(false);  // exact cancellation gives +0 when rounding to nearest
    }
    std::uint64_t hiB = b.sig;
    std::uint64_t loB = 0;
    shiftRightJam(hiB, loB, a.exp - b.exp);
    std::uint64_t lo = 0 - loB;
    std::uint64_t hi = a.sig - hiB - (loB != 0 ? 1U : 0U);
    int exp = a.exp;
    if (hi == 0) {
        hi = lo;
        lo = 0;
        exp -= 64;
    }
    const int shift = std::countl_zero(hi);
    if (shift > 0) {
        hi = (hi << shift) | (lo >> (64 - shift));
        lo <<= shift;
        exp -= shift;
    }
    return packExtended(roundPack(sign, exp, hi, lo, kExtendedFormat, flags));
}

constexpr Extended addSigned(Extended a, Extended b, bool negateB, ArithFlags& flags) {
    const Unpacked ua = unpack(a);
    Unpacked ub = unpack(b);
    if (ua.kind == Kind::kNaN || ub.kind == Kind::kNaN) {
        return propagateNaN(a, b, flags);
    }
    ub.sign = ub.sign != negateB;
    if (ua.kind == Kind::kInfinite || ub.kind == Kind::kInfinite) {
        if (ua.kind == Kind::kInfinite && ub.kind == Kind::kInfinite && ua.sign != ub.sign) {
            flags |= kFlagInvalid;
            return kDefaultNaN;
        }
        const Unpacked& inf = ua.kind == Kind::kInfinite ? ua : ub;
        return packExact(inf);
    }
    if (ua.kind == Kind::kZero && ub.kind == Kind::kZero) {
        return zeroOf(ua.sign && ub.sign);
    }
    if (ua.kind == Kind::kZero) {
        return packExact(ub);
    }
    if (ub.kind == Kind::kZero) {
        return packExact(ua);
    }
    if (ua.sign == ub.sign) {
        return addMagnitudes(ua.sign, ua, ub, flags);
    }
    return subtractMagnitudes(ua.sign, ua, ub, flags);
}

// 64 x 64 -> 128-bit product from 32-bit halves.
constexpr void multiply64(std::uint64_t a, std::uint64_t b, std::uint64_t& hi, std::uint64_t& lo) {
    const std::uint64_t aLo = a & 0xFFFFFFFFU;
    const std::uint64_t aHi = a >> 32;
    const std::uint64_t bLo = b & 0xFFFFFFFFU;
    const std::uint64_t bHi = b >> 32;
    const std::uint64_t ll = aLo * bLo;
    const std::uint64_t lh = aLo * bHi;
    const std::uint64_t hl = aHi * bLo;
    const std::uint64_t hh = aHi * bHi;
    const std::uint64_t middle = (ll >> 32) + (lh & 0xFFFFFFFFU) + (hl & 0xFFFFFFFFU);
    lo = (middle << 32) | (ll & 0xFFFFFFFFU);
    hi = hh + (lh >> 32) + (hl >> 32) + (middle >> 32);
}

// hi:lo / d for hi < d and d with its top bit set: the 64-bit quotient and the
// remainder, by long division in 32-bit digits (two hardware divisions, each
// estimate corrected at most twice).
constexpr std::uint64_t divide128(std::uint64_t hi, std::uint64_t lo, std::uint64_t d,
                                  std::uint64_t& remainder) {
    constexpr std::uint64_t kDigit = std::uint64_t{1} << 32;
    const std::uint64_t d1 = d >> 32;
    const std::uint64_t d0 = d & 0xFFFFFFFFU;
    const std::uint64_t n1 = lo >> 32;
    const std::uint64_t n0 = lo & 0xFFFFFFFFU;

    std::uint64_t q1 = hi / d1;
    std::uint64_t r = hi - q1 * d1;
    while (q1 >= kDigit || q1 * d0 > ((r << 32) | n1)) {
        --q1;
        r += d1;
        if (r >= kDigit) {
            break;
        }
    }
    // Both partial remainders are below d, so arithmetic modulo 2^64 is exact.
    const std::uint64_t middle = (hi << 32) + n1 - q1 * d;
    std::uint64_t q0 = middle / d1;
    r = middle - q0 * d1;
    while (q0 >= kDigit || q0 * d0 > ((r << 32) | n0)) {
        --q0;
        r += d1;
        if (r >= kDigit) {
            break;
        }
    }
    remainder = (middle << 32) + n0 - q0 * d;
    return (q1 << 32) | q0;
}

}  // namespace extended_detail

constexpr Extended extendedFromSingle(Single value, ArithFlags& flags) {
    using namespace extended_detail;
    const bool sign = value.signBit();
    const std::uint32_t biased = value.biasedExponent();
    const std::uint64_t fraction = value.fraction();
    if (biased == 0xFF) {
        if (fraction == 0) {
            return infinityOf(sign);
        }
        if ((fraction & 0x400000U) == 0) {
            flags |= kFlagInvalid;
        }
        return {signExpOf(sign, kMaxBiased), kTopBit | kQuietBit | (fraction << 40)};
    }
    if (biased == 0) {
        return packExact(unpackedFromMagnitude(sign, fraction, -149));
    }
    // A normal single is a normal extended value as it stands: no rounding.
    return {signExpOf(sign, static_cast<int>(biased) - 127 + kExtendedBias), (fraction | 0x800000U) << 40};
}

constexpr Extended extendedFromInt32(std::int32_t value) {
    using namespace extended_detail;
    const bool sign = value < 0;
    const std::uint64_t magnitude =
        sign ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(value))
             : static_cast<std::uint64_t>(value);
    if (magnitude == 0) {
        return zeroOf(false);
    }
    // Exact: 32 bits always fit the significand.
    const int shift = std::countl_zero(magnitude);
    return {signExpOf(sign, 63 - shift + kExtendedBias), magnitude << shift};
}

constexpr Extended extendedAdd(Extended a, Extended b, ArithFlags& flags) {
    using namespace extended_detail;
    return addSigned(a, b, false, flags);
}

constexpr Extended extendedSub(Extended a, Extended b, ArithFlags& flags) {
    using namespace extended_detail;
    return addSigned(a, b, true, flags);
}

constexpr Extended extendedMul(Extended a, Extended b, ArithFlags& flags) {
    using namespace extended_detail;
    const Unpacked ua = unpack(a);
    const Unpacked ub = unpack(b);
    if (ua.kind == Kind::kNaN || ub.kind == Kind::kNaN) {
        return propagateNaN(a, b, flags);
    }
    const bool sign = ua.sign != ub.sign;
    if (ua.kind == Kind::kInfinite || ub.kind == Kind::kInfinite) {
        if (ua.kind == Kind::kZero || ub.kind == Kind::kZero) {
            flags |= kFlagInvalid;
            return kDefaultNaN;
        }
        return infinityOf(sign);
    }
    if (ua.kind == Kind::kZero || ub.kind == Kind::kZero) {
        return zeroOf(sign);
    }
    std::uint64_t hi = 0;
    std::uint64_t lo = 0;
    multiply64(ua.sig, ub.sig, hi, lo);
    int exp = ua.exp + ub.exp + 1;
    if ((hi & kTopBit) == 0) {
        hi = (hi << 1) | (lo >> 63);
        lo <<= 1;
        --exp;
    }
    return packExtended(roundPack(sign, exp, hi, lo, kExtendedFormat, flags));
}

constexpr Extended extendedDiv(Extended a, Extended b, ArithFlags& flags) {
    using namespace extended_detail;
    const Unpacked ua = unpack(a);
    const Unpacked ub = unpack(b);
    if (ua.kind == Kind::kNaN || ub.kind == Kind::kNaN) {
        return propagateNaN(a, b, flags);
    }
    const bool sign = ua.sign != ub.sign;
    const Extended infinity = infinityOf(sign);
    const Extended zero = zeroOf(sign);
    if (ua.kind == Kind::kInfinite) {
        if (ub.kind == Kind::kInfinite) {
            flags |= kFlagInvalid;
            return kDefaultNaN;
        }
        return infinity;
    }
    if (ub.kind == Kind::kInfinite) {
        return zero;
    }
    if (ub.kind == Kind::kZero) {
        if (ua.kind == Kind::kZero) {
            flags |= kFlagInvalid;
            return kDefaultNaN;
        }
        flags |= kFlagDivideByZero;
        return infinity;
    }
    if (ua.kind == Kind::kZero) {
        return zero;
    }
    // The 64 quotient bits from the leading one: a.sig * 2^63 / b.sig, or
    // a.sig * 2^64 / b.sig when a's significand is the smaller one.
    int exp = ua.exp - ub.exp;
    const std::uint64_t divisor = ub.sig;
    std::uint64_t remainder = 0;
    std::uint64_t quotient = 0;
    if (ua.sig >= divisor) {
        quotient = divide128(ua.sig >> 1, ua.sig << 63, divisor, remainder);
    } else {
        quotient = divide128(ua.sig, 0, divisor, remainder);
        --exp;
    }
    // The next bit (twice the remainder against the divisor) and whether
    // anything is left after it.
    const bool half = remainder >= divisor - remainder;
    const std::uint64_t rest = half ? remainder - (divisor - remainder) : remainder;
    const std::uint64_t extra = (half ? kTopBit : 0) | (rest != 0 ? 1U : 0U);
    return packExtended(roundPack(sign, exp, quotient, extra, kExtendedFormat, flags));
}

constexpr Extended extendedAbs(Extended a) {
    using namespace extended_detail;
    return {static_cast<std::uint16_t>(a.signExp & kMaxBiased), a.sig};
}

constexpr Single roundToSingle(Extended value, ArithFlags& flags) {
    using namespace extended_detail;
    const Unpacked u = unpack(value);
    const std::uint32_t signPart = u.sign ? 0x80000000U : 0;
    switch (u.kind) {
        case Kind::kZero:
            return Single{signPart};
        case Kind::kInfinite:
            return Single{signPart | 0x7F800000U};
        case Kind::kNaN:
            if (isSignalingNaN(value)) {
                flags |= kFlagInvalid;
            }
            return Single{signPart | 0x7FC00000U | static_cast<std::uint32_t>((value.sig >> 40) & 0x3FFFFFU)};
        case Kind::kFinite:
            break;
    }
    const Rounded r = roundPack(u.sign, u.exp, u.sig, 0, kSingleFormat, flags);
    switch (r.kind) {
        case Kind::kZero:
            return Single{signPart};
        case Kind::kInfinite:
            return Single{signPart | 0x7F800000U};
        case Kind::kNaN:
        case Kind::kFinite:
            break;
    }
    const std::uint32_t fraction = static_cast<std::uint32_t>(r.kept) & 0x7FFFFFU;
    const std::uint32_t biased = r.normal ? static_cast<std::uint32_t>(r.exp + 127) : 0U;
    return Single{signPart | (biased << 23) | fraction};
}

constexpr std::int32_t truncateToInt32(Extended value, ArithFlags& flags) {
    using namespace extended_detail;
    constexpr std::int32_t kIntegerIndefinite = INT32_MIN;
    const Unpacked u = unpack(value);
    if (u.kind == Kind::kNaN || u.kind == Kind::kInfinite) {
        flags |= kFlagInvalid;
        return kIntegerIndefinite;
    }
    if (u.kind == Kind::kZero) {
        return 0;
    }
    if (u.exp < 0) {
        flags |= kFlagInexact;
        return 0;
    }
    if (u.exp > 31) {
        flags |= kFlagInvalid;
        return kIntegerIndefinite;
    }
    const std::uint64_t magnitude = u.sig >> (63 - u.exp);
    const std::uint64_t limit = u.sign ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    if (magnitude > limit) {
        flags |= kFlagInvalid;
        return kIntegerIndefinite;
    }
    if ((u.sig << (u.exp + 1)) != 0) {
        flags |= kFlagInexact;
    }
    const auto asSigned = static_cast<std::int64_t>(magnitude);
    return static_cast<std::int32_t>(u.sign ? -asSigned : asSigned);
}

constexpr Ordering compareSingles(Single a, Single b, ArithFlags& flags) {
    using namespace extended_detail;
    if (!a.isFinite() || !b.isFinite()) {
        flags |= kFlagInvalid;
        return Ordering::kUnordered;
    }
    auto key = [](Single v) {
        const auto magnitude = static_cast<std::int64_t>(v.bits & 0x7FFFFFFFU);
        return v.signBit() ? -magnitude : magnitude;
    };
    const std::int64_t ka = key(a);
    const std::int64_t kb = key(b);
    if (ka < kb) {
        return Ordering::kLess;
    }
    return ka == kb ? Ordering::kEqual : Ordering::kGreater;
}

}  // namespace secplot
