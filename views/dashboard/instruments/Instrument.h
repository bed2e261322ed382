// The base of the dashboard's instruments: widgets painted with QPainter that
// show one 32-bit value against the settings their item gives them.
//
// The dashboard items (views/dashboard) set Settings and Value on the main
// thread; painting happens on the next paint event. An instrument never
// reports a value the program sets: only the input instruments (sliders,
// dial, switch) emit a change signal, and only for user input.
//
// Instruments that show their value as a hint (bars, meters, the round gauges)
// set their tooltip to the value text whenever the value or the settings
// change.
#pragma once

#include "views/dashboard/instruments/InstrumentScale.h"

#include <QPixmap>
#include <QWidget>

#include <functional>

class TInstrument : public QWidget {
    Q_OBJECT
public:
    explicit TInstrument(QWidget* parent = nullptr);

    const TInstrumentSettings& Settings() const { return FSettings; }
    void SetSettings(const TInstrumentSettings& settings);

    float Value() const { return FValue; }
    // Shows a value; never emits anything.
    void SetValue(float value);

    // The value through the format mask, and the same followed by the unit.
    QString ValueText() const;
    QString ValueWithUnit() const;
    // Where the value stands on the scale of the settings.
    TScalePosition Position() const;

protected:
    // Bars, meters and the round gauges show the value as their hint.
    void SetShowsValueHint(bool on);
    // The text of a scale value (the value's format mask).
    QString ScaleText(double value) const;
    // The base of text heights: the widget's font, scaled down for small
    // instruments so that the texts stay inside.
    QFont FittedFont(int height, double share) const;
    // Paints the part of the picture that does not follow the value (face,
    // scale, labels): `draw` paints it into a picture of the widget's size
    // (antialiased, in the widget's font) when the size, the settings, the
    // font, the palette or the style changed, else the kept picture is used.
    // Kinds whose face depends on more call InvalidateFace when it changes.
    void PaintFace(QPainter& painter, const std::function<void(QPainter&)>& draw);
    void InvalidateFace() { FFace = QPixmap(); }

    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateHint();

    QPixmap FFace;

    TInstrumentSettings FSettings;
    float FValue = 0;
    bool FShowsValueHint = false;
};
