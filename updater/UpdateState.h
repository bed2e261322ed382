// The state of one run of the update utility, shared by its steps: where the
// package and the installation are, what the command line asked for, and the
// two dates the date rule compared last. The steps write their log lines and
// ask their questions through it, so that they run the same under the window
// and in tests.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

struct TUpdateState {
    // The folder of the utility's own file, ending in "/"; empty when the
    // program cannot tell where it is (its path is too long).
    QString PackageFolder;
    // The installation folder ending in "/", or empty while none is known.
    QString InstallFolder;
    // "/path:" gave the installation folder.
    bool PathGiven = false;
    // "/all": the package installer runs whatever the versions.
    bool All = false;
    // "/silent": no driver check, no completion box, the program ends by itself.
    bool Silent = false;
    // The command-line arguments after the program's name.
    QStringList Arguments;

    // The installed and the package file's dates, as the date rule read them last.
    QString CurrentDate;
    QString PackageDate;
    // Log lines naming a document whose date was not read for its size.
    QStringList DateNotes;

    // Steps of this run left undone: a package entry that is not a regular
    // file, a copy that failed, and in a silent run every question nobody was
    // there to answer (the installed file is kept). The run then does not
    // count as done.
    int LeftUndone = 0;

    // ---- Connections to the window (all optional) ----------------------------

    // A log line; position 0..100 moves the progress bar, -1 leaves it.
    std::function<void(const QString& text, int position)> Log;
    // The hourglass cursor on (true) or off.
    std::function<void(bool busy)> Busy;
    // Brings the utility's window to the front.
    std::function<void()> BringToFront;
    // Lets pending window messages be handled (while waiting for programs).
    std::function<void()> ProcessMessages;

    // ---- Settings that tests change ---------------------------------------------

    // How long a found driver library stays loaded before it is let go.
    int DriverProbeMs = 1000;

    // Appends a log line (see Log).
    void AddLog(const QString& text, int position = -1) const;
    // Logs why a step was left undone and counts it (LeftUndone).
    void LeaveUndone(const QString& reason);
    void SetBusy(bool busy) const;
    void HandleMessages() const;
};
