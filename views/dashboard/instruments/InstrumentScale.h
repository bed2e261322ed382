// The arithmetic every instrument shares, apart from any widget: where a value
// stands on a scale, which ticks a scale draws, and how values are written.
//
// A scale never divides by its span: a range of 0 to 0 (the range of a new
// dashboard item) or one that is not finite puts every value at the start and
// draws no ticks. A scale draws at most one tick per pixel of its length,
// whatever number of steps is stored, so a stored 10^9 steps costs no more
// than a sensible number.
#pragma once

#include <string>
#include <vector>

// The settings an instrument is given by its dashboard item.
struct TInstrumentSettings {
    std::string Name1;       // caption
    double ValueFrom = 0;    // scale start
    double ValueTo = 0;      // scale end (may lie below ValueFrom)
    std::string ValueUnit;   // unit text shown beside the value
    std::string ValueFormat; // format mask ("##0.0"); empty: up to 7 significant digits
    int Steps = 0;           // scale steps; 0 or less: only the two ends
    bool ShowValue = false;  // the value is written as text

    bool operator==(const TInstrumentSettings&) const = default;
};

// Where a value stands on a range.
struct TScalePosition {
    double Fraction = 0;  // 0 at ValueFrom .. 1 at ValueTo, clamped
    bool Below = false;   // the value lies before the start of the range
    bool Above = false;   // the value lies beyond its end
    bool Empty = true;    // the range has no span: nothing can be placed on it
};
TScalePosition ScalePosition(double from, double to, double value);

// One tick of a scale.
struct TScaleTick {
    double Fraction = 0; // 0 .. 1 along the scale
    double Value = 0;    // the scale value at the tick
    bool Major = false;  // a step; the others are sub-steps
};
// The ticks of a scale `pixels` long with `steps` steps of `subSteps + 1`
// parts each, from the start to the end. Empty when the range has no span or
// the scale no length. At most one part per pixel (`pixels` + 1 ticks with
// the two ends): sub-steps are dropped first, then steps are thinned.
std::vector<TScaleTick> ScaleTicks(double from, double to, int steps, int subSteps, int pixels);

// A value as a 32-bit float: values beyond its range become infinities
// (never an undefined conversion).
float ToSingle(double value);

// The text of a value: through the format mask, or up to 7 significant digits
// (the precision of a 32-bit value) with an empty mask.
std::string InstrumentValueText(const std::string& format, double value);

// Which scale labels to write so that none overlaps another: `centres` are
// the labels' centres along the scale in increasing order, `extents` their
// lengths along it. The first and the last are always written (the last wins
// over its neighbour); a label in between only with `gap` pixels of room to
// the one before and to the last.
std::vector<bool> LabelsToDraw(const std::vector<double>& centres, const std::vector<double>& extents, double gap);
