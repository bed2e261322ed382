#include "views/dashboard/inputs/FrameCanvasInputs.h"

#include "modules/Ecu.h"
#include "tree/DbVar.h"
#include "tree/TextCodec.h"
#include "views/dashboard/inputs/InputValues.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>

#include <cstdint>

// ---- Check box ---------------------------------------------------------------------------

TFrameCanvasCheckBox::TFrameCanvasCheckBox(QWidget* owner)
    : TFrameCanvas(owner, "FrameCanvasCheckBox"), FCheckBox(new QCheckBox)
{
    SourceKind = 7;
    SetInnerControl(FCheckBox);
    // clicked: the user's clicks and keys, never setChecked.
    connect(FCheckBox, &QCheckBox::clicked, this, [this] { Guarded([this] { CheckBoxClick(); }); });
}

void TFrameCanvasCheckBox::LoadProperties()
{
    Caption = ReadText("Caption", "");
    OnCheck = ReadText("OnCheck", "");
    OnUncheck = ReadText("OnUncheck", "");
    ValueOn = ReadText("ValueOn", "");
    ValueOff = ReadText("ValueOff", "");
    FCheckBox->setText(ToQt(Caption));
}

void TFrameCanvasCheckBox::SaveProperties()
{
    WriteText("Caption", Caption);
    WriteText("OnCheck", OnCheck);
    WriteText("OnUncheck", OnUncheck);
    WriteText("ValueOn", ValueOn);
    WriteText("ValueOff", ValueOff);
}

void TFrameCanvasCheckBox::RefreshItem(std::uint64_t)
{
    if (!BoundVar)
        return;
    bool checked = false;
    if (!ValueOn.empty() || !ValueOff.empty()) {
        const std::string text = BoundVar->GetText(BoundIndex, 4, 0);
        checked = !ValueOn.empty() ? text == ValueOn : text != ValueOff;
    } else {
        int value = 0;
        checked = TruncToInt(BoundVar->GetFloat(BoundIndex, true), value) && value != 0;
    }
    FCheckBox->setChecked(checked);
}

void TFrameCanvasCheckBox::CheckBoxClick()
{
    if (Busy || !BoundVar)
        return;
    const bool checked = FCheckBox->isChecked();
    QPointer<TFrameCanvasCheckBox> self(this);
    if (Editable) {
        if (ValueOn.empty() && ValueOff.empty())
            BoundVar->SetText(checked ? "1" : "0", BoundIndex);
        else if (checked && !ValueOn.empty())
            BoundVar->SetText(ValueOn, BoundIndex);
        else if (!checked && !ValueOff.empty())
            BoundVar->SetText(ValueOff, BoundIndex);
        RunEvent(checked ? OnCheck : OnUncheck);
    }
    // The command may have closed the window that showed the item.
    if (self)
        RefreshAll();
}

// ---- Edit box ----------------------------------------------------------------------------------

TFrameCanvasEdit::TFrameCanvasEdit(QWidget* owner) : TFrameCanvas(owner, "FrameCanvasEdit"), FEdit(new QLineEdit)
{
    SourceKind = 3;
    setMinimumSize(0, 0);
    DoubleClickEdits = true;
    SetInnerControl(FEdit);
    connect(FEdit, &QLineEdit::textChanged, this, &TFrameCanvasEdit::EditChange);
    // Enter, and leaving the box (which also follows Enter: the second finds
    // nothing pending).
    connect(FEdit, &QLineEdit::returnPressed, this, [this] { Guarded([this] { CommitEdits(); }); });
    connect(FEdit, &QLineEdit::editingFinished, this, [this] { Guarded([this] { CommitEdits(); }); });
}

void TFrameCanvasEdit::LoadProperties()
{
    ReadOnly = ReadBoolean("ReadOnly", false);
    FEdit->setReadOnly(ReadOnly);
}

void TFrameCanvasEdit::SaveProperties()
{
    WriteBoolean("ReadOnly", ReadOnly);
}

void TFrameCanvasEdit::EditChange()
{
    if (!Busy)
        EditPending = true;
}

void TFrameCanvasEdit::RefreshItem(std::uint64_t stamp)
{
    // An editable box keeps what the user types through periodic refreshes,
    // and through full ones while the typing is not committed: a script's
    // refresh must not take it from under the user's hands.
    if (BoundVar && ((stamp == 0 && !EditPending) || FEdit->isReadOnly()))
        FEdit->setText(ToQt(BoundVar->GetText(BoundIndex, 2, 0)));
}

void TFrameCanvasEdit::CommitEdits()
{
    if (!BoundVar || !EditPending)
        return;
    if (!FEdit->isReadOnly() && Editable)
        BoundVar->SetText(FromQt(FEdit->text()), BoundIndex);
    EditPending = false;
    RefreshAll();
}

// ---- Spin edit -------------------------------------------------------------------------------------

TSpinEditBox::TSpinEditBox(QWidget* parent) : QSpinBox(parent)
{
    connect(lineEdit(), &QLineEdit::textEdited, this, &TSpinEditBox::UserChanged);
}

void TSpinEditBox::stepBy(int steps)
{
    const int before = value();
    QSpinBox::stepBy(steps);
    if (value() != before)
        emit UserChanged();
}

TFrameCanvasSpinEdit::TFrameCanvasSpinEdit(QWidget* owner)
    : TFrameCanvas(owner, "FrameCanvasSpinEdit"), FSpin(new TSpinEditBox)
{
    SourceKind = 3;
    DoubleClickEdits = true;
    FSpin->setRange(Min, Max);
    SetInnerControl(FSpin);
    connect(FSpin, &TSpinEditBox::UserChanged, this, [this] {
        if (!Busy)
            UserChanged = true;
    });
}

int TFrameCanvasSpinEdit::UpDownBound(int value)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFF));
}

void TFrameCanvasSpinEdit::LoadProperties()
{
    Min = ReadInt("Min", 0);
    Max = ReadInt("Max", 100);
    Increment = ReadInt("Increment", 1);
    FSpin->setRange(UpDownBound(Min), UpDownBound(Max));
    FSpin->setSingleStep(Increment);
}

void TFrameCanvasSpinEdit::SaveProperties()
{
    WriteInt("Min", Min);
    WriteInt("Max", Max);
    WriteInt("Increment", Increment);
}

void TFrameCanvasSpinEdit::StartItem()
{
    FSpin->setValue(TruncClamped(Document->GetFloat(Source)));
    UserChanged = false;
}

// A full refresh shows the value the document holds now (another tab, a
// script or a read may have changed it), unless the user's own change waits
// for its commit.
void TFrameCanvasSpinEdit::RefreshItem(std::uint64_t stamp)
{
    if (stamp == 0 && !UserChanged)
        FSpin->setValue(TruncClamped(Document->GetFloat(Source)));
}

// Only after a user change: a commit comes from any button of the page, a tab
// switch and the document's commit before Write or Save, and the position
// read at Start would otherwise go over what a script or a read changed since.
void TFrameCanvasSpinEdit::CommitEdits()
{
    const bool changed = UserChanged;
    UserChanged = false;
    if (!Document || !Editable || !changed)
        return;
    Document->SetFloat(Source, FSpin->value());
    const bool was = Busy;
    Busy = true;
    FSpin->setValue(TruncClamped(Document->GetFloat(Source)));
    Busy = was;
}
