// The dashboard's table and tree items: the script-filled grid (call order,
// clamped counts, the select function), its stored properties, rebuilding
// after a connect or a change of the watched table, the grid's menu, and the
// tree item's read-only and editing rules.
#include "CanvasKindsFixture.h"

#include "support/CanvasModuleRecorder.h"
#include "views/EcuFrameEditTable.h"
#include "views/FrameEditTreeValues.h"
#include "tree/TextCodec.h"
#include "tree/DbTable.h"
#include "views/StringGrid.h"
#include "views/dashboard/FrameCanvasTable.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include <string>
#include <vector>

using namespace canvaskinds;

namespace {

std::string Table(const std::string& more, const std::string& source = "")
{
    return Item("TFrameCanvasTable", source, more,
                "<Left>5</Left><Top>5</Top><Width>300</Width><Height>200</Height>");
}

std::string Tree(const std::string& more, const std::string& source = "/DATA/CALIBRATION")
{
    return Item("TFrameCanvasTree", source, more,
                "<Left>5</Left><Top>5</Top><Width>500</Width><Height>300</Height>");
}

// The table's bytes read again, as a read from the module does.
void ReadTable(TECU& module, const std::string& path)
{
    // The lock lives until the function returns, so the find, the pack and the unpack all run
    // while it is held.
    TGlobalLock lock;
    // The second argument of Find is false. ASSERT_TRUE returns early if the path does not name a
    // TDbTable.
    auto* table = dynamic_cast<TDbTable*>(module.Find(path, false));
    ASSERT_TRUE(table);
    // The buffer has one byte more than ByteSize(), so the vector is never empty, even for a
    // zero-size table. Pack and Unpack are still given exactly ByteSize().
    std::vector<std::uint8_t> bytes(std::size_t(table->ByteSize()) + 1);
    table->Pack(bytes.data(), table->ByteSize());
    // Unpacking the bytes just packed leaves every value as it was. The tests use this as a read
    // of the table: in OnlyTheItemWhoseTableChangedRebuilds, it marks the item watching
    // /DATA/CALIBRATION for a rebuild.
    table->Unpack(bytes.data(), table->ByteSize());
}

// Only the calls of the cell function.
std::vector<std::string> CellCalls(const std::vector<std::string>& calls)
{
    std::vector<std::string> cells;
    for (const std::string& c : calls)
        if (c.rfind("Cell ", 0) == 0)
            cells.push_back(c);
    return cells;
}

// The fixture's variables in tables, whose change counts the items watch.
const char* const kTableModule = R"(
<TABLE><NAME>DATA</NAME>
  <TABLE><NAME>CALIBRATION</NAME>
    <VAR><NAME>Level</NAME><TYPE>UINT16</TYPE><GAIN>0.1</GAIN><MIN>0</MIN><MAX>100</MAX></VAR>
    <VAR><NAME>Mode</NAME><TYPE>UINT8</TYPE><MIN>0</MIN><MAX>255</MAX></VAR>
    <VAR><NAME>Axis</NAME><TYPE>UINT8</TYPE><ARRAY>4</ARRAY><MIN>0</MIN><MAX>255</MAX></VAR>
    <VAR><NAME>Curve</NAME><TYPE>UINT8</TYPE><ARRAY>4</ARRAY><MIN>0</MIN><MAX>255</MAX></VAR>
  </TABLE>
  <TABLE><NAME>MONITORING</NAME>
    <VAR><NAME>Speed</NAME><TYPE>UINT16</TYPE><MIN>0</MIN><MAX>6000</MAX></VAR>
  </TABLE>
</TABLE>
)";

// The module script is used by CanvasTableScriptTest. RowCount always answers 2. Cell builds
// "R"+r+"C"+c, so Cell(2, 1) gives "R1C2". Pick appends "Pick(c,r);" to the script variable Calls
// and returns text.
const char* const kTableScript = R"(
string Calls = "";
int RowCount() { return 2; }
string Cell(variant c, variant r) { return "R" + r + "C" + c; }
string Pick(variant c, variant r) { Calls = Calls + "Pick(" + c + "," + r + ");"; return "ok"; }
)";

} // namespace

// Each test gets a fresh module built from kTableModule and kTableScript, with a CANVAS node.
// Level is set to 50 and Mode to 0, so value checks start from known numbers.
class TableModuleTest : public CanvasKindsTest {
protected:
    void SetUp() override
    {
        CanvasKindsTest::SetUp();
        Module = frameviews::NewModule(kTableModule, kTableScript);
        ASSERT_TRUE(Module);
        Canvas = Module->AddNode("CANVAS");
        SetFloat("/DATA/CALIBRATION/Level", 50);
        SetFloat("/DATA/CALIBRATION/Mode", 0);
    }
};

// Recorder logs each script call as a string such as "Cell 0 1" or "Rows". Answers, keyed by the
// same strings, gives the canned result and the Ok and Error fields for that call.
class CanvasTableTest : public TableModuleTest {
protected:
    TFrameCanvasTable* TableItem(std::size_t i = 0) { return ItemAt<TFrameCanvasTable>(i); }
    // Grid and CellText reach the TStringGrid inside the item's edit table. Cells are addressed as
    // (column, row).
    TStringGrid* Grid(std::size_t i = 0) { return TableItem(i)->FrameEditTable()->StringGrid; }
    std::string CellText(int col, int row, std::size_t i = 0) { return FromQt(Grid(i)->Cell(col, row)); }
    std::string Stored(TFrameCanvas* item, const std::string& name)
    {
        // An empty string comes back when the node has no child of that name.
        return item->Node->ReadString(name, "");
    }

    TCanvasModuleRecorder Recorder;
};

TEST_F(CanvasTableTest, ScriptModeCallsTheCellFunctionColumnByColumn)
{
    // Every call the item will make is given an answer "c<col>r<row>" beforehand, so each cell's
    // text shows which call filled it.
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 3; ++r) {
            const std::string call = "Cell " + std::to_string(c) + " " + std::to_string(r);
            Recorder.Answers[call].Result = cscript::Variant("c" + std::to_string(c) + "r" + std::to_string(r));
        }
    // The fixed row is filled through the cell function too: 2 columns × 3 rows gives 6 calls, row
    // 0 included.
    StartPage(Table("<NbCols>2</NbCols><NbRows>3</NbRows><NbFixedRows>1</NbFixedRows><OnGetCell>Cell</OnGetCell>"));
    ASSERT_TRUE(TableItem());
    // The column is the outer loop: all rows of column 0 are asked for before column 1.
    EXPECT_EQ(CellCalls(Recorder.Calls),
              (std::vector<std::string>{"Cell 0 0", "Cell 0 1", "Cell 0 2", "Cell 1 0", "Cell 1 1", "Cell 1 2"}));
    EXPECT_EQ(Grid()->ColCount(), 2);
    EXPECT_EQ(Grid()->RowCount(), 3);
    EXPECT_EQ(Grid()->FixedRows(), 1);
    // Fixed cells are addressed like the others: (0, 0) is the top left.
    EXPECT_EQ(CellText(0, 0), "c0r0");
    EXPECT_EQ(CellText(1, 2), "c1r2");
    // With a cell function, the grid selects whole rows.
    EXPECT_TRUE(Grid()->HasOption(goRowSelect));
}

TEST_F(CanvasTableTest, CallsWithoutAValueLeaveTheCellUnchanged)
{
    Recorder.Answers["Cell 0 0"].Result = cscript::Variant(std::string("kept"));
    // "Cell 0 1" fails, and "Cell 0 2" has no answer at all. Both cells stay empty, and no dialog
    // is raised.
    Recorder.Answers["Cell 0 1"].Ok = false;
    Recorder.Answers["Cell 0 1"].Error = "no such function";
    StartPage(Table("<NbCols>1</NbCols><NbRows>3</NbRows><OnGetCell>Cell</OnGetCell>"));
    EXPECT_EQ(CellText(0, 0), "kept");
    EXPECT_EQ(CellText(0, 1), "");
    EXPECT_EQ(CellText(0, 2), "");
    EXPECT_EQ(Dialogs.Count(), 0);
}

TEST_F(CanvasTableTest, CountsFromScriptsAndStorageAreClampedBeforeAnyCall)
{
    struct Case {
        const char* Name;
        std::string Props;
        // Cases are run twice at most per field. Cells are expected to be asked for once each, so
        // CellCalls is Cols × Rows, for example 2 × 2 = 4 in the first case.
        cscript::Variant RowCount; // answer of "Rows"; empty: no row-count function
        int Cols;
        int Rows;
        int FixedCols;
        int FixedRows;
        std::size_t CellCalls;
    };
    // A numeric row-count answer replaces NbRows: 2 against NbRows 3 gives 2 rows. Negative counts
    // become 0, and 1e12 is cut to kMaxRows. Fixed counts stay at least one below their count:
    // NbFixedCols 9 with 2 columns gives 1, and NbFixedRows 4 under a script row count of 2 gives
    // 1. A text answer keeps NbRows.
    const Case cases[] = {
        {"row count 2 below NbRows", "<NbCols>2</NbCols><NbRows>3</NbRows>", cscript::Variant(2), 2, 2, 0, 0, 4},
        {"no columns, no calls", "<NbCols>0</NbCols><NbRows>3</NbRows>", cscript::Variant(), 0, 3, 0, 0, 0},
        {"negative counts read as 0", "<NbCols>-4</NbCols><NbRows>-2</NbRows>", cscript::Variant(), 0, 0, 0, 0, 0},
        {"negative row count", "<NbCols>1</NbCols><NbRows>3</NbRows>", cscript::Variant(-7), 1, 0, 0, 0, 0},
        {"huge row count", "<NbCols>1</NbCols><NbRows>3</NbRows>", cscript::Variant(1e12),
         1, TFrameCanvasTable::kMaxRows, 0, 0, std::size_t(TFrameCanvasTable::kMaxRows)},
        {"text row count keeps NbRows", "<NbCols>1</NbCols><NbRows>3</NbRows>", cscript::Variant(std::string("many")),
         1, 3, 0, 0, 3},
        {"fixed counts below the counts",
         "<NbCols>2</NbCols><NbRows>3</NbRows><NbFixedCols>9</NbFixedCols><NbFixedRows>3</NbFixedRows>",
         cscript::Variant(), 2, 3, 1, 2, 6},
        {"fixed rows follow a smaller row count", "<NbCols>1</NbCols><NbRows>5</NbRows><NbFixedRows>4</NbFixedRows>",
         cscript::Variant(2), 1, 2, 0, 1, 2},
        {"negative fixed counts", "<NbCols>2</NbCols><NbRows>2</NbRows><NbFixedCols>-3</NbFixedCols>",
         cscript::Variant(), 2, 2, 0, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Calls and Answers are cleared for each case, so one case's answers and counts don't leak
        // into the next.
        Recorder.Calls.clear();
        Recorder.Answers.clear();
        std::string props = c.Props + "<OnGetCell>Cell</OnGetCell>";
        // OnGetRowCount is only set, and "Rows" only answered, when the case has a row count. An
        // empty Variant marks the cases that have none.
        if (!c.RowCount.IsEmpty()) {
            props += "<OnGetRowCount>Rows</OnGetRowCount>";
            Recorder.Answers["Rows"].Result = c.RowCount;
        }
        StartPage(Table(props));
        ASSERT_TRUE(TableItem());
        EXPECT_EQ(Grid()->ColCount(), c.Cols);
        EXPECT_EQ(Grid()->RowCount(), c.Rows);
        EXPECT_EQ(Grid()->FixedCols(), c.FixedCols);
        EXPECT_EQ(Grid()->FixedRows(), c.FixedRows);
        EXPECT_EQ(CellCalls(Recorder.Calls).size(), c.CellCalls);
        // The row count is asked for before any cell, so the clamped counts are known before the
        // first cell call.
        if (!c.RowCount.IsEmpty())
            EXPECT_EQ(Recorder.Calls.front(), "Rows");
    }
}

// The script's row count changes only the grid. SaveProperties still writes the stored NbRows of
// 3, not the 2 rows on screen.
TEST_F(CanvasTableTest, StoredRowCountSurvivesTheRowCountFunction)
{
    Recorder.Answers["Rows"].Result = cscript::Variant(2);
    StartPage(Table("<NbCols>1</NbCols><NbRows>3</NbRows><OnGetRowCount>Rows</OnGetRowCount><OnGetCell>Cell</OnGetCell>"));
    EXPECT_EQ(Grid()->RowCount(), 2);
    TableItem()->SaveProperties();
    EXPECT_EQ(Stored(TableItem(), "NbRows"), "3");
}

TEST_F(CanvasTableTest, SelectingACellRunsTheSelectFunctionColumnFirst)
{
    Recorder.Answers["OnSel 2 5"].Result = cscript::Variant(std::string("ok"));
    StartPage(Table("<NbCols>4</NbCols><NbRows>8</NbRows><NbFixedRows>1</NbFixedRows><OnSelectRow>OnSel</OnSelectRow>"));
    // Building the page may already have logged calls, so the log is cleared to hold only the
    // selection.
    Recorder.Calls.clear();
    // Arguments go column first: selecting column 2, row 5 calls "OnSel 2 5". A text result lets
    // the selection go ahead without a dialog.
    EXPECT_TRUE(Grid()->CanSelectCell(2, 5));
    EXPECT_EQ(Recorder.Calls, (std::vector<std::string>{"OnSel 2 5"}));
    EXPECT_EQ(Dialogs.Count(), 0);

    // A click selects too.
    Recorder.Calls.clear();
    // The click lands in the middle of column 1, row 3. The same select call as CanSelectCell is
    // expected.
    const QRect rect = Grid()->CellRect(1, 3);
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    EXPECT_EQ(Recorder.Calls, (std::vector<std::string>{"OnSel 1 3"}));
}

TEST_F(CanvasTableTest, SelectFunctionIsReadUnderEitherNameAndWrittenAsOnSelectRow)
{
    struct Case {
        std::string Props;
        std::string Expected;
    };
    // OnSelectCell is read only when OnSelectRow is absent, and OnSelectRow wins when both are
    // present. Saving always writes OnSelectRow, and writes an empty value when neither is given.
    const Case cases[] = {
        {"<OnSelectRow>Pick</OnSelectRow>", "Pick"},
        {"<OnSelectCell>Old</OnSelectCell>", "Old"},
        {"<OnSelectRow>New</OnSelectRow><OnSelectCell>Old</OnSelectCell>", "New"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Props);
        StartPage(Table(c.Props));
        EXPECT_EQ(TableItem()->OnSelectRow, c.Expected);
        TableItem()->SaveProperties();
        EXPECT_EQ(Stored(TableItem(), "OnSelectRow"), c.Expected);
    }
}

TEST_F(CanvasTableTest, FreeSpaceKeepsItsLettersAndReplacesUnknownWords)
{
    struct Case {
        const char* Stored;
        const char* Kept;
        int Mode;
    };
    // Known words are kept with their stored letter case, so "FSEQUALLY" stays upper case and maps
    // to mode 2. An unknown or empty word becomes "fsLastCol" with mode 3, and that replacement is
    // what gets saved.
    const Case cases[] = {
        {"FSEQUALLY", "FSEQUALLY", 2}, {"fsLastCol", "fsLastCol", 3}, {"fsNone", "fsNone", 0},
        {"bogus", "fsLastCol", 3},     {"", "fsLastCol", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stored);
        StartPage(Table(std::string("<FreeSpace>") + c.Stored + "</FreeSpace>"));
        EXPECT_EQ(TableItem()->FreeSpace, c.Kept);
        EXPECT_EQ(TableItem()->FreeSpaceMode(), c.Mode);
        TableItem()->SaveProperties();
        EXPECT_EQ(Stored(TableItem(), "FreeSpace"), c.Kept);
    }
}

TEST_F(CanvasTableTest, PropertiesAreWrittenInOrder)
{
    StartPage(Table("<Name>Grid</Name><NbCols>2</NbCols>"));
    TDbNode* node = TableItem()->Node;
    TableItem()->SaveProperties();
    // The node may hold other children, such as the geometry. Only the table's own names are
    // picked out, in the order they appear.
    const std::vector<std::string> names = ChildNames(node);
    const std::vector<std::string> own = {"Name",        "NbCols",    "NbRows",        "NbFixedCols", "NbFixedRows",
                                          "FreeSpace",   "OnGetRowCount", "OnGetCell", "OnSelectRow"};
    std::vector<std::string> found;
    for (const std::string& n : names)
        if (std::find(own.begin(), own.end(), n) != own.end())
            found.push_back(n);
    // All nine names must be present, in this order. Names that were never given in the page, such
    // as NbRows here, are written as well.
    EXPECT_EQ(found, own);
    EXPECT_EQ(Stored(TableItem(), "Name"), "Grid");
}

TEST_F(CanvasTableTest, ConnectionToggleRebuildsOnTheNextFullRefreshOnly)
{
    // Starting disconnected lets the test follow a change from disconnected to connected.
    Module->Connected = false;
    StartPage(Table("<NbCols>1</NbCols><NbRows>2</NbRows><OnGetCell>Cell</OnGetCell>"));
    EXPECT_EQ(CellCalls(Recorder.Calls).size(), 2u);
    Recorder.Calls.clear();

    // A refresh with no change behind it makes no calls.
    Page->Refresh(0);
    EXPECT_TRUE(Recorder.Calls.empty());

    Module->Connected = true;
    // After the connection change, a refresh with a nonzero argument only sets RebuildPending. No
    // cell is asked for, here or on the second nonzero refresh.
    Page->Refresh(1234);
    EXPECT_TRUE(Recorder.Calls.empty());
    EXPECT_TRUE(TableItem()->RebuildPending);
    Page->Refresh(1235);
    EXPECT_TRUE(Recorder.Calls.empty());

    // The next refresh with argument 0 rebuilds the grid: both cells are asked for once, and the
    // pending flag is cleared.
    Page->Refresh(0);
    EXPECT_EQ(CellCalls(Recorder.Calls), (std::vector<std::string>{"Cell 0 0", "Cell 0 1"}));
    EXPECT_FALSE(TableItem()->RebuildPending);

    Recorder.Calls.clear();
    // Once rebuilt, a further refresh with argument 0 makes no calls.
    Page->Refresh(0);
    EXPECT_TRUE(Recorder.Calls.empty());
}

TEST_F(CanvasTableTest, OnlyTheItemWhoseTableChangedRebuilds)
{
    Module->Connected = false;
    // The second item's Tag names /DATA/CALIBRATION and the first item has no Tag. The second item
    // is placed below the first.
    StartPage(Table("<NbCols>1</NbCols><NbRows>1</NbRows><OnGetCell>Cell</OnGetCell>") +
              Item("TFrameCanvasTable", "",
                   "<Tag>/DATA/CALIBRATION</Tag><NbCols>1</NbCols><NbRows>1</NbRows><OnGetCell>Cell</OnGetCell>",
                   "<Left>5</Left><Top>220</Top><Width>300</Width><Height>100</Height>"));
    ASSERT_TRUE(TableItem(1));
    // This refresh settles both items first, so the cleared log afterwards holds only what the
    // table change causes.
    Page->Refresh(0);
    Recorder.Calls.clear();

    // Only the second item's watched table changed, so only that item becomes pending.
    ReadTable(*Module, "/DATA/CALIBRATION");
    Page->Refresh(99);
    EXPECT_TRUE(Recorder.Calls.empty());
    EXPECT_FALSE(TableItem(0)->RebuildPending);
    EXPECT_TRUE(TableItem(1)->RebuildPending);
    Page->Refresh(0);
    // One call is expected: the single 1×1 cell of the second item.
    EXPECT_EQ(Recorder.Calls.size(), 1u);
    EXPECT_FALSE(TableItem(1)->RebuildPending);
}

TEST_F(CanvasTableTest, MapModeShowsTheMapWithoutWorkingPoint)
{
    TDbNode* maps = Module->AddNode("MAPS-INFO");
    // MAPS-INFO/Curve names Axis as the X data and Curve as the Y data. The axis values are 10,
    // 20, 30 and 40, and every curve value is 7.
    maps->WriteString("Curve/MAP-X/DATA", "/DATA/CALIBRATION/Axis", true);
    maps->WriteString("Curve/MAP-Y/DATA", "/DATA/CALIBRATION/Curve", true);
    for (int i = 0; i < 4; ++i) {
        Var("/DATA/CALIBRATION/Axis")->SetFloat(i, 10 * (i + 1), false);
        Var("/DATA/CALIBRATION/Curve")->SetFloat(i, 7, false);
    }
    // The module is reindexed after the map info is added, before the page that uses it is
    // started.
    Module->Reindex();
    // OnGetCell is given but ignored: with a map as source, the item makes no script calls and the
    // grid does not select whole rows.
    StartPage(Table("<NbCols>9</NbCols><NbRows>9</NbRows><OnGetCell>Cell</OnGetCell>", "/MAPS-INFO/Curve"));
    ASSERT_TRUE(TableItem());
    TFrameEditTable* frame = TableItem()->FrameEditTable();
    EXPECT_EQ(frame->Kind(), 2);
    EXPECT_EQ(frame->VarX(), Var("/DATA/CALIBRATION/Axis"));
    EXPECT_FALSE(Grid()->HasOption(goRowSelect));
    EXPECT_TRUE(Recorder.Calls.empty());
    bool found = false;
    for (int c = 0; c < Grid()->ColCount(); ++c)
        found = found || CellText(c, 0) == "40";
    EXPECT_TRUE(found);
    // A Right of -1 means no cell is marked, since no working point is shown.
    EXPECT_EQ(frame->MarkedCells().Right, -1);
}

TEST_F(CanvasTableTest, UnresolvedMapLeavesTheGridWithoutVariables)
{
    // A source path with nothing behind it gives Kind 0. No variables are set, and the script is
    // never called.
    StartPage(Table("", "/MAPS-INFO/Nothing"));
    ASSERT_TRUE(TableItem());
    EXPECT_EQ(TableItem()->FrameEditTable()->Kind(), 0);
    EXPECT_FALSE(Grid()->HasOption(goRowSelect));
    EXPECT_TRUE(Recorder.Calls.empty());
}

TEST_F(CanvasTableTest, GridShowsTheItemMenuWithItsDataEntriesOutsideEditingMode)
{
    StartPage(Table("<NbCols>2</NbCols><NbRows>2</NbRows>"));
    QMenu* menu = Grid()->PopupMenu();
    // The grid shows the item's own menu instead of one of its own.
    ASSERT_EQ(menu, TableItem()->PopupMenu());
    auto visible = [menu](const char* text) {
        for (QAction* a : menu->actions())
            if (a->text() == QLatin1String(text) && a->isVisible())
                return true;
        return false;
    };
    auto count = [menu](const char* text) {
        int n = 0;
        for (QAction* a : menu->actions())
            n += a->text() == QLatin1String(text) ? 1 : 0;
        return n;
    };
    // The item's own "Copy" and the grid's.
    EXPECT_EQ(count("Copy"), 2);
    // Emitting aboutToShow runs the menu's visibility updates without opening the menu.
    emit menu->aboutToShow();
    EXPECT_TRUE(visible("Copy"));
    EXPECT_FALSE(TableItem()->EditAction()->isVisible());

    // In editing mode, the data entries are hidden. Only the item's design entries remain, and its
    // edit action is shown.
    Page->SetEditingMode(true, true);
    emit menu->aboutToShow();
    EXPECT_TRUE(TableItem()->EditAction()->isVisible());
    int shown = 0;
    for (QAction* a : menu->actions())
        shown += a->text() == QLatin1String("Copy") && a->isVisible() ? 1 : 0;
    // Only the item's design "Copy" is left.
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(visible("Math expression"));
}

// ---- Script mode over the module's own script list ----------------------------------

using CanvasTableScriptTest = TableModuleTest;

TEST_F(CanvasTableScriptTest, ModuleFunctionsFillTheGridAndTakeTheSelection)
{
    // NbRows 5 is replaced by the script's RowCount of 2. The fixed row is part of those 2 rows.
    StartPage(Table("<NbCols>3</NbCols><NbRows>5</NbRows><NbFixedRows>1</NbFixedRows><OnGetRowCount>RowCount</OnGetRowCount>"
                    "<OnGetCell>Cell</OnGetCell><OnSelectRow>Pick</OnSelectRow>"));
    auto* item = ItemAt<TFrameCanvasTable>(0);
    ASSERT_TRUE(item);
    TStringGrid* grid = item->FrameEditTable()->StringGrid;
    EXPECT_EQ(grid->RowCount(), 2);
    EXPECT_EQ(grid->ColCount(), 3);
    EXPECT_EQ(FromQt(grid->Cell(0, 0)), "R0C0");
    EXPECT_EQ(FromQt(grid->Cell(2, 1)), "R1C2");

    ClearCalls();
    // A text result of the select function is not an error.
    EXPECT_TRUE(grid->CanSelectCell(2, 1));
    EXPECT_EQ(Calls(), "Pick(2,1);");
    EXPECT_EQ(Dialogs.Count(), 0);

    // FreeSpace "fsLastCol": the last column takes the spare width.
    int widths = 0;
    // Without a FreeSpace property the item uses fsLastCol, so the column widths add up exactly to
    // the client width.
    for (int c = 0; c < grid->ColCount(); ++c)
        widths += grid->ColWidth(c);
    EXPECT_EQ(widths, grid->ClientWidth());

    frameviews::SaveShot(*Page, "canvas-table-script");
}

// ---- Tree --------------------------------------------------------------------------

class CanvasTreeTest : public TableModuleTest {
protected:
    TFrameCanvasTree* TreeItem() { return ItemAt<TFrameCanvasTree>(0); }
    TFrameEditTreeValues* View() { return TreeItem()->FrameEditTreeValues(); }
    // An index i in Rows() is taken as grid row i + 1. Only the entry with Index 0 counts, so an
    // array finds its first element. The function gives -1 if the variable is not shown.
    int RowOf(const std::string& path)
    {
        TDbVar* var = Var(path);
        const auto& rows = View()->Rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].Var == var && rows[i].Index == 0)
                return static_cast<int>(i) + 1;
        return -1;
    }
    std::string ValueCell(int row) { return FromQt(View()->Grid()->Cell(TFrameEditTreeValues::kColValue, row)); }
};

TEST_F(CanvasTreeTest, ShowsTheSourceBranchWithDefaultCaptions)
{
    StartPage(Tree(""));
    ASSERT_TRUE(TreeItem());
    EXPECT_EQ(View()->RootNode(), Module->Find("/DATA/CALIBRATION", false));
    EXPECT_GT(RowOf("/DATA/CALIBRATION/Level"), 0);
    // Without captions in the page, the boxes are titled "Items" and "Values". The item tree is
    // shown, and grid math is on (MathMode 1).
    EXPECT_EQ(View()->ItemBox()->title(), "Items");
    EXPECT_EQ(TreeItem()->ValuesBox()->title(), "Values");
    EXPECT_FALSE(View()->ItemBox()->isHidden());
    EXPECT_EQ(View()->Manager().MathMode, 1);
}

TEST_F(CanvasTreeTest, PropertiesAreLoadedShownAndSavedAsShown)
{
    StartPage(Tree("<ReadOnly>true</ReadOnly><ShowTree>false</ShowTree><UseHintAsName>true</UseHintAsName>"
                   "<TreeCaption>Groups</TreeCaption><ValuesCaption>Settings</ValuesCaption>"));
    EXPECT_TRUE(TreeItem()->ReadOnly);
    EXPECT_TRUE(View()->ItemBox()->isHidden());
    EXPECT_TRUE(View()->ShowCaptions());
    EXPECT_EQ(View()->ItemBox()->title(), "Groups");
    // The title is changed on screen after loading. Saving writes what the box shows, "Shown", not
    // the loaded "Settings".
    TreeItem()->ValuesBox()->setTitle("Shown");
    TreeItem()->SaveProperties();
    TDbNode* node = TreeItem()->Node;
    EXPECT_EQ(node->ReadString("TreeCaption", ""), "Groups");
    EXPECT_EQ(node->ReadString("ValuesCaption", ""), "Shown");
    EXPECT_EQ(node->ReadString("ShowTree", ""), "false");
    std::vector<std::string> order;
    for (const std::string& n : ChildNames(node))
        if (n == "ReadOnly" || n == "ShowTree" || n == "UseHintAsName" || n == "TreeCaption" || n == "ValuesCaption")
            order.push_back(n);
    // The five tree properties are written in this order among the node's children.
    EXPECT_EQ(order, (std::vector<std::string>{"ReadOnly", "ShowTree", "UseHintAsName", "TreeCaption",
                                               "ValuesCaption"}));
}

TEST_F(CanvasTreeTest, ReadOnlyItemRefusesEveryEdit)
{
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly);
        // Level is reset at the start of each round, because the editable round leaves it at 20
        // and then 30.
        SetFloat("/DATA/CALIBRATION/Level", 50);
        StartPage(Tree(readOnly ? "<ReadOnly>true</ReadOnly>" : "<ReadOnly>false</ReadOnly>"));
        const int row = RowOf("/DATA/CALIBRATION/Level");
        ASSERT_GT(row, 0);
        TStringGrid* grid = View()->Grid();

        // Stored through the edit hook, as typed text is.
        EXPECT_EQ(View()->Manager().TrySetCell(1, row, "20"), !readOnly);
        EXPECT_NEAR(GetFloat("/DATA/CALIBRATION/Level"), readOnly ? 50 : 20, 1e-3);

        // Ctrl+V of two cells over the value column.
        SetFloat("/DATA/CALIBRATION/Level", 50);
        // Mode is kept before the paste, so the read-only round can check that the second pasted
        // row changed nothing.
        const double mode = GetFloat("/DATA/CALIBRATION/Mode");
        QGuiApplication::clipboard()->setText(QStringLiteral("30\r\n1\r\n"));
        // The selection covers the value column for Level's row and the row below it, matching the
        // two lines on the clipboard.
        grid->SetSelection(TGridRect{1, row, 1, row + 1});
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
        EXPECT_NEAR(GetFloat("/DATA/CALIBRATION/Level"), readOnly ? 50 : 30, 1e-3);
        if (readOnly)
            EXPECT_DOUBLE_EQ(GetFloat("/DATA/CALIBRATION/Mode"), mode);

        // Grid math neither shows nor runs.
        EXPECT_EQ(View()->Manager().MathMode, readOnly ? 0 : 1);
    }
}

TEST_F(CanvasTreeTest, RefreshShowsChangedValuesOutsideEditingModeOnly)
{
    StartPage(Tree(""));
    const int row = RowOf("/DATA/CALIBRATION/Level");
    ASSERT_GT(row, 0);
    const std::string before = ValueCell(row);

    Page->SetEditingMode(true, true);
    SetFloat("/DATA/CALIBRATION/Level", 75);
    // The new Level is read back into the table, so the view sees the table as changed.
    ReadTable(*Module, "/DATA/CALIBRATION");
    // In editing mode the refresh leaves the shown value untouched.
    Page->Refresh(0);
    EXPECT_EQ(ValueCell(row), before);

    Page->SetEditingMode(false, true);
    // Outside editing mode the next refresh shows the variable's current text.
    Page->Refresh(5);
    EXPECT_EQ(ValueCell(row), GetText("/DATA/CALIBRATION/Level"));
    EXPECT_NE(ValueCell(row), before);
}

TEST_F(CanvasTreeTest, UnresolvedSourceShowsAnEmptyView)
{
    // A source path that does not resolve gives no value rows and no tree items.
    StartPage(Tree("", "/DATA/NOWHERE"));
    ASSERT_TRUE(TreeItem());
    EXPECT_TRUE(View()->Rows().empty());
    EXPECT_EQ(View()->Tree()->topLevelItemCount(), 0);
}
