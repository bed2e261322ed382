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

// Versions compare as numbers part by part. Compared as texts, the longer
// text won and texts of one length compared by character, so 3.0.2.10
// counted older than 3.0.10.1 only by luck and 3.0.2.0 newer than 3.0.2.
TEST(InstallVersions, PartsCompareAsNumbers)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"3.0.2.10", "3.0.2.9", 1},
        {"3.0.2.9", "3.0.2.10", -1},
        {"3.0.2.9", "3.0.2.9", 0},
        {"3.0.2.10", "3.0.10.1", -1}, // same length, but 2 < 10
        {"3.0.10.1", "3.0.2.10", 1},
        {"3.0.2.0", "3.0.2", 0},      // a missing part counts as 0
        {"3.0.2", "3.0.2.0.0", 0},
        {"3.0.2.1", "3.0.2", 1},
        {"3.0.2.05", "3.0.2.5", 0},   // leading zeros do not count
        {"3.0.2.99999999999999999999", "3.0.2.99999999999999999998", 1}, // no overflow
        {"3.0.2.beta", "3.0.2.99", 1}, // a part that is no number after every number
        {"3.0.2.99", "3.0.2.beta", -1},
        {"3.0.2.beta", "3.0.2.BETA", 0}, // texts compare without regard to case
        {"3.0.2.alpha", "3.0.2.beta", -1},
        {"3.0.2.1", "", 1},            // nothing installed is older than anything
        {"", "3.0.0.0", -1},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        const int result = CompareVersions(QLatin1String(c.a), QLatin1String(c.b));
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
}

// The installed program's version block against the installer's name: the
// same version, an older package, or a build number that the caption's
// trimming drops must not reinstall anything.
TEST_F(InstallFolderTest, OnlyANewerPackageIsInstalled)
{
    struct Case {
        const char* installed;
        const char* package;
        const char* shown; // the current version in the log
        bool upgraded;
    };
    const Case cases[] = {
        {"3.0.2.0", "3.0.2.0", "3.0.2", false},
        {"3.0.10.1", "3.0.2.10", "3.0.10.1", false},
        {"3.0.2.05", "3.0.2.5", "3.0.2", false},
        {"3.0.2.05", "3.0.2.6", "3.0.2", true},
        {"3.0.2", "3.0.2.1", "3.0.2", true},
    };
    for (const Case& c : cases) {
        const std::string where = std::string(c.installed) + " / " + c.package;
        QFile::remove(journal);
        QDir(package).removeRecursively();
        log.clear();
        ASSERT_TRUE(StandInInstall(install, QLatin1String(c.installed)));
        state.InstallFolder = install;

        EXPECT_TRUE(InstallOrUpgrade(state, PutInstaller(QLatin1String(c.package)))) << where;
        EXPECT_EQ(log.value(0), QStringLiteral("  Current version: ") + QLatin1String(c.shown)) << where;
        EXPECT_EQ(log.contains(QStringLiteral("Upgrading KESTRUNE...")), c.upgraded) << where;
        EXPECT_EQ(Journal().size(), c.upgraded ? 2 : 0) << where;
    }
}

// How the uninstaller and the installer ended is logged; an installer that
// fails or does not end normally makes the installation a failure.
TEST_F(InstallFolderTest, ExitCodesAreLoggedAndAFailedInstallerIsAFailure)
{
    struct Case {
        const char* script; // nullptr: the stand-in installer
        bool blockInstall;  // a file where the installation folder should be made
        const char* installerLine;
        bool ok;
    };
    const Case cases[] = {
        {nullptr, false, "  Installer exit code: 0", true},
        {nullptr, true, "  Installer exit code: 67", false}, // its 1603, in the 8 bits of an exit code here
        {"#!/bin/sh\nexit 3\n", false, "  Installer exit code: 3", false},
        {"#!/bin/sh\nkill -KILL $$\n", false, "  Installer did not end normally", false},
        {"", false, "  Cannot start KESTRUNE 3.0.2.10.exe", false}, // not a program
    };
    for (const Case& c : cases) {
        const std::string where = c.installerLine;
        log.clear();
        QDir(package).removeRecursively();
        QDir(programFiles).removeRecursively();
        QFile::remove(programFiles);
        if (c.blockInstall)
            WriteFile(programFiles, "in the way");
        WriteFile(install + QStringLiteral("Kestrune"), "a program without a version block");
        state.InstallFolder = install;
        QString installer = PutInstaller(QStringLiteral("3.0.2.10"));
        if (c.script) {
            WriteFile(installer, c.script);
            QFile::setPermissions(installer, c.script[0] ? QFile::permissions(installer) | QFileDevice::ExeOwner
                                                         : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }

        EXPECT_EQ(InstallOrUpgrade(state, installer), c.ok) << where;
        QStringList expected{QStringLiteral("  Current version: Not installed"),
                             QStringLiteral("  Package version: 3.0.2.10"), QStringLiteral("Upgrading KESTRUNE..."),
                             QStringLiteral("  Uninstaller exit code: 0"), QLatin1String(c.installerLine)};
        if (!c.ok)
            expected << QStringLiteral("  Installation failed");
        EXPECT_EQ(log, expected) << where;
    }

    // Nothing installed: the installer alone, and its end logged the same way.
    log.clear();
    state.InstallFolder.clear();
    QFile::remove(programFiles);
    EXPECT_TRUE(InstallOrUpgrade(state, PutInstaller(QStringLiteral("3.0.2.10"))));
    EXPECT_EQ(log, (QStringList{QStringLiteral("Installing KESTRUNE..."), QStringLiteral("  Installer exit code: 0")}));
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
                                QStringLiteral("  Package version: 3.0.2.10"), QStringLiteral("Upgrading KESTRUNE..."),
                                QStringLiteral("  Uninstaller exit code: 0"), QStringLiteral("  Installer exit code: 0")}));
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
    // Its end: an unknown product is the stand-in's code 1605, of which an
    // exit code keeps the low 8 bits here.
    TProgramEnd end;
    EXPECT_TRUE(RunAndWait(state, QLatin1String(kUninstallProgram), {QStringLiteral("/q"), QStringLiteral("/x"),
                                                                      QStringLiteral("{00000000-0000-0000-0000-000000000000}")},
                           true, true, &end));
    EXPECT_TRUE(end.Normal);
    EXPECT_EQ(end.ExitCode, 1605 & 0xFF);
}

} // namespace
