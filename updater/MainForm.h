// The update utility's one window: the log of the run above a progress bar.
// The run starts by itself 100 ms after the window is made, once.
#pragma once

#include "updater/UpdateState.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class QPlainTextEdit;
class QProgressBar;
class QTimer;

class TMainForm : public QWidget {
    Q_OBJECT
public:
    // `arguments`: the command line without the program's name;
    // `packageFolder`: the folder of the utility's own file.
    TMainForm(const QStringList& arguments, const QString& packageFolder, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Appends one line to the log; a position of 0 or more moves the progress bar.
    void AddLog(const QString& text, int position = -1);

    TUpdateState& State() { return FState; }
    bool Finished() const { return FFinished; }
    bool Result() const { return FResult; }

    // Ends the application after a silent run, with the exit code 0 when the
    // run succeeded and 1 when it did not (tests replace it).
    std::function<void()> Quit;
    // How long a silent run waits before the application ends.
    int SilentEndMs = 1000;

    QPlainTextEdit* Memo = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QTimer* Timer = nullptr;

private slots:
    void TimerTimer();

private:
    void SetBusy(bool busy);

    TUpdateState FState;
    QStringList FArguments;
    bool FBusy = false;
    bool FFinished = false;
    bool FResult = false;
};
