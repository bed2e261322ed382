#include "updater/PackageFiles.h"

#include "tree/DbTreeDocument.h"
#include "tree/Document.h"
#include "tree/Dialogs.h"
#include "tree/FileList.h"
#include "tree/FileLookup.h"
#include "tree/Stream.h"
#include "tree/TextCodec.h"
#include "tree/TextUtils.h"
#include "updater/FileOps.h"
#include "updater/InstallHandle.h"
#include "updater/UpdateState.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <cerrno>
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

// An opened file read as a stream, never written.
class TReadOnlyFileStream : public TStream {
public:
    explicit TReadOnlyFileStream(int fd) : FFd(fd) {}

    std::int64_t Read(void* buffer, std::int64_t count) override
    {
        std::int64_t done = 0;
        while (done < count) {
            const ssize_t got = ::read(FFd, static_cast<char*>(buffer) + done, static_cast<std::size_t>(count - done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw EReadError("Cannot read the file.");
            if (got == 0)
                break;
            done += got;
        }
        return done;
    }
    std::int64_t Write(const void*, std::int64_t) override { throw EWriteError("The file is open for reading."); }
    std::int64_t Seek(std::int64_t offset, int origin) override
    {
        const int whence = origin == soCurrent ? SEEK_CUR : origin == soEnd ? SEEK_END : SEEK_SET;
        const off_t at = ::lseek(FFd, static_cast<off_t>(offset), whence);
        if (at < 0)
            throw EStreamError("Cannot seek in the file.");
        return at;
    }

private:
    int FFd;
};

// "/FILE-INFO/DATE" of the opened tree document `fd` (plain tree XML when
// `xml`); empty when it cannot be read.
QString DateOfOpenFile(int fd, bool xml)
{
    if (fd < 0)
        return QString();
    try {
        TReadOnlyFileStream stream(fd);
        stream.SetPosition(0);
        TDbTreeDocument document;
        if (xml) {
            document.ReindexSize(0);
            document.LoadFromStream(stream, true);
            document.Reindex();
        } else {
            TDocument container;
            if (!container.LoadFromStream(stream, true, false))
                return QString();
            document.LoadFromDocument(container, true, true, -1);
            if (container.DocType != 0 || container.Version > 1)
                return QString();
        }
        return ToQt(document.ReadString("/FILE-INFO/DATE", std::string()));
    } catch (const std::exception&) {
        return QString();
    }
}

// The date of the installed file `existing` of the folder `dirFd` (an
// installed entry may be a link, but never a FIFO that holds the run).
QString InstalledDate(int dirFd, const QString& existing)
{
    const TFileDescriptor file(OpenRegularFileAt(dirFd, existing, true));
    if (file.Get() < 0)
        return QString();
    return DateOfOpenFile(file.Get(), TDbTreeDocument::IsXmlPath(FromQt(existing)));
}

// The date rule on the opened package file against the entry `existing` of
// the folder `dirFd` (none: empty): both dates are read into state (none when
// there is no installed file, which is then simply written).
TDateDecision DecideByDates(TUpdateState& state, int source, const QString& sourceName, int dirFd,
                            const QString& existing)
{
    // The dates shown are always this file's.
    state.CurrentDate.clear();
    state.PackageDate.clear();
    if (existing.isEmpty())
        return TDateDecision::Replace;
    state.PackageDate = DateOfOpenFile(source, TDbTreeDocument::IsXmlPath(FromQt(sourceName)));
    state.CurrentDate = InstalledDate(dirFd, existing);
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
// but folders (a link is listed, whatever it leads to), in the order of
// FindFiles.
QStringList PackageEntries(const QString& folder)
{
    QStringList names;
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        struct stat info {};
        if (::lstat(QFile::encodeName(folder + entry).constData(), &info) == 0 && S_ISDIR(info.st_mode))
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

// The newest file matching `mask` in `folder` (highest name, case ignored).
QString Newest(const QString& folder, const QString& mask)
{
    TFileList list;
    list.Search(FromQt(folder), FromQt(mask));
    return ToQt(list.Latest(false));
}

// The family of a dated configuration ("config" and a date, as in
// config2011-05-13.dat, or config, some letters and a date): its name in
// lower case without the last 12 characters, the start of its family's mask
// "<family>*.dat"; empty for any other file.
QString ConfigFamily(const QString& name)
{
    const QString lower = name.toLower();
    if (!lower.startsWith(QLatin1String("config")))
        return QString();
    QString rest = lower.mid(6);
    if (rest.size() != 14) {
        const qsizetype at = rest.indexOf(QLatin1String("20"));
        if (at > 0)
            rest = rest.mid(at);
    }
    if (!rest.startsWith(QLatin1String("20")) || rest.size() != 14)
        return QString();
    return lower.left(lower.size() - 12);
}

// A text as masks compare it: each character case-folded.
QString Folded(const QString& text)
{
    QString folded;
    folded.reserve(text.size());
    for (const QChar c : text)
        folded += c.toCaseFolded();
    return folded;
}

// A family whose mask holds a wildcard, or letters the file list's code page
// does not have, is looked up in the folder as the file list does it.
bool FamilyNeedsFolderSearch(const QString& family)
{
    return family.contains(QLatin1Char('*')) || family.contains(QLatin1Char('?')) || ToQt(FromQt(family)) != family;
}

// The newest file of every family of the dated configurations among
// `names` (the installation folder's files, in FindFiles' order), by folded
// family, found in one pass: a name belongs to the family "<family>*.dat"
// whose folded text its own folded name begins with, before a ".dat" end.
// Every family ends in "20", so only the starts ending there are looked up.
// The newest is the highest name in the file list's order, the first listed
// of equals, as TFileList::Latest picks it. Families that need a folder
// search (FamilyNeedsFolderSearch) are left out.
QHash<QString, std::string> NewestOfFamilies(const QStringList& names)
{
    QHash<QString, std::string> newest;
    for (const QString& name : names) {
        const QString family = ConfigFamily(name);
        if (!family.isEmpty() && !FamilyNeedsFolderSearch(family))
            newest.insert(Folded(family), std::string());
    }
    if (newest.isEmpty())
        return newest;
    const QString end = Folded(QStringLiteral(".dat"));
    for (const QString& name : names) {
        const QString folded = Folded(name);
        if (!folded.endsWith(end))
            continue;
        for (qsizetype length = 2; length + end.size() <= folded.size(); ++length) {
            if (folded[length - 2] != QLatin1Char('2') || folded[length - 1] != QLatin1Char('0'))
                continue;
            const auto family = newest.find(folded.left(length));
            if (family == newest.end())
                continue;
            const std::string candidate = FromQt(name);
            if (family->empty() || AnsiCompareText(candidate, *family) > 0)
                *family = candidate;
        }
    }
    return newest;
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

// Opens the folder of `parts` (all but the last, the file) below the
// backup folder `backup`, making the missing ones one by one; -1 when one of
// them exists as a link or a file.
int OpenBackupFolders(int backup, const QStringList& parts)
{
    TFileDescriptor current(::openat(backup, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (qsizetype i = 0; i + 1 < parts.size() && current.Get() >= 0; ++i) {
        if (!IsBareName(parts[i]))
            return -1;
        const QByteArray name = QFile::encodeName(parts[i]);
        struct stat info {};
        if (::fstatat(current.Get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 &&
            (errno != ENOENT || (::mkdirat(current.Get(), name.constData(), 0777) != 0 && errno != EEXIST)))
            return -1;
        // A link or a file put there meanwhile is not opened.
        current = TFileDescriptor(::openat(current.Get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current.Release();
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
    const TInstallationHandle installation(state.InstallFolder);
    for (const char* sub : kSubFolders) {
        const QString found = FindNameAt(installation.Fd(), QLatin1String(sub));
        struct stat info {};
        if (installation.IsOpen() &&
            (found.isEmpty() || ::fstatat(installation.Fd(), QFile::encodeName(found).constData(), &info, 0) != 0 ||
             !S_ISDIR(info.st_mode)))
            ::mkdirat(installation.Fd(), sub, 0777);
    }
    // What a copy cut short by a crash or a power cut left behind.
    RemoveCopyLeftovers(installation.Fd());
    for (const char* sub : kSubFolders) {
        const TFileDescriptor folder(installation.OpenFolder({QLatin1String(sub)}));
        RemoveCopyLeftovers(folder.Get());
    }

    const QString folder = PackageFilesFolder(state.PackageFolder);
    for (const QString& name : PackageEntries(folder))
        CopyPackageFile(state, installation, folder + name);
}

void CopyPackageFile(TUpdateState& state, const QString& sourcePath)
{
    CopyPackageFile(state, TInstallationHandle(state.InstallFolder), sourcePath);
}

void CopyPackageFile(TUpdateState& state, const TInstallationHandle& installation, const QString& sourcePath)
{
    const QString name = QFileInfo(sourcePath).fileName();
    const TCopyRule rule = CopyRuleFor(name);
    // A name that is not a bare file name is never a destination.
    if (!rule.Copied || !IsBareName(name))
        return;

    // The destination folder, reached from the installation folder: a
    // sub-folder that is a link leading out of the installation, or that is
    // swapped for one while the run goes on, takes nothing.
    const QStringList parts = rule.SubFolder.isEmpty() ? QStringList() : QStringList{rule.SubFolder};
    const TFileDescriptor folder(installation.OpenFolder(parts));
    if (folder.Get() < 0) {
        state.AddLog(QStringLiteral("  -") + name);
        state.LeaveUndone(QLatin1String(kIgnoredLine));
        return;
    }
    QString folderPath = installation.Path();
    if (!rule.SubFolder.isEmpty()) {
        const QString spelled = FindNameAt(installation.Fd(), rule.SubFolder);
        folderPath += (spelled.isEmpty() ? rule.SubFolder : spelled) + QLatin1Char('/');
    }
    const QString existing = FindNameAt(folder.Get(), name);
    const QString destination = folderPath + (existing.isEmpty() ? name : existing);

    // Only a regular file of the package is copied: a link would bring in
    // whatever it leads to, and reading a FIFO would hold the run for ever.
    // The file opened here is the one whose date is read and whose bytes are
    // copied.
    const TFileDescriptor source(OpenRegularFile(sourcePath, false));
    if (source.Get() < 0) {
        state.AddLog(QStringLiteral("  -") + name);
        state.LeaveUndone(QLatin1String(kNotRegularLine));
        return;
    }

    TDateDecision decision = TDateDecision::Replace;
    if (rule.DateRule) {
        decision = AskWhenUndetermined(state, DecideByDates(state, source.Get(), name, folder.Get(), existing),
                                       destination);
        state.AddLog(QStringLiteral("  -") + name);
        state.AddLog(QStringLiteral("     Current Date:") + state.CurrentDate);
        state.AddLog(QStringLiteral("     Package Date:") + state.PackageDate);
    } else {
        state.AddLog(QStringLiteral("  -") + name);
    }
    if (decision == TDateDecision::Undetermined) {
        state.LeaveUndone(QStringLiteral("     Kept ") + destination +
                          QStringLiteral(": cannot determine if it should be updated"));
        return;
    }
    if (decision == TDateDecision::Keep || ReplaceWithCopy(source.Get(), folder.Get(), name, existing))
        return;
    state.LeaveUndone(existing.isEmpty() ? QStringLiteral("     Not copied: cannot write ") + destination
                                         : QStringLiteral("     Kept ") + destination + QStringLiteral(": cannot replace it"));
    if (!state.Silent)
        ShowWarning("Cannot replace " + FromQt(name));
}

bool ShouldReplaceFile(TUpdateState& state, const QString& sourcePath, const QString& destinationPath)
{
    // A package entry that is no regular file has no date: undetermined.
    const TFileDescriptor source(OpenRegularFile(sourcePath, false));
    const QFileInfo destination(destinationPath);
    const TFileDescriptor folder(
        ::open(QFile::encodeName(destination.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    const QString existing = folder.Get() >= 0 && IsBareName(destination.fileName()) &&
                                     ::fstatat(folder.Get(), QFile::encodeName(destination.fileName()).constData(),
                                               &info, AT_SYMLINK_NOFOLLOW) == 0
                                 ? destination.fileName()
                                 : QString();
    const TDateDecision decision = AskWhenUndetermined(
        state, DecideByDates(state, source.Get(), QFileInfo(sourcePath).fileName(), folder.Get(), existing),
        destinationPath);
    return decision == TDateDecision::Replace;
}

QString DocumentDate(const QString& path)
{
    // An installed entry may be a link, but never a FIFO that holds the run.
    const TFileDescriptor file(OpenRegularFile(path, true));
    if (file.Get() < 0)
        return QString();
    return DateOfOpenFile(file.Get(), TDbTreeDocument::IsXmlPath(FromQt(path)));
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
    const TInstallationHandle installation(install);
    const QStringList names = FindFiles(install, QStringLiteral("*.*"));
    // Nothing is moved into a "Backup" that leads out of the installation
    // folder, nor into the installation folder itself.
    TWalkEnd backupEnd = TWalkEnd::Missing;
    TFileDescriptor backup(installation.OpenFolder({QStringLiteral("Backup")}, &backupEnd));
    if (installation.IsRoot(backup.Get()))
        backup = TFileDescriptor();
    const bool backupInside = backup.Get() >= 0;

    // Dated configurations that a newer one of their family supersedes. The
    // newest of each family is found once for all: a superseded file is
    // never the newest of a family, so the moves change none of them.
    const QHash<QString, std::string> newestOfFamily = NewestOfFamilies(names);
    for (const QString& name : names) {
        const QString family = ConfigFamily(name);
        if (family.isEmpty())
            continue;
        const QString newest = FamilyNeedsFolderSearch(family)
                                   ? Newest(install, family + QStringLiteral("*.dat"))
                                   : ToQt(newestOfFamily.value(Folded(family)));
        if (newest.isEmpty() || newest == name)
            continue;
        state.AddLog(QStringLiteral("  -") + name);
        if (!backupInside)
            state.LeaveUndone(QLatin1String(kIgnoredLine));
        else
            MoveReplacing(installation.Fd(), name, backup.Get(), name.toLower());
    }

    // The files named on the command line.
    for (const QString& argument : state.Arguments) {
        if (!argument.startsWith(QLatin1String("/d:"), Qt::CaseInsensitive))
            continue;
        const QString text = Unquoted(argument.mid(3));
        state.AddLog(QStringLiteral("  -") + text);
        if (!IsRelativeInside(text)) {
            state.LeaveUndone(QLatin1String(kIgnoredLine));
            continue;
        }
        const QStringList parts = SplitPath(text);
        TWalkEnd end = TWalkEnd::Missing;
        const TFileDescriptor from(installation.OpenFolder(parts.mid(0, parts.size() - 1), &end));
        if (from.Get() < 0) {
            if (end == TWalkEnd::Outside)
                state.LeaveUndone(QLatin1String(kIgnoredLine));
            continue; // missing: nothing is moved, and an older copy in "Backup" stays
        }
        const QString name = FindNameAt(from.Get(), parts.last());
        const QByteArray encoded = QFile::encodeName(name);
        struct stat entry {};
        if (name.isEmpty() || ::fstatat(from.Get(), encoded.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
            (!S_ISLNK(entry.st_mode) && !S_ISREG(entry.st_mode)))
            continue; // a file, or a link as an entry; a folder is no file
        const TFileDescriptor to(backupInside ? OpenBackupFolders(backup.Get(), parts) : -1);
        if (to.Get() < 0) {
            state.LeaveUndone(QLatin1String(kIgnoredLine));
            continue;
        }
        MoveReplacing(from.Get(), name, to.Get(), parts.last());
    }
}
