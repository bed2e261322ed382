#include "updater/UpdateRun.h"

#include "tree/Dialogs.h"
#include "tree/FileList.h"
#include "tree/FileLookup.h"
#include "tree/TextCodec.h"
#include "updater/InstallFolder.h"
#include "updater/PackageFiles.h"
#include "updater/UpdateState.h"

#include <QDir>

namespace {

// The folder of "/path:": quotes around it removed, absolute, spelled as on
// disk where it exists, ending in "/".
QString ArgumentFolder(QString folder)
{
    if (folder.startsWith(QLatin1Char('"'))) {
        folder.remove(0, 1);
        if (folder.endsWith(QLatin1Char('"')))
            folder.chop(1);
    }
    if (folder.isEmpty())
        return QString();
    if (!QDir::isAbsolutePath(folder) && !folder.startsWith(QLatin1Char('\\')))
        folder = QDir::current().absoluteFilePath(folder);
    folder = FindPathNoCase(folder);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace

void ReadArguments(TUpdateState& state, const QStringList& arguments)
{
    state.All = false;
    state.Silent = false;
    state.PathGiven = false;
    state.InstallFolder.clear();
    state.Arguments = arguments;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("/all")) {
            state.All = true;
        } else if (argument == QLatin1String("/silent")) {
            state.Silent = true;
        } else if (argument.startsWith(QLatin1String("/path:"))) {
            // An empty folder names none (never the root folder).
            state.InstallFolder = ArgumentFolder(argument.mid(6));
            state.PathGiven = !state.InstallFolder.isEmpty();
        }
    }
}

QString FindPackageInstaller(const QString& packageFolder)
{
    TFileList list;
    list.Search(FromQt(PackageFilesFolder(packageFolder)), "KESTRUNE *.exe");
    return ToQt(list.Latest(true));
}

bool RunUpdate(TUpdateState& state)
{
    if (!state.PathGiven)
        state.InstallFolder = FindInstallDir();
    const QString installer = FindPackageInstaller(state.PackageFolder);
    state.SetBusy(true);

    if (!installer.isEmpty()) {
        state.AddLog(QStringLiteral("Verifing KESTRUNE Installation..."), 0);
        InstallOrUpgrade(state, installer);
        state.InstallFolder = FindInstallDir();
        state.AddLog(QStringLiteral("  Ok"));
    }

    if (!state.InstallFolder.isEmpty()) {
        state.AddLog(QStringLiteral("Updating Files..."), 90);
        UpdateFiles(state);
        state.AddLog(QStringLiteral("  Ok"));
        if (!state.Silent) {
            state.AddLog(QStringLiteral("Checking drivers..."));
            CheckDrivers(state);
            state.AddLog(QStringLiteral("  Ok"));
        }
        state.AddLog(QStringLiteral("Removing obsoletes file..."), 95);
        RemoveObsoleteFiles(state);
        state.AddLog(QStringLiteral("  Ok"));
        state.SetBusy(false);
        state.AddLog(QStringLiteral("Done"), 100);
        if (!state.Silent) {
            if (state.BringToFront)
                state.BringToFront();
            ShowMessageBox("Completed", "Update completed", QMessageBox::NoIcon, QMessageBox::Ok);
        }
        return true;
    }

    state.SetBusy(false);
    ShowError("Cannot find KESTRUNE installation.");
    state.AddLog(QStringLiteral("Cannot find KESTRUNE installation."));
    return false;
}
