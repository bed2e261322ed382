// The base of the dashboard's float input instruments (sliders and dial): a
// value on the range of the settings that the user changes with the mouse and
// with the arrow, page, home and end keys.
//
// ValueChanged is emitted for user input only, after the value changed; the
// program's SetValue never emits. A range of 0 to 0 (a new item) takes no
// input.
#pragma once

#include "views/dashboard/instruments/Instrument.h"

class TFloatInput : public TInstrument {
    Q_OBJECT
public:
    explicit TFloatInput(QWidget* parent = nullptr);

    // A user's change: the value brought into the range, shown, and
    // ValueChanged emitted when it differs from the old one. Returns whether
    // it changed. The widgets call it for mouse and keys; tests call it as the
    // user.
    bool UserSetValue(double value);
    // A user's change to a fraction of the range (0 at From, 1 at To).
    bool UserSetFraction(double fraction);

    // The steps of the arrow keys and the page keys: a hundredth and a tenth
    // of the range.
    double SmallStep() const;
    double LargeStep() const;

signals:
    void ValueChanged();

protected:
    // Up and right arrows move towards To, down and left towards From, by a
    // small step; the page keys by a large one; Home and End go to the ends.
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};
