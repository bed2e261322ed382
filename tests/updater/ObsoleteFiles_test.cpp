// Superseded dated configurations and "/d:" files moved into "Backup".
#include "UpdaterFixture.h"

#include "updater/PackageFiles.h"
#include "updater/UpdateRun.h"

namespace {

class ObsoleteFilesTest : public UpdaterFixture {
protected:
    void SetUp() override
    {
        UpdaterFixture::SetUp();
        state.InstallFolder = install;
        ASSERT_TRUE(QDir(install).mkdir(QStringLiteral("Backup")));
    }

    void Run(const QStringList& arguments)
    {
        ReadArguments(state, arguments);
        state.InstallFolder = install;
        RemoveObsoleteFiles(state);
    }

    QStringList Files(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }
};

TEST_F(ObsoleteFilesTest, OlderDatedConfigurationsOfAFamilyGoToBackup)
{
    for (const char* name : {"config2011-05-13.dat", "config2012-02-01.dat", "config.dat", "config1.dat",
                             "CONFIGX_2010-01-01.DAT", "configx_2009-01-01.dat", "configY2010-01-01.dat", "users.dat"})
        WriteFile(install + QLatin1String(name), name);

    Run({});

    // Families: "config20*.dat", "configx_20*.dat", "configy20*.dat"; a name
    // without a date is never dated.
    EXPECT_EQ(Files(install), (QStringList{QStringLiteral("CONFIGX_2010-01-01.DAT"), QStringLiteral("config.dat"),
                                           QStringLiteral("config1.dat"), QStringLiteral("config2012-02-01.dat"),
                                           QStringLiteral("configY2010-01-01.dat"), QStringLiteral("users.dat")}));
    EXPECT_EQ(Files(install + QStringLiteral("Backup")),
              (QStringList{QStringLiteral("config2011-05-13.dat"), QStringLiteral("configx_2009-01-01.dat")}));
    EXPECT_EQ(ReadFile(install + QStringLiteral("Backup/config2011-05-13.dat")), QByteArray("config2011-05-13.dat"));
    EXPECT_EQ(log, (QStringList{QStringLiteral("  -config2011-05-13.dat"), QStringLiteral("  -configx_2009-01-01.dat")}));
}

TEST_F(ObsoleteFilesTest, SupersededFileReplacesItsOlderBackupUnderItsLowerCaseName)
{
    WriteFile(install + QStringLiteral("Config2011-05-13.DAT"), "new backup");
    WriteFile(install + QStringLiteral("config2012-02-01.dat"), "current");
    WriteFile(install + QStringLiteral("Backup/config2011-05-13.dat"), "old backup");
    Run({});
    EXPECT_EQ(ReadFile(install + QStringLiteral("Backup/config2011-05-13.dat")), QByteArray("new backup"));
    EXPECT_FALSE(QFileInfo::exists(install + QStringLiteral("Config2011-05-13.DAT")));
}

TEST_F(ObsoleteFilesTest, FilesNamedOnTheCommandLineGoToBackup)
{
    WriteFile(install + QStringLiteral("old.dll"), "old");
    WriteFile(install + QStringLiteral("Help/Old Guide.txt"), "guide");
    WriteFile(install + QStringLiteral("last.txt"), "last");
    WriteFile(install + QStringLiteral("Backup/old.dll"), "older");

    Run({QStringLiteral("/d:old.dll"), QStringLiteral("/D:\"help\\old guide.txt\""), QStringLiteral("/all"),
         QStringLiteral("/d:last.txt")});

    EXPECT_EQ(ReadFile(install + QStringLiteral("Backup/old.dll")), QByteArray("old"));
    EXPECT_EQ(ReadFile(install + QStringLiteral("Backup/help/old guide.txt")), QByteArray("guide"));
    EXPECT_EQ(ReadFile(install + QStringLiteral("Backup/last.txt")), QByteArray("last"));
    EXPECT_EQ(Files(install), QStringList());
    EXPECT_EQ(Files(install + QStringLiteral("Help")), QStringList());
    EXPECT_EQ(log, (QStringList{QStringLiteral("  -old.dll"), QStringLiteral("  -help\\old guide.txt"),
                                QStringLiteral("  -last.txt")}));
}

// A missing file moves nothing, and the older copy in "Backup" stays.
TEST_F(ObsoleteFilesTest, MissingFileKeepsTheOlderBackup)
{
    WriteFile(install + QStringLiteral("Backup/gone.dll"), "older");
    Run({QStringLiteral("/d:gone.dll")});
    EXPECT_EQ(ReadFile(install + QStringLiteral("Backup/gone.dll")), QByteArray("older"));
    EXPECT_EQ(log, QStringList{QStringLiteral("  -gone.dll")});
}

// Each case once with the links leading to an unrelated folder, once to a
// sibling of the installation named like it.
class ObsoleteFilesOutsideTest : public ObsoleteFilesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ObsoleteFilesOutsideTest, NothingOutsideTheInstallationIsMoved)
{
    const QString outside = root.path() + QStringLiteral("/outside.txt");
    WriteFile(outside, "outside");
    WriteFile(install + QStringLiteral("Help/x.txt"), "x");
    // A sub-folder that is a link leading out of the installation.
    const QString elsewhere = OutsideFolder(GetParam());
    WriteFile(elsewhere + QStringLiteral("/y.txt"), "y");
    ASSERT_TRUE(QFile::link(elsewhere, install + QStringLiteral("Linked")));

    Run({QStringLiteral("/d:../outside.txt"), QStringLiteral("/d:") + outside, QStringLiteral("/d:Help/../../outside.txt"),
         QStringLiteral("/d:Linked/y.txt"), QStringLiteral("/d:"), QStringLiteral("/d:Help")});

    EXPECT_EQ(ReadFile(outside), QByteArray("outside"));
    EXPECT_EQ(ReadFile(elsewhere + QStringLiteral("/y.txt")), QByteArray("y"));
    EXPECT_EQ(ReadFile(install + QStringLiteral("Help/x.txt")), QByteArray("x")); // a folder is no file
    EXPECT_EQ(Files(install + QStringLiteral("Backup")), QStringList());
    const QString ignored = QStringLiteral("     Ignored: not a file of the installation folder");
    EXPECT_EQ(log.count(ignored), 5);
}

TEST_P(ObsoleteFilesOutsideTest, ABackupFolderLeadingOutsideIsNotUsed)
{
    const QString elsewhere = OutsideFolder(GetParam());
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QDir(install).rmdir(QStringLiteral("Backup")));
    ASSERT_TRUE(QFile::link(elsewhere, install + QStringLiteral("Backup")));
    WriteFile(install + QStringLiteral("config2011-05-13.dat"), "a");
    WriteFile(install + QStringLiteral("config2012-02-01.dat"), "b");
    WriteFile(install + QStringLiteral("old.dll"), "old");

    Run({QStringLiteral("/d:old.dll")});

    EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(ReadFile(install + QStringLiteral("config2011-05-13.dat")), QByteArray("a"));
    EXPECT_EQ(ReadFile(install + QStringLiteral("old.dll")), QByteArray("old"));
}

INSTANTIATE_TEST_SUITE_P(LinkTargets, ObsoleteFilesOutsideTest, ::testing::Bool(), OutsideKindName);

} // namespace
