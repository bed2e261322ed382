// Number reading shared by the tree, the variables, the XML form and the
// formatter: the process-wide decimal separator and strict parsers of our own.
//
// The parsers accept exactly the number forms below and nothing else: no
// "inf", no "nan", no hexadecimal floats, no trailing text. They never depend
// on the C locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// ---- Decimal separator -----------------------------------------------------

// The decimal separator of the process, '.' or ','. Taken from the system
// locale the first time it is asked for (or by LoadDecimalSeparatorFromLocale);
// tests set it with SetDecimalSeparator. Safe to read from any thread.
char DecimalSeparator();
void SetDecimalSeparator(char separator);
// Reads the separator of the system locale again ("," when the locale writes
// decimals with a comma, "." otherwise) and returns it.
char LoadDecimalSeparatorFromLocale();

// ---- Integers ---------------------------------------------------------------
//
// Accepted: leading blanks, an optional "+" or "-", then either decimal digits
// or "$", "0x" or "0X" followed by hexadecimal digits (either case). Nothing
// may follow the digits. Decimal values must lie in the range of the target
// type; hexadecimal values may use the full width of the type and are taken as
// its bit pattern ("$FFFFFFFF" reads as -1 into a 32-bit integer).

bool TryStrToInt(std::string_view text, std::int32_t& value);
bool TryStrToInt64(std::string_view text, std::int64_t& value);
// The value of text, or def when text is not an integer of the form above.
std::int32_t StrToIntDef(std::string_view text, std::int32_t def);
std::int64_t StrToInt64Def(std::string_view text, std::int64_t def);

// ---- Floats -----------------------------------------------------------------
//
// Accepted: optional blanks, an optional sign, digits with at most one decimal
// separator (at least one digit in all), an optional exponent ("E" or "e",
// optional sign, at least one digit), optional blanks. The value is the
// correctly rounded double; a value beyond the double range is not a number,
// one too small for it reads as 0.

// With an explicit separator character ('.' or ',').
bool TryTextToFloat(std::string_view text, char separator, double& value);
// With the process's decimal separator.
bool TryStrToFloat(std::string_view text, double& value);
double StrToFloatDef(std::string_view text, double def);

// Reads a number written with either "." or "," as its decimal separator,
// whatever the process's separator is: with the separator ",", the first "."
// of the text is taken as ","; with ".", the first "," as ".". Then the text
// is read with the process's separator; def when it is not a number (so
// "1,234.5" under "." is not a number). The default is a single-precision
// value, as callers have always passed it.
double StrToFloatAny(std::string_view text, float def);
