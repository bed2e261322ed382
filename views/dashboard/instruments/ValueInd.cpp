/*
 * Paints the value indicator on each repaint. It fills the widget black, puts the caption from
 * Settings() at the top left in a small font, and sets the unit in that same font beside the value
 * area's bottom. The ValueText() string goes right-aligned in a bold font sized to the space that
 * is left.
 */
#include "views/dashboard/instruments/ValueInd.h"

#include "tree/TextCodec.h"

#include <QPainter>

#include <algorithm>

TInstrumentValueInd::TInstrumentValueInd(QWidget* parent) : TInstrument(parent)
{
    setMinimumSize(10, 10);
}

void TInstrumentValueInd::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, Qt::black);
    const QColor lime(0x00, 0xFF, 0x00);
    p.setPen(lime);
    const TInstrumentSettings& s = Settings();
    const QString caption = ToQt(s.Name1);
    const QString unit = ToQt(s.ValueUnit);

    QFont small = font();
    // The small font is capped at a third of the widget height and is at least 6 px. For a widget
    // 50 high whose font metrics give 15: min(15, 16) = 15, so the pixel size is 13.
    const int smallHeight = std::max(6, std::min(QFontMetrics(small).height(), r.height() / 3));
    small.setPixelSize(std::max(6, smallHeight - 2));
    p.setFont(small);
    const QFontMetrics sfm(small);
    // An empty caption takes no height, so the value area starts at the top.
    const int captionHeight = caption.isEmpty() ? 0 : sfm.height();
    if (captionHeight > 0)
        p.drawText(QRect(3, 1, r.width() - 6, captionHeight), Qt::AlignLeft | Qt::AlignVCenter, caption);
    const int unitWidth = unit.isEmpty() ? 0 : sfm.horizontalAdvance(unit) + 4;
    const QRect valueRect(3, captionHeight + 1, std::max(1, r.width() - 6 - unitWidth),
                          std::max(1, r.height() - captionHeight - 2));
    if (unitWidth > 0)
        p.drawText(QRect(valueRect.right() + 2, valueRect.top(), unitWidth, valueRect.height()),
                   Qt::AlignLeft | Qt::AlignBottom, unit);

    // The digits take the height left, shrunk until they fit the width.
    QFont big = font();
    big.setBold(true);
    int pixels = std::max(6, valueRect.height() - 2);
    big.setPixelSize(pixels);
    const QString text = ValueText();
    // Each pass cuts the size to 4/5 until the text fits, for example 46, 36, 28. At the 6 px
    // floor the text is drawn even when it is still too wide.
    while (pixels > 6 && QFontMetrics(big).horizontalAdvance(text) > valueRect.width()) {
        pixels = std::max(6, pixels * 4 / 5);
        big.setPixelSize(pixels);
    }
    p.setFont(big);
    p.drawText(valueRect, Qt::AlignRight | Qt::AlignVCenter, text);
}
