// Finding the system's files without regard to letter case, as on the
// platform these files come from: "databases", "Databases" and "DATABASES"
// are one folder and "CA12.EDB" matches "ca12.edb". Paths may use "/" or "\".
#pragma once

#include <QString>
#include <QStringList>

// The parts of a path split on both separators; empty parts are dropped.
QStringList SplitPath(const QString& path);

// The path with every part that exists spelled as on disk. A part that is
// not found, and everything after it, is kept as given (so the result can
// name a file still to be made). "\" counts as a separator; a path that
// begins with a separator is absolute, any other is relative to the current
// folder. When several entries differ only in case, the exact spelling wins,
// else the first in name order.
QString FindPathNoCase(const QString& path);

bool FileExistsNoCase(const QString& path);   // a file (not a folder) exists
bool FolderExistsNoCase(const QString& path); // a folder exists

// Windows file mask: "*" any run of characters, "?" one character, compared
// without regard to case. "*.*" matches every name, also names without a dot,
// and a mask "name.*" matches "name" itself.
bool MatchesMask(const QString& name, const QString& mask);

// The names (without folder) of the files in `folder` that match `mask`,
// sorted by name without regard to case; folders are never listed. An absent folder gives nothing.
QStringList FindFiles(const QString& folder, const QString& mask);
