/*
 * Drives a radio group or a combo box from a list of entries, each entry mapped to a value.
 * TFrameCanvasChoice fills Values from Items, or from the bound variable's enum text when Items is
 * empty, and finds the entry that holds a value. On a full refresh that is not part of RefreshAll,
 * each control rebuilds its entries; it then selects the entry matching the bound value truncated
 * to an integer. A user choice goes through Choose, which writes the value, runs OnChange and
 * refreshes everything.
 */
#include "views/dashboard/inputs/FrameCanvasChoices.h"

#include "modules/Ecu.h"
#include "tree/DbVar.h"
#include "tree/TextCodec.h"
#include "tree/WidgetUtils.h"
#include "views/dashboard/inputs/InputValues.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QMouseEvent>
#include <QPointer>

#include <string>

// ---- Radio group control ----------------------------------------------------------------

TMyRadioGroup::TMyRadioGroup(QWidget* parent) : TRadioGroup(parent)
{
    setMouseTracking(true);
}

void TMyRadioGroup::mouseMoveEvent(QMouseEvent* event)
{
    TRadioGroup::mouseMoveEvent(event);
    // The mouse callback is optional; without one, only the base handler runs.
    if (FMouseMove) {
        const QPoint at = event->position().toPoint();
        FMouseMove(this, event->buttons(), at.x(), at.y());
    }
}

// ---- Shared ------------------------------------------------------------------------------------

TFrameCanvasChoice::TFrameCanvasChoice(QWidget* owner, const char* formName) : TFrameCanvas(owner, formName)
{
    SourceKind = 3;
    setMinimumSize(0, 0);
}

int TFrameCanvasChoice::EntryOfValue(int value) const
{
    // With duplicate values the first entry wins; -1 when no entry holds the value.
    for (int i = 0; i < ValueCount; ++i)
        if (Values[static_cast<std::size_t>(i)] == value)
            return i;
    return -1;
}

void TFrameCanvasChoice::FillEntries(QWidget* control)
{
    std::string text = Items;
    if (text.empty() && BoundVar)
        text = BoundVar->Enum();
    // Zeroed first so that entries beyond ValueCount hold no stale values.
    Values.fill(0);
    ValueCount = FillItemsFromEnum(control, text, Values.data(), MaxValues);
}

void TFrameCanvasChoice::Choose(int index)
{
    QPointer<TFrameCanvasChoice> self(this);
    if (Editable) {
        // Example: with OnChange "Apply" and entry 2 chosen, the command run is "Apply 2".
        BoundVar->SetFloat(BoundIndex, Values[static_cast<std::size_t>(index)], true);
        if (!OnChange.empty())
            RunEvent(OnChange + " " + std::to_string(index));
    }
    // The command may have closed the window that showed the item.
    if (self)
        RefreshAll();
}

// ---- Radio group -------------------------------------------------------------------------------

TFrameCanvasRadioGroup::TFrameCanvasRadioGroup(QWidget* owner)
    : TFrameCanvasChoice(owner, "FrameCanvasRadioGroup"), FGroup(new TMyRadioGroup)
{
    SetInnerControl(FGroup);
    FGroup->SetMouseMove([this](QWidget* sender, Qt::MouseButtons buttons, int x, int y) {
        FrameMouseMove(sender, buttons, x, y);
    });
    // idClicked: the user's clicks, never the program's selection.
    connect(FGroup->Buttons(), &QButtonGroup::idClicked, this, [this] { Guarded([this] { RadioGroupClick(); }); });
}

void TFrameCanvasRadioGroup::LoadProperties()
{
    Caption = ReadText("Caption", "");
    ReadOnly = ReadBoolean("ReadOnly", false);
    Items = ReadText("Items", "");
    OnChange = ReadText("OnChange", "");
    FGroup->setTitle(ToQt(Caption));
    FGroup->setEnabled(!ReadOnly);
}

void TFrameCanvasRadioGroup::SaveProperties()
{
    WriteText("Caption", Caption);
    WriteBoolean("ReadOnly", ReadOnly);
    WriteText("Items", Items);
    WriteText("OnChange", OnChange);
}

void TFrameCanvasRadioGroup::RefreshItem(std::uint64_t stamp)
{
    if (stamp == 0 && !RefreshingAll) {
        FillEntries(FGroup);
        // New buttons: the design mode follows the mouse over them too.
        WatchControl(FGroup);
    }
    // On a periodic refresh only a read-only control follows the variable, so the user's pending
    // selection in an editable one is kept.
    if (!BoundVar || (stamp != 0 && !ReadOnly))
        return;
    int value = 0;
    // A value that does not truncate to an integer clears the selection (-1).
    const bool number = TruncToInt(Document->GetFloat(Source), value);
    FGroup->SetItemIndex(number ? EntryOfValue(value) : -1);
}

void TFrameCanvasRadioGroup::RadioGroupClick()
{
    const int index = FGroup->ItemIndex();
    if (Busy || index < 0 || index >= ValueCount || !BoundVar)
        return;
    Choose(index);
}

// ---- Combo box -----------------------------------------------------------------------------------

TFrameCanvasComboBox::TFrameCanvasComboBox(QWidget* owner)
    : TFrameCanvasChoice(owner, "FrameCanvasComboBox"), FCombo(new QComboBox)
{
    DoubleClickEdits = true;
    SetInnerControl(FCombo);
    // activated: the user's choices, never setCurrentIndex.
    connect(FCombo, &QComboBox::activated, this, [this] { Guarded([this] { ComboBoxChange(); }); });
}

void TFrameCanvasComboBox::LoadProperties()
{
    ReadOnly = ReadBoolean("ReadOnly", false);
    Items = ReadText("Items", "");
    OnChange = ReadText("OnChange", "");
    FCombo->setEnabled(!ReadOnly);
}

void TFrameCanvasComboBox::SaveProperties()
{
    WriteBoolean("ReadOnly", ReadOnly);
    WriteText("Items", Items);
    WriteText("OnChange", OnChange);
}

void TFrameCanvasComboBox::RefreshItem(std::uint64_t stamp)
{
    if (stamp == 0 && !RefreshingAll)
        FillEntries(FCombo);
    if (!BoundVar || (stamp != 0 && !ReadOnly))
        return;
    int value = 0;
    const bool number = TruncToInt(BoundVar->GetFloat(BoundIndex, true), value);
    FCombo->setCurrentIndex(number ? EntryOfValue(value) : -1);
}

void TFrameCanvasComboBox::ComboBoxChange()
{
    if (Busy || !BoundVar)
        return;
    const int index = FCombo->currentIndex();
    // A refused choice triggers RefreshAll, which puts back the selection the variable holds.
    if (ReadOnly || index < 0 || index >= ValueCount) {
        RefreshAll();
        return;
    }
    Choose(index);
}
