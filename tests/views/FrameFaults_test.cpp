// The faults view: the fault list from "/DTC-INFO" with the statuses of the
// fault memory in "/DATA/FAULTS" or of the database scripts, the filter, the
// buttons and the fault services run through the module's command runner.
#include "views/FrameFaults.h"

#include "ViewModules.h"

#include "support/DialogRecorder.h"
#include "support/EventLoop.h"

#include "modules/ScriptList.h"
#include "tree/Stream.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace frameviews;

// Five candidates; the fault memory holds 0123 active, 0456 occurred, 0789
// with both bits (active), 0AAA inactive; 0BBB is not in the memory.
const char* const kFaultTree = R"(
<DTC-INFO>
  <COL><NAME>CODE</NAME><CAPTION>DTC</CAPTION></COL>
  <COL><NAME>HINT</NAME><CAPTION>Description</CAPTION></COL>
  <COL><NAME>LAMP</NAME><CAPTION>Lamp</CAPTION></COL>
  <DTC><CODE>0123</CODE><HINT>Coolant sensor high</HINT><LAMP>on</LAMP></DTC>
  <DTC><CODE>0456</CODE><HINT>Small leak</HINT><LAMP>off</LAMP></DTC>
  <DTC><CODE>0789</CODE><HINT>Both bits</HINT><LAMP>on</LAMP></DTC>
  <DTC><CODE>0AAA</CODE><HINT>Inactive one</HINT></DTC>
  <DTC><CODE>0BBB</CODE><HINT>Not stored</HINT></DTC>
</DTC-INFO>
<TABLE><NAME>DATA</NAME>
  <TABLE><NAME>FAULTS</NAME>
    <VAR><NAME>NbOfDTC</NAME><TYPE>UINT8</TYPE></VAR>
    <VAR><NAME>DTC</NAME><TYPE>UINT24</TYPE><ARRAY>6</ARRAY></VAR>
  </TABLE>
</TABLE>
<SERVICES>
  <DownloadFaults><CMD>ReadAll()</CMD></DownloadFaults>
  <ClearAllFaults><CMD>ClearEverything()</CMD></ClearAllFaults>
  <ClearFault><CMD>ClearOne(*)</CMD></ClearFault>
</SERVICES>)";

// Script that records each service call in Calls so tests can check which calls ran and in what
// order. FailClear makes ClearEverything throw. FaultDblClick always throws after recording, so a
// test can check that the double-click path shows no dialog.
const char* const kScript = R"(
string Calls = "";
bool FailClear = false;
bool ReadAll() { Calls = Calls + "ReadAll;"; return true; }
bool ClearEverything() {
  Calls = Calls + "ClearEverything;";
  if (FailClear) throw "Module refused to clear";
  return true;
}
bool ClearFault(int j) { Calls = Calls + "ClearFault " + IntToStr(j) + ";"; return true; }
bool FaultDblClick(int row) { Calls = Calls + "FaultDblClick " + IntToStr(row) + ";"; throw "not shown"; }
)";

// Writes the fault memory. count goes to NbOfDTC and is independent of how many elements are
// given. Each element holds the code in its upper bytes and the status bits in its low byte, as
// the status cases below use them.
void SetMemory(TECU& module, int count, const std::vector<unsigned>& elements)
{
    VarAt(module, "/DATA/FAULTS/NbOfDTC")->SetFloat(0, count, false);
    TDbVar* dtc = VarAt(module, "/DATA/FAULTS/DTC");
    // Every element of the DTC array is written, and those past the given list get 0. Without
    // this, values left over from an earlier case would stay in the memory and could match.
    for (int i = 0; i < dtc->ArrayCount(); ++i)
        dtc->SetFloat(i, i < static_cast<int>(elements.size()) ? elements[static_cast<std::size_t>(i)] : 0, false);
}

// Each test gets a fresh module and a fresh, unbound frame. Frame is declared after Module, so it
// is destroyed first, while the module it was given still exists.
class FaultsView : public ::testing::Test {
protected:
    void SetUp() override
    {
        Module = NewModule(kFaultTree, kScript);
        ASSERT_TRUE(Module);
        // The count is 3 with four elements, so element 3 (0AAA with no status bits) is examined
        // and found inactive. This lets the default filter be shown hiding an inactive stored
        // fault.
        SetMemory(*Module, 3, {0x012340, 0x045620, 0x078960, 0x0AAA00});
        // The frame is left unbound here, so tests that need another database can bind their own
        // module instead.
        Frame = std::make_unique<TFrameFaults>();
        Frame->resize(800, 400);
    }

    // Binding alone is not enough for the grid checks that follow; Rebuild fills the grid from the
    // bound document.
    void Bind()
    {
        Frame->SetDocument(Module.get());
        Frame->Rebuild();
    }

    std::string Cell(int col, int row) { return Frame->Manager().GetCell(col, row); }
    // Row 0 is the header, so listing starts at row 1. Each entry joins column 0 (code) and column
    // 1 (status text) with a space.
    std::vector<std::string> Codes()
    {
        std::vector<std::string> codes;
        for (int r = 1; r < Frame->Grid()->RowCount(); ++r)
            codes.push_back(Cell(0, r) + " " + Cell(1, r));
        return codes;
    }
    // Reads the script's call log back from the module's database script.
    std::string Calls() { return Module->DbScript->GetVariable("Calls").ToString(); }

    // Captures the message boxes the view would show, so tests can count them and choose the
    // answer pressed.
    TDialogRecorder Dialogs;
    TModulePtr Module;
    std::unique_ptr<TFrameFaults> Frame;
};

// A Status column is inserted after the code column, and the remaining columns come from the COL
// captions. CODE is left out of ColumnNames because it already fills column 0.
TEST_F(FaultsView, ListFromFaultMemoryWithColumnsAndMarks)
{
    Bind();
    ASSERT_EQ(Frame->Grid()->ColCount(), 4);
    EXPECT_EQ(Cell(0, 0), "DTC");
    EXPECT_EQ(Cell(1, 0), "Status");
    EXPECT_EQ(Cell(2, 0), "Description");
    EXPECT_EQ(Cell(3, 0), "Lamp");
    EXPECT_EQ(Frame->ColumnNames(), (std::vector<std::string>{"HINT", "LAMP"}));
    EXPECT_EQ(Frame->CandidateCount(), 5);
    // The default filter lists Active and Occured faults only. 0AAA (stored, inactive) and 0BBB
    // (not stored) are dropped, leaving candidates 0, 1 and 2.
    EXPECT_EQ(Codes(), (std::vector<std::string>{"0123 Active", "0456 Occured", "0789 Active"}));
    EXPECT_EQ(Cell(2, 2), "Small leak");
    EXPECT_EQ(Cell(3, 1), "on");
    EXPECT_EQ(Frame->ShownCandidates(), (std::vector<int>{0, 1, 2}));
    for (int c = 0; c < 4; ++c) {
        // Active rows are bold in every cell (row 1, 0123), while occurred rows have no markup
        // (row 2, 0456).
        EXPECT_EQ(Frame->Manager().GetCellMarkup(c, 1), "<B>");
        EXPECT_EQ(Frame->Manager().GetCellMarkup(c, 2), "");
    }
    // 0123 and 0789 count as active, because 0789's element has both bits set; 0456 is the only
    // occurred fault.
    EXPECT_EQ(Frame->ActiveCount(), 2);
    EXPECT_EQ(Frame->OccurredCount(), 1);
    Frame->show();
    QApplication::processEvents();
    SaveShot(*Frame, "faults");
}

// Checks FaultStatus directly against the memory, without rebuilding the grid.
TEST_F(FaultsView, StatusFromTheFaultMemory)
{
    Frame->SetDocument(Module.get());
    struct Case {
        int Count;
        std::vector<unsigned> Elements;
        int Expected;
        const char* What;
    };
    // Bit 6 (0x40) means active and wins over bit 5 (0x20), which means occurred. A count of N
    // scans elements 0 through N inclusive: count 2 reaches element 2 but not element 3. A
    // matching element without either bit does not end the scan, so a later active match still
    // counts. A count of 255 is bounded by the six array elements, and element 5 is still found.
    const Case cases[] = {
        {0, {0x012340}, TFrameFaults::kStatusActive, "bit 6"},
        {0, {0x012320}, TFrameFaults::kStatusOccurred, "bit 5"},
        {0, {0x012360}, TFrameFaults::kStatusActive, "bits 6 and 5"},
        {0, {0x01239F}, TFrameFaults::kStatusInactive, "neither bit"},
        {0, {0x099940}, TFrameFaults::kStatusInactive, "other code"},
        {2, {0, 0, 0x012320}, TFrameFaults::kStatusOccurred, "count 2 examines element 2"},
        {2, {0, 0, 0, 0x012340}, TFrameFaults::kStatusInactive, "count 2 stops before element 3"},
        {1, {0x012300, 0x012340}, TFrameFaults::kStatusActive, "an inactive match goes on scanning"},
        {255, {0, 0, 0, 0, 0, 0x012340}, TFrameFaults::kStatusActive, "count past the elements"},
    };
    for (const Case& c : cases) {
        SetMemory(*Module, c.Count, c.Elements);
        EXPECT_EQ(Frame->FaultStatus(0, "0123"), c.Expected) << c.What;
    }
    // With no document there is no memory to read, so the status is unknown.
    Frame->SetDocument(nullptr);
    EXPECT_EQ(Frame->FaultStatus(0, "0123"), TFrameFaults::kStatusUnknown);
}

// The database's FAULTS table has no variables, so each status comes from the script's
// GetFaultStatus. The results show that 1 maps to Active, 2 to Occured and 0 to Inactive. Both -1
// and 7 map to Unknown.
TEST_F(FaultsView, FilterChoosesTheListedStatuses)
{
    // Statuses from the scripts: 1, 2, 0, -1 and 7 ("Unknown" too).
    auto module = NewModule(R"(<DTC-INFO><DTC><CODE>A</CODE></DTC><DTC><CODE>B</CODE></DTC>
        <DTC><CODE>C</CODE></DTC><DTC><CODE>D</CODE></DTC><DTC><CODE>E</CODE></DTC></DTC-INFO>
        <TABLE><NAME>DATA</NAME><TABLE><NAME>FAULTS</NAME></TABLE></TABLE>)",
                            R"(
int GetFaultStatus(int j) {
  if (j == 0) return 1;
  if (j == 1) return 2;
  if (j == 2) return 0;
  if (j == 3) return -1;
  return 7;
})");
    ASSERT_TRUE(module);
    Frame->SetDocument(module.get());
    Frame->Rebuild();
    struct Case {
        int Filter;
        std::vector<std::string> Listed;
    };
    // Unknown statuses stay listed under every filter, even Active only. Only kFilterAll also
    // lists the inactive candidate C.
    const Case cases[] = {
        {TFrameFaults::kFilterActiveAndOccurred, {"A Active", "B Occured", "D Unknown", "E Unknown"}},
        {TFrameFaults::kFilterActive, {"A Active", "D Unknown", "E Unknown"}},
        {TFrameFaults::kFilterAll, {"A Active", "B Occured", "C Inactive", "D Unknown", "E Unknown"}},
    };
    for (const Case& c : cases) {
        Frame->Filter()->setCurrentIndex(c.Filter); // rebuilds the view
        EXPECT_EQ(Codes(), c.Listed) << "filter " << c.Filter;
    }
}

// Texts missing from the database are asked of the script's GetFault<column> with the candidate
// index. Texts present in the database are kept.
TEST_F(FaultsView, MissingTextsComeFromTheScripts)
{
    auto module = NewModule(R"(<DTC-INFO><COL><NAME>HINT</NAME><CAPTION>Text</CAPTION></COL>
        <DTC><HINT>kept</HINT></DTC><DTC><CODE>0002</CODE></DTC><DTC><CODE>0003</CODE></DTC></DTC-INFO>)",
                            R"(
void GetFaultCODE(int j) { }
string GetFaultHINT(int j) { return "Script text " + IntToStr(j); }
int GetFaultStatus(int j) { return 1; }
)");
    ASSERT_TRUE(module);
    Frame->SetDocument(module.get());
    Frame->Rebuild();
    // Candidate 0 has no CODE, and its script function returns nothing, so its code shows as
    // "n/a".
    EXPECT_EQ(Codes(), (std::vector<std::string>{"n/a Active", "0002 Active", "0003 Active"}));
    EXPECT_EQ(Cell(2, 1), "kept");
    EXPECT_EQ(Cell(2, 2), "Script text 1");
    EXPECT_EQ(Frame->FaultText(2, "HINT"), "Script text 2");
    // An index past the five candidates gives an empty text rather than a script call result.
    EXPECT_EQ(Frame->FaultText(9, "HINT"), "");
}

// The script throws for the code, and there is no GetFaultStatus or fault memory to fall back on.
TEST_F(FaultsView, FailingOrMissingScriptsGiveEmptyTextsAndUnknownStatus)
{
    auto module = NewModule(R"(<DTC-INFO><DTC><HINT>x</HINT></DTC></DTC-INFO>)",
                            "string GetFaultCODE(int j) { throw \"no code\"; }");
    ASSERT_TRUE(module);
    Frame->SetDocument(module.get());
    Frame->Rebuild();
    EXPECT_EQ(Frame->FaultText(0, "CODE"), "");
    EXPECT_EQ(Frame->FaultStatus(0, ""), TFrameFaults::kStatusUnknown);
    // The empty code still joins with a space, so the one candidate lists as " Unknown".
    EXPECT_EQ(Codes(), (std::vector<std::string>{" Unknown"}));
    // Script failures while building the list raise no message box.
    EXPECT_EQ(Dialogs.Count(), 0);
}

// Without DTC-INFO the grid has two columns. It holds a blank header and one empty row, and every
// button stays hidden.
TEST_F(FaultsView, DatabaseWithoutDtcInfoGivesAnEmptyTwoColumnGrid)
{
    auto module = NewModule("<TABLE><NAME>DATA</NAME><TABLE><NAME>FAULTS</NAME></TABLE></TABLE>");
    Frame->SetDocument(module.get());
    Frame->Rebuild();
    EXPECT_EQ(Frame->Grid()->ColCount(), 2);
    EXPECT_EQ(Frame->Grid()->RowCount(), 2);
    EXPECT_EQ(Cell(0, 0), "");
    EXPECT_EQ(Cell(0, 1), "");
    EXPECT_TRUE(Frame->ReadFaultsButton()->isHidden());
    EXPECT_TRUE(Frame->ClearAllButton()->isHidden());
    EXPECT_TRUE(Frame->ClearFaultButton()->isHidden());
}

TEST_F(FaultsView, EmptyListKeepsOneEmptyRow)
{
    Bind();
    Frame->show();
    // Chooses a cell first, so the test can show that the refresh below removes the selection.
    Frame->Grid()->setCurrentCell(1, 0);
    ASSERT_TRUE(Frame->Grid()->selectionModel()->hasSelection());
    SetMemory(*Module, 0, {});
    // RefreshFaults rereads the memory without a Rebuild. With count 0 and every element 0,
    // nothing matches.
    Frame->RefreshFaults();
    // The empty row is no fault: nothing is shown chosen, nothing to clear.
    EXPECT_FALSE(Frame->Grid()->selectionModel()->hasSelection());
    EXPECT_FALSE(Frame->ClearAllButton()->isEnabled());
    EXPECT_FALSE(Frame->ClearFaultButton()->isEnabled());
    frameviews::SaveShot(*Frame, "faults-empty");
    // The grid keeps a header plus one blank, unmarked row, which maps to no candidate.
    EXPECT_EQ(Frame->Grid()->RowCount(), 2);
    EXPECT_EQ(Cell(0, 1), "");
    EXPECT_EQ(Cell(2, 1), "");
    EXPECT_EQ(Frame->Manager().GetCellMarkup(0, 1), "");
    EXPECT_TRUE(Frame->ShownCandidates().empty());
}

// The three buttons appear because the SERVICES entries exist.
TEST_F(FaultsView, ButtonsFollowServicesAndStatuses)
{
    Bind();
    EXPECT_FALSE(Frame->ReadFaultsButton()->isHidden());
    EXPECT_FALSE(Frame->ClearAllButton()->isHidden());
    EXPECT_FALSE(Frame->ClearFaultButton()->isHidden());
    // Clear All starts enabled because 0456 is an occurred fault in the list. Clear Fault stays
    // off until an occurred row is chosen.
    EXPECT_TRUE(Frame->ClearAllButton()->isEnabled());
    EXPECT_FALSE(Frame->ClearFaultButton()->isEnabled());

    Frame->show();
    QApplication::processEvents();
    // Emits the grid's click signal directly, so no mouse event or row geometry is needed.
    auto click = [&](int row) { emit Frame->Grid()->cellClicked(row, 0); };
    click(2); // "Occured"
    EXPECT_TRUE(Frame->ClearFaultButton()->isEnabled());
    click(1); // "Active"
    EXPECT_FALSE(Frame->ClearFaultButton()->isEnabled());

    // "Clear All Faults" follows the list: enabled while an occurred fault
    // is shown, whether or not the view was rebuilt since.
    SetMemory(*Module, 0, {0x012340});
    Frame->RefreshFaults();
    EXPECT_EQ(Codes(), (std::vector<std::string>{"0123 Active"}));
    EXPECT_EQ(Frame->ActiveCount(), 1);
    EXPECT_EQ(Frame->OccurredCount(), 0);
    // With only an active fault listed, Clear All turns off. It turns back on after the next
    // refresh lists an occurred fault.
    EXPECT_FALSE(Frame->ClearAllButton()->isEnabled());
    SetMemory(*Module, 1, {0x012340, 0x045620});
    Frame->RefreshFaults();
    EXPECT_EQ(Codes(), (std::vector<std::string>{"0123 Active", "0456 Occured"}));
    EXPECT_TRUE(Frame->ClearAllButton()->isEnabled());
}

// A display grid: a pasted status must not enable "Clear Fault".
TEST_F(FaultsView, TheGridTakesNoStoresButCopies)
{
    Bind();
    Frame->show();
    QApplication::setActiveWindow(Frame.get());
    Frame->Grid()->setFocus();
    QApplication::processEvents();
    // Selects columns 0 through 3 of row 1, so the paste and copy below act on that whole row.
    Frame->Grid()->SetSelection({0, 1, 3, 1}); // "0123 Active"
    QApplication::clipboard()->setText("0456\tOccured\r\n");
    // Both the keyboard paste and the manager's paste are tried. TrySetCell is then refused as
    // well, so no route changes a cell.
    QTest::keyClick(Frame->Grid(), Qt::Key_V, Qt::ControlModifier);
    Frame->Manager().PasteFromClipboard();
    EXPECT_FALSE(Frame->Manager().TrySetCell(1, 1, "Occured"));
    EXPECT_EQ(Cell(0, 1), "0123");
    EXPECT_EQ(Cell(1, 1), "Active");
    emit Frame->Grid()->cellClicked(1, 0);
    EXPECT_FALSE(Frame->ClearFaultButton()->isEnabled());

    QTest::keyClick(Frame->Grid(), Qt::Key_C, Qt::ControlModifier);
    // Copying gives the selected cells tab-separated, with the line ending in CR LF.
    EXPECT_EQ(QApplication::clipboard()->text(), "0123\tActive\tCoolant sensor high\ton\r\n");
}

// The markup is stored by cell index: kept over a rebuild with another
// column count, the bold of old rows would land on other cells.
TEST_F(FaultsView, RebuildDropsTheMarkupOfTheCellsBefore)
{
    // A database without COL entries, so its grid has only the code and status columns, unlike the
    // fixture's four.
    TModulePtr narrow = NewModule(R"(
<DTC-INFO>
  <DTC><CODE>0123</CODE></DTC>
  <DTC><CODE>0456</CODE></DTC>
  <DTC><CODE>0789</CODE></DTC>
</DTC-INFO>
<TABLE><NAME>DATA</NAME>
  <TABLE><NAME>FAULTS</NAME>
    <VAR><NAME>NbOfDTC</NAME><TYPE>UINT8</TYPE></VAR>
    <VAR><NAME>DTC</NAME><TYPE>UINT24</TYPE><ARRAY>6</ARRAY></VAR>
  </TABLE>
</TABLE>)");
    ASSERT_TRUE(narrow);
    SetMemory(*narrow, 3, {0x012340, 0x045620, 0x078960});
    Frame->SetDocument(narrow.get());
    Frame->Rebuild();
    ASSERT_EQ(Frame->Grid()->ColCount(), 2);
    EXPECT_EQ(Frame->Manager().GetCellMarkup(0, 1), "<B>");
    EXPECT_EQ(Frame->Manager().GetCellMarkup(0, 3), "<B>");

    Bind();
    // After rebinding the four-column module, the header row and the occurred row 2 must be plain.
    // Only the active row 1 keeps bold.
    ASSERT_EQ(Frame->Grid()->ColCount(), 4);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(Frame->Manager().GetCellMarkup(c, 0), "") << c;
    EXPECT_EQ(Frame->Manager().GetCellMarkup(0, 1), "<B>");
    EXPECT_EQ(Frame->Manager().GetCellMarkup(0, 2), "");

    // Unbound, the view keeps no markup either.
    Frame->SetDocument(nullptr);
    Frame->Rebuild();
    EXPECT_EQ(Frame->Manager().GetCellMarkup(0, 1), "");
}

// The Read Faults button runs the DownloadFaults command through the module.
TEST_F(FaultsView, CommandsRunTheModuleServices)
{
    Bind();
    Frame->ReadFaultsButton()->click();
    EXPECT_EQ(Calls(), "ReadAll;");

    // Answering No to the confirmation leaves the call log unchanged.
    Dialogs.Press(QMessageBox::No);
    Frame->ClearAllButton()->click();
    EXPECT_EQ(Calls(), "ReadAll;");
    ASSERT_EQ(Dialogs.Count(), 1);
    EXPECT_EQ(Dialogs.Last().Caption, "Warning");
    EXPECT_EQ(Dialogs.Last().Text, "Are you sure that you want to clear all occured faults?");
    EXPECT_EQ(Dialogs.Last().Buttons, QMessageBox::Yes | QMessageBox::No);

    Dialogs.Press(QMessageBox::Yes);
    // Called directly rather than through the button; with Yes pressed, ClearEverything runs.
    Frame->ClearAllFaults();
    EXPECT_EQ(Calls(), "ReadAll;ClearEverything;");

    // The selected row's candidate index goes with "ClearFault".
    Frame->Grid()->SetSelection({0, 2, 0, 2});
    Dialogs.Press(QMessageBox::Yes);
    Frame->ClearFault();
    EXPECT_EQ(Dialogs.Last().Text, "Are you sure that you want to clear selected fault?");
    // Grid row 2 shows candidate 1 (0456), and that index is what ClearFault receives. find is
    // used so other calls recorded around it don't affect the check.
    EXPECT_NE(Calls().find("ClearFault 1;"), std::string::npos) << Calls();
}

TEST_F(FaultsView, FailuresShowTheModuleErrorExceptForTheDoubleClick)
{
    Bind();
    // Makes the script's ClearEverything throw its message.
    Module->DbScript->SetVariable("FailClear", cscript::Variant(true));
    Dialogs.Press(QMessageBox::Yes);
    Frame->ClearAllFaults();
    // Two dialogs appear: the Yes/No confirmation, then an error box that includes the thrown
    // text.
    ASSERT_EQ(Dialogs.Count(), 2);
    EXPECT_EQ(Dialogs.Last().Caption, "Error");
    EXPECT_EQ(Dialogs.Last().Icon, QMessageBox::Critical);
    EXPECT_NE(Dialogs.Last().Text.indexOf("Module refused to clear"), -1) << Dialogs.Last().Text.toStdString();

    Dialogs.Clear();
    // The grid row, 3, is what the script receives, not the candidate index 2. Its throw raises no
    // dialog.
    emit Frame->Grid()->cellDoubleClicked(3, 1);
    EXPECT_NE(Calls().find("FaultDblClick 3;"), std::string::npos) << Calls();
    EXPECT_EQ(Dialogs.Count(), 0);
    // The header and rows without a fault send nothing.
    emit Frame->Grid()->cellDoubleClicked(0, 1);
    EXPECT_EQ(Calls().find("FaultDblClick 0;"), std::string::npos);
}

// The ShowFaultsFilter option is read on SetDocument. It hides or shows the filter box and moves
// the button panel into the freed space.
TEST_F(FaultsView, FilterBoxFollowsTheOption)
{
    Bind();
    Frame->show();
    QApplication::processEvents();
    EXPECT_FALSE(Frame->Filter()->isHidden());
    EXPECT_EQ(Frame->ButtonPanel()->x(), 232);
    Frame->Filter()->setCurrentIndex(TFrameFaults::kFilterAll);

    AddNodes(*Module, "<OPTIONS><ShowFaultsFilter>false</ShowFaultsFilter></OPTIONS>");
    Frame->SetDocument(Module.get());
    EXPECT_TRUE(Frame->Filter()->isHidden());
    EXPECT_EQ(Frame->ButtonPanel()->x(), 4);
    // Hidden, the filter keeps its choice.
    EXPECT_EQ(Frame->Filter()->currentIndex(), TFrameFaults::kFilterAll);
    Frame->Rebuild();
    // A header row plus all five candidates, consistent with the kept kFilterAll choice.
    EXPECT_EQ(Frame->Grid()->RowCount(), 1 + 5);

    // Shown again, it starts from "Active and Occurred Faults".
    Module->Find("/OPTIONS/ShowFaultsFilter", false)->SetValue("true");
    Frame->SetDocument(Module.get());
    // Showing the filter again resets it to the first choice instead of keeping kFilterAll.
    EXPECT_EQ(Frame->Filter()->currentIndex(), TFrameFaults::kFilterActiveAndOccurred);
}

TEST_F(FaultsView, QueuedRefreshRunsThroughTheMainThreadQueue)
{
    // Synchronize uses this global queue; it is deleted and nulled at the end so later tests don't
    // find it.
    GlobalThreadSafe = new TThreadSafe;
    Bind();
    SetMemory(*Module, 0, {0x045620});
    // Queues RefreshFaults for the main thread instead of calling it. SpinUntil then waits for the
    // list to change to candidate 1 alone (0456).
    Module->Scripts->Synchronize(false, Frame->RefreshFaultsMethod());
    EXPECT_TRUE(SpinUntil([&] { return Frame->ShownCandidates() == std::vector<int>{1}; }, 20000));
    EXPECT_FALSE(Module->Scripts->SyncPending());

    // A refresh still queued when the view is gone does nothing.
    SetMemory(*Module, 0, {0x012340});
    // The frame is destroyed while this refresh is still queued. The queue must drain without
    // running the refresh against the destroyed view.
    Module->Scripts->Synchronize(false, Frame->RefreshFaultsMethod());
    Frame.reset();
    EXPECT_TRUE(SpinUntil([&] { return !Module->Scripts->SyncPending(); }, 20000));
    delete GlobalThreadSafe;
    GlobalThreadSafe = nullptr;
}

// Runs against the demo installation's engine database, and is skipped when that installation is
// absent.
TEST(FaultsViewDemo, DemoEngineFaults)
{
    auto module = DemoEngineModule();
    if (!module)
        GTEST_SKIP() << "demo installation not built";
    // The database's scripts answer for the candidate without a code.
    ASSERT_TRUE(module->LoadScripts(nullptr, module->Find("/SCRIPTS", false))) << module->ErrorText();
    // Setting the filter on a bound frame rebuilds it, so no explicit Rebuild call is needed here.
    TFrameFaults frame;
    frame.resize(900, 420);
    frame.SetDocument(module.get());
    frame.Filter()->setCurrentIndex(TFrameFaults::kFilterAll);
    // Nothing read yet: every candidate of the database, none stored.
    EXPECT_EQ(frame.Grid()->RowCount(), 5);
    EXPECT_EQ(frame.Grid()->ColCount(), 4);
    EXPECT_EQ(frame.Manager().GetCell(0, 0), "Code");
    EXPECT_EQ(frame.Manager().GetCell(2, 0), "Description");
    EXPECT_EQ(frame.Manager().GetCell(3, 0), "Warning lamp");
    EXPECT_EQ(frame.Manager().GetCell(0, 1), "0123");
    EXPECT_EQ(frame.Manager().GetCell(1, 2), "Inactive");
    EXPECT_FALSE(frame.ClearAllButton()->isHidden());
    EXPECT_FALSE(frame.ReadFaultsButton()->isHidden());
    EXPECT_FALSE(frame.ClearFaultButton()->isHidden());
    // The fault memory as the module sends it: one active, one occurred.
    TMemoryStream memory;
    const std::uint8_t bytes[] = {0x01, 0x23, 0xE0, 0x04, 0x56, 0x20};
    memory.WriteBuffer(bytes, sizeof bytes);
    memory.SetPosition(0);
    // The raw memory is written into the whole DTC array (the -1 argument). The count is set
    // afterwards as text, matching how the module's data would arrive.
    ASSERT_TRUE(module->SetData(memory, "/DATA/FAULTS/DTC", -1));
    module->SetText("/DATA/FAULTS/NbOfDTC", "2");
    frame.RefreshFaults();
    const std::vector<std::vector<std::string>> expected = {
        {"0123", "Active", "Coolant temperature sensor circuit high", "On"},
        {"0456", "Occured", "Evaporative system small leak", "Off"},
        {"0562", "Inactive", "System voltage low", "On"},
        // No CODE in the database: the scripts' "GetFaultCODE 3" gives it.
        {"0335", "Inactive", "Crankshaft position sensor intermittent", "On"},
    };
    // Rows 1 to 4 hold the four candidates; the two stored in the memory now carry their statuses.
    for (int row = 1; row <= 4; ++row)
        for (int col = 0; col < 4; ++col)
            EXPECT_EQ(frame.Manager().GetCell(col, row), expected[std::size_t(row - 1)][std::size_t(col)])
                << row << "," << col;
    // Clear All turns on because the refreshed list now shows an occurred fault.
    EXPECT_TRUE(frame.ClearAllButton()->isEnabled());
    frame.show();
    QApplication::processEvents();
    SaveShot(frame, "faults-demo");
}

} // namespace
