/*
 * Binds the float slider, dial and toggle switch instruments to a document value. Each constructor
 * marks the item with SourceKind 7, allows double-click editing, hosts the instrument as its inner
 * control and routes the instrument's change signal through Guarded into the item's handler. Start
 * and full refreshes (stamp 0) push the stored value into the control. The handlers write back
 * only when Editable and then re-read what was stored under a TBusyOn guard, so a change signal
 * the control raises meanwhile returns at once. Scale properties go through the shared ReadScale
 * and WriteScale pair, with the dial adding ShowValue and Steps.
 */
#include "views/dashboard/inputs/FrameCanvasCursors.h"

#include "modules/Ecu.h"
#include "tree/DbFormat.h"
#include "tree/DbVar.h"
#include "views/dashboard/inputs/InputValues.h"
#include "views/dashboard/instruments/FloatDial.h"
#include "views/dashboard/instruments/FloatSlider.h"
#include "views/dashboard/instruments/ToggleSwitch.h"

#include <QPointer>

#include <string>

namespace {

// Sets a flag for the lifetime of the guard, restoring what it was.
class TBusyOn {
public:
    // Keeps the flag's earlier value before raising it, so a nested guard restores the state it
    // found instead of clearing a flag an outer guard still holds.
    explicit TBusyOn(bool& flag) : FFlag(flag), FWas(flag) { FFlag = true; }
    ~TBusyOn() { FFlag = FWas; }
    TBusyOn(const TBusyOn&) = delete;
    TBusyOn& operator=(const TBusyOn&) = delete;

private:
    bool& FFlag;
    bool FWas;
};

// The settings of a float input from its stored properties.
TInstrumentSettings ReadScale(const TFrameCanvas& item, TInstrumentSettings s, bool dial)
{
    // Starts from the instrument's current settings, so fields that are not stored as properties
    // keep their values; only a dial reads ShowValue and Steps.
    s.Name1 = item.ReadText("Caption", "");
    s.ValueFrom = item.ReadReal("From", 0);
    s.ValueTo = item.ReadReal("To", 0);
    s.ValueUnit = item.ReadText("Unit", "");
    s.ValueFormat = item.ReadText("Format", "");
    if (dial) {
        s.ShowValue = item.ReadBoolean("ShowValue", false);
        s.Steps = item.ReadInt("Steps", 0);
    }
    return s;
}

// Writes the keys in the order ReadScale reads them; with dial false, as for the sliders,
// ShowValue and Steps are not written at all.
void WriteScale(TFrameCanvas& item, const TInstrumentSettings& s, bool dial)
{
    item.WriteText("Caption", s.Name1);
    item.WriteReal("From", s.ValueFrom);
    item.WriteReal("To", s.ValueTo);
    item.WriteText("Unit", s.ValueUnit);
    item.WriteText("Format", s.ValueFormat);
    if (dial) {
        item.WriteBoolean("ShowValue", s.ShowValue);
        item.WriteInt("Steps", s.Steps);
    }
}

} // namespace

// ---- Sliders ---------------------------------------------------------------------------

TFrameCanvasSlider::TFrameCanvasSlider(QWidget* owner, const char* formName, Qt::Orientation orientation)
    : TFrameCanvas(owner, formName), FSlider(new TFloatSlider(orientation))
{
    SourceKind = 7;
    DoubleClickEdits = true;
    SetInnerControl(FSlider);
    connect(FSlider, &TFloatInput::ValueChanged, this, [this] { Guarded([this] { SliderValueChange(); }); });
}

void TFrameCanvasSlider::LoadProperties()
{
    FSlider->SetSettings(ReadScale(*this, FSlider->Settings(), false));
    OnChange = ReadText("OnChange", "");
}

void TFrameCanvasSlider::SaveProperties()
{
    WriteScale(*this, FSlider->Settings(), false);
    WriteText("OnChange", OnChange);
}

void TFrameCanvasSlider::StartItem()
{
    // Reads by the Source path, not through BoundVar, so a slider with no bound variable still
    // shows the document's value at Start.
    FSlider->SetValue(ToSingle(Document->GetFloat(Source)));
}

// Full refreshes only: a slider that kept its Start value showed a value the
// document no longer held once another tab, a script or a read changed it.
void TFrameCanvasSlider::RefreshItem(std::uint64_t stamp)
{
    if (stamp == 0)
        StartItem();
}

void TFrameCanvasSlider::SliderValueChange()
{
    // Busy is raised while the program itself sets the slider, as in the TBusyOn block below, so
    // only a user's change goes on from here.
    if (Busy || !BoundVar)
        return;
    // The general float text with the process's decimal separator, which the
    // variable reads back with either separator.
    if (Editable)
        BoundVar->SetText(FloatToStr(FSlider->Value()), BoundIndex);
    {
        // Shows what the variable holds after its limits and rounding, and
        // snaps back when nothing was written.
        TBusyOn busy(Busy);
        // Under Busy, a ValueChanged that this SetValue raises comes back into this handler and
        // returns at once instead of writing a second time.
        FSlider->SetValue(ToSingle(BoundVar->GetFloat(BoundIndex, true)));
    }
    // A set OnChange replaces the page refresh rather than preceding it. The argument is the
    // read-back value truncated toward zero and clamped into int range: 12.7 gives 12 and -3.9
    // gives -3.
    if (OnChange.empty())
        RefreshAll();
    else
        RunEvent(OnChange + " " + std::to_string(TruncClamped(FSlider->Value())));
}

TFrameCanvasVSlider::TFrameCanvasVSlider(QWidget* owner)
    : TFrameCanvasSlider(owner, "FrameCanvasVSlider", Qt::Vertical)
{
}

TFrameCanvasHSlider::TFrameCanvasHSlider(QWidget* owner)
    : TFrameCanvasSlider(owner, "FrameCanvasHSlider", Qt::Horizontal)
{
}

// ---- Dial ----------------------------------------------------------------------------------

TFrameCanvasDial::TFrameCanvasDial(QWidget* owner) : TFrameCanvas(owner, "FrameCanvasDial"), FDial(new TFloatDial)
{
    SourceKind = 7;
    DoubleClickEdits = true;
    SetInnerControl(FDial);
    connect(FDial, &TFloatInput::ValueChanged, this, [this] { Guarded([this] { AbDialValueChanged(); }); });
}

void TFrameCanvasDial::LoadProperties()
{
    FDial->SetSettings(ReadScale(*this, FDial->Settings(), true));
}

void TFrameCanvasDial::SaveProperties()
{
    WriteScale(*this, FDial->Settings(), true);
}

void TFrameCanvasDial::StartItem()
{
    // Reads through the bound variable with the same true flag the handler's SetFloat uses, so an
    // unbound dial keeps whatever value it already had.
    if (BoundVar)
        FDial->SetValue(ToSingle(BoundVar->GetFloat(BoundIndex, true)));
}

void TFrameCanvasDial::RefreshItem(std::uint64_t stamp)
{
    if (stamp == 0)
        StartItem();
}

void TFrameCanvasDial::AbDialValueChanged()
{
    if (Busy || !BoundVar)
        return;
    // Unlike the sliders, the dial does not read the value back under Busy; it shows the stored
    // value only once a full refresh reaches StartItem.
    if (Editable)
        BoundVar->SetFloat(BoundIndex, FDial->Value(), true);
    RefreshAll();
}

// ---- Switch ----------------------------------------------------------------------------------

TFrameCanvasSwitch::TFrameCanvasSwitch(QWidget* owner)
    : TFrameCanvas(owner, "FrameCanvasSwitch"), FSwitch(new TToggleSwitch)
{
    SourceKind = 7;
    DoubleClickEdits = true;
    SetInnerControl(FSwitch);
    connect(FSwitch, &TToggleSwitch::StatusChanged, this, [this] { Guarded([this] { AbToggleSwitchStatusChanged(); }); });
}

void TFrameCanvasSwitch::StartItem()
{
    // Any nonzero raw value counts as on, e.g. 2 or -1. The path read means a switch needs a
    // document but no bound variable.
    FSwitch->SetOn(Document->GetRaw(Source) != 0);
}

void TFrameCanvasSwitch::RefreshItem(std::uint64_t stamp)
{
    if (stamp == 0)
        StartItem();
}

void TFrameCanvasSwitch::AbToggleSwitchStatusChanged()
{
    // Checks Document rather than BoundVar because both the write and the read-back go by the
    // Source path.
    if (Busy || !Document)
        return;
    if (Editable)
        Document->SetInteger(Source, FSwitch->On() ? 1 : 0);
    // The raw value read back snaps the switch to what the document holds, e.g. back off when
    // nothing was written because the item is not Editable; Busy makes any StatusChanged this
    // raises return at once.
    TBusyOn busy(Busy);
    FSwitch->SetOn(Document->GetRaw(Source) != 0);
}
