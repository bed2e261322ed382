// The built UpdateKestrune program run as a package ships it: an older demo
// installation made by the stand-in installer, a package folder with the
// utility, a newer installer, databases, a configuration and release notes,
// and a "/d:" argument; run silently, twice.
#include "UpdateProgramFixture.h"

#include "platform/registry/ProductCodes.h"
#include "platform/registry/Registry.h"
#include "updater/InstallFolder.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <sys/stat.h>

namespace {

TEST_F(UpdateProgramTest, SilentRunUpgradesAndCopiesAndASecondRunReinstallsNothing)
{
    const QString bin = BinFolder();
    const QString utility = bin + QStringLiteral("/UpdateKestrune");
    ASSERT_TRUE(QFileInfo(utility).isExecutable()) << utility.toStdString();

    // The demo installation: version 3.0.2.9 by the stand-in installer ...
    const QString oldSetup = root.path() + QStringLiteral("/setup/KESTRUNE 3.0.2.9.exe");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(oldSetup).absolutePath()));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRUNE_TEST_SETUP), oldSetup));
    QFile::setPermissions(oldSetup, QFile::permissions(oldSetup) | QFileDevice::ExeOwner);
    int code = -1;
    Run(oldSetup, {}, code);
    ASSERT_EQ(code, 0);
    const QString installed = DefaultFolder();
    ASSERT_EQ(ReadProgramVersion(installed + QStringLiteral("Kestrune")), QStringLiteral("3.0.2.9"));
    // ... with what its user has gathered since.
    MakeDocument(installed + QStringLiteral("Databases/CA12.edb"), "2012-01-01", "installed");
    ASSERT_EQ(::chmod(QFile::encodeName(installed + QStringLiteral("Databases/CA12.edb")).constData(), 0640), 0);
    MakeDocument(installed + QStringLiteral("Databases/CA14.edb"), "2014-01-01", "installed");
    MakeDocument(installed + QStringLiteral("config2011-05-13.dat"), "2011-05-13", "old configuration");
    WriteFile(installed + QStringLiteral("Help/Old.txt"), "obsolete notes");

    // The package: the utility beside its files folder.
    const QString files = package + QStringLiteral("KESTRUNE/");
    ASSERT_TRUE(QFile::copy(utility, package + QStringLiteral("UpdateKestrune")));
    PutInstaller(QStringLiteral("3.0.2.10"));
    MakeDocument(files + QStringLiteral("CA12.edb"), "2013-01-01", "package");
    MakeDocument(files + QStringLiteral("CA14.edb"), "2013-01-01", "package");
    MakeDocument(files + QStringLiteral("config2012-02-01.dat"), "2012-02-01", "new configuration");
    WriteFile(files + QStringLiteral("users.dat"), "users");
    WriteFile(files + QStringLiteral("Readme.txt"), "release notes");
    for (const char* name : {"CA12.edb", "config2012-02-01.dat", "users.dat"})
        ASSERT_EQ(::chmod(QFile::encodeName(files + QLatin1String(name)).constData(), 0600), 0);

    const QStringList arguments{QStringLiteral("/silent"), QStringLiteral("/d:\"Help/Old.txt\"")};
    const QStringList firstLog = Run(package + QStringLiteral("UpdateKestrune"), arguments, code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(firstLog, (QStringList{
                            QStringLiteral("Verifing KESTRUNE Installation..."),
                            QStringLiteral("  Current version: 3.0.2.9"),
                            QStringLiteral("  Package version: 3.0.2.10"),
                            QStringLiteral("Upgrading KESTRUNE..."),
                            QStringLiteral("  Uninstaller exit code: 0"),
                            QStringLiteral("  Installer exit code: 0"),
                            QStringLiteral("  Ok"),
                            QStringLiteral("Updating Files..."),
                            QStringLiteral("  -CA12.edb"),
                            QStringLiteral("     Current Date:2012-01-01"),
                            QStringLiteral("     Package Date:2013-01-01"),
                            QStringLiteral("  -CA14.edb"),
                            QStringLiteral("     Current Date:2014-01-01"),
                            QStringLiteral("     Package Date:2013-01-01"),
                            QStringLiteral("  -config2012-02-01.dat"),
                            QStringLiteral("     Current Date:"),
                            QStringLiteral("     Package Date:"),
                            QStringLiteral("  -Readme.txt"),
                            QStringLiteral("  -users.dat"),
                            QStringLiteral("  Ok"),
                            QStringLiteral("Removing obsoletes file..."),
                            QStringLiteral("  -config2011-05-13.dat"),
                            QStringLiteral("  -Help/Old.txt"),
                            QStringLiteral("  Ok"),
                            QStringLiteral("Done"),
                        }));

    // The installer ran after the old version was removed.
    const QStringList upgraded{QStringLiteral("install 3.0.2.9"), QStringLiteral("uninstall ") + ProductCode(),
                               QStringLiteral("install 3.0.2.10")};
    EXPECT_EQ(Journal(), upgraded);
    EXPECT_EQ(ReadProgramVersion(installed + QStringLiteral("Kestrune")), QStringLiteral("3.0.2.10"));
    QString registered;
    EXPECT_TRUE(RegistryReadString(TRegistryRoot::LocalMachine, QLatin1String(kMachineProductKey),
                                   QLatin1String(kInstallDirValue), registered));
    EXPECT_EQ(registered, installed);
    EXPECT_TRUE(RegistryReadString(TRegistryRoot::LocalMachine, ComponentKey(), ComponentValueName(), registered));
    EXPECT_EQ(registered, installed);

    // The files by kind and date, with the modes of what they replaced.
    EXPECT_EQ(Marker(installed + QStringLiteral("Databases/CA12.edb")), "package");
    EXPECT_EQ(ModeOf(installed + QStringLiteral("Databases/CA12.edb")), mode_t(0640));
    EXPECT_EQ(Marker(installed + QStringLiteral("Databases/CA14.edb")), "installed");
    EXPECT_EQ(Marker(installed + QStringLiteral("config2012-02-01.dat")), "new configuration");
    EXPECT_EQ(ModeOf(installed + QStringLiteral("config2012-02-01.dat")), mode_t(0644));
    EXPECT_EQ(ReadFile(installed + QStringLiteral("users.dat")), QByteArray("users"));
    EXPECT_EQ(ModeOf(installed + QStringLiteral("users.dat")), mode_t(0644));
    EXPECT_EQ(ReadFile(installed + QStringLiteral("Help/Readme.txt")), QByteArray("release notes"));
    EXPECT_FALSE(QFileInfo::exists(installed + QStringLiteral("KESTRUNE 3.0.2.10.exe")));

    // The backups: the superseded configuration and the "/d:" file.
    EXPECT_EQ(Marker(installed + QStringLiteral("Backup/config2011-05-13.dat")), "old configuration");
    EXPECT_FALSE(QFileInfo::exists(installed + QStringLiteral("config2011-05-13.dat")));
    EXPECT_EQ(ReadFile(installed + QStringLiteral("Backup/Help/Old.txt")), QByteArray("obsolete notes"));
    EXPECT_FALSE(QFileInfo::exists(installed + QStringLiteral("Help/Old.txt")));
    for (const char* folder : {"", "Databases", "Help"})
        EXPECT_EQ(QDir(installed + QLatin1String(folder))
                      .entryList(QDir::Files | QDir::Hidden)
                      .filter(QStringLiteral(".update-")),
                  QStringList())
            << folder;

    // A second run finds the package's version installed: nothing is
    // reinstalled; the package's dated files replace their equals.
    const QStringList secondLog = Run(package + QStringLiteral("UpdateKestrune"), arguments, code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Journal(), upgraded);
    EXPECT_EQ(secondLog.mid(0, 4), (QStringList{QStringLiteral("Verifing KESTRUNE Installation..."),
                                                QStringLiteral("  Current version: 3.0.2.10"),
                                                QStringLiteral("  Package version: 3.0.2.10"), QStringLiteral("  Ok")}));
    EXPECT_FALSE(secondLog.contains(QStringLiteral("Upgrading KESTRUNE...")));
    EXPECT_TRUE(secondLog.contains(QStringLiteral("     Current Date:2013-01-01")));
    EXPECT_EQ(secondLog.value(secondLog.size() - 1), QStringLiteral("Done"));
    EXPECT_EQ(ReadProgramVersion(installed + QStringLiteral("Kestrune")), QStringLiteral("3.0.2.10"));
    EXPECT_EQ(Marker(installed + QStringLiteral("Databases/CA12.edb")), "package");
}

// A silent run tells its caller how it went by its exit code: 1 when the
// package installer failed (the log ends with "Error").
TEST_F(UpdateProgramTest, SilentRunTellsItsCallerHowItWent)
{
    ASSERT_TRUE(QFile::copy(BinFolder() + QStringLiteral("/UpdateKestrune"), package + QStringLiteral("UpdateKestrune")));
    ASSERT_TRUE(RegistryWriteString(TRegistryRoot::CurrentUser, QLatin1String(kUserProductKey),
                                    QLatin1String(kInstallDirValue), install));
    WriteFile(package + QStringLiteral("KESTRUNE/users.dat"), "users");
    const QString installer = PutInstaller(QStringLiteral("3.0.2.10"));
    WriteFile(installer, "#!/bin/sh\nexit 7\n");

    int code = -1;
    const QStringList output = Run(package + QStringLiteral("UpdateKestrune"), {QStringLiteral("/silent")}, code);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(output.contains(QStringLiteral("  Installation failed")));
    EXPECT_EQ(output.value(output.size() - 1), QStringLiteral("Error"));
    EXPECT_EQ(ReadFile(install + QStringLiteral("users.dat")), QByteArray("users"));

    // Without the installer the same package goes through: 0.
    ASSERT_TRUE(QFile::remove(installer));
    EXPECT_EQ(Run(package + QStringLiteral("UpdateKestrune"), {QStringLiteral("/silent")}, code).value(0),
              QStringLiteral("Updating Files..."));
    EXPECT_EQ(code, 0);
}

// A silent run has nobody to answer a question or close a box. Over a
// package whose databases carry dates it cannot judge (a file cut short, a
// date written otherwise), with a link to a private file elsewhere, a FIFO
// and a file it cannot replace, it asks nothing, keeps the installed files,
// copies neither the link's target nor the FIFO, says each in its log and
// ends with exit code 1. Before, it waited for an answer for ever: the
// process time-out of Run is the guard.
TEST_F(UpdateProgramTest, ASilentRunNeverWaitsForAnAnswerAndSaysWhatItLeft)
{
    ASSERT_TRUE(QFile::copy(BinFolder() + QStringLiteral("/UpdateKestrune"), package + QStringLiteral("UpdateKestrune")));
    MakeDocument(install + QStringLiteral("Databases/CA12.edb"), "2012-01-01", "installed");
    MakeDocument(install + QStringLiteral("Databases/CA14.edb"), "2012-01-01", "installed");
    ASSERT_TRUE(QDir().mkpath(install + QStringLiteral("Help/Readme.txt"))); // a folder: cannot be replaced

    const QString files = package + QStringLiteral("KESTRUNE/");
    // Cut short to 40 bytes: the date cannot be read.
    MakeDocument(files + QStringLiteral("CA12.edb"), "2013-01-01", "package");
    ASSERT_TRUE(QFile::resize(files + QStringLiteral("CA12.edb"), 40));
    MakeDocument(files + QStringLiteral("CA14.edb"), "01/01/2024", "package");
    const QString secret = root.path() + QStringLiteral("/elsewhere/secret.dat");
    WriteFile(secret, "secret");
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(secret, files + QStringLiteral("config-leak.dat")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(files + QStringLiteral("pipe.dat")).constData(), 0644), 0);
    WriteFile(files + QStringLiteral("Readme.txt"), "notes");
    WriteFile(files + QStringLiteral("users.dat"), "users");

    int code = -1;
    const QStringList output = Run(package + QStringLiteral("UpdateKestrune"),
                                   {QStringLiteral("/silent"), QStringLiteral("/path:") + install}, code);

    const QString ignored = QStringLiteral("     Ignored: not a regular file");
    EXPECT_EQ(output, (QStringList{
                          QStringLiteral("Updating Files..."),
                          QStringLiteral("  -CA12.edb"),
                          QStringLiteral("     Current Date:2012-01-01"),
                          QStringLiteral("     Package Date:"),
                          QStringLiteral("     Kept ") + install +
                              QStringLiteral("Databases/CA12.edb: cannot determine if it should be updated"),
                          QStringLiteral("  -CA14.edb"),
                          QStringLiteral("     Current Date:2012-01-01"),
                          QStringLiteral("     Package Date:01/01/2024"),
                          QStringLiteral("     Kept ") + install +
                              QStringLiteral("Databases/CA14.edb: cannot determine if it should be updated"),
                          QStringLiteral("  -config-leak.dat"),
                          ignored,
                          QStringLiteral("  -pipe.dat"),
                          ignored,
                          QStringLiteral("  -Readme.txt"),
                          QStringLiteral("     Kept ") + install + QStringLiteral("Help/Readme.txt: cannot replace it"),
                          QStringLiteral("  -users.dat"),
                          QStringLiteral("  Ok"),
                          QStringLiteral("Removing obsoletes file..."),
                          QStringLiteral("  Ok"),
                          QStringLiteral("Error"),
                      }));
    EXPECT_EQ(code, 1);

    EXPECT_EQ(Marker(install + QStringLiteral("Databases/CA12.edb")), "installed");
    EXPECT_EQ(Marker(install + QStringLiteral("Databases/CA14.edb")), "installed");
    for (const char* name : {"config-leak.dat", "pipe.dat"}) {
        const QFileInfo left(install + QLatin1String(name));
        EXPECT_FALSE(left.exists() || left.isSymLink()) << name;
    }
    EXPECT_EQ(ReadFile(secret), QByteArray("secret"));
    EXPECT_EQ(ModeOf(secret), mode_t(0600));
    EXPECT_TRUE(QFileInfo(install + QStringLiteral("Help/Readme.txt")).isDir());
    EXPECT_EQ(ReadFile(install + QStringLiteral("users.dat")), QByteArray("users"));
}

// Without an installation a silent run says so in its log and ends with
// exit code 1; before, it showed the error box and waited for ever.
TEST_F(UpdateProgramTest, ASilentRunWithoutAnInstallationEndsAndSaysSo)
{
    ASSERT_TRUE(QFile::copy(BinFolder() + QStringLiteral("/UpdateKestrune"), package + QStringLiteral("UpdateKestrune")));
    WriteFile(package + QStringLiteral("KESTRUNE/users.dat"), "users");

    int code = -1;
    const QStringList output = Run(package + QStringLiteral("UpdateKestrune"), {QStringLiteral("/silent")}, code);

    EXPECT_EQ(output, QStringList{QStringLiteral("Cannot find KESTRUNE installation.")});
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(QFileInfo::exists(DefaultFolder()));
}

// A package file the run had to leave out (where it would go leads out of
// the installation folder) leaves the run undone: the log ends with "Error"
// and a silent run exits with 1, as for the other steps left undone. A link
// that stays inside is a folder of the installation: "Done", 0. Before, a
// file left out still ended with "Done" and exit code 0.
TEST_F(UpdateProgramTest, AFileLeftOutLeavesTheRunUndone)
{
    ASSERT_TRUE(QFile::copy(BinFolder() + QStringLiteral("/UpdateKestrune"), package + QStringLiteral("UpdateKestrune")));
    WriteFile(package + QStringLiteral("KESTRUNE/Readme.txt"), "notes");
    struct Case {
        const char* name;
        const char* linkName;   // the entry of the installation made a link
        const char* linkTarget; // "elsewhere" (outside) or a folder of the installation
        const char* argument;   // a further argument, or none
        bool done;
    };
    const Case cases[] = {
        {"HelpLeadingOut", "Help", "elsewhere", nullptr, false},
        {"HelpLeadingInside", "Help", "install/docs", nullptr, true},
        {"RemovalThroughALinkLeadingOut", "Linked", "elsewhere", "/d:Linked/old.txt", false},
        {"BackupLeadingOut", "Backup", "elsewhere", nullptr, false},
    };
    for (const Case& c : cases) {
        const QString base = root.path() + QStringLiteral("/") + QLatin1String(c.name);
        const QString folder = base + QStringLiteral("/install/");
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("docs")));
        ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/elsewhere")));
        WriteFile(base + QStringLiteral("/elsewhere/old.txt"), "outside");
        ASSERT_TRUE(QFile::link(base + QStringLiteral("/") + QLatin1String(c.linkTarget), folder + QLatin1String(c.linkName)));
        // A superseded configuration, for "Backup".
        WriteFile(folder + QStringLiteral("config2011-05-13.dat"), "old");
        WriteFile(folder + QStringLiteral("config2012-02-01.dat"), "new");

        QStringList arguments{QStringLiteral("/silent"), QStringLiteral("/path:") + folder};
        if (c.argument)
            arguments << QLatin1String(c.argument);
        int code = -1;
        const QStringList output = Run(package + QStringLiteral("UpdateKestrune"), arguments, code);

        EXPECT_EQ(output.value(output.size() - 1), c.done ? QStringLiteral("Done") : QStringLiteral("Error")) << c.name;
        EXPECT_EQ(code, c.done ? 0 : 1) << c.name;
        EXPECT_EQ(output.count(QLatin1String(kIgnoredLine)), c.done ? 0 : 1) << c.name;
        // Nothing was written or moved where the link leads.
        EXPECT_EQ(EntriesOf(base + QStringLiteral("/elsewhere")), QStringList{QStringLiteral("old.txt")}) << c.name;
        EXPECT_EQ(ReadFile(base + QStringLiteral("/elsewhere/old.txt")), QByteArray("outside")) << c.name;
        const bool helpLeadsOut = QLatin1String(c.linkName) == QLatin1String("Help") && !c.done;
        EXPECT_EQ(ReadFile(folder + QStringLiteral("Help/Readme.txt")),
                  helpLeadsOut ? QByteArray("<missing>") : QByteArray("notes"))
            << c.name;
    }
}

// Another process swaps the installation's "Databases" for a link to a
// folder outside and back, again and again, while a silent run copies 3,000
// databases into it: not one file lands outside. Each file is copied into
// the real folder, wherever the swaps have put it, or logged as ignored.
// Before, the copy judged the folder by its path and then opened that path
// again, following a link put there meanwhile: dozens of files landed
// outside in every run. The run is repeated until the swaps have met the
// copies (a file ignored), at most a few times.
TEST_F(UpdateProgramTest, AFolderSwappedForALinkLeadsNoCopyOutside)
{
    constexpr int kFiles = 3000;
    constexpr int kMostRounds = 3;
    // Each copy is synced to the disk: in memory, where there is such a
    // folder, the thousands of them take seconds, not minutes.
    const bool inMemory = QFileInfo(QStringLiteral("/dev/shm")).isDir() && QFileInfo(QStringLiteral("/dev/shm")).isWritable();
    QTemporaryDir memory(QStringLiteral("/dev/shm/updater-swap-XXXXXX"));
    const QString base = inMemory && memory.isValid() ? memory.path() : root.path() + QStringLiteral("/swap");
    const QString installation = base + QStringLiteral("/install/");
    const QString packageFolder = base + QStringLiteral("/package/");
    const QString files = packageFolder + QStringLiteral("KESTRUNE/");
    const QString outside = base + QStringLiteral("/elsewhere");
    const QString databases = installation + QStringLiteral("Databases");
    // Where the link waits while the real folder is in place, and the other way round.
    const QString parked = installation + QStringLiteral("Parked");
    ASSERT_TRUE(QDir().mkpath(databases));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QDir().mkpath(files));
    ASSERT_TRUE(QFile::link(outside, parked));
    // The file system swaps entries at all.
    ASSERT_TRUE(ExchangeEntries(databases, parked) && ExchangeEntries(databases, parked)) << std::strerror(errno);
    ASSERT_TRUE(QFile::copy(BinFolder() + QStringLiteral("/UpdateKestrune"), packageFolder + QStringLiteral("UpdateKestrune")));

    int ignoredInAll = 0;
    for (int round = 0; round < kMostRounds && ignoredInAll == 0; ++round) {
        // New names each round: none is installed yet, so each one is copied.
        for (const QString& old : QDir(files).entryList(QDir::Files))
            ASSERT_TRUE(QFile::remove(files + old));
        const QString prefix = QStringLiteral("R%1-").arg(round);
        for (int i = 0; i < kFiles; ++i)
            WriteFile(files + prefix + QString::number(i) + QStringLiteral(".edb"), "database");

        std::atomic<bool> stop{false};
        std::atomic<long> swaps{0};
        std::thread swapper([&] {
            while (!stop.load())
                if (ExchangeEntries(databases, parked))
                    ++swaps;
        });
        int code = -1;
        const QStringList output = Run(packageFolder + QStringLiteral("UpdateKestrune"),
                                       {QStringLiteral("/silent"), QStringLiteral("/path:") + installation}, code);
        stop = true;
        swapper.join();
        // The real folder back under its name.
        if (QFileInfo(databases).isSymLink())
            ASSERT_TRUE(ExchangeEntries(databases, parked));
        ASSERT_FALSE(QFileInfo(databases).isSymLink());

        const QStringList landedOutside = EntriesOf(outside);
        ASSERT_EQ(landedOutside.size(), 0) << "round " << round << " after " << swaps.load() << " swaps: "
                                            << landedOutside.join(QStringLiteral(", ")).toStdString();
        const int ignored = static_cast<int>(output.count(QLatin1String(kIgnoredLine)));
        const int copied = static_cast<int>(EntriesOf(databases).filter(prefix).size());
        EXPECT_EQ(copied + ignored, kFiles) << "round " << round;
        EXPECT_EQ(EntriesOf(databases).filter(QStringLiteral(".update-")), QStringList());
        EXPECT_EQ(code, ignored > 0 ? 1 : 0);
        EXPECT_GT(swaps.load(), 0);
        ignoredInAll += ignored;
    }
    // The swaps did meet the copies.
    EXPECT_GT(ignoredInAll, 0);
}

} // namespace
