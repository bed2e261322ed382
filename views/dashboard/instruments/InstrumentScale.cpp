/*
 * Widget-free scale arithmetic in pure functions that share no state. ScaleTicks reuses
 * ScalePosition's Empty test to reject ranges without a span, and the instruments pass the
 * positions of the major ticks to LabelsToDraw to choose which labels to write.
 */
#include "views/dashboard/instruments/InstrumentScale.h"

#include "tree/DbFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>

TScalePosition ScalePosition(double from, double to, double value)
{
    TScalePosition p;
    const double span = to - from;
    // The span test also catches overflow: a range from -1.7e308 to 1.7e308 gives an infinite
    // span, so the range counts as empty.
    if (!std::isfinite(from) || !std::isfinite(to) || !std::isfinite(span) || span == 0)
        return p;
    p.Empty = false;
    if (std::isnan(value))
        return p;
    // A reversed range works through the negative span: from 10 to 0, the value 2 gives f = -8 /
    // -10 = 0.8.
    const double f = (value - from) / span;
    p.Below = f < 0;
    p.Above = f > 1;
    p.Fraction = std::clamp(f, 0.0, 1.0);
    return p;
}

std::vector<TScaleTick> ScaleTicks(double from, double to, int steps, int subSteps, int pixels)
{
    std::vector<TScaleTick> ticks;
    if (ScalePosition(from, to, from).Empty || pixels <= 0)
        return ticks;
    // The counts are long long so that a stored 10^9 steps times 5 parts cannot overflow int.
    long long major = std::max(steps, 1);
    long long parts = std::max(subSteps, 0) + 1;
    // A pixel per part at most: the sub-steps go first, then the steps are
    // thinned; the two ends always stay.
    if (major * parts > pixels)
        parts = 1;
    if (major > pixels)
        major = pixels;
    const long long count = major * parts;
    ticks.reserve(static_cast<std::size_t>(count + 1));
    for (long long i = 0; i <= count; ++i) {
        TScaleTick t;
        t.Fraction = static_cast<double>(i) / static_cast<double>(count);
        t.Value = from + (to - from) * t.Fraction;
        t.Major = i % parts == 0;
        ticks.push_back(t);
    }
    return ticks;
}

float ToSingle(double value)
{
    constexpr double kMax = std::numeric_limits<float>::max();
    // Converting an out-of-range double to float is undefined behaviour; a NaN fails both tests
    // and passes through as NaN.
    if (value > kMax)
        return std::numeric_limits<float>::infinity();
    if (value < -kMax)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

std::string InstrumentValueText(const std::string& format, double value)
{
    if (format.empty())
        return FloatToStrGeneral(value, 7);
    return FormatFloat(format, value);
}

std::vector<bool> LabelsToDraw(const std::vector<double>& centres, const std::vector<double>& extents, double gap)
{
    const std::size_t n = std::min(centres.size(), extents.size());
    std::vector<bool> draw(n, false);
    if (n == 0)
        return draw;
    draw[0] = true;
    draw[n - 1] = true;
    const double lastStart = centres[n - 1] - extents[n - 1] / 2;
    double previousEnd = centres[0] + extents[0] / 2;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const double start = centres[i] - extents[i] / 2;
        const double end = centres[i] + extents[i] / 2;
        // Greedy from the left: previousEnd moves only when a label is kept. With centres 0, 10
        // and 20, extents of 8 and a gap of 4, the middle label starts at 6, before 4 + 4, so it
        // is dropped.
        if (start >= previousEnd + gap && end + gap <= lastStart) {
            draw[i] = true;
            previousEnd = end;
        }
    }
    // Two labels only, on top of each other: the last one.
    if (n > 1 && centres[n - 1] - extents[n - 1] / 2 < centres[0] + extents[0] / 2 + gap)
        draw[0] = false;
    return draw;
}
