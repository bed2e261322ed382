/*
 * Checks the account list window on a users.dat of three accounts, with the workspace that logs a
 * user on. Only account 0 is treated as the administrator: the window opens for it alone, puts the
 * list into editing while shown, and either applies or discards every change made through it. The
 * grid has a header row and one row per account, and it is refilled from the list after add,
 * delete and edit. The single-account editor runs modally and blocks the click that opened it, so
 * OnNextEditor acts on it from a timer.
 */
#include "ShellFixture.h"

#include "shell/FormUser.h"
#include "shell/FormUsers.h"
#include "shell/UserPassword.h"
#include "shell/Users.h"
#include "shell/WorkSpace.h"
#include "support/EventLoop.h"
#include "views/StringGrid.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

// Hands the account editor to `handle` once it runs modally.
void OnNextEditor(const std::function<void(TFormUser*)>& handle)
{
    // The timer has no parent; it deletes itself only after it has found the editor.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, handle] {
        // Polls every 20 ms until a visible TFormUser is the active modal window.
        auto* editor = qobject_cast<TFormUser*>(QApplication::activeModalWidget());
        if (!editor || !editor->isVisible())
            return;
        // Stopped and scheduled for deletion before the handler runs, so the handler is called
        // only once even though it spins the modal loop.
        timer->stop();
        timer->deleteLater();
        handle(editor);
    });
    timer->start();
}

class FormUsersTest : public TShellFolderTest {
protected:
    void SetUp() override
    {
        TShellFolderTest::SetUp();
        WriteDocument("users.dat", "<USERS>"
                                   "<USER><NAME>Chief</NAME><FIRST-NAME>Ann</FIRST-NAME><LAST-NAME>Lee</LAST-NAME>"
                                   "<PASSWORD>" +
                                       UserPassword::Hash("Abc1") +
                                       "</PASSWORD></USER>"
                                       "<USER><NAME>Tech</NAME><FIRST-NAME>Bo</FIRST-NAME></USER>"
                                       "<USER><NAME>Third</NAME></USER>"
                                       "</USERS>");
        // The workspace is created before the window; TearDown frees the window first.
        Space = std::make_unique<TWorkSpace>();
        Form = std::make_unique<TFormUsers>();
    }
    void TearDown() override
    {
        Form.reset();
        Space.reset();
        TShellFolderTest::TearDown();
    }
    void Show()
    {
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }
    // Row 0 is the header, so account i is grid row i + 1.
    std::string Cell(int col, int row) const { return Form->StringGridUsers->Cell(col, row).toStdString(); }
    int Rows() const { return Form->StringGridUsers->RowCount(); }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < UserList->Count(); ++i)
            names.push_back(UserList->Items(i)->ReadString("NAME", ""));
        return names;
    }

    std::unique_ptr<TWorkSpace> Space;
    std::unique_ptr<TFormUsers> Form;
};

TEST_F(FormUsersTest, OnlyTheAdministratorOpensTheList)
{
    // With nobody logged on, or with account 1 logged on, exec returns Rejected without entering
    // editing.
    EXPECT_EQ(Form->exec(), QDialog::Rejected) << "nobody logged on";
    Space->SelectUser(1);
    EXPECT_EQ(Form->exec(), QDialog::Rejected);
    EXPECT_FALSE(UserList->Editing());

    Space->SelectUser(0);
    // With the administrator logged on, the window really runs; the four rows (header plus three
    // accounts) prove it was filled.
    OnNextModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    EXPECT_EQ(Form->exec(), QDialog::Rejected);
    EXPECT_EQ(Form->StringGridUsers->RowCount(), 4) << "it was shown";
}

TEST_F(FormUsersTest, ShowsOneRowPerAccountBelowTheHeader)
{
    Space->SelectUser(0);
    Show();
    EXPECT_EQ(Form->windowTitle(), "Users");
    EXPECT_GE(Form->width(), 550);
    ASSERT_EQ(Rows(), 4);
    EXPECT_EQ(Cell(0, 0), "Nick Name");
    EXPECT_EQ(Cell(1, 0), "First Name");
    EXPECT_EQ(Cell(2, 0), "Last Name");
    EXPECT_EQ(Cell(0, 1), "Chief");
    EXPECT_EQ(Cell(1, 1), "Ann");
    EXPECT_EQ(Cell(2, 1), "Lee");
    EXPECT_EQ(Cell(0, 2), "Tech");
    EXPECT_EQ(Cell(0, 3), "Third");
    EXPECT_TRUE(UserList->Editing());
    EXPECT_EQ(Form->ButtonAdd->toolTip(), "Add a technician to Orlix");
    EXPECT_EQ(Form->ButtonDelete->toolTip(), "Remove a technician from Orlix");
    EXPECT_EQ(Form->ButtonEdit->toolTip(), "Modify a registered technician in Orlix");
}

TEST_F(FormUsersTest, FirstAccountCannotBeDeleted)
{
    Space->SelectUser(0);
    Show();
    Form->SelectIndex(0);
    EXPECT_EQ(Form->SelectedIndex(), 0);
    // The delete button is hidden for account 0, and calling its handler directly still removes
    // nothing.
    EXPECT_FALSE(Form->ButtonDelete->isVisible());
    Form->ButtonDeleteClick();
    EXPECT_EQ(UserList->Count(), 3);
    Form->SelectIndex(2);
    EXPECT_TRUE(Form->ButtonDelete->isVisible());
    // Deleting index 2 removes "Third" and leaves three grid rows.
    Form->ButtonDelete->click();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Chief", "Tech"}));
    EXPECT_EQ(Rows(), 3);
}

TEST_F(FormUsersTest, AddGivesARowNewWithEmptyNames)
{
    Space->SelectUser(0);
    Show();
    Form->ButtonAdd->click();
    ASSERT_EQ(Rows(), 5);
    // A new account gets the nick name "new", empty first and last names, no password, and becomes
    // the selection at index 3.
    EXPECT_EQ(Cell(0, 4), "new");
    EXPECT_EQ(Cell(1, 4), "");
    EXPECT_EQ(Cell(2, 4), "");
    EXPECT_EQ(Form->SelectedIndex(), 3) << "the new account is selected";
    EXPECT_EQ(UserList->Items(3)->ReadString("PASSWORD", ""), "");
}

TEST_F(FormUsersTest, CancelDiscardsEveryChange)
{
    Space->SelectUser(0);
    // Taken after SelectUser because the logon already changed the list; Cancel must return
    // exactly to this count.
    const int changes = UserList->ChangeCount(); // the logon wrote the user's CONFIG
    Show();
    Form->ButtonAdd->click();
    Form->SelectIndex(1);
    Form->ButtonDelete->click();
    // A direct write to the list while editing must also be undone by Cancel.
    UserList->Items(0)->WriteString("NAME", "Renamed", true);
    Form->ButtonCancel->click();
    EXPECT_FALSE(UserList->Editing());
    EXPECT_EQ(Names(), (std::vector<std::string>{"Chief", "Tech", "Third"}));
    EXPECT_EQ(UserList->ChangeCount(), changes) << "the list itself is unchanged";
    EXPECT_TRUE(UserList->IsAdministrator());
    // Escape cancels as well.
    Show();
    Form->ButtonAdd->click();
    QTest::keyClick(Form.get(), Qt::Key_Escape);
    EXPECT_EQ(UserList->Count(), 3);
}

// Add, edit and delete through the dialogs, OK, and at the end of the
// program the accounts are in users.dat with the new password as a digest.
TEST_F(FormUsersTest, OkAppliesTheChangesAndTheyReachUsersDat)
{
    Space->SelectUser(0);
    Show();
    // The editor is opened on the added account (index 3, grid row 4), which Add has just
    // selected.
    Form->ButtonAdd->click();
    OnNextEditor([](TFormUser* editor) {
        EXPECT_EQ(editor->EditNickName->text(), "new");
        editor->EditNickName->setText("Dana");
        editor->EditFirstName->setText("Dana");
        editor->EditLastName->setText("Fix");
        QTest::keyClicks(editor->EditPassword, "Pw9");
        QTest::keyClicks(editor->EditConfirmPassword, "Pw9");
        editor->BitBtnOK->click();
    });
    Form->ButtonEdit->click();
    EXPECT_EQ(Cell(0, 4), "Dana");
    EXPECT_EQ(Cell(2, 4), "Fix");
    // Deleting index 1 (Tech) moves Dana from index 3 to index 2, which is where the saved file is
    // checked.
    Form->SelectIndex(1);
    Form->ButtonDelete->click();
    Form->ButtonOk->click();
    EXPECT_EQ(Form->result(), QDialog::Accepted);
    EXPECT_FALSE(UserList->Editing());
    EXPECT_EQ(Names(), (std::vector<std::string>{"Chief", "Third", "Dana"}));
    EXPECT_TRUE(UserList->IsAdministrator());

    // Freeing the workspace writes users.dat; a fresh TUsers then reads it back with no dialog.
    Space.reset(); // the end of the program
    EXPECT_EQ(Dialogs.Count(), 0);
    TUsers saved;
    ASSERT_EQ(saved.Count(), 3);
    EXPECT_EQ(saved.Items(2)->ReadString("NAME", ""), "Dana");
    EXPECT_EQ(saved.Items(2)->ReadString("LAST-NAME", ""), "Fix");
    const std::string stored = saved.Items(2)->ReadString("PASSWORD", "");
    EXPECT_TRUE(UserPassword::IsHashed(stored)) << stored;
    // The digest of "Pw9" must match "pW9", because the check ignores case.
    EXPECT_TRUE(saved.CheckPassword(2, "pW9"));
    EXPECT_TRUE(saved.CheckPassword(0, "abc1"));
}

TEST_F(FormUsersTest, DoubleClickEditsTheAccountOfTheRow)
{
    Space->SelectUser(0);
    Show();
    Form->SelectIndex(1);
    OnNextEditor([](TFormUser* editor) {
        EXPECT_EQ(editor->EditNickName->text(), "Tech");
        editor->EditLastName->setText("Smith");
        editor->BitBtnOK->click();
    });
    // Grid row 2 is account 1, Tech.
    const QRect cell = Form->StringGridUsers->CellRect(0, 2);
    // As the window system delivers it: a click, then the second press as a double click.
    QTest::mouseClick(Form->StringGridUsers->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseDClick(Form->StringGridUsers->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    // The edit runs inside the modal editor, so the test spins until the last name reaches the
    // grid, giving up at a limit of 10000.
    ASSERT_TRUE(SpinUntil([&] { return Cell(2, 2) == "Smith"; }, 10000));
}

// The grid only mirrors the list: a paste changes no cell.
TEST_F(FormUsersTest, PasteIntoTheGridChangesNothing)
{
    Space->SelectUser(0);
    Show();
    Form->SelectIndex(1);
    // A tab and line break would fill two cells if pasting worked; both cells must keep the
    // account's values.
    QGuiApplication::clipboard()->setText("X\tY\r\n");
    QTest::keyClick(Form->StringGridUsers, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Cell(0, 2), "Tech");
    EXPECT_EQ(Cell(1, 2), "Bo");
}

} // namespace
