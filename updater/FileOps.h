// File operations of the update utility inside the installation folder.
// Names from the package and the command line are outside input: a bare
// name must be one (no separator, not "." or ".."), and nothing is moved or
// deleted outside the folder it belongs to.
#pragma once

#include <QString>

#include <sys/types.h>
#include <unistd.h>

// A name without folder: not empty, no "/" or "\", not "." or "..".
bool IsBareName(const QString& name);

// The path of `name` in `folder` as it exists on disk, found without regard
// to case (the exact spelling first); empty when there is no such entry.
// `name` must be a bare name.
QString FindEntryNoCase(const QString& folder, const QString& name);

// The sub-folder `name` of `folder` as it exists (any case), else
// folder + name; always ending in "/".
QString SubFolder(const QString& folder, const QString& name);

// Whether the entry `path` (which need not exist, but its folder must) lies
// in `folder` or below it once the links of its folders are followed. The
// entry itself is not followed: moving or deleting a link touches the link.
bool IsInsideFolder(const QString& path, const QString& folder);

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
    int Get() const { return FFd; }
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
int OpenRegularFile(const QString& path, bool followLinks);

// Temporary files of a copy in progress are named this prefix and six
// letters or digits; a crash can leave one behind.
inline constexpr const char* kCopyTemporaryPrefix = ".update-";

// The mode a copy installed as `name` gets: that of the regular file
// `existing` it replaces (made writable by its owner), else 0755 for a
// program (the package's file is executable, or it is the main program)
// and 0644 for anything else. A link is replaced, not followed.
mode_t InstalledFileMode(const QString& existing, const QString& name, mode_t sourceMode);

// Puts a copy of `source` into `folder` under `name`: the bytes go to a
// temporary file in that folder and reach the disk before it takes the
// place of an existing entry of that name in any case (a link is replaced,
// never followed); the folder is then synced so the new name lasts. A
// failed copy leaves the existing file as it was and no temporary file.
// Refused (false, nothing written) when `folder`, its links followed, is
// not `root` or a folder below it. The mode is InstalledFileMode's.
// A source that is a link, a FIFO or anything but a regular file is refused
// (OpenRegularFile): nothing is written.
bool ReplaceWithCopy(const QString& source, const QString& folder, const QString& name, const QString& root);
// The same from an opened regular file (OpenRegularFile), copied from its start.
bool ReplaceWithCopy(int source, const QString& folder, const QString& name, const QString& root);

// Removes the temporary files that an interrupted copy left in `folder`
// (only regular files named as ReplaceWithCopy names them), when `folder`
// lies inside `root`.
void RemoveCopyLeftovers(const QString& folder, const QString& root);

// Moves `from` to `to`, replacing a file already at `to`. False (and nothing
// changed) when `from` is missing or the move fails.
bool MoveReplacing(const QString& from, const QString& to);
