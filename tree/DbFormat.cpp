/*
 * Turns doubles into text in two ways: a general form rounded to a number of significant digits,
 * and number-format patterns made of sections. Both parse the scientific text of std::to_chars
 * into a TDecimal (a digit string and an exponent), round it, and lay the digits out in fixed or
 * scientific notation. Pattern formatting splits the pattern on unquoted semicolons and picks a
 * section by sign and zero. ParseSection reads that section's digit places, and FormatSection
 * fills them from the rounded digits while copying every other character.
 */
#include "tree/DbFormat.h"

#include "tree/DbNumbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// A non-negative finite value as 0.Digits x 10^Exp. Digits has no leading
// zero; it is empty for zero.
struct TDecimal {
    std::string Digits;
    int Exp = 0;
};

// From the scientific text of std::to_chars ("1.2345e+02").
TDecimal DecimalFromScientific(const char* first, const char* last)
{
    TDecimal d;
    // The point and any other non-digit before 'e' are skipped, so only the digits are collected.
    const char* p = first;
    for (; p != last && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            d.Digits.push_back(*p);
    int e = 0;
    if (p != last) {
        ++p; // 'e'
        bool neg = false;
        if (p != last && (*p == '+' || *p == '-')) {
            neg = *p == '-';
            ++p;
        }
        for (; p != last; ++p)
            e = e * 10 + (*p - '0');
        if (neg)
            e = -e;
    }
    // The text has one digit before its point, hence the +1: "1.2345e+02" gives Digits "12345", e
    // 2, Exp 3, that is 0.12345 x 10^3 = 123.45.
    d.Exp = e + 1;
    // Fixed-precision output such as "1.500e+00" ends in zeros, and zero itself reads "0e+00";
    // stripping gives "15" and an empty Digits with Exp 0 respectively.
    while (!d.Digits.empty() && d.Digits.back() == '0')
        d.Digits.pop_back();
    if (d.Digits.empty())
        d.Exp = 0;
    return d;
}

// The shortest digits that read back as the value.
TDecimal ShortestDecimal(double value)
{
    char buf[64];
    // Scientific format without a precision yields the shortest round-trip digits; 64 bytes holds
    // any double in this form.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    return DecimalFromScientific(buf, r.ptr);
}

// The value correctly rounded to `digits` significant digits.
TDecimal RoundedDecimal(double value, int digits)
{
    char buf[96];
    // A precision of digits - 1 after the point gives `digits` significant digits.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, digits - 1);
    return DecimalFromScientific(buf, r.ptr);
}

// Keeps the first `keep` digits, rounding halves away from zero.
void RoundDigits(TDecimal& d, int keep)
{
    // Zero stays zero; a keep covering all digits changes nothing.
    if (d.Digits.empty())
        return;
    if (keep >= static_cast<int>(d.Digits.size()))
        return;
    // A negative keep means the value lies below half the smallest kept place, so it rounds to
    // zero.
    if (keep < 0) {
        d.Digits.clear();
        d.Exp = 0;
        return;
    }
    // With keep 0 the first digit still decides: 0.006 (Digits "6", Exp -2) kept to two decimals
    // gives keep 0, rounds up, and becomes "1" with Exp -1, that is 0.01.
    const bool up = d.Digits[static_cast<std::size_t>(keep)] >= '5';
    d.Digits.resize(static_cast<std::size_t>(keep));
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.Digits[static_cast<std::size_t>(i)] == '9') {
            d.Digits[static_cast<std::size_t>(i)] = '0';
            --i;
        }
        if (i >= 0) {
            ++d.Digits[static_cast<std::size_t>(i)];
        } else {
            // Every kept digit was 9 and carried, so 0.9995 to three digits becomes "1" with Exp
            // raised by one, that is 1.0.
            d.Digits.insert(d.Digits.begin(), '1');
            ++d.Exp;
        }
    }
    while (!d.Digits.empty() && d.Digits.back() == '0')
        d.Digits.pop_back();
    if (d.Digits.empty())
        d.Exp = 0;
}

// Digit at position pos of 0.Digits (0 outside).
char DigitAt(const TDecimal& d, int pos)
{
    // Places beyond the digits read as '0', which pads both integer and decimal places.
    if (pos < 0 || pos >= static_cast<int>(d.Digits.size()))
        return '0';
    return d.Digits[static_cast<std::size_t>(pos)];
}

std::string NonFinite(double value)
{
    if (std::isnan(value))
        return "NAN";
    return value < 0 ? "-INF" : "INF";
}

// ---- Patterns ------------------------------------------------------------------

std::vector<std::string_view> SplitSections(std::string_view pattern)
{
    // A quoted ';' stays inside its section. The result has at least one section, empty for an
    // empty pattern. An unclosed quote runs to the end.
    std::vector<std::string_view> sections;
    std::size_t start = 0;
    char quote = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';') {
            sections.push_back(pattern.substr(start, i - start));
            start = i + 1;
        }
    }
    sections.push_back(pattern.substr(start));
    return sections;
}

// What a section asks for.
struct TSection {
    int IntPlaces = 0;  // digit places before the point
    int IntMin = 0;     // integer digits always shown (from the first "0" on)
    int FracPlaces = 0; // digit places after the point
    int FracMin = 0;    // decimals always shown (up to the last "0")
    bool Grouping = false;
    bool Scientific = false;
};

// Length of an exponent part starting at i ("E+00"), 0 when there is none.
std::size_t ExponentLength(std::string_view s, std::size_t i)
{
    // An exponent needs E or e followed by a sign; the length counts the letter, the sign and the
    // zeros after it.
    if (i + 1 >= s.size() || (s[i] != 'E' && s[i] != 'e') || (s[i + 1] != '+' && s[i + 1] != '-'))
        return 0;
    std::size_t n = 2;
    while (i + n < s.size() && s[i + n] == '0')
        ++n;
    return n;
}

TSection ParseSection(std::string_view s)
{
    TSection sec;
    bool afterPoint = false;
    int firstIntZero = -1;
    char quote = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '0' || c == '#') {
            if (afterPoint) {
                ++sec.FracPlaces;
                // FracMin is the position of the last '0': "0.0#0#" gives FracMin 3 of 4 places.
                if (c == '0')
                    sec.FracMin = sec.FracPlaces;
            } else {
                // IntMin counts places from the first '0' on: "#,##0" gives IntPlaces 4, first
                // zero at 3, IntMin 1.
                if (c == '0' && firstIntZero < 0)
                    firstIntZero = sec.IntPlaces;
                ++sec.IntPlaces;
            }
        } else if (c == '.') {
            afterPoint = true;
        } else if (c == ',') {
            if (!afterPoint)
                sec.Grouping = true;
        } else if (ExponentLength(s, i) > 0) {
            sec.Scientific = true;
            break; // digit places after the exponent are plain text
        }
    }
    sec.IntMin = firstIntZero < 0 ? 0 : sec.IntPlaces - firstIntZero;
    return sec;
}

// Formats |value| with one section. `zero` tells the caller that the value
// is zero once rounded to the section.
std::string FormatSection(std::string_view s, double value, const TFormatSeparators& sep, bool& zero)
{
    const TSection sec = ParseSection(s);
    TDecimal d = ShortestDecimal(std::fabs(value));
    std::string intText;
    std::string fracText;
    std::string expText;
    int exponent = 0;

    if (sec.Scientific) {
        // All digit places share the significant digits: 1234.5 with "0.00E+0" keeps "123" with
        // Exp 4, writes "1", then "23", and exponent 4 - 1 = 3, giving 1.23E+3.
        RoundDigits(d, std::max(1, sec.IntPlaces + sec.FracPlaces));
        zero = d.Digits.empty();
        if (zero) {
            intText.assign(static_cast<std::size_t>(std::max(1, sec.IntMin)), '0');
        } else {
            for (int i = 0; i < sec.IntPlaces; ++i)
                intText.push_back(DigitAt(d, i));
            exponent = d.Exp - sec.IntPlaces;
        }
        for (int i = 0; i < sec.FracPlaces; ++i)
            fracText.push_back(zero ? '0' : DigitAt(d, sec.IntPlaces + i));
    } else {
        // Rounds to FracPlaces decimals; intText then holds Exp digits, none when Exp <= 0, and is
        // padded with zeros up to IntMin.
        RoundDigits(d, d.Exp + sec.FracPlaces);
        zero = d.Digits.empty();
        for (int i = 0; i < d.Exp; ++i)
            intText.push_back(DigitAt(d, i));
        if (static_cast<int>(intText.size()) < sec.IntMin)
            intText.insert(0, static_cast<std::size_t>(sec.IntMin) - intText.size(), '0');
        for (int i = 0; i < sec.FracPlaces; ++i)
            fracText.push_back(DigitAt(d, d.Exp + i));
    }
    // Optional decimals are trimmed back to FracMin.
    while (static_cast<int>(fracText.size()) > sec.FracMin && fracText.back() == '0')
        fracText.pop_back();

    const int intLen = static_cast<int>(intText.size());
    std::string out;
    auto emitInt = [&](int i) {
        out.push_back(intText[static_cast<std::size_t>(i)]);
        // A separator follows digit i when the digits left after it are a multiple of three:
        // "1234567" gets separators after indexes 0 and 3.
        if (sec.Grouping && i < intLen - 1 && (intLen - 1 - i) % 3 == 0)
            out.push_back(sep.Thousand);
    };
    bool intDone = false;
    auto emitAllInt = [&]() {
        if (!intDone)
            for (int i = 0; i < intLen; ++i)
                emitInt(i);
        intDone = true;
    };

    int intIdx = 0;
    int fracIdx = 0;
    bool afterPoint = false;
    bool expDone = false;
    char quote = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                out.push_back(c);
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            continue;
        }
        if (expDone) {
            out.push_back(c);
            continue;
        }
        if (c == '0' || c == '#') {
            if (afterPoint) {
                if (fracIdx < static_cast<int>(fracText.size()))
                    out.push_back(fracText[static_cast<std::size_t>(fracIdx)]);
                ++fracIdx;
            } else {
                // Surplus digits all go out at the first integer place; with fewer digits than
                // places, the first -extra places print nothing. "##0" with "5" prints only at the
                // third place.
                const int extra = intLen - sec.IntPlaces;
                if (intIdx == 0)
                    for (int k = 0; k < extra; ++k)
                        emitInt(k);
                const int pos = extra + intIdx;
                if (pos >= 0)
                    emitInt(pos);
                ++intIdx;
                // Marks the integer part written, so a later '.' or exponent does not write it
                // again.
                if (intIdx == sec.IntPlaces)
                    intDone = true;
            }
        } else if (c == '.') {
            if (!afterPoint) {
                // Writes the integer digits when the pattern had no integer places before the
                // point, as in ".00".
                emitAllInt();
                afterPoint = true;
                // The separator appears only when a decimal digit remains: "0.##" with 3 gives
                // "3".
                if (!fracText.empty())
                    out.push_back(sep.Decimal);
            }
        } else if (c == ',') {
            // a flag, not text
        } else if (std::size_t n = ExponentLength(s, i); n > 0) {
            emitAllInt();
            out.push_back(c);
            const bool always = s[i + 1] == '+';
            if (exponent < 0)
                out.push_back('-');
            else if (always)
                out.push_back('+');
            std::string e = std::to_string(std::abs(exponent));
            // The zeros after the sign set the least number of digits, n - 2, capped at 4.
            const std::size_t minDigits = std::min<std::size_t>(n - 2, 4);
            if (e.size() < minDigits)
                e.insert(0, minDigits - e.size(), '0');
            out += e;
            // Skips the rest of the exponent; everything after it is copied as text.
            i += n - 1;
            expDone = true;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace

TFormatSeparators DefaultFormatSeparators()
{
    TFormatSeparators sep;
    sep.Decimal = DecimalSeparator();
    // The thousands separator is '.' when the decimal separator is ',', else ','.
    sep.Thousand = sep.Decimal == ',' ? '.' : ',';
    return sep;
}

std::string FloatToStrGeneral(double value, int precision)
{
    return FloatToStrGeneral(value, precision, DefaultFormatSeparators());
}

std::string FloatToStrGeneral(double value, int precision, const TFormatSeparators& separators)
{
    if (!std::isfinite(value))
        return NonFinite(value);
    // Negative zero also compares equal and gives "0".
    if (value == 0)
        return "0";
    if (precision < 1 || precision > 18)
        precision = 15;
    const TDecimal d = RoundedDecimal(std::fabs(value), precision);
    std::string out;
    if (value < 0)
        out.push_back('-');
    const int len = static_cast<int>(d.Digits.size());
    // Examples: 1.5e-5 rounds to Digits "15" with Exp -4, giving "1.5E-5"; 1e38 has Exp 39, giving
    // "1E38"; 0.00012 has Exp -3 and stays fixed as "0.00012".
    if (d.Exp > precision || d.Exp < -3) {
        out.push_back(d.Digits[0]);
        if (len > 1) {
            out.push_back(separators.Decimal);
            out.append(d.Digits, 1, std::string::npos);
        }
        out.push_back('E');
        out += std::to_string(d.Exp - 1);
    } else if (d.Exp <= 0) {
        out.push_back('0');
        out.push_back(separators.Decimal);
        out.append(static_cast<std::size_t>(-d.Exp), '0');
        out += d.Digits;
    } else if (len <= d.Exp) {
        out += d.Digits;
        out.append(static_cast<std::size_t>(d.Exp - len), '0');
    } else {
        // Digits "12345" with Exp 3 split into "123" and "45".
        out.append(d.Digits, 0, static_cast<std::size_t>(d.Exp));
        out.push_back(separators.Decimal);
        out.append(d.Digits, static_cast<std::size_t>(d.Exp), std::string::npos);
    }
    return out;
}

std::string FormatFloat(std::string_view pattern, double value)
{
    return FormatFloat(pattern, value, DefaultFormatSeparators());
}

std::string FormatFloat(std::string_view pattern, double value, const TFormatSeparators& separators)
{
    if (!std::isfinite(value))
        return NonFinite(value);
    const std::vector<std::string_view> sections = SplitSections(pattern);
    auto present = [&](std::size_t i) { return i < sections.size() && !sections[i].empty(); };

    // Negative values take section 1, and zero takes section 2, only when those sections are
    // present and not empty.
    std::size_t chosen = 0;
    if (value < 0 && present(1))
        chosen = 1;
    else if (value == 0 && present(2))
        chosen = 2;
    if (!present(chosen))
        return FloatToStrGeneral(value, 15, separators);

    const std::string_view section = sections[chosen];
    // Fixed patterns for 1E18 and above fall back to the general form.
    if (std::fabs(value) >= 1e18 && !ParseSection(section).Scientific)
        return FloatToStrGeneral(value, 15, separators);

    bool zero = false;
    std::string text = FormatSection(section, value, separators, zero);
    // A value that rounds to zero switches to the zero section, or else to section 0 without a
    // sign. -0.004 with "0.00;(0.00)" first gives "(0.00)" and then "0.00".
    if (zero && value != 0) {
        // Rounded away: the zero section, or the positive one without a sign.
        const std::size_t z = present(2) ? 2 : 0;
        if (z != chosen)
            text = FormatSection(sections[z], 0.0, separators, zero);
        return text;
    }
    // FormatSection works on |value|, so a negative value formatted by the positive section gets
    // its '-' here.
    if (value < 0 && chosen == 0)
        text.insert(text.begin(), '-');
    return text;
}
