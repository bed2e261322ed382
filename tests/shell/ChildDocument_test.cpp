// The document window: reading and opening with their failure rules, the
// out-of-range question, the caption, the refresh timer's rules, dashboard
// page tabs, save, export and compare through the dialog service.
#include "shell/ChildDocument.h"
#include "DocumentWindowFixture.h"

#include "modules/Ecu.h"
#include "modules/EcuDocument.h"
#include "modules/EcuScript.h"
#include "support/DialogRecorder.h"
#include "modules/ScriptVar.h"
#include "modules/TreeText.h"

#include "shell/WorkSpace.h"
#include "views/FrameInformation.h"
#include "views/StringGrid.h"
#include "views/dashboard/FrameCanvas.h"

#include "tree/DbVar.h"
#include "tree/ProgramFolder.h"
#include "tree/ThreadSafe.h"

#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

const char* const kModuleScript = R"(
string Calls = "";
bool ConnectFails = false;
bool Connect() { Calls = Calls + "Connect;"; if (ConnectFails) throw "Connect failed."; return true; }
bool CheckCompatibility() { return true; }
bool Download() { Calls = Calls + "Download;"; return true; }
bool Upload() { Calls = Calls + "Upload;"; return true; }
bool Close() { Calls = Calls + "Close;"; return true; }
)";

const char* const kDatabaseXml = R"(<ECU>
<FILE-INFO><FILENAME>WIN.edb</FILENAME></FILE-INFO>
<TABLE><NAME>DATA</NAME>
  <TABLE><NAME>CALIBRATION</NAME>
    <VAR><NAME>Level</NAME><TYPE>UINT8</TYPE><MIN>0</MIN><MAX>100</MAX></VAR>
  </TABLE>
</TABLE>
</ECU>)";

class ChildDocumentTest : public TDocumentWindowFixture {
protected:
    ChildDocumentTest() : TDocumentWindowFixture("WIN.edb", kDatabaseXml, kModuleScript) {}
};

} // namespace

TEST_F(ChildDocumentTest, AFailedReadShowsTheErrorAndClosesTheWindow)
{
    TECU* module = NewModule();
    module->CfgScript->SetVariable("ConnectFails", cscript::Variant(true));
    QPointer<TChildDocument> window = NewWindow();
    EXPECT_FALSE(window->ReadFromModule(module));
    ASSERT_EQ(Dialogs.Count(), 1);
    EXPECT_EQ(Dialogs.Last().Caption, "Error");
    EXPECT_EQ(Dialogs.Last().Text, "Connect failed.");
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(Area.subWindowList().isEmpty());
    EXPECT_EQ(module->RefCount, 1);
}

// Reading again (no module named: the one the document is attached to)
// closes the module first, so that what its scripts run (a monitoring timer)
// stops before its database and scripts are loaded anew.
TEST_F(ChildDocumentTest, ReadingAgainClosesTheModuleFirst)
{
    TECU* module = NewModule();
    TChildDocument* window = NewWindow();
    ASSERT_TRUE(window->ReadFromModule(module));
    EXPECT_EQ(module->CfgScript->GetVariable("Calls").ToString(), "Connect;Download;");
    module->CfgScript->SetVariable("Calls", cscript::Variant(std::string()));
    ASSERT_TRUE(window->ReadFromModule(nullptr));
    EXPECT_EQ(module->CfgScript->GetVariable("Calls").ToString(), "Close;Connect;Download;");
    EXPECT_EQ(window->Module(), module);
    EXPECT_TRUE(module->Opened);
    EXPECT_EQ(module->RefCount, 2);
    EXPECT_EQ(Dialogs.Count(), 0);
}

TEST_F(ChildDocumentTest, ReadAsksToCorrectOutOfRangeValuesAndBinds)
{
    TECU* module = NewModule();
    module->SetText("/DATA/CALIBRATION/Level", "50");
    module->GetVar("/DATA/CALIBRATION/Level")->SetByte(0, 200); // as a module may send it
    TChildDocument* window = NewWindow();
    Dialogs.Press(QMessageBox::Yes);
    ASSERT_TRUE(window->ReadFromModule(module));
    ASSERT_EQ(Dialogs.Count(), 1);
    EXPECT_EQ(Dialogs.Last().Caption, "Warning");
    // Its Yes keeps the document: Yes stays the answer to Enter.
    EXPECT_EQ(Dialogs.Last().DefaultButton, QMessageBox::Yes);
    EXPECT_EQ(Dialogs.Last().Text.toStdString(),
              "Downloaded document contains out of range value(s). Do you want to correct them?\n"
              "First found: /DATA/CALIBRATION/Level");
    EXPECT_EQ(module->GetText("/DATA/CALIBRATION/Level"), "100");
    EXPECT_TRUE(window->PageControl()->isVisibleTo(window));
    EXPECT_TRUE(window->RefreshTimer()->isActive());
    EXPECT_TRUE(window->IsModuleDocument());

    // The caption follows the module's unsaved changes: the corrected value
    // is one until written.
    window->TimerTimer();
    EXPECT_EQ(window->windowTitle(), "*Engine");
    module->SetDataChangeCount(0);
    window->TimerTimer();
    EXPECT_EQ(window->windowTitle(), "Engine");
    module->SetText("/DATA/CALIBRATION/Level", "5");
    window->TimerTimer();
    EXPECT_EQ(window->windowTitle(), "*Engine");
}

TEST_F(ChildDocumentTest, FileDocumentsOpenSaveAndShowTheirName)
{
    const std::string file = SaveDocument("a.ecu", "7");
    TChildDocument* window = NewWindow();
    ASSERT_TRUE(window->OpenFile(file));
    EXPECT_FALSE(window->IsModuleDocument());
    window->TimerTimer();
    EXPECT_EQ(window->windowTitle().toStdString(), "File: " + file);
    window->Module()->SetText("/DATA/CALIBRATION/Level", "8");
    window->TimerTimer();
    EXPECT_EQ(window->windowTitle().toStdString(), "*File: " + file);

    // Save: cancelled is fine; a chosen name saves.
    EXPECT_TRUE(window->SaveToFile());
    EXPECT_EQ(Dialogs.Last().IsFile, true);
    EXPECT_TRUE(Dialogs.Last().File.Save);
    Dialogs.ChooseFile(QString::fromStdString(Path("b.ecu")));
    ASSERT_TRUE(window->SaveToFile());
    window->TimerTimer();
    EXPECT_EQ(window->windowTitle().toStdString(), "File: " + Path("b.ecu"));
    TEcuDocument back;
    ASSERT_TRUE(back.LoadFromFile(Path("b.ecu"))) << back.ErrorText;
    EXPECT_EQ(back.OwnEcu->GetText("/DATA/CALIBRATION/Level"), "8");

    // The Information tab shows the file information the save wrote.
    TEcuDocument::SetUserNameSource([] { return std::string("Saver"); });
    Dialogs.ChooseFile(QString::fromStdString(Path("c.ecu")));
    ASSERT_TRUE(window->SaveToFile());
    TEcuDocument::SetUserNameSource(nullptr);
    const TStringGrid* info = window->FrameInformation1->DocumentGrid();
    QString savedBy;
    for (int row = 0; row < info->RowCount(); ++row)
        if (info->Cell(0, row) == "User name")
            savedBy = info->Cell(1, row);
    EXPECT_EQ(savedBy, "Saver");

    // A failed open of a file document closes its window.
    QPointer<TChildDocument> broken = NewWindow();
    EXPECT_FALSE(broken->OpenFile(Path("absent.ecu")));
    EXPECT_EQ(Dialogs.Last().Caption, "Error");
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(broken.isNull());
}

TEST_F(ChildDocumentTest, ExportProposesTheDocumentsNameAndPassesTheFormat)
{
    TChildDocument* window = NewWindow();
    ASSERT_TRUE(window->OpenFile(SaveDocument("cal.ecu", "9")));
    AddNodes(*window->Module(), "<MEMORY-MAP><S><SOURCE>/DATA/CALIBRATION</SOURCE><ADDRESS>0x10</ADDRESS></S></MEMORY-MAP>");
    Dialogs.ChooseFile(QString::fromStdString(Path("out.hex")), 3);
    ASSERT_TRUE(window->ExportS19());
    EXPECT_EQ(Dialogs.Last().File.FileName.toStdString(), Path("cal.s19"));
    QFile hex(QString::fromStdString(Path("out.hex")));
    ASSERT_TRUE(hex.open(QIODevice::ReadOnly));
    EXPECT_TRUE(hex.readAll().startsWith(":020000040000FA"));

}

// A document never saved: Export and Save propose a name made from the
// document, its module's caption or else its database's name, never ".s19"
// alone (a hidden file without a name); characters no file name may hold
// become "_".
TEST_F(ChildDocumentTest, ANeverSavedDocumentIsProposedANameOfItsOwn)
{
    struct TCase {
        const char* Caption;
        const char* Expected; // without extension; empty: no name proposed
    };
    const TCase cases[] = {
        {"Engine", "Engine"},
        {"", "WIN"},
        {"Left/Right: \"A\" <1>?*|", "Left_Right_ _A_ _1____"},
        {" .Engine. ", "Engine"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Caption);
        TChildDocument* window = NewWindow();
        TECU* module = NewModule();
        module->Caption = c.Caption;
        ASSERT_TRUE(window->ReadFromModule(module));
        Dialogs.Clear();
        EXPECT_TRUE(window->ExportS19()); // cancelled
        ASSERT_EQ(Dialogs.Count(), 1);
        EXPECT_EQ(Dialogs.Last().File.FileName.toStdString(), std::string(c.Expected) + ".s19");
        EXPECT_TRUE(window->SaveToFile()); // cancelled
        EXPECT_EQ(Dialogs.Last().File.FileName.toStdString(), std::string(c.Expected) + ".ecu");
        Area.closeAllSubWindows();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Module->Release();
        Module = nullptr;
    }
    // An empty window has nothing to make a name from: none is proposed.
    TChildDocument* fresh = NewWindow();
    EXPECT_TRUE(fresh->ExportS19());
    EXPECT_EQ(Dialogs.Last().File.FileName, "");
}

TEST_F(ChildDocumentTest, CompareFailureLeavesComparingOff)
{
    TChildDocument* window = NewWindow();
    ASSERT_TRUE(window->OpenFile(SaveDocument("a.ecu", "7")));
    EXPECT_FALSE(window->CompareWith(Path("absent.ecu")));
    EXPECT_FALSE(window->Comparing);
    EXPECT_EQ(Dialogs.Last().Caption, "Error");
    ASSERT_TRUE(window->CompareWith(SaveDocument("b.ecu", "3")));
    EXPECT_TRUE(window->Comparing);
    EXPECT_EQ(window->CompareDocument->OwnEcu->GetText("/DATA/CALIBRATION/Level"), "3");
    ASSERT_TRUE(window->CompareWith(""));
    EXPECT_FALSE(window->Comparing);
}

TEST_F(ChildDocumentTest, DashboardPagesBecomeTabsUpToTheLimit)
{
    std::string pages = "<CANVAS><TFrameCanvasLED><Caption>skipped</Caption></TFrameCanvasLED>";
    for (int i = 0; i < 130; ++i)
        pages += "<TFrameCanvas><Caption>P" + std::to_string(i) + "</Caption>" +
                 (i == 1 ? "<TabCaption>Engine &amp; gear</TabCaption>" : "") + "</TFrameCanvas>";
    pages += "</CANVAS>";
    TECU* module = NewModule(pages);
    TChildDocument* window = NewWindow();
    const int viewTabs = window->PageControl()->count();
    ASSERT_TRUE(window->ReadFromModule(module));
    int count = 0;
    while (count < TChildDocument::kMaxPages && window->Pages[std::size_t(count)])
        ++count;
    EXPECT_EQ(count, TChildDocument::kMaxPages - 1);
    // Each page names its tab (a page without a caption of its own "Canvas").
    EXPECT_EQ(window->PageControl()->tabText(window->PageControl()->indexOf(window->Pages[0])), "Canvas");
    EXPECT_EQ(window->PageControl()->tabText(window->PageControl()->indexOf(window->Pages[1])), "Engine && gear");
    EXPECT_EQ(window->PageControl()->count(), viewTabs + count); // the views' tabs and the pages

    // Fewer pages on the next binding drop the tabs beyond.
    TDbNode* canvas = module->Find("/CANVAS", false);
    while (canvas->Count() > 3)
        canvas->Items(canvas->Count() - 1)->Delete();
    window->BindViews();
    EXPECT_NE(window->Pages[1], nullptr);
    EXPECT_EQ(window->Pages[2], nullptr);
    EXPECT_EQ(window->PageControl()->count(), viewTabs + 2);

    // A document without "/CANVAS" gets an empty one.
    const std::string file = SaveDocument("p.ecu", "1");
    TChildDocument* other = NewWindow();
    ASSERT_TRUE(other->OpenFile(file));
    EXPECT_NE(other->Module()->Find("/CANVAS", false), nullptr);
}

TEST_F(ChildDocumentTest, DashboardItemsNestedTooDeepAreReportedOnce)
{
    // Items below the depth limit are left out of the page: the user is told
    // once per build, as for unknown kinds.
    auto nested = [](int levels) {
        std::string items;
        for (int i = 0; i < levels; ++i)
            items += "<TFrameCanvasGroupBox>";
        for (int i = 0; i < levels; ++i)
            items += "</TFrameCanvasGroupBox>";
        return items;
    };
    const std::string text = "The database nests dashboard items more than " + std::to_string(kMaxItemDepth) +
                             " levels deep. The items below that depth are not shown.";
    struct TCase {
        int Levels;
        bool Told;
    } cases[] = {{kMaxItemDepth + 5, true}, {kMaxItemDepth, false}};
    for (const TCase& c : cases) {
        if (Module) {
            Area.closeAllSubWindows();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            Module->Release();
            Module = nullptr;
        }
        TECU* module = NewModule("<CANVAS><TFrameCanvas><Caption>Deep</Caption>" + nested(c.Levels) +
                                 "</TFrameCanvas><TFrameCanvas>" + nested(c.Levels) + "</TFrameCanvas></CANVAS>");
        Dialogs.Clear();
        TChildDocument* window = NewWindow();
        ASSERT_TRUE(window->ReadFromModule(module));
        int told = 0;
        for (const auto& entry : Dialogs.Entries())
            if (entry.Text.toStdString() == text)
                ++told;
        EXPECT_EQ(told, c.Told ? 1 : 0) << c.Levels;
    }
}

TEST_F(ChildDocumentTest, RefreshTimerRules)
{
    TECU* module = NewModule();
    TChildDocument* window = NewWindow();
    ASSERT_TRUE(window->ReadFromModule(module));
    window->RefreshTimer()->stop();

    // The first tick always sees a new stamp.
    window->LastRefreshTime = ~std::uint64_t(0);
    window->TimerTimer();
    EXPECT_EQ(window->LastRefreshTime, module->RefreshTime);

    // A pending request without a new stamp is taken (and cleared) once.
    {
        TGlobalLock lock;
        module->RefreshPending = true;
    }
    window->TimerTimer();
    EXPECT_FALSE(module->RefreshPending);

    // A lookup that failed in a script is reported once per binding.
    module->VarNotFound = true;
    module->VarNotFoundPath = "/DATA/Nowhere";
    const int before = Dialogs.Count();
    window->TimerTimer();
    window->TimerTimer();
    ASSERT_EQ(Dialogs.Count(), before + 1);
    EXPECT_EQ(Dialogs.Last().Text.toStdString(), "Debug message: Table/variable not found: /DATA/Nowhere");
    EXPECT_TRUE(window->RefreshTimer()->isActive());
}

// Nodes of a page freed under it (a command reloaded the database): the page
// lets go of its items at the next refresh and the window binds its pages
// anew at the tick after.
TEST_F(ChildDocumentTest, PagesThatLostTheirNodesAreBoundAgain)
{
    TECU* module = NewModule("<CANVAS><TFrameCanvas><TFrameCanvasLED><Caption>A</Caption></TFrameCanvasLED>"
                             "</TFrameCanvas></CANVAS>");
    TChildDocument* window = NewWindow();
    ASSERT_TRUE(window->ReadFromModule(module));
    window->RefreshTimer()->stop();
    TFrameCanvas* page = window->Canvases[0];
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->SubItems.size(), 1u);

    TDbNode* pageNode = module->Find("/CANVAS", false)->Items(0);
    pageNode->Items(0)->Delete();
    pageNode->AddNode("TFrameCanvasLED")->AddNode("Caption", "B");
    module->Reindex();
    window->LastRefreshTime = ~std::uint64_t(0);
    window->TimerTimer();
    EXPECT_TRUE(page->SubItems.empty());
    EXPECT_TRUE(window->PagesLost);

    window->TimerTimer();
    EXPECT_FALSE(window->PagesLost);
    EXPECT_EQ(window->Canvases[0], page);
    ASSERT_EQ(page->SubItems.size(), 1u);
    EXPECT_EQ(page->SubItems[0]->Node, pageNode->Items(pageNode->Count() - 1));
    EXPECT_TRUE(window->RefreshTimer()->isActive());
}
