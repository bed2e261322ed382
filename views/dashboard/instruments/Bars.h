// Bar instruments of the dashboard: the plain bar (value and unit written
// inside it) and the horizontal and vertical bars with caption, unit,
// optional value and an overflow mark that lights while the value lies
// outside the range.
#pragma once

#include "views/dashboard/instruments/Instrument.h"

// A bar filled to the value, with the value and unit written inside.
class TInstrumentBar : public TInstrument {
    Q_OBJECT
public:
    explicit TInstrumentBar(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(120, 20); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A bar with the caption, the unit and (with ShowValue) the value, and an
// overflow mark at its end.
class TInstrumentLinearBar : public TInstrument {
    Q_OBJECT
public:
    TInstrumentLinearBar(Qt::Orientation orientation, QWidget* parent);
    Qt::Orientation Orientation() const { return FOrientation; }
    // The overflow mark is lit: the value lies outside the range.
    bool Overflow() const;
    void SetColors(const QColor& bar, const QColor& background);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation FOrientation;
    QColor FBar;
    QColor FBackground;
};

class TInstrumentHBar : public TInstrumentLinearBar {
    Q_OBJECT
public:
    explicit TInstrumentHBar(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(160, 50); }
};

// Lime on black.
class TInstrumentVBar : public TInstrumentLinearBar {
    Q_OBJECT
public:
    explicit TInstrumentVBar(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(60, 160); }
};
