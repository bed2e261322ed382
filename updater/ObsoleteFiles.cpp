#include "updater/ObsoleteFiles.h"

#include "tree/FileList.h"
#include "tree/FileLookup.h"
#include "tree/TextCodec.h"
#include "tree/TextUtils.h"
#include "updater/FileOps.h"
#include "updater/InstallHandle.h"
#include "updater/PackageFiles.h"
#include "updater/UpdateState.h"

#include <QHash>

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
            state.LeaveUndone(QLatin1String(kNotInstallationFileLine));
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
            state.LeaveUndone(QLatin1String(kNotInstallationFileLine));
            continue;
        }
        const QStringList parts = SplitPath(text);
        TWalkEnd end = TWalkEnd::Missing;
        const TFileDescriptor from(installation.OpenFolder(parts.mid(0, parts.size() - 1), &end));
        if (from.Get() < 0) {
            if (end == TWalkEnd::Outside)
                state.LeaveUndone(QLatin1String(kNotInstallationFileLine));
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
            state.LeaveUndone(QLatin1String(kNotInstallationFileLine));
            continue;
        }
        MoveReplacing(from.Get(), name, to.Get(), parts.last());
    }
}
