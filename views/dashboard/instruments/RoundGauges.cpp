/*
 * Paints two round instruments that split each paint in two. The parts that do not follow the
 * value go through PaintFace, which keeps them as a picture, and DrawNeedle draws the needle over
 * that picture on every paint. Angles are degrees counter-clockwise from three o'clock, turned
 * into points by OnCircle. The gauge maps Position().Fraction onto a 270-degree sweep; the compass
 * maps the wrapped value straight to a heading with north up. The compass's rose names are not
 * part of the settings, so SetRose invalidates the kept face itself.
 */
#include "views/dashboard/instruments/RoundGauges.h"

#include "tree/TextCodec.h"
#include "views/dashboard/instruments/DialGeometry.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

// The needle is a triangle from the tip to two base corners at right angles to it, with a hub disc
// over the base. The painter is left with no pen and the hub's brush; fillPath ignores both, so a
// second needle paints the same way.
void DrawNeedle(QPainter& p, const QPointF& centre, double length, double degrees, const QColor& color)
{
    const QPointF tip = OnCircle(centre, length, degrees);
    const QPointF left = OnCircle(centre, length * 0.06 + 2, degrees + 90);
    const QPointF right = OnCircle(centre, length * 0.06 + 2, degrees - 90);
    QPainterPath needle;
    needle.moveTo(tip);
    needle.lineTo(left);
    needle.lineTo(right);
    needle.closeSubpath();
    p.fillPath(needle, color);
    p.setBrush(QColor(0x40, 0x40, 0x40));
    p.setPen(Qt::NoPen);
    p.drawEllipse(centre, length * 0.08 + 2, length * 0.08 + 2);
}

} // namespace

// ---- 270-degree gauge ------------------------------------------------------------------

TInstrumentGauge270::TInstrumentGauge270(QWidget* parent) : TInstrument(parent)
{
    setMinimumSize(10, 10);
    SetShowsValueHint(true);
}

double TInstrumentGauge270::Radius() const
{
    // The radius is half the smaller side less 2 px for the rim pen, and at least 1 so a tiny
    // widget still has a dial.
    return std::max(1.0, std::min(width(), height()) / 2.0 - 2);
}

std::vector<TScaleTick> TInstrumentGauge270::Ticks() const
{
    const TInstrumentSettings& s = Settings();
    // The arc length in pixels is the tick budget: a 150 x 150 widget has r = 73 and an arc of 344
    // pixels.
    const int arc = static_cast<int>(Radius() * qDegreesToRadians(SweepDegrees));
    return ScaleTicks(s.ValueFrom, s.ValueTo, s.Steps, SubSteps, arc);
}

double TInstrumentGauge270::NeedleAngle() const
{
    // Fraction 0 gives 225 (bottom left) and fraction 1 gives -45 (bottom right); the clamped
    // fraction keeps the needle on the sweep.
    return 225.0 - SweepDegrees * Position().Fraction;
}

void TInstrumentGauge270::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF c(width() / 2.0, height() / 2.0);
    const double r = Radius();
    PaintFace(painter, [this, c, r](QPainter& p) { PaintDial(p, c, r); });
    if (!Position().Empty)
        DrawNeedle(painter, c, r * 0.85, NeedleAngle(), QColor(0xD0, 0x00, 0x00));
}

void TInstrumentGauge270::PaintDial(QPainter& p, const QPointF& c, double r) const
{
    const TInstrumentSettings& s = Settings();
    const QFontMetrics fm(font());
    const int th = fm.height();

    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 2));
    p.setBrush(QColor(0xF4, 0xF4, 0xF4));
    p.drawEllipse(c, r, r);
    const QRectF arcRect(c.x() - r * 0.9, c.y() - r * 0.9, r * 1.8, r * 1.8);
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
    p.setBrush(Qt::NoBrush);
    // drawArc takes sixteenths of a degree; the negative span runs clockwise from 225.
    p.drawArc(arcRect, 225 * 16, static_cast<int>(-SweepDegrees * 16));

    // Ticks point inwards from the arc; labels go inside them where they
    // keep apart (measured along the arc, in pixels).
    std::vector<double> centres, extents, angles;
    std::vector<QString> labels;
    for (const TScaleTick& t : Ticks()) {
        const double a = 225.0 - SweepDegrees * t.Fraction;
        const double inner = r * 0.9 - (t.Major ? r * 0.12 : r * 0.06);
        p.drawLine(OnCircle(c, r * 0.9, a), OnCircle(c, inner, a));
        if (!t.Major)
            continue;
        labels.push_back(ScaleText(t.Value));
        angles.push_back(a);
        // Centres are arc lengths at the label radius, measured from the start, so they increase
        // with the fraction. The extent is the larger of the width and the height, because a
        // label's length along the arc turns with its angle.
        centres.push_back(qDegreesToRadians(225.0 - a) * r * 0.65);
        extents.push_back(std::max(fm.horizontalAdvance(labels.back()), th));
    }
    const std::vector<bool> draw = LabelsToDraw(centres, extents, 2);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (!draw[i])
            continue;
        const QPointF at = OnCircle(c, r * 0.65, angles[i]);
        const int w = fm.horizontalAdvance(labels[i]);
        p.drawText(QRectF(at.x() - w / 2.0 - 1, at.y() - th / 2.0, w + 2, th), Qt::AlignCenter, labels[i]);
    }
    p.setPen(palette().color(QPalette::WindowText));
    // Caption and unit below the hub, clear of the labels round the top.
    p.drawText(QRectF(c.x() - r * 0.5, c.y() + r * 0.22 - th / 2.0, r, th), Qt::AlignCenter, ToQt(s.Name1));
    p.drawText(QRectF(c.x() - r * 0.5, c.y() + r * 0.5 - th / 2.0, r, th), Qt::AlignCenter, ToQt(s.ValueUnit));
}

// ---- Compass ------------------------------------------------------------------------------

TInstrumentCompass::TInstrumentCompass(QWidget* parent) : TInstrument(parent)
{
    setMinimumSize(10, 10);
    SetRose(QStringLiteral("N;NE;E;SE;S;SW;W;NW"));
    // The default range is 0 to 360; any later SetSettings replaces it along with the rest of the
    // settings.
    TInstrumentSettings s;
    s.ValueFrom = 0;
    s.ValueTo = 360;
    SetSettings(s);
    SetShowsValueHint(true);
}

void TInstrumentCompass::SetRose(const QString& names)
{
    FRose = names.split(QLatin1Char(';'));
    // The rose is not in the settings, so the face cache would not notice a change to it.
    InvalidateFace();
    update();
}

double TInstrumentCompass::Heading() const
{
    const double v = Value();
    if (!std::isfinite(v))
        return 0;
    // fmod keeps the sign of v: -30 gives -30, which becomes 330.
    double h = std::fmod(v, 360.0);
    if (h < 0)
        h += 360.0;
    // A tiny negative value such as -1e-14 plus 360 rounds to exactly 360, which is shown as 0.
    return h >= 360.0 ? 0 : h;
}

void TInstrumentCompass::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int th = QFontMetrics(font()).height();
    // The caption takes a line below the rose when it has one.
    const int below = Settings().Name1.empty() ? 0 : th;
    const double r = std::max(1.0, std::min(width(), height() - below) / 2.0 - 2);
    const QPointF c(width() / 2.0, (height() - below) / 2.0);
    PaintFace(painter, [this, c, r](QPainter& p) { PaintRose(p, c, r); });
    // The needle: red towards the heading, grey the other way.
    const double a = 90.0 - Heading();
    // The grey half is drawn first so that the red needle and its hub lie on top of it.
    DrawNeedle(painter, c, r * 0.55, a + 180.0, QColor(0x80, 0x80, 0x80));
    DrawNeedle(painter, c, r * 0.55, a, QColor(0xD0, 0x00, 0x00));
}

void TInstrumentCompass::PaintRose(QPainter& p, const QPointF& c, double r) const
{
    const QFontMetrics fm(font());
    const int th = fm.height();
    const QString caption = ToQt(Settings().Name1);
    const int below = caption.isEmpty() ? 0 : th;

    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 2));
    p.setBrush(QColor(0xF4, 0xF4, 0xF4));
    p.drawEllipse(c, r, r);
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
    // A tick every 15 degrees, long ones at the named directions.
    for (int deg = 0; deg < 360; deg += 15) {
        const double a = 90.0 - deg;
        // A direction gets a long tick when deg is a multiple of 360 divided by the number of
        // names; with 8 names that is every 45 degrees.
        const bool named = !FRose.isEmpty() && deg % (360 / std::max<qsizetype>(1, FRose.size())) == 0;
        p.drawLine(OnCircle(c, r * 0.95, a), OnCircle(c, r * (named ? 0.82 : 0.88), a));
    }
    for (qsizetype i = 0; i < FRose.size(); ++i) {
        // The names are spaced evenly clockwise from north, independently of the 15-degree tick
        // grid.
        const double a = 90.0 - 360.0 * static_cast<double>(i) / static_cast<double>(FRose.size());
        const QPointF at = OnCircle(c, r * 0.68, a);
        const int w = fm.horizontalAdvance(FRose[i]);
        p.drawText(QRectF(at.x() - w / 2.0 - 1, at.y() - th / 2.0, w + 2, th), Qt::AlignCenter, FRose[i]);
    }
    if (below > 0) {
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(0, height() - th, width(), th), Qt::AlignCenter, caption);
    }
}
