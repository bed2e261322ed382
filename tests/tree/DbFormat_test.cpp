/*
 * Checks how numbers become text in three ways: the general form from FloatToStr, the general form
 * with a chosen precision from FloatToStrGeneral, and pattern-driven output from FormatFloat. The
 * decimal separator is process-wide state, so the fixture pins it to '.' for each test and puts
 * the earlier value back afterwards. That keeps tests that switch to ',' from leaking into later
 * ones.
 */
#include "tree/DbFormat.h"
#include "tree/DbNumbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

class DbFormatTest : public ::testing::Test {
protected:
    void SetUp() override { SetDecimalSeparator('.'); }
    void TearDown() override { SetDecimalSeparator(FSaved); }

private:
    // This is initialised when the fixture is constructed, before SetUp runs, so it captures the
    // separator that was in effect before the test changed it.
    char FSaved = DecimalSeparator();
};

struct GeneralCase {
    double Value;
    const char* Text;
};

// Fifteen significant digits are kept: 1/3 gives fifteen threes, 2/3 rounds its last digit up to
// 7, and 0.1 + 0.2 rounds back to 0.3. The exponent form starts below 1e-4 (0.0001 stays fixed,
// 0.00001 becomes 1E-5) and at 1e15, where sixteen integer digits no longer fit. The exponent has
// neither a plus sign nor leading zeros.
TEST_F(DbFormatTest, GeneralFormKeepsFifteenDigitsAndSwitchesToExponentAtTheLimits)
{
    const GeneralCase cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-2.5, "-2.5"},
        {100, "100"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {-1.5e-5, "-1.5E-5"},
        {1e14, "100000000000000"},
        {999999999999999, "999999999999999"},
        {1e15, "1E15"},
        {1234567890123456, "1.23456789012346E15"},
        {1e38, "1E38"},
        {2.25e20, "2.25E20"},
        {9.9999999999999999, "10"},
    };
    // Streaming the value makes a failing row name its input.
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStr(c.Value), c.Text) << c.Value;
}

// The ',' separator appears in both the fixed and the exponent form. NaN and the infinities get
// fixed names. With precision 6, 1234.5678 keeps six digits as 1234,57, and 1234567 needs seven
// integer digits, so it switches to 1,23457E6.
TEST_F(DbFormatTest, GeneralFormUsesTheProcessSeparatorAndNamesNonNumbers)
{
    SetDecimalSeparator(',');
    EXPECT_EQ(FloatToStr(2.5), "2,5");
    EXPECT_EQ(FloatToStr(1.5e-7), "1,5E-7");
    EXPECT_EQ(FloatToStr(std::numeric_limits<double>::quiet_NaN()), "NAN");
    EXPECT_EQ(FloatToStr(std::numeric_limits<double>::infinity()), "INF");
    EXPECT_EQ(FloatToStr(-std::numeric_limits<double>::infinity()), "-INF");
    EXPECT_EQ(FloatToStrGeneral(1234.5678, 6), "1234,57");
    EXPECT_EQ(FloatToStrGeneral(1234567, 6), "1,23457E6");
}

struct PatternRow {
    const char* Pattern;
    const char* Positive; // 1234
    const char* Negative; // -1234
    const char* Half;     // 0.5
    const char* Zero;     // 0
};

// The pattern language's own reference table.
TEST_F(DbFormatTest, PatternsFollowTheReferenceTable)
{
    // An empty pattern gives the general form. '#' places drop digits that are not significant, so
    // 0 under "#.##" yields an empty string and 0.5 yields ".5". A second section formats
    // negatives without the minus sign. A third section formats zero, and an empty second section
    // lets negatives reuse the first with a minus. "E+" always writes the exponent sign while "E-"
    // writes only a minus, and the zeros after it give the minimum number of exponent digits.
    const PatternRow rows[] = {
        {"", "1234", "-1234", "0.5", "0"},
        {"0", "1234", "-1234", "1", "0"},
        {"0.00", "1234.00", "-1234.00", "0.50", "0.00"},
        {"#.##", "1234", "-1234", ".5", ""},
        {"#,##0.00", "1,234.00", "-1,234.00", "0.50", "0.00"},
        {"#,##0.00;(#,##0.00)", "1,234.00", "(1,234.00)", "0.50", "0.00"},
        {"#,##0.00;;Zero", "1,234.00", "-1,234.00", "0.50", "Zero"},
        {"0.000E+00", "1.234E+03", "-1.234E+03", "5.000E-01", "0.000E+00"},
        {"#.###E-0", "1.234E3", "-1.234E3", "5E-1", "0E0"},
    };
    for (const auto& r : rows) {
        // Failures inside the loop are labelled with the pattern that produced them.
        SCOPED_TRACE(r.Pattern);
        EXPECT_EQ(FormatFloat(r.Pattern, 1234), r.Positive);
        EXPECT_EQ(FormatFloat(r.Pattern, -1234), r.Negative);
        EXPECT_EQ(FormatFloat(r.Pattern, 0.5), r.Half);
        EXPECT_EQ(FormatFloat(r.Pattern, 0), r.Zero);
    }
}

struct PatternCase {
    const char* Pattern;
    double Value;
    const char* Text;
};

TEST_F(DbFormatTest, PatternDetails)
{
    // "0.0####E-0" shows one to five decimals on a one-digit mantissa, so 123456789 rounds to six
    // significant digits as 1.23457E8. For 9.999999 the rounding carries the mantissa to 10, and
    // it is renormalised to 1.0E1. 2.675 rounds to 2.68 even though its binary value lies just
    // below. A value that rounds to zero drops its minus sign, or picks the zero section when one
    // exists. Quoted text is copied verbatim, including a ';' that would otherwise split sections.
    const PatternCase cases[] = {
        // the attribute pattern of the tree's XML form
        {"0.0####E-0", 1.8, "1.8E0"},
        {"0.0####E-0", 0.1, "1.0E-1"},
        {"0.0####E-0", 32, "3.2E1"},
        {"0.0####E-0", 65535, "6.5535E4"},
        {"0.0####E-0", 0, "0.0E0"},
        {"0.0####E-0", -0.5, "-5.0E-1"},
        {"0.0####E-0", 123456789, "1.23457E8"},
        {"0.0####E-0", double(0.1f), "1.0E-1"},
        {"0.0####E-0", double(1.8f), "1.8E0"},
        {"0.0####E-0", double(0.004251437f), "4.25144E-3"},
        {"0.0####E-0", 9.999999, "1.0E1"},
        // rounding: halves away from zero on the value's shortest text
        {"0.00", 2.675, "2.68"},
        {"0.00", -2.665, "-2.67"},
        {"0", 2.5, "3"},
        {"0", -0.5, "-1"},
        {"0.00", 9.999, "10.00"},
        {"0.00", -0.001, "0.00"},
        {"0.00;-0.00;nil", -0.001, "nil"},
        // digit places, grouping, literals
        {"00000", 42, "00042"},
        {"#,##0", 1234567, "1,234,567"},
        {"#,##0", 123, "123"},
        {"0.###", 1.5, "1.5"},
        {"0.0#", 1, "1.0"},
        {".00", 12.5, "12.50"},
        {"0.0 'V'", 1.25, "1.3 V"},
        {"0.0\" ;x\"", 2, "2.0 ;x"},
        {"[0]", 7, "[7]"},
        {"0.00E+000", 1.5e-7, "1.50E-007"},
        {"0e-0", 1234, "1e3"},
        // fixed patterns fall back to the general form for huge values
        {"0.00", 1e20, "1E20"},
    };
    // Both the pattern and the value are streamed so that a failing case can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(c.Pattern, c.Value), c.Text) << c.Pattern << " " << c.Value;
}

// With ',' as the decimal separator the thousands separator becomes '.'. A TFormatSeparators
// passed explicitly overrides the process setting: 1234567.25 to one decimal rounds half away from
// zero to .3, grouped with apostrophes.
TEST_F(DbFormatTest, PatternsUseTheProcessSeparators)
{
    SetDecimalSeparator(',');
    EXPECT_EQ(FormatFloat("#,##0.00", 1234.5), "1.234,50");
    EXPECT_EQ(FormatFloat("0.0####E-0", 100), "1,0E2");
    TFormatSeparators own;
    own.Decimal = '.';
    own.Thousand = '\'';
    EXPECT_EQ(FormatFloat("#,##0.0", 1234567.25, own), "1'234'567.3");
    EXPECT_EQ(FormatFloat("0.00", std::numeric_limits<double>::quiet_NaN()), "NAN");
}

} // namespace
