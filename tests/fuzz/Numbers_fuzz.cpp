// The number parsers and the pattern formatter: the strict integer and float
// parsers, StrToFloatAny and FormatFloat / FloatToStrGeneral. The input's
// first line is a format pattern, the rest the number text; the first byte
// also picks the decimal separator.
// Properties: a refused text leaves the value it was to fill unchanged; a
// read float is finite and its 17-digit general form reads back to the same
// value; a read integer reads back from its decimal text; the formatter's
// text is bounded by the pattern's length.
#include "FuzzSupport.h"

#include "tree/DbFormat.h"
#include "tree/DbNumbers.h"

#include <cmath>
#include <cstring>

namespace {

constexpr std::int64_t kSentinel64 = 0x5A5A5A5A5A5A5A5ALL;
constexpr std::int32_t kSentinel32 = 0x5A5A5A5A;
constexpr double kSentinelFloat = -12345.678;

bool SameDouble(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void CheckIntegers(std::string_view text)
{
    std::int32_t value32 = kSentinel32;
    if (TryStrToInt(text, value32)) {
        std::int32_t back = 0;
        FUZZ_CHECK(TryStrToInt(std::to_string(value32), back) && back == value32);
    } else {
        FUZZ_CHECK(value32 == kSentinel32);
    }
    std::int64_t value64 = kSentinel64;
    if (TryStrToInt64(text, value64)) {
        std::int64_t back = 0;
        FUZZ_CHECK(TryStrToInt64(std::to_string(value64), back) && back == value64);
    } else {
        FUZZ_CHECK(value64 == kSentinel64);
    }
}

void CheckFloats(std::string_view text, char separator)
{
    double value = kSentinelFloat;
    if (TryTextToFloat(text, separator, value)) {
        FUZZ_CHECK(std::isfinite(value));
        const TFormatSeparators separators{separator, separator == ',' ? '.' : ','};
        const std::string written = FloatToStrGeneral(value, 17, separators);
        double back = 0;
        FUZZ_CHECK(TryTextToFloat(written, separator, back));
        FUZZ_CHECK(back == value);
    } else {
        FUZZ_CHECK(SameDouble(value, kSentinelFloat));
    }
    const double any = StrToFloatAny(text, 0.5f);
    FUZZ_CHECK(std::isfinite(any));
}

void CheckPattern(std::string_view pattern, std::string_view text, char separator)
{
    const TFormatSeparators separators{separator, separator == ',' ? '.' : ','};
    double value = 0;
    if (!TryTextToFloat(text, separator, value))
        value = text.empty() ? 0.0 : double(std::int8_t(text[0])) * 1.0e15 / 7.0;
    for (const double v : {value, -value, 0.0, value * 1e-300, 1.0 / 3.0}) {
        const std::string formatted = FormatFloat(pattern, v, separators);
        // Digits of a double, the pattern's own text and its group separators.
        FUZZ_CHECK(formatted.size() <= 2 * pattern.size() + 400);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input = fuzz::Text(data, size);
    const char separator = size > 0 && (data[0] & 1) ? ',' : '.';
    SetDecimalSeparator(separator);
    const std::size_t newline = input.find('\n');
    const std::string_view pattern =
        newline == std::string::npos ? std::string_view() : std::string_view(input).substr(0, newline);
    const std::string_view text =
        newline == std::string::npos ? std::string_view(input) : std::string_view(input).substr(newline + 1);

    CheckIntegers(text);
    CheckFloats(text, separator);
    CheckPattern(pattern, text, separator);
    return 0;
}
