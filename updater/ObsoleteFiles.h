// The update utility's last step: superseded dated configurations, and the
// files named on the command line, moved into the installation's "Backup".
#pragma once

struct TUpdateState;

// Moves dated configurations that a newer one of their family supersedes,
// and each file named by a "/d:" argument, into "Backup". A file that would
// be taken from or moved to outside the installation folder is logged as
// ignored and counts as left undone; a "/d:" file that is missing does not.
void RemoveObsoleteFiles(TUpdateState& state);
