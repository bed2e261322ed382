/*
 * Finds files and folders without regard to letter case on a case-sensitive file system. SplitPath
 * breaks a path on "/" and "\". FindPathNoCase walks the parts and asks FindEntry for each one's
 * spelling on disk; after the first miss it keeps the rest of the parts as given. The two
 * existence tests check that resolved path. FindFiles resolves a folder, filters its files with
 * MatchesMask (built on Glob) and sorts them the same on every machine.
 */
#include "tree/FileLookup.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

bool IsSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

QChar Fold(QChar c)
{
    return c.toCaseFolded();
}

// Glob with "*" and "?" over case-folded characters; iterative with one
// backtracking point, so long names cannot blow the stack.
bool Glob(const QString& name, const QString& mask)
{
    qsizetype n = 0, m = 0, starMask = -1, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == QLatin1Char('*')) {
            // This records the star as the one backtracking point: the star first matches nothing,
            // and later retries make it swallow one more name character each time.
            starMask = m++;
            starName = n;
        } else if (m < mask.size() && (mask[m] == QLatin1Char('?') || Fold(mask[m]) == Fold(name[n]))) {
            ++m;
            ++n;
        } else if (starMask >= 0) {
            // On a mismatch after a star, the star absorbs one more character. For "ab.txt"
            // against "*.txt", '.' fails at 'a' and 'b', then matches at n=2.
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "abc" matches "abc*".
    while (m < mask.size() && mask[m] == QLatin1Char('*'))
        ++m;
    return m == mask.size();
}

// The entry of `folder` named `part` without regard to case; empty when none.
QString FindEntry(const QString& folder, const QString& part)
{
    // An empty folder means the current folder, as with a relative path's first part.
    const QString dir = folder.isEmpty() ? QStringLiteral(".") : folder;
    // The exact spelling is tried first, so it wins over other case variants; otherwise the first
    // match in the name-sorted listing is taken.
    if (QFileInfo::exists(dir + QLatin1Char('/') + part))
        return part;
    QStringList entries = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                              QDir::Name);
    for (const QString& entry : entries)
        if (entry.compare(part, Qt::CaseInsensitive) == 0)
            return entry;
    return QString();
}

} // namespace

QStringList SplitPath(const QString& path)
{
    QStringList parts;
    QString current;
    for (QChar c : path) {
        if (IsSeparator(c)) {
            if (!current.isEmpty())
                parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        parts << current;
    return parts;
}

QString FindPathNoCase(const QString& path)
{
    const bool absolute = !path.isEmpty() && IsSeparator(path[0]);
    const QStringList parts = SplitPath(path);
    QString result = absolute ? QStringLiteral("/") : QString();
    bool found = true;
    for (const QString& part : parts) {
        QString name = part;
        // "." and ".." are kept literally, and once a part is missing no later part is looked up.
        if (found && part != QLatin1String(".") && part != QLatin1String("..")) {
            const QString entry = FindEntry(result, part);
            if (entry.isEmpty())
                found = false;
            else
                name = entry;
        }
        // A separator goes only between parts. For "\Data\ca12.EDB" with "/data/CA12.edb" on disk,
        // the result is "/data/CA12.edb".
        if (!result.isEmpty() && !result.endsWith(QLatin1Char('/')))
            result += QLatin1Char('/');
        result += name;
    }
    return result;
}

bool FileExistsNoCase(const QString& path)
{
    const QFileInfo info(FindPathNoCase(path));
    return info.exists() && !info.isDir();
}

bool FolderExistsNoCase(const QString& path)
{
    return QFileInfo(FindPathNoCase(path)).isDir();
}

bool MatchesMask(const QString& name, const QString& mask)
{
    // An empty mask matches nothing.
    if (mask.isEmpty())
        return false;
    if (Glob(name, mask))
        return true;
    // The implied dot: "*.*" matches "README", "name.*" matches "name".
    if (mask.endsWith(QLatin1String(".*")) && !name.contains(QLatin1Char('.')))
        return Glob(name, mask.left(mask.size() - 2));
    return false;
}

QStringList FindFiles(const QString& folder, const QString& mask)
{
    QStringList result;
    const QString dir = FindPathNoCase(folder);
    // A folder that is absent or is a file gives an empty list.
    if (!QFileInfo(dir).isDir())
        return result;
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries)
        if (!entry.isDir() && MatchesMask(entry.fileName(), mask))
            result << entry.fileName();
    // By name without regard to case, ties by spelling: the same on every machine.
    std::sort(result.begin(), result.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        // Names equal but for case are ordered by UTF-16 code units, so "A.txt" comes before
        // "a.txt".
        return c != 0 ? c < 0 : a < b;
    });
    return result;
}
