/*
 * Handles file names as raw bytes, and copies and moves files inside folders that are opened by
 * descriptor. DecodeFileName and EncodeFileName turn on-disk bytes into text and back, keeping
 * stray bytes as lone surrogates; the calls here that take a name encode it this way before they
 * reach the disk. OpenRegularRelative judges the opened descriptor rather than the path.
 * ReplaceWithCopy and MoveAcross both write a temporary file from CreateTemporary, sync it and
 * rename it into place. MoveReplacing tries a plain rename first and falls back to MoveAcross only
 * across file systems.
 */
#include "updater/FileOps.h"

#include "updater/InstallFolder.h"
#include "updater/InstallHandle.h"

#include "tree/FileLookup.h"
#include "tree/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

bool IsBareName(const QString& name)
{
    // Both separators are refused, so a name such as "a\b" from another platform's package cannot
    // act as a path either.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

QString DecodeFileName(const char* bytes, std::size_t length)
{
    QString name;
    name.reserve(static_cast<qsizetype>(length));
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t at = 0;
    while (at < length) {
        const unsigned char lead = in[at];
        // ASCII bytes map to themselves, one QChar each.
        if (lead < 0x80) {
            name += QChar(lead);
            ++at;
            continue;
        }
        // The length and the least code point of a well-formed sequence.
        const std::size_t size = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        // The lead byte's payload bits; for size 0 the value is unused because wellFormed is
        // already false.
        char32_t code = size == 2 ? lead & 0x1F : size == 3 ? lead & 0x0F : lead & 0x07;
        // A sequence cut off by the end of the buffer is not well formed, so its lead byte is kept
        // alone.
        bool wellFormed = size != 0 && at + size <= length;
        for (std::size_t i = 1; wellFormed && i < size; ++i) {
            // Each continuation byte must be 10xxxxxx; six payload bits are appended either way,
            // and a bad one only clears wellFormed.
            if ((in[at + i] & 0xC0) != 0x80)
                wellFormed = false;
            code = (code << 6) | (in[at + i] & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not
        // UTF-8: their bytes are kept one by one.
        if (wellFormed && ((size == 3 && code < 0x800) || (size == 4 && code < 0x10000) || code > 0x10FFFF ||
                           (code >= 0xD800 && code <= 0xDFFF)))
            wellFormed = false;
        // A lone byte becomes U+DC00 + byte. For example, a Windows-1252 "é" (0xE9) followed by an
        // ASCII letter looks like the lead of a three-byte sequence, fails the continuation check,
        // and is stored as U+DCE9. Since lead is at least 0x80, kept bytes always fall in
        // U+DC80..U+DCFF.
        if (!wellFormed) {
            name += QChar(static_cast<char16_t>(0xDC00 + lead));
            ++at;
            continue;
        }
        // Code points above the BMP need a UTF-16 surrogate pair.
        if (code >= 0x10000) {
            name += QChar(QChar::highSurrogate(code));
            name += QChar(QChar::lowSurrogate(code));
        } else {
            // Example: bytes 0xC3 0xA9 give (0x03 << 6) | 0x29 = 0xE9, one QChar "é".
            name += QChar(static_cast<char16_t>(code));
        }
        at += size;
    }
    return name;
}

QString DecodeFileName(const QByteArray& bytes)
{
    return DecodeFileName(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

namespace {

// A lone surrogate that stands for a byte kept by DecodeFileName.
bool IsKeptByte(const QString& text, qsizetype at)
{
    // Only U+DC80..U+DCFF can be a kept byte, since DecodeFileName keeps bytes of 0x80 and up.
    const char16_t c = text[at].unicode();
    if (c < 0xDC80 || c > 0xDCFF)
        return false;
    // A low surrogate right after a high one is half of a real pair, not a kept byte.
    return at == 0 || !QChar::isHighSurrogate(text[at - 1].unicode());
}

} // namespace

QByteArray EncodeFileName(const QString& name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype from = 0;
    // The loop runs to at == size so that the last run of ordinary text is flushed. For example,
    // "a" U+DCE9 "b" gives the UTF-8 of "a", the byte 0xE9, then the UTF-8 of "b".
    for (qsizetype at = 0; at <= name.size(); ++at) {
        if (at < name.size() && !IsKeptByte(name, at))
            continue;
        // Each run between kept bytes is encoded as UTF-8 in one piece, so that real surrogate
        // pairs stay together.
        bytes += QStringView(name).mid(from, at - from).toUtf8();
        if (at < name.size())
            bytes += static_cast<char>(name[at].unicode() - 0xDC00);
        from = at + 1;
    }
    return bytes;
}

QString DisplayFileName(const QString& name)
{
    QString shown;
    shown.reserve(name.size());
    for (qsizetype at = 0; at < name.size(); ++at) {
        // A kept byte is turned back into its single byte and read alone through ToQt; other
        // characters are shown as they are.
        if (IsKeptByte(name, at))
            shown += ToQt(std::string(1, static_cast<char>(name[at].unicode() - 0xDC00)));
        else
            shown += name[at];
    }
    return shown;
}

QString FindEntryNoCase(const QString& folder, const QString& name)
{
    if (!IsBareName(name))
        return QString();
    const QDir dir(folder);
    // QFileInfo::exists is false for a link whose target is missing, so the link check keeps such
    // an entry under its exact spelling.
    if (QFileInfo::exists(dir.filePath(name)) || QFileInfo(dir.filePath(name)).isSymLink())
        return dir.filePath(name);
    // Sorted by name, so when several entries differ only in case, the first in that order is
    // returned.
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    return QString();
}

namespace {

// `path` relative to `dirFd` opened for reading when it is a regular file.
int OpenRegularRelative(int dirFd, const QByteArray& path, bool followLinks, int* error)
{
    // The cause is written through `error` when given, and into a local otherwise, so the code
    // below needs no null checks.
    int ignored = 0;
    int& cause = error ? *error : ignored;
    cause = 0;
    // O_NONBLOCK: opening a FIFO for reading would wait for a writer, for
    // ever. It changes nothing for the regular file that is kept.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    int fd = -1;
    do {
        // An open interrupted by a signal is retried; any other failure ends the call.
        fd = ::openat(dirFd, path.constData(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A link not followed is refused as O_NOFOLLOW refuses it: no regular file.
        cause = errno == ELOOP && !followLinks ? kNotRegularFile : errno;
        return -1;
    }
    // What was opened is judged, not what the path named a moment before.
    struct stat info {};
    // A folder, FIFO or device opened by the call above is closed here, so only a regular file's
    // descriptor is ever returned.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        cause = kNotRegularFile;
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int OpenRegularFile(const QString& path, bool followLinks, int* error)
{
    return OpenRegularRelative(AT_FDCWD, EncodeFileName(path), followLinks, error);
}

int OpenRegularFileAt(int dirFd, const QString& name, bool followLinks, int* error)
{
    // Without this check a name with separators could reach past `dirFd`.
    if (dirFd < 0 || !IsBareName(name)) {
        if (error)
            *error = EINVAL;
        return -1;
    }
    return OpenRegularRelative(dirFd, EncodeFileName(name), followLinks, error);
}

QString FileErrorText(int error)
{
    switch (error) {
    case kNotRegularFile:
        return QStringLiteral("not a regular file");
    case EACCES:
    case EPERM:
        return QStringLiteral("permission denied");
    case ENOENT:
        return QStringLiteral("it is gone");
    case ENAMETOOLONG:
        return QStringLiteral("the path is too long");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("too many open files");
    case ENOTDIR:
        return QStringLiteral("a file of that name is in the way");
    case ELOOP:
        return QStringLiteral("too many links");
    case EIO:
        return QStringLiteral("input/output error");
    case ENOMEM:
        return QStringLiteral("out of memory");
    default:
        // Causes not listed, kNotRegularFile excepted, are shown by their errno number.
        return QStringLiteral("error %1").arg(error);
    }
}

namespace {

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        // write may take only part of the buffer; the rest is written in later passes.
        const ssize_t done = ::write(fd, data, size);
        if (done < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a failure, so the loop cannot spin without progress.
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
        // Reads from the descriptor's current offset to its end; callers that need the whole file
        // rewind it first.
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
    // Six letters from 62 make a clash unlikely; only EEXIST is retried, up to 100 times, and any
    // other error returns -1 with errno set.
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = kCopyTemporaryPrefix;
        for (int i = 0; i < 6; ++i)
            name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
        // O_EXCL ensures that the file is new, and O_NOFOLLOW keeps a link planted under the name
        // from being followed. Mode 0600 holds until the caller's fchmod.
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
    // Only a regular file passes on its mode; for a link or a missing entry the mode follows from
    // the source.
    if (!existing.isEmpty() && IsBareName(existing) &&
        ::fstatat(dirFd, EncodeFileName(existing).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode))
        return (info.st_mode & 0777) | S_IWUSR; // its read-only flag cleared, as the replacement needs
    // One execute bit of the source's three is enough. For example, a 0700 source gives 0755, and
    // a 0600 one gives 0644 unless its name is the main program's.
    const bool program = (sourceMode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 ||
                         name.compare(QLatin1String(kMainProgramFile), Qt::CaseInsensitive) == 0;
    return program ? 0755 : 0644;
}

bool ReplaceWithCopy(const QString& source, const QString& folder, const QString& name, const QString& root)
{
    // Opened without following links, so a link at `source` yields -1 and nothing is written.
    const TFileDescriptor input(OpenRegularFile(source, false));
    if (input.Get() < 0)
        return false;
    // The folder is named from the installation folder down, and reached so.
    const QStringList rootParts = SplitPath(root);
    const QStringList folderParts = SplitPath(folder);
    const bool sameKind = root.startsWith(QLatin1Char('/')) == folder.startsWith(QLatin1Char('/'));
    // `folder` must be of the same kind (absolute or relative) as `root` and begin with all of
    // `root`'s parts. For example, root "/opt/k" and folder "/opt/k/lib" leave ["lib"] to open
    // from the installation handle.
    if (!sameKind || folderParts.size() < rootParts.size() || folderParts.mid(0, rootParts.size()) != rootParts)
        return false;
    const TInstallationHandle installation(root);
    const TFileDescriptor dir(installation.OpenFolder(folderParts.mid(rootParts.size())));
    return dir.Get() >= 0 && ReplaceWithCopy(input.Get(), dir.Get(), name);
}

bool ReplaceWithCopy(int source, int dirFd, const QString& name)
{
    // The entry's spelling on disk, found by FindNameAt, is what gets replaced or removed.
    return ReplaceWithCopy(source, dirFd, name, FindNameAt(dirFd, name));
}

bool ReplaceWithCopy(int source, int dirFd, const QString& name, const QString& existing)
{
    if (dirFd < 0 || !IsBareName(name) || (!existing.isEmpty() && !IsBareName(existing)))
        return false;
    struct stat sourceInfo {};
    // Rewinding makes the copy start at byte 0 however far the descriptor was read, and fails for
    // a descriptor that cannot seek.
    if (source < 0 || ::fstat(source, &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode) ||
        ::lseek(source, 0, SEEK_SET) != 0)
        return false;

    // The entry replaced is the link or file itself, never what a link points to.
    struct stat existingInfo {};
    if (!existing.isEmpty() &&
        ::fstatat(dirFd, EncodeFileName(existing).constData(), &existingInfo, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(existingInfo.st_mode))
        return false;
    // The mode is taken before the existing file is replaced, since afterwards it is gone.
    const mode_t mode = InstalledFileMode(dirFd, existing, name, sourceInfo.st_mode);

    QByteArray temporary;
    TFileDescriptor output(CreateTemporary(dirFd, temporary));
    if (output.Get() < 0)
        return false;
    // The bytes are on the disk before the name points to them, so that a
    // power cut leaves the old file or the new one, never an empty one.
    const bool written = CopyBytes(source, output.Get()) && ::fchmod(output.Get(), mode) == 0 &&
                         ::fsync(output.Get()) == 0;
    // A failed close can mean that the data never reached the disk, so it fails the copy just as a
    // failed write does; the temporary file is removed.
    if (!output.Close() || !written) {
        ::unlinkat(dirFd, temporary.constData(), 0);
        return false;
    }
    const QByteArray target = EncodeFileName(name);
    // renameat swaps the name over in one step, so readers see either the old file or the new one.
    if (::renameat(dirFd, temporary.constData(), dirFd, target.constData()) != 0) {
        ::unlinkat(dirFd, temporary.constData(), 0);
        return false;
    }
    // The old file under another spelling of the name goes: the package's spelling counts.
    if (!existing.isEmpty() && existing != name)
        ::unlinkat(dirFd, EncodeFileName(existing).constData(), 0);
    // The rename itself made lasting.
    ::fsync(dirFd);
    return true;
}

void RemoveCopyLeftovers(int dirFd)
{
    if (dirFd < 0)
        return;
    // The same shape as the names CreateTemporary makes, and also the digit names MoveAcross gives
    // links; only regular files among them are removed.
    static const QRegularExpression leftover(QStringLiteral("^\\.update-[A-Za-z0-9]{6}$"));
    for (const QString& entry : EntriesAt(dirFd)) {
        if (!leftover.match(entry).hasMatch())
            continue;
        const QByteArray name = EncodeFileName(entry);
        struct stat info {};
        // Checked without following links, so a link or folder that happens to bear such a name
        // stays.
        if (::fstatat(dirFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(dirFd, name.constData(), 0);
    }
}

namespace {

// Moves the regular file or link `fromName` of `fromDir` into `toDir` on
// another file system: the copy is complete and on the disk under its name
// before the original goes. 0, or the cause of the failure.
int MoveAcross(int fromDir, const QByteArray& fromName, int toDir, const QByteArray& toName)
{
    struct stat info {};
    // Taken without following a link, so the link itself is moved; its device and inode are used
    // at the end to spot a swap.
    if (::fstatat(fromDir, fromName.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    // What is in the way is judged first: a folder is never replaced.
    struct stat target {};
    // Refused before any copy is made, so a folder in the way leaves nothing behind.
    if (::fstatat(toDir, toName.constData(), &target, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(target.st_mode))
        return EISDIR;

    QByteArray temporary;
    if (S_ISLNK(info.st_mode)) {
        char text[PATH_MAX];
        const ssize_t size = ::readlinkat(fromDir, fromName.constData(), text, sizeof text);
        // A result that fills the buffer may be cut off, so it is refused as ENAMETOOLONG rather
        // than copied short.
        if (size < 0 || size >= static_cast<ssize_t>(sizeof text))
            return size < 0 ? errno : ENAMETOOLONG;
        const QByteArray linkText(text, size);
        int made = EEXIST;
        for (int attempt = 0; attempt < 100 && made == EEXIST; ++attempt) {
            temporary = kCopyTemporaryPrefix;
            // Six digits, padded with zeros (4213 becomes "004213"), matching the leftover
            // pattern.
            temporary += QByteArray::number(QRandomGenerator::global()->bounded(1000000)).rightJustified(6, '0');
            made = ::symlinkat(linkText.constData(), toDir, temporary.constData()) == 0 ? 0 : errno;
        }
        if (made != 0)
            return made;
    } else if (S_ISREG(info.st_mode)) {
        const TFileDescriptor source(OpenRegularRelative(fromDir, fromName, false, nullptr));
        if (source.Get() < 0)
            return errno != 0 ? errno : EINVAL;
        TFileDescriptor output(CreateTemporary(toDir, temporary));
        if (output.Get() < 0)
            return errno;
        // The source's access and change times, taken before the copy, are set on the copy so that
        // it keeps them.
        const timespec times[2] = {info.st_atim, info.st_mtim};
        bool written = CopyBytes(source.Get(), output.Get());
        // The first failure's errno is kept; the later steps run only while nothing has failed
        // yet.
        int cause = written ? 0 : (errno != 0 ? errno : EIO);
        // The mask 07777 keeps the setuid, setgid and sticky bits along with the permission bits.
        if (written && (::fchmod(output.Get(), info.st_mode & 07777) != 0 || ::futimens(output.Get(), times) != 0 ||
                        ::fsync(output.Get()) != 0)) {
            written = false;
            cause = errno;
        }
        // A close failure only counts when nothing failed earlier, so the first cause is the one
        // reported.
        if (!output.Close() && written) {
            written = false;
            cause = errno;
        }
        if (!written) {
            ::unlinkat(toDir, temporary.constData(), 0);
            return cause != 0 ? cause : EIO;
        }
    } else {
        // Anything other than a link or a regular file fails before a temporary is made.
        return EXDEV; // a FIFO, a device or a folder is not copied
    }
    if (::renameat(toDir, temporary.constData(), toDir, toName.constData()) != 0) {
        const int cause = errno;
        ::unlinkat(toDir, temporary.constData(), 0);
        return cause;
    }
    ::fsync(toDir);
    // The original goes once its copy is complete, and only when it is still
    // the entry that was copied.
    struct stat again {};
    // If the entry was replaced during the copy, it is left alone and ESTALE is returned, although
    // the copy is already in place under `toName`.
    if (::fstatat(fromDir, fromName.constData(), &again, AT_SYMLINK_NOFOLLOW) != 0 || again.st_dev != info.st_dev ||
        again.st_ino != info.st_ino)
        return ESTALE;
    // A failure here also leaves the copy in place, while the original stays too.
    if (::unlinkat(fromDir, fromName.constData(), 0) != 0)
        return errno;
    return 0;
}

} // namespace

bool MoveReplacing(int fromDir, const QString& fromName, int toDir, const QString& toName, int* error)
{
    // Sets the cause when asked and returns false, so every failure can be written as a single
    // return.
    auto fail = [error](int cause) {
        if (error)
            *error = cause;
        return false;
    };
    if (fromDir < 0 || toDir < 0 || !IsBareName(fromName) || !IsBareName(toName))
        return fail(EINVAL);
    const QByteArray from = EncodeFileName(fromName);
    const QByteArray to = EncodeFileName(toName);
    // Within one file system a single rename replaces the target at once; only EXDEV leads on to
    // the copy.
    if (::renameat(fromDir, from.constData(), toDir, to.constData()) == 0)
        return true;
    int cause = errno;
    if (cause == EXDEV)
        cause = MoveAcross(fromDir, from, toDir, to);
    return cause == 0 ? true : fail(cause);
}

QString MoveFailureText(int error)
{
    switch (error) {
    case EISDIR:
    case ENOTEMPTY:
    // A rename onto a folder reports these causes, depending on whether the folder is empty.
    case EEXIST:
        return QStringLiteral("a folder of that name is in the way");
    case EACCES:
    case EPERM:
        return QStringLiteral("permission denied");
    case EROFS:
        return QStringLiteral("read-only file system");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("no space left on the device");
    case ENOENT:
        return QStringLiteral("the file is gone");
    case ENOTDIR:
        return QStringLiteral("a file of that name is in the way");
    case ESTALE:
        return QStringLiteral("the file changed while it was copied; the copy is in place, the file stays");
    case EXDEV:
        return QStringLiteral("it cannot be moved to another file system");
    default:
        return QStringLiteral("error %1").arg(error);
    }
}
