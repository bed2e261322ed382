/*
 * Resolves the program and system folders from environment variables with built-in defaults, and
 * finds a program in the system folder by its exact name first, then by a case-blind scan of its
 * files.
 */
#include "platform/registry/SystemFolders.h"

#include <QDir>
#include <QFileInfo>

#ifndef KESTRUNE_STANDIN_DIR
#define KESTRUNE_STANDIN_DIR "."
#endif

namespace {

QString WithoutTrailingSeparator(QString path)
{
    // Keeps a lone "/" as the root rather than chopping it to empty; "/opt//" becomes "/opt".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

QString ProgramFilesFolder()
{
    const QString given = qEnvironmentVariable("KESTRUNE_PROGRAM_FILES");
    return WithoutTrailingSeparator(given.isEmpty() ? QStringLiteral("/opt") : given);
}

QString SystemFolder()
{
    const QString given = qEnvironmentVariable("KESTRUNE_SYSTEM_DIR");
    return WithoutTrailingSeparator(given.isEmpty() ? QStringLiteral(KESTRUNE_STANDIN_DIR) : given);
}

QString SystemProgramPath(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    const QDir folder(SystemFolder());
    if (QFileInfo(folder.filePath(name)).isFile())
        return folder.filePath(name);
    // Only regular files are scanned, and of several case variants the first one listed wins.
    for (const QString& entry : folder.entryList(QDir::Files))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder.filePath(entry);
    return QString();
}
