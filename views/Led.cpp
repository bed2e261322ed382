/*
 * A lamp widget whose setters repaint only on a real change, and which paints a shaded circle in
 * the lit or darkened colour.
 */
#include "views/Led.h"

#include <QPainter>

TLed::TLed(QWidget* parent) : QWidget(parent)
{
    // Fixed policy: layouts keep the widget at its size hint instead of stretching it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TLed::SetLit(bool lit)
{
    if (FLit == lit)
        return;
    FLit = lit;
    update();
}

void TLed::SetColor(const QColor& color)
{
    if (FColor == color)
        return;
    FColor = color;
    update();
}

QSize TLed::sizeHint() const
{
    return QSize(18, 18);
}

void TLed::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 2-pixel border is left on each side. At the 18 x 18 hint, the lamp is a 14-pixel circle at
    // (2, 2).
    const int side = qMin(width(), height()) - 4;
    const QRectF r((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    const QColor fill = FLit ? FColor : FColor.darker(350);
    // The gradient's centre is moved up and to the left by a fifth of the side, giving an
    // off-centre highlight.
    QRadialGradient gradient(r.center() - QPointF(side / 5.0, side / 5.0), side / 1.5);
    gradient.setColorAt(0, FLit ? fill.lighter(160) : fill.lighter(130));
    gradient.setColorAt(1, fill);
    painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    painter.setBrush(gradient);
    painter.drawEllipse(r);
}
