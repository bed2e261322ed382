/*
 * Builds the Items Values rows, one per element of each variable found below Source, and keeps
 * their editors in step with those elements. Writes go straight to Var at the row's Index, without
 * script functions. Busy is set whenever the item sets a control itself, so ValueChanged ignores
 * those changes. Choice and check box changes commit at once, while typing waits for Enter or the
 * next commit.
 */
#include "views/dashboard/lists/FrameCanvasItemsValues.h"

#include "modules/Ecu.h"
#include "tree/DbNode.h"
#include "tree/DbNumbers.h"
#include "tree/DbVar.h"
#include "tree/Dialogs.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"

#include <QCheckBox>
#include <QLineEdit>

#include <string>


TFrameCanvasItemsValues::TFrameCanvasItemsValues(QWidget* owner)
    : TVariableListItem(owner, "FrameCanvasItemsValues", false)
{
}

// ---- Rows ------------------------------------------------------------------------------------

void TFrameCanvasItemsValues::BuildRows()
{
    // Without Source nothing is built, because Items names are also looked up below it.
    if (!Document || Source.empty())
        return;
    TDbNode* source = nullptr;
    {
        TGlobalLock lock;
        source = Document->Find(Source, false);
    }
    if (!source)
        return;
    const auto below = [source](const std::string& name) -> TDbVar* {
        TGlobalLock lock;
        return AsVar(source->Find(name, false));
    };
    for (const std::string& name : SplitNames(Items))
        if (TDbVar* var = below(name))
            AddVariableRows(var);
    for (const std::string& name : ListedChildren(source))
        if (TDbVar* var = below(name))
            AddVariableRows(var);
}

TDbVar* TFrameCanvasItemsValues::MonitorVariable(const std::string& name)
{
    // Called only while BuildRows runs, after Document has been checked.
    if (MonitoringTable.empty())
        return nullptr;
    TGlobalLock lock;
    if (TDbNode* table = Document->Find(MonitoringTablePath(), false))
        if (TDbVar* var = AsVar(table->Find(name, false)))
            return var;
    return AsVar(Document->Find("[" + MonitoringTable + "]" + name, false));
}

void TFrameCanvasItemsValues::AddVariableRows(TDbVar* var)
{
    // A variable with zero elements gives no rows. A three-element "Temp" gives captions "Temp[0]"
    // to "Temp[2]".
    const int count = var->ElementCount();
    const std::string name = var->Name();
    TDbVar* monitor = MonitorVariable(name);
    for (int i = 0; i < count; ++i) {
        auto* row = new TItemPanel;
        row->Var = var;
        row->Index = i;
        if (UseHintAsCaption)
            row->Caption = var->Hint();
        else
            row->Caption = count > 1 ? name + "[" + std::to_string(i) + "]" : name;
        if (monitor) {
            row->MonitorVar = monitor;
            // The monitor element has the same index as the row's element.
            row->MonitorIndex = i;
        }
        // Kept as stored pages expect: the item-wide flags follow the last
        // row's variable and are saved so.
        if (IsTypeAuto) {
            IsBinary = var->Bits() == 1;
            IsChoice = !var->Value().empty();
            // Choices is replaced only by a variable that has choices, so a later variable without
            // them keeps the earlier list.
            if (IsChoice)
                Choices = var->Value();
        }
        AddRow(row);
        ShowInitialValues(row);
    }
}

void TFrameCanvasItemsValues::ShowInitialValues(TItemPanel* row)
{
    TFlagKeep busy(Busy, true);
    const std::string text = row->Var->GetText(row->Index, 2, 0);
    // Text that is not an integer counts as 0.
    const int value = StrToIntDef(text, 0);
    if (row->EditBox)
        row->EditBox->setText(ToQt(text));
    if (row->ChoiceBox) {
        FillChoices(row);
        row->SelectChoice(value);
    }
    if (row->CheckBox)
        row->CheckBox->setChecked(value != OffValue);
    if (row->ForceCheckBox) {
        const bool on = row->MonitorVar &&
                        StrToIntDef(row->MonitorVar->GetText(row->MonitorIndex, 2, 0), 0) != OffValue;
        row->ForceCheckBox->setChecked(on);
    }
}

std::string TFrameCanvasItemsValues::RowText(TItemPanel* row)
{
    // A monitor variable, when present, supplies the row text instead of the edited element.
    if (row->MonitorVar)
        return row->MonitorVar->GetText(row->MonitorIndex, 2, 0);
    return row->Var->GetText(row->Index, 2, 0);
}

std::string TFrameCanvasItemsValues::ChoicesArgument(TItemPanel*) const
{
    // Scripts tell the items apart by this name.
    return FromQt(objectName());
}

bool TFrameCanvasItemsValues::RowEventsOff() const
{
    // Row events run only with IsCommand.
    return !IsCommand;
}

// ---- Edits -------------------------------------------------------------------------------------

void TFrameCanvasItemsValues::ValueChanged(TItemPanel* row, bool fromEdit)
{
    if (Busy)
        return;
    EditPending = true;
    row->Changed = true;
    // Changes that come from a choice or check box start a commit pass at once; typed text waits.
    if (!fromEdit)
        CommitPass();
    if (Document)
        Document->Notify(7);
}

void TFrameCanvasItemsValues::EditEnter(TItemPanel* row)
{
    if (Busy || !row->EditBox)
        return;
    row->Var->SetText(FromQt(row->EditBox->text()), row->Index);
    // Changed is cleared so the next commit does not write this row again. The box then shows the
    // element as it was stored.
    row->Changed = false;
    TFlagKeep busy(Busy, true);
    row->EditBox->setText(ToQt(row->Var->GetText(row->Index, 2, 0)));
}

void TFrameCanvasItemsValues::CommitEdits()
{
    std::string error;
    {
        // Busy covers the whole loop, so the setText and selection calls do not re-enter
        // ValueChanged.
        TFlagKeep busy(Busy, true);
        for (TItemPanel* row : Rows()) {
            if (!row->EditBox && !row->ChoiceBox && !row->CheckBox)
                continue;
            try {
                std::string text;
                if (!row->EditorText(OnValue, OffValue, text))
                    continue;
                // Rows the user left alone keep what scripts wrote meanwhile.
                if (EditPending && row->Changed)
                    row->Var->SetText(text, row->Index);
                // Cleared for every row whose editor gives text, even when nothing was pending.
                row->Changed = false;
                if (row->EditBox && !row->ChoiceBox)
                    row->EditBox->setText(ToQt(row->Var->GetText(row->Index, 2, 0)));
                else
                    ShowEditorValue(row, ConvertInteger(row->Var->GetText(row->Index, 4, 0)));
            } catch (const std::exception& e) {
                if (error.empty())
                    error = e.what();
            }
        }
    }
    TFrameCanvas::CommitEdits();
    if (!error.empty())
        ShowError(error);
}
