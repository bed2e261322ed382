/*
 * Keeps an optional override of the program folder behind a mutex; without one, the folder is the
 * executable's folder or the current folder, with trailing separators removed. ProgramPath splits
 * a relative path, joins its parts onto that folder with "/", and lets FindPathNoCase match the
 * parts that exist without regard to case.
 */
#include "tree/ProgramFolder.h"

#include "tree/FileLookup.h"

#include <QCoreApplication>
#include <QDir>

#include <mutex>

namespace {

std::mutex& OverrideLock()
{
    static std::mutex lock;
    return lock;
}

QString& Override()
{
    static QString folder;
    return folder;
}

// Stops at one character so that a bare root such as "/" survives; "/opt/app//" becomes
// "/opt/app".
QString WithoutTrailingSeparator(QString folder)
{
    while (folder.size() > 1 && (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))))
        folder.chop(1);
    return folder;
}

} // namespace

QString ProgramFolder()
{
    {
        std::lock_guard<std::mutex> guard(OverrideLock());
        if (!Override().isEmpty())
            return Override();
    }
    if (QCoreApplication::instance())
        return WithoutTrailingSeparator(QCoreApplication::applicationDirPath());
    return WithoutTrailingSeparator(QDir::currentPath());
}

void SetProgramFolder(const QString& folder)
{
    QString value;
    if (!folder.isEmpty())
        value = WithoutTrailingSeparator(QDir(QDir::fromNativeSeparators(folder)).absolutePath());
    std::lock_guard<std::mutex> guard(OverrideLock());
    Override() = value;
}

QString ProgramPath(const QString& relative)
{
    const QStringList parts = SplitPath(relative);
    if (parts.isEmpty())
        return ProgramFolder();
    return FindPathNoCase(ProgramFolder() + QLatin1Char('/') + parts.join(QLatin1Char('/')));
}
