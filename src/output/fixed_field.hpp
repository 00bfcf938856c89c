#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "plot/single.hpp"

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

    [[nodiscard]] std::string_view digitText() const {
        return {digits.data(), static_cast<std::size_t>(digitCount)};
    }
};

// Precondition: value is finite.
DecimalForm decimalForm(Single value);

// A fixed-point field: exactly `width` characters.
struct FixedField {
    std::array<char, kMaxFieldWidth> chars{};
    int width = 0;

    [[nodiscard]] std::string_view text() const { return {chars.data(), static_cast<std::size_t>(width)}; }
};

// Right-justified, halves away from zero on the stored value, asterisks when
// the number does not fit: formatFixed(3.14f, 7, 2) is "   3.14",
// formatFixed(-0.004f, 7, 2) is "    .00", formatFixed(-1000.0f, 7, 2) is "*******".
// Preconditions: value finite, 0 <= width <= kMaxFieldWidth,
// 0 <= decimals <= kMaxFieldDecimals.
FixedField formatFixed(Single value, int width, int decimals);

}  // namespace secplot
