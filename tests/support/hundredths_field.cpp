/*
 * Splits the bits of a single into sign, exponent and fraction. Shifts alone then give an integer
 * count of hundredths, so no floating-point step can round. decimalText writes the whole part of
 * that count, since std::to_string takes no 128-bit integer.
 */
#include "support/hundredths_field.hpp"

#include <cassert>

namespace secplot::testing {
namespace {

__extension__ typedef unsigned __int128 Uint128;

std::string decimalText(Uint128 value) {
    std::string text;
    do {
        text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return text;
}

}  // namespace

std::string hundredthsField(std::uint32_t bits) {
    const std::uint32_t biased = (bits >> 23) & 0xFFU;
    assert(biased != 0xFFU);
    const std::string stars(7, '*');
    bool negative = (bits >> 31) != 0;
    const std::uint32_t fraction = bits & 0x7FFFFFU;
    const Uint128 m = biased == 0 ? fraction : (fraction | 0x800000U);
    // 1.0 has the biased exponent 127, so m is 2^23 and k is -23; adding half, 2^22, before the
    // shift gives 100 hundredths.
    const int k = (biased == 0 ? 1 : static_cast<int>(biased)) - 150;

    Uint128 hundredths = 0;
    if (k >= 0) {
        // m * 100 stays below 2^31, so a shift of up to 90 fits in 128 bits.
        if (k > 90) {
            return stars;  // at least 2^90
        }
        hundredths = (m * 100) << k;
    } else if (k >= -100) {
        const Uint128 half = Uint128{1} << (-k - 1);
        hundredths = (m * 100 + half) >> -k;
    }  // else m * 100 * 2^k < 2^31 * 2^-101: rounds to zero

    if (hundredths == 0) {
        negative = false;
    }
    const Uint128 whole = hundredths / 100;
    const int cents = static_cast<int>(hundredths % 100);
    std::string body = negative ? "-" : "";
    if (whole != 0) {
        body += decimalText(whole);
    }
    body += '.';
    body += static_cast<char>('0' + cents / 10);
    body += static_cast<char>('0' + cents % 10);
    if (body.size() > 7) {
        return stars;
    }
    return std::string(7 - body.size(), ' ') + body;
}

}  // namespace secplot::testing
