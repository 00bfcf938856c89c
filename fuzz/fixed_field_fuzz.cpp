// libFuzzer target: formatFixed on arbitrary bit patterns, widths and
// decimals.  Input: 4 bytes of the value's bits (least significant first),
// then one byte each for the width and the decimals, taken modulo one more
// than their largest allowed value.  Infinities and NaNs are skipped.
//
// Every field must be exactly `width` characters of blanks, digits, '-', '.'
// and '*', and equal a second conversion done here in decimal strings from the
// exact value.  With width 7 and 2 decimals (checked for every input) it must
// also equal the exact value rounded straight to hundredths, halves away from
// zero (the tests' one oracle of that field, support/hundredths_field.hpp).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "numeric/fixed_field.hpp"
#include "support/hundredths_field.hpp"

namespace {

using secplot::Single;

void require(bool condition, const char* what, std::uint32_t bits, int width, int decimals) {
    if (!condition) {
        std::fprintf(stderr, "fixed_field_fuzz: %s for bits 0x%08X, width %d, decimals %d\n", what,
                     static_cast<unsigned>(bits), width, decimals);
        std::abort();
    }
}

// Decimal digit strings, most significant first.
void multiplyBy(std::string& digits, int factor) {
    int carry = 0;
    for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) {
        const int product = (*digit - '0') * factor + carry;
        *digit = static_cast<char>('0' + product % 10);
        carry = product / 10;
    }
    while (carry != 0) {
        digits.insert(digits.begin(), static_cast<char>('0' + carry % 10));
        carry /= 10;
    }
}

// Adds one; "999" becomes "1000".
void increment(std::string& digits) {
    for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) {
        if (*digit != '9') {
            ++*digit;
            return;
        }
        *digit = '0';
    }
    digits.insert(digits.begin(), '1');
}

void dropTrailingZeros(std::string& digits) {
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }
}

// A nonzero magnitude exactly: 0.digits x 10^exponent, the first digit not 0,
// no trailing zeros.
struct ExactDecimal {
    std::string digits;
    int exponent = 0;
};

ExactDecimal exactDecimal(std::uint32_t bits) {
    const std::uint32_t biased = (bits >> 23) & 0xFFU;
    const std::uint32_t fraction = bits & 0x7FFFFFU;
    const std::uint32_t m = biased == 0 ? fraction : (fraction | 0x800000U);
    const int k = (biased == 0 ? 1 : static_cast<int>(biased)) - 150;

    // m * 2^k = m * 2^k for k >= 0, and (m * 5^-k) / 10^-k below.
    ExactDecimal exact{std::to_string(m), 0};
    for (int i = 0; i < (k >= 0 ? k : -k); ++i) {
        multiplyBy(exact.digits, k >= 0 ? 2 : 5);
    }
    exact.exponent = static_cast<int>(exact.digits.size()) - (k >= 0 ? 0 : -k);
    dropTrailingZeros(exact.digits);
    return exact;
}

// The decimal form: the exact value rounded to 16 significant digits, halves
// up, without trailing zeros; zero is "0" with exponent 0.
ExactDecimal sixteenDigits(std::uint32_t bits) {
    if ((bits & 0x7FFFFFFFU) == 0) {
        return {"0", 0};
    }
    ExactDecimal form = exactDecimal(bits);
    if (form.digits.size() > 16) {
        const bool up = form.digits[16] >= '5';
        form.digits.resize(16);
        if (up) {
            increment(form.digits);
            if (form.digits.size() > 16) {
                form.digits = "1";
                ++form.exponent;
            }
        }
        dropTrailingZeros(form.digits);
    }
    return form;
}

// The field by the conversion rule: the decimal form rounded to the field's
// last place but to at most 7 significant digits (a first dropped digit of 5
// to 9 rounds up), then laid out.
std::string ruleField(std::uint32_t bits, int width, int decimals) {
    const ExactDecimal form = sixteenDigits(bits);
    std::string digits = form.digits;
    int exponent = form.exponent;

    const int kept = std::min(decimals + exponent, 7);
    if (kept < 0) {
        digits.clear();
    } else if (static_cast<int>(digits.size()) > kept) {
        const bool up = digits[static_cast<std::size_t>(kept)] >= '5';
        digits.resize(static_cast<std::size_t>(kept));
        if (up) {
            const std::size_t before = digits.size();
            increment(digits);
            if (digits.size() > before) {
                digits = "1";
                ++exponent;
            }
        }
        dropTrailingZeros(digits);
    }

    const bool minus = (bits >> 31) != 0 && !digits.empty() && digits != "0";
    if (digits.empty() || digits == "0") {
        exponent = 0;
    }
    const int integerDigits = exponent > 0 ? exponent : 0;
    const int length = integerDigits + 1 + decimals + (minus ? 1 : 0);
    if (length > width) {
        return std::string(static_cast<std::size_t>(width), '*');
    }
    std::string places = exponent < 0 ? std::string(static_cast<std::size_t>(-exponent), '0') : "";
    places += digits;
    places.resize(static_cast<std::size_t>(integerDigits + decimals), '0');
    std::string field(static_cast<std::size_t>(width - length), ' ');
    if (minus) {
        field += '-';
    }
    field += places.substr(0, static_cast<std::size_t>(integerDigits));
    field += '.';
    field += places.substr(static_cast<std::size_t>(integerDigits));
    return field;
}

void checkField(std::uint32_t bits, int width, int decimals) {
    const secplot::FixedField field = secplot::formatFixed(secplot::singleFromBits(bits), width, decimals);
    const std::string_view text = field.text();
    require(text.size() == static_cast<std::size_t>(width), "wrong length", bits, width, decimals);
    require(text.find_first_not_of(" 0123456789-.*") == std::string_view::npos, "unexpected character", bits,
            width, decimals);
    require(text == ruleField(bits, width, decimals), "differs from the decimal-string conversion", bits,
            width, decimals);
    if (width == 7 && decimals == 2) {
        require(text == secplot::testing::hundredthsField(bits),
                "differs from the exact value rounded to hundredths", bits, width, decimals);
    }
}

void checkDecimalForm(std::uint32_t bits) {
    const secplot::DecimalForm form = secplot::decimalForm(secplot::singleFromBits(bits));
    const ExactDecimal expected = sixteenDigits(bits);
    const bool negative = (bits >> 31) != 0 && (bits & 0x7FFFFFFFU) != 0;
    require(form.negative == negative && form.digitText() == expected.digits &&
                form.exponent == expected.exponent,
            "decimal form differs from the 16-digit rounding", bits, 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) {
        return 0;
    }
    const std::uint32_t bits = std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 |
                               std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 24;
    if (!secplot::singleFromBits(bits).isFinite()) {
        return 0;
    }
    const int width = data[4] % (secplot::kMaxFieldWidth + 1);
    const int decimals = data[5] % (secplot::kMaxFieldDecimals + 1);

    checkDecimalForm(bits);
    checkField(bits, width, decimals);
    checkField(bits, 7, 2);
    return 0;
}
