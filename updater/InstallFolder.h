// Where the main program is installed, and running the package's installer
// when nothing is installed or the package is newer.
//
// The installation folder is registered as the string value InstallDir of
// the product key (first the user's, then the machine's), else by the
// installer's registration of the main component, else it is the default
// folder below the program files folder.
#pragma once

#include "platform/registry/ProcessRun.h"
#include "platform/registry/Registry.h"

#include <QString>
#include <QStringList>

struct TUpdateState;

// The product key under each root.
inline constexpr const char* kUserProductKey = "Software\\Marwenth\\Kestrune";
inline constexpr const char* kMachineProductKey = "SOFTWARE\\Marwenth\\KESTRUNE";
inline constexpr const char* kInstallDirValue = "InstallDir";
// The main program's file in the installation folder.
inline constexpr const char* kMainProgramFile = "Kestrune";
// The system program that removes an installed product.
inline constexpr const char* kUninstallProgram = "msiexec.exe";

// The string value `valueName` of `key` under `root`; empty when the key
// cannot be opened or holds no such value.
QString ReadRegistryString(TRegistryRoot root, const QString& key, const QString& valueName);

// The default installation folder: "Marwenth/KESTRUNE" in the program files
// folder, without a trailing separator.
QString DefaultInstallFolder();

// The installation folder ending in "/", or empty when no source names an
// existing folder.
QString FindInstallDir();

// Above 0 when version a is newer than b. Versions compare part by part
// (parts separated by "."): numbers by value, a missing part as 0; a part
// that is no number comes after every number, and two such parts compare
// as text without regard to case. An empty version (nothing installed) is
// older than any other.
int CompareVersions(const QString& a, const QString& b);

// The package version in an installer's file name: from the first "3." on,
// without the last four characters (".exe"), blanks trimmed
// ("KESTRUNE 3.0.2.10.exe" gives "3.0.2.10").
QString PackageVersion(const QString& installerPath);

// The main program's file in the installation folder (found in any case).
QString MainProgramPath(const QString& installFolder);

// The file version of a program file through its version block, in full
// (not trimmed as for the main window's caption); empty when it has none.
QString ReadProgramVersion(const QString& programFile);

// Compares the installed and the package version, logs both, and removes the
// installed product and runs the installer when the package is newer or
// "/all" was given; runs the installer alone when nothing is installed.
// The installed version is logged trimmed as for the main window's caption.
// How each program ended is logged; false when the installer could not be
// started or did not end with code 0 ("  Installation failed" in the log).
// An installer whose name carries no "3.0." version is not run: logged and
// counted as left undone, with the error box unless the run is silent.
bool InstallOrUpgrade(TUpdateState& state, const QString& installerPath);

// Starts `program` with `arguments` (a bare name is looked up in the system
// folder); with wait it returns once the program ended, handling pending
// window messages between polls when processMessages is set. False when the
// program could not be started (it is not waited for). With wait and `end`,
// `end` says how the program ended.
bool RunAndWait(const TUpdateState& state, const QString& program, const QStringList& arguments, bool wait,
                bool processMessages, TProgramEnd* end = nullptr);
