// The dashboard's "Items List" item: one row per name, about element 0 of
// the variable the name finds, reading and writing through optional script
// functions.
//
// Rows: each comma-separated name of Items, then, when Source names a node,
// each child of it from ItemsIndex for ItemsCount (sorted with Sorted), the
// child being the row's source variable when it is one. A name's variable
// (FindRowVar): with IsMonitor and MonitoringTable, first the variable
// MonitoringTable + name (when the table text holds "/" or "[") or
// "[MonitoringTable]name"; then Source + "/" + name; then
// "[source name]name". A name without a variable gets no row.
//
// Values by name:
//   read   OnGetValue "name"          -> its text, else element 0's text
//   write  OnSetValue "name" text     (through RunEvent; inside a commit pass
//                                      it runs at once), else element 0 and
//                                      the page refreshed
// Value changes are only recorded (change code 7 to the document); a commit
// writes the rows the user changed and reads every editor back by name.
// Row commands as in ItemsValues, whatever IsCommand; with OnActivate (or
// OnDeactivate) empty the page is refreshed instead.
//
// Main thread only.
#pragma once

#include "views/dashboard/lists/VariableListItem.h"

class TMyPanel;

class TFrameCanvasItemsList : public TVariableListItem {
    Q_OBJECT
public:
    explicit TFrameCanvasItemsList(QWidget* owner = nullptr);
    void CommitEdits() override;

    // The variable a name finds (see the top of this file); null when none.
    TDbVar* FindRowVar(const std::string& name);
    // The value text of a row by its name, in a GetText mode; "-1" without a
    // variable or document.
    std::string ReadValue(TMyPanel* row, int mode);
    void WriteValue(TMyPanel* row, const std::string& text);

    // The tag of the Source node, once it resolved.
    std::string SourceName;
    // Set while rows are built and while the item sets a control: value
    // changes and row events are not the user's then.
    bool Building = false;

protected:
    void BuildRows() override;
    std::string RowText(TItemPanel* row) override;
    std::string ChoicesArgument(TItemPanel* row) const override;
    bool RowEventsOff() const override;
    void ValueChanged(TItemPanel* row, bool fromEdit) override;
    void EditEnter(TItemPanel* row) override;
    void HeaderTexts(const TRowLayout& layout, std::string& command, std::string& monitor) const override;

private:
    void AddNamedRow(const std::string& name, TDbVar* sourceVar);
    void ShowInitialValues(TMyPanel* row);
};
