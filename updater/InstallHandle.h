// The installation folder held open, and its folders and files reached from
// that handle one name at a time. The steps that write, move or delete in the
// installation (the package file copy, the leftovers of a copy, the moves into
// "Backup") go through it, on the main thread. A run opens the installation
// folder once and hands that one handle to each step, so that a folder
// exchanged meanwhile cannot lead one step elsewhere than another.
//
// The system never resolves a name through a link here: each folder on the
// way is opened with O_NOFOLLOW relative to the one before it. A link met on
// the way is read and followed by the walk itself, name by name, and only
// while it stays in the installation folder (an absolute link must name the
// installation folder as it was opened, or as it was given); anything else
// counts as outside. So another process that swaps a folder of the
// installation for a link between two steps cannot lead a step out of the
// folder: the step sees the link, not what it leads to.
#pragma once

#include "updater/FileOps.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// Where a walk ended.
enum class TWalkEnd {
    Found,   // the folder is open
    Missing, // a part is missing or is no folder
    Outside, // a part is a link leading out of the installation folder
    Failed,  // a folder on the way exists but cannot be opened (its cause is given)
};

class TInstallationHandle {
public:
    // Opens `folder` (links in its own path are followed: that is where the
    // installation is). IsOpen() says whether it could.
    explicit TInstallationHandle(const QString& folder);

    bool IsOpen() const { return FRoot.Get() >= 0; }
    int Fd() const { return FRoot.Get(); }
    // The folder as given, ending in "/" (empty when none was).
    const QString& Path() const { return FPath; }

    // The folder `parts` below the installation folder opened (the caller
    // closes it), each part found without regard to case; an empty list opens
    // the installation folder itself again. -1 when the walk did not end at
    // a folder; `end` says why, and `error` the errno when it Failed. The walk
    // holds two folders open at most, however deep it goes.
    int OpenFolder(const QStringList& parts, TWalkEnd* end = nullptr, int* error = nullptr) const;

    // The regular file `name` of the folder `parts` opened for reading; a
    // link on the way or as the file itself is followed only while it stays
    // in the installation folder. -1 otherwise, with `end` and `error` as for
    // OpenFolder (a file that is no regular file: Missing, kNotRegularFile).
    int OpenFile(const QStringList& parts, const QString& name, TWalkEnd* end = nullptr, int* error = nullptr) const;

    // Whether the opened folder `fd` is the installation folder itself.
    bool IsRoot(int fd) const;

    // As FindNameAt, for a folder opened from this handle. Each folder is
    // listed once for the handle's life, not once for each name looked for:
    // thousands of new files into one folder would each list it again.
    // NoteNames keeps that listing up to date with what the run itself adds
    // and removes.
    QString FindName(int dirFd, const QString& name) const;
    void NoteNames(int dirFd, const QString& added, const QString& removed) const;

private:
    struct TFolderKey {
        dev_t Device;
        ino_t Inode;
        bool operator==(const TFolderKey& other) const { return Device == other.Device && Inode == other.Inode; }
    };
    friend size_t qHash(const TFolderKey& key, size_t seed = 0) { return qHashMulti(seed, key.Device, key.Inode); }

    // The folder `names` below the installation folder opened again, each
    // name exactly so and never through a link; -1 (with `error`) when one of
    // them is no longer there as a folder. An empty list gives -1, error 0.
    TFileDescriptor Reopen(const QStringList& names, int& error) const;
    // Whether the absolute path `parts` lies in the installation folder; its
    // parts below it are left in `parts`.
    bool BelowInstallation(QStringList& parts) const;

    TFileDescriptor FRoot;
    QString FPath;
    // The absolute paths an absolute link may name the installation folder by
    // (as given, and with its links resolved), without a final "/".
    QStringList FAbsoluteNames;
    // The entries of each folder looked through, by folded name: the
    // lowest spelling of each.
    mutable QHash<TFolderKey, QHash<QString, QString>> FNames;
};

// The entry of the folder `dirFd` named `name` without regard to case, as it
// is spelled on disk: the exact spelling when it exists, else the first in
// name order; empty when there is none or `name` is no bare name.
QString FindNameAt(int dirFd, const QString& name);

// The names of the entries of the folder `dirFd` (not "." and ".."), in the
// order the folder lists them, read by their bytes (DecodeFileName). The
// handle itself is left as it was. `error` (when given): 0 when the folder
// was listed to its end, else why not (an errno value).
QStringList EntriesAt(int dirFd, int* error = nullptr);

// The names of the files of the folder `dirFd` (regular files, and links
// that lead to one), sorted by name without regard to case, ties by spelling.
QStringList FileEntriesAt(int dirFd);
