#include "ShellFixture.h"

#include "shell/FormUser.h"
#include "shell/UserPassword.h"
#include "shell/Users.h"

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
        WriteDocument("users.dat", "<USERS>"
                                   "<USER><NAME>Chief</NAME><FIRST-NAME>Ann</FIRST-NAME><LAST-NAME>Lee</LAST-NAME>"
                                   "<PASSWORD>" +
                                       UserPassword::Hash("Abc1") +
                                       "</PASSWORD></USER>"
                                       "<USER><NAME>Open</NAME></USER>"
                                       "<USER><NAME>Old</NAME><PASSWORD>Secret</PASSWORD></USER>"
                                       "</USERS>");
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
    EXPECT_FALSE(Form->EditPassword->text().isEmpty()) << "a password is there";
    EXPECT_FALSE(Form->EditPassword->text().contains("SHA256"));
    EXPECT_EQ(Form->EditPassword->text(), Form->EditConfirmPassword->text());
    EXPECT_EQ(Form->EditPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Form->EditConfirmPassword->echoMode(), QLineEdit::Password);
    for (QLineEdit* edit : {Form->EditNickName, Form->EditFirstName, Form->EditLastName, Form->EditPassword,
                            Form->EditConfirmPassword})
        EXPECT_EQ(edit->maxLength(), 64) << edit->objectName().toStdString();
    EXPECT_TRUE(Form->BitBtnOK->isEnabled());

    Show(1);
    EXPECT_EQ(Form->EditNickName->text(), "Open");
    EXPECT_TRUE(Form->EditPassword->text().isEmpty()) << "no password";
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
    EXPECT_TRUE(Users->CheckPassword(0, "abc1"));
}

TEST_F(FormUserTest, TypedPasswordIsStoredAsDigest)
{
    Show(0);
    // The user clears the field and types anew, in both fields.
    QTest::keyClick(Form->EditPassword, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Form->EditPassword, Qt::Key_Backspace);
    EXPECT_TRUE(Form->PasswordEdited());
    EXPECT_TRUE(Form->EditConfirmPassword->text().isEmpty()) << "the confirmation must be typed again";
    QTest::keyClicks(Form->EditPassword, "New1");
    EXPECT_FALSE(Form->BitBtnOK->isEnabled());
    QTest::keyClicks(Form->EditConfirmPassword, "New1");
    EXPECT_TRUE(Form->BitBtnOK->isEnabled());
    Form->BitBtnOK->click();
    const std::string stored = Entry(0)->ReadString("PASSWORD", "");
    EXPECT_TRUE(UserPassword::IsHashed(stored)) << stored;
    EXPECT_TRUE(Users->CheckPassword(0, "NEW1"));
    EXPECT_FALSE(Users->CheckPassword(0, "Abc1"));
    EXPECT_TRUE(Form->EditPassword->text().isEmpty()) << "nothing typed stays in the window";
}

TEST_F(FormUserTest, TypingIntoTheStandInKeepsOnlyWhatWasTyped)
{
    Show(0);
    Form->EditPassword->end(false);
    QTest::keyClicks(Form->EditPassword, "Z9");
    EXPECT_EQ(Form->EditPassword->text(), "Z9");
    QTest::keyClicks(Form->EditConfirmPassword, "Z9");
    Form->BitBtnOK->click();
    EXPECT_TRUE(Users->CheckPassword(0, "z9"));
}

TEST_F(FormUserTest, ClearedPasswordLeavesTheAccountWithout)
{
    Show(0);
    Form->EditPassword->selectAll();
    QTest::keyClick(Form->EditPassword, Qt::Key_Delete);
    EXPECT_TRUE(Form->BitBtnOK->isEnabled()) << "both fields empty";
    Form->BitBtnOK->click();
    EXPECT_EQ(Entry(0)->ReadString("PASSWORD", "none"), "none");
}

TEST_F(FormUserTest, ClearPasswordOfAnOlderFileIsStoredAsDigest)
{
    Show(2);
    Form->BitBtnOK->click();
    const std::string stored = Entry(2)->ReadString("PASSWORD", "");
    EXPECT_TRUE(UserPassword::IsHashed(stored)) << stored;
    EXPECT_TRUE(Users->CheckPassword(2, "secret"));
}

TEST_F(FormUserTest, CancelAndEscapeChangeNothing)
{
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
