/*
 * Lays out, paints and drags a horizontal or vertical slider. Track is a line one pixel thick
 * between the thumb's end positions, derived from the widget size and the font height.
 * ThumbCentre, the painting and DragTo all measure along that same line, so a drag maps back onto
 * the positions the painting uses. DragTo hands its fraction to UserSetFraction of the base, which
 * clamps it, and vertical sliders count up from the bottom.
 */
#include "views/dashboard/instruments/FloatSlider.h"

#include "tree/TextCodec.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int kThumbLong = 10;  // along the track
constexpr int kThumbShort = 20; // across it
// The thickness of the groove drawn across the track line.
constexpr int kTrack = 4;

} // namespace

TFloatSlider::TFloatSlider(Qt::Orientation orientation, QWidget* parent)
    : TFloatInput(parent), FOrientation(orientation)
{
    setMinimumSize(10, 10);
}

QSize TFloatSlider::sizeHint() const
{
    return FOrientation == Qt::Horizontal ? QSize(200, 60) : QSize(70, 200);
}

QRect TFloatSlider::Track() const
{
    const int th = fontMetrics().height();
    if (FOrientation == Qt::Horizontal) {
        // Caption line, the track, the scale text below.
        const int y = th + kThumbShort / 2 + 2;
        // Half a thumb plus 2 pixels at each end keeps the thumb inside the widget at fractions 0
        // and 1; a 200-wide slider gets a track from x 7, 186 wide.
        return QRect(kThumbLong / 2 + 2, y, std::max(1, width() - kThumbLong - 4), 1);
    }
    // Caption line on top, unit line at the bottom, the scale text left.
    const int x = std::max(kThumbShort / 2, width() - kThumbShort / 2 - 4);
    const int top = th + kThumbLong / 2 + 2;
    // At 200 high with a 16-pixel line, top = 16 + 5 + 2 = 23 and height = 200 - 23 - 16 - 5 - 2 =
    // 154.
    return QRect(x, top, 1, std::max(1, height() - top - th - kThumbLong / 2 - 2));
}

QPoint TFloatSlider::ThumbCentre() const
{
    const QRect t = Track();
    const double f = Position().Fraction;
    if (FOrientation == Qt::Horizontal)
        return QPoint(t.left() + static_cast<int>(t.width() * f + 0.5), t.top());
    // Vertical positions are measured up from bottom(), which Qt places at top + height - 1.
    return QPoint(t.left(), t.bottom() - static_cast<int>(t.height() * f + 0.5));
}

void TFloatSlider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TInstrumentSettings& s = Settings();
    const QFontMetrics fm(font());
    const int th = fm.height();
    const QRect t = Track();
    const QColor text = palette().color(QPalette::WindowText);
    p.setPen(text);
    const QString caption = ToQt(s.Name1);
    const QString unit = ToQt(s.ValueUnit);
    if (FOrientation == Qt::Horizontal) {
        p.drawText(QRect(2, 0, width() - 4, th), Qt::AlignLeft | Qt::AlignVCenter, caption);
        // The caption and the unit share the first line, left- and right-aligned.
        p.drawText(QRect(2, 0, width() - 4, th), Qt::AlignRight | Qt::AlignVCenter, unit);
    } else {
        p.drawText(QRect(0, 0, width(), th), Qt::AlignCenter, caption);
        p.drawText(QRect(0, height() - th, width(), th), Qt::AlignCenter, unit);
    }

    // The groove, then the scale text with a tick per step.
    const QRect groove = FOrientation == Qt::Horizontal
                             ? QRect(t.left(), t.top() - kTrack / 2, t.width(), kTrack)
                             : QRect(t.left() - kTrack / 2, t.top(), kTrack, t.height());
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.setBrush(QColor(0xFF, 0xFF, 0xFF));
    p.drawRect(groove);
    p.setPen(text);
    const int length = FOrientation == Qt::Horizontal ? t.width() : t.height();
    std::vector<double> centres, extents;
    std::vector<QString> labels;
    // The ticks are spread over the track's length in pixels, in the orientation's own direction.
    for (const TScaleTick& tick : ScaleTicks(s.ValueFrom, s.ValueTo, s.Steps, 0, length)) {
        const int along = static_cast<int>(length * tick.Fraction + 0.5);
        labels.push_back(ScaleText(tick.Value));
        if (FOrientation == Qt::Horizontal) {
            const int x = t.left() + along;
            // Ticks sit just past the thumb's half width, so the thumb never covers them.
            const int y = t.top() + kThumbShort / 2 + 1;
            p.drawLine(x, y, x, y + 3);
            // Kept inside the widget at both ends.
            const int w = fm.horizontalAdvance(labels.back());
            // A 30-wide label at x 7 is moved to centre 15. The max keeps the upper bound from
            // falling below the lower on a widget narrower than the label, which std::clamp needs.
            centres.push_back(std::clamp(x, w / 2, std::max(w / 2, width() - w / 2 - 1)));
            extents.push_back(w);
        } else {
            const int y = t.bottom() - along;
            const int x = t.left() - kThumbShort / 2 - 1;
            p.drawLine(x - 3, y, x, y);
            // Vertical labels are compared by their distance up from the bottom, each taking one
            // text line.
            centres.push_back(along);
            extents.push_back(th);
        }
    }
    // Horizontal labels need a gap of 4 pixels and vertical ones a gap of 1.
    const std::vector<bool> draw = LabelsToDraw(centres, extents, FOrientation == Qt::Horizontal ? 4 : 1);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (!draw[i])
            continue;
        if (FOrientation == Qt::Horizontal) {
            const int w = static_cast<int>(extents[i]);
            const int y = t.top() + kThumbShort / 2 + 4;
            p.drawText(QRect(static_cast<int>(centres[i]) - w / 2, y, w + 1, th), Qt::AlignCenter, labels[i]);
        } else {
            const int y = t.bottom() - static_cast<int>(centres[i]);
            const int x = t.left() - kThumbShort / 2 - 1;
            // Vertical labels are right-aligned against the left of the ticks, 4 pixels clear of
            // them; the width cannot fall below 0.
            p.drawText(QRect(0, y - th / 2, std::max(0, x - 4), th), Qt::AlignRight | Qt::AlignVCenter, labels[i]);
        }
    }

    // The thumb (none on an empty range: there is nothing to stand on).
    if (Position().Empty)
        return;
    const QPoint c = ThumbCentre();
    const QRect thumb = FOrientation == Qt::Horizontal
                            ? QRect(c.x() - kThumbLong / 2, c.y() - kThumbShort / 2, kThumbLong, kThumbShort)
                            : QRect(c.x() - kThumbShort / 2, c.y() - kThumbLong / 2, kThumbShort, kThumbLong);
    p.setPen(QColor(0x40, 0x40, 0x40));
    // The thumb turns blue while the slider has the focus.
    p.setBrush(hasFocus() ? QColor(0x90, 0xB8, 0xF0) : QColor(0xD8, 0xD8, 0xD8));
    p.drawRoundedRect(thumb, 2, 2);
}

void TFloatSlider::DragTo(const QPoint& at)
{
    const QRect t = Track();
    // This is the inverse of ThumbCentre without rounding: x 100 on a track from 7, 186 wide,
    // gives 0.5. Points past either end give fractions outside 0..1 that UserSetFraction clamps,
    // and the max stops a division by 0.
    const double f = FOrientation == Qt::Horizontal
                         ? static_cast<double>(at.x() - t.left()) / std::max(1, t.width())
                         : static_cast<double>(t.bottom() - at.y()) / std::max(1, t.height());
    UserSetFraction(f);
}

void TFloatSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        TFloatInput::mousePressEvent(event);
        return;
    }
    // Moves drag only between this press and the next release.
    FDragging = true;
    DragTo(event->position().toPoint());
    event->accept();
}

void TFloatSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (FDragging && (event->buttons() & Qt::LeftButton))
        DragTo(event->position().toPoint());
    // The dashboard item watches the moves for its design mode.
    event->ignore();
}

void TFloatSlider::mouseReleaseEvent(QMouseEvent* event)
{
    // The flag is cleared on any button's release.
    FDragging = false;
    TFloatInput::mouseReleaseEvent(event);
}
