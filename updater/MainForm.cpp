/*
 * Builds the updater's fixed-size window, a read-only unwrapped log above a 0–100 progress bar,
 * and wires the update state's callbacks (log, busy cursor, raise, event pumping) to it. A 100 ms
 * timer fires once, reads the command line into that state and runs the update. A silent run keeps
 * processing events for SilentEndMs and then calls Quit. SetBusy changes the application's
 * override cursor only when the busy state changes, and the destructor clears it.
 */
#include "updater/MainForm.h"

#include "updater/UpdateRun.h"

#include "tree/Pictures.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// "Courier", or the system's fixed-pitch font where there is no Courier.
QFont LogFont()
{
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::TypeWriter, QFont::PreferMatch);
    font.setFixedPitch(true);
    // If the requested face is proportional, the system's fixed font replaces it so the log's
    // columns line up.
    if (!QFontInfo(font).fixedPitch())
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    return font;
}

} // namespace

TMainForm::TMainForm(const QStringList& arguments, const QString& packageFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      FArguments(arguments)
{
    setObjectName(QStringLiteral("TMainForm"));
    setWindowTitle(QStringLiteral("KESTRUNE Update Manager"));
    setWindowIcon(ApplicationIcon());
    setFixedSize(383, 391);

    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    Memo->setFont(LogFont());
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    QPalette palette = Memo->palette();
    // Base is the area behind the text; it takes the button colour.
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    Memo->setPalette(palette);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    ProgressBar->setFixedHeight(24);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Memo, 1);
    layout->addWidget(ProgressBar);

    // No folder (the program's own path is longer than the system takes, and
    // Qt cannot tell where it is) stays none: "" + "/" would make the file
    // system's root the package.
    FState.PackageFolder = packageFolder.isEmpty() || packageFolder.endsWith(QLatin1Char('/'))
                               ? packageFolder
                               : packageFolder + QLatin1Char('/');
    // FState is a member, so these captures of this cannot outlive the form.
    FState.Log = [this](const QString& text, int position) { AddLog(text, position); };
    FState.Busy = [this](bool busy) { SetBusy(busy); };
    FState.BringToFront = [this] {
        raise();
        activateWindow();
    };
    FState.ProcessMessages = [] { QCoreApplication::processEvents(); };

    // A silent run tells whoever started it how it went: 0 done, 1 not.
    Quit = [this] {
        close();
        QCoreApplication::exit(FResult ? 0 : 1);
    };

    // Centred on the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    Timer = new QTimer(this);
    Timer->setInterval(100);
    connect(Timer, &QTimer::timeout, this, &TMainForm::TimerTimer);
    Timer->start();
}

TMainForm::~TMainForm()
{
    // Without this, a wait cursor set by a run would stay on the application after the window is
    // gone.
    SetBusy(false);
}

void TMainForm::AddLog(const QString& text, int position)
{
    Memo->appendPlainText(text);
    // Scrolling to the maximum keeps the newest line in view.
    Memo->verticalScrollBar()->setValue(Memo->verticalScrollBar()->maximum());
    // The default of -1 leaves the bar where it is.
    if (position >= 0)
        ProgressBar->setValue(position);
}

void TMainForm::SetBusy(bool busy)
{
    // Qt stacks override cursors, and each set needs one restore; the guard keeps repeated calls
    // from pushing twice.
    if (busy == FBusy)
        return;
    FBusy = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TMainForm::TimerTimer()
{
    SetBusy(true);
    // RunUpdate pumps events through ProcessMessages, so a timer still running would fire again
    // and start a nested run.
    Timer->stop(); // the run happens once

    ReadArguments(FState, FArguments);
    FResult = RunUpdate(FState);

    if (FState.Silent) {
        QCoreApplication::processEvents();
        const QDeadlineTimer until(SilentEndMs);
        // With SilentEndMs at 1000, this loop makes about 100 passes of 10 ms, and the window
        // repaints throughout.
        while (!until.hasExpired()) {
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
        SetBusy(false);
        FFinished = true;
        // Quit may be emptied, and then only Finished and Result report the end.
        if (Quit)
            Quit();
        return;
    }
    SetBusy(false);
    FFinished = true;
}
