/*
 * Checks the picture viewer: loading, the zoom list and zoom tools, fitting, dragging, and opening
 * and saving through file dialogs. The fixture shows a 640×480 viewer holding a 400×200 picture,
 * and Show encodes any picture as JPEG into a memory stream before passing it to ShowImage. Zoom
 * is read from the loader, while the list text and the picture widget's size show the zoom on
 * screen; the scroll bars show where the view sits. Dialogs stands in for the file dialogs and
 * message boxes, and records each one, so tests can choose files and count messages.
 */
#include "PictureHelpers.h"

#include "shell/FormViewer.h"
#include "views/Image.h"
#include "support/DialogRecorder.h"
#include "support/EventLoop.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class FormViewerTest : public ::testing::Test {
protected:
    FormViewerTest()
    {
        Viewer.resize(640, 480);
        Viewer.show();
        Show(QuarterPicture(400, 200));
    }

    // Open and Save are offered only when allowOpenSave is true, and each call replaces the
    // picture being shown.
    void Show(const QImage& picture, bool allowOpenSave = false)
    {
        TMemoryStream bytes;
        Fill(bytes, JpegBytes(picture));
        Viewer.ShowImage(bytes, "jpg", allowOpenSave);
    }
    QString Ratio() const { return Viewer.ComboBoxRatio->currentText(); }
    double Zoom() { return Viewer.Loader().Zoom(); }
    QScrollBar* HBar() const { return Viewer.ScrollBox->horizontalScrollBar(); }
    QScrollBar* VBar() const { return Viewer.ScrollBox->verticalScrollBar(); }

    TDialogRecorder Dialogs;
    TFormViewer Viewer;
};

TEST_F(FormViewerTest, ShowsPictureAtFullSizeWithOpenAndSaveOnlyWhenAllowed)
{
    EXPECT_EQ(Viewer.windowTitle(), "Viewer");
    EXPECT_EQ(Viewer.Image->size(), QSize(400, 200));
    EXPECT_EQ(Ratio(), "100%");
    EXPECT_FALSE(Viewer.ActionOpen->isVisible());
    EXPECT_FALSE(Viewer.ActionSave->isVisible());
    // Print stays hidden even when Open and Save are allowed.
    EXPECT_FALSE(Viewer.ActionPrint->isVisible());
    Show(QuarterPicture(), true);
    EXPECT_TRUE(Viewer.ActionOpen->isVisible());
    EXPECT_TRUE(Viewer.ActionSave->isVisible());
    // Smaller than the view: centred.
    const QRect shown = Viewer.Image->geometry();
    const QSize view = Viewer.ScrollBox->viewport()->size();
    EXPECT_NEAR(shown.center().x(), view.width() / 2, 1);
    EXPECT_NEAR(shown.center().y(), view.height() / 2, 1);
    Screenshot(Viewer, "viewer");
}

TEST_F(FormViewerTest, UndecodablePictureLeavesEmptyElement)
{
    TMemoryStream bytes;
    Fill(bytes, {'x', 'y', 'z'});
    Viewer.ShowImage(bytes, "jpg", true);
    // Bytes that do not decode leave a 0×0 picture with no message, and the fit commands keep it
    // 0×0.
    EXPECT_EQ(Viewer.Image->size(), QSize(0, 0));
    EXPECT_EQ(Dialogs.Count(), 0);
    // The fit commands have nothing to fit.
    Viewer.ActionAdjustExecute();
    Viewer.ActionAdjustWidthExecute();
    EXPECT_EQ(Viewer.Image->size(), QSize(0, 0));
}

TEST_F(FormViewerTest, ZoomToolsStepThroughListAndStopAtItsEnds)
{
    Viewer.ActionZoomInExecute();
    const QPoint centre(10, 10);
    // Twelve clicks are more than the list needs to reach its top, so the zoom stops at 800%:
    // 400×200 becomes 3200×1600.
    for (int i = 0; i < 12; ++i)
        Viewer.ImageMouseDown(Qt::LeftButton, centre);
    EXPECT_EQ(Ratio(), "800%");
    EXPECT_DOUBLE_EQ(Zoom(), 8.0);
    EXPECT_EQ(Viewer.Image->size(), QSize(3200, 1600));

    Viewer.ActionZoomOutExecute();
    EXPECT_FALSE(Viewer.ActionZoomIn->isChecked());
    // Fifteen clicks with zoom-out stop at the lowest entry, 10%, giving 40×20.
    for (int i = 0; i < 15; ++i)
        Viewer.ImageMouseDown(Qt::LeftButton, centre);
    EXPECT_EQ(Ratio(), "10%");
    EXPECT_EQ(Viewer.Image->size(), QSize(40, 20));

    // Without a zoom tool a click does nothing.
    Viewer.ActionZoomOutExecute();
    Viewer.ImageMouseDown(Qt::LeftButton, centre);
    EXPECT_EQ(Ratio(), "10%");
}

TEST_F(FormViewerTest, ZoomInKeepsClickedPointInTheMiddle)
{
    Show(QuarterPicture(2000, 1000));
    Viewer.ActionZoomInExecute();
    // At 125% the clicked point (1000, 600) lies at (1250, 750), and the view scrolls so that
    // point is at the viewport's centre.
    Viewer.ImageMouseDown(Qt::LeftButton, QPoint(1000, 600)); // 125 %
    const QSize client = Viewer.ScrollBox->viewport()->size();
    EXPECT_EQ(Ratio(), "125%");
    EXPECT_EQ(HBar()->value(), 1250 - client.width() / 2);
    EXPECT_EQ(VBar()->value(), 750 - client.height() / 2);
    // A point in the first half of the view scrolls to the start.
    Viewer.ImageMouseDown(Qt::LeftButton, QPoint(5, 5));
    EXPECT_EQ(HBar()->value(), 0);
    EXPECT_EQ(VBar()->value(), 0);
}

TEST_F(FormViewerTest, RightClickFitsAndReturnsToFullSize)
{
    Show(QuarterPicture(2000, 1000));
    Viewer.ImageMouseDown(Qt::RightButton, QPoint(1, 1));
    // The fit is the smaller of two whole-percent ratios after taking 10 pixels off each side. For
    // a 600×400 box this is min((60000−1000)/2000, (40000−1000)/1000) = min(29, 39) = 29, so the
    // zoom is 0.29.
    const int expected = std::min((Viewer.ScrollBox->width() * 100 - 1000) / 2000, (Viewer.ScrollBox->height() * 100 - 1000) / 1000);
    EXPECT_DOUBLE_EQ(Zoom(), expected / 100.0);
    EXPECT_EQ(Viewer.ComboBoxRatio->currentIndex(), -1) << "a fit chooses no entry";
    EXPECT_LE(Viewer.Image->width(), Viewer.ScrollBox->width());

    // A second right click goes from a fit back to 100%.
    Viewer.ImageMouseDown(Qt::RightButton, QPoint(1, 1));
    EXPECT_DOUBLE_EQ(Zoom(), 1.0);
    EXPECT_EQ(Ratio(), "100%");
    EXPECT_EQ(Viewer.Image->size(), QSize(2000, 1000));
}

TEST_F(FormViewerTest, FitWidthLeavesRoomForScrollBar)
{
    Show(QuarterPicture(1000, 3000));
    Viewer.ActionAdjustWidthExecute();
    // A width fit keeps 15 pixels for the scroll bar and rounds down to whole percents; a
    // 600-pixel box gives (60000−1500)/1000 = 58, so the zoom is 0.58.
    EXPECT_DOUBLE_EQ(Zoom(), ((Viewer.ScrollBox->width() * 100 - 1500) / 1000) / 100.0);
    // After a fit, zoom in steps to the next entry above the zoom shown.
    Viewer.ActionZoomInExecute();
    const double fitted = Zoom() * 100;
    // After a fit no list entry is chosen; zooming in must land on an entry above the fitted zoom.
    Viewer.ImageMouseDown(Qt::LeftButton, QPoint(0, 0));
    EXPECT_GT(Zoom() * 100, fitted);
    EXPECT_NE(Viewer.ComboBoxRatio->currentIndex(), -1);
}

TEST_F(FormViewerTest, ZoomListTextIsAppliedOnChangeAndEnter)
{
    struct Case {
        const char* text;
        double zoom;
    } cases[] = {{"250%", 2.5}, {"40", 0.4}, {"0%", 0.4}, {"abc", 0.4}, {"-5%", 0.4}, {"%60", 0.6}, {"12.5%", 0.6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Viewer.ComboBoxRatio->setEditText(QString::fromLatin1(c.text));
        EXPECT_DOUBLE_EQ(Zoom(), c.zoom);
    }
    Viewer.ComboBoxRatio->lineEdit()->setFocus();
    Viewer.ComboBoxRatio->setCurrentIndex(0); // picking an entry applies it
    EXPECT_DOUBLE_EQ(Zoom(), 0.1);
    // The zoom is changed behind the list's back, so Enter must reapply the 10% text still shown.
    Viewer.Loader().SetZoom(1.0);
    QTest::keyClick(Viewer.ComboBoxRatio->lineEdit(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(Zoom(), 0.1) << "Enter applies the text shown";
    EXPECT_TRUE(Viewer.isVisible()) << "Enter in the list does not close the window";
}

TEST_F(FormViewerTest, ToolsAreExclusiveAndSetCursor)
{
    // The tools are exclusive: checking one unchecks the others, and running the checked tool
    // again unchecks it and brings back the arrow cursor.
    Viewer.ActionMoveExecute();
    EXPECT_TRUE(Viewer.ActionMove->isChecked());
    Viewer.ActionZoomInExecute();
    EXPECT_FALSE(Viewer.ActionMove->isChecked());
    EXPECT_TRUE(Viewer.ActionZoomIn->isChecked());
    EXPECT_FALSE(Viewer.Image->cursor().pixmap().isNull()) << "the zoom-in cursor";
    Viewer.ActionZoomInExecute();
    EXPECT_FALSE(Viewer.ActionZoomIn->isChecked());
    EXPECT_EQ(Viewer.Image->cursor().shape(), Qt::ArrowCursor);
    // Clicking the tool in the tool bar toggles it once.
    Viewer.ActionZoomOut->trigger();
    EXPECT_TRUE(Viewer.ActionZoomOut->isChecked());
    Viewer.ActionZoomOut->trigger();
    EXPECT_FALSE(Viewer.ActionZoomOut->isChecked());
}

TEST_F(FormViewerTest, MoveToolDragsTheView)
{
    Show(QuarterPicture(2000, 1500));
    Viewer.ActionMoveExecute();
    // A move with no button sets the start point; dragging 100 left and 50 up from it then scrolls
    // by (100, 50).
    Viewer.ImageMouseMove(Qt::NoButton, QPoint(500, 500));
    Viewer.ImageMouseMove(Qt::LeftButton, QPoint(400, 450));
    EXPECT_EQ(HBar()->value(), 100);
    EXPECT_EQ(VBar()->value(), 50);
    // Without the move tool the mouse only moves the last point.
    Viewer.ActionMoveExecute();
    Viewer.ImageMouseMove(Qt::LeftButton, QPoint(0, 0));
    EXPECT_EQ(HBar()->value(), 100);
}

TEST_F(FormViewerTest, OpenAndSaveThroughTheirDialogs)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath("blue.bmp");
    QImage blue(30, 20, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(picture, "BMP"));

    // ChooseFile sets the answer for the next file dialog; the open dialog must offer the JPEG and
    // BMP filter.
    Dialogs.ChooseFile(picture);
    Viewer.ActionOpenExecute();
    ASSERT_EQ(Dialogs.Count(), 1);
    EXPECT_FALSE(Dialogs.Last().File.Save);
    EXPECT_EQ(Dialogs.Last().File.Filter, "Image Files (*.jpg *.bmp)");
    EXPECT_EQ(Viewer.Image->Bitmap().size(), QSize(30, 20));
    EXPECT_EQ(Viewer.Loader().Type(), "bmp");
    EXPECT_TRUE(Viewer.ActionSave->isVisible());

    const QString copy = dir.filePath("copy.jpg");
    Dialogs.ChooseFile(copy);
    // The file is encoded by the extension of the chosen name, not by the type it was loaded as.
    Viewer.ActionSaveExecute();
    ASSERT_EQ(Dialogs.Count(), 2);
    EXPECT_TRUE(Dialogs.Last().File.Save);
    QImage saved;
    ASSERT_TRUE(saved.load(copy, "JPG")) << "a bitmap saved under a .jpg name is encoded as JPEG";
    EXPECT_EQ(saved.size(), QSize(30, 20));

    // A save that cannot be written is reported.
    Dialogs.ChooseFile(dir.filePath("no/such/folder/copy.bmp"));
    Viewer.ActionSaveExecute();
    // A failed save adds two records: the save dialog and an error box titled "Error".
    ASSERT_EQ(Dialogs.Count(), 4);
    EXPECT_EQ(Dialogs.Last().Caption, "Error");

    // A file that does not open leaves the picture; cancelling does nothing.
    Dialogs.ChooseFile(dir.filePath("missing.jpg"));
    Viewer.ActionOpenExecute();
    Dialogs.CancelFile();
    Viewer.ActionOpenExecute();
    EXPECT_EQ(Viewer.Image->Bitmap().size(), QSize(30, 20));
    // Two more open dialogs, one for the missing file and one cancelled, with no message and the
    // 30×20 picture kept.
    EXPECT_EQ(Dialogs.Count(), 6) << "no message for a file that does not open";
}

TEST(ShowPictureWindow, ShowsBytesModallyWithoutOpenAndSave)
{
    bool seen = false;
    // The check runs inside the modal viewer: no Open action, a 64-pixel-wide picture and a
    // maximized window, and then Close ends the modal run.
    OnNextModal([&](QWidget* modal) {
        auto* viewer = qobject_cast<TFormViewer*>(modal);
        ASSERT_NE(viewer, nullptr);
        seen = true;
        EXPECT_FALSE(viewer->ActionOpen->isVisible());
        EXPECT_EQ(viewer->Loader().PictureWidth(), 64);
        EXPECT_TRUE(viewer->windowState() & Qt::WindowMaximized);
        viewer->ButtonClose->click();
    });
    // The type is given as ".JPG", with a dot and in upper case, and must still be accepted.
    ShowPictureWindow(nullptr, JpegBytes(QuarterPicture(64, 48)), ".JPG");
    EXPECT_TRUE(seen);
}

} // namespace
