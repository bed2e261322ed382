// The progress window: range mapping, clamping, keeping the message, and
// processing window events only when something changed.
#include "modules/FormProgress.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace {

class FormProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Form = std::make_unique<TFormProgress>("Flash", "Start");
        Form->ProcessEvents = [this] { ++Processed; };
    }
    std::unique_ptr<TFormProgress> Form;
    int Processed = 0;
};

TEST_F(FormProgressTest, NewWindow)
{
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(Form->windowTitle(), "Flash");
    EXPECT_EQ(Form->Message(), "Start");
    EXPECT_EQ(Form->Position(), 0);
    EXPECT_EQ(Form->From(), 0);
    EXPECT_EQ(Form->To(), 100);
    TFormProgress untitled("", "");
    EXPECT_EQ(untitled.windowTitle(), "Progress");
}

TEST_F(FormProgressTest, StepMapsPercentOntoTheRange)
{
    struct TCase {
        int From, To, Percent, Expected;
    };
    const TCase cases[] = {
        {20, 60, 50, 40}, {0, 100, 33, 33}, {10, 20, 99, 19}, // integer division truncates
        {0, 100, 150, 100}, {0, 100, -10, 0},                 // clamped, never stale
        {50, 10, 50, 30},                                     // a falling range
    };
    for (const auto& c : cases) {
        Form->SetRange(c.From, c.To);
        Form->Step(c.Percent, "");
        EXPECT_EQ(Form->Position(), c.Expected) << c.From << ".." << c.To << " " << c.Percent;
        EXPECT_EQ(Form->Message(), "Start"); // an empty message keeps the current one
    }
}

TEST_F(FormProgressTest, SetRange)
{
    Form->Step(70, "");
    ASSERT_EQ(Form->Position(), 70);
    Form->SetRange(-1, 50);
    Form->SetRange(10, -1);
    EXPECT_EQ(Form->From(), 0);
    EXPECT_EQ(Form->To(), 100);
    EXPECT_EQ(Form->Position(), 70);
    // A new range moves the bar to its start at once.
    Form->SetRange(20, 60);
    EXPECT_EQ(Form->From(), 20);
    EXPECT_EQ(Form->To(), 60);
    EXPECT_EQ(Form->Position(), 20);
    // The same range again does not step.
    Form->Step(50, "");
    Form->SetRange(20, 60);
    EXPECT_EQ(Form->Position(), 40);
}

TEST_F(FormProgressTest, EventsAreProcessedOnlyOnChange)
{
    Form->Step(10, "Erasing");
    EXPECT_EQ(Processed, 1);
    Form->Step(10, "Erasing");
    Form->Step(10, "");
    EXPECT_EQ(Processed, 1);
    Form->Step(10, "Writing");
    EXPECT_EQ(Processed, 2);
    EXPECT_EQ(Form->Message(), "Writing");
    Form->Step(11, "");
    EXPECT_EQ(Processed, 3);
}

TEST_F(FormProgressTest, MessageIsPlainText)
{
    Form->Step(5, "<b>x</b> \xB0" "C");
    EXPECT_EQ(Form->Message(), "<b>x</b> \xB0" "C");
}

// The offscreen platform draws no window frame: the picture gets a title
// strip of its own so that the caption shows.
bool SaveWithTitle(QWidget& window, const QString& path)
{
    const QPixmap body = window.grab();
    const int strip = 26;
    QImage image(body.width(), body.height() + strip, QImage::Format_ARGB32);
    image.fill(QColor(0xD8, 0xD8, 0xD8));
    QPainter painter(&image);
    painter.drawText(QRect(8, 0, body.width() - 16, strip), Qt::AlignVCenter | Qt::AlignLeft, window.windowTitle());
    painter.drawPixmap(0, strip, body);
    painter.end();
    return image.save(path);
}

TEST(FormProgressShot, TitleMessageAndHalfRange)
{
    const QByteArray dir = qgetenv("KESTRUNE_SCREENSHOT_DIR");
    TFormProgress form("Firmware update", "Erasing flash memory, please wait...");
    form.SetRange(0, 100);
    form.Step(50, "");
    EXPECT_EQ(form.Position(), 50);
    if (!dir.isEmpty()) {
        EXPECT_TRUE(SaveWithTitle(form, QDir(QString::fromLocal8Bit(dir)).filePath("form-progress.png")));
    }
}

// Opened by a service that a modal dialog started (the firmware update),
// the window belongs to that dialog's window: the window manager keeps it in
// front of the dialog and the dialog's modality does not block it. When the
// dialog goes first, the window stays.
TEST(FormProgressOverModal, StaysInFrontOfTheModalDialogItWasOpenedFrom)
{
    QMainWindow main;
    main.show();
    QDialog dialog(&main);
    QWindow* dialogWindow = nullptr;
    QWindow* over = nullptr;
    std::unique_ptr<TFormProgress> progress;
    QTimer::singleShot(0, &dialog, [&] {
        dialogWindow = dialog.windowHandle();
        progress = std::make_unique<TFormProgress>("Firmware update", "Sending");
        over = progress->windowHandle()->transientParent();
        dialog.reject();
    });
    dialog.exec();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->parentWidget(), &main);
    EXPECT_EQ(over, dialogWindow);
    EXPECT_TRUE(progress->isVisible());
    // Without a modal dialog: the main window's, as always.
    TFormProgress plain("Download", "");
    EXPECT_EQ(plain.windowHandle()->transientParent(), main.windowHandle());
}

} // namespace
