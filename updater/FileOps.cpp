#include "updater/FileOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>

bool IsBareName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

QString FindEntryNoCase(const QString& folder, const QString& name)
{
    if (!IsBareName(name))
        return QString();
    const QDir dir(folder);
    if (QFileInfo::exists(dir.filePath(name)) || QFileInfo(dir.filePath(name)).isSymLink())
        return dir.filePath(name);
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    return QString();
}

QString SubFolder(const QString& folder, const QString& name)
{
    QString base = folder;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    const QString found = FindEntryNoCase(base, name);
    QString path = !found.isEmpty() && QFileInfo(found).isDir() ? found : base + name;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

bool IsInsideFolder(const QString& path, const QString& folder)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (root.isEmpty() || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // The entry itself is moved or deleted, never what a link points to: its folder counts.
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (parent.isEmpty())
        return false;
    return parent == root || parent.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/'));
}

bool ReplaceWithCopy(const QString& source, const QString& folder, const QString& name)
{
    if (!IsBareName(name))
        return false;
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return false;

    QTemporaryFile output(QDir(folder).filePath(QStringLiteral(".update-XXXXXX")));
    if (!output.open())
        return false;
    char buffer[65536];
    for (;;) {
        const qint64 got = input.read(buffer, sizeof buffer);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        if (output.write(buffer, got) != got)
            return false;
    }
    if (!output.flush())
        return false;
    output.setPermissions(input.permissions());

    const QString target = QDir(folder).filePath(name);
    const QString existing = FindEntryNoCase(folder, name);
    if (!existing.isEmpty()) {
        if (QFileInfo(existing).isDir() && !QFileInfo(existing).isSymLink())
            return false;
        QFile::setPermissions(existing, QFile::permissions(existing) | QFileDevice::WriteOwner);
    }
    if (std::rename(QFile::encodeName(output.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return false;
    output.setAutoRemove(false);
    // The old file under another spelling of the name goes: the package's spelling counts.
    if (!existing.isEmpty() && existing != target)
        QFile::remove(existing);
    return true;
}

bool MoveReplacing(const QString& from, const QString& to)
{
    const QFileInfo info(from);
    if (!info.exists() && !info.isSymLink())
        return false;
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}
