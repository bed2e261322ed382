#pragma once
// Points the program folder at a test's folder for the guard's lifetime, and
// back to none afterwards, so that no later test reads another's files.

#include "tree/ProgramFolder.h"

#include <QString>

class TProgramFolderGuard {
public:
    explicit TProgramFolderGuard(const QString& path) { SetProgramFolder(path); }
    ~TProgramFolderGuard() { SetProgramFolder(QString()); }
    TProgramFolderGuard(const TProgramFolderGuard&) = delete;
    TProgramFolderGuard& operator=(const TProgramFolderGuard&) = delete;
};
