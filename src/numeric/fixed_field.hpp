#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <string_view>

#include "numeric/single.hpp"

namespace secplot {

inline constexpr int kMaxFieldWidth = 64;
inline constexpr int kMaxFieldDecimals = 64;

// The exact decimal form of a single value: magnitude = 0.d1d2d3... x 10^exponent,
// at most 16 digits, no trailing zeros.  Zero (either sign) is digits "0",
// exponent 0, not negative.
struct DecimalForm {
    bool negative = false;
    std::array<char, 16> digits{};
    int digitCount = 0;
    int exponent = 0;

    [[nodiscard]] constexpr std::string_view digitText() const {
        return {digits.data(), static_cast<std::size_t>(digitCount)};
    }
};

// Precondition: value is finite.
constexpr DecimalForm decimalForm(Single value);

// A fixed-point field: exactly `width` characters.
struct FixedField {
    std::array<char, kMaxFieldWidth> chars{};
    int width = 0;

    [[nodiscard]] constexpr std::string_view text() const {
        return {chars.data(), static_cast<std::size_t>(width)};
    }
};

// Right-justified, halves away from zero on the stored value, asterisks when
// the number does not fit: formatFixed(3.14f, 7, 2) is "   3.14",
// formatFixed(-0.004f, 7, 2) is "    .00", formatFixed(-1000.0f, 7, 2) is "*******".
// Preconditions: value finite, 0 <= width <= kMaxFieldWidth,
// 0 <= decimals <= kMaxFieldDecimals.
constexpr FixedField formatFixed(Single value, int width, int decimals);

namespace fixed_field_detail {

// Unsigned integer of 192 bits in 32-bit limbs, least significant first.  The
// largest product needed, a significand near 2^24 times 5^55 for the smallest
// normal values, stays below 2^153.
class WideUnsigned {
public:
    constexpr explicit WideUnsigned(std::uint32_t value) { limbs_[0] = value; }

    constexpr void multiply(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (std::uint32_t& limb : limbs_) {
            const std::uint64_t product = std::uint64_t{limb} * factor + carry;
            limb = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
        assert(carry == 0);
    }

    // Floor division; the remainder is dropped.
    constexpr void divide(std::uint32_t divisor) {
        std::uint64_t remainder = 0;
        for (auto limb = limbs_.rbegin(); limb != limbs_.rend(); ++limb) {
            const std::uint64_t current = (remainder << 32) | *limb;
            *limb = static_cast<std::uint32_t>(current / divisor);
            remainder = current % divisor;
        }
    }

    // The caller keeps the result within 192 bits.
    constexpr void shiftLeft(int bits) {
        assert(bits >= 0 && bits < 32 * kLimbs);
        const int limbShift = bits / 32;
        const int bitShift = bits % 32;
        for (int i = kLimbs - 1; i >= 0; --i) {
            const int from = i - limbShift;
            const std::uint32_t high = from >= 0 ? limbs_[from] << bitShift : 0;
            const std::uint32_t low = bitShift != 0 && from >= 1 ? limbs_[from - 1] >> (32 - bitShift) : 0;
            limbs_[i] = high | low;
        }
    }

    // Floor division by 2^bits.
    constexpr void shiftRight(int bits) {
        assert(bits >= 0);
        const int limbShift = bits / 32;
        const int bitShift = bits % 32;
        for (int i = 0; i < kLimbs; ++i) {
            const int from = i + limbShift;
            const std::uint32_t low = from < kLimbs ? limbs_[from] >> bitShift : 0;
            const std::uint32_t high =
                bitShift != 0 && from + 1 < kLimbs ? limbs_[from + 1] << (32 - bitShift) : 0;
            limbs_[i] = low | high;
        }
    }

    [[nodiscard]] constexpr std::uint64_t toUint64() const {
        for (int i = 2; i < kLimbs; ++i) {
            assert(limbs_[i] == 0);
        }
        return (std::uint64_t{limbs_[1]} << 32) | limbs_[0];
    }

private:
    static constexpr int kLimbs = 6;
    std::array<std::uint32_t, kLimbs> limbs_{};
};

constexpr int kFiveStep = 13;  // 5^13 is the largest power of five in 32 bits

constexpr std::uint32_t powerOfFive(int exponent) {
    std::uint32_t result = 1;
    for (int i = 0; i < exponent; ++i) {
        result *= 5;
    }
    return result;
}

constexpr std::uint64_t powerOfTen(int exponent) {
    std::uint64_t result = 1;
    for (int i = 0; i < exponent; ++i) {
        result *= 10;
    }
    return result;
}

// floor(significand * 2^binaryExponent * 10^scale), exactly.  Multiplying
// before any division keeps it exact: nested floor divisions by positive
// integers equal one floor division by their product.
constexpr std::uint64_t scaledFloor(std::uint32_t significand, int binaryExponent, int scale) {
    WideUnsigned value(significand);
    for (int left = scale; left > 0; left -= kFiveStep) {
        value.multiply(powerOfFive(std::min(left, kFiveStep)));
    }
    // 10^scale = 5^scale * 2^scale: the powers of two join the binary exponent.
    const int shift = binaryExponent + scale;
    if (shift >= 0) {
        value.shiftLeft(shift);
    } else {
        value.shiftRight(-shift);
    }
    for (int left = -scale; left > 0; left -= kFiveStep) {
        value.divide(powerOfFive(std::min(left, kFiveStep)));
    }
    return value.toUint64();
}

// floor(b * log10(2)) for |b| well beyond the binary32 range.
constexpr int floorLog10OfPowerOfTwo(int b) { return (b * 78913) >> 18; }

constexpr int kFieldDigitLimit = 7;  // a single value carries at most 7 significant digits

// The digits left after rounding to the field's last decimal place.
struct FieldDigits {
    std::array<char, kFieldDigitLimit> digits{};
    int count = 0;
    int exponent = 0;
};

constexpr FieldDigits roundToField(const DecimalForm& form, int decimals) {
    FieldDigits rounded;
    rounded.exponent = form.exponent;
    const int kept = std::min(decimals + form.exponent, kFieldDigitLimit);
    if (kept < 0) {
        return rounded;
    }
    rounded.count = std::min(form.digitCount, kept);
    std::copy_n(form.digits.begin(), rounded.count, rounded.digits.begin());
    if (form.digitCount > kept && form.digits[kept] >= '5') {
        int i = kept - 1;
        while (i >= 0 && rounded.digits[i] == '9') {
            rounded.digits[i--] = '0';
        }
        if (i >= 0) {
            ++rounded.digits[i];
        } else {
            // All kept digits were 9, or none was kept: the carry makes a new leading 1.
            rounded.digits[0] = '1';
            rounded.count = 1;
            ++rounded.exponent;
        }
    }
    while (rounded.count > 1 && rounded.digits[rounded.count - 1] == '0') {
        --rounded.count;
    }
    return rounded;
}

}  // namespace fixed_field_detail

constexpr DecimalForm decimalForm(Single value) {
    using namespace fixed_field_detail;
    assert(value.isFinite());
    DecimalForm form;
    if (value.isZero()) {
        form.digits[0] = '0';
        form.digitCount = 1;
        return form;
    }
    form.negative = value.signBit();

    // |value| = significand * 2^binaryExponent exactly.
    const std::uint32_t biased = value.biasedExponent();
    const std::uint32_t significand = biased != 0 ? value.fraction() | 0x800000U : value.fraction();
    const int binaryExponent = static_cast<int>(biased != 0 ? biased : 1) - 150;

    // With 2^top <= |value| < 2^(top+1), the decimal exponent is this estimate or one more.
    const int top = binaryExponent + static_cast<int>(std::bit_width(significand)) - 1;
    int exponent = floorLog10OfPowerOfTwo(top) + 1;

    // Seventeen digits: the sixteen wanted and the one that decides their rounding.
    std::uint64_t digits17 = scaledFloor(significand, binaryExponent, 17 - exponent);
    if (digits17 >= powerOfTen(17)) {
        ++exponent;
        digits17 /= 10;
    }
    assert(digits17 >= powerOfTen(16) && digits17 < powerOfTen(17));
    std::uint64_t digits16 = (digits17 + 5) / 10;  // halves rounded up
    if (digits16 == powerOfTen(16)) {
        // Rounding up reached the next power of ten; no binary32 value does this,
        // but the form stays valid if one did.
        digits16 = powerOfTen(15);
        ++exponent;
    }
    form.exponent = exponent;

    while (digits16 % 10 == 0) {
        digits16 /= 10;
    }
    int count = 0;
    for (std::uint64_t rest = digits16; rest != 0; rest /= 10) {
        ++count;
    }
    form.digitCount = count;
    for (int i = count - 1; i >= 0; --i) {
        form.digits[i] = static_cast<char>('0' + digits16 % 10);
        digits16 /= 10;
    }
    return form;
}

constexpr FixedField formatFixed(Single value, int width, int decimals) {
    using namespace fixed_field_detail;
    assert(value.isFinite());
    assert(width >= 0 && width <= kMaxFieldWidth);
    assert(decimals >= 0 && decimals <= kMaxFieldDecimals);

    const DecimalForm form = decimalForm(value);
    const FieldDigits rounded = roundToField(form, decimals);

    // A value that rounds to nothing is written as zero: no sign, no integer digit.
    const bool nothing = rounded.count == 0 || (rounded.count == 1 && rounded.digits[0] == '0');
    const bool minus = form.negative && !nothing;
    const int exponent = nothing ? 0 : rounded.exponent;
    const int integerDigits = std::max(exponent, 0);
    const int length = integerDigits + 1 + decimals + (minus ? 1 : 0);

    FixedField field;
    field.width = width;
    auto out = field.chars.begin();
    if (length > width) {
        std::fill_n(out, width, '*');
        return field;
    }
    out = std::fill_n(out, width - length, ' ');
    if (minus) {
        *out++ = '-';
    }

    // The digit places, integer and fraction alike, take leading zeros for a
    // magnitude below 0.1, then the rounded digits, then zeros.
    const int leadingZeros = std::max(-exponent, 0);
    int place = 0;
    auto nextDigit = [&]() {
        const int index = place++ - leadingZeros;
        return index >= 0 && index < rounded.count ? rounded.digits[index] : '0';
    };
    for (int i = 0; i < integerDigits; ++i) {
        *out++ = nextDigit();
    }
    *out++ = '.';
    for (int i = 0; i < decimals; ++i) {
        *out++ = nextDigit();
    }
    return field;
}

}  // namespace secplot
