/*
 * Builds one control per element of the array variable at Source and places them left to right:
 * edit boxes, check boxes, or LEDs for monitored binary elements. StartItem looks the variable up
 * and creates the controls; RefreshItem updates them only in monitor mode. A user change sets the
 * control's changed property, marks EditPending and raises change code 7 on the document.
 * CommitEdits writes each marked element and then calls the base commit. Busy is raised while the
 * program sets text, so the handlers ignore the change.
 */
#include "views/dashboard/display/FrameCanvasHArray.h"

#include "modules/Ecu.h"
#include "tree/DbVar.h"
#include "tree/TextCodec.h"
#include "views/dashboard/instruments/Led.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>

#include <cstdint>
#include <string>

namespace {

// Set on a control the user changed since Start: only those are written.
const char* const kChangedProperty = "ElementChanged";

} // namespace

TFrameCanvasHArray::TFrameCanvasHArray(QWidget* owner) : TFrameCanvas(owner, "FrameCanvasHArray")
{
    SourceKind = 5;
    // No inner control: the element controls and any sub-items are children
    // of the frame.
    InnerWindowed = false;
    resize(283, 58);
}

void TFrameCanvasHArray::LoadProperties()
{
    IsMonitor = ReadBoolean("IsMonitor", false);
    IsBinary = ReadBoolean("IsBinary", false);
    EditWidth = ReadInt("EditWidth", 150);
    SpaceWidth = ReadInt("SpaceWidth", 5);
    Min = ReadInt("Min", 0);
    Max = ReadInt("Max", 250);
    OnValue = ReadInt("OnValue", 1);
    OffValue = ReadInt("OffValue", 0);
}

void TFrameCanvasHArray::SaveProperties()
{
    WriteBoolean("IsMonitor", IsMonitor);
    WriteBoolean("IsBinary", IsBinary);
    WriteInt("EditWidth", EditWidth);
    WriteInt("SpaceWidth", SpaceWidth);
    WriteInt("Min", Min);
    WriteInt("Max", Max);
    WriteInt("OnValue", OnValue);
    WriteInt("OffValue", OffValue);
}

std::vector<QWidget*> TFrameCanvasHArray::Elements() const
{
    std::vector<QWidget*> controls;
    for (const QPointer<QWidget>& control : FElements)
        if (control)
            controls.push_back(control);
    return controls;
}

int TFrameCanvasHArray::ElementIndex(const QWidget* control)
{
    bool ok = false;
    // A control without the property, or one whose property is not an integer, leaves ok false and
    // yields -1.
    const int index = control ? control->property(ElementIndexProperty).toInt(&ok) : -1;
    return ok ? index : -1;
}

void TFrameCanvasHArray::ClearElements()
{
    // A QPointer to a control that was already destroyed is null, and deleting null does nothing.
    for (const QPointer<QWidget>& control : FElements)
        delete control.data();
    FElements.clear();
}

void TFrameCanvasHArray::ShowElementText(QLineEdit* edit, int index)
{
    // Busy is restored to its earlier value, not to false, so a nested call keeps an outer guard
    // in place.
    const bool was = Busy;
    Busy = true;
    edit->setText(ToQt(ArrayVar->GetText(index, 2, 0)));
    Busy = was;
}

void TFrameCanvasHArray::AddElement(int index, int& left)
{
    QWidget* control = nullptr;
    int width = EditWidth;
    if (IsBinary && IsMonitor) {
        auto* led = new TLed(this);
        led->SetColor(ToColor(0x00FF00));
        control = led;
        width = 20;
    } else if (IsBinary) {
        auto* box = new QCheckBox(this);
        // The raw value is compared as a 64-bit integer; any value other than OffValue shows
        // checked.
        box->setChecked(static_cast<std::int64_t>(ArrayVar->GetRaw(index)) != OffValue);
        connect(box, &QCheckBox::clicked, this, [this, box] { Guarded([this, box] { ElementChange(box); }); });
        control = box;
        width = 15;
    } else {
        auto* edit = new QLineEdit(this);
        edit->setText(ToQt(ArrayVar->GetText(index, 2, 0)));
        if (IsMonitor) {
            edit->setReadOnly(true);
            QPalette palette = edit->palette();
            palette.setColor(QPalette::Base, palette.color(QPalette::Button));
            edit->setPalette(palette);
        } else {
            // textEdited: the user's changes only, never setText.
            connect(edit, &QLineEdit::textEdited, this, [this, edit] { Guarded([this, edit] { ElementChange(edit); }); });
            connect(edit, &QLineEdit::returnPressed, this,
                    [this, edit] { Guarded([this, edit] { ElementKeyPress(edit, true); }); });
        }
        edit->installEventFilter(this);
        control = edit;
    }
    // The index is stored on the control itself so the shared handlers can find their element.
    control->setProperty(ElementIndexProperty, index);
    control->setProperty(kChangedProperty, false);
    control->setGeometry(left, Border, width, 25 - 2 * Border);
    // Example with EditWidth 150 and SpaceWidth 5: the second edit box starts 155 to the right of
    // the first.
    left += width + SpaceWidth;
    WatchControl(control);
    control->show();
    FElements.emplace_back(control);
}

void TFrameCanvasHArray::StartItem()
{
    ClearElements();
    ArrayVar = nullptr;
    // With no document, no Source or no variable found, the item is left with no controls and
    // ArrayVar null.
    if (!Document || Source.empty())
        return;
    auto* var = dynamic_cast<TDbVar*>(Document->Find(Source, false));
    if (!var)
        return;
    ArrayVar = var;
    int left = Border;
    const int count = var->ElementCount();
    for (int i = 0; i < count; ++i)
        AddElement(i, left);
}

void TFrameCanvasHArray::RefreshItem(std::uint64_t)
{
    // Editable arrays are not refreshed, so the user's unsaved text is not overwritten.
    if (!ArrayVar || !IsMonitor)
        return;
    for (QWidget* control : Elements()) {
        const int index = ElementIndex(control);
        if (auto* led = qobject_cast<TLed*>(control)) {
            // Compared as 32 bits. Example with Min 0 and Max 250: 251 takes the out-of-range
            // colour, and 0 is unlit while OffValue is 0.
            const auto value = static_cast<std::int32_t>(ArrayVar->GetRaw(index));
            led->SetLit(value != OffValue);
            led->SetColor(ToColor(value < Min || value > Max ? 0x0000FF : 0x00FF00));
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            ShowElementText(edit, index);
        }
    }
}

bool TFrameCanvasHArray::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        // Character keys other than Enter (which returnPressed handles).
        if (edit && !edit->isReadOnly() && key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter &&
            !key->text().isEmpty())
            Guarded([this, edit] { ElementKeyPress(edit, false); });
    }
    // The event is always passed on and never consumed, so the key still reaches the edit box.
    return TFrameCanvas::eventFilter(watched, event);
}

void TFrameCanvasHArray::ElementKeyPress(QLineEdit* edit, bool enter)
{
    if (!ArrayVar || Busy)
        return;
    if (!enter) {
        EditPending = true;
        edit->setProperty(kChangedProperty, true);
        if (Document)
            Document->Notify(7);
        return;
    }
    const int index = ElementIndex(edit);
    // The index is checked against the current element count because a script may have shrunk the
    // variable since Start.
    if (!Editable || index < 0 || index >= ArrayVar->ElementCount())
        return;
    ArrayVar->SetText(FromQt(edit->text()), index);
    edit->setProperty(kChangedProperty, false);
    // Reread after writing, so the box shows the text the variable actually stored.
    ShowElementText(edit, index);
}

void TFrameCanvasHArray::ElementChange(QWidget* control)
{
    if (Busy)
        return;
    EditPending = true;
    control->setProperty(kChangedProperty, true);
    if (Document)
        Document->Notify(7);
}

void TFrameCanvasHArray::CommitEdits()
{
    // Nothing is written in monitor mode, while the item is not Editable, or when no change is
    // pending.
    if (ArrayVar && !IsMonitor && EditPending && Editable) {
        const int count = ArrayVar->ElementCount();
        for (QWidget* control : Elements()) {
            const int index = ElementIndex(control);
            // Untouched elements keep what the variable holds now; a script
            // may have shrunk the variable since Start.
            if (!control->property(kChangedProperty).toBool() || index < 0 || index >= count)
                continue;
            control->setProperty(kChangedProperty, false);
            if (auto* box = qobject_cast<QCheckBox*>(control)) {
                // A check box writes OnValue or OffValue as decimal text; with the defaults, "1"
                // or "0".
                ArrayVar->SetText(std::to_string(box->isChecked() ? OnValue : OffValue), index);
            } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
                ArrayVar->SetText(FromQt(edit->text()), index);
                ShowElementText(edit, index);
            }
        }
    }
    // The base commit runs whether or not any element was written.
    TFrameCanvas::CommitEdits();
}
