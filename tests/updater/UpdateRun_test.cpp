// The command line and the order of a run.
#include "UpdaterFixture.h"

#include "platform/registry/ProductCodes.h"
#include "platform/registry/Registry.h"
#include "updater/InstallFolder.h"
#include "updater/UpdateRun.h"

namespace {

using UpdateRunTest = UpdaterFixture;

TEST_F(UpdateRunTest, CommandLine)
{
    const QString folder = root.path() + QStringLiteral("/Some Folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case {
        QStringList arguments;
        bool all;
        bool silent;
        QString installFolder; // empty: no "/path:"
    };
    const Case cases[] = {
        {{}, false, false, {}},
        {{QStringLiteral("/all"), QStringLiteral("/silent")}, true, true, {}},
        // Written otherwise, "/all", "/silent" and "/path:" are ignored.
        {{QStringLiteral("/ALL"), QStringLiteral("/Silent"), QStringLiteral("/PATH:") + folder, QStringLiteral("x")},
         false, false, {}},
        // A quoted folder without a final separator.
        {{QStringLiteral("/path:\"") + folder + QStringLiteral("\"")}, false, false, folder + QStringLiteral("/")},
        // The folder found without regard to case, spelled as on disk.
        {{QStringLiteral("/path:") + root.path() + QStringLiteral("/some folder/")}, false, false, folder + QStringLiteral("/")},
        // An opening quote without its closing one keeps the folder whole.
        {{QStringLiteral("/path:\"") + folder}, false, false, folder + QStringLiteral("/")},
        // The last "/path:" counts; an empty one names no folder (never the root).
        {{QStringLiteral("/path:/elsewhere"), QStringLiteral("/path:") + folder}, false, false, folder + QStringLiteral("/")},
        {{QStringLiteral("/path:") + folder, QStringLiteral("/path:\"\"")}, false, false, {}},
    };
    for (const Case& c : cases) {
        TUpdateState parsed;
        ReadArguments(parsed, c.arguments);
        const std::string where = c.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(parsed.All, c.all) << where;
        EXPECT_EQ(parsed.Silent, c.silent) << where;
        EXPECT_EQ(parsed.PathGiven, !c.installFolder.isEmpty()) << where;
        EXPECT_EQ(parsed.InstallFolder, c.installFolder) << where;
        EXPECT_EQ(parsed.Arguments, c.arguments) << where;
    }
}

TEST_F(UpdateRunTest, InstallerIsTheHighestNameInThePackagesFolder)
{
    EXPECT_EQ(FindPackageInstaller(package), QString());
    // Without the sub-folder "KESTRUNE" the package folder itself.
    const QString top = PutInstaller(QStringLiteral("3.0.2.9"), QString());
    EXPECT_EQ(FindPackageInstaller(package), top);
    // With the sub-folder (any case) only there.
    PutInstaller(QStringLiteral("3.0.2.8"), QStringLiteral("kestrune/"));
    const QString sub = PutInstaller(QStringLiteral("3.0.3.1"), QStringLiteral("kestrune/"));
    EXPECT_EQ(FindPackageInstaller(package), sub);
}

// Nothing installed: the installer runs, and the folder it installed into
// takes the package's files.
TEST_F(UpdateRunTest, FreshInstallUsesTheFolderTheInstallerMade)
{
    PutInstaller(QStringLiteral("3.0.2.10"));
    WriteFile(package + QStringLiteral("KESTRUNE/Readme.TXT"), "read me");

    EXPECT_TRUE(RunUpdate(state));

    EXPECT_EQ(Journal(), QStringList{QStringLiteral("install 3.0.2.10")});
    EXPECT_EQ(state.InstallFolder, DefaultFolder());
    EXPECT_EQ(ReadFile(DefaultFolder() + QStringLiteral("Help/Readme.TXT")), QByteArray("read me"));
    EXPECT_EQ(log, (QStringList{QStringLiteral("Verifing KESTRUNE Installation..."), QStringLiteral("Installing KESTRUNE..."),
                                QStringLiteral("  Installer exit code: 0"), QStringLiteral("  Ok"), QStringLiteral("Updating Files..."), QStringLiteral("  -Readme.TXT"),
                                QStringLiteral("  Ok"), QStringLiteral("Checking drivers..."), QStringLiteral("  Ok"),
                                QStringLiteral("Removing obsoletes file..."), QStringLiteral("  Ok"), QStringLiteral("Done")}));
    EXPECT_EQ(positions, (std::vector<int>{0, 90, 95, 100}));

    // No driver in the installation, then the completion box.
    const auto boxes = dialogs.Entries();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].Caption, QStringLiteral("Error"));
    EXPECT_EQ(boxes[0].Text, QStringLiteral("Cannot load communication drivers: Execute the appropriate setup."));
    EXPECT_EQ(boxes[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(boxes[1].Caption, QStringLiteral("Completed"));
    EXPECT_EQ(boxes[1].Text, QStringLiteral("Update completed"));
    EXPECT_EQ(boxes[1].Icon, QMessageBox::NoIcon);
    EXPECT_EQ(boxes[1].Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

// An installed version against the package's, with and without "/all".
TEST_F(UpdateRunTest, InstallerRunsOnlyForANewerPackageUnlessAll)
{
    struct Case {
        const char* installed;
        const char* package;
        QStringList arguments;
        bool upgraded;
    };
    const Case cases[] = {
        {"3.0.2.9", "3.0.2.10", {}, true},
        {"3.0.2.10", "3.0.2.10", {}, false},
        {"3.0.2.11", "3.0.2.10", {}, false},
        {"3.0.2.10", "3.0.2.10", {QStringLiteral("/all")}, true},
        {"3.0.2.10", "3.0.2.10", {QStringLiteral("/ALL")}, false},
    };
    for (const Case& c : cases) {
        const std::string where = std::string(c.installed) + " / " + c.package + " " +
                                  c.arguments.join(QLatin1Char(' ')).toStdString();
        QFile::remove(journal);
        QDir(package).removeRecursively();
        log.clear();
        dialogs.Clear();
        ASSERT_TRUE(StandInInstall(DefaultFolder(), QLatin1String(c.installed)));
        PutInstaller(QLatin1String(c.package));

        ReadArguments(state, c.arguments);
        EXPECT_TRUE(RunUpdate(state)) << where;

        const QStringList expected = c.upgraded ? QStringList{QStringLiteral("uninstall ") + ProductCode(),
                                                              QStringLiteral("install ") + QLatin1String(c.package)}
                                                : QStringList{};
        EXPECT_EQ(Journal(), expected) << where;
        EXPECT_EQ(log.contains(QStringLiteral("Upgrading KESTRUNE...")), c.upgraded) << where;
        EXPECT_TRUE(log.contains(QStringLiteral("  Current version: ") + QLatin1String(c.installed))) << where;
        EXPECT_EQ(ReadProgramVersion(DefaultFolder() + QStringLiteral("Kestrune")),
                  QLatin1String(c.upgraded ? c.package : c.installed))
            << where;
        EXPECT_EQ(state.InstallFolder, DefaultFolder()) << where;
    }
}

TEST_F(UpdateRunTest, SilentRunSkipsTheDriverCheckAndTheCompletionBox)
{
    WriteFile(package + QStringLiteral("users.dat"), "users");
    ReadArguments(state, {QStringLiteral("/silent"), QStringLiteral("/path:") + install});
    EXPECT_TRUE(RunUpdate(state));
    EXPECT_FALSE(log.contains(QStringLiteral("Checking drivers...")));
    EXPECT_EQ(log.last(), QStringLiteral("Done"));
    EXPECT_EQ(dialogs.Count(), 0);
    EXPECT_EQ(ReadFile(install + QStringLiteral("users.dat")), QByteArray("users"));
}

// "/path:" names the folder when the package has no installer; after an
// installer ran, the folder is searched again.
TEST_F(UpdateRunTest, PathArgumentCountsUntilAnInstallerRuns)
{
    WriteFile(package + QStringLiteral("users.dat"), "users");
    ReadArguments(state, {QStringLiteral("/silent"), QStringLiteral("/path:") + install});
    ASSERT_TRUE(RunUpdate(state));
    EXPECT_EQ(state.InstallFolder, install);
    EXPECT_TRUE(QFileInfo(install + QStringLiteral("Databases")).isDir());

    PutInstaller(QStringLiteral("3.0.2.10"), QString());
    ReadArguments(state, {QStringLiteral("/silent"), QStringLiteral("/path:") + install});
    ASSERT_TRUE(RunUpdate(state));
    EXPECT_EQ(state.InstallFolder, DefaultFolder());
    EXPECT_EQ(ReadFile(DefaultFolder() + QStringLiteral("users.dat")), QByteArray("users"));
}

// A "/path:" folder that does not exist is no installation: nothing is
// copied and no "Cannot replace" box asks anybody anything (a silent run
// shows no box at all).
TEST_F(UpdateRunTest, APathThatDoesNotExistIsNoInstallation)
{
    WriteFile(package + QStringLiteral("users.dat"), "users");
    WriteFile(package + QStringLiteral("Readme.txt"), "help");
    const QString missing = root.path() + QStringLiteral("/no such folder");
    for (const QStringList& arguments : {QStringList{QStringLiteral("/silent"), QStringLiteral("/path:") + missing},
                                         QStringList{QStringLiteral("/path:\"") + missing + QStringLiteral("\"")}}) {
        log.clear();
        dialogs.Clear();
        ReadArguments(state, arguments);
        EXPECT_FALSE(RunUpdate(state));
        EXPECT_EQ(log, QStringList{QStringLiteral("Cannot find KESTRUNE installation.")});
        if (state.Silent) {
            EXPECT_EQ(dialogs.Count(), 0);
        } else {
            ASSERT_EQ(dialogs.Count(), 1);
            EXPECT_EQ(dialogs.Last().Text, QStringLiteral("Cannot find KESTRUNE installation."));
        }
        EXPECT_FALSE(QFileInfo::exists(missing));
    }

    // A file is no installation folder either.
    WriteFile(root.path() + QStringLiteral("/a file"), "x");
    log.clear();
    ReadArguments(state, {QStringLiteral("/silent"), QStringLiteral("/path:") + root.path() + QStringLiteral("/a file")});
    EXPECT_FALSE(RunUpdate(state));
    EXPECT_EQ(log, QStringList{QStringLiteral("Cannot find KESTRUNE installation.")});
}

// With an installer in the package, a "/path:" folder that does not exist
// is a fresh installation: the installer runs alone (nothing registered is
// removed first), and the folder it installed into takes the files.
TEST_F(UpdateRunTest, APathThatDoesNotExistWithAnInstallerInstallsAfresh)
{
    PutInstaller(QStringLiteral("3.0.2.10"));
    WriteFile(package + QStringLiteral("KESTRUNE/users.dat"), "users");
    const QString missing = root.path() + QStringLiteral("/no such folder");
    ReadArguments(state, {QStringLiteral("/silent"), QStringLiteral("/path:") + missing});

    EXPECT_TRUE(RunUpdate(state));

    EXPECT_EQ(Journal(), QStringList{QStringLiteral("install 3.0.2.10")});
    EXPECT_EQ(log.mid(0, 4), (QStringList{QStringLiteral("Verifing KESTRUNE Installation..."),
                                          QStringLiteral("Installing KESTRUNE..."),
                                          QStringLiteral("  Installer exit code: 0"), QStringLiteral("  Ok")}));
    EXPECT_EQ(state.InstallFolder, DefaultFolder());
    EXPECT_EQ(ReadFile(DefaultFolder() + QStringLiteral("users.dat")), QByteArray("users"));
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(dialogs.Count(), 0);
}

// A failed installation is said in the log, and the run ends with "Error",
// never with "Done" and "Update completed"; the files are still copied into
// the installation that is found.
TEST_F(UpdateRunTest, AFailedInstallationEndsTheRunWithError)
{
    ASSERT_TRUE(RegistryWriteString(TRegistryRoot::CurrentUser, QLatin1String(kUserProductKey),
                                    QLatin1String(kInstallDirValue), install));
    const QString installer = PutInstaller(QStringLiteral("3.0.2.10"));
    WriteFile(installer, "#!/bin/sh\nexit 7\n");
    WriteFile(package + QStringLiteral("KESTRUNE/users.dat"), "users");

    for (const bool silent : {true, false}) {
        log.clear();
        dialogs.Clear();
        ReadArguments(state, silent ? QStringList{QStringLiteral("/silent")} : QStringList{});
        EXPECT_FALSE(RunUpdate(state)) << silent;
        EXPECT_TRUE(log.contains(QStringLiteral("  Installer exit code: 7"))) << silent;
        const qsizetype failed = log.indexOf(QStringLiteral("  Installation failed"));
        ASSERT_GE(failed, 0) << silent;
        EXPECT_EQ(log.value(failed + 1), QStringLiteral("Updating Files...")) << silent; // no "  Ok" for the installation
        EXPECT_EQ(log.last(), QStringLiteral("Error")) << silent;
        EXPECT_FALSE(log.contains(QStringLiteral("Done"))) << silent;
        EXPECT_EQ(positions.back(), 100);
        EXPECT_EQ(ReadFile(install + QStringLiteral("users.dat")), QByteArray("users"));
        bool completed = false;
        for (const auto& box : dialogs.Entries())
            completed = completed || box.Text == QStringLiteral("Update completed");
        EXPECT_FALSE(completed) << silent;
        if (!silent) {
            ASSERT_GE(dialogs.Count(), 1);
            EXPECT_EQ(dialogs.Last().Caption, QStringLiteral("Error"));
            EXPECT_EQ(dialogs.Last().Text, QStringLiteral("KESTRUNE installation failed."));
            EXPECT_EQ(dialogs.Last().Icon, QMessageBox::Critical);
        } else {
            EXPECT_EQ(dialogs.Count(), 0);
        }
    }
}

// No installation found: the error box, and the same text in the log. A
// silent run has nobody to close the box: it only logs, and fails.
TEST_F(UpdateRunTest, NoInstallationFoundEndsTheRunWithTheErrorBox)
{
    WriteFile(package + QStringLiteral("users.dat"), "users");
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent);
        log.clear();
        dialogs.Clear();
        ReadArguments(state, silent ? QStringList{QStringLiteral("/silent")} : QStringList{});
        EXPECT_FALSE(RunUpdate(state));
        EXPECT_EQ(log, QStringList{QStringLiteral("Cannot find KESTRUNE installation.")});
        if (silent) {
            EXPECT_EQ(dialogs.Count(), 0) << dialogs.Last().Text.toStdString();
            continue;
        }
        ASSERT_EQ(dialogs.Count(), 1);
        EXPECT_EQ(dialogs.Last().Caption, QStringLiteral("Error"));
        EXPECT_EQ(dialogs.Last().Text, QStringLiteral("Cannot find KESTRUNE installation."));
        EXPECT_EQ(dialogs.Last().Icon, QMessageBox::Critical);
    }
}

// An installer whose name carries no version this utility knows is not run;
// the files are still copied, but the run is not done: the error box (none
// when silent), the reason in the log, and "Error" at its end.
TEST_F(UpdateRunTest, AnInstallerOfAnUnknownVersionLeavesTheRunUndone)
{
    ASSERT_TRUE(RegistryWriteString(TRegistryRoot::CurrentUser, QLatin1String(kUserProductKey),
                                    QLatin1String(kInstallDirValue), install));
    PutInstaller(QStringLiteral("4.1.0.1"));
    WriteFile(package + QStringLiteral("KESTRUNE/users.dat"), "users");
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent);
        log.clear();
        dialogs.Clear();
        ReadArguments(state, silent ? QStringList{QStringLiteral("/silent")} : QStringList{});
        EXPECT_FALSE(RunUpdate(state));
        EXPECT_TRUE(Journal().isEmpty());
        EXPECT_TRUE(log.contains(QStringLiteral("  Cannot find KESTRUNE installer.")));
        EXPECT_EQ(log.last(), QStringLiteral("Error"));
        EXPECT_EQ(ReadFile(install + QStringLiteral("users.dat")), QByteArray("users"));
        int errors = 0;
        for (const auto& box : dialogs.Entries())
            errors += box.Text == QStringLiteral("Cannot find KESTRUNE installer.") ? 1 : 0;
        EXPECT_EQ(errors, silent ? 0 : 1);
        if (silent)
            EXPECT_EQ(dialogs.Count(), 0) << dialogs.Last().Text.toStdString();
    }
}

} // namespace

namespace {

// The folder the programs of this build are in, with the demo installation.
QString DemoFolder()
{
    const QString given = qEnvironmentVariable("KESTRUNE_BIN_DIR");
    return (given.isEmpty() ? QStringLiteral(KESTRUNE_TEST_BIN_DIR) : given) + QLatin1Char('/');
}

} // namespace

// The demo's documents make a package of their own (the utility run from the
// demo installation's folder takes its plain files). An update over an
// installation that an earlier update made compares their dates and asks
// nothing; the demo update package then brings its newer dashboard database.
TEST_F(UpdateRunTest, ASilentUpdateOfTheDemoOverAnEarlierUpdateAsksNothing)
{
    const QString demo = DemoFolder();
    for (const char* name : {"config1.dat", "users.dat", "Databases/CA12-ENGINE_A.edb", "Databases/DASH-01.edb"}) {
        const QString from = demo + QLatin1String(name);
        ASSERT_TRUE(QFile::copy(from, package + QFileInfo(from).fileName())) << name;
    }
    ReadArguments(state, {QStringLiteral("/silent"), QStringLiteral("/path:") + install});
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        log.clear();
        EXPECT_TRUE(RunUpdate(state));
        EXPECT_EQ(dialogs.Count(), 0) << dialogs.Last().Text.toStdString();
        EXPECT_EQ(log.last(), QStringLiteral("Done"));
    }
    // The second run found every dated document installed and replaced it
    // (equal dates replace).
    for (const char* dated : {"config1.dat", "CA12-ENGINE_A.edb", "DASH-01.edb"})
        EXPECT_TRUE(log.contains(QStringLiteral("  -") + QLatin1String(dated))) << dated;
    EXPECT_EQ(log.count(QStringLiteral("     Package Date:2026-12-12")), 3) << log.join('\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("     Current Date:2026-12-12")), 3);

    // The demo update package over that installation.
    const QString dashboard = QStringLiteral(KESTRUNE_TEST_DEMO_PACKAGE "/KESTRUNE/DASH-01.edb");
    ASSERT_TRUE(QFile::remove(package + QStringLiteral("DASH-01.edb")));
    ASSERT_TRUE(QFile::copy(dashboard, package + QStringLiteral("DASH-01.edb")));
    log.clear();
    EXPECT_TRUE(RunUpdate(state));
    EXPECT_EQ(dialogs.Count(), 0);
    const qsizetype at = log.indexOf(QStringLiteral("  -DASH-01.edb"));
    ASSERT_GE(at, 0);
    EXPECT_EQ(log.value(at + 1).toStdString(), "     Current Date:2026-12-12");
    EXPECT_EQ(log.value(at + 2).toStdString(), "     Package Date:2026-12-20");
    EXPECT_TRUE(ReadFile(install + QStringLiteral("Databases/DASH-01.edb")) == ReadFile(dashboard));
}
