// Float-to-text of the whole program: the general form with up to 15
// significant digits, and number format patterns ("0.00", "#,##0.0",
// "0.0####E-0", "0.00;(0.00);Zero").
//
// Both use the process-wide decimal separator (DbNumbers.h) unless a caller
// passes its own; neither depends on the C locale.
//
// General form: the value rounded to `precision` significant digits, trailing
// zeros dropped; fixed notation unless the rounded value reaches
// 10^precision or lies below 0.0001, then scientific notation with an
// exponent written without "+" and without leading zeros: 1E38, 1.5E-5,
// -2.25E20. Not-a-number reads "NAN", infinities "INF" and "-INF".
//
// Patterns, section by section (positive;negative;zero):
//   0        digit place, always shown (leading and trailing zeros)
//   #        digit place, shown only when significant
//   .        the decimal separator goes here (the first point only)
//   ,        anywhere before the point: group the integer digits by three
//   E+0 E-0 e+0 e-0
//            scientific notation; "+" writes the sign always, "-" only for
//            negative exponents; the zeros after it are the least number of
//            exponent digits (at most 4)
//   'x' "x"  quoted text, written as it is; any other character is written
//            as it is, too
// The negative section, when present and not empty, replaces the automatic
// "-"; the zero section is used for values that are zero once rounded to the
// pattern (the positive section when it is absent or empty). An empty pattern
// gives the general form; so does a fixed (not scientific) pattern for values
// of 1E18 and more. Rounding to the pattern goes halves away from zero on the
// shortest decimal text that reads back as the value (2.675 with "0.00" is
// "2.68").
#pragma once

#include <string>
#include <string_view>

struct TFormatSeparators {
    char Decimal = '.';
    char Thousand = ',';
};

// The process's separators: the decimal separator of DbNumbers.h, and as
// thousands separator "." when the decimal separator is ",", else ",".
TFormatSeparators DefaultFormatSeparators();

// General form with the process's separators (precision 1 to 18, else 15).
std::string FloatToStrGeneral(double value, int precision = 15);
std::string FloatToStrGeneral(double value, int precision, const TFormatSeparators& separators);

// The general form with 15 significant digits.
inline std::string FloatToStr(double value)
{
    return FloatToStrGeneral(value, 15);
}

// Pattern formatting with the process's separators.
std::string FormatFloat(std::string_view pattern, double value);
std::string FormatFloat(std::string_view pattern, double value, const TFormatSeparators& separators);
