/*
 * Checks the text-to-number parsers. It covers strict 32- and 64-bit integer parsing with decimal,
 * `$` and `0x` hex forms, and strict floating-point parsing against an explicit separator. It also
 * covers the process-wide separator that StrToFloatDef and StrToFloatAny read. Tables of cases pin
 * which spellings are accepted and which are rejected, and a failed TryStrToInt must leave its
 * output untouched. Random texts are compared bit for bit with std::from_chars. Tests that change
 * the separator use a fixture that restores it, so a comma set in one test cannot reach later
 * ones.
 */
#include "tree/DbNumbers.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Puts the process's separator back after each test.
class DecimalSeparatorTest : public ::testing::Test {
protected:
    // The value seen before the test body is saved so the body may call SetDecimalSeparator
    // freely; TearDown writes it back even when an expectation has failed.
    void SetUp() override { FSaved = DecimalSeparator(); }
    void TearDown() override { SetDecimalSeparator(FSaved); }

private:
    char FSaved = '.';
};

// One integer input, with whether it must parse and, if so, its 32-bit result; value is ignored
// for rejected texts.
struct IntCase {
    const char* text;
    bool ok;
    std::int32_t value;
};

} // namespace

TEST(StrToInt, AcceptsDecimalAndBothHexPrefixesOnly)
{
    // Hex is read as a 32-bit pattern, so "$FFFFFFFF" gives -1 and "0x80000000" gives INT32_MIN,
    // while 33 bits ("$100000000") are rejected; leading spaces are allowed but trailing ones are
    // not.
    const IntCase cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {"+42", true, 42},
        {"-42", true, -42},
        {"  17", true, 17},
        {"007", true, 7},
        {"$1F", true, 31},
        {"$1f", true, 31},
        {"0x1F", true, 31},
        {"0X1f", true, 31},
        {"-$10", true, -16},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, std::numeric_limits<std::int32_t>::min()},
        {"$7FFFFFFF", true, 2147483647},
        {"$FFFFFFFF", true, -1},
        {"0x80000000", true, std::numeric_limits<std::int32_t>::min()},
        // not integers
        {"", false, 0},
        {" ", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"$", false, 0},
        {"0x", false, 0},
        {"12a", false, 0},
        {"12 ", false, 0},
        {"1.0", false, 0},
        {"1e3", false, 0},
        {"x1F", false, 0},
        {"$1G", false, 0},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"$100000000", false, 0},
        {"99999999999999999999999", false, 0},
        {"- 1", false, 0},
        {"--1", false, 0},
    };
    for (const auto& c : cases) {
        // 12345 is a sentinel: a rejected text must leave it as it was, which the else branch
        // checks.
        std::int32_t v = 12345;
        EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(v, c.value) << '"' << c.text << '"';
        } else {
            EXPECT_EQ(v, 12345) << "value touched on failure: \"" << c.text << '"';
        }
        // StrToIntDef must agree with TryStrToInt: the parsed value on success, the default -777
        // otherwise.
        EXPECT_EQ(StrToIntDef(c.text, -777), c.ok ? c.value : -777) << '"' << c.text << '"';
    }
}

TEST(StrToInt, SixtyFourBitFormUsesTheWholeRange)
{
    EXPECT_EQ(StrToInt64Def("9223372036854775807", 0), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(StrToInt64Def("-9223372036854775808", 0), std::numeric_limits<std::int64_t>::min());
    // One past INT64_MAX is rejected, so the default 5 comes back.
    EXPECT_EQ(StrToInt64Def("9223372036854775808", 5), 5);
    // Hex is a 64-bit pattern here: sixteen F digits wrap to -1, and a seventeenth digit overflows
    // and gives the default.
    EXPECT_EQ(StrToInt64Def("$FFFFFFFFFFFFFFFF", 0), -1);
    EXPECT_EQ(StrToInt64Def("0x1FFFFFFFF", 0), 0x1FFFFFFFFll);
    EXPECT_EQ(StrToInt64Def("$10000000000000000", 3), 3);
}

struct FloatCase {
    const char* text;
    bool ok;
    double value;
};

TEST(TextToFloat, StrictFormWithTheGivenSeparator)
{
    // Accepted forms allow a sign, surrounding spaces, a bare leading or trailing point and an
    // exponent. Underflow such as 1e-400 gives 0. Overflow such as 1e400, infinities, NaN, hex
    // floats, a comma and a `$` prefix are all rejected.
    const FloatCase cases[] = {
        {"3.5", true, 3.5},
        {"-3.5", true, -3.5},
        {"+3.5", true, 3.5},
        {"  3.5  ", true, 3.5},
        {".5", true, 0.5},
        {"5.", true, 5.0},
        {"12", true, 12.0},
        {"1e3", true, 1000.0},
        {"1.5E-2", true, 0.015},
        {"2E+2", true, 200.0},
        {"0.1", true, 0.1},
        {"1e-400", true, 0.0},
        {"-0", true, 0.0},
        {"1.7976931348623157e308", true, 1.7976931348623157e308},
        // not numbers
        {"", false, 0},
        {"   ", false, 0},
        {".", false, 0},
        {"-", false, 0},
        {"e5", false, 0},
        {"1e", false, 0},
        {"1e+", false, 0},
        {"3,5", false, 0},
        {"1.2.3", false, 0},
        {"3.5x", false, 0},
        {"3 .5", false, 0},
        {"inf", false, 0},
        {"-inf", false, 0},
        {"infinity", false, 0},
        {"nan", false, 0},
        {"NaN", false, 0},
        {"0x1p3", false, 0},
        {"0x10", false, 0},
        {"1e400", false, 0},
        {"$10", false, 0},
    };
    for (const auto& c : cases) {
        // Unlike the integer test, v is not checked after a failure; 99.0 only gives the call
        // somewhere to write.
        double v = 99.0;
        EXPECT_EQ(TryTextToFloat(c.text, '.', v), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(v, c.value) << '"' << c.text << '"';
        }
    }
}

TEST(TextToFloat, ConversionIsCorrectlyRounded)
{
    double v = 0;
    ASSERT_TRUE(TryTextToFloat("0.30000000000000004", '.', v));
    EXPECT_EQ(v, 0.30000000000000004);
    ASSERT_TRUE(TryTextToFloat("123456789012345678901234567890", '.', v));
    EXPECT_EQ(v, 123456789012345678901234567890.0);
    // The smallest subnormal must come out exact rather than being flushed to zero.
    ASSERT_TRUE(TryTextToFloat("4.9406564584124654e-324", '.', v));
    EXPECT_EQ(v, std::numeric_limits<double>::denorm_min());
    ASSERT_TRUE(TryTextToFloat("0,25", ',', v));
    EXPECT_EQ(v, 0.25);
    // With ',' as the separator a point is not accepted, so the same digits fail.
    EXPECT_FALSE(TryTextToFloat("0.25", ',', v));
}

TEST(TextToFloat, ShortNumbersConvertExactlyAsLongOnes)
{
    // Few digits and small exponents take a shorter road; every result must
    // be the correctly rounded one all the same (from_chars's, bit for bit).
    std::mt19937 gen(7);
    std::vector<std::string> texts = {"0.0",           "-0.0",         "1.0E-1",         "6.5535E4",
                                      "-4.0E1",        "1.8E0",        "123456789012345", "1234567890123456",
                                      "0.000000000000000000001", "9007199254740993", "1.0E22", "1.0E23",
                                      "1.0E-22",       "3.4028235E38", "1.17549435E-38", "00012.50000"};
    for (int i = 0; i < 20000; ++i) {
        // 1 to 17 digits; 17 digits pass 2^53, so some mantissas cannot be held exactly and must
        // be rounded.
        const std::size_t digits = 1 + gen() % 17;
        std::string mantissa;
        for (std::size_t d = 0; d < digits; ++d)
            mantissa.push_back(static_cast<char>('0' + gen() % 10));
        std::string text = gen() % 2 ? "-" : "";
        // point runs from 0 to digits. At either end no point is inserted; otherwise, for example,
        // digits 4 and point 1 turn 1234 into 1.234.
        const std::size_t point = gen() % (digits + 1);
        text += point == 0 || point == digits ? mantissa : mantissa.substr(0, point) + "." + mantissa.substr(point);
        if (gen() % 2)
            text += "E" + std::to_string(static_cast<int>(gen() % 61) - 30);
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        double value = 0;
        ASSERT_TRUE(TryTextToFloat(text, '.', value)) << text;
        double expected = 0;
        // from_chars is the reference. memcmp is used rather than == so that -0.0 and 0.0 are told
        // apart.
        std::from_chars(text.data(), text.data() + text.size(), expected);
        EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << text << ": " << value << " against " << expected;
    }
}

TEST_F(DecimalSeparatorTest, SetterIsWhatTheParsersUse)
{
    SetDecimalSeparator(',');
    EXPECT_EQ(DecimalSeparator(), ',');
    EXPECT_EQ(StrToFloatDef("2,5", -1), 2.5);
    EXPECT_EQ(StrToFloatDef("2.5", -1), -1);
    SetDecimalSeparator('.');
    EXPECT_EQ(StrToFloatDef("2.5", -1), 2.5);
    EXPECT_EQ(StrToFloatDef("2,5", -1), -1);
    // Anything but a comma is taken as a point.
    SetDecimalSeparator(';');
    EXPECT_EQ(DecimalSeparator(), '.');
    // Loading from the locale both returns the separator and installs it, as the next check shows;
    // either value passes because the locale depends on the machine.
    const char fromLocale = LoadDecimalSeparatorFromLocale();
    EXPECT_TRUE(fromLocale == '.' || fromLocale == ',');
    EXPECT_EQ(DecimalSeparator(), fromLocale);
}

TEST_F(DecimalSeparatorTest, StrToFloatAnyReadsPointAndCommaUnderEitherSeparator)
{
    for (char sep : {'.', ','}) {
        SetDecimalSeparator(sep);
        EXPECT_EQ(StrToFloatAny("3.5", 0), 3.5) << sep;
        EXPECT_EQ(StrToFloatAny("3,5", 0), 3.5) << sep;
        EXPECT_EQ(StrToFloatAny("-1e2", 0), -100.0) << sep;
        EXPECT_EQ(StrToFloatAny("abc", 7), 7.0) << sep;
        EXPECT_EQ(StrToFloatAny("", 7), 7.0) << sep;
        // A text holding both marks is rejected under either setting; it is not read as having a
        // thousands separator.
        EXPECT_EQ(StrToFloatAny("1,234.5", 7), 7.0) << sep;
        EXPECT_EQ(StrToFloatAny("nan", 7), 7.0) << sep;
    }
}

TEST_F(DecimalSeparatorTest, StrToFloatAnyDefaultIsSinglePrecision)
{
    SetDecimalSeparator('.');
    // The default is a float, so 0.1f widens to 0.100000001490116…, not to the double 0.1.
    const double d = StrToFloatAny("x", 0.1f);
    EXPECT_EQ(d, static_cast<double>(0.1f));
    EXPECT_NE(d, 0.1);
    EXPECT_NEAR(d, 0.100000001490116, 1e-15);
}

TEST_F(DecimalSeparatorTest, StrToFloatAnyGivesWhatTheStrictFormGives)
{
    // Texts of the short form and others around its edges: the result is the
    // strict parser's on the text with the process's separator.
    const char* const texts[] = {
        "1.8E0",  "1.0E-1", "6.5535E4", "-4.0E1",  "+2.5",      "0.0E0",   "-0.0E0",     ".5",
        "5.",     "7",      "007.50",   "1,25E-3", "1.E2",      "1E22",    "1E23",       "1E-22",
        "1E-23",  "123456789012345", "1234567890123456", "0.000000000000000000000001",
        "9.99999999999999E-22", "1e+5", "1E0005", "1E",  "1.2.3",   "1,2.3",   " 1.5",       "1.5 ",
        "-",      ".",      "E5",     "--1",     "1e-",       "3.4028235E38", "1.0E-45", "00000000000000000001"};
    for (const char separator : {'.', ','}) {
        SetDecimalSeparator(separator);
        for (const char* text : texts) {
            SCOPED_TRACE(std::string(text) + " with " + separator);
            // Every mark is swapped for the current separator so the strict call sees a spelling
            // it can accept.
            std::string local = text;
            for (char& c : local)
                if (c == '.' || c == ',')
                    c = separator;
            double expected = 0;
            // The strict parser is the reference only for texts with at most one mark:
            // find_first_of equals find_last_of when there is exactly one mark, or none (both
            // npos). A text like "1,2.3" must therefore give the default.
            const bool strict = std::string(text).find_first_of(".,") == std::string(text).find_last_of(".,") &&
                                TryTextToFloat(local, separator, expected);
            // -7.0f is exact in both float and double, so the comparison with -7.0 on failure is
            // exact.
            const double any = StrToFloatAny(text, -7.0f);
            if (strict)
                EXPECT_EQ(std::memcmp(&any, &expected, sizeof any), 0) << any << " against " << expected;
            else
                EXPECT_EQ(any, -7.0);
        }
    }
}
