/*
 * Backs the two dashboard items that embed a document view. The table item wraps a TFrameEditTable
 * grid. StartItem either loads the map node named by Source, or sizes the grid from the stored
 * counts and fills it through the module's script functions. RefreshItem records connection
 * changes and Tag-table changes, and rebuilds only on a refresh whose stamp is 0. The grid's own
 * popup entries and select-cell step are chained behind the item's. The tree item wraps
 * TFrameEditTreeValues, blocks edits through the grid manager's validate hook when ReadOnly, and
 * refreshes values when the Source table's change count moves.
 */
#include "views/dashboard/FrameCanvasTable.h"

#include "modules/Ecu.h"
#include "tree/DbNode.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"
#include "views/EcuFrameEditTable.h"
#include "views/FrameEditTreeValues.h"
#include "views/StringGrid.h"

#include <QAction>
#include <QGroupBox>
#include <QMenu>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

std::string Lower(std::string text)
{
    // Bytes are cast to unsigned char before tolower, which requires non-negative input.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Whether a script result holds a value (neither empty nor null).
bool HasValue(const cscript::Variant& value)
{
    return !value.IsEmpty() && !value.IsNull();
}

// The node at path, without creating it; null for an empty path.
TDbNode* FindNode(TECU* document, const std::string& path)
{
    if (!document || path.empty())
        return nullptr;
    TGlobalLock lock;
    return document->Find(path, false);
}

} // namespace

// ---- Table ---------------------------------------------------------------------------

TFrameCanvasTable::TFrameCanvasTable(QWidget* owner)
    : TFrameCanvas(owner, "FrameCanvasTable"), FFrame(new TFrameEditTable)
{
    // 9 is not among the kinds IsLoudSource accepts, so BindSource looks Source up with the
    // document kept quiet.
    SourceKind = 9;
    // A double click over any grid part opens the item editor in design mode (see eventFilter).
    DoubleClickEdits = true;
    TStringGrid* grid = FFrame->StringGrid;
    // The manager put its own menu (Copy, Paste, Math expression) on the
    // grid; the grid shows the item's menu instead, which takes those entries
    // after its own.
    FGridMenu = grid->PopupMenu();
    if (FGridMenu) {
        // The separator sits between the item's entries and the grid's; PopupOpening hides it when
        // no grid entry is visible.
        FGridSeparator = PopupMenu()->addSeparator();
        // The grid menu's own QAction objects are added, so choosing one still runs the grid
        // manager's handlers.
        PopupMenu()->addActions(FGridMenu->actions());
    }
    grid->SetPopupMenu(PopupMenu());
    connect(PopupMenu(), &QMenu::aboutToShow, this, [this] { PopupOpening(); });
    // After the grid's companions: they keep their own select step first.
    auto previous = std::move(grid->OnSelectCell);
    grid->OnSelectCell = [this, previous](int col, int row, bool& canSelect) {
        if (previous)
            previous(col, row, canSelect);
        StringGridSelectCell(col, row, canSelect);
    };
    SetInnerControl(FFrame);
}

void TFrameCanvasTable::PopupOpening()
{
    // The item's rule first, then the grid manager's for its own entries,
    // which are for data, not for design.
    Guarded([this] { PopupMenuPopup(); });
    if (!FGridMenu)
        return;
    // The grid menu is never shown itself, so its aboutToShow is raised by hand to let its owner
    // update its entries.
    emit FGridMenu->aboutToShow();
    // In design mode the data entries are hidden after their owner has updated them, so the owner
    // cannot show them again.
    if (IsEditing()) {
        for (QAction* a : FGridMenu->actions())
            a->setVisible(false);
    }
    const auto actions = FGridMenu->actions();
    FGridSeparator->setVisible(std::any_of(actions.begin(), actions.end(), [](const QAction* a) {
        return a->isVisible();
    }));
}

int TFrameCanvasTable::ClampCount(double value, int max)
{
    // Written as !(value > 0) so NaN also gives 0. Range is checked before the cast: NaN gives 0,
    // -3 gives 0, 12.7 gives 12, and 20000 with max 10000 gives 10000.
    if (!(value > 0))
        return 0;
    if (value >= max)
        return max;
    return static_cast<int>(value);
}

void TFrameCanvasTable::LoadProperties()
{
    Name = ReadText("Name", "");
    // Negative counts become 0. Fixed counts are kept as stored and clamped only when StartItem
    // sizes the grid.
    NbCols = std::max(0, ReadInt("NbCols", 0));
    NbRows = std::max(0, ReadInt("NbRows", 0));
    NbFixedCols = ReadInt("NbFixedCols", 0);
    NbFixedRows = ReadInt("NbFixedRows", 0);
    FreeSpace = ReadText("FreeSpace", "");
    const std::string mode = Lower(FreeSpace);
    // Any unknown FreeSpace text, empty included, becomes fsLastCol; known modes keep their stored
    // spelling.
    if (mode != "fsnone" && mode != "fsequally" && mode != "fslastcol")
        FreeSpace = "fsLastCol";
    OnGetRowCount = ReadText("OnGetRowCount", "");
    OnGetCell = ReadText("OnGetCell", "");
    // Stored dashboards carry "OnSelectRow"; "OnSelectCell" is read when it
    // is missing so that pages saved under that name keep their function.
    OnSelectRow = ReadText("OnSelectRow", "");
    if (OnSelectRow.empty())
        OnSelectRow = ReadText("OnSelectCell", "");
}

void TFrameCanvasTable::SaveProperties()
{
    WriteText("Name", Name);
    WriteInt("NbCols", NbCols);
    WriteInt("NbRows", NbRows);
    WriteInt("NbFixedCols", NbFixedCols);
    WriteInt("NbFixedRows", NbFixedRows);
    WriteText("FreeSpace", FreeSpace);
    WriteText("OnGetRowCount", OnGetRowCount);
    WriteText("OnGetCell", OnGetCell);
    // Only OnSelectRow is written, so a page read from OnSelectCell is saved under OnSelectRow.
    WriteText("OnSelectRow", OnSelectRow);
}

int TFrameCanvasTable::FreeSpaceMode() const
{
    const std::string mode = Lower(FreeSpace);
    if (mode == "fsequally")
        return 2;
    if (mode == "fslastcol")
        return 3;
    return 0;
}

void TFrameCanvasTable::CommitEdits()
{
    // The grid's in-place edit is finished before the base item's step.
    FFrame->CommitEdits();
    TFrameCanvas::CommitEdits();
}

void TFrameCanvasTable::StartItem()
{
    TStringGrid* grid = FFrame->StringGrid;
    // Map mode: row selection is turned off and the map node is loaded; a Source naming no node
    // passes null to Load.
    if (!Source.empty()) {
        grid->SetOption(goRowSelect, false);
        FFrame->Load(Document, FindNode(Document, Source));
        FFrame->Fill();
        return;
    }
    // Script mode detaches the frame from any variables before sizing the grid by hand.
    FFrame->SetVariables(nullptr, nullptr, nullptr);
    const int cols = ClampCount(NbCols, kMaxCols);
    const int rows = ClampCount(NbRows, kMaxRows);
    // Fixed counts are zeroed before the sizes change and then clamped to at most size minus one.
    // E.g. 5 columns with NbFixedCols 9 gives 4 fixed columns; 0 columns gives 0.
    grid->SetFixedCols(0);
    grid->SetFixedRows(0);
    grid->SetColCount(cols);
    grid->SetRowCount(rows);
    grid->SetFixedCols(std::clamp(NbFixedCols, 0, std::max(cols - 1, 0)));
    grid->SetFixedRows(std::clamp(NbFixedRows, 0, std::max(rows - 1, 0)));
    grid->SetOption(goRowSelect, true);
    FillFromScripts(cols, rows);
}

void TFrameCanvasTable::FillFromScripts(int cols, int rows)
{
    // Nothing runs in map mode, without a cell function or without a document; the row-count
    // function is never called on its own.
    if (!Source.empty() || OnGetCell.empty() || !Document)
        return;
    TStringGrid* grid = FFrame->StringGrid;
    cscript::Variant result;
    std::string error;
    // A failed call, or an empty or null result, keeps the row count set by StartItem.
    if (!OnGetRowCount.empty() && CallScript(OnGetRowCount, result, error) && HasValue(result)) {
        // A text that is not a number leaves the stored count.
        double count = 0;
        bool number = true;
        try {
            count = result.ToDouble();
        } catch (...) {
            number = false;
        }
        if (number) {
            rows = ClampCount(count, kMaxRows);
            // Fixed rows are clamped before the row count shrinks. E.g. 3 fixed rows and a
            // returned count of 2 leave 1 fixed row.
            grid->SetFixedRows(std::clamp(grid->FixedRows(), 0, std::max(rows - 1, 0)));
            grid->SetRowCount(rows);
        }
    }
    for (int c = 0; c < cols; ++c) {
        for (int r = 0; r < rows; ++r) {
            // Each call is OnGetCell followed by the column and row as text. A failed call or an
            // empty result leaves the cell's previous text.
            if (!CallScript(OnGetCell + " " + std::to_string(c) + " " + std::to_string(r), result, error) ||
                !HasValue(result))
                continue;
            std::string text;
            try {
                text = result.ToString();
            } catch (...) {
                continue;
            }
            const QString shown = ToQt(text);
            // Only cells whose text differs are written.
            if (grid->Cell(c, r) != shown)
                grid->SetCell(c, r, shown);
        }
    }
    // Columns are sized after all the cells are filled.
    SizeScriptColumns();
}

void TFrameCanvasTable::SizeScriptColumns()
{
    if (Source.empty())
        FFrame->Manager.AutoSizeColumns(FreeSpaceMode());
}

void TFrameCanvasTable::resizeEvent(QResizeEvent* event)
{
    TFrameCanvas::resizeEvent(event);
    SizeScriptColumns();
}

void TFrameCanvasTable::showEvent(QShowEvent* event)
{
    TFrameCanvas::showEvent(event);
    SizeScriptColumns();
}

void TFrameCanvasTable::RefreshItem(std::uint64_t stamp)
{
    if (!Document)
        return;
    // The connection state is reduced to 0 or 1 so it compares with LastConnected.
    const std::uint8_t connected = Document->Connected.load() ? 1 : 0;
    // The Tag table is consulted only when the connection is unchanged.
    if (connected != LastConnected)
        RebuildPending = true;
    else if (!Tag.empty() && Document->TableChanged(Tag, TableCount))
        RebuildPending = true;
    // A non-zero stamp only records the pending flag. E.g. a disconnect seen at stamp 7 sets
    // RebuildPending; the next call with stamp 0 runs StartItem and clears it.
    if (stamp == 0 && RebuildPending) {
        StartItem();
        RebuildPending = false;
    }
    // LastConnected is updated on every call, so each connection change is flagged once.
    LastConnected = connected;
}

void TFrameCanvasTable::StringGridSelectCell(int col, int row, bool& canSelect)
{
    (void)canSelect;
    // Selections the program makes while building are not the user's.
    if (Busy)
        return;
    // Any open cell edit is finished before the select function sees the selection.
    CommitEdits();
    if (!Document || OnSelectRow.empty())
        return;
    // The result is not used; a call through the script list never turns a
    // text result into a conversion error.
    cscript::Variant result;
    std::string error;
    // The call text is OnSelectRow followed by the column and row, the same form as the cell
    // calls.
    CallScript(OnSelectRow + " " + std::to_string(col) + " " + std::to_string(row), result, error);
}

// ---- Tree ----------------------------------------------------------------------------

TFrameCanvasTree::TFrameCanvasTree(QWidget* owner)
    : TFrameCanvas(owner, "FrameCanvasTree"), FView(new TFrameEditTreeValues)
{
    // 6 is not among the kinds IsLoudSource accepts, so Source is bound quietly.
    SourceKind = 6;
    DoubleClickEdits = true;
    // Every text stored into the grid passes this hook: typed, pasted and
    // computed by grid math alike.
    auto original = std::move(FView->Manager().OnValidateEdit);
    FView->Manager().OnValidateEdit = [this, original](TStringGrid* grid, int col, bool& allow, std::string& text,
                                                        int row) {
        // ReadOnly is read at each edit, so changing it takes effect without replacing the hook.
        if (ReadOnly) {
            allow = false;
            return;
        }
        // Otherwise the grid's own validation decides allow and text.
        if (original)
            original(grid, col, allow, text, row);
    };
    // Default titles are set here and replaced when LoadProperties runs.
    FView->ItemBox()->setTitle(QStringLiteral("Items"));
    if (QGroupBox* values = ValuesBox())
        values->setTitle(QStringLiteral("Values"));
    SetInnerControl(FView);
}

QGroupBox* TFrameCanvasTree::ValuesBox() const
{
    // The values box is the grid's parent; the result is null when that parent is not a QGroupBox,
    // which callers check.
    return qobject_cast<QGroupBox*>(FView->Grid()->parentWidget());
}

void TFrameCanvasTree::LoadProperties()
{
    ReadOnly = ReadBoolean("ReadOnly", false);
    ShowTree = ReadBoolean("ShowTree", true);
    UseHintAsName = ReadBoolean("UseHintAsName", false);
    std::string tree = ReadText("TreeCaption", "");
    std::string values = ReadText("ValuesCaption", "");
    // Empty captions fall back to the default titles.
    FView->ItemBox()->setTitle(ToQt(tree.empty() ? "Items" : tree));
    if (QGroupBox* box = ValuesBox())
        box->setTitle(ToQt(values.empty() ? "Values" : values));
}

void TFrameCanvasTree::SaveProperties()
{
    WriteBoolean("ReadOnly", ReadOnly);
    WriteBoolean("ShowTree", ShowTree);
    WriteBoolean("UseHintAsName", UseHintAsName);
    WriteText("TreeCaption", FromQt(FView->ItemBox()->title()));
    QGroupBox* box = ValuesBox();
    // Without a values box the default caption is saved, so the property is still written.
    WriteText("ValuesCaption", box ? FromQt(box->title()) : std::string("Values"));
}

void TFrameCanvasTree::StartItem()
{
    // An empty Source, or one naming no node, passes a null root.
    FView->SetDocument(Document, nullptr, UseHintAsName, ShowTree, ReadOnly, FindNode(Document, Source));
    // Grid math would store its results through the refused hook; without
    // a math mode it neither shows nor opens.
    FView->Manager().MathMode = ReadOnly ? 0 : 1;
    // The math mode is set before Rebuild runs.
    FView->Rebuild();
}

void TFrameCanvasTree::RefreshItem(std::uint64_t stamp)
{
    (void)stamp;
    // Nothing refreshes in design mode or without a Source table to watch.
    if (!Document || IsEditing() || Source.empty())
        return;
    // Only the values are refreshed, not the tree structure.
    if (Document->TableChanged(Source, TableCount))
        FView->RefreshValues();
}

void TFrameCanvasTree::CommitEdits()
{
    FView->CommitEdits();
    TFrameCanvas::CommitEdits();
}
