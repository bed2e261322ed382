/*
 * Builds a string grid on a QTableWidget, with leading fixed columns and rows and owner hooks for
 * drawing, selecting, editing, keys and the wheel. Every cell is painted by TStringGridDelegate:
 * the default colours and text first, then OnDrawCell. The fixed rows are hidden in the table.
 * TFixedRowsStrip draws them in a top viewport margin that updateGeometries reserves, so they stay
 * in place when the grid scrolls down but follow it sideways. Cursor moves, clicks and drags pass
 * through CanSelectCell, which refuses fixed cells and asks OnSelectCell. The editor is a
 * QLineEdit. The grid stores the editor's text itself in commitData, and FEditor and FCommitting
 * drop repeated or nested commits and closes.
 */
#include "views/StringGrid.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>
#include <QWheelEvent>

#include <algorithm>

// Draws the cells through the grid's hooks and runs its in-place editor.
class TStringGridDelegate : public QStyledItemDelegate {
public:
    explicit TStringGridDelegate(TStringGrid* grid)
        : QStyledItemDelegate(grid)
        , FGrid(grid)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int col = index.column();
        const int row = index.row();
        TGridDrawState state;
        state.Fixed = FGrid->IsFixedCell(col, row);
        // Fixed cells never show as selected or focused, whatever the view reports.
        state.Selected = !state.Fixed && (option.state & QStyle::State_Selected);
        state.Focused = !state.Fixed && index == FGrid->currentIndex() && FGrid->hasFocus();
        const QRect rect = option.rect;
        painter->save();
        // With default drawing off, only OnDrawCell and the focus frame paint the cell.
        if (FGrid->DefaultDrawing()) {
            QColor back = state.Fixed ? FGrid->FixedColor() : FGrid->Color();
            QColor fore = FGrid->palette().color(QPalette::Text);
            if (state.Selected) {
                back = FGrid->palette().color(QPalette::Highlight);
                fore = FGrid->palette().color(QPalette::HighlightedText);
            }
            painter->fillRect(rect, back);
            painter->setPen(fore);
            painter->setFont(FGrid->font());
            // The text is inset by 2 pixels on each side and clipped to a single line.
            painter->drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                              FGrid->Cell(col, row));
        }
        if (FGrid->OnDrawCell) {
            // The hook's own save and restore keep its pen, brush or clip out of the focus frame
            // drawn below.
            painter->save();
            FGrid->OnDrawCell(col, row, rect, state, *painter);
            painter->restore();
        }
        // While an editor is open it covers the cell, so no focus frame is drawn.
        if (state.Focused && !FGrid->EditorOpen()) {
            QPen pen(FGrid->palette().color(QPalette::Text));
            pen.setStyle(Qt::DotLine);
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            // The -1 keeps the frame's right and bottom edges inside the cell's rectangle.
            painter->drawRect(rect.adjusted(0, 0, -1, -1));
        }
        painter->restore();
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        auto* editor = new QLineEdit(parent);
        editor->setFrame(false);
        // FFresh marks the newest editor, so setEditorData can tell the first fill from later
        // refreshes.
        FGrid->EditorCreated(editor, index);
        FFresh = editor;
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        // Editors that are not line edits are left untouched.
        if (!line)
            return;
        QString text = FGrid->Cell(index.column(), index.row());
        // Only the opening of an editor counts; later calls refresh its text
        // from a cell changed meanwhile.
        if (editor == FFresh) {
            FFresh = nullptr;
            // Only at opening may OnGetEditText change the text the editor starts with, and the
            // cell keeps its own text.
            if (FGrid->OnGetEditText)
                FGrid->OnGetEditText(index.column(), index.row(), text);
        }
        line->setText(text);
    }

    // The grid stores its editor's text itself (TStringGrid::commitData);
    // nothing else writes an editor into the model.
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

private:
    TStringGrid* FGrid;
    // The QPointer turns null if the editor is destroyed before its first fill.
    mutable QPointer<QWidget> FFresh;
};

// The strip above the viewport that shows the fixed rows, scrolled sideways
// with the columns.
class TFixedRowsStrip : public QWidget {
public:
    explicit TFixedRowsStrip(TStringGrid* grid)
        : QWidget(grid)
        , FGrid(grid)
    {
        setAutoFillBackground(false);
        // The paint fills the whole strip first: what lies below it need not
        // be painted again whenever the strip is.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QStyleOptionViewItem option;
        option.initFrom(FGrid);
        option.font = FGrid->font();
        option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        // With grid lines on, each cell is drawn one pixel narrower and shorter, and the lines go
        // on its last column and row of pixels.
        const int grid = FGrid->showGrid() ? 1 : 0;
        const QColor lineColor(static_cast<QRgb>(FGrid->style()->styleHint(QStyle::SH_Table_GridLineColor, &option, FGrid)));
        // Every strip row uses DefaultRowHeight, which matches the strip height that
        // FixedRowsHeight reserves.
        const int rows = std::min(FGrid->FixedRows(), FGrid->RowCount());
        const int height = FGrid->DefaultRowHeight();
        painter.fillRect(rect(), FGrid->palette().color(QPalette::Base));
        for (int row = 0; row < rows; ++row) {
            const int y = row * height;
            for (int col = 0; col < FGrid->ColCount(); ++col) {
                if (FGrid->isColumnHidden(col))
                    continue;
                // The strip has the viewport's x and width, so the column's viewport position,
                // which already includes the horizontal scroll, places it directly.
                const int x = FGrid->columnViewportPosition(col);
                const int width = FGrid->columnWidth(col);
                // Columns that lie wholly outside the strip are skipped.
                if (x + width < 0 || x > this->width())
                    continue;
                option.rect = QRect(x, y, width - grid, height - grid);
                // Fixed cells go through the same delegate, so they get FixedColor and OnDrawCell
                // like cells in the table.
                FGrid->itemDelegate()->paint(&painter, option, FGrid->model()->index(row, col));
                if (grid) {
                    painter.setPen(lineColor);
                    painter.drawLine(x + width - 1, y, x + width - 1, y + height - 1);
                    painter.drawLine(x, y + height - 1, x + width - 1, y + height - 1);
                }
            }
        }
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        // Fixed cells are not selected; a click only focuses the grid.
        FGrid->setFocus(Qt::MouseFocusReason);
        event->accept();
    }

    void contextMenuEvent(QContextMenuEvent* event) override
    {
        FGrid->PopupAt(event->globalPos());
        event->accept();
    }

private:
    TStringGrid* FGrid;
};

TStringGrid::TStringGrid(QWidget* parent)
    : QTableWidget(parent)
{
    // The headers stay hidden, and the minimum section size of 1 lets columns and rows be made as
    // thin as one pixel.
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setDefaultSectionSize(64);
    verticalHeader()->setDefaultSectionSize(24);
    setWordWrap(false);
    setItemDelegate(new TStringGridDelegate(this));
    FColor = palette().color(QPalette::Base);
    FFixedColor = palette().color(QPalette::Button);
    // New grids start at 5 by 5, with one fixed column and one fixed row.
    setColumnCount(5);
    setRowCount(5);
    FFixedCols = 1;
    FFixedRows = 1;
    ApplyOptions();
    FStrip = new TFixedRowsStrip(this);
    const auto strip = [this] { FStrip->update(); };
    const auto layout = [this] { UpdateFixedRows(); };
    // The strip draws columns at their viewport positions, so it must repaint whenever the
    // horizontal scroll or a column width changes.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, FStrip, strip);
    connect(horizontalHeader(), &QHeaderView::sectionResized, FStrip, strip);
    // Only a change in the fixed rows shows on the strip: live values in the
    // other rows would repaint it (and the widgets around it) at every refresh.
    connect(model(), &QAbstractItemModel::dataChanged, FStrip,
            [this](const QModelIndex& topLeft) {
                // An invalid top-left index also repaints the strip, because it cannot tell which
                // rows changed.
                if (!topLeft.isValid() || topLeft.row() < FFixedRows)
                    FStrip->update();
            });
    // Row changes can change which rows are fixed and the strip height, so they lay out again,
    // while column changes only repaint the strip.
    connect(model(), &QAbstractItemModel::rowsInserted, this, layout);
    connect(model(), &QAbstractItemModel::rowsRemoved, this, layout);
    connect(model(), &QAbstractItemModel::columnsInserted, FStrip, strip);
    connect(model(), &QAbstractItemModel::columnsRemoved, FStrip, strip);
    connect(model(), &QAbstractItemModel::modelReset, this, layout);
    UpdateFixedRows();
}

// Hides the fixed rows in the table and shows again any rows that were fixed before but are no
// longer. The loop runs up to the larger of the old and new counts. For example, going from
// FHiddenRows 3 to one fixed row hides row 0 and shows rows 1 and 2.
void TStringGrid::UpdateFixedRows()
{
    const int rows = rowCount();
    const int fixed = std::min(FFixedRows, rows);
    for (int r = 0; r < std::min(std::max(FHiddenRows, fixed), rows); ++r)
        setRowHidden(r, r < fixed);
    FHiddenRows = fixed;
    // The viewport margin and the strip are resized to the new fixed height.
    updateGeometries();
    FStrip->update();
}

int TStringGrid::FixedRowsHeight() const
{
    // For example, one fixed row at the default height of 24 reserves 24 pixels.
    return std::min(FFixedRows, rowCount()) * DefaultRowHeight();
}

void TStringGrid::updateGeometries()
{
    // A call made while another is running returns at once, and the scoped guard resets the flag
    // on every exit.
    if (FInGeometries)
        return;
    const QScopedValueRollback<bool> guard(FInGeometries, true);
    QTableWidget::updateGeometries();
    // Until the constructor has made the strip, only the table is laid out.
    if (!FStrip)
        return;
    // The table sets the margins for its (hidden) headers; the strip of
    // fixed rows takes the top margin instead.
    setViewportMargins(0, FixedRowsHeight(), 0, 0);
    const QRect port = viewport()->geometry();
    const int height = FixedRowsHeight();
    // The strip sits directly above the viewport, filling the top margin.
    FStrip->setGeometry(port.x(), port.y() - height, port.width(), height);
    // With no fixed rows the strip has no height and is hidden.
    FStrip->setVisible(height > 0);
}

void TStringGrid::Repaint()
{
    viewport()->update();
    FStrip->update();
}

void TStringGrid::PopupAt(const QPoint& globalPos)
{
    if (FPopupMenu)
        FPopupMenu->popup(globalPos);
}

TStringGrid::~TStringGrid()
{
    // The model outlives this part of the grid: its last signals must not
    // reach it.
    model()->disconnect(this);
    model()->disconnect(FStrip);
}

void TStringGrid::SetColCount(int count)
{
    // A negative count becomes 0.
    setColumnCount(std::max(0, count));
}

void TStringGrid::SetRowCount(int count)
{
    setRowCount(std::max(0, count));
}

void TStringGrid::SetFixedCols(int count)
{
    // Fixed columns stay ordinary table columns that scroll with the rest. They only differ in
    // colour and in being kept out of selection, so a repaint is enough.
    FFixedCols = std::max(0, count);
    Repaint();
}

void TStringGrid::SetFixedRows(int count)
{
    FFixedRows = std::max(0, count);
    // Unlike fixed columns, fixed rows move between the table and the strip.
    UpdateFixedRows();
    viewport()->update();
}

QString TStringGrid::Cell(int col, int row) const
{
    const QTableWidgetItem* it = item(row, col);
    return it ? it->text() : QString();
}

void TStringGrid::SetCell(int col, int row, const QString& text)
{
    // Cells outside the grid are ignored.
    if (col < 0 || row < 0 || col >= columnCount() || row >= rowCount())
        return;
    if (QTableWidgetItem* it = item(row, col)) {
        it->setText(text);
        return;
    }
    // An empty text makes no item, so empty cells stay without one, while an existing item is
    // updated even to empty.
    if (!text.isEmpty())
        setItem(row, col, new QTableWidgetItem(text));
}

int TStringGrid::DefaultColWidth() const
{
    return horizontalHeader()->defaultSectionSize();
}

void TStringGrid::SetDefaultColWidth(int width)
{
    horizontalHeader()->setDefaultSectionSize(width);
    // Every existing column is reset too, discarding widths set one by one.
    for (int c = 0; c < columnCount(); ++c)
        setColumnWidth(c, width);
}

int TStringGrid::DefaultRowHeight() const
{
    return verticalHeader()->defaultSectionSize();
}

void TStringGrid::SetDefaultRowHeight(int height)
{
    verticalHeader()->setDefaultSectionSize(height);
    for (int r = 0; r < rowCount(); ++r)
        setRowHeight(r, height);
    // The strip height follows the row height.
    UpdateFixedRows();
}

int TStringGrid::ClientWidth() const
{
    return viewport()->width();
}

void TStringGrid::SetOptions(TGridOptions options)
{
    FOptions = options;
    ApplyOptions();
}

void TStringGrid::SetOption(TGridOption option, bool on)
{
    // Options are bit flags, so one flag is set or cleared without touching the others.
    SetOptions(on ? (FOptions | option) : (FOptions & ~static_cast<unsigned>(option)));
}

void TStringGrid::ApplyOptions()
{
    setEditTriggers(HasOption(goEditing)
                        ? (QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                           | QAbstractItemView::AnyKeyPressed)
                        : QAbstractItemView::NoEditTriggers);
    setSelectionMode(HasOption(goRangeSelect) ? QAbstractItemView::ContiguousSelection
                                              : QAbstractItemView::SingleSelection);
    setSelectionBehavior(HasOption(goRowSelect) ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    setShowGrid(HasOption(goLines));
}

void TStringGrid::SetColor(const QColor& color)
{
    FColor = color;
    Repaint();
}

void TStringGrid::SetFixedColor(const QColor& color)
{
    FFixedColor = color;
    Repaint();
}

void TStringGrid::SetDefaultDrawing(bool on)
{
    FDefaultDrawing = on;
    Repaint();
}

// Returns the bounding box of all selection ranges. Without a selection it returns the current
// cell, or else the first non-fixed cell. The result is clamped into the non-fixed area. For
// example, with one fixed row and column and ranges (1,1)-(2,1) and (3,3)-(3,3), it gives Left 1,
// Top 1, Right 3, Bottom 3. When no non-fixed cell exists, it returns an empty rectangle.
TGridRect TStringGrid::Selection() const
{
    const int cols = columnCount();
    const int rows = rowCount();
    if (cols <= FFixedCols || rows <= FFixedRows)
        return {};
    TGridRect r;
    bool any = false;
    if (selectionModel()) {
        for (const QItemSelectionRange& range : selectionModel()->selection()) {
            if (!range.isValid())
                continue;
            if (!any) {
                r = {range.left(), range.top(), range.right(), range.bottom()};
                any = true;
            } else {
                r.Left = std::min(r.Left, range.left());
                r.Top = std::min(r.Top, range.top());
                r.Right = std::max(r.Right, range.right());
                r.Bottom = std::max(r.Bottom, range.bottom());
            }
        }
    }
    if (!any) {
        const QModelIndex current = currentIndex();
        if (current.isValid())
            r = {current.column(), current.row(), current.column(), current.row()};
        else
            r = {FFixedCols, FFixedRows, FFixedCols, FFixedRows};
    }
    r.Left = std::clamp(r.Left, FFixedCols, cols - 1);
    // Right and Bottom are clamped to at least Left and Top, so the result is never inverted.
    r.Right = std::clamp(r.Right, r.Left, cols - 1);
    r.Top = std::clamp(r.Top, FFixedRows, rows - 1);
    r.Bottom = std::clamp(r.Bottom, r.Top, rows - 1);
    // Row selection always spans every non-fixed column.
    if (HasOption(goRowSelect)) {
        r.Left = FFixedCols;
        r.Right = cols - 1;
    }
    return r;
}

void TStringGrid::SetSelection(const TGridRect& rect)
{
    const int cols = columnCount();
    const int rows = rowCount();
    // Empty grids and inverted rectangles are ignored. Unlike Selection, the clamp here allows
    // fixed cells.
    if (cols <= 0 || rows <= 0 || rect.Right < rect.Left || rect.Bottom < rect.Top)
        return;
    const int left = std::clamp(rect.Left, 0, cols - 1);
    const int right = std::clamp(rect.Right, left, cols - 1);
    const int top = std::clamp(rect.Top, 0, rows - 1);
    const int bottom = std::clamp(rect.Bottom, top, rows - 1);
    const QModelIndex current = currentIndex();
    if (!current.isValid() || current.column() < left || current.column() > right || current.row() < top
        || current.row() > bottom)
        selectionModel()->setCurrentIndex(model()->index(top, left), QItemSelectionModel::NoUpdate);
    selectionModel()->select(QItemSelection(model()->index(top, left), model()->index(bottom, right)),
                             QItemSelectionModel::ClearAndSelect);
    viewport()->update();
}

int TStringGrid::Col() const
{
    const QModelIndex current = currentIndex();
    // Without a current cell, the first non-fixed cell is reported.
    return current.isValid() ? current.column() : FFixedCols;
}

int TStringGrid::Row() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : FFixedRows;
}

bool TStringGrid::CanSelectCell(int col, int row)
{
    if (col < 0 || row < 0 || col >= columnCount() || row >= rowCount() || IsFixedCell(col, row))
        return false;
    bool can = true;
    // OnSelectCell may veto a cell by clearing can.
    if (OnSelectCell)
        OnSelectCell(col, row, can);
    return can;
}

int TStringGrid::TopRow() const
{
    const int r = rowAt(0);
    // Fixed rows are hidden, so the top row is never a fixed row, and an empty grid gives -1 from
    // rowAt, which becomes 0.
    return std::max(r < 0 ? 0 : r, FFixedRows);
}

int TStringGrid::LeftCol() const
{
    const int c = columnAt(0);
    return std::max(c < 0 ? 0 : c, FFixedCols);
}

int TStringGrid::VisibleRowCount() const
{
    const int height = viewport()->height();
    int count = 0;
    // Only whole rows count, and the first one cut off by the viewport's bottom ends the count.
    for (int r = TopRow(); r < rowCount(); ++r) {
        if (rowViewportPosition(r) + rowHeight(r) > height)
            break;
        ++count;
    }
    return count;
}

int TStringGrid::VisibleColCount() const
{
    const int width = viewport()->width();
    int count = 0;
    for (int c = LeftCol(); c < columnCount(); ++c) {
        if (columnViewportPosition(c) + columnWidth(c) > width)
            break;
        ++count;
    }
    return count;
}

QRect TStringGrid::CellRect(int col, int row) const
{
    if (row >= 0 && row < std::min(FFixedRows, rowCount()) && col >= 0 && col < columnCount()) {
        const int height = DefaultRowHeight();
        // Fixed rows are drawn in the strip above the viewport, so their rectangle has a negative
        // y. For example, row 0 of one 24-pixel fixed row starts at y -24.
        return QRect(columnViewportPosition(col), row * height - FixedRowsHeight(), columnWidth(col), height);
    }
    return visualRect(model()->index(row, col));
}

void TStringGrid::FinishEditor()
{
    if (FEditor.isNull() || FCommitting)
        return;
    // The editor is held by a QPointer because the store runs OnSetEditText, which may destroy or
    // replace it.
    const QPointer<QWidget> editor = FEditor;
    commitData(editor);
    // The hook may have closed the grid's editor (a clear, a rebuild).
    if (editor && editor == FEditor)
        closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TStringGrid::CancelEditor()
{
    if (FEditor.isNull() || FCommitting)
        return;
    // Closing with RevertModelCache stores nothing and makes closeEditor report OnCancelEdit.
    closeEditor(FEditor, QAbstractItemDelegate::RevertModelCache);
}

void TStringGrid::keyPressEvent(QKeyEvent* event)
{
    // Keys the editor passes on (Enter) arrive with the editor still open.
    const bool fromEditor = EditorOpen();
    // FInputModifiers holds the key's modifiers while it is handled, and the guard restores them
    // afterwards.
    const QScopedValueRollback<Qt::KeyboardModifiers> modifiers(FInputModifiers, event->modifiers());
    int key = event->key();
    if (OnKeyDown)
        OnKeyDown(key, event->modifiers());
    // OnKeyDown can swallow a key by setting it to 0. Any other change matters only to the Enter
    // test, because the table still receives the original event.
    if (key == 0) {
        event->accept();
        return;
    }
    // Enter never reaches the table, so it neither moves the cursor nor opens an editor. With an
    // editor open, Enter stores the text and closes the editor.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (fromEditor)
            FinishEditor();
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void TStringGrid::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    bool handled = false;
    if (delta < 0 && OnMouseWheelDown)
        OnMouseWheelDown(event->modifiers(), handled);
    else if (delta > 0 && OnMouseWheelUp)
        OnMouseWheelUp(event->modifiers(), handled);
    // A hook that sets handled stops the table from scrolling. A wheel turn with no vertical delta
    // goes straight to the table.
    if (handled) {
        event->accept();
        return;
    }
    QTableWidget::wheelEvent(event);
}

void TStringGrid::mousePressEvent(QMouseEvent* event)
{
    // The selection is what the popup menu works on: other buttons leave it.
    if (event->button() != Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    const QScopedValueRollback<Qt::KeyboardModifiers> modifiers(FInputModifiers, event->modifiers());
    const QModelIndex index = indexAt(event->position().toPoint());
    // FLastAsked records the pressed cell, so a drag asks CanSelectCell again only when it enters
    // another cell.
    FLastAsked = index;
    // A click on a refused cell only focuses the grid, while a click on the current cell is never
    // checked.
    if (index.isValid() && index != currentIndex() && !CanSelectCell(index.column(), index.row())) {
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QTableWidget::mousePressEvent(event);
}

void TStringGrid::mouseMoveEvent(QMouseEvent* event)
{
    // During a drag the Shift modifier is added, so moves extend the selection from the pressed
    // cell.
    const QScopedValueRollback<Qt::KeyboardModifiers> modifiers(FInputModifiers, event->modifiers() | Qt::ShiftModifier);
    if (event->buttons() & Qt::LeftButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (!index.isValid() || index == FLastAsked) {
            QTableWidget::mouseMoveEvent(event);
            return;
        }
        // The move is dropped at a refused cell, so the selection does not grow over it.
        // FLastAsked is left unchanged, so the cell is asked again on the next move.
        if (!CanSelectCell(index.column(), index.row())) {
            event->accept();
            return;
        }
        FLastAsked = index;
    }
    QTableWidget::mouseMoveEvent(event);
}

void TStringGrid::contextMenuEvent(QContextMenuEvent* event)
{
    if (FPopupMenu) {
        FPopupMenu->popup(event->globalPos());
        event->accept();
        return;
    }
    QTableWidget::contextMenuEvent(event);
}

QModelIndex TStringGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    QModelIndex target = QTableWidget::moveCursor(cursorAction, modifiers);
    if (!target.isValid() || columnCount() <= FFixedCols || rowCount() <= FFixedRows)
        return currentIndex();
    // The table's move is pushed into the non-fixed area. For example, Up from row 1 with one
    // fixed row gives row 0 and stays at row 1. A refused target keeps the cursor where it is.
    const int col = std::max(target.column(), FFixedCols);
    const int row = std::max(target.row(), FFixedRows);
    target = model()->index(row, col);
    if (target != currentIndex() && !CanSelectCell(col, row))
        return currentIndex();
    return target;
}

bool TStringGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // AllEditTriggers, which the one-argument edit() uses, skips these checks. Any other trigger
    // is refused on fixed cells and when goEditing is off.
    if (trigger != QAbstractItemView::AllEditTriggers && index.isValid()
        && (!HasOption(goEditing) || IsFixedCell(index.column(), index.row())))
        return false;
    // OnCanEdit is asked only for triggers the grid has enabled, and it can refuse by clearing
    // allow.
    if (trigger != QAbstractItemView::AllEditTriggers && index.isValid() && OnCanEdit
        && (HasOption(goEditing) && (editTriggers() & trigger))) {
        bool allow = true;
        OnCanEdit(index.column(), index.row(), allow);
        if (!allow)
            return false;
    }
    return QTableWidget::edit(index, trigger, event);
}

// A line editor's Enter is committed twice: by the grid at once (the key
// reaches the grid with the editor still open) and once more by the delegate
// from the event queue, when the grid has already closed that editor. The
// late commit and close of an editor that is no longer the open one are
// dropped, so the edit is stored once and Qt is not handed a foreign editor.
//
// Storing runs the owner's hook, which may refuse the text with a modal box.
// The box's event loop runs what the editor left queued (that late commit
// and close of Enter, the commit and close of its focus loss) while the
// store is under way. Qt's own commit keeps working on the editor after the
// store, so a close run meanwhile left it a deleted editor: the grid stores
// the text itself, and a commit or close of its editor that arrives during
// the store is dropped; the close that follows the store ends the edit.
void TStringGrid::commitData(QWidget* editor)
{
    // Only the tracked editor is stored, and nothing is stored while a store is running.
    if (editor != FEditor || FCommitting)
        return;
    const auto* line = qobject_cast<QLineEdit*>(editor);
    const QPersistentModelIndex index = FEditIndex;
    if (!line || !index.isValid())
        return;
    // The text is read before the store, whose hook may close the editor.
    const QString text = line->text();
    // FCommitting stays set through SetCell and OnSetEditText, so commits and closes arriving from
    // a modal box's event loop are dropped.
    const QScopedValueRollback<bool> committing(FCommitting, true);
    SetCell(index.column(), index.row(), text);
    if (OnSetEditText)
        OnSetEditText(index.column(), index.row(), text);
}

void TStringGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (editor != FEditor || FCommitting)
        return;
    // Only RevertModelCache closes count as a cancel, as from CancelEditor or the delegate's
    // Escape.
    const bool cancelled = hint == QAbstractItemDelegate::RevertModelCache && editor == FEditor;
    // The index is read before the table closes the editor.
    const QModelIndex index = currentIndex();
    if (editor == FEditor)
        FEditor = nullptr;
    QTableWidget::closeEditor(editor, hint);
    if (cancelled && OnCancelEdit && index.isValid())
        OnCancelEdit(index.column(), index.row());
}
