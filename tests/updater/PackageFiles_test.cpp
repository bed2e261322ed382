// Package files copied by kind with the date rule, and the driver check.
#include "UpdaterFixture.h"

#include "updater/PackageFiles.h"

namespace {

using PackageFilesTest = UpdaterFixture;

// Each case passes one bare file name to CopyRuleFor and checks all three fields of the rule it
// returns. The cases fix the order in which the rules apply: the extension kinds (".edb", ".ecu",
// ".mff", ".s19") come before the "config" prefix, and "config" comes before ".txt". So
// "config.edb" goes to "Databases", while "config.txt" stays at the top level under the date rule.
TEST(CopyRules, DestinationByKindComparedInLowerCase)
{
    // One expected rule per name: whether it is copied, the folder below the installation (an
    // empty folder means the installation folder itself), and whether the date rule decides the
    // replacement.
    struct Case {
        const char* name;
        bool copied;
        const char* folder;
        bool dated;
    };
    // Upper and lower case are mixed on purpose, because the kind must be found the same way
    // whatever the spelling of the name.
    const Case cases[] = {
        {"CA12-ENGINE_A.EDB", true, "Databases", true},
        {"Module.ecu", true, "Ecu Files", false},
        {"fw.MFF", true, "Update Files", false},
        {"fw.s19", true, "Update Files", false},
        {"config1.dat", true, "", true},
        {"Config2012-02-01.dat", true, "", true},
        {"config.edb", true, "Databases", true}, // the extension rule comes first
        {"config.txt", true, "", true},           // and "config" before ".txt"
        {"Readme.TXT", true, "Help", false},
        {"users.dat", true, "", false},
        {"Splash.JPG", true, "", false},
        {"Kestrune", true, "", false}, // the main program
        {"calitrex.exe", true, "", false},
        {"NETWORK.DLL", true, "", false},
        {"notes.ini", false, "", false},
        {"UpdateKestrune", false, "", false},
        {"KESTRUNE 3.0.2.10.exe", false, "", false},
        {"vcinpl.dll", false, "", false},
    };
    for (const Case& c : cases) {
        // QLatin1String is enough here because every name in the table is ASCII.
        const TCopyRule rule = CopyRuleFor(QLatin1String(c.name));
        // Streaming the name tags each failure with the entry that caused it; a bare loop would
        // not show which one failed.
        EXPECT_EQ(rule.Copied, c.copied) << c.name;
        EXPECT_EQ(rule.SubFolder, QLatin1String(c.folder)) << c.name;
        EXPECT_EQ(rule.DateRule, c.dated) << c.name;
    }
}

// CompareFileDates takes the installed date first and the package date second, and returns 1 to
// replace, 0 to keep or 2 when it cannot decide. Only the package date must be a real calendar
// date with a year from 2006 to 3000. An empty or impossible installed date never blocks a
// replacement. For example, "2013-05-01" against "2013-04-30" gives 0, because the installed copy
// is newer.
TEST(CopyRules, FileDates)
{
    struct Case {
        const char* current;
        const char* package;
        // 0 keeps, 1 replaces and 2 is undetermined, as in the calls below.
        int decision;
    };
    // The leap-year cases follow the Gregorian rule: 2024 and 2400 have a 29 February, while 2023
    // and 2100 have none.
    const Case cases[] = {
        {"2012-12-31", "2012-12-31", 1}, // equal dates replace
        {"2012-12-31", "2013-01-01", 1}, // a new year is later than any day of the old one
        {"2013-01-01", "2012-12-31", 0},
        {"2013-05-01", "2012-12-31", 0},
        {"2013-05-01", "2013-04-30", 0},
        {"", "2012-12-31", 1},            // a missing installed date replaces
        {"13-05-01", "2012-12-31", 1},
        {"2012-12-31", "", 2},            // a missing package date is undetermined
        {"2012-12-31", "2012-1-31", 2},
        {"2004-01-01", "2005-12-31", 2},  // package years 2006..3000 only
        {"2004-01-01", "2006-01-01", 1},
        {"2004-01-01", "3001-01-01", 2},
        {"2013-xx-01", "2013-02-01", 1},  // an installed date that is no date replaces
        // Only a real "YYYY-MM-DD" date counts as the package's date.
        {"2012-12-31", "2024/01/01", 2},
        {"2012-12-31", "01/01/2024", 2},
        {"2012-12-31", "2024-99-99", 2},
        {"2012-12-31", "2024-13-01", 2},
        {"2012-12-31", "2024-00-10", 2},
        {"2012-12-31", "2024-01-00", 2},
        {"2012-12-31", "2024-01-32", 2},
        {"2012-12-31", "2024-04-31", 2},
        {"2012-12-31", "2023-02-29", 2},  // no leap year
        {"2012-12-31", "2100-02-29", 2},  // a century is no leap year ...
        {"2012-12-31", "2400-02-29", 1},  // ... unless it divides by 400
        {"2012-12-31", "2024-02-29", 1},
        {"2012-12-31", "2024-1a-01", 2},
        {"2012-12-31", "2024-+1-01", 2},
        {"2012-12-31", " 2024-1-01", 2},
        {"2012-12-31", "2024-01-1 ", 2},
        {"2012-12-31", "2024 01 01", 2},
        {"2012-12-31", "\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4-01-01", 2}, // digits of another script
        // An installed date that is no real date lets the package's replace it.
        {"2024/01/01", "2013-01-01", 1},
        {"2099-99-99", "2013-01-01", 1},
        {"2099-02-30", "2013-01-01", 1},
        {"2024-02-29", "2024-02-28", 0},
        {"2024-02-29", "2024-03-01", 1},
    };
    // The dates go through fromUtf8 so that the entry written in another script reaches the
    // function as those characters, not as single Latin-1 bytes.
    for (const Case& c : cases)
        EXPECT_EQ(CompareFileDates(QString::fromUtf8(c.current), QString::fromUtf8(c.package)), c.decision)
            << c.current << " / " << c.package;
}

// One full UpdateFiles run over the package's "KESTRUNE" folder checks several things at once.
// Each kind lands in its folder under its own spelling, and the dated kinds go through the date
// rule. Files outside that folder, and names the rules refuse, are neither copied nor logged.
TEST_F(PackageFilesTest, EachKindGoesToItsFolderUnderItsOwnName)
{
    // Only files in this folder count as package files; "outside.dat" in the package root shows
    // that nothing else is taken.
    const QString files = package + QStringLiteral("KESTRUNE/");
    // The third argument is what Marker reads back afterwards to tell which copy ended up in
    // place.
    MakeDocument(files + QStringLiteral("CA12.edb"), "2013-01-01", "db");
    MakeDocument(files + QStringLiteral("config2013-01-01.dat"), "2013-01-01", "config");
    // Files without the date rule are written plainly and compared byte for byte after the run.
    WriteFile(files + QStringLiteral("Module.ECU"), "document");
    WriteFile(files + QStringLiteral("fw.s19"), "S0");
    WriteFile(files + QStringLiteral("fw.mff"), "mff");
    WriteFile(files + QStringLiteral("Readme.TXT"), "help");
    WriteFile(files + QStringLiteral("users.dat"), "users");
    WriteFile(files + QStringLiteral("Splash.jpg"), "jpg");
    WriteFile(files + QStringLiteral("Kestrune"), "program");
    WriteFile(files + QStringLiteral("network.dll"), "library");
    WriteFile(files + QStringLiteral("notes.ini"), "ignored");
    // This file sits directly in the package folder rather than in "KESTRUNE", so it must not be
    // copied.
    WriteFile(package + QStringLiteral("outside.dat"), "not in the files folder");
    // The owner-execute bit is added so that the later isExecutable check shows the copy keeps it.
    QFile::setPermissions(files + QStringLiteral("Kestrune"), QFile::permissions(files + QStringLiteral("Kestrune")) |
                                                                QFileDevice::ExeOwner);
    // The folder exists only in lower case, so the run must reuse it. On a case-sensitive file
    // system, the absence of "Databases" afterwards proves that no second folder was made.
    QDir(install).mkdir(QStringLiteral("databases")); // an existing folder in another case is used

    // UpdateFiles takes the destination from the shared state, so this must be set before the
    // call.
    state.InstallFolder = install;
    UpdateFiles(state);

    // "Backup" is expected too, even though no package file goes into it.
    for (const char* sub : {"Ecu Files", "Update Files", "Help", "Backup"})
        EXPECT_TRUE(QFileInfo(install + QLatin1String(sub)).isDir()) << sub;
    // This check only holds because the lower-case folder was made before the run.
    EXPECT_FALSE(QFileInfo::exists(install + QStringLiteral("Databases")));
    EXPECT_EQ(Marker(install + QStringLiteral("databases/CA12.edb")), "db");
    EXPECT_EQ(Marker(install + QStringLiteral("config2013-01-01.dat")), "config");
    EXPECT_EQ(ReadFile(install + QStringLiteral("Ecu Files/Module.ECU")), QByteArray("document"));
    EXPECT_EQ(ReadFile(install + QStringLiteral("Update Files/fw.s19")), QByteArray("S0"));
    EXPECT_EQ(ReadFile(install + QStringLiteral("Update Files/fw.mff")), QByteArray("mff"));
    EXPECT_EQ(ReadFile(install + QStringLiteral("Help/Readme.TXT")), QByteArray("help"));
    EXPECT_EQ(ReadFile(install + QStringLiteral("users.dat")), QByteArray("users"));
    EXPECT_EQ(ReadFile(install + QStringLiteral("Splash.jpg")), QByteArray("jpg"));
    EXPECT_EQ(ReadFile(install + QStringLiteral("network.dll")), QByteArray("library"));
    EXPECT_EQ(ReadFile(install + QStringLiteral("Kestrune")), QByteArray("program"));
    // The program must still be executable after the copy; its content alone would not show that.
    EXPECT_TRUE(QFileInfo(install + QStringLiteral("Kestrune")).isExecutable());
    // A refused name leaves nothing behind in the installation.
    EXPECT_FALSE(QFileInfo::exists(install + QStringLiteral("notes.ini")));
    EXPECT_FALSE(QFileInfo::exists(install + QStringLiteral("outside.dat")));
    // No temporary file is left behind.
    EXPECT_EQ(QDir(install).entryList(QDir::Hidden | QDir::Files | QDir::NoDotAndDotDot).filter(QStringLiteral(".update-")),
              QStringList());

    // Listing order; the ignored file is not logged; dated files show both dates.
    EXPECT_EQ(log, (QStringList{QStringLiteral("  -CA12.edb"), QStringLiteral("     Current Date:"),
                                QStringLiteral("     Package Date:"), QStringLiteral("  -config2013-01-01.dat"),
                                QStringLiteral("     Current Date:"), QStringLiteral("     Package Date:"),
                                QStringLiteral("  -fw.mff"), QStringLiteral("  -fw.s19"), QStringLiteral("  -Kestrune"),
                                QStringLiteral("  -Module.ECU"), QStringLiteral("  -network.dll"),
                                QStringLiteral("  -Readme.TXT"), QStringLiteral("  -Splash.jpg"),
                                QStringLiteral("  -users.dat")}));
    // No file here needs a question or fails to copy, so no dialog may appear.
    EXPECT_EQ(dialogs.Count(), 0);
}

// The installed copy against the package's, by the dates inside them.
TEST_F(PackageFilesTest, DateRuleDecidesAndLogsBothDates)
{
    struct Case {
        const char* installed;  // nullptr: no date inside
        const char* packaged;
        // NoButton marks the cases that CompareFileDates settles alone. Any other value is queued
        // as the answer to the one question expected.
        QMessageBox::StandardButton answer; // NoButton: no question expected
        bool replaced;
    };
    // A package year of 2005 lies outside 2006..3000, and a package copy with no date cannot be
    // judged, so in those cases the answer decides. A missing installed date replaces the file
    // without any question.
    const Case cases[] = {
        {"2012-12-31", "2012-12-31", QMessageBox::NoButton, true},
        {"2013-05-01", "2012-12-31", QMessageBox::NoButton, false},
        {"2012-12-31", "2013-05-01", QMessageBox::NoButton, true},
        {nullptr, "2012-12-31", QMessageBox::NoButton, true},
        {"2004-01-01", "2005-12-31", QMessageBox::No, false},
        {"2004-01-01", "2005-12-31", QMessageBox::Yes, true},
        {"2004-01-01", nullptr, QMessageBox::No, false},
    };
    state.InstallFolder = install;
    for (const Case& c : cases) {
        // This label is printed with every failing expectation, with "-" standing for a copy that
        // has no date inside.
        const std::string where = std::string(c.installed ? c.installed : "-") + " / " + (c.packaged ? c.packaged : "-");
        // The log and the dialogs are cleared for each case, so each case expects only its own
        // lines.
        log.clear();
        dialogs.Clear();
        // Both copies are rewritten on each pass, so every case starts from the "installed" marker
        // whatever the previous case left.
        MakeDocument(install + QStringLiteral("Databases/CA12.edb"), c.installed, "installed");
        MakeDocument(package + QStringLiteral("CA12.edb"), c.packaged, "package");
        // The answer is queued before the call, because the question is asked inside it.
        if (c.answer != QMessageBox::NoButton)
            dialogs.Press(c.answer);

        // CopyPackageFile handles one path directly, without the listing UpdateFiles does; that is
        // why the package file can sit in the package root here.
        CopyPackageFile(state, package + QStringLiteral("CA12.edb"));

        EXPECT_EQ(Marker(install + QStringLiteral("Databases/CA12.edb")), c.replaced ? "package" : "installed") << where;
        // Both dates are logged whether or not the file is replaced, with nothing after the colon
        // for a copy that has no date.
        EXPECT_EQ(log, (QStringList{QStringLiteral("  -CA12.edb"),
                                    QStringLiteral("     Current Date:") + QLatin1String(c.installed ? c.installed : ""),
                                    QStringLiteral("     Package Date:") + QLatin1String(c.packaged ? c.packaged : "")}))
            << where;
        if (c.answer == QMessageBox::NoButton) {
            EXPECT_EQ(dialogs.Count(), 0) << where;
        } else {
            // ASSERT ends the case here, so Last() is never read from an empty list.
            ASSERT_EQ(dialogs.Count(), 1) << where;
            EXPECT_EQ(dialogs.Last().Caption, QStringLiteral("Warning"));
            // The question names the installed path, not the package path.
            EXPECT_EQ(dialogs.Last().Text, QStringLiteral("Cannot determine if the file ") + install +
                                               QStringLiteral("Databases/CA12.edb should be updated, replace?"));
            EXPECT_EQ(dialogs.Last().Buttons, QMessageBox::Yes | QMessageBox::No);
        }
    }

    // A file with no installed copy is copied, and its log shows no dates
    // (not those of the file before it).
    log.clear();
    // With no installed copy there is nothing to compare, so the file is copied and both dates are
    // logged empty; stale dates must not carry over from the case before.
    MakeDocument(package + QStringLiteral("config7.dat"), "2013-01-01", "new");
    CopyPackageFile(state, package + QStringLiteral("config7.dat"));
    EXPECT_EQ(Marker(install + QStringLiteral("config7.dat")), "new");
    EXPECT_EQ(log, (QStringList{QStringLiteral("  -config7.dat"), QStringLiteral("     Current Date:"),
                                QStringLiteral("     Package Date:")}));
}

// The installed "README.txt" differs from the package's "Readme.TXT" only in case and is
// read-only. The copy must still replace it without a dialog, leaving only the package's spelling.
TEST_F(PackageFilesTest, ReplacesReadOnlyAndOtherCaseCopies)
{
    state.InstallFolder = install;
    WriteFile(install + QStringLiteral("Help/README.txt"), "old");
    // Only read bits remain, so the old copy cannot be written in place.
    QFile::setPermissions(install + QStringLiteral("Help/README.txt"), QFileDevice::ReadOwner | QFileDevice::ReadUser);
    WriteFile(package + QStringLiteral("Readme.TXT"), "new");

    CopyPackageFile(state, package + QStringLiteral("Readme.TXT"));

    // A single entry shows that the old spelling was removed, not left beside the new one.
    EXPECT_EQ(QDir(install + QStringLiteral("Help")).entryList(QDir::Files), QStringList{QStringLiteral("Readme.TXT")});
    EXPECT_EQ(ReadFile(install + QStringLiteral("Help/Readme.TXT")), QByteArray("new"));
    EXPECT_EQ(dialogs.Count(), 0);
}

// A folder standing where a file must go makes that copy fail with a warning. The folder and its
// content stay, and the rest of the run goes on.
TEST_F(PackageFilesTest, AFailedCopyWarnsKeepsTheInstalledFileAndTheRunGoesOn)
{
    state.InstallFolder = install;
    // A folder where the file should go cannot be replaced by a file.
    ASSERT_TRUE(QDir().mkpath(install + QStringLiteral("Help/Readme.TXT")));
    // The file inside makes the folder non-empty, so a check that it survives means something.
    WriteFile(install + QStringLiteral("Help/Readme.TXT/keep.txt"), "kept");
    WriteFile(package + QStringLiteral("KESTRUNE/Readme.TXT"), "new");
    // In the listing order "users.dat" comes after "Readme.TXT", so its copy shows the run went on
    // after the failure.
    WriteFile(package + QStringLiteral("KESTRUNE/users.dat"), "users");

    UpdateFiles(state);

    ASSERT_EQ(dialogs.Count(), 1);
    EXPECT_EQ(dialogs.Last().Caption, QStringLiteral("Warning"));
    // The warning names the file alone, not its path.
    EXPECT_EQ(dialogs.Last().Text, QStringLiteral("Cannot replace Readme.TXT"));
    EXPECT_EQ(dialogs.Last().Icon, QMessageBox::Warning);
    EXPECT_EQ(ReadFile(install + QStringLiteral("Help/Readme.TXT/keep.txt")), QByteArray("kept"));
    EXPECT_EQ(ReadFile(install + QStringLiteral("users.dat")), QByteArray("users"));
}

// A link in the package would bring in whatever it leads to (a file of
// mode 600 elsewhere, installed readable by all): only regular files are
// copied; links of every kind are logged and left, and folders are no
// package files at all.
TEST_F(PackageFilesTest, OnlyRegularFilesOfThePackageAreCopied)
{
    const QString files = package + QStringLiteral("KESTRUNE/");
    const QString elsewhere = root.path() + QStringLiteral("/elsewhere/");
    WriteFile(elsewhere + QStringLiteral("secret.dat"), "secret");
    // Mode 600 means that a copy readable by others would expose content that only the owner may
    // read.
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere + QStringLiteral("secret.dat")).constData(), 0600), 0);
    WriteFile(files + QStringLiteral("Readme.txt"), "notes");
    // A link with a configuration name would fall under the date rule if it were followed.
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("secret.dat"), files + QStringLiteral("config-leak.dat")));
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("secret.dat"), files + QStringLiteral("Splash.jpg")));
    // This link leads nowhere, so following it could never succeed.
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("gone.dat"), files + QStringLiteral("gone.dat")));
    // A link to a folder, named with a database extension.
    ASSERT_TRUE(QFile::link(elsewhere, files + QStringLiteral("folder.edb")));
    // A real folder with a data-file name is no package file and must not be logged.
    ASSERT_TRUE(QDir().mkpath(files + QStringLiteral("sub.dat")));
    WriteFile(files + QStringLiteral("sub.dat/inner.dat"), "inner");

    state.InstallFolder = install;
    UpdateFiles(state);

    const QString ignored = QStringLiteral("     Ignored: not a regular file");
    // Each link gets its name line followed by the ignored line, in the same case-insensitive
    // order as the other listings; the folder "sub.dat" does not appear at all.
    EXPECT_EQ(log, (QStringList{QStringLiteral("  -config-leak.dat"), ignored, QStringLiteral("  -folder.edb"), ignored,
                                QStringLiteral("  -gone.dat"), ignored, QStringLiteral("  -Readme.txt"),
                                QStringLiteral("  -Splash.jpg"), ignored}));
    // The four links count as left undone; the real folder is not counted.
    EXPECT_EQ(state.LeftUndone, 4);
    EXPECT_EQ(dialogs.Count(), 0) << dialogs.Last().Text.toStdString();
    EXPECT_EQ(ReadFile(install + QStringLiteral("Help/Readme.txt")), QByteArray("notes"));
    // isSymLink is checked as well, because exists follows links and is false for a dangling one.
    for (const char* name : {"config-leak.dat", "Splash.jpg", "gone.dat", "sub.dat", "inner.dat", "Databases/folder.edb"})
        EXPECT_FALSE(QFileInfo::exists(install + QLatin1String(name)) || QFileInfo(install + QLatin1String(name)).isSymLink())
            << name;
    // The linked file itself must be left untouched.
    EXPECT_EQ(ReadFile(elsewhere + QStringLiteral("secret.dat")), QByteArray("secret"));
}

// A silent run has nobody to answer: a package date it cannot judge and a
// copy that fails keep the installed file, and the log says which and why.
TEST_F(PackageFilesTest, ASilentRunKeepsWhatItCannotJudgeOrReplaceAndSaysWhy)
{
    const QString files = package + QStringLiteral("KESTRUNE/");
    MakeDocument(install + QStringLiteral("Databases/CA12.edb"), "2012-01-01", "installed");
    // "2024/01/01" is no real package date, so the date rule cannot decide, and a silent run has
    // nobody to ask.
    MakeDocument(files + QStringLiteral("CA12.edb"), "2024/01/01", "package");
    // A folder is in the way of the "Readme.txt" copy.
    ASSERT_TRUE(QDir().mkpath(install + QStringLiteral("Help/Readme.txt")));
    WriteFile(files + QStringLiteral("Readme.txt"), "notes");
    WriteFile(files + QStringLiteral("users.dat"), "users");

    state.InstallFolder = install;
    state.Silent = true;
    // In silent mode, both the question and the warning become "Kept" lines in the log instead of
    // dialogs.
    UpdateFiles(state);

    EXPECT_EQ(dialogs.Count(), 0) << dialogs.Last().Text.toStdString();
    // Each "Kept" line names the installed path and gives the cause, right after the lines of its
    // file.
    EXPECT_EQ(log, (QStringList{QStringLiteral("  -CA12.edb"), QStringLiteral("     Current Date:2012-01-01"),
                                QStringLiteral("     Package Date:2024/01/01"),
                                QStringLiteral("     Kept ") + install +
                                    QStringLiteral("Databases/CA12.edb: cannot determine if it should be updated"),
                                QStringLiteral("  -Readme.txt"),
                                QStringLiteral("     Kept ") + install + QStringLiteral("Help/Readme.txt: cannot replace it"),
                                QStringLiteral("  -users.dat")}));
    // One for the undetermined date and one for the failed copy; "users.dat" is copied and counts
    // for nothing.
    EXPECT_EQ(state.LeftUndone, 2);
    EXPECT_EQ(Marker(install + QStringLiteral("Databases/CA12.edb")), "installed");
    EXPECT_TRUE(QFileInfo(install + QStringLiteral("Help/Readme.txt")).isDir());
    EXPECT_EQ(ReadFile(install + QStringLiteral("users.dat")), QByteArray("users"));
}

// CheckDrivers looks for adapter libraries in the installation. A file that does not load counts
// as nothing. The unsupported adapter is logged but still leaves the error box, and one supported
// library is enough to avoid it.
TEST_F(PackageFilesTest, DriverCheckLoadsLibrariesFromTheInstallation)
{
    state.InstallFolder = install;
    // The build supplies this path to a loadable library, which is copied under each driver name
    // so that loading it succeeds.
    const QString stub = QStringLiteral(KESTRUNE_TEST_DRIVER);

    // Nothing there, or only a file that is no library: the error box.
    WriteFile(install + QStringLiteral("vci11un6.dll"), "not a library");
    CheckDrivers(state);
    // Nothing found means nothing is logged, only the box.
    EXPECT_TRUE(log.isEmpty());
    ASSERT_EQ(dialogs.Count(), 1);
    EXPECT_EQ(dialogs.Last().Text, QStringLiteral("Cannot load communication drivers: Execute the appropriate setup."));

    // The unsupported adapter's library is logged but does not count.
    ASSERT_TRUE(QFile::copy(stub, install + QStringLiteral("DG121032.dll")));
    dialogs.Clear();
    CheckDrivers(state);
    EXPECT_EQ(log, QStringList{QStringLiteral("  Found Dearborn Group (unsuported)")});
    // The box still appears, because the unsupported library does not count.
    EXPECT_EQ(dialogs.Count(), 1);

    // A supported one, found without regard to case, in the table's order.
    ASSERT_TRUE(QFile::copy(stub, install + QStringLiteral("VCINPL.DLL")));
    // The upper-case "VCINPL.DLL" and the lower-case "dx121032.dll" show that names are matched
    // regardless of case. The log follows the table's order, not the order of copying.
    ASSERT_TRUE(QFile::copy(stub, install + QStringLiteral("dx121032.dll")));
    log.clear();
    dialogs.Clear();
    CheckDrivers(state);
    EXPECT_EQ(log, (QStringList{QStringLiteral("  Found IXXAT V3.x"), QStringLiteral("  Found Magikey"),
                                QStringLiteral("  Found Dearborn Group (unsuported)")}));
    // One supported library removes the box, even though the unsupported one is also present.
    EXPECT_EQ(dialogs.Count(), 0);
}

// The build's own adapter stand-ins (beside the programs, as in the demo
// installation) load and count as drivers.
TEST_F(PackageFilesTest, TheAdapterStandInsOfTheBuildAreFound)
{
    // A trailing slash is added because InstallFolder is joined to file names by plain
    // concatenation, as everywhere in these tests.
    state.InstallFolder = QStringLiteral(KESTRUNE_TEST_SYSTEM_DIR) + QStringLiteral("/");
    CheckDrivers(state);
    EXPECT_EQ(log, (QStringList{QStringLiteral("  Found IXXAT V2.xx"), QStringLiteral("  Found IXXAT V3.x"),
                                QStringLiteral("  Found NEXXIQ USB-Link"), QStringLiteral("  Found Magikey")}));
    EXPECT_EQ(dialogs.Count(), 0);
}

} // namespace
