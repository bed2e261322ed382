/*
 * Builds and edits the rows of the Items List item, each tied to element 0 of the variable its
 * name resolves to. BuildRows adds the Items names and then Source's listed children through
 * AddNamedRow, which resolves each name with FindRowVar and shows initial values with Building
 * set. ValueChanged only marks rows. CommitEdits writes the marked rows through WriteValue and
 * reads every editor back through ReadValue; both prefer script functions keyed by the row name.
 * Script calls can destroy rows or the item, so QPointer guards are checked after each call.
 */
#include "views/dashboard/lists/FrameCanvasItemsList.h"

#include "modules/Ecu.h"
#include "tree/DbNode.h"
#include "tree/DbVar.h"
#include "tree/Dialogs.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace items_list_detail {

// Element 0 in display units, truncated toward zero (0 out of range).
std::int64_t TruncatedValue(TDbVar* var)
{
    const double t = std::trunc(var->GetFloat(0, true));
    // The 9.0e18 bound keeps the cast inside the int64 range, and NaN or infinities give 0. For
    // example, -3.7 gives -3.
    return std::isfinite(t) && std::fabs(t) < 9.0e18 ? static_cast<std::int64_t>(t) : 0;
}

} // namespace items_list_detail

TFrameCanvasItemsList::TFrameCanvasItemsList(QWidget* owner) : TVariableListItem(owner, "FrameCanvasItemsList", true)
{
}

// ---- Rows ------------------------------------------------------------------------------------

TDbVar* TFrameCanvasItemsList::FindRowVar(const std::string& name)
{
    if (!Document)
        return nullptr;
    if (IsMonitor && !MonitoringTable.empty()) {
        // Table text that holds "/" or "[" is used as a prefix with the name appended. Otherwise
        // it is scoped, so table "Mon" and name "Rpm" give "[Mon]Rpm".
        const bool path = MonitoringTable.find_first_of("/[") != std::string::npos;
        TDbVar* var = nullptr;
        int index = 0;
        if (Document->FindVar(path ? MonitoringTable + name : "[" + MonitoringTable + "]" + name, var, index) && var)
            return var;
    }
    TGlobalLock lock;
    if (TDbVar* var = AsVar(Document->Find(Source + "/" + name, false)))
        return var;
    return AsVar(Document->Find("[" + SourceName + "]" + name, false));
}

void TFrameCanvasItemsList::BuildRows()
{
    if (!Document)
        return;
    TFlagKeep building(Building, true);
    // Items rows come first and have no source variable.
    for (const std::string& name : SplitNames(Items))
        AddNamedRow(name, nullptr);
    TDbNode* source = nullptr;
    if (!Source.empty()) {
        TGlobalLock lock;
        source = Document->Find(Source, false);
    }
    // Without a resolved Source only the Items rows exist, and SourceName keeps whatever it held
    // before.
    if (!source)
        return;
    {
        TGlobalLock lock;
        SourceName = source->Name();
    }
    for (const std::string& name : ListedChildren(source)) {
        TDbVar* child = nullptr;
        {
            TGlobalLock lock;
            child = AsVar(source->Find(name, false));
        }
        AddNamedRow(name, child);
    }
}

void TFrameCanvasItemsList::AddNamedRow(const std::string& name, TDbVar* sourceVar)
{
    TDbVar* var = FindRowVar(name);
    if (!var)
        return;
    auto* row = new TMyPanel;
    row->Name = name;
    row->SourceVar = sourceVar;
    row->Var = var;
    row->Index = 0;
    std::string tooltip;
    // UseHintAsName applies only to rows that have a source variable, and it falls back to the
    // variable's name when the hint is empty. The other rows get the hint as tooltip, and with
    // AppendHintToName the caption becomes, for example, "Rpm  (speed)".
    if (UseHintAsName && sourceVar) {
        row->Caption = sourceVar->Hint().empty() ? var->Name() : sourceVar->Hint();
    } else {
        tooltip = sourceVar ? sourceVar->Hint() : var->Hint();
        row->Caption = name;
        if (AppendHintToName && !tooltip.empty())
            row->Caption += "  (" + tooltip + ")";
    }
    // Kept as stored pages expect: the item-wide values follow the last
    // row's variable and are saved so.
    if (IsTypeAuto) {
        IsBinary = var->Bits() == 1;
        IsChoice = !var->Value().empty();
        // Choices is taken even when empty, so a last row without choices clears it.
        Choices = var->Value();
    }
    AddRow(row, tooltip);
    ShowInitialValues(row);
}

void TFrameCanvasItemsList::ShowInitialValues(TMyPanel* row)
{
    TFlagKeep building(Building, true);
    // The value is clamped into int range before selecting a choice. A value of 5e9 becomes
    // 2147483647, which clears the selection unless a choice has that value.
    const std::int64_t value = items_list_detail::TruncatedValue(row->Var);
    if (row->EditBox)
        row->EditBox->setText(ToQt(row->Var->GetText(0, 2, 0)));
    if (row->ChoiceBox) {
        FillChoices(row);
        row->SelectChoice(static_cast<int>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX)));
    }
    if (row->CheckBox)
        row->CheckBox->setChecked(value != OffValue);
    if (row->ForceCheckBox)
        row->ForceCheckBox->setChecked(row->SourceVar &&
                                       items_list_detail::TruncatedValue(row->SourceVar) != OffValue);
}

void TFrameCanvasItemsList::HeaderTexts(const TRowLayout& layout, std::string& command, std::string& monitor) const
{
    // Binary items always get the short header texts.
    command = !IsBinary && layout.ForceValue.Width >= 70 ? "Command" : "Cmd";
    monitor = !IsBinary && layout.Monitor.Width > 69 ? "Monitoring" : "Mon";
}

// ---- Values by name ------------------------------------------------------------------------

std::string TFrameCanvasItemsList::ReadValue(TMyPanel* row, int mode)
{
    if (!Document)
        return "-1";
    // The script result is used only when the call succeeds and gives a non-empty, non-null result
    // that converts. Otherwise the variable's own text is returned.
    if (!OnGetValue.empty()) {
        cscript::Variant result;
        std::string error;
        if (CallScript(OnGetValue + " \"" + QuotedField(row->Name) + "\"", result, error) && !result.IsEmpty() &&
            !result.IsNull()) {
            try {
                return result.ToString();
            } catch (...) {
            }
        }
    }
    return row->Var ? row->Var->GetText(0, mode, 0) : std::string("-1");
}

void TFrameCanvasItemsList::WriteValue(TMyPanel* row, const std::string& text)
{
    if (!OnSetValue.empty()) {
        // Inside a commit pass the command runs at once under the pass's
        // busy flag, so a write is never dropped.
        RunEvent(OnSetValue + " \"" + QuotedField(row->Name) + "\" " + text);
        return;
    }
    if (!row->Var)
        return;
    row->Var->SetText(text, 0);
    // The page is refreshed after a direct write so other views of the variable show it.
    RefreshAll();
}

std::string TFrameCanvasItemsList::RowText(TItemPanel* row)
{
    if (row->Var)
        return row->Var->GetText(0, 2, 0);
    // The cast holds because AddNamedRow creates only TMyPanel rows. A row without a variable and
    // without OnGetValue gives "-1".
    return ReadValue(static_cast<TMyPanel*>(row), 2);
}

std::string TFrameCanvasItemsList::ChoicesArgument(TItemPanel* row) const
{
    return static_cast<TMyPanel*>(row)->Name;
}

bool TFrameCanvasItemsList::RowEventsOff() const
{
    return Building;
}

// ---- Edits -------------------------------------------------------------------------------------

void TFrameCanvasItemsList::ValueChanged(TItemPanel* row, bool fromEdit)
{
    (void)fromEdit;
    // Only marks the row and notifies the document with code 7; the write waits for Enter or a
    // commit.
    if (Building || Busy)
        return;
    EditPending = true;
    row->Changed = true;
    if (Document)
        Document->Notify(7);
}

void TFrameCanvasItemsList::EditEnter(TItemPanel* row)
{
    if (Building || Busy || !row->EditBox)
        return;
    auto* panel = static_cast<TMyPanel*>(row);
    // WriteValue can run a script that rebuilds the rows and deletes this panel, so alive is
    // checked before the panel is touched again.
    QPointer<TMyPanel> alive(panel);
    // Changed is cleared before writing, so the next commit does not write this row again.
    row->Changed = false;
    WriteValue(panel, FromQt(row->EditBox->text()));
    if (!alive || !alive->EditBox)
        return;
    const std::string shown = ReadValue(panel, 2);
    if (!alive)
        return;
    TFlagKeep building(Building, true);
    panel->EditBox->setText(ToQt(shown));
}

void TFrameCanvasItemsList::CommitEdits()
{
    QPointer<TFrameCanvasItemsList> self(this);
    // Cleared first: a write that refreshes the page commits it again.
    const bool pending = EditPending;
    EditPending = false;
    std::string error;
    // The rows are taken as QPointers first, because a write can rebuild the row list while the
    // loop runs.
    std::vector<QPointer<TMyPanel>> rows;
    for (TItemPanel* row : Rows())
        rows.emplace_back(static_cast<TMyPanel*>(row));
    for (const QPointer<TMyPanel>& row : rows) {
        if (!self)
            return;
        if (!row || (!row->EditBox && !row->ChoiceBox && !row->CheckBox))
            continue;
        try {
            std::string text;
            // A row whose choice box has no valid choice is skipped entirely and is not read back.
            if (!row->EditorText(OnValue, OffValue, text))
                continue;
            // Rows the user left alone keep what scripts wrote meanwhile.
            if (pending && row->Changed) {
                row->Changed = false;
                WriteValue(row, text);
                if (!self || !row)
                    continue;
            }
            // Edit boxes are read back in GetText mode 2. Choice and check boxes use mode 4
            // converted to an integer, and a conversion failure is caught below.
            if (row->EditBox && !row->ChoiceBox) {
                const std::string shown = ReadValue(row, 2);
                if (!self || !row)
                    continue;
                TFlagKeep building(Building, true);
                row->EditBox->setText(ToQt(shown));
            } else {
                const std::string shown = ReadValue(row, 4);
                if (!self || !row)
                    continue;
                TFlagKeep building(Building, true);
                ShowEditorValue(row, ConvertInteger(shown));
            }
        } catch (const std::exception& e) {
            // Only the first error is kept, and it is shown after the base commit.
            if (error.empty())
                error = e.what();
        }
    }
    if (!self)
        return;
    TFrameCanvas::CommitEdits();
    if (!error.empty())
        ShowError(error);
}
