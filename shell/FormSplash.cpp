/*
 * Builds the splash window. The constructor loads Splash.jpg, found beside the program whatever
 * the case of its name, or else the built-in resource picture, through an image loader, then fixes
 * the window to the picture's size. showEvent centres the window on the primary screen's available
 * area, and ShowAndPaint shows and paints it before the start-up blocks the event loop. The
 * timer's first tick stops the timer, clears the global pointer and schedules the window's
 * deletion.
 */
#include "shell/FormSplash.h"

#include "views/Image.h"
#include "views/ImageLoader.h"
#include "tree/FileLookup.h"
#include "tree/ProgramFolder.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

// The constructor sets this, and the destructor or the timer tick clears it, but only while it
// still points at that window.
TFormSplash* FormSplash = nullptr;

QByteArray TFormSplash::BuiltInPicture()
{
    QFile resource(QStringLiteral(":/SplashJpg"));
    if (!resource.open(QIODevice::ReadOnly))
        return {};
    return resource.readAll();
}

TFormSplash::TFormSplash(QWidget* owner)
    : QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FormSplash"));
    Image = new TImage(this);
    Image->move(0, 0);
    Image->SetStretch(true);
    Image->SetAutoSize(true);
    Image->setCursor(Qt::WaitCursor);

    Timer = new QTimer(this);
    // The timer repeats, but TimerTimer stops it on the first tick, so the window is released
    // once, 2 seconds after the timer is started.
    Timer->setInterval(2000);
    Timer->setSingleShot(false);
    connect(Timer, &QTimer::timeout, this, &TFormSplash::TimerTimer);

    TImageLoader loader(Image);
    const QString file = ProgramPath(QStringLiteral("Splash.jpg"));
    if (FileExistsNoCase(file)) {
        // An unreadable picture leaves the splash empty.
        QFile picture(FindPathNoCase(file));
        if (picture.open(QIODevice::ReadOnly)) {
            const QByteArray data = picture.readAll();
            TMemoryStream bytes;
            if (!data.isEmpty())
                bytes.WriteBuffer(data.constData(), data.size());
            loader.LoadFromStream(bytes, "jpg", false);
        }
    } else {
        const QByteArray builtIn = BuiltInPicture();
        if (!builtIn.isEmpty()) {
            TMemoryStream bytes;
            bytes.WriteBuffer(builtIn.constData(), builtIn.size());
            loader.LoadFromStream(bytes, "jpg", false);
        }
    }
    // With no picture loaded, the window is kept at 1 by 1 pixel rather than at zero size.
    const QSize size = Image->Bitmap().isNull() ? QSize(1, 1) : Image->Bitmap().size();
    setFixedSize(size);
    FormSplash = this;
}

TFormSplash::~TFormSplash()
{
    Timer->stop();
    if (FormSplash == this)
        FormSplash = nullptr;
}

void TFormSplash::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TFormSplash::ShowAndPaint()
{
    show();
    // A window not yet exposed (its exposure not yet handled) was not painted
    // by the show; a mapped one was, and a repaint drew the same picture again.
    if (!testAttribute(Qt::WA_Mapped))
        repaint();
}

void TFormSplash::TimerTimer()
{
    Timer->stop();
    if (FormSplash == this)
        FormSplash = nullptr;
    deleteLater();
}
