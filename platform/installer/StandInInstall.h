// What the stand-in installer puts into an installation and takes out again.
//
// The installed main program is a placeholder file "Kestrune" that carries
// the version block of its version, as the built programs do.
#pragma once

#include <QString>

// The default installation folder the installer installs into:
// "Marwenth/KESTRUNE" below the program files folder, no trailing separator.
QString StandInInstallFolder();

// The version in an installer's file name: from the first "3." on without
// the last four characters (".exe"), blanks trimmed.
QString StandInInstallerVersion(const QString& installerPath);

// Installs `version` into `folder` (made when missing): the placeholder main
// program and the registration of the folder. False when it fails.
bool StandInInstall(const QString& folder, const QString& version);

// Removes the registered installation's placeholder main program and the
// registration. False when `productCode` is not the product's.
bool StandInUninstall(const QString& productCode);

// Appends a line to the journal file KESTRUNE_INSTALLER_JOURNAL, when set.
void StandInJournal(const QString& line);
