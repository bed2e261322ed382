#include "shell/FormTopMessage.h"

#include "tree/TextCodec.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

TFormTopMessage::TFormTopMessage(QWidget* mainForm) : QWidget(nullptr, Qt::FramelessWindowHint), FMainForm(mainForm)
{
    setObjectName("FormTopMessage");
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FPanel = new QFrame(this);
    FPanel->setObjectName("Panel");
    FPanel->setFrameShape(QFrame::Panel);
    FPanel->setFrameShadow(QFrame::Sunken);
    FPanel->setLineWidth(2);
    layout->addWidget(FPanel);
    auto* inner = new QVBoxLayout(FPanel);
    inner->setContentsMargins(2, 2, 2, 2);
    FLabel = new QLabel(FPanel);
    FLabel->setObjectName("Label");
    FLabel->setAlignment(Qt::AlignCenter);
    FLabel->setWordWrap(true);
    FLabel->setTextFormat(Qt::PlainText);
    // The window takes the size ShowText gives it, whatever the text needs.
    FLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    FLabel->setMinimumSize(1, 1);
    QFont font = FLabel->font();
    font.setPixelSize(32);
    FLabel->setFont(font);
    inner->addWidget(FLabel);
}

QSize TFormTopMessage::SizeFor(const QString& text) const
{
    // Measured at size 24, not with the label's own 32 pixels: a long text
    // wraps into the two lines the window leaves it.
    QFont font = FLabel->font();
    font.setPointSize(24);
    const QFontMetrics metrics(font);
    const int w = metrics.horizontalAdvance(text) + 15;
    const int h = metrics.height() + 10;
    if (20 * h < w)
        return QSize(w / 2 + 30, 2 * h);
    return QSize(w, h);
}

void TFormTopMessage::CentreOnMainForm()
{
    QRect area;
    if (FMainForm)
        area = FMainForm->frameGeometry();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
}

void TFormTopMessage::ShowText(const std::string& text, bool stayOnTop)
{
    const QString shown = ToQt(text);
    if (FLabel->text() == shown)
        return;
    resize(SizeFor(shown));
    CentreOnMainForm();
    FLabel->setText(shown);
    const Qt::WindowFlags flags = Qt::FramelessWindowHint | (stayOnTop ? Qt::WindowStaysOnTopHint : Qt::WindowFlags());
    if (windowFlags() != flags)
        setWindowFlags(flags); // hides the window
    show();
    // The caller blocks the event loop next: paint now. A window never exposed
    // does not paint on repaint() alone, hence one pass of the queue.
    repaint();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TFormTopMessage::paintEvent(QPaintEvent* event)
{
    ++FPaintCount;
    QWidget::paintEvent(event);
}

void ShowTopMessage(QWidget* mainForm, const std::string& text)
{
    static QPointer<TFormTopMessage> notice;
    if (!qApp || QThread::currentThread() != qApp->thread())
        return;
    if (text.empty()) {
        delete notice.data();
        return;
    }
    if (!notice)
        notice = new TFormTopMessage(mainForm);
    notice->ShowText(text, true);
}
