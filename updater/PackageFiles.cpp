#include "updater/PackageFiles.h"

#include "tree/DbTreeDocument.h"
#include "tree/Document.h"
#include "tree/Dialogs.h"
#include "tree/FileLookup.h"
#include "tree/Stream.h"
#include "tree/TextCodec.h"
#include "updater/DocumentDate.h"
#include "updater/FileOps.h"
#include "updater/InstallHandle.h"
#include "updater/UpdateState.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <exception>
#include <string>
#include <tuple>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The installation's sub-folders, made when missing.
const char* const kSubFolders[] = {"Databases", "Ecu Files", "Update Files", "Help", "Backup"};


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

// Logged under a package entry that is not a regular file (a link, a FIFO,
// a device): it is left where it is.
const char* const kNotRegularLine = "     Ignored: not a regular file";

// What the date rule made of a package file.
enum class TDateDecision { Keep, Replace, Undetermined };

struct TDate {
    int Year = 0;
    int Month = 0;
    int Day = 0;
};

bool IsAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

int DaysInMonth(int year, int month)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// A date written "YYYY-MM-DD" that names a day of the calendar: digits and
// dashes in their places, a month from 1 to 12 and a day that month has.
// "2024/01/01", "2024-99-99" or "2023-02-29" are no dates.
bool ReadDate(const QString& text, TDate& date)
{
    if (text.size() != 10 || text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-'))
        return false;
    for (const int at : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!IsAsciiDigit(text[at]))
            return false;
    auto number = [&text](int from, int length) {
        int value = 0;
        for (int i = from; i < from + length; ++i)
            value = value * 10 + (text[i].unicode() - '0');
        return value;
    };
    date = {number(0, 4), number(5, 2), number(8, 2)};
    return date.Month >= 1 && date.Month <= 12 && date.Day >= 1 && date.Day <= DaysInMonth(date.Year, date.Month);
}

// The date of the installed file `existing` of the folder `dirFd` (an
// installed entry may be a link, but never a FIFO that holds the run).
TDocumentDate InstalledDate(int dirFd, const QString& existing)
{
    const TFileDescriptor file(OpenRegularFileAt(dirFd, existing, true));
    if (file.Get() < 0)
        return {};
    return ReadDocumentDate(file.Get(), TDbTreeDocument::IsXmlPath(FromQt(existing)));
}

// The date rule on the opened package file against the entry `existing` of
// the folder `dirFd` (none: empty): both dates are read into state (none when
// there is no installed file, which is then simply written). A document
// whose date lies past the bound of what is read for it is named in
// state.DateNotes, and the rule cannot decide.
TDateDecision DecideByDates(TUpdateState& state, int source, const QString& sourcePath, int dirFd,
                            const QString& existing, const QString& existingPath)
{
    // The dates shown are always this file's.
    state.CurrentDate.clear();
    state.PackageDate.clear();
    state.DateNotes.clear();
    if (existing.isEmpty())
        return TDateDecision::Replace;
    const TDocumentDate packaged =
        ReadDocumentDate(source, TDbTreeDocument::IsXmlPath(FromQt(QFileInfo(sourcePath).fileName())));
    const TDocumentDate installed = InstalledDate(dirFd, existing);
    state.PackageDate = packaged.Date;
    state.CurrentDate = installed.Date;
    if (packaged.Bounded)
        state.DateNotes << DateBoundLine(DisplayFileName(sourcePath));
    if (installed.Bounded)
        state.DateNotes << DateBoundLine(existingPath);
    if (packaged.Bounded || installed.Bounded)
        return TDateDecision::Undetermined;
    switch (CompareFileDates(state.CurrentDate, state.PackageDate)) {
    case 1:
        return TDateDecision::Replace;
    case 0:
        return TDateDecision::Keep;
    default:
        return TDateDecision::Undetermined;
    }
}

// An undetermined date asks the user; a silent run has nobody to ask and
// leaves it undetermined (the installed file stays).
TDateDecision AskWhenUndetermined(const TUpdateState& state, TDateDecision decision, const QString& destinationPath)
{
    if (decision != TDateDecision::Undetermined || state.Silent)
        return decision;
    return AskYesNo("Cannot determine if the file " + FromQt(destinationPath) + " should be updated, replace?")
               ? TDateDecision::Replace
               : TDateDecision::Keep;
}

// The entries of the package's files folder that may be package files: all
// but folders (a link is listed, whatever it leads to), sorted by name
// without regard to case. Names are taken by their bytes, whatever their
// encoding (DecodeFileName).
// A folder that cannot be listed (no permission to read it, a path longer
// than the system takes) is no empty package: `error` says why (0: listed).
QStringList PackageEntries(const QString& folder, int& error)
{
    QStringList names;
    const TFileDescriptor dir(::open(EncodeFileName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0) {
        error = errno;
        return names;
    }
    const QStringList entries = EntriesAt(dir.Get(), &error);
    if (error != 0)
        return names;
    for (const QString& entry : entries) {
        struct stat info {};
        if (::fstatat(dir.Get(), EncodeFileName(entry).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(info.st_mode))
            continue;
        if (MatchesMask(entry, QStringLiteral("*.*")))
            names << entry;
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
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
    UpdateFiles(state, TInstallationHandle(state.InstallFolder));
}

void UpdateFiles(TUpdateState& state, const TInstallationHandle& installation)
{
    for (const char* sub : kSubFolders) {
        const QString found = installation.FindName(installation.Fd(), QLatin1String(sub));
        struct stat info {};
        if (installation.IsOpen() &&
            (found.isEmpty() || ::fstatat(installation.Fd(), EncodeFileName(found).constData(), &info, 0) != 0 ||
             !S_ISDIR(info.st_mode)) &&
            ::mkdirat(installation.Fd(), sub, 0777) == 0)
            installation.NoteNames(installation.Fd(), QLatin1String(sub), QString());
    }
    // What a copy cut short by a crash or a power cut left behind.
    RemoveCopyLeftovers(installation.Fd());
    for (const char* sub : kSubFolders) {
        const TFileDescriptor folder(installation.OpenFolder({QLatin1String(sub)}));
        RemoveCopyLeftovers(folder.Get());
    }

    if (state.PackageFolder.isEmpty()) {
        // The program could not tell which folder it was started from: most
        // likely its path is longer than the system takes, which is then
        // what reading its own path says.
        char target[PATH_MAX];
        const ssize_t size = ::readlink("/proc/self/exe", target, sizeof target);
        const int cause = size < 0 ? errno : ENAMETOOLONG;
        state.LeaveUndone(QStringLiteral("  Cannot find the package folder: ") + FileErrorText(cause));
        return;
    }
    const QString folder = PackageFilesFolder(state.PackageFolder);
    int error = 0;
    const QStringList entries = PackageEntries(folder, error);
    if (error != 0) {
        state.LeaveUndone(QStringLiteral("  Cannot list the package folder ") + DisplayFileName(folder) +
                          QStringLiteral(": ") + FileErrorText(error));
        return;
    }
    for (const QString& name : entries)
        CopyPackageFile(state, installation, folder + name);
}

void CopyPackageFile(TUpdateState& state, const QString& sourcePath)
{
    CopyPackageFile(state, TInstallationHandle(state.InstallFolder), sourcePath);
}

void CopyPackageFile(TUpdateState& state, const TInstallationHandle& installation, const QString& sourcePath)
{
    const QString name = QFileInfo(sourcePath).fileName();
    const QString shown = DisplayFileName(name);
    const TCopyRule rule = CopyRuleFor(name);
    // A name that is not a bare file name is never a destination.
    if (!rule.Copied || !IsBareName(name))
        return;

    // The destination folder, reached from the installation folder: a
    // sub-folder that is a link leading out of the installation, or that is
    // swapped for one while the run goes on, takes nothing.
    const QStringList parts = rule.SubFolder.isEmpty() ? QStringList() : QStringList{rule.SubFolder};
    TWalkEnd walkEnd = TWalkEnd::Missing;
    int walkError = 0;
    const TFileDescriptor folder(installation.OpenFolder(parts, &walkEnd, &walkError));
    if (folder.Get() < 0) {
        state.AddLog(QStringLiteral("  -") + shown);
        if (walkEnd == TWalkEnd::Failed)
            state.LeaveUndone(QStringLiteral("     Not copied: cannot open the folder ") + installation.Path() +
                              rule.SubFolder + QStringLiteral(": ") + FileErrorText(walkError));
        else
            state.LeaveUndone(QLatin1String(kNotInstallationFileLine));
        return;
    }
    QString folderPath = installation.Path();
    if (!rule.SubFolder.isEmpty()) {
        const QString spelled = installation.FindName(installation.Fd(), rule.SubFolder);
        folderPath += (spelled.isEmpty() ? rule.SubFolder : spelled) + QLatin1Char('/');
    }
    const QString existing = installation.FindName(folder.Get(), name);
    const QString destination = DisplayFileName(folderPath + (existing.isEmpty() ? name : existing));

    // Only a regular file of the package is copied: a link would bring in
    // whatever it leads to, and reading a FIFO would hold the run for ever.
    // The file opened here is the one whose date is read and whose bytes are
    // copied.
    // A file that cannot be opened says why: a package file unreadable to
    // the user running the update is no "not a regular file".
    int openError = 0;
    const TFileDescriptor source(OpenRegularFile(sourcePath, false, &openError));
    if (source.Get() < 0) {
        state.AddLog(QStringLiteral("  -") + shown);
        state.LeaveUndone(openError == kNotRegularFile
                              ? QLatin1String(kNotRegularLine)
                              : QStringLiteral("     Not copied: cannot read the package file: ") + FileErrorText(openError));
        return;
    }

    TDateDecision decision = TDateDecision::Replace;
    if (rule.DateRule) {
        decision = AskWhenUndetermined(
            state, DecideByDates(state, source.Get(), sourcePath, folder.Get(), existing, destination), destination);
        state.AddLog(QStringLiteral("  -") + shown);
        state.AddLog(QStringLiteral("     Current Date:") + state.CurrentDate);
        state.AddLog(QStringLiteral("     Package Date:") + state.PackageDate);
        for (const QString& note : state.DateNotes)
            state.AddLog(note);
    } else {
        state.AddLog(QStringLiteral("  -") + shown);
    }
    if (decision == TDateDecision::Undetermined) {
        state.LeaveUndone(QStringLiteral("     Kept ") + destination +
                          QStringLiteral(": cannot determine if it should be updated"));
        return;
    }
    if (decision == TDateDecision::Keep)
        return;
    if (ReplaceWithCopy(source.Get(), folder.Get(), name, existing)) {
        installation.NoteNames(folder.Get(), name, existing == name ? QString() : existing);
        return;
    }
    state.LeaveUndone(existing.isEmpty() ? QStringLiteral("     Not copied: cannot write ") + destination
                                         : QStringLiteral("     Kept ") + destination + QStringLiteral(": cannot replace it"));
    if (!state.Silent)
        ShowWarning("Cannot replace " + FromQt(shown));
}

bool ShouldReplaceFile(TUpdateState& state, const QString& sourcePath, const QString& destinationPath)
{
    // A package entry that is no regular file has no date: undetermined.
    const TFileDescriptor source(OpenRegularFile(sourcePath, false));
    const QFileInfo destination(destinationPath);
    const TFileDescriptor folder(
        ::open(EncodeFileName(destination.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    const QString existing = folder.Get() >= 0 && IsBareName(destination.fileName()) &&
                                     ::fstatat(folder.Get(), EncodeFileName(destination.fileName()).constData(),
                                               &info, AT_SYMLINK_NOFOLLOW) == 0
                                 ? destination.fileName()
                                 : QString();
    const TDateDecision decision = AskWhenUndetermined(
        state, DecideByDates(state, source.Get(), sourcePath, folder.Get(), existing, destinationPath), destinationPath);
    return decision == TDateDecision::Replace;
}

int CompareFileDates(const QString& currentDate, const QString& packageDate)
{
    TDate packaged, installed;
    if (!ReadDate(packageDate, packaged) || packaged.Year <= 2005 || packaged.Year > 3000)
        return 2;
    if (!ReadDate(currentDate, installed))
        return 1;
    return std::tie(packaged.Year, packaged.Month, packaged.Day) >= std::tie(installed.Year, installed.Month, installed.Day)
               ? 1
               : 0;
}

bool ProbeDriver(TUpdateState& state, const QString& libraryName)
{
    return ProbeDriver(state, TInstallationHandle(state.InstallFolder), libraryName);
}

bool ProbeDriver(TUpdateState& state, const TInstallationHandle& installation, const QString& libraryName)
{
    // The library is opened through the installation's handle, as every
    // other file of the run: a link that leads out of the installation is
    // refused before anything of it is loaded (loading runs its code). The
    // library loaded is the very file opened, by the descriptor's own path.
    void* handle = nullptr;
    TWalkEnd end = TWalkEnd::Missing;
    int error = 0;
    const TFileDescriptor library(installation.OpenFile({}, libraryName, &end, &error));
    if (library.Get() >= 0) {
        const QByteArray path = "/proc/self/fd/" + QByteArray::number(library.Get());
        handle = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    } else if (end == TWalkEnd::Outside || end == TWalkEnd::Failed) {
        state.AddLog(QStringLiteral("  -") + libraryName);
        state.LeaveUndone(end == TWalkEnd::Outside ? QLatin1String(kNotInstallationFileLine)
                                                   : QStringLiteral("     Not loaded: ") + FileErrorText(error));
    }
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
    CheckDrivers(state, TInstallationHandle(state.InstallFolder));
}

void CheckDrivers(TUpdateState& state, const TInstallationHandle& installation)
{
    bool found = false;
    for (const TDriver& driver : kDrivers) {
        if (!ProbeDriver(state, installation, QLatin1String(driver.Library)))
            continue;
        state.AddLog(QLatin1String(driver.Found));
        found = found || driver.Counts;
    }
    if (!found)
        ShowError("Cannot load communication drivers: Execute the appropriate setup.");
}
