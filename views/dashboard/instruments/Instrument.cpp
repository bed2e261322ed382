#include "views/dashboard/instruments/Instrument.h"

#include "tree/TextCodec.h"

#include <QFontMetrics>

#include <algorithm>
#include <cstring>

TInstrument::TInstrument(QWidget* parent) : QWidget(parent)
{
}

void TInstrument::SetSettings(const TInstrumentSettings& settings)
{
    if (FSettings == settings)
        return;
    FSettings = settings;
    UpdateHint();
    update();
}

void TInstrument::SetValue(float value)
{
    // Bitwise: a NaN shown once must not repaint on every refresh, and -0 is
    // shown as it is written.
    if (std::memcmp(&FValue, &value, sizeof value) == 0)
        return;
    FValue = value;
    UpdateHint();
    update();
}

QString TInstrument::ValueText() const
{
    return ToQt(InstrumentValueText(FSettings.ValueFormat, FValue));
}

QString TInstrument::ValueWithUnit() const
{
    QString text = ValueText();
    if (!FSettings.ValueUnit.empty())
        text += QLatin1Char(' ') + ToQt(FSettings.ValueUnit);
    return text;
}

TScalePosition TInstrument::Position() const
{
    return ScalePosition(FSettings.ValueFrom, FSettings.ValueTo, FValue);
}

void TInstrument::SetShowsValueHint(bool on)
{
    FShowsValueHint = on;
    UpdateHint();
}

QString TInstrument::ScaleText(double value) const
{
    return ToQt(InstrumentValueText(FSettings.ValueFormat, value));
}

QFont TInstrument::FittedFont(int height, double share) const
{
    QFont f = font();
    const int pixels = std::max(6, static_cast<int>(height * share));
    if (f.pixelSize() > 0 ? f.pixelSize() > pixels : QFontMetrics(f).height() > pixels)
        f.setPixelSize(pixels);
    return f;
}

void TInstrument::UpdateHint()
{
    if (FShowsValueHint)
        setToolTip(ValueWithUnit());
}
