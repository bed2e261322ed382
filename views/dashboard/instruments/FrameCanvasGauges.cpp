/*
 * Connects the dashboard's display items to their instruments. Each kind passes a new instrument,
 * a form name and a bit set of stored properties to the shared constructor. Loading reads just
 * those properties into the instrument's settings and saving writes them back. On each refresh
 * ReadValue is asked for a number, and the instrument is updated only when it gives one. ReadValue
 * converts the bound element to float, with the 270-degree gauge scaling it by Gain and the
 * horizontal meter reading its Source by path instead.
 */
#include "views/dashboard/instruments/FrameCanvasGauges.h"

#include "modules/Ecu.h"
#include "tree/DbVar.h"
#include "views/dashboard/instruments/Bars.h"
#include "views/dashboard/instruments/Meters.h"
#include "views/dashboard/instruments/RoundGauges.h"
#include "views/dashboard/instruments/ValueInd.h"

// ---- Shared -----------------------------------------------------------------------

TFrameCanvasGauge::TFrameCanvasGauge(QWidget* owner, const char* formName, TInstrument* instrument,
                                     unsigned properties, const char* defaultFormat)
    : TFrameCanvas(owner, formName), FInstrument(instrument), FProperties(properties), FDefaultFormat(defaultFormat)
{
    SourceKind = 8;
    DoubleClickEdits = true;
    // An item that is never loaded still formats its values by the kind's default format.
    TInstrumentSettings s;
    s.ValueFormat = FDefaultFormat;
    FInstrument->SetSettings(s);
    SetInnerControl(FInstrument);
}

void TFrameCanvasGauge::LoadProperties()
{
    // This starts from the current settings, so any property a kind lacks keeps what it had; a
    // missing From and To read 0 and give the 0-to-0 range.
    TInstrumentSettings s = FInstrument->Settings();
    if (FProperties & gpCaption)
        s.Name1 = ReadText("Caption", "");
    if (FProperties & gpFrom)
        s.ValueFrom = ReadReal("From", 0);
    if (FProperties & gpTo)
        s.ValueTo = ReadReal("To", 0);
    if (FProperties & gpUnit)
        s.ValueUnit = ReadText("Unit", "");
    if (FProperties & gpFormat)
        s.ValueFormat = ReadText("Format", FDefaultFormat);
    if (FProperties & gpShowValue)
        s.ShowValue = ReadBoolean("ShowValue", false);
    if (FProperties & gpSteps)
        s.Steps = ReadInt("Steps", 0);
    // SetSettings repaints only when something differs.
    FInstrument->SetSettings(s);
}

void TFrameCanvasGauge::SaveProperties()
{
    // The same bits, in the same order, as the loading.
    const TInstrumentSettings& s = FInstrument->Settings();
    if (FProperties & gpCaption)
        WriteText("Caption", s.Name1);
    if (FProperties & gpFrom)
        WriteReal("From", s.ValueFrom);
    if (FProperties & gpTo)
        WriteReal("To", s.ValueTo);
    if (FProperties & gpUnit)
        WriteText("Unit", s.ValueUnit);
    if (FProperties & gpFormat)
        WriteText("Format", s.ValueFormat);
    if (FProperties & gpShowValue)
        WriteBoolean("ShowValue", s.ShowValue);
    if (FProperties & gpSteps)
        WriteInt("Steps", s.Steps);
}

void TFrameCanvasGauge::RefreshItem(std::uint64_t)
{
    float value = 0;
    // A false result leaves the instrument showing its last value; the stamp is not used.
    if (ReadValue(value))
        FInstrument->SetValue(value);
}

bool TFrameCanvasGauge::ReadValue(float& value)
{
    if (!BoundVar)
        return false;
    // The element is read as a double and brought to single precision for the instrument.
    value = ToSingle(BoundVar->GetFloat(BoundIndex, true));
    return true;
}

// ---- Kinds --------------------------------------------------------------------------

namespace {

// Caption, From, To, Unit and Format; the bar removes Caption, and the other kinds add ShowValue
// or Steps.
constexpr unsigned kScaleProperties = TFrameCanvasGauge::gpCaption | TFrameCanvasGauge::gpFrom |
                                      TFrameCanvasGauge::gpTo | TFrameCanvasGauge::gpUnit |
                                      TFrameCanvasGauge::gpFormat;

} // namespace

TFrameCanvasBar::TFrameCanvasBar(QWidget* owner)
    : TFrameCanvasGauge(owner, "FrameCanvasBar", new TInstrumentBar, kScaleProperties & ~gpCaption)
{
}

TFrameCanvasHBar::TFrameCanvasHBar(QWidget* owner)
    : TFrameCanvasGauge(owner, "FrameCanvasHBar", new TInstrumentHBar, kScaleProperties | gpShowValue)
{
}

TFrameCanvasVBar::TFrameCanvasVBar(QWidget* owner)
    : TFrameCanvasGauge(owner, "FrameCanvasVBar", new TInstrumentVBar, kScaleProperties | gpShowValue)
{
}

TFrameCanvasHMeter::TFrameCanvasHMeter(QWidget* owner)
    : TFrameCanvasGauge(owner, "FrameCanvasHMeter", new TInstrumentHMeter, kScaleProperties | gpSteps)
{
}

// By path on every refresh, whatever the binding found at load: a Source
// that names nothing shows 0.
bool TFrameCanvasHMeter::ReadValue(float& value)
{
    value = ToSingle(Document->GetFloat(Source));
    return true;
}

TFrameCanvasVMeter::TFrameCanvasVMeter(QWidget* owner)
    : TFrameCanvasGauge(owner, "FrameCanvasVMeter", new TInstrumentVMeter, kScaleProperties | gpSteps)
{
}

TFrameCanvasGauge270::TFrameCanvasGauge270(QWidget* owner)
    : TFrameCanvasGauge(owner, "FrameCanvasGauge270", new TInstrumentGauge270, kScaleProperties | gpSteps)
{
}

void TFrameCanvasGauge270::LoadProperties()
{
    TFrameCanvasGauge::LoadProperties();
    // Gain is read after the shared properties, defaulting to 1 when absent.
    Gain = ReadReal("Gain", 1);
}

void TFrameCanvasGauge270::SaveProperties()
{
    TFrameCanvasGauge::SaveProperties();
    WriteReal("Gain", Gain);
}

bool TFrameCanvasGauge270::ReadValue(float& value)
{
    if (!BoundVar)
        return false;
    // Scaled in double before the conversion: Gain 2 turns a reading of 1.5 into 3.
    value = ToSingle(BoundVar->GetFloat(BoundIndex, true) * Gain);
    return true;
}

TFrameCanvasCompass::TFrameCanvasCompass(QWidget* owner)
    : TFrameCanvasGauge(owner, "FrameCanvasCompass", new TInstrumentCompass, gpCaption)
{
}

TFrameCanvasValueInd::TFrameCanvasValueInd(QWidget* owner)
    : TFrameCanvasGauge(owner, "FrameCanvasValueInd", new TInstrumentValueInd, gpCaption | gpUnit | gpFormat, "0")
{
    SourceKind = 3;
}
