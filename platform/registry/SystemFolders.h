// The system's well-known folders as this platform stands them in.
#pragma once

#include <QString>

// The folder of installed programs ("Program Files"): KESTRUNE_PROGRAM_FILES
// when set, else "/opt". No trailing separator.
QString ProgramFilesFolder();

// The system folder that holds system programs such as "msiexec.exe":
// KESTRUNE_SYSTEM_DIR when set, else the folder the stand-in system programs
// were built into. No trailing separator.
QString SystemFolder();

// The path of a program in SystemFolder(), its name matched without regard
// to case; empty when there is none. Names with a separator are refused.
QString SystemProgramPath(const QString& name);
