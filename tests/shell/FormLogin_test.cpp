#include "ShellFixture.h"

#include "shell/FormLogin.h"
#include "shell/UserPassword.h"
#include "shell/Users.h"
#include "shell/WorkSpace.h"
#include "support/EventLoop.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kSelectUser = "Select a username prior to log on.";
const char* const kInvalidPassword =
    "Invalid password. Re-enter your password again. Note that the password is not case sensitive.";

class FormLoginTest : public TShellFolderTest {
protected:
    void TearDown() override
    {
        Form.reset();
        Space.reset();
        TShellFolderTest::TearDown();
    }

    // Users "Chief" (password Abc1), "Open" (no password), "Old" (Secret
    // kept in the clear by an older file); Open's settings differ from the
    // defaults so that a logon shows.
    void StartWithUsers()
    {
        WriteDocument("users.dat", "<USERS>"
                                   "<USER><NAME>Chief</NAME><PASSWORD>" +
                                       UserPassword::Hash("Abc1") +
                                       "</PASSWORD></USER>"
                                       "<USER><NAME>Open</NAME><OPTION><REFRESHRATE>50</REFRESHRATE></OPTION></USER>"
                                       "<USER><NAME>Old</NAME><PASSWORD>Secret</PASSWORD></USER>"
                                       "</USERS>");
        Start();
    }
    void Start()
    {
        Space = std::make_unique<TWorkSpace>();
        Form = std::make_unique<TFormLogin>();
    }
    // Shows the dialog (not modally) with `index` preselected.
    void Show(int index)
    {
        Form->hide();
        Form->InitialIndex = index;
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }
    void Type(const char* password)
    {
        Form->EditPassword->setText(QString::fromLatin1(password));
        Form->BitBtnOK->click();
    }

    std::unique_ptr<TWorkSpace> Space;
    std::unique_ptr<TFormLogin> Form;
};

TEST_F(FormLoginTest, ShowsTheAccountsAndTheirTexts)
{
    StartWithUsers();
    Show(1);
    EXPECT_EQ(Form->windowTitle(), "Orlix Logon");
    ASSERT_EQ(Form->ComboBoxUser->count(), 3);
    EXPECT_EQ(Form->ComboBoxUser->itemText(0), "Chief");
    EXPECT_EQ(Form->ComboBoxUser->itemText(2), "Old");
    EXPECT_EQ(Form->ComboBoxUser->currentIndex(), 1);
    EXPECT_EQ(Form->EditPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Form->EditPassword->maxLength(), 64);
    EXPECT_EQ(Form->BitBtnOK->text(), "&OK");
    EXPECT_TRUE(Form->BitBtnOK->isDefault());
    EXPECT_EQ(Form->BitBtnOK->toolTip(), "Logon Orlix");
    EXPECT_EQ(Form->BitBtnCancel->toolTip(), "Exit Orlix");
    EXPECT_EQ(Form->ComboBoxUser->toolTip(), "Select your username");
    EXPECT_EQ(Form->EditPassword->toolTip(), "Enter your password");
}

TEST_F(FormLoginTest, PasswordIsAcceptedInAnyCase)
{
    StartWithUsers();
    Show(0);
    EXPECT_FALSE(Form->AutoLogon);
    Type("aBC1");
    EXPECT_EQ(Form->result(), QDialog::Accepted);
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(UserList->CurrentIndex(), 0);
    EXPECT_TRUE(UserList->IsAdministrator());
    EXPECT_TRUE(Form->EditPassword->text().isEmpty());
    EXPECT_EQ(Dialogs.Count(), 0);
}

TEST_F(FormLoginTest, WrongPasswordIsRefusedAndSelectedForRetyping)
{
    StartWithUsers();
    Show(0);
    Type("Abc");
    ASSERT_EQ(Dialogs.Count(), 1);
    EXPECT_EQ(Dialogs.Last().Caption, "Input Error");
    EXPECT_EQ(Dialogs.Last().Icon, QMessageBox::Critical);
    EXPECT_EQ(Dialogs.Last().Text, kInvalidPassword);
    EXPECT_TRUE(Form->isVisible());
    EXPECT_NE(Form->result(), QDialog::Accepted);
    EXPECT_EQ(Form->EditPassword->selectedText(), "Abc");
    EXPECT_EQ(UserList->CurrentIndex(), -1) << "nobody logged on";
    // A second try with the right password goes through.
    Type("ABC1");
    EXPECT_EQ(Form->result(), QDialog::Accepted);
}

// A users.dat from elsewhere may ask for any number of digest iterations:
// above the cap the entry is refused at once, and the dialog says why
// instead of asking for the password again after minutes of hashing.
TEST_F(FormLoginTest, AStoredDigestAskingForTooManyIterationsIsRefusedWithItsReason)
{
    // Salt and key are well formed; only the count is out of bounds.
    const std::string good = UserPassword::HashWithSalt("Abc1", std::string(16, 's'), 2);
    const std::string saltAndKey = good.substr(good.rfind('$', good.rfind('$') - 1));
    for (const std::string& count : {std::to_string(UserPassword::kMaxIterations + 1),
                                     std::string("99999999"), std::string("18446744073709551617")}) {
        SCOPED_TRACE(count);
        Form.reset();
        Space.reset();
        Dialogs.Clear();
        const std::string stored = "$pbkdf2-sha256$" + count + saltAndKey;
        WriteDocument("users.dat", "<USERS><USER><NAME>Chief</NAME><PASSWORD>" + stored +
                                       "</PASSWORD></USER></USERS>");
        Start();
        Show(0);
        Type("Abc1");
        ASSERT_EQ(Dialogs.Count(), 1);
        EXPECT_EQ(Dialogs.Last().Caption, "Input Error");
        EXPECT_EQ(Dialogs.Last().Text.toStdString(), UserPassword::Refusal(stored));
        EXPECT_NE(Dialogs.Last().Text, kInvalidPassword);
        EXPECT_TRUE(Dialogs.Last().Text.contains(QString::number(UserPassword::kMaxIterations)));
        EXPECT_NE(Form->result(), QDialog::Accepted);
        EXPECT_EQ(UserList->CurrentIndex(), -1) << "nobody logged on";
        // The entry stays as it was: refused, not rewritten.
        EXPECT_EQ(UserList->Items(0)->ReadString("PASSWORD", ""), stored);
    }
}

TEST_F(FormLoginTest, PasswordOfAnOlderFileLogsOnAndIsStoredAsDigest)
{
    StartWithUsers();
    Show(2);
    Type("sECRET");
    EXPECT_EQ(Form->result(), QDialog::Accepted);
    EXPECT_EQ(UserList->CurrentIndex(), 2);
    EXPECT_TRUE(UserPassword::IsHashed(UserList->Items(2)->ReadString("PASSWORD", "")));
}

// A users.dat of many passwords an older file keeps in the clear: the logon
// and the exit cost one key derivation in all. The user who logs on has the
// digest on disk at once; the other entries are left as they were, each
// waiting for its own user's logon.
TEST_F(FormLoginTest, ClearPasswordsCostOneDerivationFromLogonToExit)
{
    constexpr int kUsers = 60;
    constexpr int kWho = 7;
    std::string xml = "<USERS>";
    for (int i = 0; i < kUsers; ++i)
        xml += "<USER><NAME>U" + std::to_string(i) + "</NAME><PASSWORD>Pass" + std::to_string(i) +
               "</PASSWORD></USER>";
    WriteDocument("users.dat", xml + "</USERS>");
    const auto storedOnDisk = [] {
        TUsers users;
        std::vector<std::string> stored;
        for (int i = 0; i < users.Count(); ++i)
            stored.push_back(users.Items(i)->ReadString("PASSWORD", ""));
        return stored;
    };
    const std::uint64_t before = UserPassword::KeyDerivations();
    Start();
    Show(kWho);
    Type("pass6"); // another user's password: refused, nothing derived
    EXPECT_EQ(Dialogs.Count(), 1);
    EXPECT_EQ(UserPassword::KeyDerivations(), before);
    Type("PASS7");
    ASSERT_EQ(Form->result(), QDialog::Accepted);
    EXPECT_EQ(UserPassword::KeyDerivations(), before + 1) << "the logon renews its own entry only";
    // The renewed entry is on disk already; no other entry was touched.
    std::vector<std::string> stored = storedOnDisk();
    ASSERT_EQ(stored.size(), std::size_t(kUsers));
    EXPECT_TRUE(UserPassword::IsHashed(stored[kWho])) << stored[kWho];
    for (int i = 0; i < kUsers; ++i)
        if (i != kWho)
            EXPECT_EQ(stored[std::size_t(i)], "Pass" + std::to_string(i));

    // The exit saves the settings and the list without hashing anything.
    const std::uint64_t beforeExit = UserPassword::KeyDerivations();
    Form.reset();
    Space.reset();
    EXPECT_EQ(UserPassword::KeyDerivations(), beforeExit) << "the exit hashed entries";
    stored = storedOnDisk();
    ASSERT_EQ(stored.size(), std::size_t(kUsers));
    EXPECT_TRUE(UserPassword::IsHashed(stored[kWho]));
    EXPECT_EQ(stored[kWho - 1], "Pass6");

    // The next logon checks the digest: one derivation, nothing to save.
    Start();
    Show(kWho);
    Type("pass7");
    ASSERT_EQ(Form->result(), QDialog::Accepted);
    EXPECT_EQ(UserPassword::KeyDerivations(), beforeExit + 1);
    EXPECT_EQ(storedOnDisk()[kWho], stored[kWho]) << "a current digest is not renewed";
}

TEST_F(FormLoginTest, AccountWithoutPasswordLogsOnByItself)
{
    StartWithUsers();
    Show(1);
    EXPECT_TRUE(Form->AutoLogon);
    ASSERT_TRUE(SpinUntil([&] { return Form->result() == QDialog::Accepted; }, 10000));
    EXPECT_FALSE(Form->AutoLogon);
    EXPECT_EQ(UserList->CurrentIndex(), 1);
    EXPECT_EQ(RefreshRate, 50) << "the user's settings are loaded";
    EXPECT_EQ(Dialogs.Count(), 0);
}

TEST_F(FormLoginTest, TheTimerRunsOnlyForALogonWithoutPassword)
{
    StartWithUsers();
    Show(0); // an account with a password: the box waits for it
    EXPECT_FALSE(Form->Timer->isActive());
    Show(1); // without: the timer logs on and stops
    ASSERT_TRUE(SpinUntil([&] { return Form->result() == QDialog::Accepted; }, 10000));
    EXPECT_FALSE(Form->Timer->isActive());
}

TEST_F(FormLoginTest, WithoutAccountsOnlyCancelCloses)
{
    Start();
    Show(0);
    EXPECT_EQ(Form->ComboBoxUser->count(), 0);
    EXPECT_FALSE(Form->AutoLogon);
    Type("");
    ASSERT_EQ(Dialogs.Count(), 1);
    EXPECT_EQ(Dialogs.Last().Caption, "Input Error");
    EXPECT_EQ(Dialogs.Last().Text, kSelectUser);
    EXPECT_TRUE(Form->isVisible());
    Form->BitBtnCancel->click();
    EXPECT_EQ(Form->result(), QDialog::Rejected);
}

TEST_F(FormLoginTest, EscapeCancels)
{
    StartWithUsers();
    Show(0);
    QTest::keyClick(Form.get(), Qt::Key_Escape);
    EXPECT_EQ(Form->result(), QDialog::Rejected);
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(UserList->CurrentIndex(), -1);
}

// As at start-up: the dialog runs modally until the user logs on.
TEST_F(FormLoginTest, ModalLogon)
{
    StartWithUsers();
    Form->InitialIndex = 0;
    OnNextModal([](QWidget* modal) {
        auto* form = qobject_cast<TFormLogin*>(modal);
        ASSERT_NE(form, nullptr);
        form->EditPassword->setText("abc1");
        QTest::keyClick(form->EditPassword, Qt::Key_Return);
    });
    EXPECT_EQ(Form->exec(), QDialog::Accepted);
    EXPECT_EQ(UserList->CurrentIndex(), 0);
}

// Logging on as the user already current changes nothing.
TEST_F(FormLoginTest, LogonAsTheCurrentUserKeepsTheSettings)
{
    StartWithUsers();
    Show(1);
    ASSERT_TRUE(SpinUntil([&] { return Form->result() == QDialog::Accepted; }, 10000));
    RefreshRate = 10; // changed since
    Form->setResult(0);
    Show(1);
    ASSERT_TRUE(SpinUntil([&] { return Form->result() == QDialog::Accepted; }, 10000));
    EXPECT_EQ(RefreshRate, 10);
}

} // namespace

namespace {

// The logon box opens in the middle of the screen, also when its owner (the
// frame window, still hidden at start-up) stands in a corner.
TEST_F(FormLoginTest, OpensCentredOnTheScreen)
{
    StartWithUsers();
    QWidget owner;
    owner.setGeometry(0, 0, 1400, 1000);
    auto* login = new TFormLogin(&owner);
    login->InitialIndex = 0;
    login->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(login));
    const QRect screen = login->screen()->availableGeometry();
    const QPoint offset = login->frameGeometry().center() - screen.center();
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
    login->hide();
    // Shown again after the owner moved: still in the middle.
    owner.move(300, 200);
    login->show();
    const QPoint again = login->frameGeometry().center() - screen.center();
    EXPECT_LE(again.manhattanLength(), 2) << again.x() << "," << again.y();
    delete login;
}

} // namespace
