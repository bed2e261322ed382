/*
 * Draws a vertical two-state switch and flips it when the left button is released inside the
 * widget or when space is pressed. Both user paths go through UserToggle, which repaints and emits
 * StatusChanged, while SetOn changes the state quietly. Painting reads only FOn, so any change
 * shows on the next repaint.
 */
#include "views/dashboard/instruments/ToggleSwitch.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

TToggleSwitch::TToggleSwitch(QWidget* parent) : QWidget(parent)
{
    // Strong focus lets the widget take focus by tab and by click, which keyPressEvent needs
    // before it can see the space key.
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(10, 10);
}

void TToggleSwitch::SetOn(bool on)
{
    // An unchanged state returns early, so there is no repaint. SetOn emits no signal on either
    // path.
    if (FOn == on)
        return;
    FOn = on;
    update();
}

void TToggleSwitch::UserToggle()
{
    FOn = !FOn;
    update();
    // The signal follows the state change, so a handler that reads On() sees the new state.
    emit StatusChanged();
}

void TToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm(font());
    // The height of one text line; "1" sits in a band of this height at the top and "0" in one at
    // the bottom.
    const int th = fm.height();
    const QColor text = palette().color(QPalette::WindowText);
    p.setPen(text);
    p.drawText(QRect(0, 0, width(), th), Qt::AlignCenter, QStringLiteral("1"));
    p.drawText(QRect(0, height() - th, width(), th), Qt::AlignCenter, QStringLiteral("0"));

    // A slot between the texts; the lever fills its upper or lower half.
    const int slotHeight = std::max(4, height() - 2 * th - 4);
    // The slot is half as wide as it is high, and never wider than the widget less 4. For a 40x80
    // widget with th = 16: slotHeight = max(4, 80 - 32 - 4) = 44 and slotWidth = max(4, min(36,
    // 22)) = 22.
    const int slotWidth = std::max(4, std::min(width() - 4, slotHeight / 2));
    const QRectF slot((width() - slotWidth) / 2.0, th + 2, slotWidth, slotHeight);
    p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
    p.setBrush(QColor(0x30, 0x30, 0x30));
    p.drawRoundedRect(slot, slotWidth / 4.0, slotWidth / 4.0);
    // The lever is inset 2 px and covers the upper half of the slot when on and the lower half
    // when off.
    const QRectF lever(slot.left() + 2, FOn ? slot.top() + 2 : slot.center().y(), slot.width() - 4,
                       slot.height() / 2 - 2);
    QLinearGradient gradient(lever.topLeft(), lever.bottomLeft());
    gradient.setColorAt(0, QColor(0xF0, 0xF0, 0xF0));
    gradient.setColorAt(1, QColor(0xA0, 0xA0, 0xA0));
    p.setBrush(gradient);
    p.drawRoundedRect(lever, slotWidth / 5.0, slotWidth / 5.0);
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void TToggleSwitch::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a release inside the rect flips the switch, so dragging off before releasing leaves the
    // state as it was.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        UserToggle();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void TToggleSwitch::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        UserToggle();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
