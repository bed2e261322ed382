// The table editor grid and the tables view on the demo database's maps:
// list, row and table layouts, edits written through to the variables, the
// working point found on the axes, and the map selector.
#include "views/DbFrameSelectComboBox.h"
#include "views/EcuFrameEditTable.h"
#include "views/EcuFrameTablesCalib.h"
#include "views/StringGrid.h"
#include "views/report/Report.h"

#include "modules/DbEcu.h"
#include "modules/TreeText.h"
#include "tree/DbNode.h"
#include "tree/DbNumbers.h"
#include "tree/DbVar.h"
#include "tree/ProgramFolder.h"
#include "tree/TextCodec.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QRegion>
#include <QScrollBar>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string DemoFolder()
{
    if (const char* bin = std::getenv("KESTRUNE_BIN_DIR"))
        return bin;
    return KESTRUNE_DEMO_DIR;
}

// The demo database with the fuel map's axes at 1000..4000 rpm and 20, 50,
// 80 %, the map's values 0.1 .. 1.2 ms and the engine at 2500 rpm.
class TablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDecimalSeparator('.');
        SetProgramFolder(QString::fromStdString(DemoFolder()));
        ASSERT_TRUE(Document.LoadDatabase("CA12-ENGINE_A", false)) << Document.ErrorText();
        SetProgramFolder(QString());
        SetAll("MapX", {"1000", "2000", "3000", "4000"});
        SetAll("MapY", {"20", "50", "80"});
        std::vector<std::string> z;
        for (int i = 1; i <= 12; ++i)
            z.push_back(std::to_string(i / 10) + "." + std::to_string(i % 10));
        SetAll("FuelMap", z);
        SetAll("InjectorTrim", {"-1", "0.5", "0", "2"});
        Document.SetText("/DATA/MONITORING/EngineSpeed", "2500");
        Document.SetText("/DATA/MONITORING/EngineLoad", "60");
    }
    void SetAll(const std::string& name, const std::vector<std::string>& texts)
    {
        for (std::size_t i = 0; i < texts.size(); ++i)
            Document.SetText("/DATA/CALIBRATION/" + name + "[" + std::to_string(i) + "]", texts[i]);
    }
    TDbVar* Var(const std::string& name) { return Document.GetVar("/DATA/CALIBRATION/" + name); }
    std::string Text(const std::string& name, int i) { return Var(name)->GetText(i, 2, 0); }
    static std::vector<std::string> Row(TStringGridManager& manager, int row)
    {
        std::vector<std::string> cells;
        for (int c = 0; c < manager.Grid()->ColCount(); ++c)
            cells.push_back(manager.GetCell(c, row));
        return cells;
    }
    static std::vector<std::string> Col(TStringGridManager& manager, int col)
    {
        std::vector<std::string> cells;
        for (int r = 0; r < manager.Grid()->RowCount(); ++r)
            cells.push_back(manager.GetCell(col, r));
        return cells;
    }
    // An edit grid bound to the variables, shown large enough for every cell.
    std::unique_ptr<TFrameEditTable> Grid(TDbVar* x, TDbVar* y, TDbVar* z, QSize size = {500, 300})
    {
        auto frame = std::make_unique<TFrameEditTable>();
        frame->resize(size);
        frame->show();
        frame->SetVariables(x, y, z);
        frame->Fill();
        QApplication::processEvents();
        return frame;
    }

    TDbEcu Document;
};

using Cells = std::vector<std::string>;

TEST_F(TablesTest, TableLayoutShowsZOverBothAxes)
{
    auto frame = Grid(Var("MapX"), Var("MapY"), Var("FuelMap"));
    TStringGrid* grid = frame->StringGrid;
    EXPECT_EQ(frame->Kind(), 3);
    ASSERT_EQ(grid->ColCount(), 5);
    ASSERT_EQ(grid->RowCount(), 4);
    EXPECT_EQ(grid->FixedRows(), 1);
    EXPECT_EQ(grid->FixedCols(), 1);
    EXPECT_EQ(Row(frame->Manager, 0), (Cells{"Y  \\  X", "1000", "2000", "3000", "4000"}));
    EXPECT_EQ(Col(frame->Manager, 0), (Cells{"Y  \\  X", "20", "50", "80"}));
    // Row by row: element j + i x nX.
    EXPECT_EQ(Row(frame->Manager, 1), (Cells{"20", "0.1", "0.2", "0.3", "0.4"}));
    EXPECT_EQ(Row(frame->Manager, 3), (Cells{"80", "0.9", "1", "1.1", "1.2"}));
    EXPECT_EQ(frame->Manager.MathMode, 3);
}

TEST_F(TablesTest, ListAndRowLayouts)
{
    // X and Z without Y: a list of X values with their raw bytes.
    auto list = Grid(Var("MapX"), nullptr, Var("FuelMap"));
    EXPECT_EQ(list->Kind(), 1);
    EXPECT_EQ(list->StringGrid->FixedRows(), 1);
    EXPECT_EQ(list->StringGrid->FixedCols(), 0);
    EXPECT_EQ(Col(list->Manager, 0), (Cells{"Value", "1000", "2000", "3000", "4000"}));
    EXPECT_EQ(Col(list->Manager, 1), (Cells{"Raw", Var("MapX")->GetText(0, 1, 0), Var("MapX")->GetText(1, 1, 0),
                                            Var("MapX")->GetText(2, 1, 0), Var("MapX")->GetText(3, 1, 0)}));
    EXPECT_EQ(list->Manager.MathMode, 1);
    // Only the value column can be selected.
    EXPECT_TRUE(list->StringGrid->CanSelectCell(0, 2));
    EXPECT_FALSE(list->StringGrid->CanSelectCell(1, 2));

    // Two rows: the X count bounds both; a shorter Y shows "-1" beyond its end.
    auto rows = Grid(Var("MapX"), Var("MapY"), nullptr);
    EXPECT_EQ(rows->Kind(), 2);
    EXPECT_EQ(rows->StringGrid->FixedRows(), 0);
    EXPECT_EQ(rows->StringGrid->FixedCols(), 1);
    EXPECT_EQ(Row(rows->Manager, 0), (Cells{"X", "1000", "2000", "3000", "4000"}));
    EXPECT_EQ(Row(rows->Manager, 1), (Cells{"Y", "20", "50", "80", "-1"}));
    EXPECT_EQ(rows->Manager.MathMode, 2);

    // No X variable: nothing to show.
    auto none = Grid(nullptr, Var("MapY"), Var("FuelMap"));
    EXPECT_EQ(none->Kind(), 0);
    EXPECT_EQ(none->StringGrid->RowCount(), none->StringGrid->FixedRows() + 1);
}

TEST_F(TablesTest, TableEditsWriteTheElementAndShowTheStoredValue)
{
    auto frame = Grid(Var("MapX"), Var("MapY"), Var("FuelMap"));
    TStringGridManager& m = frame->Manager;
    // Column 3, row 2: element (3 - 1) + (2 - 1) x 4 = 6.
    EXPECT_TRUE(m.TrySetCell(3, 2, "2.25"));
    EXPECT_EQ(Text("FuelMap", 6), "2.2");
    EXPECT_EQ(m.GetCell(3, 2), "2.2");
    // Above the variable's range: stored clamped, shown as stored.
    EXPECT_TRUE(m.TrySetCell(1, 1, "99"));
    EXPECT_EQ(Text("FuelMap", 0), "25");
    EXPECT_EQ(m.GetCell(1, 1), "25");
    // Not a number: the element keeps its value and the cell shows it again.
    EXPECT_TRUE(m.TrySetCell(2, 1, "abc"));
    EXPECT_EQ(Text("FuelMap", 1), "0.2");
    EXPECT_EQ(m.GetCell(2, 1), "0.2");
    // Axis cells are not edited here.
    EXPECT_FALSE(m.TrySetCell(1, 0, "500"));
    EXPECT_FALSE(m.TrySetCell(0, 1, "10"));
    EXPECT_EQ(Text("MapX", 0), "1000");
    EXPECT_EQ(Text("MapY", 0), "20");
}

TEST_F(TablesTest, PastedBlockIsWrittenElementByElement)
{
    auto frame = Grid(Var("MapX"), Var("MapY"), Var("FuelMap"));
    frame->StringGrid->SetSelection({2, 2, 2, 2});
    QApplication::clipboard()->setText("5\t6\r\n7\tx\r\n");
    frame->Manager.PasteFromClipboard();
    EXPECT_EQ(Text("FuelMap", 5), "5");
    EXPECT_EQ(Text("FuelMap", 6), "6");
    EXPECT_EQ(Text("FuelMap", 9), "7");
    EXPECT_EQ(Text("FuelMap", 10), "1.1"); // refused text: unchanged
    EXPECT_EQ(frame->Manager.GetCell(2, 3), "7");
}

TEST_F(TablesTest, ListAndRowEditsReachTheirVariables)
{
    auto list = Grid(Var("MapX"), nullptr, nullptr);
    const std::string rawBefore = list->Manager.GetCell(1, 2);
    EXPECT_TRUE(list->Manager.TrySetCell(0, 2, "2500"));
    EXPECT_EQ(Text("MapX", 1), "2500");
    // The raw cell keeps its text until the next fill.
    EXPECT_EQ(list->Manager.GetCell(1, 2), rawBefore);
    list->Fill();
    EXPECT_NE(list->Manager.GetCell(1, 2), rawBefore);
    EXPECT_FALSE(list->Manager.TrySetCell(1, 2, "00"));

    auto rows = Grid(Var("MapX"), Var("MapY"), nullptr);
    EXPECT_TRUE(rows->Manager.TrySetCell(2, 1, "60"));
    EXPECT_EQ(Text("MapY", 1), "60");
    EXPECT_TRUE(rows->Manager.TrySetCell(3, 0, "3500"));
    EXPECT_EQ(Text("MapX", 2), "3500");
    // Beyond the Y variable's end nothing is written and the cell shows "-1".
    EXPECT_TRUE(rows->Manager.TrySetCell(4, 1, "10"));
    EXPECT_EQ(rows->Manager.GetCell(4, 1), "-1");
}

TEST_F(TablesTest, CommitEditsStoresAnOpenEdit)
{
    auto frame = Grid(Var("MapX"), Var("MapY"), Var("FuelMap"));
    TStringGrid* grid = frame->StringGrid;
    grid->SetSelection({4, 3, 4, 3});
    grid->setFocus();
    grid->editItem(grid->item(3, 4) ? grid->item(3, 4) : grid->currentItem());
    QApplication::processEvents();
    ASSERT_TRUE(grid->EditorOpen());
    auto* editor = grid->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("3.3");
    frame->CommitEdits();
    EXPECT_FALSE(grid->EditorOpen());
    EXPECT_EQ(Text("FuelMap", 11), "3.3");
}

// Axis 1000, 2000, 3000, 4000 in columns 1 to 4 (or descending).
TEST_F(TablesTest, WorkingPointOnTheXAxis)
{
    struct Case {
        const char* Mode;
        double Value;
        int Left, Right;
    };
    const Case cases[] = {
        {"FLOOR", 2500, 2, 2}, {"CEIL", 2500, 3, 3},  {"BOTH", 2500, 2, 3},  {"CEIL", 2000, 2, 2},
        {"FLOOR", 2000, 2, 2}, {"BOTH", 3000, 3, 3},  {"CEIL", 500, 1, 1},   {"FLOOR", 500, 1, 1},
        {"FLOOR", 5000, 4, 4}, {"CEIL", 5000, 4, 4},  {"BOTH", 1000, 1, 1},  {"BOTH", 4000, 4, 4},
    };
    auto frame = Grid(Var("MapX"), Var("MapY"), Var("FuelMap"));
    for (const Case& c : cases) {
        frame->RefreshWorkingPoint(c.Mode, "", 0, c.Value);
        const TGridRect r = frame->MarkedCells();
        EXPECT_EQ(r.Left, c.Left) << c.Mode << " " << c.Value;
        EXPECT_EQ(r.Right, c.Right) << c.Mode << " " << c.Value;
        // Y not searched: every data row.
        EXPECT_EQ(r.Top, 1);
        EXPECT_EQ(r.Bottom, 3);
    }

    // Descending: the walk starts at the last cell, the lowest value.
    SetAll("MapX", {"4000", "3000", "2000", "1000"});
    frame->Fill();
    const Case descending[] = {
        {"FLOOR", 2500, 3, 3}, {"CEIL", 2500, 2, 2}, {"BOTH", 2500, 2, 3}, {"FLOOR", 500, 4, 4}, {"CEIL", 9000, 1, 1},
    };
    for (const Case& c : descending) {
        frame->RefreshWorkingPoint(c.Mode, "", 0, c.Value);
        EXPECT_EQ(frame->MarkedCells().Left, c.Left) << "descending " << c.Mode << " " << c.Value;
        EXPECT_EQ(frame->MarkedCells().Right, c.Right) << "descending " << c.Mode << " " << c.Value;
    }
}

TEST_F(TablesTest, WorkingPointOnTheYAxisAndItsOutline)
{
    auto frame = Grid(Var("MapX"), Var("MapY"), Var("FuelMap"));
    frame->RefreshWorkingPoint("FLOOR", "CEIL", 60, 3500);
    const TGridRect r = frame->MarkedCells();
    EXPECT_EQ(r, (TGridRect{3, 3, 3, 3}));
    const QRect cell = frame->StringGrid->CellRect(3, 3);
    const TFrameEditTable::TOutline& o = frame->Outline();
    EXPECT_EQ(o[0], cell.topLeft());
    EXPECT_EQ(o[2], QPoint(cell.right() + 1, cell.bottom() + 1));
    EXPECT_EQ(o[4], o[0]);

    // Both modes empty, or a list: nothing marked.
    frame->RefreshWorkingPoint("", "", 60, 3500);
    EXPECT_EQ(frame->MarkedCells(), TGridRect());
    EXPECT_EQ(frame->Outline()[2], QPoint(0, 0));

    // Two rows: the Y search replaces the X columns.
    auto rows = Grid(Var("MapX"), Var("MapY"), nullptr);
    rows->RefreshWorkingPoint("CEIL", "FLOOR", 55, 1000);
    EXPECT_EQ(rows->MarkedCells(), (TGridRect{2, 0, 2, 1}));
    auto list = Grid(Var("MapX"), nullptr, nullptr);
    list->RefreshWorkingPoint("FLOOR", "FLOOR", 0, 2000);
    EXPECT_EQ(list->MarkedCells(), TGridRect());
}

// Counts the paints a widget receives and the area they cover.
class TPaintCounter : public QObject {
public:
    int Count = 0;
    QRegion Area;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++Count;
            Area += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
};

// A live refresh that leaves the outline in place repaints nothing; one
// that moves it repaints the old and the new outline only.
TEST_F(TablesTest, RefreshRepaintsOnlyWhereTheOutlineMoves)
{
    auto frame = Grid(Var("MapX"), Var("MapY"), Var("FuelMap"));
    frame->RefreshWorkingPoint("FLOOR", "CEIL", 60, 3500);
    QApplication::processEvents();
    ASSERT_EQ(frame->MarkedCells(), (TGridRect{3, 3, 3, 3}));
    QWidget* viewport = frame->StringGrid->viewport();
    TPaintCounter paints;
    viewport->installEventFilter(&paints);
    for (int i = 0; i < 3; ++i) {
        frame->RefreshWorkingPoint("FLOOR", "CEIL", 60, 3500);
        QApplication::processEvents();
    }
    EXPECT_EQ(paints.Count, 0);

    const QRect before = frame->StringGrid->CellRect(3, 3);
    frame->RefreshWorkingPoint("FLOOR", "CEIL", 60, 2500);
    QApplication::processEvents();
    ASSERT_EQ(frame->MarkedCells(), (TGridRect{2, 3, 2, 3}));
    const QRect after = frame->StringGrid->CellRect(2, 3);
    EXPECT_GT(paints.Count, 0);
    const QRect allowed = before.united(after).adjusted(-3, -3, 3, 3);
    EXPECT_TRUE(allowed.contains(paints.Area.boundingRect()))
        << paints.Area.boundingRect().x() << "," << paints.Area.boundingRect().y() << " "
        << paints.Area.boundingRect().width() << "x" << paints.Area.boundingRect().height();
    viewport->removeEventFilter(&paints);
}

// The outline follows the cells when a column is resized, at once.
TEST_F(TablesTest, TheOutlineFollowsColumnResizing)
{
    auto frame = Grid(Var("MapX"), Var("MapY"), Var("FuelMap"));
    frame->RefreshWorkingPoint("FLOOR", "CEIL", 60, 3500);
    ASSERT_EQ(frame->MarkedCells(), (TGridRect{3, 3, 3, 3}));
    frame->StringGrid->SetColWidth(2, frame->StringGrid->ColWidth(2) + 40);
    frame->StringGrid->SetColWidth(3, frame->StringGrid->ColWidth(3) + 10);
    const QRect cell = frame->StringGrid->CellRect(3, 3);
    EXPECT_EQ(frame->Outline()[0], cell.topLeft());
    EXPECT_EQ(frame->Outline()[2], QPoint(cell.right() + 1, cell.bottom() + 1));
    // The automatic sizing too.
    frame->FrameResize();
    EXPECT_EQ(frame->Outline()[0], frame->StringGrid->CellRect(3, 3).topLeft());
}

// Filling a table or two rows starts again at the first column.
TEST_F(TablesTest, FillingResetsTheLeftColumn)
{
    for (bool rows : {false, true}) {
        auto frame = Grid(Var("MapX"), Var("MapY"), rows ? nullptr : Var("FuelMap"), {150, 300});
        // Columns wider than the grid whatever the font, so that it scrolls.
        for (int c = 0; c < frame->StringGrid->ColCount(); ++c)
            frame->StringGrid->SetColWidth(c, 100);
        QApplication::processEvents();
        QScrollBar* bar = frame->StringGrid->horizontalScrollBar();
        bar->setValue(bar->maximum());
        QApplication::processEvents();
        ASSERT_GT(frame->StringGrid->LeftCol(), 1) << rows;
        frame->Fill();
        QApplication::processEvents();
        EXPECT_EQ(frame->StringGrid->LeftCol(), 1) << rows;
    }
}

TEST_F(TablesTest, WorkingPointOutOfViewIsNotDrawn)
{
    // Room for the fixed column and about one more.
    auto frame = Grid(Var("MapX"), Var("MapY"), Var("FuelMap"), {150, 300});
    ASSERT_LT(frame->StringGrid->VisibleColCount(), 3);
    frame->RefreshWorkingPoint("FLOOR", "", 0, 4000);
    EXPECT_EQ(frame->MarkedCells(), TGridRect());
    EXPECT_EQ(frame->Outline()[2], QPoint(0, 0));
    // Scrolled into view, it is drawn.
    frame->StringGrid->scrollToItem(frame->StringGrid->item(1, 4));
    QApplication::processEvents();
    frame->RefreshWorkingPoint("FLOOR", "", 0, 4000);
    EXPECT_EQ(frame->MarkedCells().Left, 4);
    EXPECT_NE(frame->Outline()[2], QPoint(0, 0));
}

// Axes and references that do not resolve leave their cells empty and are
// reported nowhere; the document's shared Quiet flag is not touched.
TEST(TablesQuietTest, UnresolvedPathsAreNotReported)
{
    TDbEcu document;
    TDbNode* maps = document.Find("/MAPS-INFO", true);
    TDbNode* map = maps->AddNode("MAP");
    map->AddNode("NAME", "Ghost map");
    map->AddNode("DIM", "3");
    for (const char* axis : {"MAP-X", "MAP-Y", "MAP-Z"}) {
        TDbNode* a = map->AddNode(axis);
        a->AddNode("HINT", axis);
        a->AddNode("DATA", std::string("/DATA/CALIBRATION/Missing") + axis);
        if (std::string(axis) != "MAP-Z") {
            a->AddNode("REF", std::string("/DATA/MONITORING/Missing") + axis);
            a->AddNode("REF-TYPE", "FLOOR");
        }
    }
    document.Reindex();
    document.SetErrorText("");
    TFrameTablesCalib view;
    view.SetDocument(&document);
    view.Rebuild();
    view.RefreshWorkingPoint();
    EXPECT_EQ(view.FrameSelectTable->SelectedText(), "Ghost map");
    EXPECT_FALSE(document.VarNotFound);
    EXPECT_EQ(document.ErrorText(), "");
    EXPECT_FALSE(document.Quiet);
    EXPECT_EQ(view.LegendManager.GetCell(0, 0), "X:");
    EXPECT_EQ(view.LegendManager.GetCell(2, 0), "");
}

// ---- Map selector ----------------------------------------------------------

TEST_F(TablesTest, SelectorFilters)
{
    struct Case {
        const char* Path;
        const char* Filter1;
        const char* Filter2;
        bool Paths, Recursive;
        Cells Expected;
    };
    const Case cases[] = {
        {"/MAPS-INFO", "", "", false, false, {"Fuel map", "Injection curve", "Injector trim"}},
        {"/MAPS-INFO", "DIM=2", "", false, false, {"Injection curve"}},
        {"/DATA/CALIBRATION", "ARRAY", "", false, false, {"FuelMap", "InjectorTrim", "MapX", "MapY"}},
        {"/SERVICES", "ACTIVATION", "Upload", false, false,
         {"Reset module", "Start monitoring", "Stop monitoring", "Upload"}},
        {"/DATA", "ARRAY", "", true, true,
         {"/DATA/CALIBRATION/FuelMap", "/DATA/CALIBRATION/InjectorTrim", "/DATA/CALIBRATION/MapX",
          "/DATA/CALIBRATION/MapY", "/DATA/FAULTS/DTC"}},
    };
    TFrameSelectComboBox selector;
    for (const Case& c : cases) {
        selector.SetOptions(c.Paths, c.Recursive, true);
        selector.FillFiltered(Document.Find(c.Path, false), c.Filter1, c.Filter2);
        EXPECT_EQ(selector.Items(), c.Expected) << c.Path << " " << c.Filter1;
    }
    // Tables and variables by kind.
    selector.SetOptions(false, false, true);
    selector.Fill(Document.Find("/DATA", false), "TABLE");
    const Cells tables = selector.Items();
    EXPECT_NE(std::find(tables.begin(), tables.end(), "CALIBRATION"), tables.end());
    selector.Clear();
    selector.Fill(Document.Find("/DATA", false), "VAR");
    EXPECT_TRUE(selector.Items().empty());
    selector.Fill(nullptr, "");
    EXPECT_TRUE(selector.Items().empty());
}

TEST_F(TablesTest, SelectItemFallsBackToTheFirstItem)
{
    TFrameSelectComboBox selector;
    int changes = 0;
    selector.OnChange = [&](TFrameSelectComboBox*) { ++changes; };
    // Empty list: nothing selected, the handler still runs.
    EXPECT_FALSE(selector.SelectItem("Fuel map"));
    EXPECT_EQ(selector.SelectedText(), "");
    EXPECT_EQ(changes, 1);

    selector.Fill(Document.Find("/MAPS-INFO", false), "");
    EXPECT_TRUE(selector.SelectItem("INJECTOR TRIM"));
    EXPECT_EQ(selector.SelectedText(), "Injector trim");
    EXPECT_FALSE(selector.SelectItem("Boost map"));
    EXPECT_EQ(selector.SelectedText(), "Fuel map");
    EXPECT_EQ(changes, 3);

    // Editable: an unknown name stays in the edit field.
    selector.SetOptions(false, false, false);
    selector.Fill(Document.Find("/MAPS-INFO", false), "");
    EXPECT_FALSE(selector.SelectItem("Boost map"));
    EXPECT_EQ(selector.SelectedText(), "Boost map");
}

// ---- Tables view -----------------------------------------------------------

class TablesViewTest : public TablesTest {
protected:
    void Bind()
    {
        View.resize(700, 400);
        View.show();
        View.SetDocument(&Document);
        View.Rebuild();
        QApplication::processEvents();
    }
    TFrameTablesCalib View;
};

TEST_F(TablesViewTest, FuelMapWithLegendAndWorkingPoint)
{
    Bind();
    EXPECT_EQ(View.FrameSelectTable->Items(), (Cells{"Fuel map", "Injection curve", "Injector trim"}));
    EXPECT_EQ(View.FrameSelectTable->SelectedText(), "Fuel map");
    EXPECT_EQ(View.TopPanelTable->text(), "Injection time by engine speed and load");
    TStringGridManager& legend = View.LegendManager;
    EXPECT_EQ(Row(legend, 0), (Cells{"X:", "Engine speed", "[rpm]", "(2500)"}));
    EXPECT_EQ(Row(legend, 1), (Cells{"Y:", "Load", "[%]", "(60)"}));
    EXPECT_EQ(Row(legend, 2), (Cells{"Z:", "Injection time", "[ms]", ""}));
    TFrameEditTable* table = View.FrameTableCalib;
    EXPECT_EQ(table->Kind(), 3);
    // FLOOR on the speed axis; the load (another mode) marks both rows around it.
    EXPECT_EQ(table->MarkedCells(), (TGridRect{2, 2, 2, 3}));

    // New live data moves the mark and the legend's values.
    Document.SetText("/DATA/MONITORING/EngineSpeed", "3900");
    Document.SetText("/DATA/MONITORING/EngineLoad", "50");
    View.RefreshWorkingPoint();
    EXPECT_EQ(legend.GetCell(3, 0), "(3900)");
    EXPECT_EQ(legend.GetCell(3, 1), "(50)");
    EXPECT_EQ(table->MarkedCells(), (TGridRect{3, 2, 3, 2}));

    // The outline is drawn in pure blue over the grid.
    QApplication::processEvents();
    const QImage image = View.grab().toImage();
    const QPoint corner = table->StringGrid->viewport()->mapTo(&View, table->Outline()[0] + QPoint(0, 5));
    EXPECT_EQ(image.pixelColor(corner), QColor(0, 0, 255));
    if (const char* shot = std::getenv("KESTRUNE_SCREENSHOT"))
        image.save(QString::fromLocal8Bit(shot));
}

// The grid is laid out by the axes a map has, its printed caption by its DIM
// and the Curve tab lists the maps of DIM 2: each demo map's DIM names the
// layout its axes give, so that the screen, the report and the Curve tab
// tell the same story and no printed grid stands empty.
TEST_F(TablesViewTest, EveryDemoMapHasTheAxesItsDimNames)
{
    Bind();
    const Cells maps = View.FrameSelectTable->Items();
    ASSERT_FALSE(maps.empty());
    for (const std::string& name : maps) {
        SCOPED_TRACE(name);
        View.FrameSelectTable->SelectItem(name);
        const TDbNode* map = Document.Find("/MAPS-INFO/" + name, false);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(View.FrameTableCalib->Kind(), map->ReadInteger("DIM", 1));
        EXPECT_GT(View.FrameTableCalib->StringGrid->RowCount(), 1);
    }
}

// The injector trims the calibration lists, shown on screen and printed as
// a list of values over their one axis.
TEST_F(TablesViewTest, InjectorTrimsAreAListOfTheirValues)
{
    Bind();
    View.FrameSelectTable->SelectItem("Injector trim");
    TFrameEditTable* table = View.FrameTableCalib;
    EXPECT_EQ(table->Kind(), 1);
    EXPECT_EQ(Col(table->Manager, 0), (Cells{"Value", "-1", "0.5", "0", "2"}));
    EXPECT_EQ(Row(View.LegendManager, 0), (Cells{"X:", "Trim", "[%]", ""}));
    if (const char* shot = std::getenv("KESTRUNE_SCREENSHOT_TRIM")) {
        QApplication::processEvents();
        View.grab().save(QString::fromLocal8Bit(shot));
    }

    TReport report;
    View.Print(report, {"Injector trim"});
    std::vector<std::string> rows;
    int pictures = 0;
    for (const TReportCall& call : report.Calls()) {
        if (call.Operation == "AddRow")
            rows.push_back(call.Args.at(0));
        pictures += call.Operation == "AddImageLine";
    }
    EXPECT_EQ(rows, (Cells{"\"Trim per cylinder\"", "\"x: Trim   \""})); // texts as recorded, quoted
    EXPECT_EQ(pictures, 1);
}

// Runs the event loop until `done` holds (at most 30 seconds: a machine with
// every core busy may be slow to turn the loop).
template <typename Condition>
bool SettleUntil(Condition done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 30000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return done();
}

// A point that moves at every live refresh waits for its repaint, but the
// place it left and the place it stops at are both painted in the end, and
// the legend's live values with them.
TEST_F(TablesViewTest, AMovingPointIsPaintedWhereItStopsWithItsValues)
{
    Bind();
    TFrameEditTable* table = View.FrameTableCalib;
    ASSERT_TRUE(SettleUntil([&] { return !table->RepaintPending(); }));
    ASSERT_EQ(table->MarkedCells(), (TGridRect{2, 2, 2, 3}));
    const QRect left = table->StringGrid->CellRect(2, 2).united(table->StringGrid->CellRect(2, 3));
    TPaintCounter cellPaints;
    TPaintCounter legendPaints;
    table->StringGrid->viewport()->installEventFilter(&cellPaints);
    View.StringGridLegend->viewport()->installEventFilter(&legendPaints);

    // Two moves in a row, as refreshes at the fastest rate bring them.
    Document.SetText("/DATA/MONITORING/EngineSpeed", "3500");
    View.RefreshWorkingPoint();
    Document.SetText("/DATA/MONITORING/EngineSpeed", "1500");
    View.RefreshWorkingPoint();
    EXPECT_TRUE(table->RepaintPending());
    EXPECT_EQ(View.LegendManager.GetCell(3, 0), "(1500)");
    ASSERT_EQ(table->MarkedCells(), (TGridRect{1, 2, 1, 3}));
    const QRect stop = table->StringGrid->CellRect(1, 2).united(table->StringGrid->CellRect(1, 3));

    ASSERT_TRUE(SettleUntil([&] { return !table->RepaintPending(); }));
    QApplication::processEvents();
    EXPECT_TRUE(QRegion(left).subtracted(cellPaints.Area).isEmpty()) << "the outline it left stays painted";
    EXPECT_TRUE(QRegion(stop).subtracted(cellPaints.Area).isEmpty()) << "the outline it stops at is not painted";
    const QRect value = View.StringGridLegend->visualRect(View.StringGridLegend->model()->index(0, 3));
    EXPECT_TRUE(QRegion(value).subtracted(legendPaints.Area).isEmpty()) << "the speed's value is not painted";
    table->StringGrid->viewport()->removeEventFilter(&cellPaints);
    View.StringGridLegend->viewport()->removeEventFilter(&legendPaints);
}

TEST_F(TablesViewTest, SelectingAMapRebuildsAndKeepsAPendingEdit)
{
    Bind();
    TStringGrid* grid = View.FrameTableCalib->StringGrid;
    grid->SetSelection({1, 1, 1, 1});
    grid->setFocus();
    grid->editItem(grid->currentItem());
    QApplication::processEvents();
    ASSERT_TRUE(grid->EditorOpen());
    grid->viewport()->findChild<QLineEdit*>()->setText("4.4");

    // The user picks the injector trim: the open edit is stored first.
    QComboBox* combo = View.FrameSelectTable->ComboBox;
    combo->setCurrentIndex(combo->findText("Injector trim"));
    View.FrameSelectTable->ComboBoxChange();
    EXPECT_EQ(Text("FuelMap", 0), "4.4");
    EXPECT_EQ(View.TopPanelTable->text(), "Trim per cylinder");
    // Only MAP-X: the fuel map's rows 1 and 2 of the legend are emptied.
    EXPECT_EQ(Row(View.LegendManager, 0), (Cells{"X:", "Trim", "[%]", ""}));
    EXPECT_EQ(Row(View.LegendManager, 1), (Cells{"", "", "", ""}));
    EXPECT_EQ(Row(View.LegendManager, 2), (Cells{"", "", "", ""}));
    EXPECT_EQ(View.FrameTableCalib->Kind(), 1);

    // Unbinding empties everything.
    View.SetDocument(nullptr);
    View.Rebuild();
    EXPECT_TRUE(View.FrameSelectTable->Items().empty());
    EXPECT_EQ(Row(View.LegendManager, 0), (Cells{"", "", "", ""}));
    EXPECT_EQ(View.FrameTableCalib->Kind(), 0);
}

TEST_F(TablesViewTest, ReferenceWithoutModeShowsTheValueButMarksNothing)
{
    TDbNode* map = Document.Find("/MAPS-INFO/Fuel map", false);
    ASSERT_NE(map, nullptr);
    map->FindRelative("MAP-X/REF-TYPE", false)->Delete();
    map->WriteString("MAP-Y/REF", "/DATA/MONITORING/Missing", true);
    map->WriteString("MAP-Y/REF-TYPE", "ceil", true);
    Bind();
    EXPECT_EQ(View.LegendManager.GetCell(3, 0), "(2500)");
    EXPECT_EQ(View.LegendManager.GetCell(3, 1), "()");
    // Y searched for 0 (missing variable) in CEIL mode: below the axis, first row.
    EXPECT_EQ(View.FrameTableCalib->MarkedCells(), (TGridRect{1, 1, 4, 1}));
    EXPECT_FALSE(Document.VarNotFound);
}

} // namespace

// ---- Map sizes -------------------------------------------------------------

// A database's map may be of any size its few bytes of text declare: the grid
// fills one of up to 16384 cells with its axes, and leaves a larger one empty
// with its size named, above the grid too.
TEST(TablesSizeTest, MapsBeyondTheCellLimitAreRefusedWithTheirSize)
{
    struct TCase {
        const char* Name;
        int Dim, NX, NY;
        int Rows, Cols;        // of the filled grid; 0: refused
        const char* Refusal;
    };
    const TCase cases[] = {
        {"largest table", 3, 127, 127, 128, 128, ""},
        {"table one row over", 3, 127, 128, 0, 0,
         "The map has 127 x 128 values, too many to show: a map may have 16384 cells with its axes."},
        {"large table", 3, 300, 300, 0, 0,
         "The map has 300 x 300 values, too many to show: a map may have 16384 cells with its axes."},
        {"long list", 1, 8192, 0, 0, 0,
         "The map has 8192 values, too many to show: a map may have 16384 cells with its axes."},
        {"longest list", 1, 8191, 0, 8192, 2, ""},
        {"list", 1, 1000, 0, 1001, 2, ""},
        {"long rows", 2, 8192, 8192, 0, 0,
         "The map has 8192 values, too many to show: a map may have 16384 cells with its axes."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TDbEcu document;
        auto array = [](const char* name, std::int64_t count) {
            return std::string("<VAR><NAME>") + name + "</NAME><TYPE>UINT8</TYPE><ARRAY>" + std::to_string(count) +
                   "</ARRAY></VAR>";
        };
        const int nY = std::max(c.NY, 1);
        std::string text = "<DATA><CALIBRATION>" + array("MapX", c.NX) + array("MapY", nY) +
                           array("MapZ", c.Dim == 3 ? std::int64_t(c.NX) * nY : 1) + "</CALIBRATION></DATA>" +
                           "<MAPS-INFO><MAP><NAME>Map</NAME><HINT>The map</HINT><DIM>" + std::to_string(c.Dim) + "</DIM>";
        const char* axes[] = {"MAP-X", "MAP-Y", "MAP-Z"};
        const char* data[] = {"MapX", "MapY", "MapZ"};
        for (int a = 0; a < c.Dim; ++a)
            text += std::string("<") + axes[a] + "><DATA>/DATA/CALIBRATION/" + data[a] + "</DATA></" + axes[a] + ">";
        AddNodes(document, text + "</MAP></MAPS-INFO>");

        TFrameTablesCalib view;
        view.resize(700, 400);
        view.show();
        view.SetDocument(&document);
        view.Rebuild();
        QApplication::processEvents();
        TFrameEditTable* table = view.FrameTableCalib;
        EXPECT_EQ(table->Refusal(), c.Refusal);
        if (c.Rows > 0) {
            EXPECT_EQ(table->StringGrid->RowCount(), c.Rows);
            EXPECT_EQ(table->StringGrid->ColCount(), c.Cols);
            EXPECT_EQ(view.TopPanelTable->text().toStdString(), "The map");
        } else {
            // Nothing of the map in the grid, its cells never made: one cell
            // says why.
            EXPECT_EQ(table->StringGrid->RowCount(), 1);
            EXPECT_EQ(table->StringGrid->ColCount(), 1);
            EXPECT_EQ(table->Manager.GetCell(0, 0), c.Refusal);
            EXPECT_EQ(view.TopPanelTable->text().toStdString(), c.Refusal);
            EXPECT_EQ(table->StringGrid->toolTip().toStdString(), c.Refusal);
        }
    }
}
