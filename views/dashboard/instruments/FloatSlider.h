// The dashboard's float slider, horizontal or vertical: a thumb on a track
// over the range of its settings, the caption and unit above it and the scale
// text along it. The user drags or clicks the thumb or uses the keys of
// TFloatInput; a vertical slider has its start at the bottom.
#pragma once

#include "views/dashboard/instruments/FloatInput.h"

class TFloatSlider : public TFloatInput {
    Q_OBJECT
public:
    explicit TFloatSlider(Qt::Orientation orientation, QWidget* parent = nullptr);
    Qt::Orientation Orientation() const { return FOrientation; }
    QSize sizeHint() const override;

    // The track between the thumb's end positions, in widget coordinates.
    QRect Track() const;
    // The thumb's centre along the track for the shown value.
    QPoint ThumbCentre() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void DragTo(const QPoint& at);

    Qt::Orientation FOrientation;
    bool FDragging = false;
};
