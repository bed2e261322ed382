/*
 * Turns user input into clamped values. The keys and the wheel compute a target from the current
 * value and a step, and UserSetFraction maps a fraction onto the range. All of these end in
 * UserSetValue, which refuses NaN and empty ranges, clamps, stores, and emits ValueChanged only on
 * a real change.
 */
#include "views/dashboard/instruments/FloatInput.h"

#include <QKeyEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

TFloatInput::TFloatInput(QWidget* parent) : TInstrument(parent)
{
    // Keys work only with focus; this policy lets both tab and click give it.
    setFocusPolicy(Qt::StrongFocus);
}

bool TFloatInput::UserSetValue(double value)
{
    const TInstrumentSettings& s = Settings();
    if (Position().Empty || std::isnan(value))
        return false;
    // From may be the larger end, so the bounds are ordered first, as std::clamp needs low not
    // above high.
    const double low = std::min(s.ValueFrom, s.ValueTo);
    const double high = std::max(s.ValueFrom, s.ValueTo);
    const float v = ToSingle(std::clamp(value, low, high));
    // The comparison is made after rounding to float, so a step too small to change the stored
    // float emits nothing.
    if (v == Value())
        return false;
    SetValue(v);
    emit ValueChanged();
    return true;
}

bool TFloatInput::UserSetFraction(double fraction)
{
    const TInstrumentSettings& s = Settings();
    const double f = std::clamp(fraction, 0.0, 1.0);
    // On From 10, To 0, fraction 0.5 gives 5, and fraction 0 gives 10: fractions always count from
    // From.
    return UserSetValue(s.ValueFrom + (s.ValueTo - s.ValueFrom) * f);
}

double TFloatInput::SmallStep() const
{
    // This is signed: with From above To, the up keys move towards To, that is, to lower numbers.
    return (Settings().ValueTo - Settings().ValueFrom) / 100.0;
}

double TFloatInput::LargeStep() const
{
    return (Settings().ValueTo - Settings().ValueFrom) / 10.0;
}

void TFloatInput::keyPressEvent(QKeyEvent* event)
{
    const double v = Value();
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right:
        UserSetValue(v + SmallStep());
        break;
    case Qt::Key_Down:
    case Qt::Key_Left:
        UserSetValue(v - SmallStep());
        break;
    case Qt::Key_PageUp:
        UserSetValue(v + LargeStep());
        break;
    case Qt::Key_PageDown:
        UserSetValue(v - LargeStep());
        break;
    case Qt::Key_Home:
        UserSetFraction(0);
        break;
    case Qt::Key_End:
        UserSetFraction(1);
        break;
    default:
        TInstrument::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TFloatInput::wheelEvent(QWheelEvent* event)
{
    // A notch is 120 units; integer division drops smaller deltas, and the event is accepted
    // either way.
    const int notches = event->angleDelta().y() / 120;
    if (notches != 0)
        UserSetValue(Value() + notches * SmallStep());
    event->accept();
}
