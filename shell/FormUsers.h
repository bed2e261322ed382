// The list of accounts, open to the administrator only: add, delete and edit
// technicians on a copy of the user list; OK applies the copy, Cancel drops
// it. The first account (the administrator) is never deleted. Changes reach
// users.dat when the program ends. Main thread only.
#pragma once

#include "tree/BuildOnUse.h"
#include "views/StringGridManager.h"

#include <QDialog>

class QPushButton;
class TFormUser;
class TStringGrid;

class TFormUsers : public QDialog {
    Q_OBJECT
public:
    explicit TFormUsers(QWidget* parent = nullptr);
    ~TFormUsers() override;

    // Shows the dialog modally; refused (Rejected, nothing shown) unless the
    // administrator is logged on.
    int exec() override;

private:
    // Declared before the widgets it makes.
    TWidgetTreeBuild FBuild{[this] { Build(); }};

public:
    // Made when first reached or shown (tree/BuildOnUse.h).
    TBuiltOnUse<TStringGrid> StringGridUsers{FBuild};
    TBuiltOnUse<QPushButton> ButtonAdd{FBuild};
    TBuiltOnUse<QPushButton> ButtonDelete{FBuild};
    TBuiltOnUse<QPushButton> ButtonEdit{FBuild};
    TBuiltOnUse<QPushButton> ButtonOk{FBuild};
    TBuiltOnUse<QPushButton> ButtonCancel{FBuild};
    void setVisible(bool visible) override;

    // Starts editing a copy of the list and fills the grid.
    void FormShow();
    // Fills the grid from the copy: a header row and one row per account.
    void Refill();
    // Appends an account named "new".
    void ButtonAddClick();
    // Deletes the selected account (never the first).
    void ButtonDeleteClick();
    // Edits the selected account in the account editor.
    void StringGridUsersDblClick();
    // The copy replaces the accounts; closes with OK.
    void ButtonOkClick();

    // Index in the user list of the account on the selected row; -1 when
    // no account row is selected.
    int SelectedIndex() const;
    // Selects the row of account `index`.
    void SelectIndex(int index);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // After OK or Cancel: the copy is dropped.
    void done(int result) override;

private:
    void Build();
    void UpdateButtons();
    TFormUser* Editor();

    TStringGridManager FGridManager;
    TFormUser* FOwnEditor = nullptr;
};

// The program's user list dialog; null until the start-up creates it.
extern TFormUsers* FormUsers;
