// Round instruments of the dashboard: the 270-degree gauge (a scale of steps
// with 4 sub-steps each from bottom left round to bottom right, a needle, the
// caption and the unit) and the compass (a rose of direction names over 0 to
// 360 degrees, a needle at the value, the caption below).
#pragma once

#include "views/dashboard/instruments/Instrument.h"

#include <QStringList>

#include <vector>

class TInstrumentGauge270 : public TInstrument {
    Q_OBJECT
public:
    static constexpr int SubSteps = 4;
    static constexpr double SweepDegrees = 270.0;

    explicit TInstrumentGauge270(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(150, 150); }
    // The ticks the scale draws at the current size.
    std::vector<TScaleTick> Ticks() const;
    // The needle's angle in degrees, counter-clockwise from three o'clock:
    // 225 at the start of the range, -45 at its end.
    double NeedleAngle() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double Radius() const;
    // Face, arc, ticks, labels, caption and unit: all but the needle.
    void PaintDial(QPainter& p, const QPointF& c, double r) const;
};

class TInstrumentCompass : public TInstrument {
    Q_OBJECT
public:
    explicit TInstrumentCompass(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(150, 160); }
    // The direction names round the rose, from north clockwise.
    QStringList Rose() const { return FRose; }
    // The rose as its names separated by ";" ("N;NE;E;SE;S;SW;W;NW").
    void SetRose(const QString& names);
    // The heading shown: the value brought into 0 <= heading < 360 (0 for a
    // value that is not finite).
    double Heading() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Face, ticks, direction names and caption: all but the needle.
    void PaintRose(QPainter& p, const QPointF& c, double r) const;

    QStringList FRose;
};
