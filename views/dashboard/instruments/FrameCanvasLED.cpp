#include "views/dashboard/instruments/FrameCanvasLED.h"

#include "modules/Ecu.h"
#include "tree/DbNumbers.h"
#include "tree/DbVar.h"
#include "tree/TextCodec.h"
#include "views/dashboard/instruments/Led.h"

#include <QApplication>
#include <QPalette>

QColor ColorFromStored(std::uint32_t value)
{
    if (value & 0x80000000u) {
        // The system colours the stored pages use, by their index.
        const QPalette palette = QApplication::palette();
        switch (value & 0xFF) {
        case 0x05: return palette.color(QPalette::Base);        // window
        case 0x08: return palette.color(QPalette::Text);        // window text
        case 0x0D: return palette.color(QPalette::Highlight);   // highlight
        case 0x0E: return palette.color(QPalette::HighlightedText);
        case 0x10: return palette.color(QPalette::Dark);        // button shadow
        case 0x12: return palette.color(QPalette::ButtonText);  // button text
        case 0x14: return palette.color(QPalette::Light);       // button highlight
        case 0x18: return palette.color(QPalette::ToolTipBase); // info background
        default: return palette.color(QPalette::Button);        // button face and the rest
        }
    }
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

TFrameCanvasLED::TFrameCanvasLED(QWidget* owner) : TFrameCanvas(owner, "FrameCanvasLED")
{
    SourceKind = 8;
    Transparent = true;
    DoubleClickEdits = true;
    FLed = new TLed;
    FLed->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    FLed->SetColor(ColorFromStored(ColorOn));
    FLed->SetColorOff(ColorFromStored(ColorOff));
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
    FLed->SetColor(ColorFromStored(ColorOn));
    FLed->SetColorOff(ColorFromStored(ColorOff));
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
    if (BoundVar)
        FLed->SetLit(LitBy(BoundVar->GetRaw(BoundIndex)));
}
