#include "updater/FileOps.h"

#include "updater/InstallFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>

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

QString SubFolder(const QString& folder, const QString& name)
{
    QString base = folder;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    const QString found = FindEntryNoCase(base, name);
    QString path = !found.isEmpty() && QFileInfo(found).isDir() ? found : base + name;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

bool IsInsideFolder(const QString& path, const QString& folder)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (root.isEmpty() || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // The entry itself is moved or deleted, never what a link points to: its folder counts.
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (parent.isEmpty())
        return false;
    return parent == root || parent.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/'));
}

int OpenRegularFile(const QString& path, bool followLinks)
{
    // O_NONBLOCK: opening a FIFO for reading would wait for a writer, for
    // ever. It changes nothing for the regular file that is kept.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    int fd = -1;
    do {
        fd = ::open(QFile::encodeName(path).constData(), flags);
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

// The folder `folder` opened, when it is `root` or a folder below it once its
// links are followed; -1 otherwise. The opened folder is checked to be the
// one that was judged, so a folder swapped for a link meanwhile is refused.
int OpenFolderInside(const QString& folder, const QString& root)
{
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonicalRoot.isEmpty() || canonical.isEmpty())
        return -1;
    const QString prefix = canonicalRoot == QLatin1String("/") ? canonicalRoot : canonicalRoot + QLatin1Char('/');
    if (canonical != canonicalRoot && !canonical.startsWith(prefix))
        return -1;
    const int fd = ::open(QFile::encodeName(canonical).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat opened {};
    struct stat judged {};
    if (::fstat(fd, &opened) != 0 || ::stat(QFile::encodeName(canonical).constData(), &judged) != 0 ||
        opened.st_dev != judged.st_dev || opened.st_ino != judged.st_ino) {
        ::close(fd);
        return -1;
    }
    return fd;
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

mode_t InstalledFileMode(const QString& existing, const QString& name, mode_t sourceMode)
{
    struct stat info {};
    if (!existing.isEmpty() && ::lstat(QFile::encodeName(existing).constData(), &info) == 0 && S_ISREG(info.st_mode))
        return (info.st_mode & 0777) | S_IWUSR; // its read-only flag cleared, as the replacement needs
    const bool program = (sourceMode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 ||
                         name.compare(QLatin1String(kMainProgramFile), Qt::CaseInsensitive) == 0;
    return program ? 0755 : 0644;
}

bool ReplaceWithCopy(const QString& source, const QString& folder, const QString& name, const QString& root)
{
    const TFileDescriptor input(OpenRegularFile(source, false));
    return input.Get() >= 0 && ReplaceWithCopy(input.Get(), folder, name, root);
}

bool ReplaceWithCopy(int source, const QString& folder, const QString& name, const QString& root)
{
    if (!IsBareName(name))
        return false;
    struct stat sourceInfo {};
    if (source < 0 || ::fstat(source, &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode) ||
        ::lseek(source, 0, SEEK_SET) != 0)
        return false;
    TFileDescriptor dir(OpenFolderInside(folder, root));
    if (dir.Get() < 0)
        return false;

    // The entry replaced is the link or file itself, never what a link points to.
    const QString existing = FindEntryNoCase(folder, name);
    struct stat existingInfo {};
    if (!existing.isEmpty() && ::lstat(QFile::encodeName(existing).constData(), &existingInfo) == 0 &&
        S_ISDIR(existingInfo.st_mode))
        return false;
    const mode_t mode = InstalledFileMode(existing, name, sourceInfo.st_mode);

    QByteArray temporary;
    TFileDescriptor output(CreateTemporary(dir.Get(), temporary));
    if (output.Get() < 0)
        return false;
    // The bytes are on the disk before the name points to them, so that a
    // power cut leaves the old file or the new one, never an empty one.
    const bool written = CopyBytes(source, output.Get()) && ::fchmod(output.Get(), mode) == 0 &&
                         ::fsync(output.Get()) == 0;
    if (!output.Close() || !written) {
        ::unlinkat(dir.Get(), temporary.constData(), 0);
        return false;
    }
    const QByteArray target = QFile::encodeName(name);
    if (::renameat(dir.Get(), temporary.constData(), dir.Get(), target.constData()) != 0) {
        ::unlinkat(dir.Get(), temporary.constData(), 0);
        return false;
    }
    // The old file under another spelling of the name goes: the package's spelling counts.
    const QString existingName = existing.isEmpty() ? QString() : QFileInfo(existing).fileName();
    if (!existingName.isEmpty() && existingName != name)
        ::unlinkat(dir.Get(), QFile::encodeName(existingName).constData(), 0);
    // The rename itself made lasting.
    ::fsync(dir.Get());
    return true;
}

void RemoveCopyLeftovers(const QString& folder, const QString& root)
{
    TFileDescriptor dir(OpenFolderInside(folder, root));
    if (dir.Get() < 0)
        return;
    static const QRegularExpression leftover(QStringLiteral("^\\.update-[A-Za-z0-9]{6}$"));
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : names) {
        if (!leftover.match(entry).hasMatch())
            continue;
        const QByteArray name = QFile::encodeName(entry);
        struct stat info {};
        if (::fstatat(dir.Get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(dir.Get(), name.constData(), 0);
    }
}

bool MoveReplacing(const QString& from, const QString& to)
{
    const QFileInfo info(from);
    if (!info.exists() && !info.isSymLink())
        return false;
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}
