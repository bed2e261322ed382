// The installer package's identity in the system's installer registration:
// the product code that removes the installed product ("msiexec.exe /q /x
// <product code>") and the main component under which the installer
// registers the installation folder. The codes belong to the installer
// package that ships the main program; the stand-in installer and the
// update utility share them.
#pragma once

#include <QString>

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
QString ProductCode();
QString ComponentCode();

// A code in the installer's packed form: 32 hexadecimal digits, the first
// three groups reversed, each byte of the last two with its digits swapped.
// Empty when `guid` is not a code of the form above.
QString PackedCode(const QString& guid);

// The key below HKEY_LOCAL_MACHINE that holds the main component's
// registration (the installer's "UserData\S-1-5-18\Components" key followed
// by the packed component code and "\"), and the name of its value (the
// packed product code) whose data is the folder.
QString ComponentKey();
QString ComponentValueName();
