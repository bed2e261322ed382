/*
 * Lays out, paints and turns a round knob. The centre and radii come from the widget size less one
 * caption line; the ticks and scale text sit outside the knob, and the pointer stands on the knob
 * at an angle running from 225 degrees down to -45 over the range. A left press starts a drag, and
 * each move with the button held maps the mouse angle back to a fraction of the range. That
 * fraction goes to UserSetFraction of the base, which clamps, stores and emits.
 */
#include "views/dashboard/instruments/FloatDial.h"

#include "tree/TextCodec.h"
#include "views/dashboard/instruments/DialGeometry.h"

#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <cmath>

TFloatDial::TFloatDial(QWidget* parent) : TFloatInput(parent)
{
    setMinimumSize(10, 10);
}

// The caption takes a line at the bottom; the rest is the dial.
QPointF TFloatDial::Centre() const
{
    const int th = fontMetrics().height();
    // The centre lies halfway down the space above the caption line, never above 0.5; a
    // 150-pixel-high widget with a 16-pixel line gives y = 134 / 2 = 67.
    return QPointF(width() / 2.0, std::max(1, height() - th) / 2.0);
}

double TFloatDial::OuterRadius() const
{
    const int th = fontMetrics().height();
    // The radius fits the smaller of the width and the height above the caption, less a 2-pixel
    // margin, and is never below 1; 140 by 150 with a 16-pixel line gives min(140, 134) / 2 - 2 =
    // 65.
    return std::max(1.0, std::min(width(), height() - th) / 2.0 - 2);
}

double TFloatDial::LabelWidth() const
{
    const TInstrumentSettings& s = Settings();
    const QFontMetrics fm(font());
    // Only the texts of the two ends are measured, and the result is never less than a line's
    // height.
    return std::max({fm.height(), fm.horizontalAdvance(ScaleText(s.ValueFrom)),
                     fm.horizontalAdvance(ScaleText(s.ValueTo))});
}

// With an outer radius of 65 and a label width of 30, the knob gets 65 - 30 - 10 = 25.
double TFloatDial::KnobRadius() const
{
    // Room for the ticks and the widest scale text outside the knob.
    return std::max(1.0, OuterRadius() - LabelWidth() - 10);
}

double TFloatDial::PointerAngle() const
{
    // Fraction 0 gives 225 (lower left), 0.5 gives 90 (straight up) and 1 gives -45 (lower right).
    return 225.0 - SweepDegrees * Position().Fraction;
}

std::vector<TScaleTick> TFloatDial::Ticks() const
{
    const TInstrumentSettings& s = Settings();
    // The length handed to ScaleTicks is the sweep's arc just outside the knob, in pixels; a knob
    // of 25 gives int(29 * 4.712) = 136.
    const int arc = static_cast<int>((KnobRadius() + 4) * qDegreesToRadians(SweepDegrees));
    return ScaleTicks(s.ValueFrom, s.ValueTo, s.Steps, 0, arc);
}

void TFloatDial::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TInstrumentSettings& s = Settings();
    const QFontMetrics fm(font());
    const int th = fm.height();
    const QPointF c = Centre();
    const double knob = KnobRadius();
    const QColor text = palette().color(QPalette::WindowText);

    p.setPen(text);
    std::vector<double> centres, extents, angles;
    std::vector<QString> labels;
    for (const TScaleTick& t : Ticks()) {
        const double a = 225.0 - SweepDegrees * t.Fraction;
        p.drawLine(OnCircle(c, knob + 2, a), OnCircle(c, knob + 7, a));
        labels.push_back(ScaleText(t.Value));
        angles.push_back(a);
        // The label's distance along the arc at radius knob + 9, measured from the start of the
        // sweep, lets LabelsToDraw compare neighbours as if they stood on a straight line.
        centres.push_back(qDegreesToRadians(225.0 - a) * (knob + 9));
        extents.push_back(std::max(fm.horizontalAdvance(labels.back()), th));
    }
    const std::vector<bool> draw = LabelsToDraw(centres, extents, 2);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (!draw[i])
            continue;
        // The label's centre as far out as its half extent in that direction.
        const int w = fm.horizontalAdvance(labels[i]);
        const double rad = qDegreesToRadians(angles[i]);
        // At 90 degrees (the top) this is half the text height; at 180 degrees (the left) it is
        // half the text width.
        const double extent = std::abs(std::cos(rad)) * w / 2.0 + std::abs(std::sin(rad)) * th / 2.0;
        const QPointF at = OnCircle(c, knob + 9 + extent, angles[i]);
        p.drawText(QRectF(at.x() - w / 2.0 - 1, at.y() - th / 2.0, w + 2, th), Qt::AlignCenter, labels[i]);
    }

    // The gradient's focus is shifted up and left by a third of the radius, so the knob is shaded
    // light to dark.
    QRadialGradient gradient(c - QPointF(knob / 3, knob / 3), knob * 1.6);
    gradient.setColorAt(0, QColor(0xF0, 0xF0, 0xF0));
    gradient.setColorAt(1, QColor(0x90, 0x90, 0x90));
    p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
    p.setBrush(gradient);
    p.drawEllipse(c, knob, knob);
    if (s.ShowValue) {
        p.setPen(text);
        p.drawText(QRectF(c.x() - knob, c.y() - th / 2.0, 2 * knob, th), Qt::AlignCenter, ValueText());
    }
    // Without a position on the scale no pointer is drawn, but the knob and texts still are.
    if (!Position().Empty) {
        // The dot sits PointerSize inside the rim, and it turns red while the dial has the focus.
        const QPointF at = OnCircle(c, std::max(0.0, knob - PointerSize), PointerAngle());
        p.setPen(Qt::NoPen);
        p.setBrush(hasFocus() ? QColor(0xD0, 0x00, 0x00) : QColor(0x30, 0x30, 0x30));
        p.drawEllipse(at, PointerSize / 2.0, PointerSize / 2.0);
    }
    p.setPen(text);
    p.drawText(QRect(0, height() - th, width(), th), Qt::AlignCenter, ToQt(s.Name1));
}

void TFloatDial::TurnTo(const QPointF& at)
{
    const QPointF c = Centre();
    // Screen y grows downwards, so the centre's y minus the mouse's y gives counter-clockwise
    // degrees in -180..180.
    double a = qRadiansToDegrees(std::atan2(c.y() - at.y(), at.x() - c.x()));
    // Angles along the sweep run from 225 down to -45; split at the bottom,
    // the dead zone there falls outside 0..1 on the side of the nearer end,
    // which the clamp of UserSetFraction then takes.
    if (a < -90)
        a += 360;
    // Straight below the centre, a = -90 gives (225 + 90) / 270 ≈ 1.17, which is clamped to 1; at
    // -91, a becomes 269 and gives -0.16, which is clamped to 0.
    UserSetFraction((225.0 - a) / SweepDegrees);
}

void TFloatDial::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        TFloatInput::mousePressEvent(event);
        return;
    }
    // Moves turn the knob only between this press and the next release.
    FDragging = true;
    TurnTo(event->position());
    event->accept();
}

void TFloatDial::mouseMoveEvent(QMouseEvent* event)
{
    if (FDragging && (event->buttons() & Qt::LeftButton))
        TurnTo(event->position());
    // Left unaccepted, so Qt passes the move on to the parent too.
    event->ignore();
}

void TFloatDial::mouseReleaseEvent(QMouseEvent* event)
{
    // The flag is cleared on any button's release.
    FDragging = false;
    TFloatInput::mouseReleaseEvent(event);
}
