#include "ShellFixture.h"

#include "shell/UserPassword.h"
#include "shell/Users.h"

#include <QDir>

#include <cstdint>

namespace {

class UsersTest : public TShellFolderTest {};

TEST_F(UsersTest, LoadsTheDemoUsersAndChecksTheirPasswords)
{
    CopyDemoFile("users.dat");
    TUsers users;
    ASSERT_EQ(users.Count(), 2);
    EXPECT_EQ(users.Items(0)->ReadString("NAME", ""), "Administrator");
    EXPECT_EQ(users.Items(1)->ReadString("NAME", ""), "Technician");
    // The shipped file holds the current form only: nothing for a logon to renew.
    std::string shipped[2];
    for (int i = 0; i < 2; ++i) {
        shipped[i] = users.Items(i)->ReadString("PASSWORD", "");
        EXPECT_EQ(shipped[i].substr(0, 15), "$pbkdf2-sha256$") << shipped[i];
        EXPECT_FALSE(UserPassword::NeedsRenewal(shipped[i])) << shipped[i];
    }
    struct TLogon {
        int user;
        const char* typed;
        bool accepted;
    };
    const TLogon logons[] = {
        {0, "demo", true},     {0, "DEMO", true},     {0, "service", false}, {0, "xemo", false},
        {1, "service", true},  {1, "SERVICE", true},  {1, "demo", false},    {1, "eervice", false},
        {2, "service", false}, {-1, "", false},
    };
    for (const TLogon& logon : logons)
        EXPECT_EQ(users.CheckPassword(logon.user, logon.typed), logon.accepted) << logon.user << " " << logon.typed;
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(users.Items(i)->ReadString("PASSWORD", ""), shipped[i]);
    EXPECT_EQ(users.ChangeCount(), 0) << "the logons renewed a shipped password";
}

TEST_F(UsersTest, CurrentDigestIsNotRenewedAtLogon)
{
    WriteDocument("users.dat", "<USERS><USER><NAME>A</NAME><PASSWORD>" +
                                   UserPassword::HashWithSalt("Abc1", std::string(16, 'z'), 5) +
                                   "</PASSWORD></USER></USERS>");
    TUsers users;
    const std::string before = users.Items(0)->ReadString("PASSWORD", "");
    EXPECT_TRUE(users.CheckPassword(0, "abc1"));
    EXPECT_EQ(users.Items(0)->ReadString("PASSWORD", ""), before);
    EXPECT_EQ(users.ChangeCount(), 0) << "checking a current digest changes nothing";
}

// Saving the list hashes no entry: another user's password kept in the
// clear by an older file waits for that user's logon, and comes back as it
// was (a digest would cost each entry a noticeable fraction of a second).
TEST_F(UsersTest, SaveHashesNoEntry)
{
    WriteDocument("users.dat", "<USERS><USER><NAME>A</NAME></USER>"
                               "<USER><NAME>B</NAME><PASSWORD>Secret9</PASSWORD></USER></USERS>");
    const std::uint64_t before = UserPassword::KeyDerivations();
    {
        TUsers users;
        users.Items(0)->WriteString("FIRST-NAME", "Ann", true);
        ASSERT_TRUE(users.SaveIfModified()) << users.Document()->ErrorText();
    }
    EXPECT_EQ(UserPassword::KeyDerivations(), before);
    TUsers reloaded;
    ASSERT_EQ(reloaded.Count(), 2);
    EXPECT_EQ(reloaded.Items(0)->ReadString("FIRST-NAME", ""), "Ann");
    EXPECT_EQ(reloaded.Items(1)->ReadString("PASSWORD", ""), "Secret9");
    EXPECT_EQ(reloaded.Items(0)->ReadString("PASSWORD", ""), "") << "no password stays no password";
    // B's logon renews the entry and saves it at once.
    EXPECT_TRUE(reloaded.CheckPassword(1, "secret9"));
    EXPECT_EQ(reloaded.ChangeCount(), 0) << "saved at the logon";
    TUsers again;
    const std::string stored = again.Items(1)->ReadString("PASSWORD", "");
    EXPECT_EQ(stored.substr(0, 15), "$pbkdf2-sha256$") << stored;
    EXPECT_TRUE(again.CheckPassword(1, "SECRET9"));
    EXPECT_FALSE(again.CheckPassword(1, "Xecret9"));
}

TEST_F(UsersTest, AdministratorIsTheCurrentFirstEntry)
{
    WriteDocument("users.dat", "<USERS><USER><NAME>A</NAME></USER><USER><NAME>B</NAME></USER></USERS>");
    TUsers users;
    EXPECT_FALSE(users.IsAdministrator()) << "nobody logged on";
    users.Select(1);
    EXPECT_FALSE(users.IsAdministrator());
    users.Select(0);
    EXPECT_TRUE(users.IsAdministrator());
    // While the list is edited the current user stays the administrator.
    users.Edit(true);
    EXPECT_TRUE(users.IsAdministrator());
    users.Edit(false);
    EXPECT_TRUE(users.IsAdministrator());
}

TEST_F(UsersTest, NoFileGivesNoAccountAndNothingToSave)
{
    TUsers users;
    EXPECT_EQ(users.Count(), 0);
    EXPECT_FALSE(users.IsAdministrator());
    EXPECT_TRUE(users.SaveIfModified());
    EXPECT_FALSE(QFile::exists(Folder.filePath("users.dat"))) << "an unchanged list is not written";
}

// A password an older file keeps in the clear is replaced by its digest at
// the first logon, and that reaches the file.
TEST_F(UsersTest, ClearPasswordIsReplacedByItsDigestAtLogon)
{
    WriteDocument("users.dat", "<USERS><USER><NAME>A</NAME><PASSWORD>Abc1</PASSWORD></USER></USERS>");
    {
        TUsers users;
        EXPECT_FALSE(users.CheckPassword(0, "Abc"));
        EXPECT_EQ(users.ChangeCount(), 0);
        EXPECT_TRUE(users.CheckPassword(0, "aBC1"));
        const std::string stored = users.Items(0)->ReadString("PASSWORD", "");
        EXPECT_TRUE(UserPassword::IsHashed(stored)) << stored;
        EXPECT_TRUE(users.SaveIfModified()) << users.Document()->ErrorText();
    }
    TUsers reloaded;
    ASSERT_EQ(reloaded.Count(), 1);
    const std::string stored = reloaded.Items(0)->ReadString("PASSWORD", "");
    EXPECT_TRUE(UserPassword::IsHashed(stored)) << stored;
    EXPECT_TRUE(reloaded.CheckPassword(0, "ABC1"));
}

TEST_F(UsersTest, SetPasswordStoresTheDigestOrNothing)
{
    WriteDocument("users.dat", "<USERS><USER><NAME>A</NAME><PASSWORD>old</PASSWORD></USER></USERS>");
    TUsers users;
    TUsers::SetPassword(users.Items(0), "New Pass");
    const std::string stored = users.Items(0)->ReadString("PASSWORD", "");
    EXPECT_EQ(stored.find("New"), std::string::npos);
    EXPECT_TRUE(users.CheckPassword(0, "new pass"));
    EXPECT_FALSE(users.CheckPassword(0, "old"));
    TUsers::SetPassword(users.Items(0), "");
    EXPECT_EQ(users.Items(0)->ReadString("PASSWORD", "none"), "none") << "an empty password is stored empty";
    EXPECT_TRUE(users.CheckPassword(0, ""));
}

// A failed save reports false and leaves the previous file as it was.
TEST_F(UsersTest, FailedSaveKeepsTheOldFileAndSaysSo)
{
    WriteDocument("USERS.DAT", "<USERS><USER><NAME>A</NAME></USER></USERS>");
    TUsers users;
    ASSERT_EQ(users.Count(), 1) << "found without regard to letter case";
    users.Add("B");
    ASSERT_NE(users.ChangeCount(), 0);
    // The save goes to the file found whatever its case: here that one is
    // replaced by a folder, so the save must fail.
    ASSERT_TRUE(QFile::remove(Folder.filePath("USERS.DAT")));
    ASSERT_TRUE(QDir(Folder.path()).mkdir("users.dat"));
    EXPECT_FALSE(users.SaveIfModified());
    EXPECT_FALSE(users.Document()->ErrorText().empty());
    EXPECT_NE(users.ChangeCount(), 0) << "still to be saved";
}

} // namespace
