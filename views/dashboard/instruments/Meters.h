// Meter instruments of the dashboard: a horizontal and a vertical scale with
// steps of 4 sub-steps each, coloured sectors along the scale and a pointer
// at the value; the caption and unit are written beside the scale.
#pragma once

#include "views/dashboard/instruments/Instrument.h"

#include <vector>

// A coloured stretch of a scale, in fractions of its length.
struct TScaleSector {
    double From = 0;
    double To = 0;
    QColor Color;
};

class TInstrumentMeter : public TInstrument {
    Q_OBJECT
public:
    static constexpr int SubSteps = 4;

    TInstrumentMeter(Qt::Orientation orientation, QWidget* parent);
    Qt::Orientation Orientation() const { return FOrientation; }
    const std::vector<TScaleSector>& Sectors() const { return FSectors; }
    void SetSectors(std::vector<TScaleSector> sectors);
    // The ticks the scale draws at the current size.
    std::vector<TScaleTick> Ticks() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The scale's length in pixels and its margins at the current size.
    int ScaleLength() const;
    int ScaleMargin() const;

    Qt::Orientation FOrientation;
    std::vector<TScaleSector> FSectors;
};

// Three sectors: lime, yellow and red.
class TInstrumentHMeter : public TInstrumentMeter {
    Q_OBJECT
public:
    explicit TInstrumentHMeter(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(200, 70); }
};

// Lime and yellow sectors.
class TInstrumentVMeter : public TInstrumentMeter {
    Q_OBJECT
public:
    explicit TInstrumentVMeter(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(80, 200); }
};
