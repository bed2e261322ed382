// The dashboard's float dial: a round knob turned over 270 degrees of the
// range of its settings, with a scale of steps round it, scale text, the
// caption below, the value in the middle (with ShowValue) and a round pointer
// of 8 pixels on the knob. The user turns it by dragging round the centre,
// with the wheel or with the keys of TFloatInput.
#pragma once

#include "views/dashboard/instruments/FloatInput.h"

#include <vector>

class TFloatDial : public TFloatInput {
    Q_OBJECT
public:
    static constexpr double SweepDegrees = 270.0;
    static constexpr int PointerSize = 8;

    explicit TFloatDial(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(140, 150); }

    // The knob's centre and radius at the current size.
    QPointF Centre() const;
    double KnobRadius() const;
    // The pointer's angle in degrees, counter-clockwise from three o'clock:
    // 225 at the start of the range, -45 at its end.
    double PointerAngle() const;
    // The ticks the scale draws at the current size.
    std::vector<TScaleTick> Ticks() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double OuterRadius() const;
    double LabelWidth() const;
    void TurnTo(const QPointF& at);

    bool FDragging = false;
};
