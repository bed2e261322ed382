// File operations of the update utility inside the installation folder.
// Names from the package and the command line are outside input: a bare
// name must be one (no separator, not "." or ".."), and nothing is moved or
// deleted outside the folder it belongs to. The operations that write take
// folders opened from the installation folder's handle (InstallHandle.h) and
// work on names relative to them.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

#include <sys/types.h>
#include <unistd.h>

// A name without folder: not empty, no "/" or "\", not "." or "..".
bool IsBareName(const QString& name);

// File names as bytes. A package unpacked from an archive of the platform the
// files come from may carry names that are not UTF-8 (Windows-1252 letters
// such as 0xE9); they are copied and moved by their bytes all the same. A
// byte that is not part of a UTF-8 sequence is kept in the text as the lone
// surrogate U+DC00 + byte, and EncodeFileName gives it back: any name read
// with DecodeFileName is written back byte for byte.
QString DecodeFileName(const char* bytes, std::size_t length);
QString DecodeFileName(const QByteArray& bytes);
QByteArray EncodeFileName(const QString& name);
// A name as the log shows it: the bytes kept by DecodeFileName read as the
// Windows-1252 letters they most likely are.
QString DisplayFileName(const QString& name);

// The path of `name` in `folder` as it exists on disk, found without regard
// to case (the exact spelling first); empty when there is no such entry.
// `name` must be a bare name.
QString FindEntryNoCase(const QString& folder, const QString& name);

// A file descriptor closed when it goes out of scope.
class TFileDescriptor {
public:
    explicit TFileDescriptor(int fd = -1) : FFd(fd) {}
    ~TFileDescriptor()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    TFileDescriptor(TFileDescriptor&& other) noexcept : FFd(other.FFd) { other.FFd = -1; }
    TFileDescriptor& operator=(TFileDescriptor&& other) noexcept
    {
        if (this != &other) {
            Close();
            FFd = other.FFd;
            other.FFd = -1;
        }
        return *this;
    }
    int Get() const { return FFd; }
    // Hands the descriptor over: it is no longer closed here.
    int Release()
    {
        const int fd = FFd;
        FFd = -1;
        return fd;
    }
    // Closes now; false when the close reports an error (a write that did not reach the disk).
    bool Close()
    {
        const int fd = FFd;
        FFd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int FFd;
};

// `path` opened for reading when it is a regular file, else -1. A FIFO or a
// device is refused at once, never waited on; unless `followLinks`, a link
// is refused too (its last part is not followed). The opened file itself is
// checked, so an entry swapped after a look at it cannot slip through.
// `error` (when given) tells why: kNotRegularFile for an entry that is no
// regular file (or a link that is not followed), else the errno of the open.
int OpenRegularFile(const QString& path, bool followLinks, int* error = nullptr);

// The cause OpenRegularFile gives for an entry that is no regular file.
inline constexpr int kNotRegularFile = -1;

// Why a file or folder could not be opened, listed or moved, for the log
// (English whatever the system's language).
QString FileErrorText(int error);

// Temporary files of a copy in progress are named this prefix and six
// letters or digits; a crash can leave one behind.
inline constexpr const char* kCopyTemporaryPrefix = ".update-";

// The mode a copy installed as `name` in the folder `dirFd` gets: that of
// the regular file `existing` of that folder it replaces (made writable by
// its owner), else 0755 for a program (the package's file is executable, or
// it is the main program) and 0644 for anything else. A link is replaced,
// not followed.
mode_t InstalledFileMode(int dirFd, const QString& existing, const QString& name, mode_t sourceMode);

// `name` in the folder `dirFd` opened for reading when it is a regular file,
// else -1; as OpenRegularFile.
int OpenRegularFileAt(int dirFd, const QString& name, bool followLinks, int* error = nullptr);

// Puts a copy of the opened regular file `source` (OpenRegularFile), from its
// start, into the folder `dirFd` under `name`: the bytes go to a temporary
// file in that folder and reach the disk before it takes the place of an
// existing entry of that name in any case (a link is replaced, never
// followed); the folder is then synced so the new name lasts. A failed copy
// leaves the existing file as it was and no temporary file. The mode is
// InstalledFileMode's.
bool ReplaceWithCopy(int source, int dirFd, const QString& name);
// The same when the entry of that name in any case is known already
// (FindNameAt; empty: there is none).
bool ReplaceWithCopy(int source, int dirFd, const QString& name, const QString& existing);
// The same from the file `source` (a link, a FIFO or anything but a regular
// file is refused: nothing is written) into `folder`, reached from the
// installation folder `root` (TInstallationHandle): refused when `folder` is
// not `root` or a folder below it, or the way there leads out of it.
bool ReplaceWithCopy(const QString& source, const QString& folder, const QString& name, const QString& root);

// Removes the temporary files that an interrupted copy left in the folder
// `dirFd` (only regular files named as ReplaceWithCopy names them).
void RemoveCopyLeftovers(int dirFd);

// Moves the entry `fromName` of the folder `fromDir` to `toName` in the
// folder `toDir`, replacing a file already there; a link is moved as a link.
// Into a folder on another file system a regular file or a link is moved as
// mv moves it: copied (with its mode and times, synced to the disk) under a
// temporary name, put in place, and only then is the original removed.
// False when the entry is missing or the move fails; `error` then holds the
// cause (an errno value) and the original is where it was.
bool MoveReplacing(int fromDir, const QString& fromName, int toDir, const QString& toName, int* error = nullptr);

// Why a move failed, for the log (English whatever the system's language).
QString MoveFailureText(int error);
