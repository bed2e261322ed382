/*
 * Draws the held bitmap either unscaled, copying only the exposed region at its own position, or
 * smoothly scaled over the whole widget, and turns mouse presses and moves into signals carrying
 * widget-local points before passing the events on to QWidget.
 */
#include "views/Image.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

TImage::TImage(QWidget* parent) : QWidget(parent)
{
    // Without mouse tracking, MouseMove would only be emitted while a button is held.
    setMouseTracking(true);
}

void TImage::SetBitmap(const QImage& bitmap)
{
    FBitmap = bitmap;
    if (FAutoSize)
        resize(FBitmap.isNull() ? QSize(0, 0) : FBitmap.size());
    // The size hint follows the bitmap, so layouts must be told it may have changed.
    updateGeometry();
    update();
}

void TImage::SetStretch(bool stretch)
{
    if (FStretch == stretch)
        return;
    FStretch = stretch;
    update();
}

void TImage::SetAutoSize(bool autoSize)
{
    FAutoSize = autoSize;
    if (FAutoSize)
        resize(FBitmap.isNull() ? QSize(0, 0) : FBitmap.size());
}

QSize TImage::sizeHint() const
{
    return FBitmap.isNull() ? QSize(0, 0) : FBitmap.size();
}

void TImage::paintEvent(QPaintEvent* event)
{
    if (FBitmap.isNull())
        return;
    QPainter painter(this);
    if (FStretch) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(rect(), FBitmap);
    } else {
        // The bitmap sits at the origin, so the exposed rectangle serves as both target and source
        // and only damaged pixels are copied.
        painter.drawImage(event->rect().topLeft(), FBitmap, event->rect());
    }
}

void TImage::mousePressEvent(QMouseEvent* event)
{
    emit MouseDown(event->button(), event->modifiers(), event->position().toPoint());
    QWidget::mousePressEvent(event);
}

void TImage::mouseMoveEvent(QMouseEvent* event)
{
    emit MouseMove(event->buttons(), event->modifiers(), event->position().toPoint());
    QWidget::mouseMoveEvent(event);
}
