// The dashboard's "Items Values" item: one row per element of each listed
// variable, with an editor that writes straight into the element, command
// controls that run OnActivate / OnDeactivate, and monitor indicators.
//
// Rows: the comma-separated names of Items, then the children of the Source
// node from ItemsIndex for ItemsCount (sorted with Sorted), each looked up
// below Source; names that are not variables give no rows. A row's caption
// is the variable's hint with UseHintAsCaption, else its name, followed by
// "[i]" when the variable has two or more elements. With MonitoringTable the
// row's monitor variable is the variable of that name below the table (or
// found by the scoped lookup "[table]name"), same element.
//
// Choice and check box changes are written at once; typing in an edit box is
// written by Enter or by the next commit. A commit writes only the rows the
// user changed since the last one, then shows every editor's element again;
// an element that is not an integer under a choice or check box gives the
// conversion text in an "Error" box and the item goes on.
//
// Row commands (IsCommand): the push button runs, on press,
//     OnActivate "caption" "value"
// (value: the force value box's text, or OnValue without that box) and, on
// release, OnDeactivate "caption" followed by a blank; the force check box
// runs one or the other as it becomes checked or unchecked, and Enter in the
// force value box activates. Each goes through the item's RunEvent.
//
// Main thread only.
#pragma once

#include "views/dashboard/lists/VariableListItem.h"

class TFrameCanvasItemsValues : public TVariableListItem {
    Q_OBJECT
public:
    explicit TFrameCanvasItemsValues(QWidget* owner = nullptr);
    void CommitEdits() override;

protected:
    void BuildRows() override;
    std::string RowText(TItemPanel* row) override;
    std::string ChoicesArgument(TItemPanel* row) const override;
    bool RowEventsOff() const override;
    void ValueChanged(TItemPanel* row, bool fromEdit) override;
    void EditEnter(TItemPanel* row) override;

private:
    void AddVariableRows(TDbVar* var);
    TDbVar* MonitorVariable(const std::string& name);
    void ShowInitialValues(TItemPanel* row);
};
