// One run of the update utility: its command line and the order of its
// steps (installation and installer, package files, drivers, obsolete files).
//
// Command line: UpdateKestrune [arguments], each one of
//   /all              run the package installer even when the installed
//                     version is the same or newer (exactly so written)
//   /silent           no driver check, no completion box; the program ends
//                     by itself one second after the run (exactly so written).
//                     It never waits for an answer: a file it would have
//                     asked about is kept, every box becomes a log line, and
//                     the exit code is 1 when anything was left undone
//   /path:<folder>    the installation folder instead of searching for it
//                     (prefix exactly so written; the folder may be quoted)
//   /d:<file>         move this file of the installation folder into
//                     "Backup" (prefix in any case; the file may be quoted)
// Any other argument is ignored; of several "/path:" the last counts.
#pragma once

#include <QString>
#include <QStringList>

struct TUpdateState;

// Reads the command line (without the program's name) into state.
void ReadArguments(TUpdateState& state, const QStringList& arguments);

// The package installer: the file with the highest name (case ignored)
// matching "KESTRUNE *.exe" in the package's files folder; empty when none.
QString FindPackageInstaller(const QString& packageFolder);

// The end of a run that left `count` steps undone, for its closing box.
QString LeftUndoneText(int count);

// The whole run. False when no installation was found (after the error box,
// which a silent run does not show; a "/path:" folder that does not exist
// counts as none), when the package installer failed, or when a step was
// left undone (TUpdateState::LeftUndone); the run's last log line is then
// "Error", not "Done", and a run that is not silent ends with an error box
// that counts what was left (LeftUndoneText), never "Update completed". A
// silent run never waits for an answer.
bool RunUpdate(TUpdateState& state);
