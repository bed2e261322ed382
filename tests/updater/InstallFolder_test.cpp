// Finding the installation and running the package installer.
#include "UpdaterFixture.h"

#include "platform/registry/ProductCodes.h"
#include "platform/registry/Registry.h"
#include "updater/InstallFolder.h"

namespace {

using InstallFolderTest = UpdaterFixture;

const QString kUserKey = QLatin1String(kUserProductKey);
const QString kMachineKey = QLatin1String(kMachineProductKey);
const QString kValue = QLatin1String(kInstallDirValue);

TEST_F(InstallFolderTest, SourcesAreTriedInTurnAndOnlyExistingFoldersCount)
{
    // Nothing registered, no default folder: empty, never the root folder.
    EXPECT_EQ(FindInstallDir(), QString());

    // The default folder once it exists.
    ASSERT_TRUE(QDir().mkpath(DefaultFolder()));
    EXPECT_EQ(FindInstallDir(), DefaultFolder());

    // The component registration before it.
    const QString component = root.path() + QStringLiteral("/component");
    ASSERT_TRUE(QDir().mkpath(component));
    ASSERT_TRUE(RegistryWriteString(TRegistryRoot::LocalMachine, ComponentKey(), ComponentValueName(), component));
    EXPECT_EQ(FindInstallDir(), component + QStringLiteral("/"));

    // The machine's product key before that; the user's key names a folder
    // that no longer exists, so the machine's wins.
    ASSERT_TRUE(RegistryWriteString(TRegistryRoot::LocalMachine, kMachineKey, kValue, install));
    ASSERT_TRUE(RegistryWriteString(TRegistryRoot::CurrentUser, kUserKey, kValue, root.path() + QStringLiteral("/gone")));
    EXPECT_EQ(FindInstallDir(), install);

    // The user's key first once its folder exists; found without regard to
    // case, returned as spelled on disk and with a final separator.
    const QString user = root.path() + QStringLiteral("/UserFolder");
    ASSERT_TRUE(QDir().mkpath(user));
    ASSERT_TRUE(RegistryWriteString(TRegistryRoot::CurrentUser, kUserKey, kValue, root.path() + QStringLiteral("/userfolder")));
    EXPECT_EQ(FindInstallDir(), user + QStringLiteral("/"));
}

TEST(InstallVersions, ALongerVersionIsNewerAndEqualLengthsCompareByCharacter)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"3.0.2.10", "3.0.2.9", 1},  // longer text is newer
        {"3.0.2.9", "3.0.2.10", -1},
        {"3.0.2.9", "3.0.2.9", 0},
        {"3.0.2.a", "3.0.2.A", 0}, // case is ignored
        {"3.0.3.1", "3.0.2.9", 1},
        {"3.0.2.8", "3.0.2.9", -1},
        {"3.0.2.1", "", 1}, // nothing installed
    };
    for (const Case& c : cases) {
        const int result = CompareVersions(QLatin1String(c.a), QLatin1String(c.b));
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
    EXPECT_EQ(CompareVersions(QStringLiteral("3.0.2.10"), QStringLiteral("3.0.2.9")), 256);
}

TEST(InstallVersions, PackageVersionComesFromTheInstallersName)
{
    EXPECT_EQ(PackageVersion(QStringLiteral("/p/KESTRUNE/KESTRUNE 3.0.2.10.exe")), QStringLiteral("3.0.2.10"));
    EXPECT_EQ(PackageVersion(QStringLiteral("KESTRUNE  3.0.1 .exe")), QStringLiteral("3.0.1"));
    // Without "3." the whole name without its extension, which is no "3.0." version.
    EXPECT_EQ(PackageVersion(QStringLiteral("KESTRUNE 2.9.exe")), QStringLiteral("KESTRUNE 2.9"));
}

TEST_F(InstallFolderTest, InstalledVersionIsTheMainProgramsVersion)
{
    ASSERT_TRUE(StandInInstall(install, QStringLiteral("3.0.2.9")));
    state.InstallFolder = install;
    const QString installer = PutInstaller(QStringLiteral("3.0.2.9"));

    InstallOrUpgrade(state, installer);
    EXPECT_EQ(log, (QStringList{QStringLiteral("  Current version: 3.0.2.9"), QStringLiteral("  Package version: 3.0.2.9")}));
    EXPECT_TRUE(Journal().isEmpty()); // the same version: nothing runs
    EXPECT_EQ(dialogs.Count(), 0);
}

// An installed program without version information counts as not installed
// and is upgraded.
TEST_F(InstallFolderTest, AProgramWithoutVersionIsUpgraded)
{
    WriteFile(install + QStringLiteral("Kestrune"), "a program without a version block");
    state.InstallFolder = install;
    const QString installer = PutInstaller(QStringLiteral("3.0.2.10"));

    InstallOrUpgrade(state, installer);
    EXPECT_EQ(log, (QStringList{QStringLiteral("  Current version: Not installed"),
                                QStringLiteral("  Package version: 3.0.2.10"), QStringLiteral("Upgrading KESTRUNE...")}));
    EXPECT_EQ(Journal(), (QStringList{QStringLiteral("uninstall ") + ProductCode(), QStringLiteral("install 3.0.2.10")}));
    EXPECT_EQ(ReadProgramVersion(DefaultFolder() + QStringLiteral("Kestrune")), QStringLiteral("3.0.2.10"));
}

TEST_F(InstallFolderTest, AnInstallerWithoutVersionInItsNameDoesNotRun)
{
    state.InstallFolder = install;
    const QString installer = PutInstaller(QStringLiteral("beta"));
    InstallOrUpgrade(state, installer);
    EXPECT_EQ(log.value(1), QStringLiteral("  Package version: KESTRUNE beta"));
    ASSERT_EQ(dialogs.Count(), 1);
    EXPECT_EQ(dialogs.Last().Caption, QStringLiteral("Error"));
    EXPECT_EQ(dialogs.Last().Text, QStringLiteral("Cannot find KESTRUNE installer."));
    EXPECT_EQ(dialogs.Last().Icon, QMessageBox::Critical);
    EXPECT_TRUE(Journal().isEmpty());
}

TEST_F(InstallFolderTest, RunAndWaitStartsOnlyWhatCanBeFound)
{
    // A bare name is a system program; one not in the system folder is not started.
    EXPECT_FALSE(RunAndWait(state, QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("true")}, true, true));
    EXPECT_FALSE(RunAndWait(state, root.path() + QStringLiteral("/missing.exe"), {}, true, true));
    EXPECT_TRUE(RunAndWait(state, QLatin1String(kUninstallProgram), {QStringLiteral("/q"), QStringLiteral("/x"), ProductCode()},
                           true, true));
    EXPECT_EQ(Journal(), QStringList{QStringLiteral("uninstall ") + ProductCode()});
}

} // namespace
