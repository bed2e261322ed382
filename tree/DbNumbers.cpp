#include "tree/DbNumbers.h"
#include "tree/TextUtils.h"

#include <QLocale>
#include <QString>

#include <array>
#include <atomic>
#include <charconv>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>

namespace {

std::atomic<char> gSeparator{0};
std::once_flag gSeparatorOnce;

char SeparatorOfSystemLocale()
{
    const QString point = QLocale::system().decimalPoint();
    return point == QStringLiteral(",") ? ',' : '.';
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Reads the integer forms of the header into a 64-bit magnitude check against
// `bits` (32 or 64). On success `value` holds the sign-extended result.
bool ParseInteger(std::string_view text, int bits, std::int64_t& value)
{
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i >= text.size())
        return false;

    const std::uint64_t hexLimit = bits == 32 ? 0xFFFFFFFFull : std::numeric_limits<std::uint64_t>::max();
    // Largest magnitude of a decimal: 2^(bits-1) for negatives, one less otherwise.
    const std::uint64_t decLimit = (std::uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
    const std::uint64_t limit = hex ? hexLimit : decLimit;
    const unsigned base = hex ? 16 : 10;

    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int d = hex ? HexDigitValue(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (d < 0)
            return false;
        if (magnitude > (limit - static_cast<unsigned>(d)) / base)
            return false;
        magnitude = magnitude * base + static_cast<unsigned>(d);
    }

    std::uint64_t bitsValue = negative ? (~magnitude + 1) : magnitude;
    if (bits == 32) {
        const auto low = static_cast<std::uint32_t>(bitsValue);
        value = static_cast<std::int32_t>(low);
    } else {
        value = static_cast<std::int64_t>(bitsValue);
    }
    return true;
}

} // namespace

char DecimalSeparator()
{
    // Once set, the separator is never 0 again: the common case needs no
    // look at the once-flag (every number read asks for it).
    if (const char separator = gSeparator.load())
        return separator;
    std::call_once(gSeparatorOnce, [] {
        char expected = 0;
        gSeparator.compare_exchange_strong(expected, SeparatorOfSystemLocale());
    });
    return gSeparator.load();
}

void SetDecimalSeparator(char separator)
{
    std::call_once(gSeparatorOnce, [] {});
    gSeparator.store(separator == ',' ? ',' : '.');
}

char LoadDecimalSeparatorFromLocale()
{
    SetDecimalSeparator(SeparatorOfSystemLocale());
    return gSeparator.load();
}

bool TryStrToInt(std::string_view text, std::int32_t& value)
{
    std::int64_t v = 0;
    if (!ParseInteger(text, 32, v))
        return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

bool TryStrToInt64(std::string_view text, std::int64_t& value)
{
    return ParseInteger(text, 64, value);
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t def)
{
    std::int32_t v = 0;
    return TryStrToInt(text, v) ? v : def;
}

std::int64_t StrToInt64Def(std::string_view text, std::int64_t def)
{
    std::int64_t v = 0;
    return TryStrToInt64(text, v) ? v : def;
}

namespace {

// The float forms of the header with `point` or `other` as the decimal
// separator (pass the same character twice to accept only one).
bool ParseFloat(std::string_view text, char point, char other, double& value)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The significant digits are gathered as they are passed, for the short
    // way below: up to 15 of them (leading zeros not counted) as an integer.
    std::uint64_t mantissa = 0;
    int significant = 0;
    const auto gather = [&](char c) {
        if (mantissa == 0 && c == '0')
            return;
        if (++significant <= 15)
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
    };
    const std::size_t intStart = i;
    while (i < n && text[i] >= '0' && text[i] <= '9')
        gather(text[i++]);
    const std::string_view intDigits = text.substr(intStart, i - intStart);
    std::string_view fracDigits;
    if (i < n && (text[i] == point || text[i] == other)) {
        ++i;
        const std::size_t fracStart = i;
        while (i < n && text[i] >= '0' && text[i] <= '9')
            gather(text[i++]);
        fracDigits = text.substr(fracStart, i - fracStart);
    }
    if (intDigits.empty() && fracDigits.empty())
        return false;

    std::int64_t exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            expNegative = text[i] == '-';
            ++i;
        }
        const std::size_t expStart = i;
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            if (exponent < 100000000)
                exponent = exponent * 10 + (text[i] - '0');
            ++i;
        }
        if (i == expStart)
            return false;
        if (expNegative)
            exponent = -exponent;
    }
    while (i < n && IsBlank(text[i]))
        ++i;
    if (i != n)
        return false;

    // Few digits and a small exponent: the digits as an integer below 2^53
    // and the power of ten are both exact doubles, so one multiplication or
    // division rounds exactly as the conversion below would.
    {
        static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const bool small = significant <= 15;
        const std::int64_t power = exponent - static_cast<std::int64_t>(fracDigits.size());
        if (small && power >= -22 && power <= 22) {
            const double m = static_cast<double>(mantissa);
            const double result = power >= 0 ? m * kPowers[power] : m / kPowers[-power];
            value = negative ? -result : result;
            return true;
        }
    }

    // Canonical text for the exact conversion: digits, ".", digits, "e",
    // exponent. Numbers of the tree's files are short: their canonical text
    // is built on the stack.
    std::array<char, 96> small;
    std::string large;
    const std::size_t length = intDigits.size() + fracDigits.size() + 24;
    char* const canonical = length <= small.size() ? small.data() : (large.resize(length), large.data());
    char* p = canonical;
    const auto put = [&p](std::string_view part) {
        std::memcpy(p, part.data(), part.size());
        p += part.size();
    };
    put(intDigits.empty() ? std::string_view("0") : intDigits);
    *p++ = '.';
    put(fracDigits.empty() ? std::string_view("0") : fracDigits);
    *p++ = 'e';
    p = std::to_chars(p, canonical + length, exponent).ptr;
    const char* const canonicalEnd = p;

    double result = 0;
    const auto [end, ec] = std::from_chars(canonical, canonicalEnd, result, std::chars_format::general);
    if (end != canonicalEnd && ec == std::errc())
        return false;
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: find out which from the
        // position of the first significant digit.
        std::int64_t order = 0;
        bool found = false;
        for (std::size_t k = 0; k < intDigits.size() && !found; ++k)
            if (intDigits[k] != '0') {
                order = static_cast<std::int64_t>(intDigits.size() - k) - 1;
                found = true;
            }
        for (std::size_t k = 0; k < fracDigits.size() && !found; ++k)
            if (fracDigits[k] != '0') {
                order = -static_cast<std::int64_t>(k) - 1;
                found = true;
            }
        if (found && order + exponent >= 0)
            return false; // overflow
        result = 0.0;     // underflow
    } else if (ec != std::errc()) {
        return false;
    }
    value = negative ? -result : result;
    return true;
}

} // namespace

bool TryTextToFloat(std::string_view text, char separator, double& value)
{
    return ParseFloat(text, separator, separator, value);
}

bool TryStrToFloat(std::string_view text, double& value)
{
    return TryTextToFloat(text, DecimalSeparator(), value);
}

double StrToFloatDef(std::string_view text, double def)
{
    double v = 0;
    return TryStrToFloat(text, v) ? v : def;
}

double StrToFloatAny(std::string_view text, float def)
{
    // Taking the first "other" separator for the process's one and reading
    // with that accepts exactly the texts that hold one separator of either
    // kind where a separator may stand: they are read as such at once.
    double v = 0;
    return ParseFloat(text, '.', ',', v) ? v : static_cast<double>(def);
}
