// The frame window: the busy rule of the long commands, the state timer's
// enabling and visibility rules, document shortcut buttons, the extended
// options rule, the Users command with documents open and the Help menu.
#include "shell/MainForm.h"

#include "PictureHelpers.h"
#include "ShellFixture.h"
#include "shell/ChildDocument.h"
#include "shell/ChildRealTime.h"
#include "shell/ChildWorkSpace.h"
#include "shell/WorkSpace.h"

#include "modules/Ecu.h"
#include "modules/EcuDocument.h"
#include "modules/TreeText.h"

#include "tree/Controls.h"
#include "tree/DbUnits.h"
#include "tree/Pictures.h"
#include "tree/ThreadSafe.h"
#include "tree/WidgetUtils.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <functional>

#include <memory>

namespace {

const char* const kDatabaseXml = R"(<ECU>
<FILE-INFO><FILENAME>MAIN.edb</FILENAME></FILE-INFO>
<TABLE><NAME>DATA</NAME><TABLE><NAME>CALIBRATION</NAME>
  <VAR><NAME>Level</NAME><TYPE>UINT8</TYPE></VAR>
</TABLE></TABLE>
OPTIONS_HERE
</ECU>)";

class MainFormTest : public TShellFolderTest {
protected:
    void SetUp() override
    {
        TShellFolderTest::SetUp();
        ASSERT_TRUE(QDir(Folder.path()).mkdir("Databases"));
        WriteDocument("users.dat", "<USERS><USER><NAME>Administrator</NAME></USER><USER><NAME>Tech</NAME></USER></USERS>");
        Space = std::make_unique<TWorkSpace>();
        Space->SelectUser(0);
        Main = std::make_unique<TFormMain>(Dialogs_);
        Main->resize(1000, 700);
    }
    void TearDown() override
    {
        Main.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Space.reset();
        TShellFolderTest::TearDown();
    }

    // A saved document of the database, with the options given (XML).
    std::string SaveDocument(const std::string& name, const std::string& options = std::string())
    {
        std::string xml = kDatabaseXml;
        xml.replace(xml.find("OPTIONS_HERE"), 12, options);
        WriteDocument("Databases/MAIN.edb", xml);
        TEcuDocument doc;
        EXPECT_TRUE(doc.OwnEcu->LoadDatabase("MAIN.edb", false)) << doc.OwnEcu->ErrorText();
        doc.OwnEcu->SetText("/DATA/CALIBRATION/Level", "1");
        EXPECT_TRUE(doc.SaveToFile(Path(name))) << doc.ErrorText;
        return Path(name);
    }

    TChildDocument* OpenDocument(const std::string& path)
    {
        TChildDocument* window = Main->NewDocumentWindow();
        EXPECT_TRUE(window->OpenFile(path));
        return window;
    }

    bool Enabled(const char* name) { return Main->Action(name)->isEnabled(); }
    bool Visible(const char* name) { return Main->Action(name)->isVisible(); }

    TFormMain::TDialogs Dialogs_;
    std::unique_ptr<TWorkSpace> Space;
    std::unique_ptr<TFormMain> Main;
    int UsersShown = 0;
};

} // namespace

TEST_F(MainFormTest, CaptionAndTheStateWithoutADocument)
{
    EXPECT_TRUE(Main->windowTitle().startsWith("KESTRUNE "));
    Main->TimerTimer();
    EXPECT_TRUE(Enabled("FileOpen"));
    for (const char* name : {"ActionWrite", "FileSave", "FileImport", "ActionUpdate"})
        EXPECT_FALSE(Enabled(name)) << name;
    for (const char* name : {"FileCompare", "FileCloseCompare", "ActionExportS19", "ActionPrint"})
        EXPECT_FALSE(Visible(name)) << name;
    EXPECT_FALSE(Enabled("ActionRead")); // nothing selected
    EXPECT_FALSE(Enabled("ActionReadAll"));
    EXPECT_FALSE(Main->RefreshRateMenu()->menuAction()->isVisible());
}

TEST_F(MainFormTest, TheStateFollowsTheActiveDocument)
{
    OpenDocument(SaveDocument("a.ecu"));
    Main->TimerTimer();
    EXPECT_TRUE(Enabled("FileSave"));
    EXPECT_FALSE(Enabled("ActionWrite")); // a file document has no module to write to
    EXPECT_TRUE(Visible("FileCompare"));
    EXPECT_FALSE(Visible("FileCloseCompare"));
    EXPECT_TRUE(Visible("ActionExportS19"));
    EXPECT_TRUE(Main->RefreshRateMenu()->menuAction()->isVisible());

    // Comparing swaps the two compare commands.
    Main->ActiveDocument()->CompareWith(SaveDocument("b.ecu"));
    Main->TimerTimer();
    EXPECT_FALSE(Visible("FileCompare"));
    EXPECT_TRUE(Visible("FileCloseCompare"));
}

TEST_F(MainFormTest, WithoutExtendedOptionsTheViewSettingsAreForcedOnce)
{
    RefreshRate = 50;
    ViewRawValues = true;
    ViewDocShortcuts = false;
    OpenDocument(SaveDocument("a.ecu", "<OPTIONS><ShowExtOptions>false</ShowExtOptions></OPTIONS>"));
    Main->TimerTimer();
    EXPECT_EQ(RefreshRate, 50);
    EXPECT_FALSE(ViewRawValues);
    EXPECT_TRUE(ViewDocShortcuts);
    EXPECT_FALSE(Main->RefreshRateMenu()->menuAction()->isVisible());
    EXPECT_FALSE(Visible("ViewRawValuesItem"));
}

TEST_F(MainFormTest, DocumentShortcutButtons)
{
    ViewDocShortcuts = true;
    std::vector<TChildDocument*> windows;
    for (int i = 0; i < 8; ++i)
        windows.push_back(OpenDocument(SaveDocument("d" + std::to_string(i) + ".ecu")));
    Main->TimerTimer();
    for (int i = 0; i < 7; ++i) {
        QToolButton* button = Main->DocumentButton(i);
        EXPECT_FALSE(button->isHidden()) << i;
        EXPECT_EQ(button->property("Tag").toInt(), i);
        EXPECT_EQ(button->text().toStdString(), "d" + std::to_string(i) + ".ecu");
    }
    EXPECT_FALSE(Main->WorkSpaceButton()->isHidden());

    // Closing the first window moves the later ones down one button.
    qobject_cast<QMdiSubWindow*>(windows[0]->parentWidget())->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Main->TimerTimer();
    EXPECT_EQ(Main->DocumentButton(0)->text(), "d1.ecu");
    EXPECT_EQ(Main->DocumentButton(6)->text(), "d7.ecu");

    // Shortcuts off: every button hidden, tags cleared.
    ViewDocShortcuts = false;
    Main->TimerTimer();
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(Main->DocumentButton(i)->isHidden());
        EXPECT_EQ(Main->DocumentButton(i)->property("Tag").toInt(), -1);
    }
    EXPECT_TRUE(Main->WorkSpaceButton()->isHidden());
}

TEST_F(MainFormTest, LongCommandsAreDroppedWhileBusy)
{
    const std::string file = SaveDocument("a.ecu");
    OpenDocument(file);
    ASSERT_TRUE(GlobalThreadSafe->BeginBusy(false));
    Dialogs.ChooseFile(QString::fromStdString(file));
    Main->Action("FileCompare")->trigger(); // busy: nothing happens, not even the dialog
    EXPECT_FALSE(Main->ActiveDocument()->Comparing);
    EXPECT_EQ(Dialogs.Unused(), 1);
    GlobalThreadSafe->EndBusy();
    Main->Action("FileCompare")->trigger();
    EXPECT_TRUE(Main->ActiveDocument()->Comparing);
    // The flag was given back.
    EXPECT_TRUE(GlobalThreadSafe->BeginBusy(false));
    GlobalThreadSafe->EndBusy();
}

TEST_F(MainFormTest, UsersNeedEveryDocumentClosed)
{
    TFormMain::TDialogs dialogs;
    dialogs.Users = [this] { ++UsersShown; };
    Main = std::make_unique<TFormMain>(dialogs);
    Main->TimerTimer();
    EXPECT_TRUE(Visible("ToolUsers")); // the administrator
    OpenDocument(SaveDocument("a.ecu"));
    Main->ToolUsers();
    EXPECT_EQ(UsersShown, 0);
    EXPECT_EQ(Dialogs.Last().Caption, "Error");
    EXPECT_EQ(Dialogs.Last().Text, "All documents must be closed if you want to change user accounts.");
    Main->MdiArea()->closeAllSubWindows();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Main->ToolUsers();
    EXPECT_EQ(UsersShown, 1);

    Space->SelectUser(1);
    Main->TimerTimer();
    EXPECT_FALSE(Visible("ToolUsers"));
}

TEST_F(MainFormTest, TheCommandLineDocumentWaitsForAnInterface)
{
    const std::string file = SaveDocument("cmd.ecu");
    Main = std::make_unique<TFormMain>(Dialogs_, file);
    Main->TimerTimer();
    Main->TimerTimer();
    // No interface online here (no communication library): never opened.
    EXPECT_TRUE(Main->OpenCommandLine);
    EXPECT_TRUE(Main->MdiArea()->subWindowList().isEmpty());
}

namespace {

QImage PictureImage(const QIcon& icon, QSize size)
{
    return icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// The tool bar's commands carry pictures of 32 x 27 on buttons of at least
// 48 x 47; the document bar tells a module document (picture 1) from a
// file document (picture 2), and the Workspace button has picture 0.
TEST_F(MainFormTest, ToolBarAndDocumentBarCarryPictures)
{
    auto* bar = Main->findChild<QToolBar*>("ToolBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->iconSize(), QSize(32, 27));
    for (const char* name : {"FileOpen", "FileImport", "FileSave", "ActionRead", "ActionWrite", "ActionUpdate", "ActionPrint"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Main->Action(name)->icon().isNull());
        QWidget* button = bar->widgetForAction(Main->Action(name));
        ASSERT_NE(button, nullptr);
        EXPECT_GE(button->minimumWidth(), 48);
        EXPECT_GE(button->minimumHeight(), 47);
    }
    // Our own pictures (the fallback of a machine without a theme) are all
    // different.
    std::vector<QImage> own;
    for (TToolPicture picture : {TToolPicture::Open, TToolPicture::Import, TToolPicture::Save, TToolPicture::Read,
                                 TToolPicture::Write, TToolPicture::Update, TToolPicture::Print}) {
        own.push_back(PictureImage(OwnToolPicture(picture), QSize(32, 27)));
        EXPECT_EQ(own.back().size(), QSize(32, 27));
        for (std::size_t i = 0; i + 1 < own.size(); ++i)
            EXPECT_NE(own[i], own.back()) << i;
    }

    ViewDocShortcuts = true;
    OpenDocument(SaveDocument("file.ecu"));
    TChildDocument* module = OpenDocument(SaveDocument("module.ecu"));
    module->Module()->Caption = "Engine";
    module->Module()->Opened = true;
    Main->TimerTimer();
    const QImage workspace = PictureImage(DocumentPicture(0), QSize(16, 16));
    const QImage moduleDocument = PictureImage(DocumentPicture(1), QSize(16, 16));
    const QImage fileDocument = PictureImage(DocumentPicture(2), QSize(16, 16));
    EXPECT_NE(moduleDocument, fileDocument);
    EXPECT_NE(workspace, fileDocument);
    EXPECT_EQ(Main->DocumentButton(0)->text(), "file.ecu");
    EXPECT_EQ(PictureImage(Main->DocumentButton(0)->icon(), QSize(16, 16)), fileDocument);
    EXPECT_EQ(Main->DocumentButton(1)->text(), "Engine");
    EXPECT_EQ(PictureImage(Main->DocumentButton(1)->icon(), QSize(16, 16)), moduleDocument);
    EXPECT_EQ(PictureImage(Main->WorkSpaceButton()->icon(), QSize(16, 16)), workspace);
    EXPECT_EQ(Main->DocumentButton(0)->iconSize(), QSize(16, 16));
    module->Module()->Opened = false;
    Main->TimerTimer();
    EXPECT_EQ(PictureImage(Main->DocumentButton(1)->icon(), QSize(16, 16)), fileDocument);
    Main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
    Screenshot(*Main, "MainWindowPictures");
}

// The status texts of running commands (dashboard buttons, monitoring
// actions) reach the frame window's own bar and are put back afterwards.
TEST_F(MainFormTest, StatusTextsShowInTheFrameWindowsBar)
{
    auto* bar = qobject_cast<TStatusBar*>(Main->statusBar());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->PanelCount(), 1);
    EXPECT_EQ(FindStatusBar(), bar);
    Main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
    SetStatusText("Execute ClearFaults");
    EXPECT_EQ(bar->PanelText(0), "Execute ClearFaults");
    EXPECT_TRUE(bar->Panel(0)->isVisible());
    Screenshot(*Main, "StatusBarCommand");
    RestoreStatusText();
    EXPECT_EQ(bar->PanelText(0), "");
}

// A command runs on the main thread: nothing is painted while it runs but
// what is painted at once. The status text is on the screen from the moment
// it is set (the window's pixels, as the platform was given them), also
// when the hint of the tool button that started the command covered the
// bar, and the text put back is too.
class StatusTextOnScreen : public MainFormTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(StatusTextOnScreen, WhileTheCommandRuns)
{
    auto* bar = qobject_cast<TStatusBar*>(Main->statusBar());
    ASSERT_NE(bar, nullptr);
    Main->resize(900, 640);
    Main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
    QApplication::processEvents();
    QLabel* panel = bar->Panel(0);
    const QPoint at = panel->mapTo(Main.get(), QPoint(0, 0));
    const QRect area(at, panel->size());
    const auto onScreen = [&] {
        return Main->screen()->grabWindow(Main->winId(), area.x(), area.y(), area.width(), area.height()).toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const QImage idle = onScreen();
    ASSERT_FALSE(idle.isNull());
    const std::string hint = GetParam();
    if (!hint.empty()) {
        bar->showMessage(QString::fromStdString(hint));
        QApplication::processEvents();
    }
    // What a command does: the text, then its work without a pass of the
    // event loop.
    SetStatusText("Execute StartMonitoring");
    const QImage running = onScreen();
    EXPECT_NE(running, idle) << "the status text is not on the screen while the command runs";
    // The text as the panel paints it, whole.
    EXPECT_EQ(running, panel->grab().toImage().convertToFormat(QImage::Format_RGB32));
    RestoreStatusText();
    EXPECT_EQ(onScreen(), idle);
}

INSTANTIATE_TEST_SUITE_P(Hints, StatusTextOnScreen, ::testing::Values("", "Read document from the module"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? "UnderAHint" : "Alone");
                         });

// With another application's window in front the frame window is not
// active and its area has no active window, but the document window is
// still the current one: the commands stay as they were.
TEST_F(MainFormTest, CommandsStayWhileAnotherWindowIsInFront)
{
    Main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
    OpenDocument(SaveDocument("a.ecu"));
    Main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Main.get()));
    Main->TimerTimer();
    ASSERT_TRUE(Enabled("FileSave"));

    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_FALSE(Main->isActiveWindow());
    // What the widgets receive when the application itself loses the
    // desktop's focus to another program.
    for (QWidget* widget : QApplication::allWidgets()) {
        QEvent deactivate(QEvent::ApplicationDeactivate);
        QApplication::sendEvent(widget, &deactivate);
    }
    ASSERT_EQ(Main->MdiArea()->activeSubWindow(), nullptr);
    Main->TimerTimer();
    EXPECT_NE(Main->ActiveDocument(), nullptr);
    EXPECT_TRUE(Enabled("FileSave"));
    EXPECT_TRUE(Visible("ActionExportS19"));
    EXPECT_TRUE(Visible("FileCompare"));
}

// The workspace window has no close button and refuses to close; the
// Workspace button still reaches it afterwards.
TEST_F(MainFormTest, TheWorkspaceWindowStaysUntilTheEnd)
{
    Dialogs_.WorkSpaceWindow = [](TFormMain* frame) {
        auto* window = new TChildWorkSpace;
        frame->AddWindow(window);
        return window;
    };
    Main = std::make_unique<TFormMain>(Dialogs_);
    Main->resize(1000, 700);
    Main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
    QWidget* workspace = Main->WorkSpaceWindow();
    ASSERT_NE(workspace, nullptr);
    auto* sub = qobject_cast<QMdiSubWindow*>(workspace->parentWidget());
    ASSERT_NE(sub, nullptr);
    EXPECT_FALSE(sub->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(sub->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    Screenshot(*Main, "WorkSpaceWindow");
    // Qt shows a sub-window's close button and its menu's Close item with
    // the system menu: neither is there.
    EXPECT_FALSE(sub->windowFlags().testFlag(Qt::WindowSystemMenuHint));
    int closeItems = 0;
    for (QAction* item : sub->systemMenu()->actions())
        if (item->text().remove('&') == "Close") {
            ++closeItems;
            EXPECT_FALSE(item->isVisible());
        }
    EXPECT_EQ(closeItems, 1);

    EXPECT_FALSE(sub->close());
    Main->MdiArea()->closeAllSubWindows();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(Main->WorkSpaceWindow(), workspace);
    EXPECT_EQ(WorkSpaceWindow, workspace);
    EXPECT_EQ(Main->MdiArea()->subWindowList().size(), 1);

    // Minimised, then brought back by the Workspace button.
    sub->showMinimized();
    EXPECT_TRUE(sub->isMinimized());
    ViewDocShortcuts = true;
    Main->NewDocumentWindow();
    Main->TimerTimer();
    ASSERT_TRUE(Main->WorkSpaceButton()->isVisible());
    Main->WorkSpaceButton()->click();
    EXPECT_FALSE(sub->isMinimized());
    EXPECT_EQ(Main->MdiArea()->activeSubWindow(), sub);
}

// The script console, made minimised as the program makes it (added to the
// area maximised, then minimised, while the frame window may still have
// another size), lies inside the area when it is restored, from the bar of
// minimised windows or from its maximised state, also after the frame window
// changed its size or the minimised windows were arranged, and after it was
// moved and resized past each edge of the area (so that it is brought in
// sideways and vertically, and made smaller both ways), maximised and
// restored. An area narrower than the console can be keeps at least its
// left part in view.
TEST_F(MainFormTest, ARestoredConsoleLiesInsideTheArea)
{
    Dialogs_.WorkSpaceWindow = [](TFormMain* frame) {
        auto* window = new TChildWorkSpace;
        if (TChildRealTime* console = window->RealTime())
            frame->AddWindow(console)->showMinimized();
        frame->AddWindow(window);
        return window;
    };
    struct TStep {
        const char* Name;
        std::function<void(TFormMain&, QMdiSubWindow*)> Before;
    };
    const TStep steps[] = {
        {"shown small, then enlarged", [](TFormMain& main, QMdiSubWindow*) { main.resize(1200, 900); }},
        {"shown large, then made smaller", [](TFormMain& main, QMdiSubWindow*) { main.resize(900, 640); }},
        {"shown large, then at the frame window's minimum size",
         [](TFormMain& main, QMdiSubWindow*) { main.resize(800, 612); }},
        {"arranged along the bottom",
         [](TFormMain& main, QMdiSubWindow*) { main.Action("WindowArrangeAll")->trigger(); }},
        {"moved off to the left while minimised", [](TFormMain&, QMdiSubWindow* sub) { sub->move(-600, -50); }},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Name);
        Main = std::make_unique<TFormMain>(Dialogs_);
        Main->resize(std::string(step.Name).find("large") == std::string::npos ? 900 : 1200, 640);
        Main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
        QMdiSubWindow* sub = nullptr;
        for (QMdiSubWindow* w : Main->MdiArea()->subWindowList())
            if (qobject_cast<TChildRealTime*>(w->widget()))
                sub = w;
        ASSERT_NE(sub, nullptr);
        ASSERT_TRUE(sub->isMinimized());
        step.Before(*Main, sub);
        QApplication::processEvents();
        const auto inside = [&](const char* how) {
            QApplication::processEvents();
            const QRect area = Main->MdiArea()->viewport()->rect();
            const QRect place = sub->geometry();
            const QSize least = sub->minimumSize().expandedTo(sub->minimumSizeHint());
            // An area narrower than the window can be: its left part (the
            // tabs, the file name) in view, at the left edge.
            if (least.width() > area.width())
                EXPECT_TRUE(place.left() == area.left() && place.top() >= area.top() && place.bottom() <= area.bottom())
                    << how << ": window " << place.x() << "," << place.y() << " " << place.width() << "x"
                    << place.height() << " in an area of " << area.width() << "x" << area.height();
            else
                EXPECT_TRUE(area.contains(place))
                    << how << ": window " << place.x() << "," << place.y() << " " << place.width() << "x"
                    << place.height() << " in an area of " << area.width() << "x" << area.height();
        };
        sub->showNormal();
        EXPECT_FALSE(sub->isMinimized());
        inside("restored from minimised");
        Screenshot(*Main, (std::string("ConsoleRestored-") + std::to_string(&step - steps)).c_str());
        sub->showMaximized();
        QApplication::processEvents();
        sub->showNormal();
        inside("restored from maximised");
        // Moved and resized past each edge, then maximised and restored.
        const QRect area = Main->MdiArea()->viewport()->rect();
        const QRect places[] = {
            {area.width() / 2, area.height() / 2, area.width(), area.height()},
            {-area.width() / 2, -area.height() / 2, area.width() / 2 + 900, area.height() / 2 + 300},
            {area.width() - 40, area.height() - 30, 860, 300},
            {30, 40, area.width() + 400, area.height() + 300},
        };
        for (const QRect& place : places) {
            sub->setGeometry(place);
            QApplication::processEvents();
            sub->showMaximized();
            QApplication::processEvents();
            sub->showNormal();
            inside("moved and resized, maximised, restored");
        }
        Main.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Tiling stacks the windows across the whole width or sets them side by side
// across the whole height, inside the area: the frame window keeps its size
// (it used to grow past the screen). Arrange All lines the minimised windows
// up along the bottom.
TEST_F(MainFormTest, WindowMenuArrangesInsideTheArea)
{
    Main->resize(1066, 666);
    Main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
    for (int i = 0; i < 3; ++i)
        Main->NewDocumentWindow(); // maximised, each asks for 700 x 450 at least
    QApplication::processEvents();
    const QSize frame = Main->size();
    const QRect area = Main->MdiArea()->viewport()->rect();
    auto windows = [this] {
        QList<QMdiSubWindow*> list = Main->MdiArea()->subWindowList();
        std::sort(list.begin(), list.end(), [](QMdiSubWindow* a, QMdiSubWindow* b) {
            return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
        });
        return list;
    };

    Main->Action("WindowTileHorizontal")->trigger();
    QApplication::processEvents();
    Screenshot(*Main, "TileHorizontally");
    EXPECT_EQ(Main->size(), frame);
    QList<QMdiSubWindow*> tiled = windows();
    ASSERT_EQ(tiled.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(tiled[i]->isMaximized());
        EXPECT_EQ(tiled[i]->x(), 0);
        EXPECT_EQ(tiled[i]->width(), area.width());
        EXPECT_EQ(tiled[i]->y(), area.height() * i / 3);
    }

    Main->Action("WindowTileVertical")->trigger();
    QApplication::processEvents();
    Screenshot(*Main, "TileVertically");
    EXPECT_EQ(Main->size(), frame);
    tiled = windows();
    std::sort(tiled.begin(), tiled.end(), [](QMdiSubWindow* a, QMdiSubWindow* b) { return a->x() < b->x(); });
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tiled[i]->y(), 0);
        EXPECT_EQ(tiled[i]->height(), area.height());
        EXPECT_EQ(tiled[i]->x(), area.width() * i / 3);
    }

    // Two minimised windows scattered, then lined up along the bottom.
    QMdiSubWindow* first = tiled[0];
    QMdiSubWindow* second = tiled[1];
    first->showMinimized();
    second->showMinimized();
    first->move(300, 40);
    second->move(20, 200);
    Main->Action("WindowArrangeAll")->trigger();
    QApplication::processEvents();
    Screenshot(*Main, "ArrangeAll");
    EXPECT_EQ(Main->size(), frame);
    EXPECT_EQ(first->geometry().bottom(), area.bottom());
    EXPECT_EQ(second->geometry().bottom(), area.bottom());
    const int left = std::min(first->x(), second->x());
    const int right = std::max(first->x(), second->x());
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, first->width());
    EXPECT_TRUE(tiled[2]->isVisible());
    EXPECT_FALSE(tiled[2]->isMinimized());
}

TEST(MainFormHelp, OneItemPerHelpFile)
{
    QTemporaryDir folder;
    SetProgramFolder(folder.path());
    {
        TFormMain bare;
        // No Help folder: only About, the separator hidden.
        const auto actions = bare.HelpMenu()->actions();
        ASSERT_EQ(actions.size(), 2);
        EXPECT_FALSE(actions[1]->isVisible());
    }
    ASSERT_TRUE(QDir(folder.path()).mkdir("Help"));
    for (const char* name : {"Manual.pdf", "Kestrune.html"}) {
        QFile file(folder.filePath(QString("Help/") + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    {
        TFormMain withHelp;
        const auto actions = withHelp.HelpMenu()->actions();
        ASSERT_EQ(actions.size(), 4);
        EXPECT_TRUE(actions[1]->isVisible());
        EXPECT_EQ(actions[2]->text(), "Kestrune.html");
        EXPECT_EQ(actions[3]->text(), "Manual.pdf");
    }
    SetProgramFolder(QString());
}

// A help file is opened by the name kept beside its item ("&" shown, not taken
// as a mnemonic), only when it is a regular file of the Help folder itself.
TEST(MainFormHelp, OpensOnlyRegularFilesOfTheHelpFolder)
{
    QTemporaryDir folder;
    SetProgramFolder(folder.path());
    ASSERT_TRUE(QDir(folder.path()).mkdir("Help"));
    for (const char* name : {"Help/b&c.txt", "Help/bc.txt", "outside.txt"}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(folder.filePath("outside.txt"), folder.filePath("Help/link.txt")));
    QStringList opened;
    TFormMain::TDialogs dialogs;
    dialogs.OpenHelpFile = [&opened](const QString& path) {
        opened << path;
        return true;
    };
    {
        TFormMain main(dialogs);
        QStringList captions;
        for (QAction* action : main.HelpMenu()->actions())
            captions << action->text();
        EXPECT_EQ(captions.mid(2), (QStringList{"b&&c.txt", "bc.txt", "link.txt"}));
        main.HelpMenu()->actions()[2]->trigger();
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened[0], QDir(folder.path()).filePath("Help/b&c.txt"));

        // The link leads out of the folder; names with folders or that do
        // not exist open nothing.
        main.HelpMenu()->actions()[4]->trigger();
        for (const char* name : {"../outside.txt", "missing.txt", "", "..", "/etc/hostname"})
            main.HelpFileClick(name);
        EXPECT_EQ(opened.size(), 1) << opened.join(", ").toStdString();
    }
    SetProgramFolder(QString());
}

// A help file that no program could open (no browser, no desktop opener) is
// reported in an "Error" box instead of only on the terminal.
TEST(MainFormHelp, AFileNothingCouldOpenIsReported)
{
    QTemporaryDir folder;
    SetProgramFolder(folder.path());
    ASSERT_TRUE(QDir(folder.path()).mkdir("Help"));
    {
        QFile file(folder.filePath("Help/Manual.pdf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    TDialogRecorder recorder;
    bool canOpen = true;
    TFormMain::TDialogs dialogs;
    dialogs.OpenHelpFile = [&canOpen](const QString&) { return canOpen; };
    {
        TFormMain main(dialogs);
        main.HelpFileClick("Manual.pdf");
        EXPECT_EQ(recorder.Count(), 0);
        canOpen = false;
        main.HelpFileClick("Manual.pdf");
        ASSERT_EQ(recorder.Count(), 1);
        EXPECT_EQ(recorder.Last().Caption, "Error");
        EXPECT_EQ(recorder.Last().Icon, QMessageBox::Critical);
        EXPECT_EQ(recorder.Last().Text, "Unable to open the help file \"Manual.pdf\".");
    }
    SetProgramFolder(QString());
}
