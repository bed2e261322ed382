// The companion of every string grid of the program. It takes over the
// grid's hooks and adds per-cell markup kept apart from the texts, alignment
// by cell kind, the selection colour, clipboard copy and paste of rectangular
// selections (TAB between cells, CR LF after each line), Ctrl+A, edits that
// pass a validation hook and are rolled back when refused, row filling
// helpers and column auto-sizing.
//
// An owner keeps the manager as a member and attaches it once, after the
// grid exists and its own hooks are set:
//
//     class TFrameThings : public QWidget {
//         TStringGrid* Grid;              // child widget, made in the constructor
//         TStringGridManager Manager;     // member: destroyed before the grid
//     public:
//         TFrameThings(QWidget* parent) : QWidget(parent), Grid(new TStringGrid(this)) {
//             Grid->SetColCount(3);
//             Grid->SetFixedRows(1);
//             Grid->SetFixedCols(0);
//             Grid->OnSelectCell = [](int col, int, bool& can) { can = col == 1; };
//             Manager.Attach(Grid);
//             Manager.FixedRowAlign = 2;                 // centred headers
//             Manager.OnValidateEdit = [this](TStringGrid*, int col, bool& allow,
//                                            std::string& text, int row) { ... };
//         }
//         void Fill() {
//             Manager.Clear();
//             Manager.AddRow("Name", "Value", "Units");
//             int row = Manager.AddRow("Speed", "12", "km/h");
//             Manager.SetCellMarkup(1, row, "<B><CC000000FF>"); // bold on red
//             Manager.AutoSizeColumns(2);
//         }
//     };
//
// Texts passed in and out are Windows-1252 byte strings, like every text
// below the widgets. Markup is a run of tags at the start of a cell's markup
// text: "<B>" bold, "<U>" underline (each starts from the grid font's style,
// so the later of the two wins), "<TC" + 8 hex digits + ">" text colour and
// "<CC" + 8 hex digits + ">" background, the digits in the layout 00BBGGRR.
// Markup is stored by index column + row x ColCount, so it follows the column
// count of the moment.
//
// Main thread only.
#pragma once

#include "views/StringGrid.h"

#include <QColor>
#include <QFont>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QObject;

class TStringGridManager {
public:
    // A cell shows at most this many characters of its text, then an
    // ellipsis: more than any screen holds on one line. Measuring and
    // drawing a text cost its whole length each time, and a database's
    // description may run to megabytes. The cell keeps its whole text
    // (GetCell, copy, edit).
    static constexpr int kMaxShownChars = 2048;
    // The part of a cell's text that is measured and drawn.
    static QString ShownText(const QString& text);

    using TValidateEdit = std::function<void(TStringGrid* grid, int col, bool& allow, std::string& text, int row)>;

    TStringGridManager();
    virtual ~TStringGridManager();
    TStringGridManager(const TStringGridManager&) = delete;
    TStringGridManager& operator=(const TStringGridManager&) = delete;

    // Takes over the grid (null: state only). A grid attached before is
    // given back its hooks first.
    virtual void Attach(TStringGrid* grid);
    // The grid-math command; nothing here (see TStringGridMath).
    virtual void EditMath();

    TStringGrid* Grid() const { return FGrid; }

    std::string GetCell(int col, int row) const;
    // Stores a text through OnValidateEdit; false when refused, and always
    // false while EditAllowed is off.
    bool TrySetCell(int col, int row, std::string text);
    // The owner's own write of a cell (no hook, whatever EditAllowed): the
    // column widens to the text, and the grid's edit hook hears of it.
    void WriteCell(int col, int row, const std::string& text);
    void SetCellMarkup(int col, int row, const std::string& markup);
    std::string GetCellMarkup(int col, int row) const;
    TGridRect GetSelection() const;

    // One data row below the fixed rows, default widths, no texts, no markup.
    void Clear();
    // Empties every cell; an open edit is dropped without being stored.
    void ClearCells();
    // SetRow at NextRow; returns the row written.
    int AddRow(const std::string& t0 = {}, const std::string& t1 = {}, const std::string& t2 = {},
               const std::string& t3 = {}, const std::string& t4 = {}, const std::string& t5 = {});
    // Grows the grid to hold the row, sets the cells of columns 0 to 5 that
    // exist; NextRow becomes row + 1. Returns the row.
    int SetRow(int row, const std::string& t0 = {}, const std::string& t1 = {}, const std::string& t2 = {},
               const std::string& t3 = {}, const std::string& t4 = {}, const std::string& t5 = {});
    // 0 exact widths, 1 only widen, 2 spread the spare width over all
    // columns, 3 give the spare width to the last column.
    void AutoSizeColumns(int mode);
    // Finishes an open in-place edit through OnValidateEdit; a refused text
    // is replaced by the text the cell had when the editor opened.
    void CommitEdit();
    bool EditOpen() const { return FEditOpen; }
    // Whether the open edit is the one of this cell.
    bool EditOpenAt(int col, int row) const { return FEditOpen && col == FEditCol && row == FEditRow; }
    void CopyToClipboard();
    void PasteFromClipboard();
    // Ctrl+A: grows the selection to every normal cell, as far as the grid's
    // cell-selection hook allows.
    void SelectAll();

    // ---- Settings (set after Attach) ----
    QFont NormalFont;
    QFont FixedFont;
    QColor NormalColor;
    unsigned char NormalAlign = 0;   // 0 left, 1 right, 2 centred
    unsigned char FixedColAlign = 0; // cells in fixed columns (wins over FixedRowAlign)
    unsigned char FixedRowAlign = 0; // cells in fixed rows
    QColor SelectedColor;
    QColor SelectedFontColor;
    int TextMargin = 10;
    int DefaultColWidth = 64;
    // Selected cells drawn in the selection colours, Ctrl+C/V/A on, the
    // mouse wheel left to the grid.
    bool Editable = false;
    // In-place editing switched on when a single cell is selected; popup
    // items shown.
    bool EditAllowed = false;
    TValidateEdit OnValidateEdit;
    int NextRow = 0;
    std::string Expression = "cell";

protected:
    // Shows or hides the popup's items by the current state.
    virtual void UpdatePopup();
    QMenu* OwnPopup() const { return FPopup; }
    // The menu shown on the grid: its own or the manager's.
    QMenu* GridPopup() const;
    QObject* Context() const { return FContext.get(); }

private:
    struct TCellLook {
        QFont Font;
        QColor Back;
        QColor Fore;
        unsigned char Align = 0;
        int TextWidth = 0;
        int NeededWidth = 0;
    };
    // Without `measure`, TextWidth and NeededWidth stay 0 (measuring shapes
    // the text, which drawing does again).
    TCellLook PrepareCell(const QString& text, int col, int row, bool selected, bool measure = true) const;
    void Detach();
    void DrawCell(int col, int row, const QRect& rect, const TGridDrawState& state, QPainter& painter);
    void SelectCell(int col, int row, bool& canSelect);
    void GetEditText(int col, int row, QString& text);
    void SetEditText(int col, int row, const QString& text);
    void CancelEdit(int col, int row);
    bool CommitOpenEdit();
    void KeyDown(int& key, Qt::KeyboardModifiers modifiers);
    void WheelDown(Qt::KeyboardModifiers modifiers, bool& handled);
    void WheelUp(Qt::KeyboardModifiers modifiers, bool& handled);
    void WheelMove(bool down);
    void UpdateEditing();

    QPointer<TStringGrid> FGrid;
    std::vector<std::string> FMarkup;
    // The grid's own hooks, called last by ours and given back on detach.
    decltype(TStringGrid::OnDrawCell) FSavedDrawCell;
    decltype(TStringGrid::OnSelectCell) FSavedSelectCell;
    decltype(TStringGrid::OnGetEditText) FSavedGetEditText;
    decltype(TStringGrid::OnSetEditText) FSavedSetEditText;
    decltype(TStringGrid::OnCancelEdit) FSavedCancelEdit;
    decltype(TStringGrid::OnKeyDown) FSavedKeyDown;
    decltype(TStringGrid::OnMouseWheelDown) FSavedWheelDown;
    decltype(TStringGrid::OnMouseWheelUp) FSavedWheelUp;
    decltype(TStringGrid::OnCanEdit) FSavedCanEdit;
    int FSetEditTextCalls = 0;
    bool FSavedDefaultDrawing = true;
    // Edit memory.
    bool FEditOpen = false;
    std::string FEditText;
    int FEditRow = -1;
    int FEditCol = -1;
    bool FCommitting = false;
    // Own popup (only when the grid had none).
    QPointer<QMenu> FPopup;
    QAction* FCopyItem = nullptr;
    QAction* FPasteItem = nullptr;
    // Receiver of this manager's connections; gone with the manager.
    std::unique_ptr<QObject> FContext;
};
