// Metric and imperial units: the fixed conversion table of the display, and
// the program-wide choice of the unit system.
#pragma once

#include <atomic>
#include <string>

// True while values are shown in imperial units (the logged-on user's choice).
extern std::atomic<bool> ImperialUnits;

// One row of the conversion table: imperial = metric x Gain + Offset, or the
// reciprocal of that when Invert is set.
struct TUnitConversion {
    const char* Metric;
    const char* Imperial;
    float Gain;
    float Offset;
    bool Invert;
};

// The table, in lookup order (the first matching row wins).
const TUnitConversion* UnitConversions(int& count);

// Converts a value of a variable whose unit is `units`. With imperial set the
// unit is looked up among the metric names, otherwise among the imperial ones
// (a variable kept in imperial units is shown in metric units); names are
// compared trimmed and in lower case. Without a match the value comes back
// unchanged. The direction is metric to imperial when imperial == toDisplay,
// else imperial to metric. A zero that an inverted row cannot take gives 2e38.
double ConvertUnits(const std::string& units, bool imperial, bool toDisplay, double value);

// |ConvertUnits(units, imperial, true, 1) - ConvertUnits(units, imperial,
// true, 0)|: how far one unit of the stored value moves the shown one.
long double ConvertedUnitStep(const std::string& units, bool imperial);

// The unit's name in the other system, looked up as in ConvertUnits; the text
// itself when it is not in the table.
std::string ConvertUnitName(const std::string& units, bool imperial);
