/*
 * Paints a linear meter across or up the widget, redrawn in full on every paint with no kept face.
 * ScaleMargin and ScaleLength derive the scale's pixel extent from the font and the widget's size.
 * Ticks passes that length to ScaleTicks. paintEvent then draws the axis, the sectors, the ticks,
 * the labels LabelsToDraw keeps and a pointer at Position().Fraction. Sectors are fractions of the
 * scale's length, not values, so they follow any range. The two subclasses fix only the
 * orientation, the size hint and the default sectors.
 */
#include "views/dashboard/instruments/Meters.h"

#include "tree/TextCodec.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// Pixel sizes: the major and minor tick lengths, the sector band's thickness and the pointer's
// depth.
constexpr int kMajorTick = 8;
constexpr int kMinorTick = 4;
constexpr int kBand = 4;
constexpr int kPointer = 7;

} // namespace

TInstrumentMeter::TInstrumentMeter(Qt::Orientation orientation, QWidget* parent)
    : TInstrument(parent), FOrientation(orientation)
{
    setMinimumSize(10, 10);
    SetShowsValueHint(true);
}

void TInstrumentMeter::SetSectors(std::vector<TScaleSector> sectors)
{
    FSectors = std::move(sectors);
    update();
}

int TInstrumentMeter::ScaleMargin() const
{
    const QFontMetrics fm(font());
    // Vertical: the margin leaves room for the caption or unit line plus half a label, because the
    // labels are centred on the end ticks.
    if (FOrientation == Qt::Vertical)
        return fm.height() + fm.height() / 2;
    const TInstrumentSettings& s = Settings();
    // Horizontal: the margin is half the wider end label plus 3, so labels centred on the ends
    // fit, but never more than a quarter of the width. Labels 40 px wide give 23, or 20 on a
    // widget 80 px wide.
    const int w = std::max(fm.horizontalAdvance(ScaleText(s.ValueFrom)), fm.horizontalAdvance(ScaleText(s.ValueTo)));
    return std::min(w / 2 + 3, width() / 4);
}

int TInstrumentMeter::ScaleLength() const
{
    const int along = FOrientation == Qt::Horizontal ? width() : height();
    // A widget narrower than both margins gets length 0, and ScaleTicks then returns no ticks.
    return std::max(0, along - 2 * ScaleMargin());
}

std::vector<TScaleTick> TInstrumentMeter::Ticks() const
{
    const TInstrumentSettings& s = Settings();
    return ScaleTicks(s.ValueFrom, s.ValueTo, s.Steps, SubSteps, ScaleLength());
}

void TInstrumentMeter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const TInstrumentSettings& s = Settings();
    const QFontMetrics fm(font());
    const int th = fm.height();
    const int margin = ScaleMargin();
    const int length = ScaleLength();
    const std::vector<TScaleTick> ticks = Ticks();
    const TScalePosition pos = Position();
    const QColor text = palette().color(QPalette::WindowText);
    const QString caption = ToQt(s.Name1);
    const QString unit = ToQt(s.ValueUnit);
    p.setPen(text);

    if (FOrientation == Qt::Horizontal) {
        // Labels, ticks, the sector band and the pointer from the top down,
        // in the middle of the room above the caption and unit line.
        const int block = th + kMajorTick + 2 + kBand + kPointer + 2;
        // The block is the label line, a major tick, 2 px, the band, the pointer and 2 px. The
        // room above the bottom text line centres it; when it is too tall it starts at 0.
        const int top = std::max(0, (height() - th - block) / 2);
        const int band = top + th + kMajorTick + 2;
        const int x0 = margin;
        p.drawLine(x0, band, x0 + length, band);
        for (const TScaleSector& sector : FSectors) {
            // Sector ends are truncated to whole pixels; a sector whose To lies before its From
            // gets zero width.
            const int a = x0 + static_cast<int>(length * sector.From);
            const int b = x0 + static_cast<int>(length * sector.To);
            p.fillRect(QRect(a, band + 1, std::max(0, b - a), kBand), sector.Color);
        }
        std::vector<double> centres, extents;
        std::vector<QString> labels;
        for (const TScaleTick& t : ticks) {
            // Ticks are rounded to whole pixels; the pointer below uses the unrounded position.
            const int x = x0 + static_cast<int>(length * t.Fraction + 0.5);
            p.drawLine(x, band, x, band - (t.Major ? kMajorTick : kMinorTick));
            if (!t.Major)
                continue;
            labels.push_back(ScaleText(t.Value));
            centres.push_back(x);
            extents.push_back(fm.horizontalAdvance(labels.back()));
        }
        const std::vector<bool> draw = LabelsToDraw(centres, extents, 4);
        for (std::size_t i = 0; i < labels.size(); ++i)
            if (draw[i])
                p.drawText(QRect(static_cast<int>(centres[i] - extents[i] / 2) - 1, top, static_cast<int>(extents[i]) + 2, th),
                           Qt::AlignCenter, labels[i]);
        // A range without a span gets no pointer; values outside the range rest at an end because
        // the fraction is clamped.
        if (!pos.Empty) {
            const double x = x0 + length * pos.Fraction;
            const double y = band + kBand + 1;
            QPainterPath arrow;
            arrow.moveTo(x, y);
            arrow.lineTo(x - kPointer / 2.0, y + kPointer);
            arrow.lineTo(x + kPointer / 2.0, y + kPointer);
            arrow.closeSubpath();
            p.fillPath(arrow, QColor(0xC0, 0x00, 0x00));
        }
        const QRect bottom(2, height() - th, width() - 4, th);
        p.drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter, caption);
        p.drawText(bottom, Qt::AlignRight | Qt::AlignVCenter, unit);
        return;
    }
    // Vertical: the caption on top, the unit at the bottom; the scale runs
    // upwards with its labels left of the ticks.
    p.drawText(QRect(0, 0, width(), th), Qt::AlignCenter, caption);
    p.drawText(QRect(0, height() - th, width(), th), Qt::AlignCenter, unit);
    const int y0 = height() - margin;
    int labelWidth = 0;
    for (const TScaleTick& t : ticks)
        if (t.Major)
            labelWidth = std::max(labelWidth, fm.horizontalAdvance(ScaleText(t.Value)));
    // The axis x is the widest label plus a major tick plus 4 px, capped so the band and the
    // pointer still fit on the right. Labels 30 px wide in a widget 80 px wide give min(42, 67) =
    // 42.
    const int band = std::min(labelWidth + kMajorTick + 4, std::max(0, width() - kBand - kPointer - 2));
    p.drawLine(band, y0, band, y0 - length);
    for (const TScaleSector& sector : FSectors) {
        const int a = y0 - static_cast<int>(length * sector.From);
        const int b = y0 - static_cast<int>(length * sector.To);
        p.fillRect(QRect(band + 1, b, kBand, std::max(0, a - b)), sector.Color);
    }
    std::vector<double> centres, extents;
    std::vector<QString> labels;
    for (const TScaleTick& t : ticks) {
        const int y = y0 - static_cast<int>(length * t.Fraction + 0.5);
        p.drawLine(band, y, band - (t.Major ? kMajorTick : kMinorTick), y);
        if (!t.Major)
            continue;
        labels.push_back(ScaleText(t.Value));
        // Centres are measured upward from y0 so that they increase with the fraction, as
        // LabelsToDraw needs; along a vertical scale a label's extent is the text height.
        centres.push_back(y0 - y);
        extents.push_back(th);
    }
    const std::vector<bool> draw = LabelsToDraw(centres, extents, 1);
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (draw[i])
            p.drawText(QRect(0, static_cast<int>(y0 - centres[i]) - th / 2, band - kMajorTick - 2, th),
                       Qt::AlignRight | Qt::AlignVCenter, labels[i]);
    if (!pos.Empty) {
        const double y = y0 - length * pos.Fraction;
        const double x = band + kBand + 1;
        QPainterPath arrow;
        arrow.moveTo(x, y);
        // The pointer's tip touches the band's right edge and opens to the right.
        arrow.lineTo(x + kPointer, y - kPointer / 2.0);
        arrow.lineTo(x + kPointer, y + kPointer / 2.0);
        arrow.closeSubpath();
        p.fillPath(arrow, QColor(0xC0, 0x00, 0x00));
    }
}

TInstrumentHMeter::TInstrumentHMeter(QWidget* parent) : TInstrumentMeter(Qt::Horizontal, parent)
{
    SetSectors({{0.0, 0.6, QColor(0x00, 0xFF, 0x00)},
                {0.6, 0.85, QColor(0xFF, 0xFF, 0x00)},
                {0.85, 1.0, QColor(0xFF, 0x00, 0x00)}});
}

TInstrumentVMeter::TInstrumentVMeter(QWidget* parent) : TInstrumentMeter(Qt::Vertical, parent)
{
    SetSectors({{0.0, 0.75, QColor(0x00, 0xFF, 0x00)}, {0.75, 1.0, QColor(0xFF, 0xFF, 0x00)}});
}
