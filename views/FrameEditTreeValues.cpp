/*
 * Shows one branch of a data tree as a tree of groups on the left and a grid of values on the
 * right, with the values edited in place. SetDocument binds the document, the optional compare
 * module and the branch root, and empties both panes. Rebuild then fills the tree and fills the
 * grid from the root. A pick in the tree swaps the node that fills the grid, and FRows keeps one
 * entry per grid row below the header so that edits, hints and refreshes can find the variable
 * element behind a row. FBuildingTree stops the tree's own changes of its current item from
 * counting as picks.
 */
#include "views/FrameEditTreeValues.h"

#include "modules/Ecu.h"
#include "tree/DbNumbers.h"
#include "tree/DbVar.h"
#include "tree/Dialogs.h"
#include "tree/TextCodec.h"
#include "views/UserSettings.h"

#include <QEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The item data role that holds each tree item's node pointer, cast to quintptr; NodeOf reads it
// back.
constexpr int kNodeRole = Qt::UserRole + 1;

bool IsGroup(const TDbNode* node)
{
    // Only plain and table nodes have children worth walking: the tree and the grid recurse into
    // these and into no other kind.
    return node->Kind() == TDbNode::KindPlain || node->Kind() == TDbNode::KindTable;
}

// Indents grid names by depth, for example depth 2 gives "> > ".
std::string Prefix(int depth)
{
    std::string prefix;
    for (int i = 0; i < depth; ++i)
        prefix += "> ";
    return prefix;
}

// "\n" (backslash and n) in a hint stands for a line break.
std::string HintLines(const std::string& hint)
{
    // Reserving the input size is enough, because each replacement turns two characters into one.
    std::string out;
    out.reserve(hint.size());
    for (std::size_t i = 0; i < hint.size(); ++i) {
        // The bounds check leaves a lone trailing backslash as it is, so "a\" stays "a\" while
        // "a\nb" becomes "a", a line break and "b".
        if (hint[i] == '\\' && i + 1 < hint.size() && hint[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += hint[i];
        }
    }
    return out;
}

// Whether a typed text is a value the variable can take as it is: any text
// for CHAR and HEX variables; for numbers, an enumeration label or a number
// with "." or ",". Anything else the variable would store as 0 (or as its
// nearest limit): a typing slip would become the minimum without a word.
bool IsValueText(const TDbVar& var, const std::string& text)
{
    // CHAR and HEX variables parse their own text, so no number test applies to them.
    if (var.IsChar() || var.IsHex())
        return true;
    const std::string number = var.TextToEnum(text);
    double value = 0;
    // Both decimal separators are tried, so "1.5" and "1,5" both pass, while "abc" fails both
    // tests and is refused.
    return TryTextToFloat(number, '.', value) || TryTextToFloat(number, ',', value);
}

} // namespace

// Draws the tree's items: with the focus in the tree the selected item is
// highlighted; without it, the item whose node fills the grid.
class TFrameEditTreeValues::TTreeDelegate : public QStyledItemDelegate {
public:
    // Parented to the frame, so the frame deletes the delegate.
    TTreeDelegate(TFrameEditTreeValues* frame)
        : QStyledItemDelegate(frame)
        , FFrame(frame)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QTreeWidgetItem* item = FFrame->FTree->itemFromIndex(index);
        const bool highlighted = FFrame->TreeItemHighlighted(item);
        // The style's own selection and focus drawing is removed; the colours below decide the
        // highlight on their own.
        opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        const QPalette& pal = FFrame->FTree->palette();
        // The Active palette group is used even when the tree lacks focus, so the shown node keeps
        // full highlight colours instead of the paler inactive ones.
        const QColor back = highlighted ? pal.color(QPalette::Active, QPalette::Highlight) : pal.color(QPalette::Base);
        const QColor fore = highlighted ? pal.color(QPalette::Active, QPalette::HighlightedText)
                                        : pal.color(QPalette::Text);
        // The rectangle is filled before the base paint because the base paint may draw no
        // background for an unselected item.
        painter->fillRect(opt.rect, back);
        opt.backgroundBrush = back;
        opt.palette.setColor(QPalette::Text, fore);
        opt.palette.setColor(QPalette::WindowText, fore);
        QStyledItemDelegate::paint(painter, opt, index);
    }

private:
    TFrameEditTreeValues* FFrame;
};

// The tree of groups. On getting the focus a tree makes its first item the
// current one when none is; that is no pick by the user and leaves the grid
// as it is.
class TFrameEditTreeValues::TTreeView : public QTreeWidget {
public:
    // The frame and the parent widget differ: the tree sits inside the Item group box but reports
    // to the frame.
    TTreeView(TFrameEditTreeValues* frame, QWidget* parent)
        : QTreeWidget(parent)
        , FFrame(frame)
    {
    }

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        // The old flag value is restored rather than cleared, so a focus change during a build
        // leaves the build's flag set.
        const bool building = FFrame->FBuildingTree;
        FFrame->FBuildingTree = true;
        QTreeWidget::focusInEvent(event);
        FFrame->FBuildingTree = building;
    }

private:
    TFrameEditTreeValues* FFrame;
};

// FRoot and FShown start at EmptyNode, never null, so comparisons with EmptyNode mean that nothing
// is bound.
TFrameEditTreeValues::TFrameEditTreeValues(QWidget* parent)
    : QFrame(parent)
    , FRoot(&EmptyNode)
    , FShown(&EmptyNode)
{
    setObjectName(QStringLiteral("FrameEditTreeValues"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FSplitter = new QSplitter(Qt::Horizontal, this);
    FSplitter->setHandleWidth(5);
    FSplitter->setChildrenCollapsible(false);
    layout->addWidget(FSplitter);

    FItemBox = new QGroupBox(QStringLiteral("Item"), FSplitter);
    auto* itemLayout = new QVBoxLayout(FItemBox);
    FTree = new TTreeView(this, FItemBox);
    FTree->setObjectName(QStringLiteral("TreeView"));
    FTree->setHeaderHidden(true);
    FTree->setIndentation(22);
    FTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FTree->setSelectionMode(QAbstractItemView::SingleSelection);
    FTree->setItemDelegate(new TTreeDelegate(this));
    // The frame filters the tree's focus events so it can repaint the highlight when focus moves.
    FTree->installEventFilter(this);
    itemLayout->addWidget(FTree);

    FValuesBox = new QGroupBox(QStringLiteral("Values"), FSplitter);
    auto* valuesLayout = new QVBoxLayout(FValuesBox);
    FGrid = new TStringGrid(FValuesBox);
    FGrid->setObjectName(QStringLiteral("StringGrid"));
    FGrid->SetDefaultColWidth(150);
    FGrid->SetDefaultRowHeight(24);
    FGrid->SetColCount(3);
    FGrid->SetRowCount(2);
    FGrid->SetFixedRows(1);
    FGrid->SetFixedCols(1);
    FGrid->SetOptions(goLines | goRangeSelect | goEditing);
    // Only Value cells can be selected.
    FGrid->OnSelectCell = [](int col, int, bool& canSelect) {
        if (col != kColValue)
            canSelect = false;
    };
    FGrid->viewport()->setMouseTracking(true);
    // Mouse tracking on the viewport sends move events without a button held, which UpdateHint
    // needs.
    FGrid->viewport()->installEventFilter(this);
    valuesLayout->addWidget(FGrid);
    FSplitter->setStretchFactor(0, 0);
    FSplitter->setStretchFactor(1, 1);

    FManager.AttachMath(FGrid, 1);
    FManager.FixedRowAlign = 2;
    // Every text stored into the grid goes through ValidateEdit, which decides whether it is
    // stored and what the cell finally shows.
    FManager.OnValidateEdit = [this](TStringGrid*, int col, bool& allow, std::string& text, int row) {
        ValidateEdit(col, allow, text, row);
    };

    // Only changes of current item made by the user reach PickTreeItem; clearing, building and
    // focus-in set FBuildingTree first.
    connect(FTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
        if (!FBuildingTree)
            PickTreeItem(current);
    });

    // Starts unbound, read-only and with the tree shown.
    SetDocument(nullptr, nullptr, false, true, true, nullptr);
}

TFrameEditTreeValues::~TFrameEditTreeValues()
{
    // The manager gives the grid its hooks back before the grid goes.
    FTree->removeEventFilter(this);
    // Both filters are removed while the frame is still whole, so no event reaches eventFilter
    // once the child widgets are being destroyed.
    FGrid->viewport()->removeEventFilter(this);
    FManager.OnValidateEdit = nullptr;
    FManager.Attach(nullptr);
}

void TFrameEditTreeValues::SetDocument(TDbEcu* document, TECU* compareDocument, bool showCaptions, bool showTree,
                                       bool readOnly, TDbNode* root)
{
    // Any open edit is stored first, into the variable of the old binding, because FRows is
    // cleared just below.
    CommitEdits();
    FDocument = document;
    FCompare = compareDocument;
    FShowCaptions = showCaptions;
    FManager.EditAllowed = !readOnly;
    FItemBox->setVisible(showTree);
    // Until Rebuild, every grid row maps to no entry, so edits are refused and hints are empty.
    FRows.clear();
    // Clearing the tree changes its current item; the flag keeps that change from being handled as
    // a pick.
    FBuildingTree = true;
    FTree->clear();
    FBuildingTree = false;
    FRoot = root ? root : &EmptyNode;
    FShown = FRoot;
}

void TFrameEditTreeValues::Rebuild()
{
    // A rebuild always returns the grid to the branch root, dropping any earlier pick.
    FShown = FRoot;
    FBuildingTree = true;
    FTree->clear();
    // A hidden tree is left empty.
    if (!FItemBox->isHidden())
        BuildTree();
    FBuildingTree = false;
    BuildGrid();
    // Repaints the tree so that its highlight follows the new FShown.
    FTree->viewport()->update();
}

void TFrameEditTreeValues::CommitEdits()
{
    FManager.CommitEdit();
}

void TFrameEditTreeValues::RefreshValues()
{
    // Group rows and "[+]" rows have no Var and are skipped. FRows index i is grid row i + 1
    // because row 0 is the header.
    for (std::size_t i = 0; i < FRows.size(); ++i) {
        const TRowEntry& e = FRows[i];
        if (!e.Var)
            continue;
        const int row = static_cast<int>(i) + 1;
        const std::string value = e.Var->GetText(e.Index, tmDisplay, 0);
        // A cell the user is typing into keeps the typing; its commit stores
        // it over the value shown here.
        if (!FManager.EditOpenAt(kColValue, row)) {
            FGrid->SetCell(kColValue, row, ToQt(value));
            FManager.SetCellMarkup(kColValue, row, e.Var->CheckRange(e.Index, false) ? kMarkOutOfRange : "");
        }
        ShowRawAndCompare(row, *e.Var, e.Index, value);
    }
    FManager.AutoSizeColumns(1);
}

// ---- Tree ------------------------------------------------------------------------

void TFrameEditTreeValues::BuildTree()
{
    // Nothing is built unless a document and a branch are both bound.
    if (!FDocument || FRoot == &EmptyNode)
        return;
    AddTreeChildren(FRoot, nullptr);
}

void TFrameEditTreeValues::AddTreeChildren(TDbNode* node, QTreeWidgetItem* parent)
{
    for (int i = 0; i < node->Count(); ++i) {
        TDbNode* child = node->Items(i);
        // Top-level items go straight into the tree, and the root node itself gets no item.
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(FTree);
        item->setText(0, ToQt(child->Name()));
        item->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(child)));
        // Every child gets an item, but only groups are descended into, so variables appear as
        // leaves.
        if (IsGroup(child))
            AddTreeChildren(child, item);
    }
}

TDbNode* TFrameEditTreeValues::NodeOf(const QTreeWidgetItem* item) const
{
    return item ? reinterpret_cast<TDbNode*>(item->data(0, kNodeRole).value<quintptr>()) : nullptr;
}

QTreeWidgetItem* TFrameEditTreeValues::TreeItemOf(const TDbNode* node) const
{
    // A linear walk over every item, which is fine for one lookup but costs O(items) for each
    // call.
    for (QTreeWidgetItemIterator it(FTree); *it; ++it)
        if (NodeOf(*it) == node)
            return *it;
    return nullptr;
}

void TFrameEditTreeValues::PickTreeItem(QTreeWidgetItem* item)
{
    TDbNode* node = NodeOf(item);
    // A null item, or a pick of the node already shown, leaves the grid and any open edit
    // untouched.
    if (!node || node == FShown)
        return;
    // Commits before FShown changes, since BuildGrid replaces the rows the open edit refers to.
    CommitEdits();
    FShown = node;
    BuildGrid();
    FTree->viewport()->update();
}

bool TFrameEditTreeValues::TreeItemHighlighted(const QTreeWidgetItem* item) const
{
    if (!item)
        return false;
    // With focus, the highlight follows the selection as the keyboard moves it; without focus, it
    // marks the node whose values fill the grid.
    if (FTree->hasFocus())
        return item->isSelected();
    return NodeOf(item) == FShown;
}

// ---- Grid ------------------------------------------------------------------------

void TFrameEditTreeValues::BuildGrid()
{
    // The raw setting is read once per build; ColRaw and the compare column getters depend on it
    // until the next build.
    FRaw = RawValuesShown();
    FManager.Clear();
    FRows.clear();
    const bool compare = FCompare != nullptr;
    // Column counts: raw and compare give 6, raw only 4, compare only 4 (with compare in column
    // 3), and neither gives 3.
    FGrid->SetColCount(FRaw ? (compare ? 6 : 4) : (compare ? 4 : 3));
    if (FRaw)
        FManager.AddRow("Name", "Value", "Units", "Raw", "Compare Value", "Compare Raw");
    else
        FManager.AddRow("Name", "Value", "Units", "Compare Value", "", "");
    if (FDocument && FShown && FShown != &EmptyNode)
        AddRows(FShown, 0);
    FManager.AutoSizeColumns(0);
}

void TFrameEditTreeValues::AddRows(TDbNode* node, int depth)
{
    // Groups push an empty FRows entry for their own row and for each "[+]" line, so FRows stays
    // aligned with the grid rows.
    if (!FDocument)
        return;
    const std::string prefix = Prefix(depth);
    TDbVar* var = AsVar(node);
    if (var) {
        AddVarRows(var, prefix);
        return;
    }
    if (!IsGroup(node))
        return;
    // A group with no value text shows "-".
    const std::string value = node->Value().empty() ? std::string("-") : node->Value();
    const int row = FManager.AddRow(prefix + "[" + node->Name() + "]", value, "-", "-", "-", "");
    FManager.SetCellMarkup(kColName, row, "<B>");
    FRows.push_back({});
    for (int i = 0; i < node->Count(); ++i) {
        TDbNode* child = node->Items(i);
        // Once 256 rows are in FRows, the remaining children become one "[+]" line each. The shown
        // node's first child is always expanded, so picking a large group still shows its first
        // member in full.
        if (static_cast<int>(FRows.size()) < kMaxExpandedRows || (node == FShown && i == 0)) {
            AddRows(child, depth + 1);
        } else {
            FManager.AddRow(prefix + "[+] [" + child->Name() + "]", "*", "*", "*", "*", "");
            FRows.push_back({});
        }
    }
}

void TFrameEditTreeValues::AddVarRows(TDbVar* var, const std::string& prefix)
{
    const int count = var->ElementCount();
    const std::string label = FShowCaptions && !var->Hint().empty() ? var->Hint() : var->Name();
    const std::string units = var->UnitsText(0);
    TDbVar* other = nullptr;
    // The compare variable is found by path in the compare module; without a match, the compare
    // cells stay empty and carry no mark.
    if (FCompare)
        other = AsVar(FCompare->Find(var->Path(), false));
    for (int i = 0; i < count; ++i) {
        std::string name = prefix + label;
        // Arrays get one row per element, for example "Gain[0]" to "Gain[2]" for three elements; a
        // single element gets no index.
        if (count > 1)
            name += "[" + std::to_string(i) + "]";
        const std::string value = var->GetText(i, tmDisplay, 0);
        const std::string raw = "$" + var->GetText(i, tmHex, 0);
        std::string compareValue, compareRaw;
        if (other) {
            compareValue = other->GetText(i, tmDisplay, 0);
            compareRaw = "$" + other->GetText(i, tmHex, 0);
        }
        int row;
        if (FRaw)
            row = FManager.AddRow(name, value, units, raw, compareValue, compareRaw);
        else
            row = FManager.AddRow(name, value, units, compareValue, "", "");
        // Only the Value cell carries the out-of-range mark.
        if (var->CheckRange(i, false))
            FManager.SetCellMarkup(kColValue, row, kMarkOutOfRange);
        if (FCompare) {
            MarkCompare(ColCompareValue(), row, compareValue, value);
            if (FRaw)
                MarkCompare(ColCompareRaw(), row, compareRaw, raw);
        }
        FRows.push_back({var, i});
    }
}

// The compare texts are read back from the grid, because the compare module is not read again.
void TFrameEditTreeValues::ShowRawAndCompare(int row, TDbVar& var, int index, const std::string& value)
{
    std::string raw;
    if (FRaw) {
        raw = "$" + var.GetText(index, tmHex, 0);
        FGrid->SetCell(ColRaw(), row, ToQt(raw));
    }
    if (FCompare) {
        MarkCompare(ColCompareValue(), row, FManager.GetCell(ColCompareValue(), row), value);
        if (FRaw)
            MarkCompare(ColCompareRaw(), row, FManager.GetCell(ColCompareRaw(), row), raw);
    }
}

void TFrameEditTreeValues::MarkCompare(int col, int row, const std::string& compareText, const std::string& text)
{
    // An empty compare text is never marked, so a variable missing from the compare module shows
    // no difference.
    FManager.SetCellMarkup(col, row, !compareText.empty() && compareText != text ? kMarkDiffers : "");
}

const TFrameEditTreeValues::TRowEntry* TFrameEditTreeValues::Entry(int row) const
{
    // Row 0 is the header and gives null, as does any row past FRows.
    if (row < 1 || row > static_cast<int>(FRows.size()))
        return nullptr;
    return &FRows[static_cast<std::size_t>(row - 1)];
}

void TFrameEditTreeValues::ValidateEdit(int col, bool& allow, std::string& text, int row)
{
    const TRowEntry* e = Entry(row);
    // A read-only binding refuses here too, whoever calls the hook.
    if (!FManager.EditAllowed || col != kColValue || !e || !e->Var) {
        allow = false;
        return;
    }
    const std::string shown = e->Var->GetText(e->Index, tmDisplay, 0);
    // A text that is no value is refused with a word, and the cell keeps the
    // value (the text shown unchanged, a format the parser cannot read back,
    // is no edit at all). Scripts and files still store through SetText.
    if (!IsValueText(*e->Var, text)) {
        allow = false;
        // Reporting only when the text differs from the shown value keeps a re-store of an
        // unchanged cell silent.
        if (text != shown)
            ReportNotANumber(text);
        return;
    }
    // After storing, the text is replaced with the variable's own formatting, so the cell shows
    // what was actually kept, for example a clamped or rounded value.
    e->Var->SetText(text, e->Index);
    text = e->Var->GetText(e->Index, tmDisplay, 0);
    FManager.SetCellMarkup(kColValue, row, "");
    ShowRawAndCompare(row, *e->Var, e->Index, text);
    allow = true;
}

void TFrameEditTreeValues::ReportNotANumber(const std::string& text)
{
    // A paste or a grid-math run refuses cell after cell in one go: one box
    // for all of them.
    if (FReportingRefusal)
        return;
    FReportingRefusal = true;
    ShowInputError("\"" + text + "\" is not a number. The value is kept.");
    // The flag clears on the next turn of the event loop, so one burst of refusals raises one
    // message, while a later separate edit can raise another.
    QTimer::singleShot(0, this, [this] { FReportingRefusal = false; });
}

// ---- Hint, focus and layout -----------------------------------------------------------

void TFrameEditTreeValues::UpdateHint(const QPoint& pos)
{
    // rowAt and columnAt give -1 outside the grid's cells.
    const int row = FGrid->rowAt(pos.y());
    const int col = FGrid->columnAt(pos.x());
    if (row < 0) {
        // Below the last row: the hint stays as it is.
        QToolTip::hideText();
        return;
    }
    const TRowEntry* e = Entry(row);
    if (col < 0 || !e || !e->Var) {
        QToolTip::hideText();
        FHint.clear();
        return;
    }
    // The hint shows whichever text the Name column does not: the variable name when captions are
    // shown, otherwise its hint text.
    const std::string hint = HintLines(FShowCaptions ? e->Var->Name() : e->Var->Hint());
    // Hiding the tooltip when the hint changes makes the next ToolTip event show the new text
    // instead of leaving the old one up.
    if (hint != FHint) {
        QToolTip::hideText();
        FHint = hint;
    }
}

bool TFrameEditTreeValues::eventFilter(QObject* watched, QEvent* event)
{
    // Events can arrive while the constructor runs, before both widgets exist.
    if (!FTree || !FGrid)
        return QFrame::eventFilter(watched, event);
    if (watched == FTree && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // Focus decides the highlight rule, so the tree must repaint when it gains or loses focus.
        FTree->viewport()->update();
    } else if (FGrid && watched == FGrid->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            UpdateHint(static_cast<QMouseEvent*>(event)->position().toPoint());
        } else if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            UpdateHint(help->pos());
            if (FHint.empty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), ToQt(FHint), FGrid->viewport());
            // The tooltip event is consumed so the grid shows no tooltip of its own.
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void TFrameEditTreeValues::KeepTreeWidth()
{
    if (FItemBox->isHidden())
        return;
    // The tree takes a third of the frame's width and the grid the rest. For example, a frame and
    // splitter 900 wide with a 5-pixel handle give 300 and 595.
    const int total = FSplitter->width() - FSplitter->handleWidth();
    const int left = width() / 3;
    FSplitter->setSizes({left, qMax(0, total - left)});
}

void TFrameEditTreeValues::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    KeepTreeWidth();
}
