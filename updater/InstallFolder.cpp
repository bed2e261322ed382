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

// A part of a version: digits only (an empty or missing part counts as 0).
bool IsNumber(const QString& part)
{
    for (const QChar c : part)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Numbers compare by value, however long; a part that is no number comes
// after every number, and two such parts compare as text without regard to case.
int ComparePart(const QString& a, const QString& b)
{
    const bool numberA = IsNumber(a);
    const bool numberB = IsNumber(b);
    if (numberA != numberB)
        return numberA ? -1 : 1;
    if (!numberA)
        return a.compare(b, Qt::CaseInsensitive);
    auto digits = [](const QString& part) {
        qsizetype from = 0;
        while (from < part.size() && part[from] == QLatin1Char('0'))
            ++from;
        return part.mid(from);
    };
    const QString da = digits(a);
    const QString db = digits(b);
    if (da.size() != db.size())
        return da.size() < db.size() ? -1 : 1;
    return da.compare(db);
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
    // Nothing installed is older than any version.
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() == b.isEmpty() ? 0 : (a.isEmpty() ? -1 : 1);
    const QStringList partsA = a.split(QLatin1Char('.'));
    const QStringList partsB = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < qMax(partsA.size(), partsB.size()); ++i) {
        const int c = ComparePart(i < partsA.size() ? partsA[i] : QString(), i < partsB.size() ? partsB[i] : QString());
        if (c != 0)
            return c;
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
            version = ToQt(info.GetVersionValue("FileVersion"));
    }
    AppInfo = programInfo;
    return version;
}

namespace {

// Runs a program to its end and logs how it ended under `role`
// ("Installer", "Uninstaller"). True when it ended with code 0.
bool RunLogged(TUpdateState& state, const QString& role, const QString& program, const QStringList& arguments)
{
    TProgramEnd end;
    if (!RunAndWait(state, program, arguments, true, true, &end)) {
        state.AddLog(QStringLiteral("  Cannot start ") + QFileInfo(program).fileName());
        return false;
    }
    if (!end.Normal) {
        state.AddLog(QStringLiteral("  ") + role + QStringLiteral(" did not end normally"));
        return false;
    }
    state.AddLog(QStringLiteral("  ") + role + QStringLiteral(" exit code: ") + QString::number(end.ExitCode));
    return end.ExitCode == 0;
}

bool RunInstaller(TUpdateState& state, const QString& installerPath)
{
    if (RunLogged(state, QStringLiteral("Installer"), installerPath, {}))
        return true;
    state.AddLog(QStringLiteral("  Installation failed"));
    return false;
}

} // namespace

bool InstallOrUpgrade(TUpdateState& state, const QString& installerPath)
{
    if (state.InstallFolder.isEmpty()) {
        state.AddLog(QStringLiteral("Installing KESTRUNE..."));
        return RunInstaller(state, installerPath);
    }

    const QString program = MainProgramPath(state.InstallFolder);
    // Compared in full: the trimmed form drops a build number such as "05".
    const QString installed = ReadProgramVersion(program);
    const QString shown = ToQt(TrimVersion(FromQt(installed), false));
    const QString package = PackageVersion(installerPath);
    state.AddLog(installed.isEmpty() ? QStringLiteral("  Current version: Not installed")
                                     : QStringLiteral("  Current version: ") + shown);
    state.AddLog(QStringLiteral("  Package version: ") + package);

    if (!package.startsWith(QStringLiteral("3.0."))) {
        // The installer does not run; the files are still copied.
        state.LeaveUndone(QStringLiteral("  Cannot find KESTRUNE installer."));
        if (!state.Silent)
            ShowError("Cannot find KESTRUNE installer.");
        return true;
    }
    if (!state.All && CompareVersions(package, installed) < 1)
        return true; // the installed program is the same or newer

    state.AddLog(QStringLiteral("Upgrading KESTRUNE..."));
    // The removal's result is only logged: a product already gone is no failure.
    RunLogged(state, QStringLiteral("Uninstaller"), QLatin1String(kUninstallProgram),
              {QStringLiteral("/q"), QStringLiteral("/x"), ProductCode()});
    return RunInstaller(state, installerPath);
}

bool RunAndWait(const TUpdateState& state, const QString& program, const QStringList& arguments, bool wait,
                bool processMessages, TProgramEnd* end)
{
    if (end)
        *end = TProgramEnd{};
    // A bare name is a system program; it is never looked for along the search path.
    const QString path = IsBareName(program) ? SystemProgramPath(program) : program;
    if (path.isEmpty())
        return false;
    std::function<void()> idle;
    if (processMessages)
        idle = [&state] { state.HandleMessages(); };
    return StartProgram(path, arguments, wait, idle, 250, end);
}
