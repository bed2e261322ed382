/*
 * Holds an instrument's settings and value and turns them into text, scale positions and repaints.
 * Each setter returns early when nothing changed; otherwise it refreshes the optional tooltip and
 * schedules a repaint, and a settings change also drops the cached face. PaintFace keeps the
 * static part of a drawing in a pixmap. That pixmap is redrawn only after InvalidateFace, which
 * size, font, palette and style changes call, or when the device pixel ratio differs.
 */
#include "views/dashboard/instruments/Instrument.h"

#include "tree/TextCodec.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstring>

TInstrument::TInstrument(QWidget* parent) : QWidget(parent)
{
}

void TInstrument::SetSettings(const TInstrumentSettings& settings)
{
    // Equal settings cause no repaint and keep the cached face.
    if (FSettings == settings)
        return;
    FSettings = settings;
    InvalidateFace();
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
    // The font is only ever made smaller: a pixel-sized font is compared by its pixel size, a
    // point-sized one by its metrics height. Height 40 with share 0.25 asks for 10 pixels, and
    // never fewer than 6.
    if (f.pixelSize() > 0 ? f.pixelSize() > pixels : QFontMetrics(f).height() > pixels)
        f.setPixelSize(pixels);
    return f;
}

void TInstrument::UpdateHint()
{
    if (FShowsValueHint)
        setToolTip(ValueWithUnit());
}

void TInstrument::PaintFace(QPainter& painter, const std::function<void(QPainter&)>& draw)
{
    // A page of round instruments redrawing their scales and labels on every
    // value would spend its refresh on text; only the needle moves.
    const qreal ratio = devicePixelRatioF();
    // The face is redrawn when missing or when the size or the screen scale changed; a 100 by 80
    // widget at ratio 2 needs a 200 by 160 pixmap.
    if (FFace.isNull() || FFace.size() != size() * ratio || FFace.devicePixelRatio() != ratio) {
        FFace = QPixmap(size() * ratio);
        FFace.setDevicePixelRatio(ratio);
        // The face starts transparent, so the widget's background shows through wherever the face
        // draws nothing.
        FFace.fill(Qt::transparent);
        QPainter face(&FFace);
        face.setRenderHint(QPainter::Antialiasing);
        face.setFont(font());
        draw(face);
    }
    painter.drawPixmap(0, 0, FFace);
}

void TInstrument::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        // The cached face was drawn with the old font, colours or style.
        InvalidateFace();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

void TInstrument::resizeEvent(QResizeEvent* event)
{
    // The face is sized to the widget, so a new size needs a new one.
    InvalidateFace();
    QWidget::resizeEvent(event);
}
