// The program's string grid: a table of texts addressed by (column, row),
// with fixed rows and columns at the top and left that hold captions, a
// single rectangular selection and the event hooks a grid companion
// (TStringGridManager) takes over.
//
// Fixed rows and columns hold texts like any other cell; they are drawn in
// the fixed colour and cannot be selected or edited. Fixed rows stay in a
// strip above the scrolling cells (they scroll sideways with the columns);
// fixed columns scroll with the rest. The table's own headers are hidden.
//
// Hooks are plain function objects; a companion saves the ones it finds and
// calls them from its own. Set them before a companion is attached.
// Main thread only.
#pragma once

#include <QColor>
#include <QPointer>
#include <QMenu>
#include <QTableWidget>

#include <functional>

class QPainter;

// A rectangle of cells, inclusive on all four sides.
struct TGridRect {
    int Left = 0;
    int Top = 0;
    int Right = -1;
    int Bottom = -1;
    bool operator==(const TGridRect&) const = default;
};

// How a cell is to be drawn.
struct TGridDrawState {
    bool Selected = false;
    bool Focused = false; // the current cell of a grid that has the focus
    bool Fixed = false;
};

enum TGridOption : unsigned {
    goEditing = 1u << 0,     // in-place editing of normal cells
    goRangeSelect = 1u << 1, // a rectangle of cells can be selected
    goRowSelect = 1u << 2,   // whole rows are selected
    goColSizing = 1u << 3,   // the user may drag column borders
    goLines = 1u << 4,       // grid lines drawn
};
using TGridOptions = unsigned;

class TStringGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit TStringGrid(QWidget* parent = nullptr);
    ~TStringGrid() override;

    // ---- Size and fixed cells ----
    int ColCount() const { return columnCount(); }
    int RowCount() const { return rowCount(); }
    void SetColCount(int count);
    void SetRowCount(int count);
    int FixedCols() const { return FFixedCols; }
    int FixedRows() const { return FFixedRows; }
    void SetFixedCols(int count);
    void SetFixedRows(int count);
    bool IsFixedCell(int col, int row) const { return row < FFixedRows || col < FFixedCols; }

    // ---- Texts ----
    // Empty outside the grid.
    QString Cell(int col, int row) const;
    // Ignored outside the grid.
    void SetCell(int col, int row, const QString& text);

    // ---- Widths and heights ----
    int DefaultColWidth() const;
    // Sets every column to this width, and new columns get it.
    void SetDefaultColWidth(int width);
    int ColWidth(int col) const { return columnWidth(col); }
    void SetColWidth(int col, int width) { setColumnWidth(col, width); }
    int DefaultRowHeight() const;
    void SetDefaultRowHeight(int height);
    // Width of the area the cells are shown in.
    int ClientWidth() const;

    // ---- Options and colours ----
    TGridOptions Options() const { return FOptions; }
    void SetOptions(TGridOptions options);
    bool HasOption(TGridOption option) const { return (FOptions & option) != 0; }
    void SetOption(TGridOption option, bool on);
    QColor Color() const { return FColor; }
    void SetColor(const QColor& color);
    QColor FixedColor() const { return FFixedColor; }
    void SetFixedColor(const QColor& color);
    // When set (the default), the grid draws its cells itself before
    // OnDrawCell; otherwise OnDrawCell draws them alone.
    bool DefaultDrawing() const { return FDefaultDrawing; }
    void SetDefaultDrawing(bool on);

    // ---- Selection ----
    // The selected rectangle (whole rows of normal columns with goRowSelect);
    // the current cell when nothing is selected; an empty rectangle
    // (Right < Left) when the grid has no normal cell.
    TGridRect Selection() const;
    // Selects the rectangle (clipped to the grid) without asking OnSelectCell;
    // the current cell moves into it when it lies outside.
    void SetSelection(const TGridRect& rect);
    int Col() const;
    int Row() const;
    // Asks OnSelectCell whether the cell may become the current one; fixed
    // cells and cells outside the grid never may.
    bool CanSelectCell(int col, int row);
    // Modifier keys of the key or mouse event being handled (none outside).
    Qt::KeyboardModifiers InputModifiers() const { return FInputModifiers; }
    // Visible cells.
    int TopRow() const;
    int LeftCol() const;
    int VisibleRowCount() const; // rows wholly visible below the top row
    int VisibleColCount() const;
    // The rectangle of a cell in viewport coordinates; cells of fixed rows
    // lie in the strip above the viewport (negative y).
    QRect CellRect(int col, int row) const;
    // Height of the strip of fixed rows.
    int FixedRowsHeight() const;
    // Repaints every cell, fixed rows included.
    void Repaint();

    // ---- In-place editor ----
    bool EditorOpen() const { return !FEditor.isNull(); }
    // Writes the open editor's text into its cell (OnSetEditText follows)
    // and closes it; nothing without an open editor.
    void FinishEditor();
    // Closes the open editor without storing its text.
    void CancelEditor();

    // ---- Popup menu ----
    QMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(QMenu* menu) { FPopupMenu = menu; }

    // ---- Hooks ----
    // Draws a cell (rect in viewport coordinates).
    std::function<void(int col, int row, const QRect& rect, const TGridDrawState& state, QPainter& painter)> OnDrawCell;
    // A cell is about to become the current one; clear canSelect to refuse.
    std::function<void(int col, int row, bool& canSelect)> OnSelectCell;
    // The editor is about to open on a normal cell; clear allow to keep it shut.
    std::function<void(int col, int row, bool& allow)> OnCanEdit;
    // The editor opens on a cell; text is what it will show.
    std::function<void(int col, int row, QString& text)> OnGetEditText;
    // The editor's text has been stored into the cell.
    std::function<void(int col, int row, const QString& text)> OnSetEditText;
    // A key reached the grid; set key to 0 to keep the grid from handling it.
    std::function<void(int& key, Qt::KeyboardModifiers modifiers)> OnKeyDown;
    // The editor was closed without storing its text (Escape).
    std::function<void(int col, int row)> OnCancelEdit;
    // A wheel turn; set handled to keep the grid from scrolling.
    std::function<void(Qt::KeyboardModifiers modifiers, bool& handled)> OnMouseWheelDown;
    std::function<void(Qt::KeyboardModifiers modifiers, bool& handled)> OnMouseWheelUp;

protected:
    void updateGeometries() override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void commitData(QWidget* editor) override;

private:
    friend class TStringGridDelegate;
    friend class TFixedRowsStrip;
    void UpdateFixedRows();
    void PopupAt(const QPoint& globalPos);
    void ApplyOptions();
    void ApplyColors();
    void EditorCreated(QWidget* editor, const QModelIndex& index)
    {
        FEditor = editor;
        FEditIndex = index;
    }

    int FFixedCols = 0;
    int FFixedRows = 0;
    TGridOptions FOptions = goRangeSelect | goLines | goColSizing;
    QColor FColor;
    QColor FFixedColor;
    bool FDefaultDrawing = true;
    QPointer<QWidget> FEditor;
    QPersistentModelIndex FEditIndex; // the cell of FEditor
    bool FCommitting = false;
    Qt::KeyboardModifiers FInputModifiers = Qt::NoModifier;
    QModelIndex FLastAsked; // cell last offered to OnSelectCell by a mouse drag
    QPointer<QMenu> FPopupMenu;
    QWidget* FStrip = nullptr; // shows the fixed rows
    bool FInGeometries = false;
    int FHiddenRows = 0;       // rows hidden in the table because they are fixed
};
