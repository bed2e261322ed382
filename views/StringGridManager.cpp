/*
 * Adds a grid companion that takes over a TStringGrid's hooks, draws each cell with per-cell
 * markup, tracks the one open in-place edit, and adds clipboard, select-all, wheel and
 * column-sizing behaviour. Attach moves the grid's existing hooks into the FSaved members and
 * installs lambdas that do the manager's work and then call the saved hook, and Detach moves them
 * back. An edit runs from GetEditText, which snapshots the cell, to SetEditText or CommitEdit,
 * which validate through TrySetCell and restore the snapshot on refusal. Every user store goes
 * through TrySetCell, and SetRow is the one path that skips validation.
 */
#include "views/StringGridManager.h"

#include "tree/DbNumbers.h"
#include "tree/TextCodec.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPainter>

#include <algorithm>

namespace {

// A colour tag's 8 characters, read as 00BBGGRR; not a number gives black.
QColor MarkupColor(const std::string& digits)
{
    // The low byte becomes red, the next green and the third blue; a fourth byte is dropped by the
    // masks.
    std::int64_t value = 0;
    if (!TryStrToInt64("0x0" + digits, value))
        value = 0;
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

// Applies the tags at the start of the markup to font and colours.
void ApplyMarkup(const std::string& markup, const QFont& gridFont, QFont& font, QColor& fore, QColor& back)
{
    std::size_t i = 0;
    while (i < markup.size()) {
        // Each B or U tag first resets the style flags to the grid font's, so only the last of
        // several style tags counts: "<B><U>" gives underline without bold.
        if (markup.compare(i, 3, "<B>") == 0 || markup.compare(i, 3, "<U>") == 0) {
            font.setBold(gridFont.bold());
            font.setItalic(gridFont.italic());
            font.setUnderline(gridFont.underline());
            font.setStrikeOut(gridFont.strikeOut());
            if (markup[i + 1] == 'B')
                font.setBold(true);
            else
                font.setUnderline(true);
            i += 3;
        } else if (markup.compare(i, 3, "<TC") == 0) {
            // A colour tag is three letters, eight digits and a closing bracket, 12 characters in
            // all, so the index skips 12 whether or not the digits parse.
            fore = MarkupColor(markup.substr(i + 3, 8));
            i += 12;
        } else if (markup.compare(i, 3, "<CC") == 0) {
            back = MarkupColor(markup.substr(i + 3, 8));
            i += 12;
        } else {
            // The first text that is not a known tag ends the scan, so tags count only at the
            // start of the markup.
            break;
        }
    }
}

// Splits clipboard text into lines at CR LF, LF or CR; a line break at the
// end starts no further line.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            // CR LF counts as one break, so "a\r\nb\n" gives "a" and "b", while "a\n\nb" gives
            // "a", an empty line and "b".
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

} // namespace

TStringGridManager::TStringGridManager()
{
    // Attach(nullptr) only sets the field defaults and the context object; no hooks are taken.
    Attach(nullptr);
}

TStringGridManager::~TStringGridManager()
{
    Detach();
}

void TStringGridManager::Detach()
{
    // Destroying the context object ends every connection made with it, so no menu or selection
    // signal can reach this manager after it lets go of the grid.
    FContext.reset();
    TStringGrid* grid = FGrid;
    if (grid) {
        // The hooks go back exactly as Attach found them; with the manager's lambdas removed, the
        // grid draws its own cells again.
        grid->OnDrawCell = std::move(FSavedDrawCell);
        grid->OnSelectCell = std::move(FSavedSelectCell);
        grid->OnGetEditText = std::move(FSavedGetEditText);
        grid->OnSetEditText = std::move(FSavedSetEditText);
        grid->OnCancelEdit = std::move(FSavedCancelEdit);
        grid->OnKeyDown = std::move(FSavedKeyDown);
        grid->OnMouseWheelDown = std::move(FSavedWheelDown);
        grid->OnMouseWheelUp = std::move(FSavedWheelUp);
        grid->OnCanEdit = std::move(FSavedCanEdit);
        grid->SetDefaultDrawing(true);
        // Only a popup this manager created is taken off the grid; a menu the owner set stays.
        if (FPopup && grid->PopupMenu() == FPopup)
            grid->SetPopupMenu(nullptr);
    }
    delete FPopup.data();
    FPopup = nullptr;
    FCopyItem = nullptr;
    FPasteItem = nullptr;
    FSavedDrawCell = nullptr;
    FSavedSelectCell = nullptr;
    FSavedGetEditText = nullptr;
    FSavedSetEditText = nullptr;
    FSavedCancelEdit = nullptr;
    FSavedKeyDown = nullptr;
    FSavedWheelDown = nullptr;
    FSavedWheelUp = nullptr;
    FSavedCanEdit = nullptr;
    FGrid = nullptr;
}

void TStringGridManager::Attach(TStringGrid* grid)
{
    // Detaching first restores any earlier grid; without it, a second Attach would save the
    // manager's own lambdas as the hooks to call and recurse.
    Detach();
    FGrid = grid;
    NextRow = 0;
    FEditOpen = false;
    FEditText.clear();
    FEditRow = FEditCol = -1;
    Expression = "cell";
    FMarkup.clear();
    OnValidateEdit = nullptr;
    TextMargin = 10;
    FContext = std::make_unique<QObject>();
    if (!grid)
        return;

    NormalFont = grid->font();
    FixedFont = grid->font();
    NormalColor = grid->Color();
    NormalAlign = FixedColAlign = FixedRowAlign = 0;
    SelectedColor = grid->palette().color(QPalette::Highlight);
    SelectedFontColor = grid->palette().color(QPalette::HighlightedText);
    Editable = EditAllowed = grid->HasOption(goEditing);

    // A menu the owner already set is kept, and Copy and Paste are then not offered by menu.
    if (!grid->PopupMenu()) {
        FPopup = new QMenu(grid);
        FCopyItem = FPopup->addAction(QStringLiteral("Copy"));
        FPasteItem = FPopup->addAction(QStringLiteral("Paste"));
        QObject::connect(FCopyItem, &QAction::triggered, FContext.get(), [this] { CopyToClipboard(); });
        QObject::connect(FPasteItem, &QAction::triggered, FContext.get(), [this] { PasteFromClipboard(); });
        QObject::connect(FPopup, &QMenu::aboutToShow, FContext.get(), [this] { UpdatePopup(); });
        grid->SetPopupMenu(FPopup);
    }

    // The existing hooks are moved out before the lambdas replace them; each lambda does the
    // manager's work and then forwards to the saved hook.
    FSavedDrawCell = std::move(grid->OnDrawCell);
    FSavedSelectCell = std::move(grid->OnSelectCell);
    FSavedGetEditText = std::move(grid->OnGetEditText);
    FSavedSetEditText = std::move(grid->OnSetEditText);
    FSavedCancelEdit = std::move(grid->OnCancelEdit);
    FSavedKeyDown = std::move(grid->OnKeyDown);
    FSavedWheelDown = std::move(grid->OnMouseWheelDown);
    FSavedWheelUp = std::move(grid->OnMouseWheelUp);
    FSavedCanEdit = std::move(grid->OnCanEdit);
    grid->OnDrawCell = [this](int col, int row, const QRect& rect, const TGridDrawState& state, QPainter& painter) {
        DrawCell(col, row, rect, state, painter);
    };
    grid->OnSelectCell = [this](int col, int row, bool& can) { SelectCell(col, row, can); };
    grid->OnGetEditText = [this](int col, int row, QString& text) { GetEditText(col, row, text); };
    grid->OnSetEditText = [this](int col, int row, const QString& text) { SetEditText(col, row, text); };
    grid->OnCancelEdit = [this](int col, int row) { CancelEdit(col, row); };
    grid->OnKeyDown = [this](int& key, Qt::KeyboardModifiers modifiers) { KeyDown(key, modifiers); };
    grid->OnMouseWheelDown = [this](Qt::KeyboardModifiers modifiers, bool& handled) { WheelDown(modifiers, handled); };
    grid->OnMouseWheelUp = [this](Qt::KeyboardModifiers modifiers, bool& handled) { WheelUp(modifiers, handled); };
    grid->OnCanEdit = [this](int col, int row, bool& allow) {
        // A grid whose owner forbids editing opens no editor, whatever the
        // grid's own options say.
        if (!EditAllowed)
            allow = false;
        if (allow && FSavedCanEdit)
            FSavedCanEdit(col, row, allow);
    };
    // With default drawing off, DrawCell paints the whole cell itself.
    grid->SetDefaultDrawing(false);
    // Saved here so Clear can restore the starting width after columns were auto-sized.
    DefaultColWidth = grid->DefaultColWidth();
    if (grid->selectionModel())
        QObject::connect(grid->selectionModel(), &QItemSelectionModel::selectionChanged, FContext.get(),
                         [this] { UpdateEditing(); });
}

void TStringGridManager::EditMath()
{
}

std::string TStringGridManager::GetCell(int col, int row) const
{
    return FGrid ? FromQt(FGrid->Cell(col, row)) : std::string();
}

bool TStringGridManager::TrySetCell(int col, int row, std::string text)
{
    if (!FGrid || col < 0 || row < 0 || col >= FGrid->ColCount() || row >= FGrid->RowCount())
        return false;
    // A grid whose owner forbids editing takes no typed, pasted or computed
    // text: every user store comes through here.
    if (!EditAllowed)
        return false;
    if (OnValidateEdit) {
        bool allow = true;
        // The hook may refuse the store or detach the manager, so both are checked before writing.
        OnValidateEdit(FGrid, col, allow, text, row);
        if (!allow || !FGrid)
            return false;
    }
    WriteCell(col, row, text);
    return true;
}

void TStringGridManager::WriteCell(int col, int row, const std::string& text)
{
    if (!FGrid || col < 0 || row < 0 || col >= FGrid->ColCount() || row >= FGrid->RowCount())
        return;
    // Nothing happens for unchanged text, so the saved set-edit-text hook fires only on a real
    // change.
    if (text != GetCell(col, row)) {
        const QString qtext = ToQt(text);
        const TCellLook look = PrepareCell(qtext, col, row, false);
        // Columns only grow to fit stored text; they never shrink here.
        if (FGrid->ColWidth(col) < look.NeededWidth)
            FGrid->SetColWidth(col, look.NeededWidth);
        FGrid->SetCell(col, row, qtext);
        // SetEditText compares this counter before and after a commit to learn whether the hook
        // already ran.
        ++FSetEditTextCalls;
        if (FSavedSetEditText)
            FSavedSetEditText(col, row, qtext);
    }
}

void TStringGridManager::SetCellMarkup(int col, int row, const std::string& markup)
{
    if (!FGrid || col < 0 || row < 0)
        return;
    // Markup is kept in one row-major vector: with 5 columns, cell (2, 3) uses index 17.
    const std::size_t index = static_cast<std::size_t>(col) + static_cast<std::size_t>(row) * FGrid->ColCount();
    if (index >= FMarkup.size()) {
        // Empty markup for a cell past the end needs no slot, since a missing slot already reads
        // as empty.
        if (markup.empty())
            return;
        FMarkup.resize(index + 1);
    }
    if (FMarkup[index] != markup) {
        FMarkup[index] = markup;
        FGrid->Repaint();
    }
}

std::string TStringGridManager::GetCellMarkup(int col, int row) const
{
    if (!FGrid || col < 0 || row < 0)
        return {};
    const std::size_t index = static_cast<std::size_t>(col) + static_cast<std::size_t>(row) * FGrid->ColCount();
    return index < FMarkup.size() ? FMarkup[index] : std::string();
}

TGridRect TStringGridManager::GetSelection() const
{
    return FGrid ? FGrid->Selection() : TGridRect{};
}

void TStringGridManager::Clear()
{
    NextRow = 0;
    FMarkup.clear();
    if (!FGrid)
        return;
    ClearCells();
    // One normal row stays after the fixed rows, and NextRow starts again at 0.
    FGrid->SetRowCount(FGrid->FixedRows() + 1);
    FGrid->SetDefaultColWidth(DefaultColWidth);
    FGrid->Repaint();
}

void TStringGridManager::ClearCells()
{
    FEditOpen = false;
    if (!FGrid)
        return;
    // The editor is closed without storing first, so an open edit cannot write into the emptied
    // cells; clearContents keeps the row and column counts.
    FGrid->CancelEditor();
    FEditOpen = false;
    FGrid->clearContents();
}

QString TStringGridManager::ShownText(const QString& text)
{
    if (text.size() <= kMaxShownChars)
        return text;
    qsizetype cut = kMaxShownChars;
    // If the last kept unit is the first half of a surrogate pair it is dropped as well, so a
    // character is never split before the ellipsis.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

int TStringGridManager::AddRow(const std::string& t0, const std::string& t1, const std::string& t2,
                               const std::string& t3, const std::string& t4, const std::string& t5)
{
    return SetRow(NextRow, t0, t1, t2, t3, t4, t5);
}

int TStringGridManager::SetRow(int row, const std::string& t0, const std::string& t1, const std::string& t2,
                               const std::string& t3, const std::string& t4, const std::string& t5)
{
    if (!FGrid || row < 0)
        return row;
    // The grid grows to hold the row: SetRow(4, ...) on a 3-row grid makes 5 rows and leaves
    // NextRow at 5.
    if (FGrid->RowCount() < row + 1)
        FGrid->SetRowCount(row + 1);
    const std::string* texts[] = {&t0, &t1, &t2, &t3, &t4, &t5};
    // Up to six columns are written; further columns keep their text, and the texts go straight
    // into the grid without OnValidateEdit or the EditAllowed check.
    for (int i = 0; i < 6 && i < FGrid->ColCount(); ++i)
        FGrid->SetCell(i, row, ToQt(*texts[i]));
    NextRow = row + 1;
    return row;
}

TStringGridManager::TCellLook TStringGridManager::PrepareCell(const QString& text, int col, int row,
                                                              bool selected, bool measure) const
{
    TCellLook look;
    const bool fixedRow = row < FGrid->FixedRows();
    const bool fixedCol = col < FGrid->FixedCols();
    look.Fore = FGrid->palette().color(QPalette::Text);
    // Selection colours apply only to an editable grid; otherwise a selected cell looks like an
    // unselected one.
    if (selected && Editable) {
        look.Font = NormalFont;
        look.Fore = SelectedFontColor;
        look.Back = SelectedColor;
        look.Align = NormalAlign;
    } else if (fixedRow || fixedCol) {
        look.Font = FixedFont;
        look.Back = FGrid->FixedColor();
        if (fixedRow)
            look.Align = FixedRowAlign;
        // The corner cell that is in both a fixed row and a fixed column takes the fixed column's
        // alignment.
        if (fixedCol)
            look.Align = FixedColAlign;
    } else {
        look.Font = NormalFont;
        look.Back = NormalColor;
        look.Align = NormalAlign;
    }
    // Markup is applied last, so its tags override the font and colours chosen above.
    ApplyMarkup(GetCellMarkup(col, row), FGrid->font(), look.Font, look.Fore, look.Back);
    if (measure) {
        // Widths are measured only on request, with the font after markup has been applied.
        look.TextWidth = QFontMetrics(look.Font).horizontalAdvance(text);
        look.NeededWidth = look.TextWidth + TextMargin;
    }
    return look;
}

void TStringGridManager::DrawCell(int col, int row, const QRect& rect, const TGridDrawState& state,
                                  QPainter& painter)
{
    const QString text = ShownText(FGrid->Cell(col, row));
    // Left-aligned text starts at the margin whatever its width: only the
    // other alignments measure it.
    TCellLook look = PrepareCell(text, col, row, state.Selected, false);
    int width = std::max(1, rect.width());
    // Alignment 1 is right and 2 is centred; both draw into a box just as wide as the text, placed
    // at x, while the clip rectangle keeps the text inside the cell.
    if (look.Align == 1 || look.Align == 2) {
        look.TextWidth = QFontMetrics(look.Font).horizontalAdvance(text);
        width = look.TextWidth + 1;
    }
    painter.save();
    painter.setClipRect(rect);
    painter.fillRect(rect, look.Back);
    painter.setFont(look.Font);
    painter.setPen(look.Fore);
    int x = rect.left() + TextMargin / 2;
    // With a cell 100 wide at x 0, text 40 wide and a margin of 10, right alignment puts the text
    // at 55 and centring puts it at 30.
    if (look.Align == 1)
        x = rect.left() + rect.width() - look.TextWidth - TextMargin / 2;
    else if (look.Align == 2)
        x = rect.left() + (rect.width() - look.TextWidth) / 2;
    painter.drawText(QRect(x, rect.top(), width, rect.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                     text);
    painter.restore();
    // The saved hook draws after the manager, on top of its output.
    if (FSavedDrawCell)
        FSavedDrawCell(col, row, rect, state, painter);
}

void TStringGridManager::UpdateEditing()
{
    // Editing is switched back on only when the owner allows edits, the option is off and the
    // selection has shrunk to a single cell; KeyDown switches it off for Shift-extended ranges.
    if (!FGrid || !EditAllowed || FGrid->HasOption(goEditing) || !FGrid->selectionModel()
        || !FGrid->selectionModel()->hasSelection())
        return;
    const TGridRect sel = FGrid->Selection();
    if (sel.Left == sel.Right && sel.Top == sel.Bottom)
        FGrid->SetOption(goEditing, true);
}

void TStringGridManager::SelectCell(int col, int row, bool& canSelect)
{
    // A pending edit is stored before the current cell moves away from it.
    CommitEdit();
    // Shift (or a mouse drag) extends the selection: it will not be one cell.
    if (FGrid && !(FGrid->InputModifiers() & Qt::ShiftModifier))
        UpdateEditing();
    if (FSavedSelectCell && FGrid)
        FSavedSelectCell(col, row, canSelect);
}

void TStringGridManager::GetEditText(int col, int row, QString& text)
{
    // Only the first call of an edit snapshots the text, so CommitOpenEdit can restore it if
    // validation refuses.
    if (!FEditOpen) {
        FEditText = GetCell(col, row);
        FEditRow = row;
        FEditCol = col;
        FEditOpen = true;
    }
    if (FSavedGetEditText)
        FSavedGetEditText(col, row, text);
}

void TStringGridManager::SetEditText(int col, int row, const QString& text)
{
    // The editor has put its text into the cell: the edit ends here.
    if (!FEditOpen || col != FEditCol || row != FEditRow)
        return;
    // When the commit changed the text, WriteCell already called the saved hook and raised the
    // counter; an unchanged counter means nothing was written, so the hook is called once here.
    const int calls = FSetEditTextCalls;
    if (CommitOpenEdit() && FGrid && calls == FSetEditTextCalls && FSavedSetEditText)
        FSavedSetEditText(col, row, text);
}

void TStringGridManager::CancelEdit(int col, int row)
{
    // Escape in the editor: the cell keeps its text and nothing is validated.
    FEditOpen = false;
    if (FSavedCancelEdit)
        FSavedCancelEdit(col, row);
}

void TStringGridManager::CommitEdit()
{
    if (!FGrid)
        return;
    // An editor still open hands its text over first; that ends the edit.
    if (FGrid->EditorOpen())
        FGrid->FinishEditor();
    CommitOpenEdit();
}

bool TStringGridManager::CommitOpenEdit()
{
    if (!FEditOpen || !FGrid)
        return false;
    // The flag is cleared before validating, so hooks called from TrySetCell cannot commit the
    // same edit twice.
    FEditOpen = false;
    const int col = FEditCol;
    const int row = FEditRow;
    // The editor has already written its text into the cell, so the cell is read back and
    // validated.
    if (TrySetCell(col, row, GetCell(col, row)))
        return true;
    if (FGrid)
        FGrid->SetCell(col, row, ToQt(FEditText));
    return false;
}

void TStringGridManager::KeyDown(int& key, Qt::KeyboardModifiers modifiers)
{
    if (!FGrid)
        return;
    // Shift with a movement key extends the selection: typing must not start
    // an edit of a range.
    if ((modifiers & Qt::ShiftModifier) && !FEditOpen) {
        switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            FGrid->SetOption(goEditing, false);
            break;
        default:
            break;
        }
    }
    if (modifiers & Qt::ControlModifier) {
        const int pressed = key;
        if (pressed == Qt::Key_C || pressed == Qt::Key_V || pressed == Qt::Key_A) {
            // The grid's own clipboard and select-all keys are not used.
            key = 0;
            if (Editable) {
                if (pressed == Qt::Key_C)
                    CopyToClipboard();
                else if (pressed == Qt::Key_V) {
                    if (EditAllowed)
                        PasteFromClipboard();
                }
                else
                    SelectAll();
            }
        }
    }
    // Leaving a cell by Return, Enter or Tab stores the pending edit first.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab)
        CommitEdit();
    if (key == Qt::Key_Insert)
        EditMath();
    // The saved hook sees the key after the changes above, so it gets 0 for a consumed key.
    if (FSavedKeyDown && FGrid)
        FSavedKeyDown(key, modifiers);
}

void TStringGridManager::SelectAll()
{
    if (!FGrid || FGrid->ColCount() <= 0 || FGrid->RowCount() <= 0)
        return;
    TGridRect sel = FGrid->Selection();
    if (sel.Right < sel.Left || sel.Bottom < sel.Top)
        return;
    // Only the saved hook is asked, not SelectCell, so probing cells neither commits an edit nor
    // changes the editing option.
    const auto ask = [this](int col, int row) {
        bool can = true;
        if (FSavedSelectCell)
            FSavedSelectCell(col, row, can);
        return can;
    };
    // The selection grows one cell at a time and stops at the first refused cell or the fixed
    // area: from column 3 with one fixed column it takes columns 2 and then 1.
    while (sel.Left > FGrid->FixedCols() && ask(sel.Left - 1, sel.Top))
        --sel.Left;
    while (sel.Right < FGrid->ColCount() - 1 && ask(sel.Right + 1, sel.Top))
        ++sel.Right;
    // Rows are probed in the already widened left column.
    while (sel.Top > FGrid->FixedRows() && ask(sel.Left, sel.Top - 1))
        --sel.Top;
    while (sel.Bottom < FGrid->RowCount() - 1 && ask(sel.Left, sel.Bottom + 1))
        ++sel.Bottom;
    FGrid->SetSelection(sel);
}

void TStringGridManager::CopyToClipboard()
{
    if (!FGrid)
        return;
    const TGridRect sel = FGrid->Selection();
    std::string text;
    // Cells are joined with tabs and every row, the last one included, ends with CR LF; an empty
    // selection gives empty text.
    for (int row = sel.Top; row <= sel.Bottom; ++row) {
        std::string line;
        for (int col = sel.Left; col <= sel.Right; ++col) {
            if (!line.empty())
                line += '\t';
            line += GetCell(col, row);
        }
        text += line;
        text += "\r\n";
    }
    QGuiApplication::clipboard()->setText(ToQt(text));
}

void TStringGridManager::PasteFromClipboard()
{
    if (!FGrid)
        return;
    const std::vector<std::string> lines = SplitLines(FromQt(QGuiApplication::clipboard()->text()));
    // A single line without a tab is not a table and is ignored.
    if (lines.empty() || (lines.size() == 1 && lines[0].find('\t') == std::string::npos))
        return;
    TGridRect target = FGrid->Selection();
    if (target.Right < target.Left || target.Bottom < target.Top)
        return;
    // A selection one row high reaches down to the last row, and one column wide reaches to the
    // last column, so a table pasted at one cell fills down and right.
    if (target.Top == target.Bottom)
        target.Bottom = FGrid->RowCount() - 1;
    if (target.Left == target.Right)
        target.Right = FGrid->ColCount() - 1;
    std::size_t next = 0;
    // FGrid is checked on each pass because the validation hook may detach the manager mid-paste.
    for (int row = target.Top; row <= target.Bottom && FGrid; ++row) {
        const std::string line = next < lines.size() ? lines[next] : std::string();
        ++next;
        std::size_t pos = 0;
        for (int col = target.Left; col <= target.Right && FGrid; ++col) {
            std::string piece;
            if (pos <= line.size()) {
                const std::size_t tab = line.find('\t', pos);
                if (tab == std::string::npos) {
                    piece = line.substr(pos);
                    // Moving past the end marks the line as used up, so "a\tb" pasted across four
                    // columns fills two and leaves the other two alone.
                    pos = line.size() + 1;
                } else {
                    piece = line.substr(pos, tab - pos);
                    pos = tab + 1;
                }
            }
            // Empty pieces keep the cell's text; every store goes through TrySetCell and its
            // validation.
            if (!piece.empty())
                TrySetCell(col, row, piece);
        }
    }
}

void TStringGridManager::AutoSizeColumns(int mode)
{
    if (!FGrid)
        return;
    const int cols = FGrid->ColCount();
    const int rows = FGrid->RowCount();
    if (cols <= 0)
        return;
    // A column's grid line lies inside its width.
    const int line = FGrid->showGrid() ? 1 : 0;
    std::vector<int> widths(static_cast<std::size_t>(cols), 0);
    long long total = 0;
    for (int col = 0; col < cols; ++col) {
        // Every column is at least the text margin wide, even when all its cells are empty.
        int needed = TextMargin;
        for (int row = 0; row < rows; ++row)
            needed = std::max(needed, PrepareCell(ShownText(FGrid->Cell(col, row)), col, row, false).NeededWidth);
        widths[static_cast<std::size_t>(col)] = needed + line;
        total += needed + line;
    }
    // The total is kept in long long, so a very wide grid cannot overflow the sum.
    const long long spare = FGrid->ClientWidth() - total;
    if (spare > 0) {
        // Mode 2 shares the spare width evenly and drops the remainder: 120 spare pixels over 7
        // columns adds 17 to each and leaves 1 unused; mode 3 gives it all to the last column.
        if (mode == 2) {
            for (int& w : widths)
                w += static_cast<int>(spare / cols);
        } else if (mode == 3) {
            widths.back() += static_cast<int>(spare);
        }
    }
    for (int col = 0; col < cols; ++col) {
        const int w = widths[static_cast<std::size_t>(col)];
        // Mode 1 only widens columns; every other mode sets each column to its computed width.
        if (mode == 1) {
            if (FGrid->ColWidth(col) < w)
                FGrid->SetColWidth(col, w);
        } else if (FGrid->ColWidth(col) != w) {
            FGrid->SetColWidth(col, w);
        }
    }
}

QMenu* TStringGridManager::GridPopup() const
{
    return FGrid ? FGrid->PopupMenu() : nullptr;
}

void TStringGridManager::UpdatePopup()
{
    if (!FGrid)
        return;
    const TGridRect sel = FGrid->Selection();
    const bool many = sel.Right > sel.Left || sel.Bottom > sel.Top;
    // Copy and Paste show only for a selection of more than one cell on a grid whose owner allows
    // edits.
    const bool visible = EditAllowed && many;
    if (FCopyItem)
        FCopyItem->setVisible(visible);
    if (FPasteItem)
        FPasteItem->setVisible(visible);
}

void TStringGridManager::WheelDown(Qt::KeyboardModifiers modifiers, bool& handled)
{
    // Wheel turns move the selection only on a grid that is not editable and shows more than one
    // row; the saved hook runs afterwards in every case and sees the handled flag.
    if (!Editable && FGrid && FGrid->VisibleRowCount() > 1) {
        WheelMove(true);
        handled = true;
    }
    if (FSavedWheelDown && FGrid)
        FSavedWheelDown(modifiers, handled);
}

void TStringGridManager::WheelUp(Qt::KeyboardModifiers modifiers, bool& handled)
{
    if (!Editable && FGrid && FGrid->VisibleRowCount() > 1) {
        WheelMove(false);
        handled = true;
    }
    if (FSavedWheelUp && FGrid)
        FSavedWheelUp(modifiers, handled);
}

void TStringGridManager::WheelMove(bool down)
{
    // The selection moves to the visible edge first, then one row on: the
    // rows scroll by one per turn with the selection at the edge.
    TGridRect sel = FGrid->Selection();
    if (sel.Right < sel.Left)
        return;
    // With top row 5 and 10 visible rows, turning down gives edge 14 and target 15, clamped to the
    // last row; a refused target leaves the selection on the edge row.
    const int edge = down ? FGrid->TopRow() + FGrid->VisibleRowCount() - 1 : FGrid->TopRow();
    int target = down ? edge + 1 : edge - 1;
    target = std::clamp(target, FGrid->FixedRows(), FGrid->RowCount() - 1);
    if (target != edge && !FGrid->CanSelectCell(sel.Left, target))
        target = edge;
    // The selection collapses to one row and keeps its columns.
    sel.Top = sel.Bottom = target;
    FGrid->SetSelection(sel);
    // Scrolling to the new row brings it into view one row past the edge.
    FGrid->scrollTo(FGrid->model()->index(target, sel.Left));
}
