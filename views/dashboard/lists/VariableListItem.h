// What the two variable list items of the dashboard share
// (FrameCanvasItemsValues.h and FrameCanvasItemsList.h): their stored
// properties, the scroll box of rows, the making and placing of a row's
// controls, the indicator refresh, the row commands, pointer tracking and
// the "Force Value..." entry of the popup.
//
// The two kinds differ in how rows are listed and how values are read and
// written; they supply that through the virtual steps below. Rows are rebuilt
// by every Start; Refresh touches the indicators only (never an editor);
// CommitEdits writes the editors the user changed.
//
// Commands put texts between double quotes (row captions, typed force
// values, names); the command language has no escape, so double quotes are
// dropped from such texts. A command that contains "(" is read by the script
// engine with "(", ")", "," and ";" as blanks, so "3,5" typed into a force
// value box of a row captioned "Speed  (hint)" arrives as "3 5": kept, the
// engine's rule.
//
// The stored properties are read and written in VariableListProperties.cpp.
//
// Main thread only.
#pragma once

#include "views/dashboard/FrameCanvas.h"
#include "views/dashboard/lists/ItemRows.h"

#include <QPointer>

#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QTimer;

class TVariableListItem : public TFrameCanvas {
    Q_OBJECT
public:
    // Row height, and the widths the layout leaves for the scroll bar.
    static constexpr int kRowHeight = 25;

    // ---- Stored properties ----------------------------------------------------
    std::string Items;
    int ItemsIndex = 0;
    int ItemsCount = 0;
    std::string Choices;
    std::string OnActivate;
    std::string OnDeactivate;
    std::string OnGetChoices;
    std::string OnGetValue;
    std::string OnSetValue;
    std::string MonitoringTable;
    bool IsEditor = false;
    bool IsMonitor = false;
    bool IsCommand = false;
    bool IsButtonList = false;
    bool IsEditWidthVariable = false;
    bool IsBinary = false;
    bool IsChoice = false;
    bool IsTypeAuto = false;
    int ComboWidth = 150;
    int EditWidth = 150;
    int UnitsWidth = 45;
    int Min = 0;
    int Max = 250;
    int OnValue = 1;
    int OffValue = 0;
    bool Sorted = false;
    bool Horizontal = false;
    bool ShowUnits = false;
    bool ShowLabel = true;
    bool ShowBevel = false;
    bool ShowSelected = false;
    bool ShowBinaryInd = true;
    bool UseHintAsCaption = false;
    bool UseHintAsName = false;
    bool AppendHintToName = false;

    // ---- Runtime state ----------------------------------------------------------
    int RunningTop = 0;
    int RunningLeft = 0;
    TItemPanel* Highlighted = nullptr;
    std::uint8_t LastConnected = 0;
    int MonitoringCount = -1;

    void LoadProperties() override;
    void SaveProperties() override;

    // ---- Parts --------------------------------------------------------------------
    QScrollArea* ScrollBox() const { return FScrollBox; }
    // The widget inside the scroll box that holds the rows.
    QWidget* RowContainer() const { return FRows; }
    QTimer* TimerHide() const { return FTimerHide; }
    QAction* ForceValue1() const { return FForceValue1; }
    const std::vector<TItemPanel*>& Rows() const { return FRowList; }
    // The header row's labels (null without a header).
    QLabel* HeaderCommand() const { return FHeaderCommand; }
    QLabel* HeaderMonitor() const { return FHeaderMonitor; }
    // MonitoringTable without the "/" that names its variables.
    std::string MonitoringTablePath() const;
    // The options a row is laid out by, as the item stands.
    TRowOptions RowOptions() const;

    // ---- Handlers -----------------------------------------------------------------
    void ScrollBoxResize();
    void ForceValue1Click();
    void PopupMenuPopup() override;
    void TimerHideTimer();
    // Pointer tracking over a part of a row (the row found at most three
    // parents up).
    void RowMouseMove(QWidget* part);
    // Row commands: activation with the force value box's text (or OnValue),
    // deactivation.
    void ActivateRow(TItemPanel* row);
    void DeactivateRow(TItemPanel* row);

protected:
    TVariableListItem(QWidget* owner, const char* formName, bool listRules);

    // Sets a flag for a scope and puts its value back on every path.
    class TFlagKeep {
    public:
        TFlagKeep(bool& flag, bool value) : FFlag(flag), FBefore(flag) { FFlag = value; }
        ~TFlagKeep() { FFlag = FBefore; }
        TFlagKeep(const TFlagKeep&) = delete;
        TFlagKeep& operator=(const TFlagKeep&) = delete;

    private:
        bool& FFlag;
        bool FBefore;
    };

    // The comma-separated entries of a list, without surrounding blanks;
    // empty entries dropped.
    static std::vector<std::string> SplitNames(const std::string& text);

    // The kind's own listing, reading and writing.
    virtual void BuildRows() = 0;
    // The text Refresh shows for the row (display text).
    virtual std::string RowText(TItemPanel* row) = 0;
    // The argument of the OnGetChoices call, unquoted.
    virtual std::string ChoicesArgument(TItemPanel* row) const = 0;
    // Whether a row event is dropped now.
    virtual bool RowEventsOff() const = 0;

    void StartItem() override;
    void RefreshItem(std::uint64_t stamp) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // Frees every row and the header; running top and left 0.
    void ClearRows();
    // Places a new row (header first when due) and makes its controls;
    // the caller has set its caption and variables. `tooltip` goes on the
    // caption panel.
    void AddRow(TItemPanel* row, const std::string& tooltip = std::string());
    // The children of the node by tag from ItemsIndex for ItemsCount, sorted
    // when Sorted.
    std::vector<std::string> ListedChildren(TDbNode* node) const;
    // Choices and the OnGetChoices result, each read by the enumeration rules.
    void FillChoices(TItemPanel* row);
    // The integer of a value text for re-showing an editor; throws the
    // conversion error when it is not one.
    static int ConvertInteger(const std::string& text);
    // Shows a value in the choice box or check box of the row.
    void ShowEditorValue(TItemPanel* row, int value);
    // The header labels' texts.
    virtual void HeaderTexts(const TRowLayout& layout, std::string& command, std::string& monitor) const;

    bool FListRules;

private:
    void MakeControls(TItemPanel* row, const TRowLayout& layout);
    void AddHeader(const TRowLayout& layout);
    void ConnectRowEvents(TItemPanel* row);
    TItemPanel* RowOf(QWidget* part) const;
    void RemoveHighlight();
    void ShowForceState(TItemPanel* row, bool checked);
    // Rows of a list item sit 3 pixels in; their width follows the item's.
    int RowLeft() const;
    int RowWidth() const;

    QScrollArea* FScrollBox;
    QWidget* FRows;
    QTimer* FTimerHide;
    QAction* FForceValue1;
    std::vector<TItemPanel*> FRowList;
    QFrame* FHeader = nullptr;
    QLabel* FHeaderCommand = nullptr;
    QLabel* FHeaderMonitor = nullptr;

protected:
    // Hooks of the kinds for a row's value changes (edit box typed, choice
    // made, check box clicked) and Enter in the edit box.
    virtual void ValueChanged(TItemPanel* row, bool fromEdit) = 0;
    virtual void EditEnter(TItemPanel* row) = 0;
};
