#include "updater/FileOps.h"

#include "updater/InstallFolder.h"
#include "updater/InstallHandle.h"

#include "tree/FileLookup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool IsBareName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

QString FindEntryNoCase(const QString& folder, const QString& name)
{
    if (!IsBareName(name))
        return QString();
    const QDir dir(folder);
    if (QFileInfo::exists(dir.filePath(name)) || QFileInfo(dir.filePath(name)).isSymLink())
        return dir.filePath(name);
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    return QString();
}

namespace {

// `path` relative to `dirFd` opened for reading when it is a regular file.
int OpenRegularRelative(int dirFd, const QByteArray& path, bool followLinks)
{
    // O_NONBLOCK: opening a FIFO for reading would wait for a writer, for
    // ever. It changes nothing for the regular file that is kept.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    int fd = -1;
    do {
        fd = ::openat(dirFd, path.constData(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    // What was opened is judged, not what the path named a moment before.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int OpenRegularFile(const QString& path, bool followLinks)
{
    return OpenRegularRelative(AT_FDCWD, QFile::encodeName(path), followLinks);
}

int OpenRegularFileAt(int dirFd, const QString& name, bool followLinks)
{
    if (dirFd < 0 || !IsBareName(name))
        return -1;
    return OpenRegularRelative(dirFd, QFile::encodeName(name), followLinks);
}

namespace {

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

bool CopyBytes(int from, int to)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!WriteAll(to, buffer, static_cast<std::size_t>(got)))
            return false;
    }
}

// A new temporary file in the folder `dirFd`, made for this process alone.
int CreateTemporary(int dirFd, QByteArray& name)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = kCopyTemporaryPrefix;
        for (int i = 0; i < 6; ++i)
            name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
        const int fd = ::openat(dirFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

mode_t InstalledFileMode(int dirFd, const QString& existing, const QString& name, mode_t sourceMode)
{
    struct stat info {};
    if (!existing.isEmpty() && IsBareName(existing) &&
        ::fstatat(dirFd, QFile::encodeName(existing).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode))
        return (info.st_mode & 0777) | S_IWUSR; // its read-only flag cleared, as the replacement needs
    const bool program = (sourceMode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 ||
                         name.compare(QLatin1String(kMainProgramFile), Qt::CaseInsensitive) == 0;
    return program ? 0755 : 0644;
}

bool ReplaceWithCopy(const QString& source, const QString& folder, const QString& name, const QString& root)
{
    const TFileDescriptor input(OpenRegularFile(source, false));
    if (input.Get() < 0)
        return false;
    // The folder is named from the installation folder down, and reached so.
    const QStringList rootParts = SplitPath(root);
    const QStringList folderParts = SplitPath(folder);
    const bool sameKind = root.startsWith(QLatin1Char('/')) == folder.startsWith(QLatin1Char('/'));
    if (!sameKind || folderParts.size() < rootParts.size() || folderParts.mid(0, rootParts.size()) != rootParts)
        return false;
    const TInstallationHandle installation(root);
    const TFileDescriptor dir(installation.OpenFolder(folderParts.mid(rootParts.size())));
    return dir.Get() >= 0 && ReplaceWithCopy(input.Get(), dir.Get(), name);
}

bool ReplaceWithCopy(int source, int dirFd, const QString& name)
{
    return ReplaceWithCopy(source, dirFd, name, FindNameAt(dirFd, name));
}

bool ReplaceWithCopy(int source, int dirFd, const QString& name, const QString& existing)
{
    if (dirFd < 0 || !IsBareName(name) || (!existing.isEmpty() && !IsBareName(existing)))
        return false;
    struct stat sourceInfo {};
    if (source < 0 || ::fstat(source, &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode) ||
        ::lseek(source, 0, SEEK_SET) != 0)
        return false;

    // The entry replaced is the link or file itself, never what a link points to.
    struct stat existingInfo {};
    if (!existing.isEmpty() &&
        ::fstatat(dirFd, QFile::encodeName(existing).constData(), &existingInfo, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(existingInfo.st_mode))
        return false;
    const mode_t mode = InstalledFileMode(dirFd, existing, name, sourceInfo.st_mode);

    QByteArray temporary;
    TFileDescriptor output(CreateTemporary(dirFd, temporary));
    if (output.Get() < 0)
        return false;
    // The bytes are on the disk before the name points to them, so that a
    // power cut leaves the old file or the new one, never an empty one.
    const bool written = CopyBytes(source, output.Get()) && ::fchmod(output.Get(), mode) == 0 &&
                         ::fsync(output.Get()) == 0;
    if (!output.Close() || !written) {
        ::unlinkat(dirFd, temporary.constData(), 0);
        return false;
    }
    const QByteArray target = QFile::encodeName(name);
    if (::renameat(dirFd, temporary.constData(), dirFd, target.constData()) != 0) {
        ::unlinkat(dirFd, temporary.constData(), 0);
        return false;
    }
    // The old file under another spelling of the name goes: the package's spelling counts.
    if (!existing.isEmpty() && existing != name)
        ::unlinkat(dirFd, QFile::encodeName(existing).constData(), 0);
    // The rename itself made lasting.
    ::fsync(dirFd);
    return true;
}

void RemoveCopyLeftovers(int dirFd)
{
    if (dirFd < 0)
        return;
    static const QRegularExpression leftover(QStringLiteral("^\\.update-[A-Za-z0-9]{6}$"));
    for (const QString& entry : EntriesAt(dirFd)) {
        if (!leftover.match(entry).hasMatch())
            continue;
        const QByteArray name = QFile::encodeName(entry);
        struct stat info {};
        if (::fstatat(dirFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(dirFd, name.constData(), 0);
    }
}

bool MoveReplacing(int fromDir, const QString& fromName, int toDir, const QString& toName)
{
    if (fromDir < 0 || toDir < 0 || !IsBareName(fromName) || !IsBareName(toName))
        return false;
    return ::renameat(fromDir, QFile::encodeName(fromName).constData(), toDir, QFile::encodeName(toName).constData()) ==
           0;
}
