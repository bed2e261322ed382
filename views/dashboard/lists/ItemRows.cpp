/*
 * Implements the row widgets and the widget-free layout model of the variable list items.
 * TItemPanel keeps its choice box entries paired with ChoiceValues by index, turns its editor into
 * commit text, and lays out its two panels on each resize. ComputeRowLayout places the right
 * panel's controls from TRowOptions alone, and QuotedField prepares names for script commands.
 */
#include "views/dashboard/lists/ItemRows.h"

#include "tree/TextCodec.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include <algorithm>

TMyComboBox::TMyComboBox(QWidget* parent) : QComboBox(parent)
{
    setMouseTracking(true);
}

void TMyComboBox::mouseMoveEvent(QMouseEvent* event)
{
    QComboBox::mouseMoveEvent(event);
    if (OnMouseMove)
        OnMouseMove(this, event);
}

TItemPanel::TItemPanel(QWidget* parent) : QFrame(parent)
{
    setMouseTracking(true);
}

void TItemPanel::SelectChoice(int value)
{
    if (!ChoiceBox)
        return;
    // The scan stops at the smaller of ChoiceCount and the box's entry count, and the first
    // matching entry wins. With no match, index -1 leaves nothing selected.
    const int count = std::min(ChoiceCount, ChoiceBox->count());
    for (int i = 0; i < count; ++i) {
        if (ChoiceValues[std::size_t(i)] == value) {
            ChoiceBox->setCurrentIndex(i);
            return;
        }
    }
    ChoiceBox->setCurrentIndex(-1);
}

bool TItemPanel::SelectedChoice(int& value) const
{
    if (!ChoiceBox)
        return false;
    const int i = ChoiceBox->currentIndex();
    // An entry at or beyond ChoiceCount has no paired value, so it counts as no selection.
    if (i < 0 || i >= ChoiceCount)
        return false;
    value = ChoiceValues[std::size_t(i)];
    return true;
}

bool TItemPanel::EditorText(int onValue, int offValue, std::string& text) const
{
    // A choice box takes precedence over an edit box, and an edit box over a check box.
    if (ChoiceBox) {
        int value = 0;
        if (!SelectedChoice(value))
            return false;
        text = std::to_string(value);
    } else if (EditBox) {
        text = FromQt(EditBox->text());
    } else if (CheckBox) {
        text = std::to_string(CheckBox->isChecked() ? onValue : offValue);
    } else {
        return false;
    }
    return true;
}

void TItemPanel::LayOut()
{
    const QRect area = contentsRect();
    int right = area.right() + 1;
    if (RightPanel) {
        RightPanel->setGeometry(right - RightPanel->width(), area.top(), RightPanel->width(), area.height());
        // The caption panel ends where the right panel begins; its width is clamped at 0 when the
        // right panel is wider than the row.
        right = RightPanel->x();
    }
    if (CaptionPanel)
        CaptionPanel->setGeometry(area.left(), area.top(), std::max(0, right - area.left()), area.height());
}

void TItemPanel::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    LayOut();
}

TMyPanel::TMyPanel(QWidget* parent) : TItemPanel(parent)
{
}

TRowLayout ComputeRowLayout(const TRowOptions& o)
{
    TRowLayout layout;
    // Each slot starts where the one before ends, 5 pixels after a present
    // control.
    int left = 0;
    const auto place = [&left](TRowSlot& slot, bool present, int width) {
        slot.Present = present;
        slot.Left = left;
        slot.Width = width;
        if (present)
            left += width + 5;
    };
    // The controls are switchable only when OnValue and OffValue differ, for example 1 and 0.
    const bool switchable = o.OnValue != o.OffValue;
    // Absent slots still record the current edge. With an edit box of width 150, IsCommand with
    // ValueBoxWidth 45, and IsMonitor with 1 and 0 as on/off values, the edges are: Edit 0,
    // ForceValue 155, ForceCheck 205, Button 225, Lamp 250 and Monitor 275. Width comes to 325,
    // which includes the last 5 px gap.
    place(layout.Edit, o.IsEditor && !o.IsBinary && !o.IsChoice, o.EditWidth);
    place(layout.Choice, o.IsEditor && o.IsChoice, o.ComboWidth);
    place(layout.Check, o.IsEditor && o.IsBinary && (o.ListRules || switchable), 15);
    place(layout.ForceValue, o.IsCommand && !o.IsBinary && !o.IsButtonList, o.ValueBoxWidth);
    place(layout.ForceCheck, o.IsCommand && !o.IsButtonList, 15);
    place(layout.Button, o.IsCommand || o.IsButtonList, 20);
    place(layout.Lamp, o.ListRules ? o.IsMonitor && (o.IsBinary || o.ShowBinaryInd) : o.IsMonitor && switchable, 20);
    place(layout.Monitor, o.IsMonitor && !o.IsBinary, o.ValueBoxWidth);
    place(layout.Units, o.ShowUnits, o.UnitsWidth);
    layout.Width = left;
    return layout;
}

std::string QuotedField(const std::string& text)
{
    std::string field = text;
    // Only double quotes are removed, so ab"c becomes abc.
    field.erase(std::remove(field.begin(), field.end(), '"'), field.end());
    return field;
}
