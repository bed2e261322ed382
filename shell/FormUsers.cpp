/*
 * Implements the account list dialog. Its widgets are built on first use by Build through FBuild.
 * exec refuses non-administrators. Each show puts the user list into edit mode and fills the grid;
 * Add, Delete and Edit change that edited list and refill the grid. OK applies the edit, and done
 * ends edit mode after either OK or Cancel.
 */
#include "shell/FormUsers.h"

#include "shell/FormUser.h"
#include "shell/Users.h"
#include "views/StringGrid.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

TFormUsers* FormUsers = nullptr;

namespace {

QPushButton* NewButton(QWidget* parent, const char* name, const char* text, const char* hint)
{
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    if (hint)
        button->setToolTip(QString::fromLatin1(hint));
    return button;
}

} // namespace

TFormUsers::TFormUsers(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Users"));
    setModal(true);
    setMinimumSize(550, 215);
    resize(550, 260);
}

void TFormUsers::Build()
{
    StringGridUsers = new TStringGrid(this);
    StringGridUsers->setObjectName(QStringLiteral("StringGridUsers"));
    StringGridUsers->SetColCount(3);
    StringGridUsers->SetFixedCols(0);
    StringGridUsers->SetFixedRows(1);
    // Selection is by row, with one fixed header row, so grid row r holds account r - 1.
    StringGridUsers->SetOptions(goRowSelect | goLines | goColSizing);

    ButtonAdd = NewButton(this, "ButtonAdd", "&Add", "Add a technician to Orlix");
    ButtonDelete = NewButton(this, "ButtonDelete", "&Delete", "Remove a technician from Orlix");
    ButtonEdit = NewButton(this, "ButtonEdit", "&Edit", "Modify a registered technician in Orlix");
    ButtonOk = NewButton(this, "ButtonOk", "&Ok", nullptr);
    ButtonOk->setDefault(true);
    ButtonCancel = NewButton(this, "ButtonCancel", "&Cancel", nullptr);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonAdd);
    buttons->addWidget(ButtonDelete);
    buttons->addWidget(ButtonEdit);
    buttons->addStretch();
    buttons->addWidget(ButtonOk);
    buttons->addWidget(ButtonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(StringGridUsers);
    layout->addLayout(buttons);

    FGridManager.Attach(StringGridUsers);
    // The selected account is shown in the selection colours; the cells only
    // mirror the list and are never edited or pasted into.
    FGridManager.Editable = true;
    FGridManager.EditAllowed = false;
    // Refuses every edit in addition to EditAllowed, so no cell text can differ from the list.
    FGridManager.OnValidateEdit = [](TStringGrid*, int, bool& allow, std::string&, int) { allow = false; };

    connect(ButtonAdd, &QPushButton::clicked, this, [this] { ButtonAddClick(); });
    connect(ButtonDelete, &QPushButton::clicked, this, [this] { ButtonDeleteClick(); });
    connect(ButtonEdit, &QPushButton::clicked, this, [this] { StringGridUsersDblClick(); });
    connect(ButtonOk, &QPushButton::clicked, this, [this] { ButtonOkClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { reject(); });
    // Double clicks on the header row are ignored; any other row opens the editor on the selected
    // account.
    connect(StringGridUsers, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (row >= StringGridUsers->FixedRows())
            StringGridUsersDblClick();
    });
    connect(StringGridUsers, &QTableWidget::currentCellChanged, this, [this] { UpdateButtons(); });
}

void TFormUsers::setVisible(bool visible)
{
    if (visible)
        FBuild.Run();
    QDialog::setVisible(visible);
}

TFormUsers::~TFormUsers()
{
    if (FormUsers == this)
        FormUsers = nullptr;
}

int TFormUsers::exec()
{
    // The check comes before showing, so a non-administrator never puts the list into edit mode
    // and done never runs.
    if (!UserList || !UserList->IsAdministrator())
        return QDialog::Rejected;
    return QDialog::exec();
}

void TFormUsers::FormShow()
{
    if (!UserList)
        return;
    // Edit(true) starts the copy that Add, Delete and the editor change; ApplyEdit, or Edit(false)
    // in done, ends it.
    UserList->Edit(true);
    Refill();
    SelectIndex(0);
}

void TFormUsers::Refill()
{
    FBuild.Run();
    // The selection is read before Clear so that it can be restored; -1 (nothing selected) becomes
    // account 0.
    const int selected = SelectedIndex();
    FGridManager.Clear();
    FGridManager.AddRow("Nick Name", "First Name", "Last Name");
    const int count = UserList ? UserList->Count() : 0;
    for (int i = 0; i < count; ++i) {
        const TDbNode* entry = UserList->Items(i);
        FGridManager.AddRow(entry->ReadString(UserKeys::kName, std::string()),
                            entry->ReadString(UserKeys::kFirstName, std::string()),
                            entry->ReadString(UserKeys::kLastName, std::string()));
    }
    FGridManager.AutoSizeColumns(2);
    SelectIndex(std::max(selected, 0));
}

int TFormUsers::SelectedIndex() const
{
    // Takes the grid's current row minus the header row, so grid row 1 is account 0; the header
    // row, or a row past the list, gives -1.
    const int index = StringGridUsers->Row() - StringGridUsers->FixedRows();
    const int count = UserList ? UserList->Count() : 0;
    return index >= 0 && index < count ? index : -1;
}

void TFormUsers::SelectIndex(int index)
{
    const int count = UserList ? UserList->Count() : 0;
    if (count > 0) {
        // Out-of-range indexes are clamped: 5 with 3 accounts selects account 2 at grid row 3.
        // With no accounts, nothing is selected.
        const int row = std::clamp(index, 0, count - 1) + StringGridUsers->FixedRows();
        StringGridUsers->SetSelection(TGridRect{0, row, StringGridUsers->ColCount() - 1, row});
    }
    UpdateButtons();
}

void TFormUsers::UpdateButtons()
{
    // The first account cannot be deleted.
    ButtonDelete->setVisible(SelectedIndex() > 0);
    ButtonEdit->setEnabled(SelectedIndex() >= 0);
}

void TFormUsers::ButtonAddClick()
{
    if (!UserList)
        return;
    UserList->Add("new");
    Refill();
    SelectIndex(UserList->Count() - 1);
}

void TFormUsers::ButtonDeleteClick()
{
    const int index = SelectedIndex();
    if (!UserList || index <= 0)
        return;
    UserList->Delete(index);
    Refill();
    // Selecting the same index lands on the account that followed the deleted one, or on the new
    // last account when the last one was deleted.
    SelectIndex(index);
}

TFormUser* TFormUsers::Editor()
{
    // The program-wide editor is preferred; only when none exists is one made here, owned by this
    // dialog and reused afterwards.
    if (FormUser)
        return FormUser;
    if (!FOwnEditor)
        FOwnEditor = new TFormUser(this);
    return FOwnEditor;
}

void TFormUsers::StringGridUsersDblClick()
{
    const int index = SelectedIndex();
    if (index < 0)
        return;
    TFormUser* editor = Editor();
    editor->UserIndex = index;
    editor->exec();
    // The grid is refilled after the editor closes, whether with OK or Cancel, so a changed name
    // shows at once.
    Refill();
    SelectIndex(index);
}

void TFormUsers::ButtonOkClick()
{
    if (UserList)
        UserList->ApplyEdit();
    accept();
}

void TFormUsers::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TFormUsers::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FGridManager.AutoSizeColumns(2);
}

void TFormUsers::done(int result)
{
    // The base call runs first, so the list leaves edit mode only after the dialog has closed;
    // after ButtonOkClick the copy has already been applied.
    QDialog::done(result);
    if (UserList)
        UserList->Edit(false);
}
