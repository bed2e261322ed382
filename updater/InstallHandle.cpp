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
template <typename TVisit>
void ForEachEntry(int dirFd, TVisit visit)
{
    const TFileDescriptor listing(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing.Get() < 0)
        return;
    alignas(dirent64) char buffer[16384];
    for (;;) {
        const ssize_t size = ::getdents64(listing.Get(), buffer, sizeof buffer);
        if (size < 0 && errno == EINTR)
            continue;
        if (size <= 0)
            return;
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

QStringList EntriesAt(int dirFd)
{
    QStringList names;
    ForEachEntry(dirFd, [&names](const char* name, std::size_t) { names << DecodeFileName(name, std::strlen(name)); });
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

int TInstallationHandle::OpenFolder(const QStringList& parts, TWalkEnd* end) const
{
    auto finish = [end](TWalkEnd how) {
        if (end)
            *end = how;
        return -1;
    };
    if (FRoot.Get() < 0)
        return finish(TWalkEnd::Missing);

    // The folders walked into, from the installation folder down: ".." goes
    // back up this list, never through the system, so it cannot climb out.
    std::vector<TFileDescriptor> walked;
    auto current = [&]() { return walked.empty() ? FRoot.Get() : walked.back().Get(); };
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
            walked.pop_back();
            continue;
        }
        const QString name = part.Exact ? part.Name : FindName(current(), part.Name);
        if (name.isEmpty() || !IsBareName(name))
            return finish(TWalkEnd::Missing);
        const QByteArray encoded = EncodeFileName(name);

        bool stepped = false;
        for (int attempt = 0; attempt < kMostTries && !stepped; ++attempt) {
            const int fd = ::openat(current(), encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                walked.emplace_back(fd);
                stepped = true;
                break;
            }
            const int error = errno;
            if (error == EINTR)
                continue;
            if (error != ELOOP && error != ENOTDIR)
                return finish(TWalkEnd::Missing);
            struct stat info {};
            if (::fstatat(current(), encoded.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                return finish(TWalkEnd::Missing);
            if (S_ISDIR(info.st_mode))
                continue; // a folder again by now: opened on the next try
            if (!S_ISLNK(info.st_mode))
                return finish(TWalkEnd::Missing);
            if (++links > kMostLinks)
                return finish(TWalkEnd::Outside);
            char target[PATH_MAX];
            const ssize_t size = ::readlinkat(current(), encoded.constData(), target, sizeof target);
            if (size < 0 && errno == EINVAL)
                continue; // no link any more
            if (size <= 0 || size >= static_cast<ssize_t>(sizeof target))
                return finish(TWalkEnd::Missing);
            const QString text = DecodeFileName(QByteArray(target, static_cast<qsizetype>(size)));
            QStringList targetParts = TargetParts(text);
            if (text.startsWith(QLatin1Char('/'))) {
                // Only a link that names the installation folder itself stays in it.
                bool inside = false;
                for (const QString& absolute : FAbsoluteNames) {
                    QStringList below;
                    if (PartsBelow(targetParts, TargetParts(absolute), below)) {
                        targetParts = below;
                        inside = true;
                        break;
                    }
                }
                if (!inside)
                    return finish(TWalkEnd::Outside);
                walked.clear();
            }
            // The link's parts come next, taken as the system would take them.
            for (qsizetype i = targetParts.size(); i-- > 0;)
                pending.push_front({targetParts[i], true});
            stepped = true;
        }
        if (!stepped)
            return finish(TWalkEnd::Missing);
    }

    if (end)
        *end = TWalkEnd::Found;
    if (!walked.empty())
        return walked.back().Release();
    const int again = ::openat(FRoot.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return again >= 0 ? again : finish(TWalkEnd::Missing);
}
