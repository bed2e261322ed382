#include "updater/PackageFiles.h"

#include "tree/DbNumbers.h"
#include "tree/DbTreeDocument.h"
#include "tree/Dialogs.h"
#include "tree/FileList.h"
#include "tree/FileLookup.h"
#include "tree/TextCodec.h"
#include "updater/FileOps.h"
#include "updater/UpdateState.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <dlfcn.h>

namespace {

// The installation's sub-folders, made when missing.
const char* const kSubFolders[] = {"Databases", "Ecu Files", "Update Files", "Help", "Backup"};

// Logged under a file that would lead out of the installation folder.
const char* const kIgnoredLine = "     Ignored: not a file of the installation folder";

struct TDriver {
    const char* Library;
    const char* Found;
    bool Counts;
};

const TDriver kDrivers[] = {
    {"vci11un6.dll", "  Found IXXAT V2.xx", true},
    {"vcinpl.dll", "  Found IXXAT V3.x", true},
    {"NXULNK32.dll", "  Found NEXXIQ USB-Link", true},
    {"DX121032.dll", "  Found Magikey", true},
    {"DG121032.dll", "  Found Dearborn Group (unsuported)", false},
};

QString Extension(const QString& lowerName)
{
    const qsizetype dot = lowerName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : lowerName.mid(dot);
}

int DatePart(const QString& date, int from, int length)
{
    return StrToIntDef(FromQt(date.mid(from, length)), 0);
}

// A number that grows with the date: 31 days to the month and 12 months to
// the year, so that no day of a year comes after the first of the next.
long long DayNumber(const QString& date)
{
    return (static_cast<long long>(DatePart(date, 0, 4)) * 12 + DatePart(date, 5, 2)) * 31 + DatePart(date, 8, 2);
}

// The newest file matching `mask` in `folder` (highest name, case ignored).
QString Newest(const QString& folder, const QString& mask)
{
    TFileList list;
    list.Search(FromQt(folder), FromQt(mask));
    return ToQt(list.Latest(false));
}

// A path relative to the installation folder from the command line: not
// absolute and without "..", so it cannot lead out of the folder.
bool IsRelativeInside(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')) ||
        (path.size() > 1 && path[1] == QLatin1Char(':')))
        return false;
    const QStringList parts = SplitPath(path);
    return !parts.isEmpty() && !parts.contains(QStringLiteral(".."));
}

// Whether `folder` is a real folder below `root`, not a link leading elsewhere.
bool IsFolderBelow(const QString& folder, const QString& root)
{
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return !canonicalRoot.isEmpty() && !canonical.isEmpty() && canonical.startsWith(canonicalRoot + QLatin1Char('/'));
}

// Makes the folders of `parts` (all but the last, the file) below `backup`,
// one by one; false when one of them exists as a link or a file.
bool MakeBackupFolders(const QString& backup, const QStringList& parts)
{
    QString path = backup;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        path += parts[i];
        const QFileInfo info(path);
        if (info.isSymLink() || (info.exists() && !info.isDir()))
            return false;
        if (!info.exists() && !QDir().mkdir(path))
            return false;
        path += QLatin1Char('/');
    }
    return true;
}

QString Unquoted(QString text)
{
    if (text.startsWith(QLatin1Char('"')))
        text.remove(0, 1);
    if (text.endsWith(QLatin1Char('"')))
        text.chop(1);
    return text;
}

} // namespace

TCopyRule CopyRuleFor(const QString& fileName)
{
    const QString name = fileName.toLower();
    const QString ext = Extension(name);
    if (ext == QLatin1String(".edb"))
        return {true, QStringLiteral("Databases"), true};
    if (ext == QLatin1String(".ecu"))
        return {true, QStringLiteral("Ecu Files"), false};
    if (ext == QLatin1String(".mff") || ext == QLatin1String(".s19"))
        return {true, QStringLiteral("Update Files"), false};
    if (name.startsWith(QLatin1String("config")))
        return {true, QString(), true};
    if (ext == QLatin1String(".txt"))
        return {true, QStringLiteral("Help"), false};
    // The main program's file is "Kestrune" on this platform.
    if (ext == QLatin1String(".dat") || ext == QLatin1String(".jpg") || name == QLatin1String("kestrune") ||
        name == QLatin1String("calitrex.exe") || name == QLatin1String("network.dll"))
        return {true, QString(), false};
    return {};
}

QString PackageFilesFolder(const QString& packageFolder)
{
    const QString sub = FindEntryNoCase(packageFolder, QStringLiteral("KESTRUNE"));
    if (!sub.isEmpty() && QFileInfo(sub).isDir())
        return sub.endsWith(QLatin1Char('/')) ? sub : sub + QLatin1Char('/');
    return packageFolder.endsWith(QLatin1Char('/')) ? packageFolder : packageFolder + QLatin1Char('/');
}

void UpdateFiles(TUpdateState& state)
{
    const QDir install(state.InstallFolder);
    for (const char* sub : kSubFolders) {
        const QString found = FindEntryNoCase(state.InstallFolder, QLatin1String(sub));
        if (found.isEmpty() || !QFileInfo(found).isDir())
            install.mkdir(QLatin1String(sub));
    }
    // What a copy cut short by a crash or a power cut left behind.
    RemoveCopyLeftovers(state.InstallFolder, state.InstallFolder);
    for (const char* sub : kSubFolders)
        RemoveCopyLeftovers(SubFolder(state.InstallFolder, QLatin1String(sub)), state.InstallFolder);

    const QString folder = PackageFilesFolder(state.PackageFolder);
    for (const QString& name : FindFiles(folder, QStringLiteral("*.*")))
        CopyPackageFile(state, folder + name);
}

void CopyPackageFile(TUpdateState& state, const QString& sourcePath)
{
    const QString name = QFileInfo(sourcePath).fileName();
    const TCopyRule rule = CopyRuleFor(name);
    // A name that is not a bare file name is never a destination.
    if (!rule.Copied || !IsBareName(name))
        return;

    const QString folder = rule.SubFolder.isEmpty() ? SubFolder(state.InstallFolder, QString())
                                                    : SubFolder(state.InstallFolder, rule.SubFolder);
    const QString existing = FindEntryNoCase(folder, name);
    const QString destination = existing.isEmpty() ? folder + name : existing;
    // A sub-folder that is a link leading out of the installation takes nothing.
    if (!IsInsideFolder(destination, state.InstallFolder)) {
        state.AddLog(QStringLiteral("  -") + name);
        state.AddLog(QLatin1String(kIgnoredLine));
        return;
    }

    bool replace = true;
    if (rule.DateRule) {
        replace = ShouldReplaceFile(state, sourcePath, destination);
        state.AddLog(QStringLiteral("  -") + name);
        state.AddLog(QStringLiteral("     Current Date:") + state.CurrentDate);
        state.AddLog(QStringLiteral("     Package Date:") + state.PackageDate);
    } else {
        state.AddLog(QStringLiteral("  -") + name);
    }
    if (replace && !ReplaceWithCopy(sourcePath, folder, name, state.InstallFolder))
        ShowWarning("Cannot replace " + FromQt(name));
}

bool ShouldReplaceFile(TUpdateState& state, const QString& sourcePath, const QString& destinationPath)
{
    // The dates shown are always this file's.
    state.CurrentDate.clear();
    state.PackageDate.clear();
    const QFileInfo destination(destinationPath);
    if (!destination.exists() && !destination.isSymLink())
        return true;
    state.PackageDate = DocumentDate(sourcePath);
    state.CurrentDate = DocumentDate(destinationPath);
    switch (CompareFileDates(state.CurrentDate, state.PackageDate)) {
    case 1:
        return true;
    case 0:
        return false;
    default:
        return AskYesNo("Cannot determine if the file " + FromQt(destinationPath) + " should be updated, replace?");
    }
}

QString DocumentDate(const QString& path)
{
    TDbTreeDocument document;
    if (!QFileInfo(path).isFile() || !document.LoadFromFile(FromQt(QFileInfo(path).absoluteFilePath())))
        return QString();
    return ToQt(document.ReadString("/FILE-INFO/DATE", std::string()));
}

int CompareFileDates(const QString& currentDate, const QString& packageDate)
{
    if (packageDate.size() != 10)
        return 2;
    if (currentDate.size() != 10)
        return 1;
    const int packageYear = DatePart(packageDate, 0, 4);
    if (packageYear <= 2005 || packageYear > 3000)
        return 2;
    return DayNumber(packageDate) >= DayNumber(currentDate) ? 1 : 0;
}

bool ProbeDriver(const TUpdateState& state, const QString& libraryName)
{
    void* handle = nullptr;
    const QString path = FindEntryNoCase(state.InstallFolder, libraryName);
    if (!path.isEmpty() && QFileInfo(path).isFile())
        handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    // Each probe takes its time, found or not, with the window kept alive.
    const QDeadlineTimer until(state.DriverProbeMs);
    while (!until.hasExpired()) {
        state.HandleMessages();
        QThread::msleep(static_cast<unsigned long>(qMin<qint64>(10, qMax<qint64>(0, until.remainingTime()))));
    }
    if (!handle)
        return false;
    ::dlclose(handle);
    return true;
}

void CheckDrivers(TUpdateState& state)
{
    bool found = false;
    for (const TDriver& driver : kDrivers) {
        if (!ProbeDriver(state, QLatin1String(driver.Library)))
            continue;
        state.AddLog(QLatin1String(driver.Found));
        found = found || driver.Counts;
    }
    if (!found)
        ShowError("Cannot load communication drivers: Execute the appropriate setup.");
}

void RemoveObsoleteFiles(TUpdateState& state)
{
    const QString install = state.InstallFolder;
    const QString backup = SubFolder(install, QStringLiteral("Backup"));
    const QStringList names = FindFiles(install, QStringLiteral("*.*"));
    // Nothing is moved into a "Backup" that leads out of the installation folder.
    const bool backupInside = IsFolderBelow(backup, install);

    // Dated configurations that a newer one of their family supersedes.
    for (const QString& name : names) {
        const QString lower = name.toLower();
        if (!lower.startsWith(QLatin1String("config")))
            continue;
        QString rest = lower.mid(6);
        if (rest.size() != 14) {
            const qsizetype at = rest.indexOf(QLatin1String("20"));
            if (at > 0)
                rest = rest.mid(at);
        }
        if (!rest.startsWith(QLatin1String("20")) || rest.size() != 14)
            continue;
        const QString mask = lower.left(lower.size() - 12) + QStringLiteral("*.dat");
        const QString newest = Newest(install, mask);
        if (newest.isEmpty() || newest == name)
            continue;
        state.AddLog(QStringLiteral("  -") + name);
        if (backupInside)
            MoveReplacing(install + name, backup + lower);
    }

    // The files named on the command line.
    for (const QString& argument : state.Arguments) {
        if (!argument.startsWith(QLatin1String("/d:"), Qt::CaseInsensitive))
            continue;
        const QString text = Unquoted(argument.mid(3));
        state.AddLog(QStringLiteral("  -") + text);
        if (!IsRelativeInside(text)) {
            state.AddLog(QLatin1String(kIgnoredLine));
            continue;
        }
        const QString source = FindPathNoCase(install + SplitPath(text).join(QLatin1Char('/')));
        const QFileInfo info(source);
        if (!info.isSymLink() && !info.isFile())
            continue; // missing: nothing is moved, and an older copy in "Backup" stays
        const QStringList parts = SplitPath(text);
        const QString target = backup + parts.join(QLatin1Char('/'));
        if (!backupInside || !IsInsideFolder(source, install) || !MakeBackupFolders(backup, parts) ||
            !IsInsideFolder(target, install)) {
            state.AddLog(QLatin1String(kIgnoredLine));
            continue;
        }
        MoveReplacing(source, target);
    }
}
