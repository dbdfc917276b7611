/*
 * Checks how numbers become text and text becomes numbers: fixed-mask and significant-digit
 * formatting, decimal parsing, and Russian count forms. Nearly every test is a local table of
 * input and expected result, walked by one loop, so a new case is one more row. The formatters
 * take a double and the decimal separator as a string, while the parser returns an optional float
 * that is empty when the text is refused. The tests share no changing state and can run in any
 * order.
 */
#include "NumberText.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

using dravo::FormatGeneral;
using dravo::FormatMask;
using dravo::ParseDecimal;

namespace {

// Every integer digit expected for the double 1e300. A double cannot hold that power of ten
// exactly, so nonzero digits follow the leading zeros; a formatter that padded with zeros after 17
// significant digits would fail.
const std::string k1e300 =
    "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371"
    "3750804478640437044438328838781769425232353604305756447921847867069828483872009265758037"
    "3783023379478809005936895323497079994508111903896764088007465274278014249457925878882005"
    "6842838115669472196386865459400540160";

TEST(NumberText, Mask)
{
    // Rows built from a float are widened to double, which keeps the float's binary value and so
    // its rounding. The expected text is a std::string because some rows join a sign or a fraction
    // to k1e300.
    struct Case {
        double v;
        const char* mask;
        const char* dec;
        std::string want;
    };
    // In a mask '0' forces a digit and '#' allows one: 5.0 gives "5,0" with "##0.0##" but "5" with
    // "##0.###", where the separator goes too. Extra integer digits are never cut off. Rounding
    // happens once, from the binary value: taking 0.12349999 to 0.1235 first would end in "0,124"
    // instead of "0,123". The sign is settled after rounding, so -0.001 to two places is plain
    // zero.
    const Case cases[] = {
        {12.3456, "##0.000", ",", "12,346"},
        {998.5, "##0.0##", ",", "998,5"},
        {5.0, "##0.###", ",", "5"},
        {5.0, "##0.0##", ",", "5,0"},
        {-0.126, "##0.00", ",", "-0,13"},
        {static_cast<float>(1.0), "##0.00", ",", "1,00"},
        {0.0, "##0.00", ",", "0,00"},
        {1234567, "##0.0##", ",", "1234567,0"},
        {1.5, "#0.000", ",", "1,500"},
        {1.5, "000.0", ",", "001,5"},
        {12.0, "##0.0000", ".", "12.0000"},
        // The integer part always has a digit, also for "#.#".
        {2.5, "#.#", ",", "2,5"},
        {0.0, "#.#", ",", "0"},
        {0.4, "#.#", ",", "0,4"},
        {0.04, "#.#", ",", "0"},
        // Rounding on the exact binary value, half away from zero.
        {0.12349999, "##0.000", ",", "0,123"},  // a short printf would round twice
        {static_cast<double>(0.125f), "##0.00", ",", "0,13"},
        {-0.125, "##0.00", ",", "-0,13"},
        {static_cast<double>(2.675f), "##0.00", ",", "2,67"},  // 2.67499995...
        {1.005, "##0.00", ",", "1,00"},                        // 1.00499999...
        {2.5, "##0", ",", "3"},
        {-0.5, "#0", ",", "-1"},
        {9.996, "##0.00", ",", "10,00"},
        {999.9996, "##0.###", ",", "1000"},
        {0.0005, "##0.###", ",", "0,001"},  // 0.000500000000000000010...
        // Never "-0".
        {-0.001, "##0.00", ",", "0,00"},
        {-0.0, "##0.000", ",", "0,000"},
        {-0.0004, "##0.###", ",", "0"},
        {-1e-300, "##0.0##", ",", "0,0"},
        // Variable length decimals: trailing zeros dropped down to the last '0'.
        {0.1, "##0.000#######", ",", "0,100"},
        {static_cast<double>(0.1f), "##0.000#######", ",", "0,1000000015"},
        {1.0 / 3.0, "##0.000#######", ",", "0,3333333333"},
        {2.0 / 3.0, "##0.000#######", ",", "0,6666666667"},
        {1.25, "##0.000#######", ",", "1,250"},
        // Multi-byte separator.
        {3.25, "##0.00", "\xD9\xAB", "3\xD9\xAB" "25"},
        // Huge values print every integer digit.
        {static_cast<double>(1e38f), "##0.0##", ",", "99999996802856924650656260769173209088,0"},
        {1e300, "##0.###", ",", k1e300},
        {-1e300, "##0", ",", "-" + k1e300},
        {std::numeric_limits<double>::denorm_min(), "##0.000", ",", "0,000"},
    };
    // EXPECT lets the remaining rows run after a failure, and the streamed value and mask identify
    // the row, which has no name of its own.
    for (const auto& c : cases)
        EXPECT_EQ(FormatMask(c.v, c.mask, c.dec), c.want) << c.v << " with " << c.mask;
}

TEST(NumberText, General)
{
    struct Case {
        double v;
        int digits;
        std::string want;
    };
    // The choice between fixed and exponent form follows the rounded value, not the input. At 15
    // digits 999999999999999.9 becomes 1E15, whose 16 integer digits no longer fit, so the
    // exponent appears; likewise 9.5 to one digit becomes 10 and prints as "1E1". At the small end
    // 9.9999999999999995e-6 rounds up to 0,00001 at 15 digits and stays fixed, but at 17 digits it
    // remains below that bound and takes an exponent.
    const Case cases[] = {
        {static_cast<double>(0.1f), 15, "0,100000001490116"},
        {static_cast<double>(1.0f), 15, "1"},
        {static_cast<double>(1234.5f), 15, "1234,5"},
        {-1.5, 15, "-1,5"},
        {1e15, 15, "1E15"},  // 16 integer digits
        {999999999999999.0, 15, "999999999999999"},
        {999999999999999.9, 15, "1E15"},  // rounds up to 16 digits
        {0.00001234, 15, "0,00001234"},
        {0.000001234, 15, "1,234E-6"},
        {1.5e-7, 15, "1,5E-7"},
        {2e20, 15, "2E20"},
        {-3.25e16, 15, "-3,25E16"},
        {9.9999999999999995e-6, 15, "0,00001"},  // rounds up into fixed range
        {9.9999999999999995e-6, 17, "9,9999999999999991E-6"},
        {1e300, 15, "1E300"},
        {DBL_MAX, 15, "1,79769313486232E308"},
        {std::numeric_limits<double>::denorm_min(), 15, "4,94065645841247E-324"},
        {0.0, 15, "0"},
        {-0.0, 15, "0"},
        // Few digits: half away from zero on the exact value.
        {0.125, 2, "0,13"},
        {-0.125, 2, "-0,13"},
        {2.675, 3, "2,67"},  // 2.67499999...
        {0.95, 1, "0,9"},    // 0.94999999...
        {9.5, 1, "1E1"},
        {1.0 / 3.0, 7, "0,3333333"},
        {123456.0, 3, "1,23E5"},
        {123.0, 3, "123"},
        {static_cast<double>(1e38f), 9, "9,99999968E37"},
        {static_cast<double>(1e38f), 7, "1E38"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatGeneral(c.v, ",", c.digits), c.want) << c.v << " to " << c.digits;
    // Leaves out the digit count, so the default argument is covered as well as a point for
    // separator.
    EXPECT_EQ(FormatGeneral(0.5, "."), "0.5");
}

TEST(NumberText, Parse)
{
    // An empty optional means refused, which differs from a parsed zero: "1e-50" underflows to 0,
    // while "3.5e38" overflows and gives no value.
    struct Case {
        const char* text;
        std::optional<float> want;
    };
    const std::optional<float> none;
    // Either a point or a comma may separate decimals, once, and blanks are allowed only around
    // the number. The upper limit applies after rounding to float: 3.4028235e38 lies just above
    // FLT_MAX but rounds down to it, while 3.4028236e38 is past the midpoint to the next step and
    // is refused. Ties go to the even neighbour, so 16777217 drops to 16777216 and 16777219 rises
    // to 16777220.
    const Case cases[] = {
        {"12.5", 12.5f},
        {" 12,5\t", 12.5f},
        {"\xC2\xA0-3.25e2\r\n", -325.0f},
        {"+5.", 5.0f},
        {",5", 0.5f},
        {"0.1", 0.1f},
        {"1E-3", 0.001f},
        {"1e+3", 1000.0f},
        {"007", 7.0f},
        {"3.4028235e38", FLT_MAX},
        {"-3.4028235e38", -FLT_MAX},
        {"1e-40", 1e-40f},  // denormal
        {"1e-50", 0.0f},
        {"1e-99999999999999", 0.0f},
        {"0e99999999999999", 0.0f},
        // Out of range both ways: the leading digit decides, not the exponent alone.
        {"0.0000000000000000000000000000000000000000000000000000000000001e10", 0.0f},
        // Correct rounding straight to single precision: through a double this
        // would round to the exact midpoint first and then down to even (1.0).
        {"1.00000005960464477539062500000000001", 1.00000011920928955078125f},
        {"16777217", 16777216.0f},
        {"16777219", 16777220.0f},
        // Rejected.
        {"", none},
        {" \t", none},
        {".", none},
        {"-", none},
        {"+,", none},
        {"abc", none},
        {"12a", none},
        {"1 000", none},
        {"1.000,5", none},
        {"1,2,3", none},
        {"1..2", none},
        {"NaN", none},
        {"inf", none},
        {"-Inf", none},
        {"0x10", none},
        {"--1", none},
        {"+-1", none},
        {"1-", none},
        {"1e", none},
        {"1e+", none},
        {"e5", none},
        {"1e5.5", none},
        {"1e5e5", none},
        {"3.5e38", none},
        {"3.4028236e38", none},
        {"-1e39", none},
        {"1e99999999999999", none},
        {"100000000000000000000000000000000000000000000000000e-10", none},
    };
    // Compares optionals exactly, with no tolerance: both empty, or both holding equal floats.
    for (const auto& c : cases)
        EXPECT_EQ(ParseDecimal(c.text), c.want) << '"' << c.text << '"';

    const auto negZero = ParseDecimal("-0");
    // Stops here on an empty result, since the next line dereferences it. Negative zero compares
    // equal to 0.0f, so either sign passes.
    ASSERT_TRUE(negZero.has_value());
    EXPECT_EQ(*negZero, 0.0f);
}

// Mask, separator and digit count have no effect on these values. Infinity carries its sign even
// when positive, while NaN drops it.
TEST(NumberText, NonFinite)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(FormatMask(nan, "##0.00", ","), "NaN");
    EXPECT_EQ(FormatMask(inf, "##0.00", ","), "+Inf");
    EXPECT_EQ(FormatMask(-inf, "##0.00", ","), "-Inf");
    EXPECT_EQ(FormatGeneral(-nan, ","), "NaN");
    EXPECT_EQ(FormatGeneral(inf, ","), "+Inf");
    EXPECT_EQ(FormatGeneral(-inf, ","), "-Inf");
    // A float infinity stays infinite when widened, and a mask of optional digits does not shorten
    // its text.
    EXPECT_EQ(FormatMask(static_cast<double>(std::numeric_limits<float>::infinity()), "#.#", ","),
              "+Inf");
}

}  // namespace

// Russian counts: 1, 21, 101 take the first form; 2–4, 22–24 the second; 11–14, 111
// and the rest the third.
TEST(NumberText, RussianPlural)
{
    // The last two digits are looked at before the last one: 111 ends in 1 but also in 11, so it
    // takes the third form, while 101 takes the first. A negative count is declined by its
    // magnitude and keeps its minus.
    const struct {
        long long n;
        const char* want;
    } cases[] = {{0, "0 точек"},   {1, "1 точка"},    {2, "2 точки"},   {4, "4 точки"},
                 {5, "5 точек"},   {11, "11 точек"},  {12, "12 точек"}, {14, "14 точек"},
                 {21, "21 точка"}, {22, "22 точки"},  {25, "25 точек"}, {101, "101 точка"},
                 {111, "111 точек"}, {112, "112 точек"}, {-1, "-1 точка"}};
    for (const auto& c : cases)
        EXPECT_EQ(dravo::CountText(c.n, "точка", "точки", "точек"), c.want) << c.n;
}
