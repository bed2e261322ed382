// The dialog "Select Parameters": the user ticks the variables of a document
// branch that a view is to show. The choice is kept as entries of a target
// node (one child per ticked item, all with the same tag, whose value is the
// item's text), in the order of the list when "OK" is pressed.
//
//     TFormParamsSelect& form = ...;
//     form.SetParams("", monitoringNode, true, "PARAM", settings->FindRelative("LEFT", true));
//     form.exec();                   // fills the list when shown; OK writes the entries
//
// Items: every variable below the root (one per element for arrays, the
// index in brackets after the text), named by its display path below the
// root or by its name; "MAP-INFO" and "ACTIVATION" nodes by their NAME.
//
// Main thread only.
#pragma once

#include <QDialog>

#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QListWidget;
class QPushButton;
class TDbNode;

class TFormParamsSelect : public QDialog {
    Q_OBJECT
public:
    explicit TFormParamsSelect(QWidget* parent = nullptr);
    ~TFormParamsSelect() override;

    // Stores what the next showing works on. The mask plays no part: every
    // variable is offered. root and target are not owned and must outlive
    // the showing.
    void SetParams(const std::string& mask, const TDbNode* root, bool usePaths, const std::string& tag,
                   TDbNode* target);

    // ---- Handlers (also called by tests) ----
    // Fills the list from the root, ticking what the target holds.
    void FormShow();
    // Writes the ticked items into the target and closes with OK.
    void ButtonOKClick();
    void ButtonSelectAllClick();
    void ButtonUnselectAllClick();
    // Re-fills the list sorted or unsorted, keeping the ticks.
    void CheckBoxSortClick();

    // ---- Components ----
    QListWidget* CheckListBox = nullptr;
    QCheckBox* CheckBoxSort = nullptr;
    QPushButton* ButtonSelectAll = nullptr;
    QPushButton* ButtonUnselectAll = nullptr;
    QPushButton* ButtonCancel = nullptr;
    QPushButton* ButtonOK = nullptr;

    // The texts of the list in order, and whether each is ticked (tests).
    std::vector<std::string> ItemTexts() const;
    std::vector<bool> ItemChecks() const;
    void SetItemChecked(int index, bool checked);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Empties the list and adds the items of the root, ticked as `entries`
    // holds them, sorted when "Sort" is ticked.
    void Fill(const TDbNode* entries);
    void AddItems(const TDbNode* node, const TDbNode* entries, std::vector<std::pair<std::string, bool>>& items) const;
    // Replaces the tagged children of `target` by the ticked items.
    void WriteEntries(TDbNode* target) const;

    std::string FMask;
    const TDbNode* FRoot = nullptr;
    bool FUsePaths = true;
    std::string FTag = "PARAM";
    TDbNode* FTarget = nullptr;
};

// The dialog created at start-up; null before and after. Views that find it
// null use a dialog of their own for the one showing.
extern TFormParamsSelect* FormParamsSelect;
