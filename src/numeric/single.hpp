#pragma once

#include <cstdint>

namespace secplot {

// A single-precision value held as its IEEE 754 binary32 bit pattern.  The
// program never lets the host's float type decide a bit: every operation on
// these values is our own integer code (extended.hpp, fixed_field.hpp).
struct Single {
    std::uint32_t bits = 0;

    friend constexpr bool operator==(Single, Single) = default;

    [[nodiscard]] constexpr bool signBit() const { return (bits >> 31) != 0; }
    [[nodiscard]] constexpr std::uint32_t biasedExponent() const { return (bits >> 23) & 0xFFU; }
    [[nodiscard]] constexpr std::uint32_t fraction() const { return bits & 0x7FFFFFU; }
    [[nodiscard]] constexpr bool isFinite() const { return biasedExponent() != 0xFFU; }
    [[nodiscard]] constexpr bool isZero() const { return (bits & 0x7FFFFFFFU) == 0; }
};

constexpr Single singleFromBits(std::uint32_t bits) { return Single{bits}; }

}  // namespace secplot
