/*
 * Writes and removes a placeholder installation. StandInInstall creates the folder, writes the
 * program file with a version block built from the version text, and records the folder under two
 * registry values; StandInUninstall reads the first value back to find the file, then deletes the
 * file and both values. StandInJournal logs each run when its environment variable is set.
 */
#include "platform/installer/StandInInstall.h"

#include "platform/registry/ProductCodes.h"
#include "platform/registry/Registry.h"
#include "platform/registry/SystemFolders.h"
#include "tree/VersionBlock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QString kMachineKey = QStringLiteral("SOFTWARE\\Marwenth\\KESTRUNE");
const QString kInstallDir = QStringLiteral("InstallDir");
const QString kProgramName = QStringLiteral("Kestrune");
// The version block of a main program of `version` ("a.b.c.d").
std::vector<std::uint8_t> ProgramVersionBlock(const QString& version)
{
    const QByteArray text = version.toUtf8();
    const TVersionString strings[] = {
        {"CompanyName", "Kestrune"},
        {"FileDescription", "Service tool for vehicle control modules"},
        {"FileVersion", std::string_view(text.constData(), std::size_t(text.size()))},
        {"Productname", "Kestrune"},
    };
    TVersionInfoSource source;
    const QStringList parts = version.split(QLatin1Char('.'));
    // At most four dot-separated parts are used; toUShort gives 0 for a part that is not a number,
    // and parts past the fourth are ignored.
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        source.FileVersion[i] = static_cast<std::uint16_t>(parts[i].toUShort());
    // The FileVersion entry is a view into text, so text must stay alive until MakeVersionBlock
    // has returned.
    source.Strings = strings;
    source.StringCount = std::size(strings);
    return MakeVersionBlock(source);
}

} // namespace

QString StandInInstallFolder()
{
    return ProgramFilesFolder() + QStringLiteral("/Marwenth/KESTRUNE");
}

QString StandInInstallerVersion(const QString& installerPath)
{
    const QString name = QFileInfo(installerPath).fileName();
    const qsizetype from = name.indexOf(QStringLiteral("3."));
    QString version = from < 0 ? name : name.mid(from);
    version.chop(qMin<qsizetype>(4, version.size()));
    return version.trimmed();
}

bool StandInInstall(const QString& folder, const QString& version)
{
    if (!QDir().mkpath(folder))
        return false;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an earlier program file as it was.
    QSaveFile program(QDir(folder).filePath(kProgramName));
    if (!program.open(QIODevice::WriteOnly))
        return false;
    program.write("Kestrune main program (installed by the stand-in installer)\n");
    const std::vector<std::uint8_t> block = ProgramVersionBlock(version);
    program.write(reinterpret_cast<const char*>(block.data()), qint64(block.size()));
    if (!program.commit())
        return false;
    // The folder is registered as an absolute path with a trailing slash, the same string in both
    // values.
    const QString registered = QDir(folder).absolutePath() + QLatin1Char('/');
    return RegistryWriteString(TRegistryRoot::LocalMachine, kMachineKey, kInstallDir, registered) &&
           RegistryWriteString(TRegistryRoot::LocalMachine, ComponentKey(), ComponentValueName(), registered);
}

bool StandInUninstall(const QString& productCode)
{
    if (productCode.compare(ProductCode(), Qt::CaseInsensitive) != 0)
        return false;
    QString folder;
    if (RegistryReadString(TRegistryRoot::LocalMachine, kMachineKey, kInstallDir, folder) && !folder.isEmpty()) {
        const QDir dir(folder);
        // The name is matched case-insensitively; other files and the folder itself are left in
        // place.
        for (const QString& entry : dir.entryList(QDir::Files))
            if (entry.compare(kProgramName, Qt::CaseInsensitive) == 0)
                QFile::remove(dir.filePath(entry));
    }
    // Both values are deleted even when no folder was registered, and their results do not affect
    // the return value.
    RegistryDeleteValue(TRegistryRoot::LocalMachine, kMachineKey, kInstallDir);
    RegistryDeleteValue(TRegistryRoot::LocalMachine, ComponentKey(), ComponentValueName());
    return true;
}

void StandInJournal(const QString& line)
{
    const QString path = qEnvironmentVariable("KESTRUNE_INSTALLER_JOURNAL");
    if (path.isEmpty())
        return;
    QFile journal(path);
    if (journal.open(QIODevice::Append | QIODevice::Text))
        journal.write(line.toUtf8() + "\n");
}
