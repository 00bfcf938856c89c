/*
 * Checks how single-precision values become fixed-width decimal text and a decimal digit form.
 * Values enter as raw bit patterns, so a row tests the exact stored number and not a literal
 * rounded on its way in. The field tests pass tables of rows to one helper, which formats the
 * value, expands the readable blanks of the expected text and compares the two. The last test
 * reads the sign, digits and exponent of the decimal form instead.
 */
#include "numeric/fixed_field.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "support/expected_report.hpp"

namespace secplot {
namespace {

// Expected fields are written with "·" for each blank, so blanks can be counted.
std::string withBlanks(std::string_view text) {
    constexpr std::string_view kMiddleDot = "\xC2\xB7";
    std::string result;
    // The header has no step because the branches advance differently: two bytes for a dot in
    // UTF-8, one for another character. Near the end substr returns what is left, so the
    // comparison does not read past the text.
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i, kMiddleDot.size()) == kMiddleDot) {
            result += ' ';
            i += kMiddleDot.size();
        } else {
            result += text[i++];
        }
    }
    return result;
}

std::string hex(std::uint32_t bits) { return "0x" + testing::hexDigits(bits, 8); }

struct FieldCase {
    std::uint32_t bits;
    int width;
    int decimals;
    std::string_view field;
};

// EXPECT_EQ lets the remaining rows run after a mismatch, so the message has to tell which row of
// the table failed.
void expectFields(std::initializer_list<FieldCase> cases) {
    for (const FieldCase& c : cases) {
        EXPECT_EQ(formatFixed(singleFromBits(c.bits), c.width, c.decimals).text(), withBlanks(c.field))
            << hex(c.bits) << " in a field of width " << c.width << " with " << c.decimals << " decimals";
    }
}

// Sign, digits and point all count towards the width. -999.9949951171875 rounds to -999.99, which
// fills the seven places; -999.9959716796875 rounds to -1000.00, which needs eight, so the field
// turns to asterisks.
TEST(FormatFixed, ExampleTable) {
    expectFields({
        {0xC048F5C3, 7, 2, "··-3.14"},  // -3.1400001049041748046875
        {0x4048F5C3, 7, 2, "···3.14"},  // 3.1400001049041748046875
        {0xC0000000, 7, 2, "··-2.00"},  // -2
        {0x40000000, 7, 2, "···2.00"},  // 2
        {0x00000000, 7, 2, "····.00"},  // 0
        {0x80000000, 7, 2, "····.00"},  // -0
        {0x3F000000, 7, 2, "····.50"},  // 0.5
        {0x3BA3D70A, 7, 2, "····.00"},  // 0.004999999888241291046142578125
        {0xBB83126F, 7, 2, "····.00"},  // -0.0040000001899898052215576171875
        {0xBBC49BA6, 7, 2, "···-.01"},  // -0.006000000052154064178466796875
        {0x3E000000, 7, 2, "····.13"},  // 0.125
        {0xBE000000, 7, 2, "···-.13"},  // -0.125
        {0x40280000, 7, 2, "···2.63"},  // 2.625
        {0x3F7EB852, 7, 2, "···1.00"},  // 0.995000004768371582031250
        {0x4479FFAE, 7, 2, "·999.99"},  // 999.9949951171875
        {0xC479FFAE, 7, 2, "-999.99"},  // -999.9949951171875
        {0xC479FFBE, 7, 2, "*******"},  // -999.9959716796875
        {0xC47A0000, 7, 2, "*******"},  // -1000
    });
}

// The stored binary value may lie on either side of the half written in decimal. 1.125 is stored
// exactly and gives 1.13, where rounding to even would give 1.12.
TEST(FormatFixed, HalvesRoundAwayFromZeroOnTheStoredValue) {
    expectFields({
        // Stored exactly on the half: away from zero, never to even.
        {0x3F900000, 7, 2, "···1.13"},  // 1.125
        {0x3EC00000, 7, 2, "····.38"},  // 0.375
        {0xBEC00000, 7, 2, "···-.38"},  // -0.375
        {0x3F000000, 4, 0, "··1."},     // 0.5
        {0xBF000000, 4, 0, "·-1."},     // -0.5
        {0x3FC00000, 4, 0, "··2."},     // 1.5
        {0x40200000, 4, 0, "··3."},     // 2.5
        // Stored just below the half written in the source: down.
        {0x3C75C28F, 7, 2, "····.01"},  // 0.014999999664723873138427734375
        {0x3F80A3D7, 7, 2, "···1.00"},  // 1.00499999523162841796875
        {0xC02B3333, 7, 2, "··-2.67"},  // -2.6749999523162841796875
        // Stored just above it: up.
        {0x3D3851EC, 7, 2, "····.05"},      // 0.04500000178813934326171875
        {0x391D4952, 10, 4, "·····.0002"},  // 0.00015000000712461769580841064453125
    });
}

TEST(FormatFixed, CarriesThatWidenTheField) {
    expectFields({
        {0x411FEB85, 7, 2, "···9.99"},      // 9.99499988555908203125: no carry
        {0x411FEF9E, 7, 2, "··10.00"},      // 9.9960002899169921875
        {0x42C7FD71, 7, 2, "·100.00"},      // 99.99500274658203125
        {0xC2C7FD71, 7, 2, "-100.00"},      // -99.99500274658203125
        {0x3F7FFCB9, 10, 4, "·····.9999"},  // 0.999949991703033447265625: no carry
        {0x3F7FFD61, 10, 4, "····1.0000"},  // 0.999960005283355712890625
        // The carry pushes the value out of its field.
        {0x461C3FFB, 7, 2, "*******"},  // 9999.9951171875
        {0x4479E000, 4, 0, "****"},     // 999.5
        {0xC2C70000, 4, 0, "****"},     // -99.5
        {0x3F000000, 1, 0, "*"},        // 0.5
    });
}

// The sign depends on the rounded digits, not on the sign bit alone. The first two rows are
// neighbouring bit patterns on either side of -0.005: one rounds to zero and loses its minus, the
// other gives -.01 and keeps it.
TEST(FormatFixed, RoundingToZeroDropsTheSign) {
    expectFields({
        {0xBBA3D70A, 7, 2, "····.00"},      // -0.004999999888241291046142578125
        {0xBBA3D70B, 7, 2, "···-.01"},      // -0.0050000003539025783538818359375
        {0x3BA3D633, 7, 2, "····.00"},      // 0.0049998997710645198822021484375
        {0xB827C5AC, 10, 4, "·····.0000"},  // -0.000039999998989515006542205810546875
        {0xB87BA882, 10, 4, "····-.0001"},  // -0.0000599999984842725098133087158203125
        {0x3851B717, 10, 4, "·····.0000"},  // 0.00004999999873689375817775726318359375
        {0xBECCCCCD, 4, 0, "···."},         // -0.4000000059604644775390625
        {0x80000001, 7, 2, "····.00"},      // -1.40129846e-45, the smallest subnormal
        {0xFF7FFFFF, 7, 2, "*******"},      // -3.40282347e38: too wide, not zero
    });
}

// Zero has no digit before the point, so with 0 decimals a lone point remains and fits a width of
// 1. With 1 decimal the text .0 needs two characters, hence the asterisk.
TEST(FormatFixed, NegativeZeroIsWrittenAsZero) {
    expectFields({
        {0x80000000, 7, 2, "····.00"},
        {0x00000000, 7, 2, "····.00"},
        {0x80000000, 10, 4, "·····.0000"},
        {0x00000000, 10, 4, "·····.0000"},
        {0x80000000, 4, 0, "···."},
        {0x00000000, 4, 0, "···."},
        {0x80000000, 1, 0, "."},
        {0x80000000, 1, 1, "*"},
    });
}

// Neighbouring bit patterns pin the limit from both sides: 9999.995 lies between 0x461C3FFA and
// 0x461C3FFB, so one step of the stored value turns 9999.99 into asterisks.
TEST(FormatFixed, WidestValueThatFits) {
    expectFields({
        // Width 7 with 2 decimals: four integer digits, or three after a minus sign.
        {0x461C3FFA, 7, 2, "9999.99"},  // 9999.994140625
        {0x461C3FFB, 7, 2, "*******"},  // 9999.9951171875, the next value up
        {0xC479FFAE, 7, 2, "-999.99"},  // -999.9949951171875
        {0xC479FFAF, 7, 2, "*******"},  // -999.99505615234375, the next value down
        // Width 4 with 0 decimals: three integer digits, or two after a minus sign.
        {0x4479D99A, 4, 0, "999."},  // 999.4000244140625
        {0xC2C6CCCD, 4, 0, "-99."},  // -99.40000152587890625
        {0xC2C80000, 4, 0, "****"},  // -100
        // Width 1 holds only the point.
        {0x3E800000, 1, 0, "."},  // 0.25
        {0x40E00000, 1, 0, "*"},  // 7
        {0x3E800000, 1, 1, "*"},  // 0.25
        // Width 0 holds nothing, not even asterisks.
        {0x40400000, 0, 0, ""},  // 3
        {0x00000000, 0, 2, ""},  // 0
        {0xC47A0000, 0, 2, ""},  // -1000
    });
}

// Places after the seventh digit are filled with zeros, and these count towards the width:
// 123456.703125 would be 123456.7000, eleven characters in a field of ten.
TEST(FormatFixed, AtMostSevenSignificantDigits) {
    expectFields({
        // Fields of width 10 with 4 decimals have room for more digits than a single value carries.
        {0x4048F5C3, 10, 4, "····3.1400"},  // 3.1400001049041748046875
        {0xC048F5C3, 10, 4, "···-3.1400"},  // -3.1400001049041748046875
        {0x4640E6B6, 10, 4, "12345.6800"},  // 12345.677734375
        {0xC49A522B, 10, 4, "-1234.5680"},  // -1234.5677490234375
        {0x47C34FFF, 10, 4, "99999.9900"},  // 99999.9921875
        {0x47F1205A, 10, 4, "**********"},  // 123456.703125
        {0x3F800080, 64, 20,
         "··········································1.00001500000000000000"},  // 1.0000152587890625
    });
}

// The value has 39 digits before the point, so it needs 40 characters with 0 decimals. With a
// minus sign and 2 decimals it needs 1 + 39 + 1 + 2 = 43, and a width of 42 fails.
TEST(FormatFixed, LargestFiniteValues) {
    expectFields({
        {0x7F7FFFFF, 7, 2, "*******"},  // 3.40282346638528859811704183484516925440e38
        {0xFF7FFFFF, 7, 2, "*******"},  // -3.40282346638528859811704183484516925440e38
        {0x7F7FFFFF, 39, 0, "***************************************"},
        {0x7F7FFFFF, 40, 0, "340282300000000000000000000000000000000."},
        {0x7F7FFFFF, 64, 0, "························340282300000000000000000000000000000000."},
        {0xFF7FFFFF, 42, 2, "******************************************"},
        {0xFF7FFFFF, 43, 2, "-340282300000000000000000000000000000000.00"},
    });
}

TEST(FormatFixed, Subnormals) {
    expectFields({
        {0x00000001, 7, 2, "····.00"},  // 1.40129846e-45, the smallest
        {0x007FFFFF, 7, 2, "····.00"},  // 1.17549421e-38, the largest
        {0x00000001, 64, 60, "···.000000000000000000000000000000000000000000001401298000000000"},
        {0x80000001, 64, 60, "··-.000000000000000000000000000000000000000000001401298000000000"},
        {0x007FFFFF, 64, 60, "···.000000000000000000000000000000000000011754940000000000000000"},
        // The smallest normal value, 1.17549435e-38, shares the seven digits of the largest subnormal.
        {0x00800000, 64, 60, "···.000000000000000000000000000000000000011754940000000000000000"},
    });
}

// The value is read as 0.digits times ten to the exponent: 1 has digits 1 and exponent 1, while 10
// has the same digits and exponent 2. Trailing zeros are left out of the digits.
struct FormCase {
    std::uint32_t bits;
    bool negative;
    std::string_view digits;
    int exponent;
};

// 1.0000152587890625 has 17 digits, the last a 5. Rounding half up gives 1000015258789063, where
// rounding to even would give 1000015258789062.
TEST(DecimalForm, SixteenDigitsRoundedHalfUp) {
    for (const FormCase& c : std::initializer_list<FormCase>{
             {0x00000000, false, "0", 0},
             {0x80000000, false, "0", 0},
             {0x3F800000, false, "1", 1},                  // 1
             {0x41200000, false, "1", 2},                  // 10
             {0x501502F9, false, "1", 11},                 // 10^10
             {0x3DCCCCCD, false, "1000000014901161", 0},   // 0.100000001490116119384765625
             {0x3C23D70A, false, "9999999776482582", -2},  // 0.00999999977648258209228515625
             {0xC048F5C3, true, "3140000104904175", 1},    // -3.1400001049041748046875
             {0x3F800080, false, "1000015258789063", 1},   // 1.0000152587890625: a half in the 17th digit
             {0x7F7FFFFF, false, "3402823466385289", 39},  // 3.40282346638528859811704183484516925440e38
             {0xFF7FFFFF, true, "3402823466385289", 39},
             {0x007FFFFF, false, "1175494210692441", -37},  // 1.17549421069244107548...e-38
             {0x00000001, false, "1401298464324817", -44},  // 1.40129846432481707092...e-45
         }) {
        const DecimalForm form = decimalForm(singleFromBits(c.bits));
        EXPECT_EQ(form.negative, c.negative) << hex(c.bits);
        EXPECT_EQ(form.digitText(), c.digits) << hex(c.bits);
        EXPECT_EQ(form.exponent, c.exponent) << hex(c.bits);
    }
}

}  // namespace
}  // namespace secplot
