/*
 * Converts values and unit names between metric and imperial units by one fixed table. Each public
 * function finds a row with FindRow, searching the metric names when `imperial` is set and the
 * imperial names otherwise. ConvertByRow then applies that row's gain, offset and reciprocal in
 * the direction asked for. Names are compared as trimmed, lower-case keys built once from the
 * table, and each thread keeps its last eight answers per side, so texts asked for again skip the
 * scan.
 */
#include "tree/DbUnits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <vector>

std::atomic<bool> ImperialUnits{false};

namespace {

// Row order settles duplicates: metric "km/h" finds the mph row, imperial "gal" finds the "l" row,
// and metric "l/100km" finds gal/100miles, so the mpg row is reached only by the imperial name
// "mpg".
const TUnitConversion kUnits[] = {
    {"Km", "miles", 0.62137f, 0, false},
    {"km/h", "mph", 0.62137f, 0, false},
    {"Kmh", "mph", 0.62137f, 0, false},
    {"km/h", "mi/h", 0.62137f, 0, false},
    {"\xB0" "C", "\xB0" "F", 1.8f, 32, false},
    {"Deg C", "Deg F", 1.8f, 32, false},
    {"DegC", "DegF", 1.8f, 32, false},
    {"kpa", "psi", 0.145038f, 0, false},
    {"cm", "inch", 0.3937f, 0, false},
    {"m", "ft", 3.2808f, 0, false},
    {"m/s", "ft/s", 3.2808f, 0, false},
    {"kg", "lb", 2.2046f, 0, false},
    {"l", "gal", 0.26417f, 0, false},
    {"l/h", "gal/h", 0.26417f, 0, false},
    {"l/100km", "gal/100miles", 0.4251437f, 0, false},
    {"l/100km", "mpg", 0.004251437f, 0, true},
    {"liters", "gallons", 0.26417f, 0, false},
    {"ml", "gal", 0.00026417f, 0, false},
};

// Returned where an inverted row would take the reciprocal of zero; GetText in DbVar.cpp prints
// anything above 1e38 as "1E38".
constexpr double kInvertedZero = 2e38;

// Trimmed of blanks and control characters, ASCII letters in lower case.
std::string Key(const std::string& text)
{
    // Bytes up to the space character, control characters included, are trimmed from both ends: "
    // KPA\t" gives "kpa".
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    std::string k = text.substr(b, e - b);
    for (char& c : k)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return k;
}

struct TRowKeys {
    std::string Metric;
    std::string Imperial;
};

// The table's names as lookup keys, made once.
const std::vector<TRowKeys>& RowKeys()
{
    static const std::vector<TRowKeys> keys = [] {
        std::vector<TRowKeys> k;
        for (const TUnitConversion& row : kUnits)
            k.push_back({Key(row.Metric), Key(row.Imperial)});
        return k;
    }();
    return keys;
}

// The first row whose metric (byMetric) or imperial name matches.
const TUnitConversion* FindRow(const std::string& units, bool byMetric)
{
    if (units.empty())
        return nullptr; // the common case: no unit at all
    // A database's variables share a handful of unit texts and ask for them
    // over and over while it is read, in turns: the last few answers of this
    // thread are kept for each side.
    struct TAnswer {
        std::string Units;
        const TUnitConversion* Row = nullptr;
    };
    struct TAnswers {
        std::array<TAnswer, 8> Kept;
        std::size_t Count = 0;
        std::size_t Next = 0;
    };
    // There is one cache per side, since a text can match a row by its metric name but not by its
    // imperial one. Misses are kept too, as a null row.
    thread_local TAnswers answers[2];
    TAnswers& side = answers[byMetric ? 1 : 0];
    // Compared untrimmed, so " Km" and "Km" take separate entries that lead to the same row.
    for (std::size_t i = 0; i < side.Count; ++i)
        if (side.Kept[i].Units == units)
            return side.Kept[i].Row;
    const std::string key = Key(units);
    const std::vector<TRowKeys>& keys = RowKeys();
    const TUnitConversion* row = nullptr;
    for (std::size_t i = 0; i < keys.size() && !row; ++i)
        if ((byMetric ? keys[i].Metric : keys[i].Imperial) == key)
            row = &kUnits[i];
    TAnswer& kept = side.Kept[side.Next];
    kept.Units = units;
    kept.Row = row;
    side.Next = (side.Next + 1) % side.Kept.size();
    // Next overwrites the oldest entry in turn, and Count rises with Next up to 8 and stays there:
    // the ninth answer goes to slot 0, leaving Next 1 and Count 8.
    side.Count = std::max(side.Count, side.Next == 0 ? side.Kept.size() : side.Next);
    return row;
}

} // namespace

const TUnitConversion* UnitConversions(int& count)
{
    count = static_cast<int>(std::size(kUnits));
    return kUnits;
}

namespace {

double ConvertByRow(const TUnitConversion* row, bool imperial, bool toDisplay, double value)
{
    if (!row)
        return value;
    const double g = row->Gain;
    const double o = row->Offset;
    // Metric to imperial: 100 Deg C gives 100 × 1.8 + 32 = 212, and on the mpg row 5 l/100km gives
    // 1 / (5 × 0.004251437), about 47.04.
    if (imperial == toDisplay) {
        double r = value * g + o;
        if (row->Invert)
            r = r == 0 ? kInvertedZero : 1 / r;
        return r;
    }
    // Imperial to metric undoes the steps in reverse order, reciprocal first, then (212 − 32) /
    // 1.8 = 100.
    if (row->Invert) {
        if (value == 0)
            return kInvertedZero;
        value = 1 / value;
    }
    return (value - o) / g;
}

} // namespace

double ConvertUnits(const std::string& units, bool imperial, bool toDisplay, double value)
{
    return ConvertByRow(FindRow(units, imperial), imperial, toDisplay, value);
}

long double ConvertedUnitStep(const std::string& units, bool imperial)
{
    // One look-up for both values.
    const TUnitConversion* row = FindRow(units, imperial);
    // The offset cancels between the two ends: Deg C in imperial gives |33.8 − 32| = 1.8, and a
    // unit without a row gives 1.
    return std::fabs(static_cast<long double>(ConvertByRow(row, imperial, true, 1)) -
                     ConvertByRow(row, imperial, true, 0));
}

std::string ConvertUnitName(const std::string& units, bool imperial)
{
    const TUnitConversion* row = FindRow(units, imperial);
    if (!row)
        return units;
    return imperial ? row->Imperial : row->Metric;
}
