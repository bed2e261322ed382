// The grid companion: markup, alignment, clipboard, validated edits, row
// helpers and column sizing, driven through a real grid with keys and the
// clipboard on the main thread.
#include "views/StringGridManager.h"

#include "support/DialogRecorder.h"
#include "tree/DbNumbers.h"
#include "tree/Dialogs.h"
#include "tree/TextCodec.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Fixture around one grid of 4 columns and 5 rows, column 0 and row 0 fixed, so data cells start
// at (1,1). The grid exists from SetUp on, but the manager only from Attach(), so each test can
// give the grid its options, hooks or popup first. The two are destroyed in TearDown, manager
// before grid.
class GridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The grid is 600 by 300 pixels, wide enough that the tests' cells and column widths fit
        // without scrolling sideways.
        Grid = std::make_unique<TStringGrid>();
        Grid->resize(600, 300);
        Grid->SetColCount(4);
        Grid->SetRowCount(5);
        Grid->SetFixedCols(1);
        Grid->SetFixedRows(1);
    }

    // Attaches after the test has set the grid's own options and hooks.
    void Attach()
    {
        // A new manager is made on each call. OwnHooksRunAfterTheManagersAndComeBackOnDestruction
        // shows that hooks the grid already had keep running after this.
        Manager = std::make_unique<TStringGridManager>();
        Manager->Attach(Grid.get());
    }

    void Show()
    {
        // Showing, activating and focusing the grid, then running the event loop once, is what
        // lets QTest key clicks reach it as a user's keys would.
        Grid->show();
        QApplication::setActiveWindow(Grid.get());
        Grid->setFocus();
        QApplication::processEvents();
    }

    void Fill()
    {
        // Every cell, fixed ones included, gets "c<col>r<row>", so (2,2) holds c2r2. Later checks
        // compare against these texts to prove that a cell was left unchanged.
        for (int r = 0; r < Grid->RowCount(); ++r)
            for (int c = 0; c < Grid->ColCount(); ++c)
                Grid->SetCell(c, r, QString("c%1r%2").arg(c).arg(r));
    }

    void Type(const QString& text)
    {
        // Each character goes to the widget that has focus at that moment. After the first key
        // that can be the in-place editor the grid opened rather than the grid itself. The grid
        // takes the key when nothing has focus. toLatin1 limits the typed text to Latin-1
        // characters.
        for (QChar ch : text) {
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : Grid.get();
            QTest::keyClick(target, ch.toLatin1());
        }
    }

    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Routed like Type, so Return, Escape or arrows reach an open editor first.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : Grid.get();
        QTest::keyClick(target, key, modifiers);
    }

    // The order is columns first (left, right) around rows (top, bottom), as in TGridRect.
    void Select(int left, int top, int right, int bottom) { Grid->SetSelection({left, top, right, bottom}); }

    // Reads through the manager, so the text comes back as the std::string the manager hands out
    // (see TextsAreWindows1252), not as the grid's QString.
    std::string Cell(int c, int r) const { return Manager->GetCell(c, r); }

    QImage Render()
    {
        // Showing and running the event loop before grab() makes the image include the latest
        // markup. Its pixels are in widget coordinates, so cell rectangles must be moved by the
        // viewport's position.
        Grid->show();
        QApplication::processEvents();
        return Grid->grab().toImage();
    }

    void TearDown() override
    {
        // The manager goes first, while the grid it is attached to still exists.
        Manager.reset();
        Grid.reset();
        // Clearing the clipboard keeps one test's pasted or copied text from reaching the next.
        QApplication::clipboard()->clear();
    }

    std::unique_ptr<TStringGrid> Grid;
    std::unique_ptr<TStringGridManager> Manager;
};

// ---- Markup --------------------------------------------------------------

TEST_F(GridTest, MarkupSetsTheCellBackground)
{
    struct Case {
        const char* Markup;
        QColor Expected;
    };
    // Each expected colour is what the test reads back for that markup. An invalid QColor marks a
    // case that should count as no markup, which is then checked against the white background.
    const Case cases[] = {
        {"<CC000000FF>", QColor(255, 0, 0)},
        {"<CC00FCE8A0>", QColor(0xA0, 0xE8, 0xFC)},
        {"<B><CC0000FF00>", QColor(0, 255, 0)},      // style tag first, colour still read
        {"<CC00GG0000>", QColor(0, 0, 0)},           // not hexadecimal: black
        {"<TC000000FF><CC00FF0000>", QColor(0, 0, 255)},
        {"x<CC000000FF>", QColor()},                 // text before the tag: no markup
    };
    Attach();
    // Grid and manager both get white as the normal colour, so an unmarked cell and a refused
    // markup read the same.
    Grid->SetColor(Qt::white);
    Manager->NormalColor = Qt::white;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Markup);
        Manager->SetCellMarkup(2, 2, c.Markup);
        const QImage image = Render();
        // CellRect is in viewport coordinates, while the grabbed image is in widget coordinates.
        const QRect rect = Grid->CellRect(2, 2).translated(Grid->viewport()->pos());
        const QColor expected = c.Expected.isValid() ? c.Expected : QColor(Qt::white);
        // The sample lies just inside the cell's top-left corner, where the background shows and
        // not the text.
        EXPECT_EQ(image.pixelColor(rect.left() + 1, rect.top() + 2).rgb(), expected.rgb());
    }
}

TEST_F(GridTest, StyleTagsStartFromTheGridFontSoTheLaterWins)
{
    Attach();
    // All three marked columns and the plain column 4 get the same long text, so only the font
    // changes their widths.
    const std::string text = "WWWWWWWWWWWWWWWW";
    Manager->SetRow(1, "", text, text, text);
    // The first SetRow could fill only columns 0 to 3. After growing to 5 columns it runs again so
    // that column 4 gets the plain text to compare against.
    Grid->SetColCount(5);
    Manager->SetRow(1, "", text, text, text, text);
    Manager->SetCellMarkup(1, 1, "<B>");
    Manager->SetCellMarkup(2, 1, "<B><U>");
    Manager->SetCellMarkup(3, 1, "<U><B>");
    // Mode 0 sizes each column to its content, so the widths follow the fonts that the tags chose.
    Manager->AutoSizeColumns(0);
    const int plain = Grid->ColWidth(4);
    EXPECT_GT(Grid->ColWidth(1), plain);  // bold is wider
    EXPECT_EQ(Grid->ColWidth(2), plain);  // underline replaced bold
    EXPECT_GT(Grid->ColWidth(3), plain);  // bold replaced underline
}

TEST_F(GridTest, MarkupIndexFollowsTheColumnCount)
{
    Attach();
    // Markup is kept in one flat list at col + row x column count, so its lookup moves when the
    // column count changes.
    Manager->SetCellMarkup(1, 1, "<B>"); // index 1 + 1 x 4 = 5
    EXPECT_EQ(Manager->GetCellMarkup(1, 1), "<B>");
    Grid->SetColCount(5);
    EXPECT_EQ(Manager->GetCellMarkup(1, 1), "");
    EXPECT_EQ(Manager->GetCellMarkup(0, 1), "<B>"); // 0 + 1 x 5 = 5
    // Clearing beyond the list changes nothing; clearing inside empties.
    Manager->SetCellMarkup(3, 4, "");
    Manager->SetCellMarkup(0, 1, "");
    EXPECT_EQ(Manager->GetCellMarkup(0, 1), "");
}

TEST_F(GridTest, FixedRowsStayAboveTheScrollingRows)
{
    // Sixty rows are more than the 300-pixel grid shows, so it can scroll.
    Grid->SetRowCount(60);
    Attach();
    Fill();
    Manager->SetCellMarkup(2, 0, "<CC000000FF>");
    Render();
    // Before scrolling, the top scrolling row is the first data row, just below the fixed one.
    EXPECT_EQ(Grid->TopRow(), 1);
    Grid->scrollToBottom();
    const QImage image = Render();
    EXPECT_GT(Grid->TopRow(), 10);
    const QRect header = Grid->CellRect(2, 0);
    // The fixed row is drawn above the viewport, so its rectangle relative to the viewport starts
    // at a negative y.
    EXPECT_LT(header.top(), 0); // in the strip above the viewport
    const QRect inWidget = header.translated(Grid->viewport()->pos());
    // After scrolling to the bottom, the header cell's red markup still shows in the grabbed
    // image.
    EXPECT_EQ(image.pixelColor(inWidget.left() + 2, inWidget.top() + 2).rgb(), QColor(255, 0, 0).rgb());
    // Moving up from the first data row does not reach the fixed row.
    Show();
    Grid->SetSelection({2, 1, 2, 1});
    Key(Qt::Key_Up);
    Key(Qt::Key_Home, Qt::ControlModifier);
    // Neither Up nor Ctrl+Home moves the current cell from row 1 into fixed row 0.
    EXPECT_EQ(Grid->Row(), 1);
    // Fewer rows than fixed ones, and back.
    Grid->SetRowCount(0);
    Grid->SetRowCount(3);
    // While row 0 is fixed it stays hidden among the scrolling rows, even after the rows drop
    // below the fixed count and come back. With no fixed rows it shows there again, and the strip
    // takes no height.
    EXPECT_TRUE(Grid->isRowHidden(0));
    EXPECT_FALSE(Grid->isRowHidden(1));
    Grid->SetFixedRows(0);
    EXPECT_FALSE(Grid->isRowHidden(0));
    EXPECT_EQ(Grid->FixedRowsHeight(), 0);
}

// A live value changing below the fixed rows repaints its cell only: not the
// strip of fixed rows, nor (through the strip) the widgets the grid lies on.
TEST(GridRepaintTest, AValueChangeBelowTheFixedRowsRepaintsNeitherStripNorParent)
{
    QWidget parent;
    parent.resize(620, 320);
    // The grid sits 10 pixels inside a parent widget that owns it, so a repaint that spreads from
    // the grid to the parent shows up as a paint event on the parent.
    auto* grid = new TStringGrid(&parent);
    grid->setGeometry(10, 10, 600, 300);
    grid->SetColCount(4);
    grid->SetRowCount(5);
    grid->SetFixedCols(1);
    grid->SetFixedRows(1);
    TStringGridManager manager;
    manager.Attach(grid);
    for (int r = 0; r < grid->RowCount(); ++r)
        for (int c = 0; c < grid->ColCount(); ++c)
            grid->SetCell(c, r, QString("c%1r%2").arg(c).arg(r));
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    QApplication::processEvents();
    // Records every paint event as "viewport" or as the painted widget's class name. Returning
    // false lets each paint go on normally.
    struct TPaints : QObject {
        std::vector<std::string> Painted;
        QObject* Viewport = nullptr;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                Painted.push_back(watched == Viewport ? "viewport" : watched->metaObject()->className());
            return false;
        }
    } paints;
    paints.Viewport = grid->viewport();
    parent.installEventFilter(&paints);
    grid->installEventFilter(&paints);
    // Every child of the grid is watched too, the strip of fixed rows among them.
    for (QWidget* child : grid->findChildren<QWidget*>())
        child->installEventFilter(&paints);
    // (2,3) lies below the fixed row, so only the viewport should repaint.
    grid->SetCell(2, 3, "changed");
    QApplication::processEvents();
    EXPECT_EQ(paints.Painted, std::vector<std::string>{"viewport"});
    // A fixed row's change does show on the strip.
    paints.Painted.clear();
    grid->SetCell(2, 0, "header");
    QApplication::processEvents();
    // A change in fixed row 0 must cause at least one paint outside the viewport, which is the
    // strip.
    EXPECT_NE(std::count(paints.Painted.begin(), paints.Painted.end(), "viewport"),
              std::ptrdiff_t(paints.Painted.size()));
    // Detaches the manager from the grid while both are still alive.
    manager.Attach(nullptr);
}

// ---- Alignment -------------------------------------------------------------

// Left-most and right-most column of dark (text) pixels inside a cell.
std::pair<int, int> InkSpan(const QImage& image, const QRect& rect)
{
    // The scan goes column by column, from left to right, inside the cell less its one-pixel
    // border. A column counts as ink when any pixel in it has a grey below 100. The first such
    // column is kept, and each one after it moves the end. Example: ink in x 120 to 126 gives
    // {120, 126}. With no ink the result is {-1, -1}.
    int first = -1, last = -1;
    for (int x = rect.left() + 1; x < rect.right() - 1; ++x)
        for (int y = rect.top() + 1; y < rect.bottom() - 1; ++y)
            if (qGray(image.pixel(x, y)) < 100) {
                if (first < 0)
                    first = x;
                last = x;
                // One dark pixel is enough to mark the column, so the rest of it is skipped.
                break;
            }
    return {first, last};
}

TEST_F(GridTest, CellAlignmentByKind)
{
    Attach();
    // Grid lines are switched off and every background is white, so the only dark pixels InkSpan
    // finds are those of the X.
    Grid->SetOption(goLines, false);
    Grid->SetDefaultColWidth(150);
    Grid->SetFixedColor(Qt::white);
    Grid->SetColor(Qt::white);
    Manager->NormalColor = Qt::white;
    Manager->NormalAlign = 1;    // right
    Manager->FixedRowAlign = 2;  // centred
    Manager->FixedColAlign = 1;  // right, wins in the corner
    Grid->SetCell(0, 0, "X");   // fixed row and column
    Grid->SetCell(1, 0, "X");   // fixed row
    Grid->SetCell(0, 1, "X");   // fixed column
    Grid->SetCell(1, 1, "X");   // normal
    const QImage image = Render();
    // Gives the centre of the ink measured from the cell's left edge. The EXPECT_GE inside fails
    // when the cell shows no ink.
    const auto where = [&](int c, int r) {
        const QRect rect = Grid->CellRect(c, r).translated(Grid->viewport()->pos());
        const auto [first, last] = InkSpan(image, rect);
        EXPECT_GE(first, 0);
        return (first + last) / 2 - rect.left();
    };
    // In a 150-pixel cell, a centre past 100 means right-aligned. The corner (0,0) is
    // right-aligned, so the fixed column's alignment beats the fixed row's.
    EXPECT_GT(where(0, 0), 100);
    EXPECT_GT(where(0, 1), 100);
    EXPECT_GT(where(1, 1), 100);
    // A centre between 60 and 90, around 75, means centred.
    EXPECT_GT(where(1, 0), 60);
    EXPECT_LT(where(1, 0), 90);
}

// ---- Rows ------------------------------------------------------------------

TEST_F(GridTest, RowHelpersGrowTheGridAndSkipMissingColumns)
{
    Attach();
    // Each helper returns the row it wrote. The texts for columns 4 and 5 have no column and are
    // dropped, so the grid keeps its 4 columns.
    EXPECT_EQ(Manager->AddRow("h0", "h1", "h2", "h3", "h4", "h5"), 0);
    EXPECT_EQ(Manager->AddRow("a"), 1);
    // Writing row 9 grows the grid to 10 rows and moves NextRow to one past it, so the next AddRow
    // writes row 10.
    EXPECT_EQ(Manager->SetRow(9, "x", "y"), 9);
    EXPECT_EQ(Grid->RowCount(), 10);
    EXPECT_EQ(Grid->ColCount(), 4); // texts 4 and 5 had no column
    EXPECT_EQ(Cell(3, 0), "h3");
    EXPECT_EQ(Cell(1, 9), "y");
    EXPECT_EQ(Manager->NextRow, 10);
    EXPECT_EQ(Manager->AddRow("next"), 10);

    Manager->SetCellMarkup(1, 1, "<B>");
    Grid->SetColWidth(2, 300);
    // Clear drops the texts, the markup and the set column widths, resets NextRow to 0 and leaves
    // the fixed row plus one empty data row.
    Manager->Clear();
    EXPECT_EQ(Grid->RowCount(), 2); // fixed row + one data row
    EXPECT_EQ(Cell(0, 0), "");
    EXPECT_EQ(Grid->ColWidth(2), Manager->DefaultColWidth);
    EXPECT_EQ(Manager->GetCellMarkup(1, 1), "");
    EXPECT_EQ(Manager->NextRow, 0);
}

TEST_F(GridTest, TextsAreWindows1252)
{
    Attach();
    // The literal is split into two parts because "\xB0C" would be read as a single hex escape
    // that swallows the C. Byte B0 reaches the grid as U+00B0 and comes back as the same single
    // byte.
    Manager->AddRow("", "25 \xB0" "C");
    EXPECT_EQ(Grid->Cell(1, 0), QString::fromUtf8("25 \u00B0C"));
    EXPECT_EQ(Cell(1, 0), "25 \xB0" "C");
}

// ---- Validated stores ------------------------------------------------------

TEST_F(GridTest, TrySetCellPassesTheHook)
{
    Attach();
    Manager->EditAllowed = true;
    std::vector<std::string> seen;
    // The hook gets grid, column, allow flag, text and row. Here it refuses column 3 and wraps any
    // other text in brackets, so the check after it shows that the stored text is the one the hook
    // left.
    Manager->OnValidateEdit = [&](TStringGrid* grid, int col, bool& allow, std::string& text, int row) {
        EXPECT_EQ(grid, Grid.get());
        seen.push_back(std::to_string(col) + "," + std::to_string(row) + ":" + text);
        if (col == 3)
            allow = false;
        else
            text = "[" + text + "]";
    };
    Grid->SetColWidth(2, 20);
    // The checked write stores the text only when EditAllowed is set and the hook allows it, and
    // it widens the column to the text.
    EXPECT_TRUE(Manager->TrySetCell(2, 1, "a long text for a narrow column"));
    EXPECT_EQ(Cell(2, 1), "[a long text for a narrow column]");
    EXPECT_GT(Grid->ColWidth(2), 20); // widened to the text
    EXPECT_FALSE(Manager->TrySetCell(3, 1, "no"));
    EXPECT_EQ(Cell(3, 1), "");
    // Column 9 is outside the grid. The write fails before the hook runs, which is why seen holds
    // only two entries.
    EXPECT_FALSE(Manager->TrySetCell(9, 1, "outside"));
    EXPECT_EQ(seen, (std::vector<std::string>{"2,1:a long text for a narrow column", "3,1:no"}));
}

// ---- In-place editing ------------------------------------------------------

class EditTest : public GridTest {
protected:
    // The grid's own store hook is set before Attach, and the fixture then records every text the
    // grid passes to it. The manager's hook refuses "bad" and turns "12" into "12.0". The
    // selection and current cell are both (2,2), where typing opens the editor.
    void SetUp() override
    {
        GridTest::SetUp();
        Grid->SetOptions(goEditing | goRangeSelect | goLines);
        Grid->OnSetEditText = [this](int col, int row, const QString& text) {
            OwnerStores.push_back(std::to_string(col) + "," + std::to_string(row) + ":" + FromQt(text));
        };
        Attach();
        Fill();
        Manager->OnValidateEdit = [this](TStringGrid*, int col, bool& allow, std::string& text, int row) {
            Hooked.push_back(text);
            if (text == "bad")
                allow = false;
            else if (text == "12")
                text = "12.0";
            (void)col;
            (void)row;
        };
        Show();
        Select(2, 2, 2, 2);
        Grid->setCurrentCell(2, 2);
    }

    // Hooked records the texts the manager's hook saw, before any rewrite. OwnerStores records
    // what reached the grid's own store hook.
    std::vector<std::string> Hooked;
    std::vector<std::string> OwnerStores;
};

TEST_F(EditTest, AcceptedEditIsStoredAsTheHookLeavesIt)
{
    // Typing into a selected cell opens the in-place editor. Return runs the hook once, stores the
    // rewritten text and closes the editor.
    Type("12");
    ASSERT_TRUE(Grid->EditorOpen());
    EXPECT_TRUE(Manager->EditOpen());
    Key(Qt::Key_Return);
    EXPECT_FALSE(Grid->EditorOpen());
    EXPECT_FALSE(Manager->EditOpen());
    EXPECT_EQ(Hooked, (std::vector<std::string>{"12"}));
    EXPECT_EQ(Cell(2, 2), "12.0");
    EXPECT_EQ(OwnerStores, (std::vector<std::string>{"2,2:12.0"}));
}

// Qt commits a line editor's Enter once more from the event queue; the grid
// has already stored the edit and closed the editor by then, so that late
// commit must find nothing to do (no second store, no warning).
std::vector<std::string> CapturedWarnings;
// Collects the text of Qt warnings only, in the global vector that the test empties before it
// starts.
void CaptureWarning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        CapturedWarnings.push_back(text.toStdString());
}

TEST_F(EditTest, EnterStoresOnceWithoutALateSecondCommit)
{
    CapturedWarnings.clear();
    // The previous handler is kept, so it can be put back once both edits are done.
    const QtMessageHandler previous = qInstallMessageHandler(CaptureWarning);
    // Two edits in a row, so that a late commit left queued by the first would meet the second
    // editor.
    for (const char* text : {"12", "7"}) {
        Hooked.clear();
        Type(text);
        ASSERT_TRUE(Grid->EditorOpen());
        Key(Qt::Key_Return);
        // Five passes of the event loop give the queued commit time to run. The hook must still
        // have seen the text only once.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        EXPECT_EQ(Hooked, (std::vector<std::string>{text}));
        EXPECT_FALSE(Grid->EditorOpen());
    }
    qInstallMessageHandler(previous);
    for (const std::string& warning : CapturedWarnings)
        EXPECT_EQ(warning.find("editor that does not belong"), std::string::npos) << warning;
    EXPECT_EQ(Cell(2, 2), "7");
}

TEST_F(EditTest, RefusedEditIsRolledBack)
{
    // The hook refuses "bad". The cell keeps c2r2, and the grid's own store hook is never reached.
    Type("bad");
    Key(Qt::Key_Return);
    EXPECT_EQ(Hooked, (std::vector<std::string>{"bad"}));
    EXPECT_EQ(Cell(2, 2), "c2r2");
    EXPECT_TRUE(OwnerStores.empty());
}

TEST_F(EditTest, EscapeDropsTheEditWithoutTheHook)
{
    Type("xyz");
    // Escape closes the editor without a store. The later CommitEdit then finds no open edit and
    // does not call the hook.
    Key(Qt::Key_Escape);
    EXPECT_FALSE(Grid->EditorOpen());
    EXPECT_FALSE(Manager->EditOpen());
    Manager->CommitEdit();
    EXPECT_TRUE(Hooked.empty());
    EXPECT_EQ(Cell(2, 2), "c2r2");
}

TEST_F(EditTest, OwnerCommitFinishesAnOpenEditor)
{
    Type("7");
    ASSERT_TRUE(Grid->EditorOpen());
    // An owner's CommitEdit stores the open editor's text through the hook, as Return would, and
    // closes the editor.
    Manager->CommitEdit();
    EXPECT_FALSE(Grid->EditorOpen());
    EXPECT_EQ(Hooked, (std::vector<std::string>{"7"}));
    EXPECT_EQ(Cell(2, 2), "7");
}

TEST_F(EditTest, SelectingAnotherCellCommits)
{
    Type("bad");
    const QRect other = Grid->CellRect(3, 3);
    // Clicking another cell commits the open edit first. Here it is refused, so (2,2) is
    // unchanged, but the current cell still moves to (3,3).
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, Qt::NoModifier, other.center());
    EXPECT_FALSE(Grid->EditorOpen());
    EXPECT_EQ(Hooked, (std::vector<std::string>{"bad"}));
    EXPECT_EQ(Cell(2, 2), "c2r2");
    EXPECT_EQ(Grid->Col(), 3);
    EXPECT_EQ(Grid->Row(), 3);
}

TEST_F(EditTest, ClearingDropsAnOpenEditWithoutStoringIt)
{
    Type("bad");
    ASSERT_TRUE(Grid->EditorOpen());
    // Clear closes an open editor without running the hook or storing its text, and then resets
    // the grid to 2 rows.
    Manager->Clear();
    EXPECT_FALSE(Grid->EditorOpen());
    EXPECT_FALSE(Manager->EditOpen());
    Manager->CommitEdit();
    EXPECT_TRUE(Hooked.empty());
    EXPECT_EQ(Grid->RowCount(), 2);
    EXPECT_EQ(Cell(2, 1), "");
}

TEST_F(EditTest, ForbiddenEditingOpensNoEditor)
{
    // With EditAllowed off, a typed key opens no editor.
    Manager->EditAllowed = false;
    Type("9");
    EXPECT_FALSE(Grid->EditorOpen());
    EXPECT_EQ(Cell(2, 2), "c2r2");
}

TEST_F(EditTest, FixedCellsAreNeitherSelectedNorEdited)
{
    const QRect fixed = Grid->CellRect(0, 2);
    // A click on fixed column 0 leaves the current column at 2. Home then goes to column 1, the
    // first normal column, and Left stops there.
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, Qt::NoModifier, fixed.center());
    EXPECT_EQ(Grid->Col(), 2);
    Key(Qt::Key_Home);
    EXPECT_EQ(Grid->Col(), 1);
    Key(Qt::Key_Left);
    EXPECT_EQ(Grid->Col(), 1);
}

TEST_F(EditTest, ShiftArrowsSwitchEditingOffUntilASingleCellIsSelected)
{
    // Shift+Right widens the selection to two cells and turns goEditing off, so typing opens no
    // editor. A plain Down brings the selection back to one cell and turns editing on again.
    Key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_FALSE(Grid->HasOption(goEditing));
    EXPECT_EQ(Manager->GetSelection(), (TGridRect{2, 2, 3, 2}));
    Type("q");
    EXPECT_FALSE(Grid->EditorOpen());
    Key(Qt::Key_Down);
    EXPECT_TRUE(Grid->HasOption(goEditing));
}

// ---- Refusals with a box --------------------------------------------------

// An owner that refuses a text with a word shows a modal box while the grid
// is storing the edit: the box's own event loop runs what the editor left
// queued. Each sequence a user types around refusals ends with the last
// accepted text stored, one box per refusal, the editor closed and the grid
// still taking input. A commit on an editor deleted meanwhile shows under
// the address sanitizer as a use after free.
class RefusalTest : public GridTest {
protected:
    // Enter, Escape and Down type the text into an editor and then press that key. Paste puts the
    // text on the clipboard and presses Ctrl+V. Math writes it through TrySetCell at the current
    // cell.
    enum class TStep { Enter, Escape, Down, Paste, Math };
    struct TInput {
        TStep Step;
        const char* Text;
    };
    struct TCase {
        const char* Name;
        std::vector<TInput> Inputs;
        // Boxes is how many refusal boxes the whole sequence must show.
        std::vector<std::pair<std::pair<int, int>, std::string>> Expected; // cell -> text
        int Boxes;
    };

    void SetUp() override
    {
        GridTest::SetUp();
        Grid->SetOptions(goEditing | goRangeSelect | goLines);
        Attach();
        Manager->EditAllowed = true;
        // Any text that TryTextToFloat reads with '.' as the decimal separator is accepted
        // unchanged. Any other text is refused with an error box, shown while the grid is still
        // storing it.
        Manager->OnValidateEdit = [this](TStringGrid* grid, int, bool& allow, std::string& text, int) {
            double value = 0;
            if (TryTextToFloat(text, '.', value))
                return;
            allow = false;
            // The hook runs while the grid stores the editor's text: the
            // editor must outlive the box. (One deleted under the store is
            // used afterwards inside Qt, where the sanitizer does not look.)
            const bool editing = grid->EditorOpen();
            // The QPointer becomes null if the editor is deleted while the box is open.
            // EditorsLost counts that, and Play asserts it stays 0.
            const QPointer<QWidget> editor = editing ? QApplication::focusWidget() : nullptr;
            ShowInputError("\"" + text + "\" is not a number. The value is kept.");
            if (editing && editor.isNull())
                ++EditorsLost;
        };
        // Boxes are recorded in modal mode, the case the class comment describes.
        Dialogs.SetModal(true);
    }

    // The event loop runs between two inputs, as it does between two keys.
    static void Settle()
    {
        // Five passes of the event loop, enough for what a box or an editor left queued to run.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }

    void Run(const TInput& input)
    {
        // The box gave the focus back; a desktop would also activate the window again.
        QApplication::setActiveWindow(Grid.get());
        switch (input.Step) {
        case TStep::Enter:
        case TStep::Escape:
        case TStep::Down:
            Type(input.Text);
            // ASSERT in a helper returns only from this helper, so Play checks HasFatalFailure
            // after each Run.
            ASSERT_TRUE(Grid->EditorOpen());
            Key(input.Step == TStep::Enter ? Qt::Key_Return
                : input.Step == TStep::Escape ? Qt::Key_Escape
                                              : Qt::Key_Down);
            break;
        case TStep::Paste:
            QApplication::clipboard()->setText(input.Text);
            Key(Qt::Key_V, Qt::ControlModifier);
            break;
        case TStep::Math:
            // Grid math stores through the same checked write.
            Manager->TrySetCell(Grid->Col(), Grid->Row(), input.Text);
            break;
        }
        Settle();
    }

    void Play(const TCase& c)
    {
        // Each case refills the grid and clears the record of boxes first. All cases share one
        // fixture, so otherwise one case's texts and boxes would carry into the next.
        Fill();
        Dialogs.Clear();
        Show();
        Select(2, 2, 2, 2);
        Grid->setCurrentCell(2, 2);
        Settle();
        for (const TInput& input : c.Inputs) {
            SCOPED_TRACE(input.Text);
            Run(input);
            if (::testing::Test::HasFatalFailure())
                return;
            // After every input, refused or not, no editor may be left open in either the grid or
            // the manager.
            EXPECT_FALSE(Grid->EditorOpen());
            EXPECT_FALSE(Manager->EditOpen());
        }
        for (const auto& [cell, text] : c.Expected)
            EXPECT_EQ(Cell(cell.first, cell.second), text) << cell.first << "," << cell.second;
        EXPECT_EQ(Dialogs.Count(), c.Boxes);
        for (const TDialogRecorder::TEntry& box : Dialogs.Entries())
            EXPECT_EQ(box.Caption, "Input Error");
        EXPECT_EQ(EditorsLost, 0) << "editors deleted while their text was stored";
        // EditorsLost is reset here, since the next case runs on the same fixture.
        EditorsLost = 0;
        // The grid still takes a typed number where it stands.
        const int col = Grid->Col(), row = Grid->Row();
        // A final typed 42 at the current cell proves the grid still takes input after the
        // refusals.
        Run({TStep::Enter, "42"});
        EXPECT_EQ(Cell(col, row), "42");
    }

    TDialogRecorder Dialogs;
    int EditorsLost = 0;
};

TEST_F(RefusalTest, SequencesAroundRefusedEntries)
{
    // Example "paste refused": from (2,2), "abc" and "xyz" land down column 2 and are both
    // refused, then "q" and "r" land across row 2 and are refused too, which makes 4 boxes. In
    // "refused by leaving the cell", each Down refuses its text and still moves on one row, so 5
    // is stored at (2,4).
    const TCase cases[] = {
        {"refused, refused, accepted",
         {{TStep::Enter, "abc"}, {TStep::Enter, "1e400"}, {TStep::Enter, "950"}},
         {{{2, 2}, "950"}},
         2},
        {"three refused, then accepted",
         {{TStep::Enter, "abc"}, {TStep::Enter, "xyz"}, {TStep::Enter, "nan"}, {TStep::Enter, "7"}},
         {{{2, 2}, "7"}},
         3},
        {"refused, then Escape",
         {{TStep::Enter, "abc"}, {TStep::Enter, "1e400"}, {TStep::Escape, "77"}},
         {{{2, 2}, "c2r2"}},
         2},
        {"refused, then another cell",
         {{TStep::Enter, "abc"}, {TStep::Enter, "1e400"}, {TStep::Down, "12"}, {TStep::Enter, "8"}},
         {{{2, 2}, "12"}, {{2, 3}, "8"}},
         2},
        {"refused by leaving the cell, then typed",
         {{TStep::Down, "abc"}, {TStep::Down, "xyz"}, {TStep::Enter, "5"}},
         {{{2, 2}, "c2r2"}, {{2, 3}, "c2r3"}, {{2, 4}, "5"}},
         2},
        {"paste refused, then typed",
         {{TStep::Paste, "abc\r\nxyz\r\n"}, {TStep::Paste, "q\tr"}, {TStep::Enter, "950"}},
         {{{2, 2}, "950"}, {{2, 3}, "c2r3"}, {{3, 2}, "c3r2"}},
         4},
        {"grid math refused, then typed",
         {{TStep::Math, "1e400"}, {TStep::Enter, "abc"}, {TStep::Math, "inf"}, {TStep::Enter, "950"}},
         {{{2, 2}, "950"}},
         3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Play(c);
    }
}

// ---- Clipboard -------------------------------------------------------------

TEST_F(GridTest, CopyBuildsTabAndLineText)
{
    Attach();
    Manager->SetRow(1, "", "", "", "x");
    Manager->SetRow(2, "", "a", "", "b");
    Manager->SetRow(3, "", "a", "", "");
    Select(1, 1, 3, 3);
    // Each row's cells are joined with tabs and each line ends in CR LF, so row 2 (a, empty, b)
    // gives a, two tabs, b.
    Manager->CopyToClipboard();
    EXPECT_EQ(QApplication::clipboard()->text(), QString("x\r\na\t\tb\r\na\t\t\r\n"));
}

TEST_F(GridTest, PasteFillsFromASingleCellRightAndDown)
{
    Attach();
    Manager->EditAllowed = true;
    Grid->SetRowCount(4);
    Select(2, 2, 2, 2);
    QApplication::clipboard()->setText("1\t2\t3\r\n4\t\t6\r\n7\t8\t9\r\n");
    // From a single selected cell, the paste fills right and down as far as the grid goes. Row 3
    // is the last row and column 3 the last column, so the third line and the third column are
    // dropped.
    Manager->PasteFromClipboard();
    // Columns 2 and 3, rows 2 and 3 exist; the third line and column fall off.
    EXPECT_EQ(Cell(2, 2), "1");
    EXPECT_EQ(Cell(3, 2), "2");
    EXPECT_EQ(Cell(2, 3), "4");
    EXPECT_EQ(Cell(3, 3), ""); // empty piece: unchanged
    EXPECT_EQ(Cell(1, 2), "");
}

TEST_F(GridTest, PasteCases)
{
    struct Case {
        const char* Name;
        const char* Clipboard;
        TGridRect Selection;
        std::vector<std::pair<std::pair<int, int>, std::string>> Expected; // (col,row) -> text
    };
    // One value with no tab and no second line changes nothing. LF alone also splits lines. A
    // selection larger than one cell limits the paste to its own rectangle.
    const Case cases[] = {
        {"single value does nothing", "5", {1, 1, 1, 1}, {{{1, 1}, "c1r1"}}},
        {"single value line does nothing", "5\r\n", {1, 1, 1, 1}, {{{1, 1}, "c1r1"}}},
        {"one line with a tab", "5\t6", {1, 1, 1, 1}, {{{1, 1}, "5"}, {{2, 1}, "6"}, {{3, 1}, "c3r1"}, {{1, 2}, "c1r2"}}},
        {"two lines without tab, LF only", "5\n6", {1, 1, 1, 1},
         {{{1, 1}, "5"}, {{1, 2}, "6"}, {{1, 3}, "c1r3"}, {{2, 1}, "c2r1"}}},
        {"a rectangle limits the paste", "1\t2\t3\r\n4\t5\t6\r\n7\t8\t9", {1, 1, 2, 2},
         {{{1, 1}, "1"}, {{2, 1}, "2"}, {{3, 1}, "c3r1"}, {{1, 2}, "4"}, {{2, 2}, "5"}, {{1, 3}, "c1r3"}}},
        {"refused cells keep their text", "1\tno\r\nno\t4", {1, 1, 2, 2},
         {{{1, 1}, "1"}, {{2, 1}, "c2r1"}, {{1, 2}, "c1r2"}, {{2, 2}, "4"}}},
    };
    Attach();
    Manager->EditAllowed = true;
    // Only the text "no" is refused, so in the refused case its cells keep their Fill texts.
    Manager->OnValidateEdit = [](TStringGrid*, int, bool& allow, std::string& text, int) { allow = text != "no"; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fill();
        Select(c.Selection.Left, c.Selection.Top, c.Selection.Right, c.Selection.Bottom);
        QApplication::clipboard()->setText(c.Clipboard);
        Manager->PasteFromClipboard();
        for (const auto& [cell, text] : c.Expected)
            EXPECT_EQ(Cell(cell.first, cell.second), text) << cell.first << "," << cell.second;
    }
}

TEST_F(GridTest, ClipboardKeysWorkOnlyOnEditableGrids)
{
    Attach();
    Fill();
    Show();
    Select(1, 1, 2, 1);
    QApplication::clipboard()->setText("before");
    // Editable is still off, so Ctrl+C leaves the clipboard as it was.
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QString("before")); // not editable: nothing
    Manager->Editable = Manager->EditAllowed = true;
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QString("c1r1\tc2r1\r\n"));
    Select(2, 3, 2, 3);
    // Ctrl+V from the single cell (2,3) fills right, so the copied row lands in columns 2 and 3.
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Cell(2, 3), "c1r1");
    EXPECT_EQ(Cell(3, 3), "c2r1");
}

// A grid whose owner forbids editing takes no text from the user, whatever
// road it comes by; copying still works.
TEST_F(GridTest, AGridThatForbidsEditsRefusesEveryStore)
{
    Attach();
    Fill();
    Show();
    Manager->Editable = true;
    // Copying and pasting are on (Editable), but storing is forbidden (EditAllowed off). Each of
    // the three ways to store must then leave the 3 x 3 block unchanged and never call the hook.
    Manager->EditAllowed = false;
    int hookCalls = 0;
    Manager->OnValidateEdit = [&](TStringGrid*, int, bool&, std::string&, int) { ++hookCalls; };
    struct Case {
        const char* Name;
        std::function<void()> Store;
    };
    const Case cases[] = {
        {"checked write", [&] { EXPECT_FALSE(Manager->TrySetCell(2, 2, "x")); }},
        {"paste", [&] { Manager->PasteFromClipboard(); }},
        {"Ctrl+V", [&] { Key(Qt::Key_V, Qt::ControlModifier); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Select(1, 1, 3, 3);
        QApplication::clipboard()->setText("x\ty\r\nz\tw\r\n");
        c.Store();
        for (int r = 1; r <= 3; ++r)
            for (int col = 1; col <= 3; ++col)
                EXPECT_EQ(Cell(col, r), QString("c%1r%2").arg(col).arg(r).toStdString());
    }
    EXPECT_EQ(hookCalls, 0);
    Select(1, 1, 2, 1);
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QString("c1r1\tc2r1\r\n"));
    // Allowed again, the same paste lands.
    Manager->EditAllowed = true;
    QApplication::clipboard()->setText("x\ty\r\n");
    Select(1, 1, 2, 1);
    // With edits allowed, the 2-cell selection takes x and y, one hook call for each pasted cell.
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Cell(1, 1), "x");
    EXPECT_EQ(hookCalls, 2);
}

// The owner's own write needs neither the hook nor the edit permission.
TEST_F(GridTest, WriteCellIsTheOwnersWrite)
{
    Attach();
    // The hook refuses everything, yet WriteCell stores the text and widens the column to it.
    Manager->OnValidateEdit = [](TStringGrid*, int, bool& allow, std::string&, int) { allow = false; };
    Grid->SetColWidth(2, 20);
    Manager->WriteCell(2, 1, "a long text for a narrow column");
    EXPECT_EQ(Cell(2, 1), "a long text for a narrow column");
    EXPECT_GT(Grid->ColWidth(2), 20);
    // A column outside the grid is ignored, and the grid does not grow.
    Manager->WriteCell(9, 1, "outside"); // ignored
    EXPECT_EQ(Grid->ColCount(), 4);
}

// ---- Ctrl+A ----------------------------------------------------------------

TEST_F(GridTest, SelectAllStopsWhereTheGridRefuses)
{
    Grid->SetColCount(6);
    Grid->SetRowCount(8);
    // The grid refuses column 4 and row 1, and Ctrl+A grows the selection only as far as the first
    // refused cell on each side.
    Grid->OnSelectCell = [](int col, int row, bool& can) { can = col != 4 && row != 1; };
    Attach();
    Manager->Editable = true;
    Show();
    Select(2, 3, 2, 3);
    Key(Qt::Key_A, Qt::ControlModifier);
    // Left to the first normal column; right stops before column 4; up stops
    // before row 1; down to the last row.
    EXPECT_EQ(Manager->GetSelection(), (TGridRect{1, 2, 3, 7}));
}

TEST_F(GridTest, SelectAllOnAnEmptyGridDoesNothing)
{
    // With no columns and no rows, selecting, copying, pasting and sizing all do nothing, and the
    // selection stays empty.
    Grid->SetColCount(0);
    Grid->SetRowCount(0);
    Attach();
    Manager->SelectAll();
    Manager->CopyToClipboard();
    Manager->PasteFromClipboard();
    Manager->AutoSizeColumns(2);
    EXPECT_EQ(Manager->GetSelection(), TGridRect{});
}

// ---- Column sizing ---------------------------------------------------------

TEST_F(GridTest, AutoSizeModes)
{
    Attach();
    Grid->SetOption(goLines, false);
    Show();
    Manager->SetRow(0, "Name", "Value", "Units", "Raw");
    Manager->SetRow(1, "A rather long name", "1", "km/h", "$01");
    const int client = Grid->ClientWidth();

    // Mode 0 gives each column exactly its content width. The row of short texts keeps the total
    // below the client width.
    Manager->AutoSizeColumns(0);
    std::vector<int> exact;
    int sum = 0;
    for (int c = 0; c < 4; ++c) {
        exact.push_back(Grid->ColWidth(c));
        sum += exact.back();
    }
    ASSERT_LT(sum, client);
    EXPECT_GT(exact[0], exact[1]);

    // Mode 3 makes the widths add up to the client width, while column 0 keeps its exact width.
    Manager->AutoSizeColumns(3);
    int sum3 = 0;
    for (int c = 0; c < 4; ++c)
        sum3 += Grid->ColWidth(c);
    EXPECT_EQ(sum3, client);
    EXPECT_EQ(Grid->ColWidth(0), exact[0]);

    // Mode 2 gives every column its exact width plus an even share of what is left. Example:
    // client 600 and content 400 give each of the 4 columns 50 more.
    Manager->AutoSizeColumns(2);
    const int share = (client - sum) / 4;
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(Grid->ColWidth(c), exact[static_cast<std::size_t>(c)] + share);

    // Mode 1 only widens.
    Manager->SetRow(1, "A rather long name", "1234567890123456789012345");
    // Mode 1 only widens. Column 0 keeps its width from mode 2, while column 1 grows to fit its
    // longer text.
    Manager->AutoSizeColumns(1);
    EXPECT_EQ(Grid->ColWidth(0), exact[0] + share);
    EXPECT_GT(Grid->ColWidth(1), exact[1] + share);
}

// ---- Hooks and lifetime ------------------------------------------------------

TEST_F(GridTest, OwnHooksRunAfterTheManagersAndComeBackOnDestruction)
{
    int selects = 0;
    int keys = 0;
    // The grid's own hooks are set before Attach. One Down must still reach them, once for the key
    // and at least once for the selection.
    Grid->OnSelectCell = [&](int, int, bool&) { ++selects; };
    Grid->OnKeyDown = [&](int&, Qt::KeyboardModifiers) { ++keys; };
    Attach();
    Fill();
    Show();
    Key(Qt::Key_Down);
    EXPECT_EQ(keys, 1);
    EXPECT_GE(selects, 1);
    EXPECT_FALSE(Grid->DefaultDrawing());
    ASSERT_NE(Grid->PopupMenu(), nullptr);

    // Destroying the manager brings default drawing back, removes the popup it made, and leaves
    // the grid's own hooks working when called directly or by a key.
    Manager.reset();
    EXPECT_TRUE(Grid->DefaultDrawing());
    EXPECT_EQ(Grid->PopupMenu(), nullptr);
    const int before = selects;
    bool can = true;
    Grid->OnSelectCell(1, 1, can);
    EXPECT_EQ(selects, before + 1);
    Key(Qt::Key_Down);
    EXPECT_EQ(keys, 2);
}

TEST_F(GridTest, PopupItemsFollowEditAllowedAndSelectionSize)
{
    Attach();
    QMenu* popup = Grid->PopupMenu();
    ASSERT_NE(popup, nullptr);
    // The manager's popup has two actions, Copy then Paste.
    ASSERT_EQ(popup->actions().size(), 2);
    EXPECT_EQ(popup->actions()[0]->text(), QString("Copy"));
    EXPECT_EQ(popup->actions()[1]->text(), QString("Paste"));
    struct Case {
        bool EditAllowed;
        TGridRect Selection;
        bool Visible;
    };
    // Both items show only when editing is allowed and more than one cell is selected.
    const Case cases[] = {
        {true, {1, 1, 2, 1}, true},
        {true, {1, 1, 1, 1}, false},
        {false, {1, 1, 2, 3}, false},
    };
    for (const Case& c : cases) {
        Manager->EditAllowed = c.EditAllowed;
        Select(c.Selection.Left, c.Selection.Top, c.Selection.Right, c.Selection.Bottom);
        // aboutToShow is emitted by hand, so the manager updates the items without a real menu
        // opening.
        emit popup->aboutToShow();
        EXPECT_EQ(popup->actions()[0]->isVisible(), c.Visible);
        EXPECT_EQ(popup->actions()[1]->isVisible(), c.Visible);
    }
}

TEST_F(GridTest, GridWithItsOwnPopupKeepsIt)
{
    QMenu own;
    own.addAction("Mine");
    // The grid already has a popup, so Attach keeps it and adds no actions to it.
    Grid->SetPopupMenu(&own);
    Attach();
    EXPECT_EQ(Grid->PopupMenu(), &own);
    EXPECT_EQ(own.actions().size(), 1);
}

TEST_F(GridTest, WheelOnAReadOnlyGridMovesTheSelectionRowByRow)
{
    // A read-only grid in row-select mode, where the wheel moves the selected row instead of
    // scrolling the view.
    Grid->SetOptions(goRowSelect | goLines);
    Grid->SetRowCount(40);
    Attach();
    Fill();
    Show();
    Select(1, 1, 3, 1);
    const int visible = Grid->VisibleRowCount();
    ASSERT_GT(visible, 2);
    const auto wheel = [&](int delta) {
        const QPointF pos = Grid->viewport()->rect().center();
        // An angle delta of 120 is one notch of the wheel. Negative values turn it down.
        QWheelEvent event(pos, Grid->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Grid->viewport(), &event);
    };
    const auto shown = [&](int row) {
        const QRect rect = Grid->CellRect(1, row);
        return rect.top() >= 0 && rect.bottom() <= Grid->viewport()->height();
    };
    int top = Grid->TopRow();
    wheel(-120);
    // The first notch down selects the row just past the last visible one and brings it into view.
    // The whole row, columns 1 to 3, is selected.
    EXPECT_EQ(Grid->Row(), top + visible); // one past the last visible row
    EXPECT_TRUE(shown(Grid->Row()));
    EXPECT_EQ(Manager->GetSelection(), (TGridRect{1, top + visible, 3, top + visible}));
    wheel(-120);
    EXPECT_EQ(Grid->Row(), top + visible + 1);
    top = Grid->TopRow();
    ASSERT_GT(top, 1);
    wheel(120);
    // After scrolling, one notch up selects the row just above the top visible row and brings it
    // into view.
    EXPECT_EQ(Grid->Row(), top - 1); // first visible row, then one up
    EXPECT_TRUE(shown(Grid->Row()));
}

} // namespace
