#include "updater/InstallHandle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// More links than this on one walk is a loop.
constexpr int kMostLinks = 40;
// A part that keeps changing between a folder and a link while it is looked
// at is given up after this many tries.
constexpr int kMostTries = 8;

struct TPart {
    QString Name;
    // Spelled as a link names it: the exact name, as the system would take it.
    bool Exact = false;
};

// The parts of an absolute path after `base`'s, when the path begins with all
// of them; false when it does not.
bool PartsBelow(const QStringList& path, const QStringList& base, QStringList& below)
{
    if (path.size() < base.size())
        return false;
    for (qsizetype i = 0; i < base.size(); ++i)
        if (path[i] != base[i])
            return false;
    below = path.mid(base.size());
    return true;
}

// The parts of a link's target, split on "/" only: the system's own separator.
QStringList TargetParts(const QString& target)
{
    return target.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

bool IsAscii(const char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
    return true;
}

// Two ASCII names of one length equal without regard to case.
bool SameAsciiLetters(const char* a, const char* b, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Calls `visit` (name, its length in bytes) for each entry of the folder
// `dirFd` but "." and "..", through a buffer of its own on the stack: a
// folder looked through for every package file costs no allocation. The
// handle itself is left as it was (the entries are read through another).
// 0 when the folder was listed to its end, else why not (an errno value).
template <typename TVisit>
int ForEachEntry(int dirFd, TVisit visit)
{
    const TFileDescriptor listing(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing.Get() < 0)
        return errno != 0 ? errno : EBADF;
    alignas(dirent64) char buffer[16384];
    for (;;) {
        const ssize_t size = ::getdents64(listing.Get(), buffer, sizeof buffer);
        if (size < 0 && errno == EINTR)
            continue;
        if (size < 0)
            return errno;
        if (size == 0)
            return 0;
        for (ssize_t at = 0; at < size;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if ((name[0] == '.' && name[1] == 0) || (name[0] == '.' && name[1] == '.' && name[2] == 0))
                continue;
            visit(name, std::strlen(name));
        }
    }
}

} // namespace

QStringList EntriesAt(int dirFd, int* error)
{
    QStringList names;
    const int cause =
        ForEachEntry(dirFd, [&names](const char* name, std::size_t) { names << DecodeFileName(name, std::strlen(name)); });
    if (error)
        *error = cause;
    return names;
}

QStringList FileEntriesAt(int dirFd)
{
    QStringList names;
    const TFileDescriptor listing(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing.Get() < 0)
        return names;
    ForEachEntry(listing.Get(), [&](const char* name, std::size_t length) {
        struct stat info {};
        // A link counts when it leads to a file, as in a listing of files.
        if (::fstatat(listing.Get(), name, &info, 0) == 0 && S_ISREG(info.st_mode))
            names << DecodeFileName(name, length);
    });
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

QString FindNameAt(int dirFd, const QString& name)
{
    if (dirFd < 0 || !IsBareName(name))
        return QString();
    const QByteArray wanted = EncodeFileName(name);
    struct stat info {};
    if (::fstatat(dirFd, wanted.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return name;
    // Every new file of a package is looked for in a folder that may hold
    // thousands: names of plain ASCII letters compare as bytes, and only the
    // others are decoded for the comparison without regard to case.
    const bool wantedAscii = IsAscii(wanted.constData(), static_cast<std::size_t>(wanted.size()));
    // Of several spellings, the first in name order, as a sorted listing gives it.
    QString found;
    ForEachEntry(dirFd, [&](const char* entry, std::size_t length) {
        if (wantedAscii && IsAscii(entry, length) &&
            (length != static_cast<std::size_t>(wanted.size()) || !SameAsciiLetters(entry, wanted.constData(), length)))
            return;
        const QString candidate = DecodeFileName(entry, length);
        if (candidate.compare(name, Qt::CaseInsensitive) == 0 && (found.isEmpty() || candidate < found))
            found = candidate;
    });
    return found;
}

TInstallationHandle::TInstallationHandle(const QString& folder)
{
    if (folder.isEmpty())
        return;
    FPath = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    int fd = -1;
    do {
        fd = ::open(EncodeFileName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    FRoot = TFileDescriptor(fd);
    if (fd < 0)
        return;
    // The names an absolute link may give the installation folder: with its
    // links resolved, and as given when that is the same folder.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (!canonical.isEmpty())
        FAbsoluteNames << canonical;
    const QString given = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (given != canonical && QFileInfo(given).canonicalFilePath() == canonical)
        FAbsoluteNames << given;
}

QString TInstallationHandle::FindName(int dirFd, const QString& name) const
{
    if (dirFd < 0 || !IsBareName(name))
        return QString();
    const QByteArray wanted = EncodeFileName(name);
    struct stat info {};
    if (::fstatat(dirFd, wanted.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return name;
    if (::fstat(dirFd, &info) != 0)
        return FindNameAt(dirFd, name);
    const TFolderKey key{info.st_dev, info.st_ino};
    // A folder is listed once; a spelling listed then that is gone by now
    // (another process renamed it) has the folder listed again.
    for (int round = 0; round < 2; ++round) {
        auto folder = FNames.find(key);
        if (folder == FNames.end() || round > 0) {
            QHash<QString, QString> spellings;
            for (const QString& entry : EntriesAt(dirFd)) {
                QString& lowest = spellings[entry.toCaseFolded()];
                if (lowest.isEmpty() || entry < lowest)
                    lowest = entry;
            }
            folder = FNames.insert(key, spellings);
        }
        const QString found = folder->value(name.toCaseFolded());
        if (found.isEmpty() ||
            ::fstatat(dirFd, EncodeFileName(found).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            return found;
    }
    return QString();
}

void TInstallationHandle::NoteNames(int dirFd, const QString& added, const QString& removed) const
{
    struct stat info {};
    if (dirFd < 0 || ::fstat(dirFd, &info) != 0)
        return;
    const auto folder = FNames.find(TFolderKey{info.st_dev, info.st_ino});
    if (folder == FNames.end())
        return;
    if (!removed.isEmpty() && folder->value(removed.toCaseFolded()) == removed)
        folder->remove(removed.toCaseFolded());
    if (!added.isEmpty()) {
        QString& lowest = (*folder)[added.toCaseFolded()];
        if (lowest.isEmpty() || added < lowest)
            lowest = added;
    }
}

bool TInstallationHandle::IsRoot(int fd) const
{
    struct stat root {};
    struct stat other {};
    return fd >= 0 && ::fstat(FRoot.Get(), &root) == 0 && ::fstat(fd, &other) == 0 && root.st_dev == other.st_dev &&
           root.st_ino == other.st_ino;
}

namespace {

// Whether a failed open of a folder on the way means the folder is not
// there (as a folder), rather than that it could not be opened.
bool MeansMissing(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

} // namespace

TFileDescriptor TInstallationHandle::Reopen(const QStringList& names, int& error) const
{
    // Two folders open at a time: the one reached, and the next.
    error = 0;
    TFileDescriptor here;
    for (const QString& name : names) {
        int fd = -1;
        do {
            fd = ::openat(here.Get() >= 0 ? here.Get() : FRoot.Get(), EncodeFileName(name).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            error = errno;
            return TFileDescriptor();
        }
        here = TFileDescriptor(fd);
    }
    return here;
}

int TInstallationHandle::OpenFolder(const QStringList& parts, TWalkEnd* end, int* error) const
{
    auto finish = [end, error](TWalkEnd how, int cause = 0) {
        if (end)
            *end = how;
        if (error)
            *error = cause;
        return -1;
    };
    if (FRoot.Get() < 0)
        return finish(TWalkEnd::Missing);

    // The names of the folders walked into, from the installation folder
    // down; only the last of them is held open. ".." goes back up this list
    // (the folder above is opened again, name by name from the installation
    // folder), never through the system, so it cannot climb out; and a walk
    // a thousand folders deep holds no handle for each of them.
    QStringList walked;
    TFileDescriptor here;
    auto current = [&]() { return walked.empty() ? FRoot.Get() : here.Get(); };
    std::deque<TPart> pending;
    for (const QString& part : parts)
        pending.push_back({part, false});
    int links = 0;

    while (!pending.empty()) {
        const TPart part = pending.front();
        pending.pop_front();
        if (part.Name.isEmpty() || part.Name == QLatin1String("."))
            continue;
        if (part.Name == QLatin1String("..")) {
            if (walked.empty())
                return finish(TWalkEnd::Outside);
            walked.removeLast();
            int cause = 0;
            here = Reopen(walked, cause);
            // A folder renamed or swapped for a link meanwhile is not there any more.
            if (!walked.empty() && here.Get() < 0)
                return finish(MeansMissing(cause) ? TWalkEnd::Missing : TWalkEnd::Failed, cause);
            continue;
        }
        const QString name = part.Exact ? part.Name : FindName(current(), part.Name);
        if (name.isEmpty() || !IsBareName(name))
            return finish(TWalkEnd::Missing, ENOENT);
        const QByteArray encoded = EncodeFileName(name);

        bool stepped = false;
        for (int attempt = 0; attempt < kMostTries && !stepped; ++attempt) {
            const int fd = ::openat(current(), encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                here = TFileDescriptor(fd);
                walked << name;
                stepped = true;
                break;
            }
            const int cause = errno;
            if (cause == EINTR)
                continue;
            // A folder that is there but cannot be opened (no permission, no
            // handle left, a path too long) is no missing folder: it says why.
            if (cause != ELOOP && cause != ENOTDIR)
                return finish(cause == ENOENT ? TWalkEnd::Missing : TWalkEnd::Failed, cause);
            struct stat info {};
            if (::fstatat(current(), encoded.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                return finish(errno == ENOENT ? TWalkEnd::Missing : TWalkEnd::Failed, errno);
            if (S_ISDIR(info.st_mode))
                continue; // a folder again by now: opened on the next try
            if (!S_ISLNK(info.st_mode))
                return finish(TWalkEnd::Missing, ENOTDIR);
            if (++links > kMostLinks)
                return finish(TWalkEnd::Outside, ELOOP);
            char target[PATH_MAX];
            const ssize_t size = ::readlinkat(current(), encoded.constData(), target, sizeof target);
            if (size < 0 && errno == EINVAL)
                continue; // no link any more
            if (size <= 0 || size >= static_cast<ssize_t>(sizeof target))
                return finish(TWalkEnd::Missing, ENOENT);
            const QString text = DecodeFileName(QByteArray(target, static_cast<qsizetype>(size)));
            QStringList targetParts = TargetParts(text);
            if (text.startsWith(QLatin1Char('/'))) {
                // Only a link that names the installation folder itself stays in it.
                if (!BelowInstallation(targetParts))
                    return finish(TWalkEnd::Outside);
                walked.clear();
                here = TFileDescriptor();
            }
            // The link's parts come next, taken as the system would take them.
            for (qsizetype i = targetParts.size(); i-- > 0;)
                pending.push_front({targetParts[i], true});
            stepped = true;
        }
        if (!stepped)
            return finish(TWalkEnd::Missing, ENOENT);
    }

    if (end)
        *end = TWalkEnd::Found;
    if (error)
        *error = 0;
    if (!walked.empty())
        return here.Release();
    const int again = ::openat(FRoot.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return again >= 0 ? again : finish(TWalkEnd::Failed, errno);
}

bool TInstallationHandle::BelowInstallation(QStringList& parts) const
{
    for (const QString& absolute : FAbsoluteNames) {
        QStringList below;
        if (PartsBelow(parts, TargetParts(absolute), below)) {
            parts = below;
            return true;
        }
    }
    return false;
}

int TInstallationHandle::OpenFile(const QStringList& parts, const QString& name, TWalkEnd* end, int* error) const
{
    auto finish = [end, error](TWalkEnd how, int cause) {
        if (end)
            *end = how;
        if (error)
            *error = cause;
        return -1;
    };
    QStringList folder = parts;
    QString file = name;
    for (int links = 0;; ++links) {
        TWalkEnd walkEnd = TWalkEnd::Missing;
        int cause = 0;
        const TFileDescriptor dir(OpenFolder(folder, &walkEnd, &cause));
        if (dir.Get() < 0)
            return finish(walkEnd, cause);
        const QString found = FindName(dir.Get(), file);
        if (found.isEmpty())
            return finish(TWalkEnd::Missing, ENOENT);
        const int fd = OpenRegularFileAt(dir.Get(), found, false, &cause);
        if (fd >= 0) {
            if (end)
                *end = TWalkEnd::Found;
            if (error)
                *error = 0;
            return fd;
        }
        if (cause != kNotRegularFile)
            return finish(cause == ENOENT ? TWalkEnd::Missing : TWalkEnd::Failed, cause);
        // A link is followed by the walk, name by name, as long as it stays inside.
        const QByteArray encoded = EncodeFileName(found);
        struct stat info {};
        if (::fstatat(dir.Get(), encoded.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode))
            return finish(TWalkEnd::Missing, kNotRegularFile);
        if (links >= kMostLinks)
            return finish(TWalkEnd::Outside, ELOOP);
        char target[PATH_MAX];
        const ssize_t size = ::readlinkat(dir.Get(), encoded.constData(), target, sizeof target);
        if (size <= 0 || size >= static_cast<ssize_t>(sizeof target))
            return finish(TWalkEnd::Missing, ENOENT);
        const QString text = DecodeFileName(QByteArray(target, static_cast<qsizetype>(size)));
        QStringList targetParts = TargetParts(text);
        if (text.startsWith(QLatin1Char('/'))) {
            if (!BelowInstallation(targetParts))
                return finish(TWalkEnd::Outside, 0);
            folder.clear();
        }
        if (targetParts.isEmpty() || !IsBareName(targetParts.last()))
            return finish(TWalkEnd::Missing, kNotRegularFile);
        file = targetParts.takeLast();
        // A relative target is taken from the folder of the link: ".." in it
        // goes up the folders walked, never out of the installation.
        folder += targetParts;
    }
}
