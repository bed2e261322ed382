/*
 * Checks the start-up picture window: which picture it loads, how it sizes and paints itself, and
 * how its global reference and timer behave. The fixture points the program folder at a fresh
 * temporary directory, so each test decides what lies beside the program, and clears it again on
 * destruction. WriteBeside drops a file there before the window is built, because the tests expect
 * the window to pick the picture up when it is constructed. Dialogs records any message box, so a
 * failure that should stay silent can be checked.
 */
#include "PictureHelpers.h"

#include "shell/FormSplash.h"
#include "views/Image.h"
#include "support/DialogRecorder.h"
#include "tree/ProgramFolder.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class FormSplashTest : public ::testing::Test {
protected:
    // Each test gets its own empty temporary folder as the program folder, so a picture left by
    // one test never reaches another.
    FormSplashTest() { SetProgramFolder(Dir.path()); }
    ~FormSplashTest() override { SetProgramFolder(QString()); }

    // Writes raw bytes under the given name in the temporary folder; a failed open aborts only
    // this helper, so callers see the failure as a fatal assertion.
    void WriteBeside(const char* name, const std::vector<std::uint8_t>& bytes)
    {
        QFile file(Dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    }

    QTemporaryDir Dir;
    TDialogRecorder Dialogs;
};

TEST_F(FormSplashTest, BuiltInPictureWhenNothingLiesBesideTheProgram)
{
    // Decodes the built-in bytes here as well, so the expected size comes from the picture itself
    // rather than a fixed number.
    const QByteArray builtIn = TFormSplash::BuiltInPicture();
    ASSERT_FALSE(builtIn.isEmpty()) << "the picture is built into the program";
    QImage expected;
    ASSERT_TRUE(DecodeJpeg(reinterpret_cast<const std::uint8_t*>(builtIn.constData()), size_t(builtIn.size()), expected));

    TFormSplash splash;
    // Constructing the window is expected to set the global FormSplash to it.
    EXPECT_EQ(FormSplash, &splash);
    EXPECT_EQ(splash.Image->Bitmap().size(), expected.size());
    EXPECT_EQ(splash.size(), expected.size()) << "the window takes the picture's size";
    EXPECT_EQ(splash.Image->cursor().shape(), Qt::WaitCursor);
    EXPECT_FALSE(splash.Timer->isActive()) << "the start-up enables the timer";
    EXPECT_EQ(splash.Timer->interval(), 2000);
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    splash.show();
    Screenshot(splash, "splash");
}

// Counts the paints of one widget.
class TPaintCounter : public QObject {
public:
    int Paints = 0;
    // Returns false, so every paint still reaches the widget and only the count is added.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++Paints;
        return false;
    }
};

TEST_F(FormSplashTest, ShownAndPaintedAtOnceAndOnlyOnce)
{
    TFormSplash splash;
    TPaintCounter counter;
    splash.Image->installEventFilter(&counter);
    // ShowAndPaint must paint once before any event loop runs; the processEvents that follows
    // proves that no further paint is queued.
    splash.ShowAndPaint();
    EXPECT_TRUE(splash.isVisible());
    EXPECT_EQ(counter.Paints, 1) << "painted before the event loop runs, and only once";
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.Paints, 1) << "nothing left to paint";
}

TEST_F(FormSplashTest, PictureBesideTheProgramTakesPrecedence)
{
    WriteBeside("SPLASH.JPG", JpegBytes(QuarterPicture(64, 32))); // found without regard to case
    TFormSplash splash;
    EXPECT_EQ(splash.size(), QSize(64, 32));
    EXPECT_TRUE(Near(splash.Image->Bitmap().pixel(2, 2), Qt::red));
}

TEST_F(FormSplashTest, UndecodablePictureGivesTinyEmptyWindowSilently)
{
    // Nine bytes that are not a JPEG: the window must end up with a null bitmap, at most 1×1
    // pixels, and no dialog.
    WriteBeside("Splash.jpg", {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'g'});
    TFormSplash splash;
    EXPECT_TRUE(splash.Image->Bitmap().isNull());
    EXPECT_LE(splash.width(), 1);
    EXPECT_LE(splash.height(), 1);
    EXPECT_EQ(Dialogs.Count(), 0);
}

TEST_F(FormSplashTest, TimerReleasesTheWindow)
{
    // QPointer becomes null once the window is deleted, which is how the loop below notices the
    // release.
    QPointer<TFormSplash> splash = new TFormSplash;
    splash->show();
    splash->Timer->setInterval(1);
    splash->Timer->start();
    // Up to 2000 passes, each handling events for at most 5 ms and then the deferred deletions, so
    // the 1 ms timer fires and the window's own release is carried out.
    for (int i = 0; i < 2000 && splash; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(splash.isNull()) << "freed once pending messages are handled";
    EXPECT_EQ(FormSplash, nullptr);
}

TEST_F(FormSplashTest, DestroyingTheWindowClearsTheGlobalReference)
{
    {
        TFormSplash splash;
        // The timer is running when the window goes out of scope; destruction alone must still
        // reset the global.
        splash.Timer->start();
        EXPECT_EQ(FormSplash, &splash);
    }
    EXPECT_EQ(FormSplash, nullptr);
}

} // namespace
