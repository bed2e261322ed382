/*
 * Shows one document map in a TStringGrid and marks its working point. Fill lays the grid out by
 * kind (a value list, X and Y rows, or a Z table), and ValidateEdit writes each accepted edit
 * straight into the bound variable. RefreshWorkingPoint searches the axis cell texts with
 * SearchAxis, clips the hit to the visible cells and hands it to FollowCells. FollowCells turns
 * the cells into a polyline on a transparent overlay. ShowOutline and RepaintOutline share
 * FOutline, the overlay's Outline and Painted, FMoving and FRepaintPending, and use a single-shot
 * timer so a moving outline is repainted at most once per kRepaintMs.
 */
#include "views/EcuFrameEditTable.h"

#include "modules/DbEcu.h"
#include "tree/DbNode.h"
#include "tree/DbNumbers.h"
#include "tree/DbVar.h"
#include "tree/TextCodec.h"
#include "views/StringGrid.h"

#include <QHeaderView>
#include <QPaintEvent>
#include <QPolygon>
#include <QScrollBar>
#include <QTimer>
#include <QPainter>
#include <QPen>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Result of a search along one axis: the first and last marked cell.
struct TAxisHit {
    bool Found = false;
    int Low = 0;
    int High = 0;
};

// Searches cells first..last of one row (or column) of axis values for v,
// walking from the lowest value upward.
template <typename CellText>
TAxisHit SearchAxis(int first, int last, double value, const std::string& mode, CellText cellText)
{
    // Found stays false only when the cells are not in order and v lies between two cells that are
    // not neighbours in the walk.
    TAxisHit hit;
    if (last < first)
        return hit;
    // Unparsable cells read as 0, and the comparison is done in float, so a value equal to the
    // shown axis text matches it exactly.
    auto cellValue = [&](int c) { return static_cast<float>(StrToFloatAny(cellText(c), 0.0f)); };
    const float v = static_cast<float>(value);
    // With one cell there is no second cell to read, so the axis counts as ascending; a descending
    // axis is walked from last to first so the values still rise.
    const bool ascending = last == first || cellValue(first) <= cellValue(first + 1);
    const int step = ascending ? 1 : -1;
    const int start = ascending ? first : last;
    const int stop = ascending ? last : first;
    auto mark = [&](int a, int b) {
        hit.Found = true;
        hit.Low = std::min(a, b);
        hit.High = std::max(a, b);
        return hit;
    };
    // Cells 10, 20, 30 in columns 1..3 with v = 25: column 2 brackets it with 30, so CEIL marks 3,
    // FLOOR marks 2 and any other mode marks 2..3. With v = 5 only column 1 is marked, and with v
    // = 40 only column 3.
    for (int c = start;; c += step) {
        const float f = cellValue(c);
        const bool isFirst = c == start;
        const bool isLast = c == stop;
        if (v == f)
            return mark(c, c);
        if (v < f && isFirst)
            return mark(c, c);
        if (v > f && isLast)
            return mark(c, c);
        if (isLast)
            break;
        const int next = c + step;
        if (v > f && v < cellValue(next)) {
            if (mode == "CEIL")
                return mark(next, next);
            if (mode == "FLOOR")
                return mark(c, c);
            return mark(c, next);
        }
    }
    return hit;
}

} // namespace

// The pixels an outline covers, its 2-pixel pen included; empty for none.
static QRect OutlineArea(const TFrameEditTable::TOutline& outline)
{
    // Five points at (0, 0), as EmptyOutline makes them, mean that no outline is drawn.
    if (std::all_of(outline.begin(), outline.end(), [](const QPoint& p) { return p.isNull(); }))
        return QRect();
    const QPolygon polygon(QList<QPoint>(outline.begin(), outline.end()));
    // The two pixels on each side cover the width of the 2-pixel pen.
    return polygon.boundingRect().adjusted(-2, -2, 2, 2);
}

// Draws the working-point outline over the grid's cells; mouse events pass
// through to the grid.
class TFrameEditTable::TOverlay : public QWidget {
public:
    explicit TOverlay(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }
    TOutline Outline = EmptyOutline();
    // Where outlines were painted since the last repaint of the outline: an
    // outline put in place while its repaint waits may already show in part.
    QRect Painted;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (std::all_of(Outline.begin(), Outline.end(), [](const QPoint& p) { return p.isNull(); }))
            return;
        // Recorded so that the next RepaintOutline also clears these pixels once the outline has
        // moved away.
        Painted |= OutlineArea(Outline);
        QPainter painter(this);
        painter.setPen(QPen(QColor(0, 0, 255), 2));
        painter.drawPolyline(Outline.data(), static_cast<int>(Outline.size()));
    }
};

TFrameEditTable::TFrameEditTable(QWidget* parent)
    : QWidget(parent), FOutline(EmptyOutline()), FPrevOutline(EmptyOutline())
{
    setObjectName(QStringLiteral("FrameEditTable"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    StringGrid = new TStringGrid(this);
    StringGrid->setObjectName(QStringLiteral("StringGrid"));
    layout->addWidget(StringGrid);
    StringGrid->SetDefaultColWidth(60);
    StringGrid->SetDefaultRowHeight(20);
    StringGrid->SetOptions(goLines | goRangeSelect | goColSizing | goEditing);
    StringGrid->OnSelectCell = [this](int col, int row, bool& canSelect) { StringGridSelectCell(col, row, canSelect); };
    StringGrid->OnDrawCell = [this](int, int, const QRect&, const TGridDrawState&, QPainter&) { StringGridDrawCell(); };

    Manager.AttachMath(StringGrid, 1);
    Manager.TextMargin = 20;
    Manager.DefaultColWidth = 60;
    Manager.OnValidateEdit = [this](TStringGrid*, int col, bool& allow, std::string& text, int row) {
        ValidateEdit(col, allow, text, row);
    };

    // Placed as a child of the viewport so it covers the cell area, not the scroll bars.
    FOverlay = new TOverlay(StringGrid->viewport());
    FOverlay->setGeometry(StringGrid->viewport()->rect());
    FRepaintTimer = new QTimer(this);
    FRepaintTimer->setSingleShot(true);
    FRepaintTimer->setInterval(kRepaintMs);
    // When nothing waited, the timer lapses, and the next move finds it inactive and repaints at
    // once.
    connect(FRepaintTimer, &QTimer::timeout, this, [this] {
        if (!FRepaintPending)
            return;
        RepaintOutline();
        // Still moving: the next move waits its turn again.
        FRepaintTimer->start();
    });
    // The outline follows the cells at once when their sizes change, by the
    // user or by the automatic sizing, not only at the next live refresh.
    connect(StringGrid->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { FollowCells(); });
    connect(StringGrid->verticalHeader(), &QHeaderView::sectionResized, this, [this] { FollowCells(); });
    Manager.Clear();
}

TFrameEditTable::~TFrameEditTable()
{
    // The manager lets go of the grid here, while both still exist.
    Manager.Attach(nullptr);
}

TFrameEditTable::TOutline TFrameEditTable::EmptyOutline()
{
    TOutline outline;
    outline.fill(QPoint(0, 0));
    return outline;
}

// The overlay is sized again every time because the viewport may have changed size since the last
// call.
void TFrameEditTable::ShowOutline(bool live)
{
    FOverlay->setGeometry(StringGrid->viewport()->rect());
    // A live refresh that finds the outline unchanged means the point has stopped, so the next
    // move is painted at once.
    if (FOutline == FOverlay->Outline && !FRedraw) {
        if (live)
            FMoving = false;
        return;
    }
    // The old outline's area joins Painted so that its pixels are cleared along with the new ones.
    FOverlay->Painted |= OutlineArea(FOverlay->Outline);
    FOverlay->Outline = FOutline;
    FRedraw = false;
    // Refreshes every 5 ms: the first move repaints and starts the 20 ms timer, the next three
    // only set the pending flag, and the timer then repaints the latest outline.
    if (live && FMoving && FRepaintTimer->isActive()) {
        // The outline is already painted where something else repaints the
        // cells; the rest waits for the timer.
        FRepaintPending = true;
        return;
    }
    RepaintOutline();
    if (live) {
        FMoving = true;
        FRepaintTimer->start();
    }
}

void TFrameEditTable::RepaintOutline()
{
    // Only the old and the new outline's areas: the cells below stay.
    const QRect area = FOverlay->Painted.united(OutlineArea(FOverlay->Outline));
    FOverlay->Painted = QRect();
    if (!area.isEmpty())
        FOverlay->update(area);
    const bool waited = FRepaintPending;
    FRepaintPending = false;
    // OnRepaint is called only for repaints that waited, since an immediate repaint happened
    // together with whatever caused it.
    if (waited && OnRepaint)
        OnRepaint();
}

void TFrameEditTable::FollowCells(bool live)
{
    // An inverted rectangle means no cells are marked, so there is nothing to follow.
    if (FMarked.Left > FMarked.Right || FMarked.Top > FMarked.Bottom)
        return;
    const QRect topLeft = StringGrid->CellRect(FMarked.Left, FMarked.Top);
    const QRect bottomRight = StringGrid->CellRect(FMarked.Right, FMarked.Bottom);
    const int l = topLeft.left(), t = topLeft.top();
    // QRect's right() and bottom() give the last pixel inside the cell, so adding 1 puts the
    // outline on the cell's far edge; the fifth point closes the polyline.
    const int r = bottomRight.right() + 1, b = bottomRight.bottom() + 1;
    FOutline = {QPoint(l, t), QPoint(l, b), QPoint(r, b), QPoint(r, t), QPoint(l, t)};
    ShowOutline(live);
}

namespace {

struct TMapVariables {
    TDbVar* X = nullptr;
    TDbVar* Y = nullptr;
    TDbVar* Z = nullptr;
};

TMapVariables MapVariables(TDbEcu& document, TDbNode& map)
{
    auto lookUp = [&](const char* path) -> TDbVar* {
        const std::string data = map.ReadString(path, std::string());
        int index = 0;
        // A name that is not found gives whatever FindVarQuiet returns; index is an out-parameter
        // that is not used afterwards.
        return document.FindVarQuiet(data, index);
    };
    return {lookUp("MAP-X/DATA"), lookUp("MAP-Y/DATA"), lookUp("MAP-Z/DATA")};
}

} // namespace

void TFrameEditTable::Load(TDbEcu* document, TDbNode* map)
{
    if (!document || !map) {
        SetVariables(nullptr, nullptr, nullptr);
        return;
    }
    const TMapVariables vars = MapVariables(*document, *map);
    SetVariables(vars.X, vars.Y, vars.Z);
}

std::string TFrameEditTable::FillKey(TDbEcu* document, TDbNode* map)
{
    if (!document || !map)
        return "none";
    // The variables themselves and every text Fill takes from them: their
    // formats and units are theirs, so equal variables and texts fill alike.
    const TMapVariables vars = MapVariables(*document, *map);
    std::string key;
    for (const TDbVar* var : {vars.X, vars.Y, vars.Z})
        key += std::to_string(reinterpret_cast<std::uintptr_t>(var)) + ' ';
    const int kind = vars.X && vars.Y && vars.Z ? 3 : vars.X && vars.Y ? 2 : vars.X ? 1 : 0;
    const int nX = vars.X ? vars.X->ElementCount() : 0;
    const int nY = vars.Y ? vars.Y->ElementCount() : 0;
    // This is the same cell count as in Fill. For example, 127 x 127 gives 128 x 128 = 16384
    // cells, which is within the limit, and a list of 8191 values gives 8192 x 2.
    const std::int64_t cells = kind == 3 ? (std::int64_t(nX) + 1) * (std::int64_t(nY) + 1)
                               : kind != 0 ? (std::int64_t(nX) + 1) * 2
                                           : 0;
    key += std::to_string(nX) + ' ' + std::to_string(nY);
    // Above the limit Fill shows only the refusal, which depends on the counts alone, so the texts
    // are left out of the key.
    if (cells > kMaxCells)
        return key;
    auto add = [&key](TDbVar* var, int index, int format) {
        key += '\0';
        key += var->GetText(index, format, 0);
    };
    // A list also adds the raw text (format 1) that Fill shows in its second column.
    for (int j = 0; j < nX && kind != 0; ++j) {
        add(vars.X, j, 2);
        if (kind == 1)
            add(vars.X, j, 1);
    }
    // With two rows, the Y row reads the first nX elements of Y, as Fill does.
    for (int i = 0; i < nX && kind == 2; ++i)
        add(vars.Y, i, 2);
    for (int i = 0; i < nY && kind == 3; ++i)
        add(vars.Y, i, 2);
    for (int i = 0; i < nX * nY && kind == 3; ++i)
        add(vars.Z, i, 2);
    return key;
}

void TFrameEditTable::SetVariables(TDbVar* x, TDbVar* y, TDbVar* z)
{
    FX = x;
    FY = y;
    FZ = z;
    if (x && y && z)
        FKind = 3;
    else if (x && y)
        FKind = 2;
    else if (x)
        FKind = 1;
    else
        FKind = 0;
    FOutline = EmptyOutline();
    FMarked = TGridRect();
    // FRedraw forces the next ShowOutline to repaint even when the new outline equals the one on
    // the overlay.
    FRedraw = true;
    Clear();
}

void TFrameEditTable::Clear()
{
    Manager.Clear();
    FMarked = TGridRect();
    FOutline = EmptyOutline();
    // The overlay is emptied and repainted in full, and the throttle flags are reset so that the
    // next live refresh is painted at once.
    FOverlay->Outline = EmptyOutline();
    FOverlay->Painted = QRect();
    FOverlay->update();
    FRepaintPending = false;
    FMoving = false;
}

void TFrameEditTable::Fill()
{
    Clear();
    FRefusal.clear();
    StringGrid->setToolTip(QString());
    const int nX = FX ? FX->ElementCount() : 0;
    const int nY = FY ? FY->ElementCount() : 0;
    const std::int64_t cells = FKind == 3 ? (std::int64_t(nX) + 1) * (std::int64_t(nY) + 1)
                               : FKind == 2 || FKind == 1 ? (std::int64_t(nX) + 1) * 2
                                                          : 0;
    // Refused maps keep FRefusal set, and ValidateEdit then rejects every edit.
    if (cells > kMaxCells) {
        const std::string size = FKind == 3 ? std::to_string(nX) + " x " + std::to_string(nY) : std::to_string(nX);
        FRefusal = "The map has " + size + " values, too many to show: a map may have " +
                   std::to_string(kMaxCells) + " cells with its axes.";
        // One cell saying why, in the tables view as in a dashboard's table.
        StringGrid->SetFixedRows(0);
        StringGrid->SetFixedCols(0);
        StringGrid->SetRowCount(1);
        StringGrid->SetColCount(1);
        StringGrid->SetCell(0, 0, ToQt(FRefusal));
        StringGrid->setToolTip(ToQt(FRefusal));
        Manager.MathMode = 1;
        FrameResize();
        return;
    }
    auto text = [](TDbVar* var, int index) { return var->GetText(index, 2, 0); };
    TStringGrid* grid = StringGrid;
    switch (FKind) {
    case 1:
        grid->SetColCount(2);
        // Every row at once: a grid grown a row at a time lays its rows out
        // again each time.
        grid->SetRowCount(std::max(2, nX + 1));
        grid->SetFixedRows(1);
        grid->SetFixedCols(0);
        Manager.NextRow = 0;
        Manager.AddRow("Value", "Raw");
        for (int i = 0; i < nX; ++i)
            Manager.AddRow(text(FX, i), FX->GetText(i, 1, 0));
        break;
    case 2:
        grid->SetRowCount(2);
        grid->SetColCount(nX + 1);
        grid->SetFixedRows(0);
        grid->SetFixedCols(1);
        grid->SetCell(0, 0, QStringLiteral("X"));
        grid->SetCell(0, 1, QStringLiteral("Y"));
        for (int j = 0; j < nX; ++j) {
            grid->SetCell(j + 1, 0, ToQt(text(FX, j)));
            grid->SetCell(j + 1, 1, ToQt(text(FY, j)));
        }
        grid->scrollToTop();
        grid->horizontalScrollBar()->setValue(0); // left column 1
        break;
    case 3:
        grid->SetRowCount(nY + 1);
        grid->SetColCount(nX + 1);
        grid->SetFixedRows(1);
        grid->SetFixedCols(1);
        grid->SetCell(0, 0, QStringLiteral("Y  \\  X"));
        for (int j = 0; j < nX; ++j)
            grid->SetCell(j + 1, 0, ToQt(text(FX, j)));
        for (int i = 0; i < nY; ++i) {
            grid->SetCell(0, i + 1, ToQt(text(FY, i)));
            for (int j = 0; j < nX; ++j)
                grid->SetCell(j + 1, i + 1, ToQt(text(FZ, j + i * nX)));
        }
        grid->scrollToTop();
        grid->horizontalScrollBar()->setValue(0); // left column 1
        break;
    default:
        break;
    }
    // Kind 0 leaves the grid as Clear made it.
    Manager.MathMode = static_cast<unsigned char>(FKind == 3 ? 3 : FKind == 2 ? 2 : 1);
    FrameResize();
}

void TFrameEditTable::CommitEdits()
{
    Manager.CommitEdit();
}

// A number or an enumeration label; anything else would be stored as 0 by the
// variable, so it is not written at all.
static bool TakesText(TDbVar* var, const std::string& text)
{
    // Character and hex variables take any text; other variables take a text only if it, or the
    // enumeration value it names, reads as a number with a '.' or ',' decimal separator.
    if (var->IsChar() || var->IsHex())
        return true;
    const std::string number = var->TextToEnum(text);
    double value = 0;
    return TryTextToFloat(number, '.', value) || TryTextToFloat(number, ',', value);
}

void TFrameEditTable::WriteElement(TDbVar* var, int index, std::string& text)
{
    if (TakesText(var, text))
        var->SetText(text, index);
    // The cell always gets the stored text back, so a rejected text reverts to the previous value.
    text = var->GetText(index, 2, 0);
}

void TFrameEditTable::ValidateEdit(int col, bool& allow, std::string& text, int row)
{
    // Edits are refused by default, so caption cells, cells outside the map and refused grids
    // cannot be edited.
    allow = false;
    if (!FRefusal.empty())
        return;
    const int nX = FX ? FX->ElementCount() : 0;
    if (FKind == 1 && col == 0 && row >= 1 && row - 1 < nX) {
        WriteElement(FX, row - 1, text);
        allow = true;
    } else if (FKind == 2 && col >= 1 && col - 1 < nX && (row == 0 || row == 1)) {
        WriteElement(row == 0 ? FX : FY, col - 1, text);
        allow = true;
    } else if (FKind == 3 && col >= 1 && row >= 1 && col - 1 < nX) {
        WriteElement(FZ, (col - 1) + (row - 1) * nX, text);
        allow = true;
    }
}

void TFrameEditTable::StringGridSelectCell(int col, int, bool& canSelect)
{
    // In a list only the Value column is selectable; the Raw column stays read-only.
    if (FKind == 1 && col != 0)
        canSelect = false;
}

void TFrameEditTable::StringGridDrawCell()
{
    // The outline lies on an overlay above the cells: a cell's repaint does
    // not erase it, so nothing needs drawing again.
}

void TFrameEditTable::FrameResize()
{
    Manager.AutoSizeColumns(FKind == 1 ? 3 : 0);
}

void TFrameEditTable::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The overlay follows the viewport's size so that outlines near the edges are not clipped.
    FOverlay->setGeometry(StringGrid->viewport()->rect());
    FrameResize();
}

void TFrameEditTable::RefreshWorkingPoint(const std::string& xMode, const std::string& yMode, double yValue,
                                          double xValue)
{
    // Each refresh starts from an empty outline, so a map kind without axes, or no search modes at
    // all, removes the previous outline.
    FPrevOutline = FOutline;
    FOutline = EmptyOutline();
    FMarked = TGridRect();
    TStringGrid* grid = StringGrid;
    auto show = [this] { ShowOutline(true); };
    if ((FKind != 2 && FKind != 3) || (xMode.empty() && yMode.empty())) {
        show();
        return;
    }
    const int cols = grid->ColCount();
    const int rows = grid->RowCount();
    // An axis that is not searched, or whose value is not found, keeps its whole data span. In a
    // two-row map, the Y search runs along the columns and overrides the X hit when it finds one.
    TGridRect rect{1, FKind == 2 ? 0 : 1, cols - 1, rows - 1};
    auto rowText = [grid](int row) { return [grid, row](int c) { return FromQt(grid->Cell(c, row)); }; };
    if (!xMode.empty()) {
        const TAxisHit hit = SearchAxis(1, cols - 1, xValue, xMode, rowText(0));
        if (hit.Found) {
            rect.Left = hit.Low;
            rect.Right = hit.High;
        }
    }
    if (!yMode.empty()) {
        if (FKind == 2) {
            const TAxisHit hit = SearchAxis(1, cols - 1, yValue, yMode, rowText(1));
            if (hit.Found) {
                rect.Left = hit.Low;
                rect.Right = hit.High;
            }
        } else {
            const TAxisHit hit = SearchAxis(1, rows - 1, yValue, yMode,
                                            [grid](int r) { return FromQt(grid->Cell(0, r)); });
            if (hit.Found) {
                rect.Top = hit.Low;
                rect.Bottom = hit.High;
            }
        }
    }
    // The marked cells are clipped to the visible cells, so the outline never reaches past the
    // viewport; cells scrolled fully out of view leave nothing marked.
    const int left = grid->LeftCol();
    const int top = grid->TopRow();
    const int right = left + grid->VisibleColCount() - 1;
    const int bottom = top + grid->VisibleRowCount() - 1;
    rect.Left = std::max(rect.Left, left);
    rect.Top = std::max(rect.Top, top);
    rect.Right = std::min(rect.Right, right);
    rect.Bottom = std::min(rect.Bottom, bottom);
    if (rect.Left > rect.Right || rect.Top > rect.Bottom) {
        show();
        return;
    }
    FMarked = rect;
    FollowCells(true);
}
