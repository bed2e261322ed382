/*
 * Emulates the registry in a text file. Keys are bracketed header lines holding the root name and
 * path, and values are quoted name and data joined by "=". Each write takes TWriteLock, loads the
 * whole file, changes one value and saves the whole file again; reads load without the lock. Key
 * and value names compare case-insensitively, and keys left without values are dropped at the next
 * save.
 */
#include "platform/registry/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#include <vector>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

struct TRegValue {
    QString Name;
    QString Data;
};

struct TRegKey {
    QString Path; // root name + "\" + key
    std::vector<TRegValue> Values;
};

using TRegContent = std::vector<TRegKey>;

// Slashes become backslashes and separators at both ends are removed. For example, LocalMachine
// with "/SOFTWARE/Example/" gives "HKEY_LOCAL_MACHINE\SOFTWARE\Example", and an empty key gives
// the root name alone.
QString FullKey(TRegistryRoot root, const QString& key)
{
    QString path = key;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (path.startsWith(QLatin1Char('\\')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path.isEmpty() ? RegistryRootName(root) : RegistryRootName(root) + QLatin1Char('\\') + path;
}

// A quoted text from `pos` (at the opening quote); false when it does not end.
bool ReadQuoted(const QString& line, qsizetype& pos, QString& text)
{
    text.clear();
    if (pos >= line.size() || line[pos] != QLatin1Char('"'))
        return false;
    for (++pos; pos < line.size(); ++pos) {
        const QChar c = line[pos];
        if (c == QLatin1Char('"')) {
            ++pos;
            return true;
        }
        if (c == QLatin1Char('\\') && pos + 1 < line.size()) {
            ++pos;
            text += line[pos] == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : line[pos];
            continue;
        }
        text += c;
    }
    // Reaching the end of the line without a closing quote fails, and Load then skips that line.
    return false;
}

QString Quote(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        // Newlines are written as \n so that a value never spans lines, since Load splits the file
        // at line ends.
        if (c == QLatin1Char('\n')) {
            out += QStringLiteral("\\n");
            continue;
        }
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

// Lines that are neither key headers nor well-formed values are skipped.
bool Load(TRegContent& content)
{
    content.clear();
    QFile file(RegistryFile());
    // A missing file counts as an empty registry, not an error; the first write creates it.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    TRegKey* current = nullptr;
    for (QString line : lines) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            content.push_back(TRegKey{line.mid(1, line.size() - 2), {}});
            current = &content.back();
            continue;
        }
        // Value lines before the first key header have no key to go into and are dropped.
        if (!current || !line.startsWith(QLatin1Char('"')))
            continue;
        qsizetype pos = 0;
        TRegValue value;
        if (!ReadQuoted(line, pos, value.Name) || pos >= line.size() || line[pos] != QLatin1Char('='))
            continue;
        ++pos;
        // Anything after the closing quote of the data is ignored.
        if (!ReadQuoted(line, pos, value.Data))
            continue;
        current->Values.push_back(value);
    }
    return true;
}

bool Save(const TRegContent& content)
{
    const QString path = RegistryFile();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QString text = QStringLiteral("; Kestrune registry\n");
    for (const TRegKey& key : content) {
        // A key with no values is not written, so deleting its last value removes the key as well.
        if (key.Values.empty())
            continue;
        text += QStringLiteral("\n[") + key.Path + QStringLiteral("]\n");
        for (const TRegValue& value : key.Values)
            text += Quote(value.Name) + QLatin1Char('=') + Quote(value.Data) + QLatin1Char('\n');
    }
    file.write(text.toUtf8());
    // commit replaces the file in one step, so a reader sees either the old content or the new.
    return file.commit();
}

// Held around each read-modify-write: an advisory lock on a file beside the
// registry (the registry file itself is replaced by each write, so a lock
// on it would not hold), so that two writers, in this process or in
// others, never both start from the same content and lose an update.
class TWriteLock {
public:
    TWriteLock()
    {
        const QString path = RegistryFile() + QStringLiteral(".lock");
        QDir().mkpath(QFileInfo(path).absolutePath());
        FFd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (FFd < 0)
            return;
        int result;
        // flock blocks until the lock is free and is retried when a signal interrupts it; any
        // other failure closes the file and leaves Held false, so the write is refused.
        do
            result = ::flock(FFd, LOCK_EX);
        while (result != 0 && errno == EINTR);
        if (result != 0) {
            ::close(FFd);
            FFd = -1;
        }
    }
    ~TWriteLock()
    {
        if (FFd >= 0)
            ::close(FFd); // lets the lock go
    }
    TWriteLock(const TWriteLock&) = delete;
    TWriteLock& operator=(const TWriteLock&) = delete;
    bool Held() const { return FFd >= 0; }

private:
    int FFd = -1;
};

TRegKey* FindKey(TRegContent& content, const QString& path)
{
    for (TRegKey& key : content)
        if (key.Path.compare(path, Qt::CaseInsensitive) == 0)
            return &key;
    return nullptr;
}

} // namespace

QString RegistryRootName(TRegistryRoot root)
{
    return root == TRegistryRoot::CurrentUser ? QStringLiteral("HKEY_CURRENT_USER")
                                              : QStringLiteral("HKEY_LOCAL_MACHINE");
}

QString RegistryFile()
{
    // A non-empty environment setting chooses the file; otherwise it lies under the user's general
    // configuration folder.
    const QString given = qEnvironmentVariable("KESTRUNE_REGISTRY");
    if (!given.isEmpty())
        return given;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Kestrune/registry.reg");
}

bool RegistryReadString(TRegistryRoot root, const QString& key, const QString& name, QString& value)
{
    value.clear();
    TRegContent content;
    if (!Load(content))
        return false;
    const TRegKey* found = FindKey(content, FullKey(root, key));
    if (!found)
        return false;
    for (const TRegValue& v : found->Values) {
        if (v.Name.compare(name, Qt::CaseInsensitive) == 0) {
            value = v.Data;
            return true;
        }
    }
    return false;
}

bool RegistryWriteString(TRegistryRoot root, const QString& key, const QString& name, const QString& value)
{
    // The lock is held across load, change and save, so a concurrent writer waits and then loads
    // the content saved here.
    const TWriteLock lock;
    if (!lock.Held())
        return false;
    TRegContent content;
    if (!Load(content))
        return false;
    const QString path = FullKey(root, key);
    TRegKey* found = FindKey(content, path);
    // A key not yet present is appended; the pointer stays valid because nothing else is added to
    // content before Save.
    if (!found) {
        content.push_back(TRegKey{path, {}});
        found = &content.back();
    }
    bool set = false;
    for (TRegValue& v : found->Values) {
        if (v.Name.compare(name, Qt::CaseInsensitive) == 0) {
            v.Data = value;
            set = true;
            break;
        }
    }
    if (!set)
        found->Values.push_back(TRegValue{name, value});
    return Save(content);
}

bool RegistryDeleteValue(TRegistryRoot root, const QString& key, const QString& name)
{
    const TWriteLock lock;
    if (!lock.Held())
        return false;
    TRegContent content;
    if (!Load(content))
        return false;
    TRegKey* found = FindKey(content, FullKey(root, key));
    if (!found)
        return true;
    const auto before = found->Values.size();
    std::erase_if(found->Values, [&](const TRegValue& v) { return v.Name.compare(name, Qt::CaseInsensitive) == 0; });
    // When nothing matched, the file is left untouched and true is returned, as for a missing key.
    return found->Values.size() == before || Save(content);
}
