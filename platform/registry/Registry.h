// The system registry as this platform stands it in: string values under
// keys of two roots, kept in one text file in the form of registry export
// files:
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Maker\Product]
//   "InstallDir"="/opt/Maker/Product/"
//
// (inside quotes "\\" stands for "\", "\"" for a quote and "\n" for a line
// break). Key paths and value names are compared without regard to case, as the registry does.
// The file is KESTRUNE_REGISTRY when that is set, else "registry.reg" in
// the user's configuration folder under "Kestrune". Writes go through a
// temporary file and a rename, each read-modify-write under an advisory
// lock on the file of the same name with ".lock" added.
#pragma once

#include <QString>

enum class TRegistryRoot { CurrentUser, LocalMachine };

// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE".
QString RegistryRootName(TRegistryRoot root);

// The file that holds the registry.
QString RegistryFile();

// The string value `name` of `key` below `root`. False (value emptied) when
// the key or the value does not exist or the file cannot be read.
bool RegistryReadString(TRegistryRoot root, const QString& key, const QString& name, QString& value);
// Sets the value, making the key when missing. False when the file cannot be written.
bool RegistryWriteString(TRegistryRoot root, const QString& key, const QString& name, const QString& value);
// Removes the value (and the key once it holds nothing). True when it is gone.
bool RegistryDeleteValue(TRegistryRoot root, const QString& key, const QString& name);
