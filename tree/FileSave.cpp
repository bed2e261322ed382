/*
 * Saves through QSaveFile, which writes to a temporary file and renames it over the target only on
 * commit. A writer's failure or a failed commit discards the temporary file and leaves the target
 * as it was. The byte-array overload wraps the writer overload with a lambda that checks the full
 * length was written.
 */
#include "tree/FileSave.h"

#include "tree/FileLookup.h"

#include <QSaveFile>

bool SaveFileAtomic(const QString& path, const std::function<bool(QIODevice&)>& writer, QString* error)
{
    // An existing file is found without regard to case, so "Data.edb" replaces "data.edb" rather
    // than being created beside it.
    const QString target = FindPathNoCase(path);
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("Cannot create the file %1: %2").arg(target, file.errorString());
        return false;
    }
    // An exception from the writer leaves through QSaveFile's destructor,
    // which throws the temporary file away.
    if (!writer || !writer(file)) {
        if (error)
            *error = file.error() != QFileDevice::NoError
                         ? QStringLiteral("Cannot write the file %1: %2").arg(target, file.errorString())
                         : QStringLiteral("Cannot write the file %1").arg(target);
        // This throws the temporary file away so nothing is renamed over the target.
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("Cannot write the file %1: %2").arg(target, file.errorString());
        return false;
    }
    return true;
}

bool SaveFileAtomic(const QString& path, const QByteArray& data, QString* error)
{
    return SaveFileAtomic(
        path, [&data](QIODevice& device) { return device.write(data) == data.size(); }, error);
}
