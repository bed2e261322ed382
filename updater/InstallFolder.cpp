#include "updater/InstallFolder.h"

#include "platform/registry/ProcessRun.h"
#include "platform/registry/ProductCodes.h"
#include "platform/registry/SystemFolders.h"
#include "tree/AppInfo.h"
#include "tree/Dialogs.h"
#include "tree/FileLookup.h"
#include "tree/TextCodec.h"
#include "updater/FileOps.h"
#include "updater/UpdateState.h"

#include <QFileInfo>

namespace {

QString WithSeparator(QString folder)
{
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\')))
        folder += QLatin1Char('/');
    return folder;
}

bool IsFolder(const QString& path)
{
    return !path.isEmpty() && FolderExistsNoCase(path);
}

} // namespace

QString ReadRegistryString(TRegistryRoot root, const QString& key, const QString& valueName)
{
    QString value;
    RegistryReadString(root, key, valueName, value);
    return value;
}

QString DefaultInstallFolder()
{
    return ProgramFilesFolder() + QStringLiteral("/Marwenth/KESTRUNE");
}

QString FindInstallDir()
{
    QString result = ReadRegistryString(TRegistryRoot::CurrentUser, QLatin1String(kUserProductKey),
                                        QLatin1String(kInstallDirValue));
    if (!IsFolder(result))
        result = ReadRegistryString(TRegistryRoot::LocalMachine, QLatin1String(kMachineProductKey),
                                    QLatin1String(kInstallDirValue));
    if (!IsFolder(result))
        result = ReadRegistryString(TRegistryRoot::LocalMachine, ComponentKey(), ComponentValueName());
    if (!IsFolder(result)) {
        result.clear();
        if (IsFolder(DefaultInstallFolder()))
            result = DefaultInstallFolder();
    }
    // Spelled as on disk, since the folder was found without regard to case.
    return WithSeparator(result.isEmpty() ? result : FindPathNoCase(result));
}

int CompareVersions(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return static_cast<int>(a.size() - b.size()) * 256;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const int ca = a[i].toUpper().unicode();
        const int cb = b[i].toUpper().unicode();
        if (ca != cb)
            return ca - cb;
    }
    return 0;
}

QString PackageVersion(const QString& installerPath)
{
    const QString name = QFileInfo(installerPath).fileName();
    const qsizetype from = name.indexOf(QStringLiteral("3."));
    QString version = from < 0 ? name : name.mid(from);
    version.chop(qMin<qsizetype>(4, version.size()));
    return version.trimmed();
}

QString MainProgramPath(const QString& installFolder)
{
    const QString found = FindEntryNoCase(installFolder, QLatin1String(kMainProgramFile));
    return found.isEmpty() ? WithSeparator(installFolder) + QLatin1String(kMainProgramFile) : found;
}

QString ReadProgramVersion(const QString& programFile)
{
    // A reader of its own; the program's AppInfo (if any) stays what it was.
    TAppInfo* const programInfo = AppInfo;
    QString version;
    {
        TAppInfo info;
        if (info.LoadVersionInfo(FromQt(programFile)))
            version = ToQt(info.GetFileVersion());
    }
    AppInfo = programInfo;
    return version;
}

void InstallOrUpgrade(TUpdateState& state, const QString& installerPath)
{
    if (state.InstallFolder.isEmpty()) {
        state.AddLog(QStringLiteral("Installing KESTRUNE..."));
        RunAndWait(state, installerPath, {}, true, true);
        return;
    }

    const QString program = MainProgramPath(state.InstallFolder);
    const QString installed = ReadProgramVersion(program);
    const QString package = PackageVersion(installerPath);
    state.AddLog(installed.isEmpty() ? QStringLiteral("  Current version: Not installed")
                                     : QStringLiteral("  Current version: ") + installed);
    state.AddLog(QStringLiteral("  Package version: ") + package);

    if (!package.startsWith(QStringLiteral("3.0."))) {
        ShowError("Cannot find KESTRUNE installer.");
        return;
    }
    if (!state.All && CompareVersions(package, installed) < 1)
        return; // the installed program is the same or newer

    state.AddLog(QStringLiteral("Upgrading KESTRUNE..."));
    RunAndWait(state, QLatin1String(kUninstallProgram), {QStringLiteral("/q"), QStringLiteral("/x"), ProductCode()},
               true, true);
    RunAndWait(state, installerPath, {}, true, true);
}

bool RunAndWait(const TUpdateState& state, const QString& program, const QStringList& arguments, bool wait,
                bool processMessages)
{
    // A bare name is a system program; it is never looked for along the search path.
    const QString path = IsBareName(program) ? SystemProgramPath(program) : program;
    if (path.isEmpty())
        return false;
    std::function<void()> idle;
    if (processMessages)
        idle = [&state] { state.HandleMessages(); };
    return StartProgram(path, arguments, wait, idle);
}
