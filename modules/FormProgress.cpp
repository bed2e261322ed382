#include "modules/FormProgress.h"

#include "tree/TextCodec.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWindow>

namespace {

QWidget* MainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w))
            return w;
    return nullptr;
}

} // namespace

TFormProgress::TFormProgress(const std::string& caption, const std::string& message, QWidget* owner)
    : QDialog(owner ? owner : MainWindow(),
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    SetCaption(caption);
    setModal(false);

    FMessage = new QLabel(ToQt(message), this);
    FMessage->setTextFormat(Qt::PlainText);
    FMessage->setWordWrap(true);
    FMessage->setMinimumHeight(FMessage->fontMetrics().height() * 2);

    FProgressBar = new QProgressBar(this);
    FProgressBar->setRange(0, 100);
    FProgressBar->setValue(0);
    FProgressBar->setTextVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FMessage);
    layout->addWidget(FProgressBar);
    setFixedWidth(360);
    adjustSize();

    // The pending events run without user input: the caller keeps the main
    // thread busy, and a click must not start another command meanwhile.
    ProcessEvents = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    StayOverModalWindow();
    show();
}

void TFormProgress::StayOverModalWindow()
{
    // A service started from a modal dialog (the firmware update) opens the
    // window while that dialog is up: belonging to the main window only, the
    // window manager stacks it under the dialog, and the modal dialog blocks
    // it. Made the dialog's own window (not its child widget, which would
    // die with a dialog that closes first), it stays in front of it.
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == this || !modal->isVisible())
        return;
    winId();
    if (QWindow* over = modal->windowHandle())
        windowHandle()->setTransientParent(over);
}

TFormProgress::~TFormProgress() = default;

void TFormProgress::SetRange(int from, int to)
{
    if (from < 0 || to < 0)
        return;
    if (from == FFrom && to == FTo)
        return;
    FFrom = from;
    FTo = to;
    Step(0, std::string());
}

void TFormProgress::Step(int percent, const std::string& message)
{
    const QString text = message.empty() ? FMessage->text() : ToQt(message);
    raise();
    activateWindow();
    long long position = FFrom + static_cast<long long>(percent) * (FTo - FFrom) / 100;
    // The bar ignores values outside its range: clamp instead of leaving it stale.
    if (position < 0)
        position = 0;
    if (position > 100)
        position = 100;
    if (position == FProgressBar->value() && text == FMessage->text())
        return;
    FMessage->setText(text);
    FProgressBar->setValue(static_cast<int>(position));
    if (ProcessEvents)
        ProcessEvents();
}

void TFormProgress::SetCaption(const std::string& caption)
{
    setWindowTitle(caption.empty() ? QStringLiteral("Progress") : ToQt(caption));
}

int TFormProgress::Position() const
{
    return FProgressBar->value();
}

std::string TFormProgress::Message() const
{
    return FromQt(FMessage->text());
}
