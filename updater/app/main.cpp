// UpdateKestrune: installs the update package it is shipped in into the
// installation of the main program. See updater/UpdateRun.h for the command line.
#include "tree/Dialogs.h"
#include "updater/MainForm.h"

#include <QApplication>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("UpdateKestrune"));
    try {
        TMainForm form(QApplication::arguments().mid(1), QApplication::applicationDirPath());
        // The log also goes to the standard output, where a silent run's
        // caller (a script, an installer) can keep it.
        TUpdateState& state = form.State();
        state.Log = [window = state.Log](const QString& text, int position) {
            window(text, position);
            std::fputs((text.toLocal8Bit() + '\n').constData(), stdout);
            std::fflush(stdout);
        };
        form.show();
        return QApplication::exec();
    } catch (const std::exception& error) {
        // A silent run has nobody to close the box.
        if (QApplication::arguments().mid(1).contains(QStringLiteral("/silent")))
            std::fprintf(stderr, "%s\n", error.what());
        else
            ShowMessageBox("UpdateKestrune", error.what(), QMessageBox::Critical, QMessageBox::Ok);
        return 1;
    }
}
