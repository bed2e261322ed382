// How package files land in the installation: never through a link out of
// it, with the mode of the file they replace, without leftovers after a
// failed or interrupted copy.
#include "UpdaterFixture.h"

#include "support/EventLoop.h"
#include "updater/FileOps.h"
#include "updater/PackageFiles.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTimer>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using FileOpsTest = UpdaterFixture;

// The permission bits of an entry itself (a link is not followed).
mode_t ModeOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 07777;
    return info.st_mode & 07777;
}

void SetMode(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Each case once with the links leading to an unrelated folder, once to a
// sibling of the installation named like it.
class FileOpsOutsideTest : public UpdaterFixture, public ::testing::WithParamInterface<bool> {};

// A sub-folder that is a link leading out of the installation takes no
// package file: nothing is written or removed where it leads, and the file
// is logged as ignored. A link that stays inside is used.
TEST_P(FileOpsOutsideTest, CopiesNeverFollowALinkOutOfTheInstallation)
{
    const QString elsewhere = OutsideFolder(GetParam()) + QStringLiteral("/");
    MakeDocument(elsewhere + QStringLiteral("CA12.edb"), "2001-01-01", "outside");
    WriteFile(elsewhere + QStringLiteral("fw.s19"), "outside");
    ASSERT_TRUE(QFile::link(OutsideFolder(GetParam()), install + QStringLiteral("Databases")));
    ASSERT_TRUE(QFile::link(OutsideFolder(GetParam()), install + QStringLiteral("update files")));
    // A link to a folder inside the installation is a folder of it.
    ASSERT_TRUE(QDir().mkpath(install + QStringLiteral("docs")));
    ASSERT_TRUE(QFile::link(install + QStringLiteral("docs"), install + QStringLiteral("Help")));

    const QString files = package + QStringLiteral("KESTRUNE/");
    MakeDocument(files + QStringLiteral("CA12.edb"), "2013-01-01", "package");
    MakeDocument(files + QStringLiteral("CA13.edb"), "2013-01-01", "package");
    WriteFile(files + QStringLiteral("FW.S19"), "package");
    WriteFile(files + QStringLiteral("Readme.txt"), "help");
    state.InstallFolder = install;

    UpdateFiles(state);

    const QString ignored = QStringLiteral("     Ignored: not a file of the installation folder");
    EXPECT_EQ(log, (QStringList{QStringLiteral("  -CA12.edb"), ignored, QStringLiteral("  -CA13.edb"), ignored,
                                QStringLiteral("  -FW.S19"), ignored, QStringLiteral("  -Readme.txt")}));
    EXPECT_EQ(Entries(elsewhere), (QStringList{QStringLiteral("CA12.edb"), QStringLiteral("fw.s19")}));
    EXPECT_EQ(Marker(elsewhere + QStringLiteral("CA12.edb")), "outside");
    EXPECT_EQ(ReadFile(elsewhere + QStringLiteral("fw.s19")), QByteArray("outside"));
    EXPECT_EQ(ReadFile(install + QStringLiteral("docs/Readme.txt")), QByteArray("help"));
    EXPECT_EQ(dialogs.Count(), 0);
    // A file left out is a step left undone.
    EXPECT_EQ(state.LeftUndone, 3);
}

// A file of the installation that is itself a link is replaced as an entry:
// the file it leads to stays as it was.
TEST_F(FileOpsTest, ALinkAsTheInstalledFileIsReplacedNotFollowed)
{
    const QString outside = root.path() + QStringLiteral("/outside.dat");
    WriteFile(outside, "outside");
    SetMode(outside, 0600);
    ASSERT_TRUE(QFile::link(outside, install + QStringLiteral("USERS.DAT")));
    WriteFile(package + QStringLiteral("users.dat"), "users");
    state.InstallFolder = install;

    CopyPackageFile(state, package + QStringLiteral("users.dat"));

    EXPECT_EQ(ReadFile(outside), QByteArray("outside"));
    EXPECT_EQ(ModeOf(outside), mode_t(0600));
    EXPECT_EQ(Entries(install), QStringList{QStringLiteral("users.dat")});
    EXPECT_FALSE(QFileInfo(install + QStringLiteral("users.dat")).isSymLink());
    EXPECT_EQ(ReadFile(install + QStringLiteral("users.dat")), QByteArray("users"));
    EXPECT_EQ(ModeOf(install + QStringLiteral("users.dat")), mode_t(0644));
}

// An installed file keeps the mode of the file it replaces (its read-only
// flag cleared); a new one gets 0644, or 0755 for a program, whatever the
// package file's own mode.
TEST_F(FileOpsTest, InstalledFilesGetTheModeOfTheFileTheyReplace)
{
    struct Case {
        const char* name;
        mode_t packageMode;
        int installedMode; // -1: not installed before
        mode_t expected;
    };
    const Case cases[] = {
        {"users.dat", 0600, -1, 0644},
        {"splash.jpg", 0666, -1, 0644},
        {"Kestrune", 0600, -1, 0755},   // the main program
        {"network.dll", 0700, -1, 0755}, // an executable package file
        {"config.dat", 0600, 0640, 0640},
        {"Readme.txt", 0644, 0444, 0644}, // read-only: made writable by its owner
        {"calitrex.exe", 0600, 0750, 0750},
    };
    state.InstallFolder = install;
    for (const Case& c : cases) {
        const QString name = QLatin1String(c.name);
        const QString source = package + name;
        WriteFile(source, "new");
        SetMode(source, c.packageMode);
        const QString folder = CopyRuleFor(name).SubFolder.isEmpty() ? install : install + CopyRuleFor(name).SubFolder + "/";
        ASSERT_TRUE(QDir().mkpath(folder));
        if (c.installedMode >= 0) {
            WriteFile(folder + name, "old");
            SetMode(folder + name, mode_t(c.installedMode));
        }
        if (CopyRuleFor(name).DateRule && c.installedMode >= 0)
            dialogs.Press(QMessageBox::Yes); // a dated file without dates is asked about

        CopyPackageFile(state, source);

        EXPECT_EQ(ReadFile(folder + name), QByteArray("new")) << c.name;
        EXPECT_EQ(ModeOf(folder + name), c.expected) << c.name << " " << std::oct << ModeOf(folder + name);
    }
}

// What an interrupted copy left behind is removed at the next run; files
// that only look alike stay.
TEST_P(FileOpsOutsideTest, LeftoversOfAnInterruptedCopyAreRemovedAtTheNextRun)
{
    const QStringList leftovers{QStringLiteral(".update-AbC123"), QStringLiteral("Databases/.update-x9Y8z7"),
                                QStringLiteral("Help/.update-000000")};
    for (const QString& path : leftovers)
        WriteFile(install + path, "half a file");
    const QStringList kept{QStringLiteral(".update-notes.txt"), QStringLiteral(".update-12345"),
                           QStringLiteral("Backup/keep/.update-AbC123")};
    for (const QString& path : kept)
        WriteFile(install + path, "kept");
    // A folder of that name is not a leftover file.
    ASSERT_TRUE(QDir().mkpath(install + QStringLiteral("Ecu Files/.update-Folder")));
    // Nor is anything where a link out of the installation leads.
    const QString elsewhere = OutsideFolder(GetParam()) + QStringLiteral("/");
    WriteFile(elsewhere + QStringLiteral(".update-QWERTY"), "outside");
    ASSERT_TRUE(QFile::link(OutsideFolder(GetParam()), install + QStringLiteral("Update Files")));
    state.InstallFolder = install;

    UpdateFiles(state);

    for (const QString& path : leftovers)
        EXPECT_FALSE(QFileInfo::exists(install + path)) << path.toStdString();
    for (const QString& path : kept)
        EXPECT_EQ(ReadFile(install + path), QByteArray("kept")) << path.toStdString();
    EXPECT_TRUE(QFileInfo(install + QStringLiteral("Ecu Files/.update-Folder")).isDir());
    EXPECT_EQ(ReadFile(elsewhere + QStringLiteral(".update-QWERTY")), QByteArray("outside"));
}

INSTANTIATE_TEST_SUITE_P(LinkTargets, FileOpsOutsideTest, ::testing::Bool(), OutsideKindName);

// A write that fails part-way (the file system is full: here a file size
// limit in a child process) leaves the installed file as it was and no
// temporary file behind.
TEST_F(FileOpsTest, AWriteThatFailsPartWayKeepsTheInstalledFile)
{
    const QString source = package + QStringLiteral("CA12.edb");
    WriteFile(source, QByteArray(256 * 1024, 'n'));
    WriteFile(install + QStringLiteral("ca12.edb"), "installed");
    SetMode(install + QStringLiteral("ca12.edb"), 0640);

    auto copyInChild = [&](rlim_t limit) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.setChildProcessModifier([limit] {
            // Over the limit a write fails with EFBIG instead of ending the process.
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit size{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &size);
        });
        child.start(QStringLiteral(KESTRUNE_TEST_COPY_PROBE), {source, install, QStringLiteral("CA12.edb"), install});
        EXPECT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        return child.exitCode();
    };

    EXPECT_EQ(copyInChild(64 * 1024), 1);
    EXPECT_EQ(Entries(install), QStringList{QStringLiteral("ca12.edb")});
    EXPECT_EQ(ReadFile(install + QStringLiteral("ca12.edb")), QByteArray("installed"));
    EXPECT_EQ(ModeOf(install + QStringLiteral("ca12.edb")), mode_t(0640));

    // Without the limit the same child copies it, under the package's spelling.
    EXPECT_EQ(copyInChild(RLIM_INFINITY), 0);
    EXPECT_EQ(Entries(install), QStringList{QStringLiteral("CA12.edb")});
    EXPECT_EQ(ReadFile(install + QStringLiteral("CA12.edb")), QByteArray(256 * 1024, 'n'));
    EXPECT_EQ(ModeOf(install + QStringLiteral("CA12.edb")), mode_t(0640));
}

// The copy's bytes are on the disk while it still has its temporary name,
// and the folder is synced once the installed name leads to them: a power
// cut leaves the old file or the new one, never an empty one under the name.
TEST_F(FileOpsTest, ACopyReachesTheDiskBeforeItTakesTheInstalledName)
{
    const QByteArray bytes(5000, 'n');
    WriteFile(package + QStringLiteral("CA12.edb"), bytes);
    WriteFile(install + QStringLiteral("CA12.edb"), "installed");
    const QString syncLog = root.path() + QStringLiteral("/sync.log");

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KESTRUNE_TEST_SYNC_LOG"), syncLog);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QStringLiteral(KESTRUNE_TEST_COPY_PROBE),
                {package + QStringLiteral("CA12.edb"), install, QStringLiteral("CA12.edb"), install});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(child.exitCode(), 0);
    EXPECT_EQ(ReadFile(install + QStringLiteral("CA12.edb")), bytes);

    // Only what happened in the installation folder counts.
    const QString folder = QFileInfo(install).canonicalFilePath();
    QStringList syncs;
    for (const QString& line : QString::fromUtf8(ReadFile(syncLog)).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (line.contains(folder))
            syncs << line;
    ASSERT_EQ(syncs.size(), 2) << syncs.join(QLatin1Char('\n')).toStdString();
    const QRegularExpression temporaryFile(QStringLiteral("^file ") + QRegularExpression::escape(folder) +
                                           QStringLiteral("/\\.update-[A-Za-z0-9]{6} 5000$"));
    EXPECT_TRUE(temporaryFile.match(syncs[0]).hasMatch()) << syncs[0].toStdString();
    EXPECT_EQ(syncs[1].toStdString(), (QStringLiteral("folder ") + folder + QStringLiteral(": CA12.edb")).toStdString());
}

// Each driver probe waits its second with the window alive: a timer of the
// window fires during the wait.
TEST_F(FileOpsTest, DriverProbeKeepsTheWindowAliveDuringItsSecond)
{
    EXPECT_EQ(TUpdateState().DriverProbeMs, 1000);
    state.InstallFolder = install;
    state.DriverProbeMs = 1000;
    state.ProcessMessages = [] { QCoreApplication::processEvents(); };
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRUNE_TEST_DRIVER), install + QStringLiteral("vcinpl.dll")));

    for (const char* library : {"vcinpl.dll", "vci11un6.dll"}) {
        bool fired = false;
        bool probing = false;
        bool firedWhileProbing = false;
        QTimer::singleShot(300, [&] {
            fired = true;
            firedWhileProbing = probing;
        });
        probing = true;
        const bool found = ProbeDriver(state, QLatin1String(library));
        probing = false;
        EXPECT_EQ(found, QLatin1String(library) == QLatin1String("vcinpl.dll")) << library;
        EXPECT_TRUE(fired) << library;
        EXPECT_TRUE(firedWhileProbing) << library;
        SpinUntil([&] { return fired; });
    }
}

} // namespace

namespace {

// File names are taken and given back by their bytes: a name that is UTF-8
// reads as its letters, any other byte is kept as it is, and the log shows
// such a byte as the Windows-1252 letter it stands for.
TEST(FileNames, EveryNameIsWrittenBackByItsBytes)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        const char16_t* shown;
    };
    const Case cases[] = {
        {"Ascii", "Readme.txt", u"Readme.txt"},
        {"Utf8", "s\xc3\xa9" "curit\xc3\xa9.txt", u"s\u00e9curit\u00e9.txt"},
        {"Latin1", "s\xe9" "curit\xe9.txt", u"s\u00e9curit\u00e9.txt"},
        {"Windows1252Only", "\x80-\x9f.dat", u"\u20ac-\u0178.dat"},
        {"MixedWithUtf8", "\xc3\xa9\xe9", u"\u00e9\u00e9"},
        {"FourBytes", "\xf0\x9f\x98\x80.txt", u"\U0001F600.txt"},
        {"Overlong", "\xc0\xaf.txt", u"\u00c0\u00af.txt"},
        {"EncodedSurrogate", "\xed\xa0\x80", u"\u00ed\u00a0\u20ac"},
        {"PastTheLastCodePoint", "\xf4\x90\x80\x80", u"\u00f4\u0090\u20ac\u20ac"},
        {"CutShort", "name\xe2\x82", u"name\u00e2\u201a"},
        {"LeadWithoutContinuation", "\xe2(x", u"\u00e2(x"},
    };
    for (const Case& c : cases) {
        const QString name = DecodeFileName(c.bytes);
        EXPECT_EQ(EncodeFileName(name), c.bytes) << c.name;
        EXPECT_EQ(DisplayFileName(name), QString::fromUtf16(c.shown)) << c.name;
    }
    // Every single byte and every pair of bytes comes back as it was.
    for (int a = 1; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            QByteArray bytes(1, static_cast<char>(a));
            if (b > 0)
                bytes += static_cast<char>(b);
            ASSERT_EQ(EncodeFileName(DecodeFileName(bytes)), bytes) << a << " " << b;
        }
    }
}

} // namespace
