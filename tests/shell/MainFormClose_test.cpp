// The frame window's roads that close document windows: File > Close, Read
// All, File > Exit and the window manager's close of the frame window. Each
// asks once about the documents holding unsaved changes; No keeps them and
// stops the command (the program keeps running). Closing the window in
// front brings the document below it forward, not the minimised console.
#include "shell/MainForm.h"

#include "ShellFixture.h"
#include "shell/ChildDocument.h"
#include "shell/WorkSpace.h"

#include "modules/Ecu.h"
#include "modules/EcuDocument.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kDatabaseXml = R"(<ECU>
<FILE-INFO><FILENAME>MAIN.edb</FILENAME></FILE-INFO>
<TABLE><NAME>DATA</NAME><TABLE><NAME>CALIBRATION</NAME>
  <VAR><NAME>Level</NAME><TYPE>UINT8</TYPE></VAR>
</TABLE></TABLE>
</ECU>)";

constexpr const char* kLevel = "/DATA/CALIBRATION/Level";
constexpr const char* kOne = "Document contains unsaved changes. Do you want to close it and lose them?";
constexpr const char* kSeveral = "Documents contain unsaved changes. Do you want to close them and lose the changes?";

class MainFormCloseTest : public TShellFolderTest {
protected:
    void SetUp() override
    {
        TShellFolderTest::SetUp();
        ASSERT_TRUE(QDir(Folder.path()).mkdir("Databases"));
        WriteDocument("users.dat", "<USERS><USER><NAME>Administrator</NAME></USER></USERS>");
        WriteDocument("Databases/MAIN.edb", kDatabaseXml);
        Space = std::make_unique<TWorkSpace>();
        Space->SelectUser(0);
        // The frame window closes here; no event loop is to end for that.
        QApplication::setQuitOnLastWindowClosed(false);
        Main = std::make_unique<TFormMain>();
        Main->resize(1000, 700);
        Main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
    }
    void TearDown() override
    {
        Main.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Space.reset();
        QApplication::setQuitOnLastWindowClosed(true);
        TShellFolderTest::TearDown();
    }

    // A document window holding a saved file of that name.
    QPointer<TChildDocument> OpenDocument(const std::string& name)
    {
        TEcuDocument doc;
        EXPECT_TRUE(doc.OwnEcu->LoadDatabase("MAIN.edb", false)) << doc.OwnEcu->ErrorText();
        doc.OwnEcu->SetText(kLevel, "1");
        EXPECT_TRUE(doc.SaveToFile(Path(name))) << doc.ErrorText;
        TChildDocument* window = Main->NewDocumentWindow();
        EXPECT_TRUE(window->OpenFile(Path(name)));
        return window;
    }

    static void Change(TChildDocument* window) { window->Module()->SetText(kLevel, "2"); }

    std::string Name(const std::string& file) const { return "File: " + Path(file); }

    static void Settle() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    std::unique_ptr<TWorkSpace> Space;
    std::unique_ptr<TFormMain> Main;
};

struct TExitRoad {
    const char* Name;
    std::function<bool(TFormMain&)> Close; // true when the frame window closed
};

const TExitRoad kExitRoads[] = {
    {"File > Exit",
     [](TFormMain& main) {
         main.Action("FileExit")->trigger();
         return !main.isVisible();
     }},
    {"the window manager's close", [](TFormMain& main) { return main.close(); }},
};

} // namespace

// One question for every modified document; No keeps the program and every
// document, Yes ends it.
TEST_F(MainFormCloseTest, ExitAsksOnceForTheModifiedDocuments)
{
    for (const TExitRoad& road : kExitRoads) {
        SCOPED_TRACE(road.Name);
        Main = std::make_unique<TFormMain>();
        Main->show();
        QPointer<TChildDocument> a = OpenDocument("a.ecu");
        QPointer<TChildDocument> b = OpenDocument("b.ecu");
        QPointer<TChildDocument> c = OpenDocument("c.ecu");
        Change(a);
        Change(c);
        Dialogs.Clear();

        Dialogs.Press(QMessageBox::No);
        EXPECT_FALSE(road.Close(*Main));
        Settle();
        ASSERT_EQ(Dialogs.Count(), 1);
        EXPECT_EQ(Dialogs.Last().Caption, "Warning");
        EXPECT_EQ(Dialogs.Last().Buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(Dialogs.Last().DefaultButton, QMessageBox::No);
        EXPECT_EQ(Dialogs.Last().Text.toStdString(),
                  std::string(kSeveral) + "\n" + Name("a.ecu") + "\n" + Name("c.ecu"));
        EXPECT_TRUE(Main->isVisible());
        EXPECT_FALSE(a.isNull() || b.isNull() || c.isNull());
        EXPECT_EQ(Main->DocumentsInArea().size(), 3u);
        EXPECT_EQ(a->Module()->GetText(kLevel), "2");
        EXPECT_TRUE(Main->findChild<QTimer*>("Timer")->isActive()); // the program goes on

        // Only one left modified: the question names it alone.
        a->Module()->SetDataChangeCount(0);
        Dialogs.Press(QMessageBox::Yes);
        EXPECT_TRUE(road.Close(*Main));
        Settle();
        ASSERT_EQ(Dialogs.Count(), 2);
        EXPECT_EQ(Dialogs.Last().Text.toStdString(), std::string(kOne) + "\n" + Name("c.ecu"));
        EXPECT_TRUE(a.isNull() && b.isNull() && c.isNull());
        EXPECT_EQ(Dialogs.Unused(), 0);
    }
}

TEST_F(MainFormCloseTest, ExitWithoutChangesAsksNothing)
{
    QPointer<TChildDocument> a = OpenDocument("a.ecu");
    EXPECT_TRUE(Main->close());
    Settle();
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(Dialogs.Count(), 0);
}

// Read All closes every document window first: No stops it before anything
// is closed or read.
TEST_F(MainFormCloseTest, ReadAllAsksBeforeClosingTheDocuments)
{
    QPointer<TChildDocument> a = OpenDocument("a.ecu");
    QPointer<TChildDocument> b = OpenDocument("b.ecu");
    Change(b);
    Dialogs.Clear();
    Dialogs.Press(QMessageBox::No);
    Main->ActionReadAll();
    Settle();
    ASSERT_EQ(Dialogs.Count(), 1);
    EXPECT_EQ(Dialogs.Last().Text.toStdString(), std::string(kOne) + "\n" + Name("b.ecu"));
    EXPECT_EQ(Dialogs.Last().DefaultButton, QMessageBox::No);
    EXPECT_FALSE(a.isNull());
    EXPECT_FALSE(b.isNull());

    Dialogs.Press(QMessageBox::Yes);
    Main->ActionReadAll();
    Settle();
    EXPECT_EQ(Dialogs.Count(), 2); // asked once, not again by each window
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(b.isNull());
}

TEST_F(MainFormCloseTest, FileCloseAsksForTheDocumentInFront)
{
    QPointer<TChildDocument> a = OpenDocument("a.ecu");
    Change(a);
    Dialogs.Clear();
    Dialogs.Press(QMessageBox::No);
    Main->FileClose();
    Settle();
    ASSERT_EQ(Dialogs.Count(), 1);
    EXPECT_EQ(Dialogs.Last().Text.toStdString(), std::string(kOne) + "\n" + Name("a.ecu"));
    ASSERT_FALSE(a.isNull());
    EXPECT_EQ(Main->ActiveDocument(), a);
    Dialogs.Press(QMessageBox::Yes);
    Main->FileClose();
    Settle();
    EXPECT_TRUE(a.isNull());
}

// The script console waits minimised in the area; closing the document in
// front brings the document below it forward, and the console stays
// minimised.
TEST_F(MainFormCloseTest, ClosingADocumentBringsTheOneBelowForward)
{
    auto* console = new QLabel("console");
    QMdiSubWindow* consoleWindow = Main->AddWindow(console);
    consoleWindow->showMinimized();
    QPointer<TChildDocument> first = OpenDocument("a.ecu");
    QPointer<TChildDocument> second = OpenDocument("b.ecu");
    QPointer<TChildDocument> third = OpenDocument("c.ecu");
    // The second one was in front last before the third.
    Main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(second->parentWidget()));
    Main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(third->parentWidget()));
    QApplication::processEvents();

    Main->FileClose();
    Settle();
    QApplication::processEvents();
    ASSERT_TRUE(third.isNull());
    EXPECT_EQ(Main->ActiveDocument(), second);
    EXPECT_TRUE(consoleWindow->isMinimized());

    Main->FileClose();
    Settle();
    QApplication::processEvents();
    EXPECT_EQ(Main->ActiveDocument(), first);
    EXPECT_TRUE(consoleWindow->isMinimized());
}

// A minimised window above the document below the closing one stays
// minimised: the document below it comes forward. The area itself sinks a
// minimised window when another one becomes active, but a raise that does
// not go through the area (the platform's, a widget's own) leaves it where
// it is: here right below the document in front.
TEST_F(MainFormCloseTest, ClosingADocumentPassesOverAMinimisedWindowAboveTheOneBelow)
{
    struct TCase {
        const char* Name;
        bool Console; // the minimised window is the console, else a document
    };
    for (const TCase& c : {TCase{"a minimised document", false}, TCase{"the minimised console", true}}) {
        SCOPED_TRACE(c.Name);
        Main = std::make_unique<TFormMain>();
        Main->resize(1000, 700);
        Main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
        QMdiSubWindow* console = Main->AddWindow(new QLabel("console"));
        console->showMinimized();
        QPointer<TChildDocument> below = OpenDocument("a.ecu");
        QMdiSubWindow* minimised = console;
        if (!c.Console) {
            minimised = qobject_cast<QMdiSubWindow*>(OpenDocument("b.ecu")->parentWidget());
            minimised->showMinimized();
        }
        QPointer<TChildDocument> top = OpenDocument("c.ecu");
        auto* topWindow = qobject_cast<QMdiSubWindow*>(top->parentWidget());
        minimised->raise();
        topWindow->raise();
        QApplication::processEvents();
        ASSERT_TRUE(minimised->isMinimized());
        ASSERT_EQ(Main->MdiArea()->currentSubWindow(), topWindow);
        const QList<QMdiSubWindow*> stacking = Main->MdiArea()->subWindowList(QMdiArea::StackingOrder);
        ASSERT_EQ(stacking.indexOf(minimised), stacking.indexOf(topWindow) - 1);
        ASSERT_GT(stacking.indexOf(minimised), stacking.indexOf(qobject_cast<QMdiSubWindow*>(below->parentWidget())));

        Main->FileClose();
        Settle();
        QApplication::processEvents();
        ASSERT_TRUE(top.isNull());
        EXPECT_EQ(Main->ActiveDocument(), below);
        EXPECT_TRUE(minimised->isMinimized());
    }
}
