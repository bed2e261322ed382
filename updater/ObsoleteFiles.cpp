#include "updater/ObsoleteFiles.h"

#include "tree/FileLookup.h"
#include "tree/TextCodec.h"
#include "tree/TextUtils.h"
#include "updater/FileOps.h"
#include "updater/InstallHandle.h"
#include "updater/PackageFiles.h"
#include "updater/UpdateState.h"

#include <QHash>
#include <QSet>

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A name in the file list's code page: the bytes a name keeps as they are
// (DisplayFileName) as the letters they stand for.
std::string ListName(const QString& name)
{
    return FromQt(DisplayFileName(name));
}

// The newest of `names` (the installation folder's files) matching `mask`:
// the highest name in the file list's order, the first listed of equals, as
// TFileList::Latest picks it, with names and mask compared as the file list
// compares them, in its code page.
QString Newest(const QStringList& names, const QString& mask)
{
    const QString listMask = ToQt(FromQt(DisplayFileName(mask)));
    QString newest;
    std::string newestText;
    for (const QString& name : names) {
        const std::string text = ListName(name);
        if (!MatchesMask(ToQt(text), listMask))
            continue;
        if (newest.isEmpty() || AnsiCompareText(text, newestText) > 0) {
            newest = name;
            newestText = text;
        }
    }
    return newest;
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
// does not have, is matched as the file list matches a mask (Newest), file
// by file.
bool FamilyNeedsFolderSearch(const QString& family)
{
    const QString shown = DisplayFileName(family);
    return family.contains(QLatin1Char('*')) || family.contains(QLatin1Char('?')) || ToQt(FromQt(shown)) != shown;
}

// The newest file of every family of the dated configurations among
// `names` (the installation folder's files, in FileEntriesAt's order), by folded
// family, found in one pass: a name belongs to the family "<family>*.dat"
// whose folded text its own folded name begins with, before a ".dat" end.
// Every family ends in "20", so only the starts ending there are looked up.
// The newest is the highest name in the file list's order, the first listed
// of equals, as TFileList::Latest picks it. Families that need a folder
// search (FamilyNeedsFolderSearch) are left out.
QHash<QString, QString> NewestOfFamilies(const QStringList& names)
{
    QHash<QString, QString> newest;
    for (const QString& name : names) {
        const QString family = ConfigFamily(name);
        if (!family.isEmpty() && !FamilyNeedsFolderSearch(family))
            newest.insert(Folded(family), QString());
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
            if (family->isEmpty() || AnsiCompareText(ListName(name), ListName(*family)) > 0)
                *family = name;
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
// them exists as a link or a file, or cannot be made (`error` says why).
int OpenBackupFolders(int backup, const QStringList& parts, int* error)
{
    *error = 0;
    TFileDescriptor current(::openat(backup, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (qsizetype i = 0; i + 1 < parts.size() && current.Get() >= 0; ++i) {
        if (!IsBareName(parts[i])) {
            *error = EINVAL;
            return -1;
        }
        const QByteArray name = EncodeFileName(parts[i]);
        struct stat info {};
        if (::fstatat(current.Get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 &&
            (errno != ENOENT || (::mkdirat(current.Get(), name.constData(), 0777) != 0 && errno != EEXIST))) {
            *error = errno;
            return -1;
        }
        // A link or a file put there meanwhile is not opened.
        current = TFileDescriptor(::openat(current.Get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (current.Get() < 0)
            *error = errno == ELOOP ? ENOTDIR : errno;
    }
    if (current.Get() < 0 && *error == 0)
        *error = errno;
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

// The names superseded configurations take in "Backup". Each takes its name
// in lower case, unless another superseded file of this run is spelled so:
// then it keeps its own spelling. Names that differ only in case never take
// one name, so no file of a run replaces another (an older backup of an
// earlier run is replaced).
QHash<QString, QString> BackupNames(const QStringList& superseded)
{
    QSet<QString> lowerSpelled;
    for (const QString& name : superseded)
        if (name == name.toLower())
            lowerSpelled.insert(name);
    QHash<QString, QString> targets;
    QSet<QString> taken;
    for (const QString& name : superseded) {
        const QString lower = name.toLower();
        QString target = name == lower || (!lowerSpelled.contains(lower) && !taken.contains(lower)) ? lower : name;
        // Only a name of several spellings could meet a taken one; a number
        // keeps it apart then.
        for (int n = 2; taken.contains(target); ++n)
            target = name + QStringLiteral(" (%1)").arg(n);
        taken.insert(target);
        targets.insert(name, target);
    }
    return targets;
}

// Logs why a move into "Backup" failed and counts it as left undone.
void LeaveNotMoved(TUpdateState& state, int error)
{
    state.LeaveUndone(QStringLiteral("     Not moved into Backup: ") + MoveFailureText(error));
}

} // namespace

void RemoveObsoleteFiles(TUpdateState& state)
{
    RemoveObsoleteFiles(state, TInstallationHandle(state.InstallFolder));
}

void RemoveObsoleteFiles(TUpdateState& state, const TInstallationHandle& installation)
{
    // The files of the folder held open, not of whatever its path names now.
    const QStringList names = FileEntriesAt(installation.Fd());
    // Nothing is moved into a "Backup" that leads out of the installation
    // folder, nor into the installation folder itself.
    TWalkEnd backupEnd = TWalkEnd::Missing;
    int backupError = 0;
    TFileDescriptor backup(installation.OpenFolder({QStringLiteral("Backup")}, &backupEnd, &backupError));
    if (installation.IsRoot(backup.Get()))
        backup = TFileDescriptor();
    const bool backupInside = backup.Get() >= 0;
    // A "Backup" that is there but cannot be opened says why.
    const QString notInBackup = backupEnd == TWalkEnd::Failed
                                    ? QStringLiteral("     Not moved into Backup: cannot open it: ") + FileErrorText(backupError)
                                    : QLatin1String(kNotInstallationFileLine);

    // Dated configurations that a newer one of their family supersedes. The
    // newest of each family is found once for all: a superseded file is
    // never the newest of a family, so the moves change none of them.
    const QHash<QString, QString> newestOfFamily = NewestOfFamilies(names);
    QStringList superseded;
    for (const QString& name : names) {
        const QString family = ConfigFamily(name);
        if (family.isEmpty())
            continue;
        const QString newest = FamilyNeedsFolderSearch(family) ? Newest(names, family + QStringLiteral("*.dat"))
                                                               : newestOfFamily.value(Folded(family));
        if (!newest.isEmpty() && newest != name)
            superseded << name;
    }
    const QHash<QString, QString> targets = BackupNames(superseded);
    for (const QString& name : superseded) {
        state.AddLog(QStringLiteral("  -") + DisplayFileName(name));
        int error = 0;
        if (!backupInside)
            state.LeaveUndone(notInBackup);
        else if (!MoveReplacing(installation.Fd(), name, backup.Get(), targets.value(name), &error))
            LeaveNotMoved(state, error);
    }

    // The files named on the command line.
    for (const QString& argument : state.Arguments) {
        if (!argument.startsWith(QLatin1String("/d:"), Qt::CaseInsensitive))
            continue;
        const QString text = Unquoted(argument.mid(3));
        state.AddLog(QStringLiteral("  -") + DisplayFileName(text));
        if (!IsRelativeInside(text)) {
            state.LeaveUndone(QLatin1String(kNotInstallationFileLine));
            continue;
        }
        const QStringList parts = SplitPath(text);
        TWalkEnd end = TWalkEnd::Missing;
        int walkError = 0;
        const TFileDescriptor from(installation.OpenFolder(parts.mid(0, parts.size() - 1), &end, &walkError));
        if (from.Get() < 0) {
            if (end == TWalkEnd::Outside)
                state.LeaveUndone(QLatin1String(kNotInstallationFileLine));
            // A folder on the way that is there but cannot be opened (no
            // permission, no handle left) is no missing file.
            else if (end == TWalkEnd::Failed)
                state.LeaveUndone(QStringLiteral("     Not moved into Backup: cannot open its folder: ") +
                                  FileErrorText(walkError));
            continue; // missing: nothing is moved, and an older copy in "Backup" stays
        }
        const QString name = FindNameAt(from.Get(), parts.last());
        const QByteArray encoded = EncodeFileName(name);
        struct stat entry {};
        if (name.isEmpty() || ::fstatat(from.Get(), encoded.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
            (!S_ISLNK(entry.st_mode) && !S_ISREG(entry.st_mode)))
            continue; // a file, or a link as an entry; a folder is no file
        if (!backupInside) {
            state.LeaveUndone(notInBackup);
            continue;
        }
        int error = 0;
        const TFileDescriptor to(OpenBackupFolders(backup.Get(), parts, &error));
        if (to.Get() < 0) {
            LeaveNotMoved(state, error);
            continue;
        }
        if (!MoveReplacing(from.Get(), name, to.Get(), parts.last(), &error))
            LeaveNotMoved(state, error);
    }
}
