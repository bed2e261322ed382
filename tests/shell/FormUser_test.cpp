/*
 * Checks the single-account editor against a three-account users.dat: Chief with a hashed
 * password, Open with none, and Old with a password stored in clear. SetUp builds the list and
 * publishes it through the global UserList before creating the form, and TearDown releases them in
 * reverse order. Show sets UserIndex while the form is hidden and then shows it, so the fields are
 * filled from that account. The tests cover how the fields are filled, when OK is enabled, how a
 * typed password is stored as a digest, removal of a password after a Yes, and Cancel or Escape
 * leaving the list untouched.
 */
#include "PictureHelpers.h"
#include "ShellFixture.h"

#include "shell/FormUser.h"
#include "shell/UserPassword.h"
#include "shell/Users.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

class FormUserTest : public TShellFolderTest {
protected:
    void SetUp() override
    {
        TShellFolderTest::SetUp();
        // The first password is built with UserPassword::Hash, the third is plain text, and Open
        // has no PASSWORD element.
        WriteDocument("users.dat", "<USERS>"
                                   "<USER><NAME>Chief</NAME><FIRST-NAME>Ann</FIRST-NAME><LAST-NAME>Lee</LAST-NAME>"
                                   "<PASSWORD>" +
                                       UserPassword::Hash("Abc1") +
                                       "</PASSWORD></USER>"
                                       "<USER><NAME>Open</NAME></USER>"
                                       "<USER><NAME>Old</NAME><PASSWORD>Secret</PASSWORD></USER>"
                                       "</USERS>");
        // The list must exist and be set as UserList before the form is created; TearDown clears
        // the global before freeing the list, so nothing keeps a dangling pointer.
        Users = std::make_unique<TUsers>();
        UserList = Users.get();
        Form = std::make_unique<TFormUser>();
    }
    void TearDown() override
    {
        Form.reset();
        UserList = nullptr;
        Users.reset();
        TShellFolderTest::TearDown();
    }
    void Show(int index)
    {
        Form->hide(); // each showing fills the fields anew
        Form->UserIndex = index;
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }
    // Account i as a node of the list, read directly to see what OK wrote.
    TDbNode* Entry(int i) const { return Users->Items(i); }

    std::unique_ptr<TUsers> Users;
    std::unique_ptr<TFormUser> Form;
};

TEST_F(FormUserTest, ShowsTheEntryButNeverItsPassword)
{
    Show(0);
    EXPECT_EQ(Form->windowTitle(), "User Information");
    EXPECT_EQ(Form->EditNickName->text(), "Chief");
    EXPECT_EQ(Form->EditFirstName->text(), "Ann");
    EXPECT_EQ(Form->EditLastName->text(), "Lee");
    // Both fields start empty, with the hint that empty keeps the password.
    EXPECT_TRUE(Form->EditPassword->text().isEmpty());
    EXPECT_TRUE(Form->EditConfirmPassword->text().isEmpty());
    EXPECT_EQ(Form->EditPassword->placeholderText(), "Empty keeps the present password");
    Screenshot(*Form, "FormUser");
    // The remove tick is shown only for an account that has a password, as the second showing of
    // Open confirms.
    EXPECT_TRUE(Form->CheckRemovePassword->isVisible());
    EXPECT_FALSE(Form->CheckRemovePassword->isChecked());
    EXPECT_EQ(Form->EditPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Form->EditConfirmPassword->echoMode(), QLineEdit::Password);
    // Every text field is limited to 64 characters.
    for (QLineEdit* edit : {Form->EditNickName, Form->EditFirstName, Form->EditLastName, Form->EditPassword,
                            Form->EditConfirmPassword})
        EXPECT_EQ(edit->maxLength(), 64) << edit->objectName().toStdString();
    EXPECT_TRUE(Form->BitBtnOK->isEnabled());

    Show(1);
    EXPECT_EQ(Form->EditNickName->text(), "Open");
    EXPECT_TRUE(Form->EditPassword->text().isEmpty()) << "no password";
    EXPECT_FALSE(Form->CheckRemovePassword->isVisible()) << "nothing to remove";
}

TEST_F(FormUserTest, OkOnlyWithEqualPasswordsAndANickName)
{
    Show(1);
    struct TCase {
        const char* Nick;
        const char* Password;
        const char* Confirm;
        bool Enabled;
    };
    // OK is enabled only for a non-empty nick name with equal password fields. The fields are
    // compared case-sensitively, so "pw" against "PW" stays disabled, and "a b" shows that spaces
    // are allowed.
    const TCase cases[] = {{"Open", "", "", true},      {"Open", "pw", "", false},  {"Open", "pw", "PW", false},
                           {"Open", "pw", "pw", true},  {"", "pw", "pw", false},     {"", "", "", false},
                           {"x", "a b", "a b", true}};
    for (const TCase& c : cases) {
        Form->EditNickName->setText(c.Nick);
        Form->EditPassword->setText(c.Password);
        Form->EditConfirmPassword->setText(c.Confirm);
        EXPECT_EQ(Form->BitBtnOK->isEnabled(), c.Enabled) << c.Nick << " / " << c.Password << " / " << c.Confirm;
    }
}

TEST_F(FormUserTest, OkWritesTheFieldsAndKeepsAnUntouchedPassword)
{
    const std::string before = Entry(0)->ReadString("PASSWORD", "");
    Show(0);
    Form->EditNickName->setText("Boss");
    Form->EditLastName->setText("Lee-Park");
    Form->BitBtnOK->click();
    EXPECT_EQ(Form->result(), QDialog::Accepted);
    EXPECT_EQ(Entry(0)->ReadString("NAME", ""), "Boss");
    EXPECT_EQ(Entry(0)->ReadString("FIRST-NAME", ""), "Ann");
    EXPECT_EQ(Entry(0)->ReadString("LAST-NAME", ""), "Lee-Park");
    EXPECT_EQ(Entry(0)->ReadString("PASSWORD", ""), before);
    // Checking "abc1" against the digest of "Abc1" succeeds, so the tests expect password checks
    // to ignore case.
    EXPECT_TRUE(Users->CheckPassword(0, "abc1"));
}

TEST_F(FormUserTest, TypedPasswordIsStoredAsDigest)
{
    Show(0);
    // After typing only the first field, OK stays disabled until the confirmation matches.
    QTest::keyClicks(Form->EditPassword, "New1");
    EXPECT_FALSE(Form->BitBtnOK->isEnabled());
    QTest::keyClicks(Form->EditConfirmPassword, "New1");
    EXPECT_TRUE(Form->BitBtnOK->isEnabled());
    Form->BitBtnOK->click();
    const std::string stored = Entry(0)->ReadString("PASSWORD", "");
    EXPECT_TRUE(UserPassword::IsHashed(stored)) << stored;
    // Upper-case "NEW1" matches the stored "New1", and the old password no longer works.
    EXPECT_TRUE(Users->CheckPassword(0, "NEW1"));
    EXPECT_FALSE(Users->CheckPassword(0, "Abc1"));
    EXPECT_TRUE(Form->EditPassword->text().isEmpty()) << "nothing typed stays in the window";
}

// A keystroke in a password field and its deletion, then OK: the password
// stays (it used to be removed silently).
TEST_F(FormUserTest, EmptiedFieldsKeepThePassword)
{
    const std::string before = Entry(0)->ReadString("PASSWORD", "");
    Show(0);
    QTest::keyClick(Form->EditPassword, Qt::Key_X);
    EXPECT_FALSE(Form->BitBtnOK->isEnabled()) << "the confirmation differs";
    QTest::keyClick(Form->EditPassword, Qt::Key_Backspace);
    QTest::keyClick(Form->EditPassword, Qt::Key_Delete);
    EXPECT_TRUE(Form->BitBtnOK->isEnabled());
    Form->BitBtnOK->click();
    EXPECT_EQ(Form->result(), QDialog::Accepted);
    EXPECT_EQ(Entry(0)->ReadString("PASSWORD", ""), before);
    EXPECT_TRUE(Users->CheckPassword(0, "abc1"));
    // The empty password must fail, which shows the account still has a password.
    EXPECT_FALSE(Users->CheckPassword(0, ""));
    EXPECT_EQ(Dialogs.Count(), 0) << "no question when nothing is removed";
}

// Removing needs the tick and a Yes; No leaves the dialog open and the
// password in place.
TEST_F(FormUserTest, RemovingThePasswordAsksFirst)
{
    Show(0);
    QTest::keyClicks(Form->EditPassword, "typed");
    // Ticking removal clears and disables the password fields and enables OK.
    Form->CheckRemovePassword->setChecked(true);
    EXPECT_TRUE(Form->EditPassword->text().isEmpty()) << "the fields are cleared";
    EXPECT_FALSE(Form->EditPassword->isEnabled());
    EXPECT_TRUE(Form->BitBtnOK->isEnabled());

    // Press sets the answer for the next question box, so the OK click below sees No and then Yes.
    Dialogs.Press(QMessageBox::No);
    Form->BitBtnOK->click();
    EXPECT_EQ(Dialogs.Last().Text, "Remove the password of this account? It will then log on without a password.");
    EXPECT_TRUE(Form->isVisible()) << "No keeps the dialog open";
    EXPECT_TRUE(Users->CheckPassword(0, "abc1"));

    Dialogs.Press(QMessageBox::Yes);
    Form->BitBtnOK->click();
    EXPECT_EQ(Form->result(), QDialog::Accepted);
    // The default "none" comes back, so no PASSWORD value is left in the entry.
    EXPECT_EQ(Entry(0)->ReadString("PASSWORD", "none"), "none");
    EXPECT_TRUE(Users->CheckPassword(0, ""));

    // The next showing gives the fields back.
    Show(1);
    EXPECT_TRUE(Form->EditPassword->isEnabled());
    EXPECT_FALSE(Form->CheckRemovePassword->isChecked());
}

TEST_F(FormUserTest, ClearPasswordOfAnOlderFileIsStoredAsDigest)
{
    // Old's password is clear text; OK with untouched fields must store it as a digest that still
    // matches "secret".
    Show(2);
    Form->BitBtnOK->click();
    const std::string stored = Entry(2)->ReadString("PASSWORD", "");
    EXPECT_TRUE(UserPassword::IsHashed(stored)) << stored;
    EXPECT_TRUE(Users->CheckPassword(2, "secret"));
}

TEST_F(FormUserTest, CancelAndEscapeChangeNothing)
{
    // ChangeCount is taken before either showing; neither Cancel nor Escape may change it, and the
    // name must stay "Chief".
    const int changes = Users->ChangeCount();
    Show(0);
    Form->EditNickName->setText("Other");
    Form->BitBtnCancel->click();
    EXPECT_EQ(Form->result(), QDialog::Rejected);
    Show(0);
    Form->EditNickName->setText("Other");
    QTest::keyClick(Form.get(), Qt::Key_Escape);
    EXPECT_EQ(Form->result(), QDialog::Rejected);
    EXPECT_EQ(Entry(0)->ReadString("NAME", ""), "Chief");
    EXPECT_EQ(Users->ChangeCount(), changes);
}

} // namespace
