/*
 * Puts a lamp in a dashboard item and keeps it in step with the item's stored properties. Loading
 * reads the caption, hint, values and colours, and passes the shown ones to the lamp. Each refresh
 * with a bound variable lights or darkens the lamp by LitBy on the element's raw value.
 */
#include "views/dashboard/instruments/FrameCanvasLED.h"

#include "modules/Ecu.h"
#include "tree/DbNumbers.h"
#include "tree/DbVar.h"
#include "tree/TextCodec.h"
#include "views/dashboard/instruments/Led.h"


TFrameCanvasLED::TFrameCanvasLED(QWidget* owner) : TFrameCanvas(owner, "FrameCanvasLED")
{
    SourceKind = 8;
    Transparent = true;
    DoubleClickEdits = true;
    FLed = new TLed;
    FLed->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The lamp gets the default colours here, so it is coloured before any load.
    FLed->SetColor(ToColor(ColorOn));
    FLed->SetColorOff(ToColor(ColorOff));
    SetInnerControl(FLed);
}

void TFrameCanvasLED::LoadProperties()
{
    Caption = ReadText("Caption", "");
    Hint = ReadText("Hint", "");
    ValueOn = ReadText("ValueOn", "");
    ValueOff = ReadText("ValueOff", "");
    ColorOn = ReadColor("ColorOn", DefaultColorOn);
    ColorOff = ReadColor("ColorOff", DefaultColorOff);
    FLed->SetCaption(Caption);
    FLed->setToolTip(ToQt(Hint));
    FLed->SetColor(ToColor(ColorOn));
    // Colours are passed to the lamp at load only; a later change to ColorOn or ColorOff reaches
    // it at the next load.
    FLed->SetColorOff(ToColor(ColorOff));
}

void TFrameCanvasLED::SaveProperties()
{
    WriteText("Caption", Caption);
    WriteText("Hint", Hint);
    WriteText("ValueOn", ValueOn);
    WriteText("ValueOff", ValueOff);
    WriteColor("ColorOn", ColorOn);
    WriteColor("ColorOff", ColorOff);
}

bool TFrameCanvasLED::LitBy(std::uint64_t raw) const
{
    if (ValueOn.empty())
        return raw != 0;
    // ValueOn is a 32-bit integer; the raw value is compared as a signed 64-bit one.
    return static_cast<std::int64_t>(raw) == static_cast<std::int64_t>(StrToIntDef(ValueOn, 1));
}

void TFrameCanvasLED::RefreshItem(std::uint64_t)
{
    // Unbound, the item returns without touching the lamp.
    if (BoundVar)
        FLed->SetLit(LitBy(BoundVar->GetRaw(BoundIndex)));
}
