// The folder of the running program: everything the system keeps "beside the
// program" (users.dat, config*.dat, Databases, Ecu Files, Help, ...) resolves
// there. Tests point it at a folder of their own through SetProgramFolder.
#pragma once

#include <QString>

// The program folder, absolute, without a trailing separator. By default the
// folder of the executable (QCoreApplication::applicationDirPath(), or the
// current folder when no application object exists yet).
QString ProgramFolder();

// Overrides the program folder (tests); an empty text puts the default back.
void SetProgramFolder(const QString& folder);

// A path below the program folder: `relative` may use "/" or "\" and may
// begin with either; every part that exists is found without regard to case.
QString ProgramPath(const QString& relative);
