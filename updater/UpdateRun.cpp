#include "updater/UpdateRun.h"

#include "tree/Dialogs.h"
#include "tree/FileList.h"
#include "tree/FileLookup.h"
#include "tree/TextCodec.h"
#include "updater/InstallFolder.h"
#include "updater/InstallHandle.h"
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

QString LeftUndoneText(int count)
{
    return count == 1 ? QStringLiteral("Update not completed: 1 step was left undone. The log says which.")
                      : QStringLiteral("Update not completed: %1 steps were left undone. The log says which.").arg(count);
}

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
    if (packageFolder.isEmpty())
        return QString();
    TFileList list;
    list.Search(FromQt(PackageFilesFolder(packageFolder)), "KESTRUNE *.exe");
    return ToQt(list.Latest(true));
}

bool RunUpdate(TUpdateState& state)
{
    if (!state.PathGiven)
        state.InstallFolder = FindInstallDir();
    else if (!FolderExistsNoCase(state.InstallFolder))
        state.InstallFolder.clear(); // a folder that does not exist is no installation: nothing goes there
    const QString installer = FindPackageInstaller(state.PackageFolder);
    state.LeftUndone = 0;
    state.SetBusy(true);

    bool installed = true;
    if (!installer.isEmpty()) {
        state.AddLog(QStringLiteral("Verifing KESTRUNE Installation..."), 0);
        installed = InstallOrUpgrade(state, installer);
        state.InstallFolder = FindInstallDir();
        if (installed)
            state.AddLog(QStringLiteral("  Ok"));
    }

    if (!state.InstallFolder.isEmpty()) {
        // The installation folder is opened once, here, for every step that
        // writes in it: a folder exchanged for a link meanwhile cannot lead
        // one step elsewhere than another.
        const TInstallationHandle installation(state.InstallFolder);
        state.AddLog(QStringLiteral("Updating Files..."), 90);
        UpdateFiles(state, installation);
        state.AddLog(QStringLiteral("  Ok"));
        if (!state.Silent) {
            state.AddLog(QStringLiteral("Checking drivers..."));
            CheckDrivers(state, installation);
            state.AddLog(QStringLiteral("  Ok"));
        }
        state.AddLog(QStringLiteral("Removing obsoletes file..."), 95);
        RemoveObsoleteFiles(state, installation);
        state.AddLog(QStringLiteral("  Ok"));
        state.SetBusy(false);
        // A failed installation, or a step left undone, is never reported as
        // a completed update: whoever reads the log, or the exit code of a
        // silent run, knows to look.
        const bool done = installed && state.LeftUndone == 0;
        state.AddLog(done ? QStringLiteral("Done") : QStringLiteral("Error"), 100);
        // The box at the end says what the log says.
        if (!state.Silent) {
            if (state.BringToFront)
                state.BringToFront();
            if (!installed)
                ShowError("KESTRUNE installation failed.");
            else if (done)
                ShowMessageBox("Completed", "Update completed", QMessageBox::NoIcon, QMessageBox::Ok);
            else
                ShowError(FromQt(LeftUndoneText(state.LeftUndone)));
        }
        return done;
    }

    state.SetBusy(false);
    // A silent run has nobody to close a box: it would never end.
    if (!state.Silent)
        ShowError("Cannot find KESTRUNE installation.");
    state.AddLog(QStringLiteral("Cannot find KESTRUNE installation."));
    return false;
}
