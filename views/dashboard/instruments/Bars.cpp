/*
 * Paints the bar instruments from the base instrument's Position: its Fraction sets the filled
 * length and its Below and Above flags light the overflow mark. The plain bar fills from left to
 * right and writes the value with its unit centred inside. The linear bars lay out a caption, a
 * value text and a square mark around a bar whose geometry depends on orientation; the vertical
 * bar fills upward from the bottom. Each frame is drawn after the fill by DrawSunken, so its edges
 * lie over the fill's edges.
 */
#include "views/dashboard/instruments/Bars.h"

#include "tree/TextCodec.h"

#include <QPainter>

#include <algorithm>

namespace {

const QColor kFrameDark(0x80, 0x80, 0x80);
const QColor kFrameLight(0xFF, 0xFF, 0xFF);
const QColor kOverflowOn(0xFF, 0x00, 0x00);
const QColor kOverflowOff(0x60, 0x20, 0x20);

// Dark top and left edges with light bottom and right edges give the frame its sunken look.
void DrawSunken(QPainter& p, const QRect& r)
{
    p.setPen(kFrameDark);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(kFrameLight);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

} // namespace

// ---- Plain bar ------------------------------------------------------------------

TInstrumentBar::TInstrumentBar(QWidget* parent) : TInstrument(parent)
{
    setMinimumSize(25, 12);
    SetShowsValueHint(true);
}

void TInstrumentBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    // The one-pixel inset on every side leaves room for the frame around the fill.
    const QRect inner = r.adjusted(1, 1, -1, -1);
    p.fillRect(inner, QColor(0xFF, 0xFF, 0xFF));
    const TScalePosition pos = Position();
    // Truncated toward zero: a 98-pixel interior at Fraction 0.5 gives 49 pixels, and a fill of 0
    // or less draws nothing.
    const int fill = static_cast<int>(inner.width() * pos.Fraction);
    if (fill > 0)
        p.fillRect(QRect(inner.left(), inner.top(), fill, inner.height()), QColor(0x50, 0x90, 0xE0));
    DrawSunken(p, r.adjusted(0, 0, -1, -1));
    p.setFont(FittedFont(inner.height(), 0.8));
    p.setPen(Qt::black);
    p.drawText(inner, Qt::AlignCenter, ValueWithUnit());
}

// ---- Horizontal and vertical bars ------------------------------------------------------

TInstrumentLinearBar::TInstrumentLinearBar(Qt::Orientation orientation, QWidget* parent)
    : TInstrument(parent), FOrientation(orientation), FBar(0x00, 0xC0, 0x00), FBackground(0x20, 0x20, 0x20)
{
    setMinimumSize(10, 10);
    SetShowsValueHint(true);
}

bool TInstrumentLinearBar::Overflow() const
{
    const TScalePosition pos = Position();
    return pos.Below || pos.Above;
}

void TInstrumentLinearBar::SetColors(const QColor& bar, const QColor& background)
{
    FBar = bar;
    FBackground = background;
    update();
}

void TInstrumentLinearBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const TInstrumentSettings& s = Settings();
    const QRect r = rect();
    // The font's height, capped at a quarter of the widget's height and never under 6 pixels; e.g.
    // a 16-pixel font in a 40-pixel-high widget gives 10.
    const int textHeight = std::max(6, std::min(QFontMetrics(font()).height(), r.height() / 4));
    p.setFont(FittedFont(textHeight, 1.0));
    const QString caption = ToQt(s.Name1);
    // Without ShowValue, only the unit is written where the value would go.
    const QString valueText = s.ShowValue ? ValueWithUnit() : ToQt(s.ValueUnit);
    const TScalePosition pos = Position();
    const QColor mark = pos.Below || pos.Above ? kOverflowOn : kOverflowOff;
    p.setPen(palette().color(QPalette::WindowText));

    if (FOrientation == Qt::Horizontal) {
        // Caption left and value right above the bar; the mark at the bar's end.
        const QRect top(r.left() + 2, r.top(), r.width() - 4, textHeight);
        p.drawText(top, Qt::AlignLeft | Qt::AlignVCenter, caption);
        p.drawText(top, Qt::AlignRight | Qt::AlignVCenter, valueText);
        // The mark side is the height left under the text less 4, kept between 4 and 10; e.g.
        // height 50 and textHeight 12 give min(34, 10) = 10.
        const int markSide = std::max(4, std::min(r.height() - textHeight - 4, 10));
        // The bar leaves 2 pixels on the left and markSide + 6 on the right for the gap and the
        // mark; e.g. width 160 and markSide 10 give a 142-pixel bar. The max(1, ...) keeps the
        // rect non-empty in a tiny widget.
        const QRect bar(r.left() + 2, r.top() + textHeight + 2, std::max(1, r.width() - markSide - 8),
                        std::max(1, r.height() - textHeight - 4));
        p.fillRect(bar, FBackground);
        const int fill = static_cast<int>(bar.width() * pos.Fraction);
        if (fill > 0)
            p.fillRect(QRect(bar.left(), bar.top(), fill, bar.height()), FBar);
        DrawSunken(p, bar.adjusted(-1, -1, 0, 0));
        // The mark is centred on the bar's middle row, 4 pixels to the right of its last column.
        p.fillRect(QRect(bar.right() + 4, bar.center().y() - markSide / 2, markSide, markSide), mark);
        return;
    }
    // Caption on top, the value and unit below; the mark above the bar.
    const QRect top(r.left(), r.top(), r.width(), textHeight);
    const QRect bottom(r.left(), r.bottom() - textHeight + 1, r.width(), textHeight);
    p.drawText(top, Qt::AlignCenter, caption);
    p.drawText(bottom, Qt::AlignCenter, valueText);
    // The mark is a third of the width, kept between 4 and 10; the bar is half the width, at least
    // 4 and centred. For example, a width of 60 gives a 10-pixel mark and a 30-pixel bar.
    const int markSide = std::max(4, std::min(r.width() / 3, 10));
    const int barWidth = std::max(4, std::min(r.width() - 8, r.width() / 2));
    // The bar starts under the caption row, the mark and its gaps, and it ends 2 pixels above the
    // value row.
    const int barTop = top.bottom() + markSide + 6;
    const QRect bar(r.center().x() - barWidth / 2, barTop, barWidth, std::max(1, bottom.top() - 2 - barTop));
    p.fillRect(QRect(bar.center().x() - markSide / 2, top.bottom() + 3, markSide, markSide), mark);
    p.fillRect(bar, FBackground);
    // Fills from the bottom up: bottom() - fill + 1 puts the fill's last row on the bar's last
    // row.
    const int fill = static_cast<int>(bar.height() * pos.Fraction);
    if (fill > 0)
        p.fillRect(QRect(bar.left(), bar.bottom() - fill + 1, bar.width(), fill), FBar);
    DrawSunken(p, bar.adjusted(-1, -1, 0, 0));
}

TInstrumentHBar::TInstrumentHBar(QWidget* parent) : TInstrumentLinearBar(Qt::Horizontal, parent)
{
    SetColors(QColor(0x30, 0x70, 0xD0), QColor(0xFF, 0xFF, 0xFF));
}

TInstrumentVBar::TInstrumentVBar(QWidget* parent) : TInstrumentLinearBar(Qt::Vertical, parent)
{
    SetColors(QColor(0x00, 0xFF, 0x00), QColor(0x00, 0x00, 0x00));
}
