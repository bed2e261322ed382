// The package's files copied into the installation folder by kind, the
// adapter driver check, and superseded files moved into "Backup".
//
// Module databases (".edb") and network configurations ("config*") replace
// the installed copy only when the date inside the package's copy
// ("/FILE-INFO/DATE", "YYYY-MM-DD") is the same or later; the user is asked
// when the package's date cannot be read, and a silent run, which has nobody
// to ask, keeps the installed file.
#pragma once

#include "updater/DocumentDate.h"
#include "updater/ObsoleteFiles.h"

#include <QString>

class TInstallationHandle;
struct TUpdateState;

// Logged under a file that would lead out of the installation folder.
inline constexpr const char* kNotInstallationFileLine = "     Ignored: not a file of the installation folder";

// Where a package file goes, by its name in lower case.
struct TCopyRule {
    bool Copied = false;   // false: the file is not copied (nor logged)
    QString SubFolder;     // "" (the installation folder itself), "Databases", ...
    bool DateRule = false; // replaced only when the package's copy is as recent
};
TCopyRule CopyRuleFor(const QString& fileName);

// Creates the installation's sub-folders and copies every package file. A
// package folder that cannot be listed is logged with its cause and leaves
// the run undone.
void UpdateFiles(TUpdateState& state);
// The same into the installation folder held by `installation`, the one
// handle of the whole run.
void UpdateFiles(TUpdateState& state, const TInstallationHandle& installation);

// The folder that holds the package's files: its sub-folder "KESTRUNE"
// when there is one (any case), else the package folder; ending in "/".
QString PackageFilesFolder(const QString& packageFolder);

// Copies one package file by the copy rules, logging its name (and for date
// rule files both dates). Only a regular file is copied: a link (whatever it
// leads to), a FIFO or a device is logged and left, and counts as left
// undone; a package file that cannot be opened for another reason (no
// permission) is logged with that cause and counts as left undone, as does a
// destination folder that cannot be opened. A failed copy keeps the
// installed file, says so in the log and gives the "Cannot replace" warning
// (not in a silent run).
// A package entry that would lead out of the installation folder (its
// destination folder is missing, or is a link leading out) is logged as
// ignored and counts as left undone too. A name that is not UTF-8 is copied
// under its bytes and logged as the Windows-1252 letters they stand for.
void CopyPackageFile(TUpdateState& state, const QString& sourcePath);
// The same into the installation folder held by `installation`.
void CopyPackageFile(TUpdateState& state, const TInstallationHandle& installation, const QString& sourcePath);

// The date rule: true when the destination is missing or older, or the user
// says so when the package's date cannot be read (a silent run asks nobody:
// false). Keeps both dates in state. A document whose date lies past the
// bound of what is read for it (DocumentDate.h) decides nothing either: it is
// named in state.DateNotes and the rule cannot decide.
bool ShouldReplaceFile(TUpdateState& state, const QString& sourcePath, const QString& destinationPath);

// 0 keep, 1 replace, 2 undetermined. Only a real date "YYYY-MM-DD" counts
// (a month 1-12 and a day that month has, leap years included): a package
// date that is none, or whose year is not 2006..3000, is undetermined; an
// installed date that is none means replace.
int CompareFileDates(const QString& currentDate, const QString& packageDate);

// Loads the driver library `libraryName` from the installation folder (where
// the communication library will look for it), keeps it for
// state.DriverProbeMs and lets it go. True when it loaded. The library is
// reached through the installation's handle: a link that leads out of the
// installation, or a library that cannot be opened, is not loaded; it is
// logged with its cause and counts as left undone.
bool ProbeDriver(TUpdateState& state, const QString& libraryName);
bool ProbeDriver(TUpdateState& state, const TInstallationHandle& installation, const QString& libraryName);

// Probes the adapter driver libraries and logs each one found; the error box
// when none that counts was found.
void CheckDrivers(TUpdateState& state);
void CheckDrivers(TUpdateState& state, const TInstallationHandle& installation);
