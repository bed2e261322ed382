// The update utility's last step: superseded dated configurations, and the
// files named on the command line, moved into the installation's "Backup".
#pragma once

class TInstallationHandle;
struct TUpdateState;

// Moves dated configurations that a newer one of their family supersedes,
// and each file named by a "/d:" argument, into "Backup". A file that would
// be taken from or moved to outside the installation folder is logged as
// ignored and counts as left undone; a "/d:" file that is missing does not.
// A move that fails (a folder of that name in "Backup", no permission, a
// full disk) is logged with its cause and counts as left undone; into a
// "Backup" on another file system files are copied and then removed. Every
// superseded file of a run is kept: when several differ only in case, the
// one spelled in lower case (else the first) takes the lower-case name and
// the others keep their own spelling.
void RemoveObsoleteFiles(TUpdateState& state);
// The same in the installation folder held by `installation`, the one
// handle of the whole run.
void RemoveObsoleteFiles(TUpdateState& state, const TInstallationHandle& installation);
