// Closing a document window never drops unsaved work without a question:
// every road that closes the window (its close button, the Close item of its
// window menu, which carries Ctrl+F4) asks first when the document holds
// changes not saved or written, after committing edits still open in a view;
// Yes closes, No keeps the window and the changes. Module documents, file
// documents and documents being compared behave alike. An edit still open in
// a dashboard spin box also counts before an update's read.
#include "shell/ChildDocument.h"
#include "shell/WorkSpace.h"
#include "DocumentWindowFixture.h"

#include "modules/Ecu.h"
#include "modules/EcuDocument.h"
#include "modules/ScriptVar.h"
#include "modules/TreeText.h"
#include "support/DialogRecorder.h"
#include "support/EventLoop.h"
#include "views/dashboard/DashboardKinds.h"
#include "views/dashboard/FrameCanvas.h"
#include "views/dashboard/inputs/FrameCanvasInputs.h"
#include "views/FrameInformation.h"

#include "tree/ProgramFolder.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

const char* const kModuleScript = R"(
bool Connect() { return true; }
bool CheckCompatibility() { return true; }
bool Download() { return true; }
bool Close() { return true; }
)";

const char* const kDatabaseXml = R"(<ECU>
<FILE-INFO><FILENAME>CLOSE.edb</FILENAME></FILE-INFO>
<TABLE><NAME>DATA</NAME>
  <TABLE><NAME>CALIBRATION</NAME>
    <VAR><NAME>Level</NAME><TYPE>UINT8</TYPE><MIN>0</MIN><MAX>100</MAX></VAR>
  </TABLE>
</TABLE>
<CANVAS><TFrameCanvas>
  <TFrameCanvasSpinEdit><Left>8</Left><Top>8</Top><Width>110</Width><Height>30</Height>
    <Source>/DATA/CALIBRATION/Level</Source></TFrameCanvasSpinEdit>
</TFrameCanvas></CANVAS>
</ECU>)";

constexpr const char* kLevel = "/DATA/CALIBRATION/Level";
constexpr const char* kQuestion = "Document contains unsaved changes. Do you want to close it and lose them?";
constexpr const char* kReadQuestion = "Document contains unsaved changes. Do you want to read it again and lose them?";

enum class TKind { Module, File, Comparing };

struct TRoad {
    const char* Name;
    std::function<void(QMdiSubWindow*)> Close;
};

// The roads by which the user closes one document window.
const TRoad kRoads[] = {
    {"close button", [](QMdiSubWindow* sub) { sub->close(); }},
    {"window menu Close (Ctrl+F4)",
     [](QMdiSubWindow* sub) {
         for (QAction* item : sub->systemMenu()->actions())
             if (item->text().remove('&') == "Close") {
                 EXPECT_EQ(item->shortcut(), QKeySequence("Ctrl+F4"));
                 item->trigger();
                 return;
             }
         ADD_FAILURE() << "no Close item in the window menu";
     }},
};

class ChildDocumentCloseTest : public TDocumentWindowFixture {
protected:
    ChildDocumentCloseTest() : TDocumentWindowFixture("CLOSE.edb", kDatabaseXml, kModuleScript) {}

    void SetUp() override
    {
        RegisterDashboardKinds();
        TDocumentWindowFixture::SetUp();
    }

    static QMdiSubWindow* SubWindow(TChildDocument* window)
    {
        return qobject_cast<QMdiSubWindow*>(window->parentWidget());
    }

    // A network module (one reference) holding Level = 50.
    TECU* NewModule()
    {
        TECU* module = TDocumentWindowFixture::NewModule();
        module->SetText(kLevel, "50");
        return module;
    }

    // A window of that kind whose document was just read or opened.
    TChildDocument* OpenWindow(TKind kind)
    {
        TChildDocument* window = NewWindow();
        if (kind == TKind::Module) {
            EXPECT_TRUE(window->ReadFromModule(NewModule()));
        } else {
            EXPECT_TRUE(window->OpenFile(SaveDocument("a.ecu", "50")));
            if (kind == TKind::Comparing)
                EXPECT_TRUE(window->CompareWith(SaveDocument("b.ecu", "20")));
        }
        return window;
    }

    // The spin edit of the window's dashboard page.
    static TFrameCanvasSpinEdit* SpinEdit(TChildDocument* window)
    {
        TFrameCanvas* page = window->Canvases[0];
        if (!page || page->SubItems.empty())
            return nullptr;
        return dynamic_cast<TFrameCanvasSpinEdit*>(page->SubItems[0]);
    }

    static std::string KindName(TKind kind)
    {
        return kind == TKind::Module ? "module document" : kind == TKind::File ? "file document" : "compared document";
    }
};

} // namespace

// An untouched document closes without a word, whatever the road.
TEST_F(ChildDocumentCloseTest, AnUntouchedDocumentClosesWithoutAQuestion)
{
    for (TKind kind : {TKind::Module, TKind::File, TKind::Comparing})
        for (const TRoad& road : kRoads) {
            SCOPED_TRACE(KindName(kind) + ", " + road.Name);
            QPointer<TChildDocument> window = OpenWindow(kind);
            window->TimerTimer();
            EXPECT_FALSE(window->windowTitle().startsWith('*')) << window->windowTitle().toStdString();
            Dialogs.Clear();
            road.Close(SubWindow(window));
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(window.isNull());
            EXPECT_EQ(Dialogs.Count(), 0);
            if (Module) {
                Module->Release();
                Module = nullptr;
            }
        }
}

// A changed value: No keeps the window with its change, Yes closes it.
TEST_F(ChildDocumentCloseTest, ChangesAreAskedAboutOnEveryRoad)
{
    for (TKind kind : {TKind::Module, TKind::File, TKind::Comparing})
        for (const TRoad& road : kRoads) {
            SCOPED_TRACE(KindName(kind) + ", " + road.Name);
            QPointer<TChildDocument> window = OpenWindow(kind);
            window->Module()->SetText(kLevel, "85");
            window->TimerTimer();
            const std::string name = kind == TKind::Module ? "Engine" : "File: " + Path("a.ecu");
            EXPECT_EQ(window->windowTitle().toStdString(), "*" + name);
            Dialogs.Clear();

            Dialogs.Press(QMessageBox::No);
            road.Close(SubWindow(window));
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_FALSE(window.isNull());
            ASSERT_EQ(Dialogs.Count(), 1);
            EXPECT_EQ(Dialogs.Last().Caption, "Warning");
            EXPECT_EQ(Dialogs.Last().Icon, QMessageBox::Warning);
            EXPECT_EQ(Dialogs.Last().Buttons, QMessageBox::Yes | QMessageBox::No);
            EXPECT_EQ(Dialogs.Last().DefaultButton, QMessageBox::No); // Enter keeps the work
            EXPECT_EQ(Dialogs.Last().Text.toStdString(), std::string(kQuestion) + "\n" + name);
            EXPECT_EQ(window->Module()->GetText(kLevel), "85");
            EXPECT_TRUE(window->RefreshTimer()->isActive());
            EXPECT_EQ(window->Comparing, kind == TKind::Comparing);
            EXPECT_FALSE(SubWindow(window)->isHidden());

            Dialogs.Press(QMessageBox::Yes);
            road.Close(SubWindow(window));
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(window.isNull());
            EXPECT_EQ(Dialogs.Count(), 2);
            EXPECT_EQ(Dialogs.Unused(), 0);
            if (Module) {
                EXPECT_FALSE(Module->Opened); // detached
                Module->Release();
                Module = nullptr;
            }
        }
}

// An edit still open in a dashboard spin box is committed before the
// question: it counts as a change, and a No keeps it in the document.
TEST_F(ChildDocumentCloseTest, AnEditStillOpenIsCommittedAndAskedAbout)
{
    for (TKind kind : {TKind::Module, TKind::File}) {
        SCOPED_TRACE(KindName(kind));
        QPointer<TChildDocument> window = OpenWindow(kind);
        TFrameCanvasSpinEdit* spin = SpinEdit(window);
        ASSERT_NE(spin, nullptr);
        ASSERT_EQ(spin->SpinBox()->value(), 50);
        spin->SpinBox()->stepBy(5); // as the arrows do: nothing written yet
        window->TimerTimer();
        ASSERT_FALSE(window->windowTitle().startsWith('*'));
        ASSERT_EQ(window->Module()->GetText(kLevel), "50");
        Dialogs.Clear();

        Dialogs.Press(QMessageBox::No);
        SubWindow(window)->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(window.isNull());
        ASSERT_EQ(Dialogs.Count(), 1);
        EXPECT_TRUE(Dialogs.Last().Text.startsWith(kQuestion)) << Dialogs.Last().Text.toStdString();
        EXPECT_EQ(window->Module()->GetText(kLevel), "55");
        window->TimerTimer();
        EXPECT_TRUE(window->windowTitle().startsWith('*'));

        Dialogs.Press(QMessageBox::Yes);
        SubWindow(window)->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull());
        if (Module) {
            Module->Release();
            Module = nullptr;
        }
    }
}

// After an update, an edit still open in a dashboard spin box counts as an
// unsaved change: the read that would drop it is asked about.
TEST_F(ChildDocumentCloseTest, AnEditStillOpenCountsBeforeTheReadAfterAnUpdate)
{
    TChildDocument* window = OpenWindow(TKind::Module);
    TFrameCanvasSpinEdit* spin = SpinEdit(window);
    ASSERT_NE(spin, nullptr);
    spin->SpinBox()->stepBy(1);
    ASSERT_EQ(window->Module()->DataChangeCount(), 0);
    Dialogs.Clear();
    Dialogs.Press(QMessageBox::No);
    EXPECT_FALSE(window->ConfirmReadAfterUpdate());
    ASSERT_EQ(Dialogs.Count(), 2);
    EXPECT_EQ(Dialogs.Entries()[0].Text.toStdString(),
              "Document contains unsaved changes. Do you want to read the updated module again and lose them?"
              "\nEngine");
    EXPECT_EQ(Dialogs.Entries()[0].DefaultButton, QMessageBox::No);
    EXPECT_EQ(Dialogs.Entries()[1].Text.toStdString(),
              "The module has been updated: the document no longer shows its contents.");
    EXPECT_EQ(Module->GetText(kLevel), "51");
}

// The real box: No is the button Enter presses, so Enter keeps the document
// and its change.
TEST_F(ChildDocumentCloseTest, EnterAtTheRealQuestionKeepsTheDocument)
{
    QPointer<TChildDocument> window = OpenWindow(TKind::File);
    window->Module()->SetText(kLevel, "85");
    TDialogService* recorder = SetDialogService(nullptr); // the Qt boxes
    QString text;
    QString defaultButton;
    OnNextModal([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            text = box->text();
            if (box->defaultButton())
                defaultButton = box->defaultButton()->text().remove('&');
        }
        QTest::keyClick(modal, Qt::Key_Return);
    });
    SubWindow(window)->close();
    SetDialogService(recorder);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(text.startsWith(kQuestion)) << text.toStdString();
    EXPECT_EQ(defaultButton, "No");
    EXPECT_EQ(window->Module()->GetText(kLevel), "85");
}

// A read that fails closes its window without a question: nothing is left
// to keep.
TEST_F(ChildDocumentCloseTest, AFailedOpenClosesWithoutAQuestion)
{
    QPointer<TChildDocument> window = NewWindow();
    EXPECT_FALSE(window->OpenFile(Path("absent.ecu")));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    ASSERT_EQ(Dialogs.Count(), 1);
    EXPECT_EQ(Dialogs.Last().Caption, "Error");
}

// ---- Comments ---------------------------------------------------------------------

namespace {

// The comments memo of the window's Information tab.
QPlainTextEdit* Memo(TChildDocument* window)
{
    return window->FrameInformation1->Comments();
}

void TypeComment(TChildDocument* window, const char* text)
{
    QPlainTextEdit* memo = Memo(window);
    memo->moveCursor(QTextCursor::End);
    QTest::keyClicks(memo, text);
}

std::string HeaderComments(TChildDocument* window)
{
    return window->Module()->FileInfo()->ReadString("COMMENTS", "");
}

} // namespace

// Read over a comment typed into Information > Comments asks what the read
// does; Yes gives the comment up: the memo shows what the document held, the
// title is unmarked, and a later save stores nothing of it. No (even asked
// twice, the edit committed by the first question) keeps it, marked. A
// comment the document held when it was saved stays over the read.
TEST_F(ChildDocumentCloseTest, ReadAnsweredYesGivesTypedCommentsUp)
{
    // The list of open windows the main window's Read asks about.
    struct TWindowList {
        TDocumentWindows List;
        TWindowList() { DocumentWindows = &List; }
        ~TWindowList() { DocumentWindows = nullptr; }
    } windows;
    QPointer<TChildDocument> window = OpenWindow(TKind::Module);
    window->PageControl()->setCurrentWidget(window->TabSheetInfo);
    window->TimerTimer();
    Dialogs.Clear();

    TypeComment(window, "note");
    window->TimerTimer();
    EXPECT_EQ(window->windowTitle(), "*Engine");
    // No, asked twice: the comment stays, shown and marked.
    for (int i = 0; i < 2; ++i) {
        Dialogs.Press(QMessageBox::No);
        EXPECT_FALSE(ConfirmReadOf(Module));
        EXPECT_EQ(Dialogs.Last().Text.toStdString(), std::string(kReadQuestion) + "\nEngine");
        EXPECT_EQ(Dialogs.Last().DefaultButton, QMessageBox::No);
        EXPECT_EQ(Memo(window)->toPlainText(), "note");
        window->TimerTimer();
        EXPECT_EQ(window->windowTitle(), "*Engine");
    }
    // Yes, and the read the main window's Read then makes.
    Dialogs.Press(QMessageBox::Yes);
    ASSERT_TRUE(ConfirmReadOf(Module));
    ASSERT_TRUE(window->ReadFromModule(nullptr));
    window->TimerTimer();
    EXPECT_EQ(window->windowTitle(), "Engine");
    EXPECT_EQ(Memo(window)->toPlainText(), "");
    EXPECT_EQ(HeaderComments(window), "");
    // Reads later, still nothing; nor in the saved document.
    ASSERT_TRUE(window->ReadFromModule(nullptr));
    Dialogs.ChooseFile(QString::fromStdString(Path("read.ecu")));
    ASSERT_TRUE(window->SaveToFile());
    TEcuDocument saved;
    ASSERT_TRUE(saved.LoadFromFile(Path("read.ecu"))) << saved.ErrorText;
    EXPECT_EQ(saved.OwnEcu->FileInfo()->ReadString("COMMENTS", ""), "");

    // A saved comment is what the document holds: an edit after it goes,
    // the saved one stays.
    TypeComment(window, "kept");
    Dialogs.ChooseFile(QString::fromStdString(Path("read.ecu")));
    ASSERT_TRUE(window->SaveToFile());
    window->TimerTimer();
    TypeComment(window, " and lost");
    Dialogs.Press(QMessageBox::Yes);
    ASSERT_TRUE(ConfirmReadOf(Module));
    ASSERT_TRUE(window->ReadFromModule(nullptr));
    EXPECT_EQ(Memo(window)->toPlainText(), "kept");
    EXPECT_EQ(HeaderComments(window), "kept");
    window->TimerTimer();
    EXPECT_EQ(window->windowTitle(), "Engine");

    // The read after an update gives it up the same way.
    TypeComment(window, " again");
    Dialogs.Press(QMessageBox::Yes);
    ASSERT_TRUE(window->ConfirmReadAfterUpdate());
    ASSERT_TRUE(window->ReadFromModule(nullptr));
    EXPECT_EQ(Memo(window)->toPlainText(), "kept");
    EXPECT_EQ(Dialogs.Unused(), 0);
}

// A window closed with its comment given up leaves nothing of it for the
// next window that reads the module (Read All closes the windows first).
TEST_F(ChildDocumentCloseTest, ACommentGivenUpAtCloseIsNotReadAgain)
{
    QPointer<TChildDocument> window = OpenWindow(TKind::Module);
    TypeComment(window, "note");
    Dialogs.Press(QMessageBox::Yes);
    SubWindow(window)->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(window.isNull());
    TChildDocument* again = NewWindow();
    ASSERT_TRUE(again->ReadFromModule(Module));
    EXPECT_EQ(Memo(again)->toPlainText(), "");
    again->TimerTimer();
    EXPECT_EQ(again->windowTitle(), "Engine");
}

// A comment typed and not yet committed survives a change of tab (the
// refresh of every view that comes with it) and goes into the document.
TEST_F(ChildDocumentCloseTest, ATypedCommentSurvivesATabChange)
{
    QPointer<TChildDocument> window = OpenWindow(TKind::Module);
    QTabWidget* tabs = window->PageControl();
    tabs->setCurrentWidget(window->TabSheetInfo);
    TypeComment(window, "note");
    tabs->setCurrentWidget(window->TabSheetCalibration);
    tabs->setCurrentWidget(window->TabSheetInfo);
    EXPECT_EQ(Memo(window)->toPlainText(), "note");
    EXPECT_EQ(HeaderComments(window), "note");
    window->TimerTimer();
    EXPECT_EQ(window->windowTitle(), "*Engine");
}

// ---- Focus ----------------------------------------------------------------------------

// A tab switch never hands the keyboard focus to a control of the new page
// (here the dashboard page's spin box, where an arrow key would change the
// value): the tab bar keeps it, whether the focus was on the page left or on
// the tab bar, and whether the new page had the focus before.
TEST_F(ChildDocumentCloseTest, ATabSwitchLeavesTheFocusOnTheTabBar)
{
    QPointer<TChildDocument> window = OpenWindow(TKind::Module);
    QTabWidget* tabs = window->PageControl();
    ASSERT_NE(window->Pages[0], nullptr);
    TFrameCanvasSpinEdit* spin = SpinEdit(window);
    ASSERT_NE(spin, nullptr);
    Area.show();
    QApplication::setActiveWindow(&Area);
    const auto clickTab = [tabs](QWidget* page) {
        QTabBar* bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tabs->indexOf(page)).center());
    };
    struct TFrom {
        const char* Name;
        std::function<void()> Focus;
    };
    const TFrom froms[] = {
        {"the comments memo", [&] { Memo(window)->setFocus(); }},
        {"the tab bar", [&] { tabs->tabBar()->setFocus(); }},
        {"the spin box itself, before leaving its page",
         [&] {
             clickTab(window->Pages[0]);
             spin->SpinBox()->setFocus();
             clickTab(window->TabSheetInfo);
             Memo(window)->setFocus();
         }},
    };
    for (const TFrom& from : froms) {
        SCOPED_TRACE(from.Name);
        clickTab(window->TabSheetInfo);
        from.Focus();
        clickTab(window->Pages[0]);
        ASSERT_EQ(tabs->currentWidget(), window->Pages[0]);
        QWidget* focus = tabs->window()->focusWidget();
        EXPECT_EQ(focus, tabs->tabBar()) << (focus ? focus->metaObject()->className() : "no focus");
        QTest::keyClick(focus ? focus : tabs->window(), Qt::Key_Up);
        EXPECT_EQ(spin->SpinBox()->value(), 50);
        EXPECT_EQ(Module->GetText(kLevel), "50");
    }
}
