/*
 * Shows a repeated group of items: one generated row for each element of each resolved entry,
 * stacked or side by side inside a scroll box. LoadItems loads the template items through the base
 * class and then runs RebuildRows. RebuildRows frees the old rows, sets the starting row size for
 * the orientation, and passes each node from Entries through ExpandEntry to AddRow. After that it
 * hooks pointer tracking onto every row and sizes the content widget to fit. The start and refresh
 * passes forward to each row's panel item while a TQuietSection holds the module's Quiet flag.
 * Pointer moves on row controls reach RowMouseMove through eventFilter, which underlines a label
 * until FTimerHide fires.
 */
#include "views/dashboard/FrameCanvasItemArray.h"

#include "modules/Ecu.h"
#include "tree/DbNode.h"
#include "tree/DbVar.h"
#include "tree/ThreadSafe.h"
#include "views/dashboard/FrameCanvasContainers.h"
#include "views/dashboard/ItemArrayTemplates.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cctype>

namespace itemarray {

// The module's Quiet flag set for a while, then put back as it was.
class TQuietSection {
public:
    // exchange() returns the earlier value, so a nested section sees true and puts back true; with
    // a null document FWas is false and the destructor touches nothing.
    explicit TQuietSection(TECU* document) : FDocument(document), FWas(document && document->Quiet.exchange(true)) {}
    ~TQuietSection()
    {
        if (FDocument)
            FDocument->Quiet = FWas;
    }
    // Not copyable, so the flag is put back exactly once.
    TQuietSection(const TQuietSection&) = delete;
    TQuietSection& operator=(const TQuietSection&) = delete;

private:
    TECU* FDocument;
    bool FWas;
};

// The widgets of a row that report pointer moves to the item array: plain
// panels, buttons, edit boxes, labels and check boxes.
inline bool IsTrackedControl(const QWidget* w)
{
    // Comparing the exact meta-object admits plain QFrame panels but not QFrame subclasses such as
    // scroll areas or the rows themselves; labels are subclasses too, so they need their own cast.
    return w->metaObject() == &QFrame::staticMetaObject || qobject_cast<const QPushButton*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QLabel*>(w) || qobject_cast<const QCheckBox*>(w);
}

inline bool LessNoCase(const std::string& a, const std::string& b)
{
    // Each char is cast to unsigned char before tolower, which keeps negative chars defined; "ab"
    // sorts before "ABC" and "abc" before "ABD".
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) < std::tolower(y);
    });
}

inline std::string TrimBlanks(const std::string& text)
{
    // Only spaces are trimmed, not tabs: "  a/b " gives "a/b", and an all-space string gives
    // empty.
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace itemarray

// ---- Row ------------------------------------------------------------------------------

TItemArrayPanel::TItemArrayPanel(QWidget* parent) : QFrame(parent), FNode(std::make_unique<TDbNode>())
{
    setFrameShape(QFrame::NoFrame);
    // Pointer moves with no button held still reach the row.
    setMouseTracking(true);
}

// The panel item holds the row's node: it goes first.
TItemArrayPanel::~TItemArrayPanel()
{
    // FNode is destroyed after this body but before QWidget's destructor deletes children, so
    // without this the panel would outlive the node it shows.
    delete FPanelItem;
    FPanelItem = nullptr;
}

void TItemArrayPanel::StartPanel(TECU* document)
{
    FPanelItem = TFrameCanvas::Create<TFrameCanvasPanel>(this);
    FPanelItem->Border = 0;
    FPanelItem->Align = alClient;
    // Geometry is set before FrameResize so the panel is laid out at the row's size before it is
    // bound and started.
    FPanelItem->setGeometry(contentsRect());
    FPanelItem->FrameResize();
    FPanelItem->SetDocument(document, FNode.get(), false, false);
    FPanelItem->show();
    FPanelItem->Start();
}

void TItemArrayPanel::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // FPanelItem is null until StartPanel runs.
    if (FPanelItem)
        FPanelItem->setGeometry(contentsRect());
}

// ---- Item array --------------------------------------------------------------------------

TFrameCanvasItemArray::TFrameCanvasItemArray(QWidget* owner)
    : TFrameCanvas(owner, "FrameCanvasItemArray"), FScrollBox(new QScrollArea), FContent(new QWidget),
      FTimerHide(new QTimer(this))
{
    SourceKind = 6;
    FScrollBox->setFrameShape(QFrame::NoFrame);
    // The content keeps the size UpdateRowArea gives it, so scrolling only happens when the rows
    // overflow the viewport.
    FScrollBox->setWidgetResizable(false);
    FScrollBox->verticalScrollBar()->setSingleStep(6);
    FScrollBox->setWidget(FContent);
    FContent->setMouseTracking(true);
    SetInnerControl(FScrollBox);
    // The highlight lasts 1000 ms after the last move.
    FTimerHide->setInterval(1000);
    connect(FTimerHide, &QTimer::timeout, this, [this] { TimerHideTimer(); });
    // Kept for stored pages' users; it does nothing in this item.
    FForceValue1 = PopupMenu()->addAction(QStringLiteral("Force Value..."));
}

TFrameCanvasItemArray::~TFrameCanvasItemArray()
{
    // The timer is stopped first so no timeout reaches a half-destroyed item. Rows still listed
    // are deleted directly here, while FreeRows defers deletion.
    FTimerHide->stop();
    for (TItemArrayPanel* row : FRows)
        delete row;
    FRows.clear();
}

// ---- Properties ----------------------------------------------------------------------------

void TFrameCanvasItemArray::LoadProperties()
{
    // Without a node there is nothing to rename.
    if (Node) {
        // The old name of the property; the rename changes the document.
        TGlobalLock lock;
        if (TDbNode* old = PropertyNode("TypeBinaire", false))
            old->SetName("TypeBinary");
    }
    Items = ReadText("Items", "");
    ItemsIndex = ReadInt("ItemsIndex", 0);
    ItemsCount = ReadInt("ItemsCount", 0);
    Sorted = ReadBoolean("Sorted", false);
    Horizontal = ReadBoolean("Horizontal", false);
    TypeAuto = ReadBoolean("TypeAuto", false);
    TypeMonitor = ReadBoolean("TypeMonitor", false);
    TypeBinary = ReadBoolean("TypeBinary", false);
    ShowHintAsName = ReadBoolean("ShowHintAsName", true);
    ShowUnits = ReadBoolean("ShowUnits", false);
    ShowBevel = ReadBoolean("ShowBevel", false);
    ShowSelected = ReadBoolean("ShowSelected", false);
}

void TFrameCanvasItemArray::SaveProperties()
{
    WriteText("Items", Items);
    WriteInt("ItemsIndex", ItemsIndex);
    WriteInt("ItemsCount", ItemsCount);
    WriteBoolean("Sorted", Sorted);
    WriteBoolean("Horizontal", Horizontal);
    WriteBoolean("TypeAuto", TypeAuto);
    WriteBoolean("TypeMonitor", TypeMonitor);
    WriteBoolean("TypeBinary", TypeBinary);
    WriteBoolean("ShowHintAsName", ShowHintAsName);
    WriteBoolean("ShowUnits", ShowUnits);
    WriteBoolean("ShowBevel", ShowBevel);
    WriteBoolean("ShowSelected", ShowSelected);
}

// ---- Passes ----------------------------------------------------------------------------------

void TFrameCanvasItemArray::LoadItems()
{
    {
        // The quiet section covers only the template load and the rebuild, and it ends before
        // controls are shown and FStartedOn is set.
        itemarray::TQuietSection quiet(Document);
        TFrameCanvas::LoadItems();
        RebuildRows();
    }
    for (TFrameCanvas* item : SubItems)
        if (item->InnerControl)
            item->InnerControl->show();
    // SetEditingMode restarts only when it was started on this same document.
    FStartedOn = Document;
}

void TFrameCanvasItemArray::AddItem(TFrameCanvas* item)
{
    TFrameCanvas::AddItem(item);
    // Only direct template items are moved into the scrolled content. setParent hides a widget,
    // hence the show.
    if (item && item->ParentItem == this && item->parentWidget() != FContent) {
        item->setParent(FContent);
        item->show();
    }
}

void TFrameCanvasItemArray::SetEditingMode(bool on, bool recurse)
{
    // Taken before the base call, which changes IsEditing.
    const bool changed = on != IsEditing();
    TFrameCanvas::SetEditingMode(on, recurse);
    for (TFrameCanvas* item : SubItems)
        if (item->InnerControl)
            item->InnerControl->show();
    if (changed && Document && FStartedOn == Document)
        Start();
}

void TFrameCanvasItemArray::StartItem()
{
    itemarray::TQuietSection quiet(Document);
    // Iterates a copy, so a refresh that rebuilds rows cannot invalidate the loop. Rows freed
    // meanwhile are only deleteLater'd.
    for (TItemArrayPanel* row : std::vector<TItemArrayPanel*>(FRows)) {
        if (TFrameCanvasPanel* panel = row->PanelItem())
            panel->Refresh(0);
        // Each row is raised above its siblings in the content, which include the template items.
        row->raise();
    }
    AlignChildren(FContent);
}

void TFrameCanvasItemArray::RefreshItem(std::uint64_t stamp)
{
    itemarray::TQuietSection quiet(Document);
    for (TItemArrayPanel* row : std::vector<TItemArrayPanel*>(FRows))
        if (TFrameCanvasPanel* panel = row->PanelItem())
            panel->Refresh(stamp);
}

void TFrameCanvasItemArray::CommitEdits()
{
    // Guards let the loop notice when this item or a row's panel is deleted by a commit.
    QPointer<TFrameCanvasItemArray> self(this);
    std::vector<QPointer<TFrameCanvasPanel>> panels;
    for (TItemArrayPanel* row : FRows)
        panels.emplace_back(row->PanelItem());
    for (const auto& panel : panels) {
        // A row's commit may run a command that rebuilds the page.
        if (!self)
            return;
        if (panel)
            panel->CommitPass();
    }
    // The template items commit after all rows.
    TFrameCanvas::CommitEdits();
}

// ---- Rows --------------------------------------------------------------------------------------

void TFrameCanvasItemArray::FreeRows()
{
    // Removes the underline before the highlighted row is forgotten.
    TimerHideTimer();
    FHighlighted = nullptr;
    // A row may be the one whose command led here: it goes from the event
    // loop, hidden and cut off from the item array until then (a row still
    // there when the item array goes is freed with it).
    for (TItemArrayPanel* row : FRows) {
        row->hide();
        if (TFrameCanvasPanel* panel = row->PanelItem())
            panel->disconnect(this);
        row->deleteLater();
    }
    FRows.clear();
    // The tracked controls belong to rows that are going away.
    FTracked.clear();
}

void TFrameCanvasItemArray::RebuildRows()
{
    // Hidden during the rebuild, and shown again only if it was visible before.
    const bool wasShown = !isHidden();
    hide();
    FreeRows();
    RunningLeft = 0;
    RunningTop = 0;
    if (Horizontal) {
        FScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        FScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // These are starting sizes; ExpandEntry replaces the size along the run with the
        // template's extent.
        RowHeight = FScrollBox->height() - 4;
        RowWidth = 100;
    } else {
        FScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        FScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        RowWidth = FScrollBox->width() - 25;
        RowHeight = 25;
    }
    // In editing mode, or without a document, no rows are made and only the template items show.
    if (!IsEditing() && Document)
        for (TDbNode* entry : Entries())
            ExpandEntry(entry);
    for (TItemArrayPanel* row : FRows)
        TrackRow(row);
    UpdateRowArea();
    if (wasShown)
        show();
}

std::vector<TDbNode*> TFrameCanvasItemArray::Entries()
{
    std::vector<TDbNode*> entries;
    TGlobalLock lock;
    std::size_t from = 0;
    // Splitting "a,,b," yields "a", "", "b" and a final "". The `<=` lets the trailing empty piece
    // be read, empties are skipped, and the loop ends once from passes the size.
    while (!Items.empty() && from <= Items.size()) {
        std::size_t comma = Items.find(',', from);
        if (comma == std::string::npos)
            comma = Items.size();
        const std::string path = itemarray::TrimBlanks(Items.substr(from, comma - from));
        // Document is dereferenced unchecked; RebuildRows calls this only when Document is set.
        if (TDbNode* node = path.empty() ? nullptr : Document->Find(path, false))
            entries.push_back(node);
        from = comma + 1;
    }
    TDbNode* source = Source.empty() ? nullptr : Document->Find(Source, false);
    if (!source)
        return entries;
    const int count = source->Count();
    const int first = std::max(ItemsIndex, 0);
    // With 10 children, ItemsIndex 2 and ItemsCount 3, children 2 to 4 are used. ItemsCount 0, or
    // 20 (more than the 8 left), runs to the end. An index past the end leaves the loop empty, and
    // a negative index counts as 0.
    const int last = ItemsCount <= 0 || ItemsCount > count - first ? count : first + ItemsCount;
    std::vector<std::string> paths;
    for (int i = first; i < last; ++i)
        if (const TDbNode* child = source->Items(i))
            paths.push_back(child->DisplayPath());
    if (Sorted)
        std::stable_sort(paths.begin(), paths.end(), itemarray::LessNoCase);
    for (const std::string& path : paths)
        if (TDbNode* node = Document->Find(path, false))
            entries.push_back(node);
    return entries;
}

void TFrameCanvasItemArray::ExpandEntry(TDbNode* entry)
{
    // The default template is this item's own node. A variable entry gives one row per element, so
    // zero elements give no rows.
    const TDbNode* source = Node;
    bool builtIn = false;
    int rows = 1;
    {
        TGlobalLock lock;
        if (entry->Kind() == TDbNode::KindVar) {
            const auto* var = static_cast<const TDbVar*>(entry);
            rows = var->ElementCount();
            if (TypeAuto) {
                // TypeAuto affects only variable entries; other nodes keep this item's node.
                source = &itemarray::BuiltInTemplate(itemarray::TemplateKindFor(*var, TypeMonitor, TypeBinary));
                builtIn = true;
            }
        }
    }
    if (!source)
        return;
    int width = RowWidth;
    int height = RowHeight;
    {
        TGlobalLock lock;
        if (Horizontal)
            width = itemarray::TemplateExtent(*source, true);
        else
            height = itemarray::TemplateExtent(*source, false);
    }
    for (int i = 0; i < rows; ++i)
        AddRow(*source, entry, i, builtIn, width, height);
    // The last entry's sizes stay in RowWidth and RowHeight.
    RowWidth = width;
    RowHeight = height;
}

void TFrameCanvasItemArray::AddRow(const TDbNode& source, TDbNode* entry, int index, bool builtIn, int width,
                                   int height)
{
    auto* row = new TItemArrayPanel(FContent);
    if (Horizontal) {
        // Rows are placed end to end: three vertical rows of height 25 get tops 0, 25 and 50.
        row->setGeometry(RunningLeft, Border, width, height);
        RunningLeft += width;
    } else {
        row->setGeometry(Border, RunningTop, width, height);
        RunningTop += height;
    }
    if (ShowBevel) {
        row->setFrameShape(QFrame::Panel);
        row->setFrameShadow(QFrame::Raised);
        row->setLineWidth(1);
    }
    {
        TGlobalLock lock;
        TDbNode& copy = *row->RowNode();
        // The row's node becomes a copy of the template and is then bound to element `index` of
        // the entry.
        copy.Assign(&source);
        itemarray::BindCopy(copy, itemarray::EntryBinding(*entry, index, ShowHintAsName, Document != nullptr));
        if (builtIn)
            itemarray::BindBuiltInValue(copy, *entry, index);
    }
    // Listed before StartPanel, so the row's panel already belongs to FRows when it starts.
    FRows.push_back(row);
    row->show();
    row->StartPanel(Document);
    // The row's items look their paths up against the tree they started on;
    // when the tree lost nodes since, the rows are made anew.
    connect(row->PanelItem(), &TFrameCanvas::NodesLost, this, [this] {
        // Queued, so Start, which frees the emitting row, runs only after this signal has
        // returned.
        QMetaObject::invokeMethod(
            this, [this] { Guarded([this] { Start(); }); }, Qt::QueuedConnection);
    });
}

void TFrameCanvasItemArray::UpdateRowArea()
{
    // As large as what it holds: the scroll bars then show only when that
    // is more than the box shows. (The viewport's own size is not used: it
    // is stale while the item is hidden for a rebuild.)
    int right = 0;
    int bottom = 0;
    // Direct children only, template items included; hidden ones are skipped. Three rows 200 wide
    // and 25 high give 200×75, and an empty area gives 1×1.
    for (QWidget* child : FContent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->isHidden())
            continue;
        right = std::max(right, child->x() + child->width());
        bottom = std::max(bottom, child->y() + child->height());
    }
    FContent->resize(std::max(right, 1), std::max(bottom, 1));
}

void TFrameCanvasItemArray::ScrollBoxResize()
{
    // Only the cross size follows the box; a negative result is clamped to 0.
    if (Horizontal)
        RowHeight = FScrollBox->height() - 4;
    else
        RowWidth = FScrollBox->width() - 25;
    for (TItemArrayPanel* row : FRows) {
        if (Horizontal)
            row->resize(row->width(), std::max(RowHeight, 0));
        else
            row->resize(std::max(RowWidth, 0), row->height());
    }
    UpdateRowArea();
}

// ---- Pointer tracking ------------------------------------------------------------------------------

void TFrameCanvasItemArray::TrackRow(TItemArrayPanel* row)
{
    // findChildren searches all descendants, so controls of a nested item array are tracked here
    // too.
    for (QWidget* control : row->findChildren<QWidget*>()) {
        if (!itemarray::IsTrackedControl(control))
            continue;
        control->setMouseTracking(true);
        FTracked.insert(control);
        control->installEventFilter(this);
        // When a row has several labels, the last one found is kept.
        if (auto* label = qobject_cast<QLabel*>(control))
            row->HighlightLabel = label;
    }
}

bool TFrameCanvasItemArray::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FScrollBox) {
        // A resize of the scroll box resizes the rows.
        if (event->type() == QEvent::Resize)
            Guarded([this] { ScrollBoxResize(); });
        return TFrameCanvas::eventFilter(watched, event);
    }
    // A row's control: another item's part, which the base lets go.
    if (FTracked.count(watched)) {
        if (event->type() == QEvent::MouseMove)
            RowMouseMove(static_cast<QWidget*>(watched), static_cast<QMouseEvent*>(event));
        // Returning false lets the control handle the event too.
        return false;
    }
    return TFrameCanvas::eventFilter(watched, event);
}

void TFrameCanvasItemArray::RowMouseMove(QWidget* sender, QMouseEvent* event)
{
    TItemArrayPanel* row = nullptr;
    // Walks up to the nearest ancestor that is one of this item's rows; a nested array's row is
    // not in FRows, so the walk passes it by.
    for (QWidget* w = sender; w && !row; w = w->parentWidget())
        if (auto* panel = qobject_cast<TItemArrayPanel*>(w);
            panel && std::find(FRows.begin(), FRows.end(), panel) != FRows.end())
            row = panel;
    if (row) {
        // Any earlier highlight is cleared first.
        TimerHideTimer();
        FHighlighted = row;
        if (ShowSelected && row->HighlightLabel) {
            QFont font = row->HighlightLabel->font();
            font.setUnderline(true);
            row->HighlightLabel->setFont(font);
            // The timer starts only when an underline was set; otherwise FHighlighted stays set
            // with no timer running.
            FTimerHide->start();
        }
    }
    // The position is mapped into this item's coordinates for the base's FrameMouseMove.
    const QPoint p = sender->mapTo(this, event->position().toPoint());
    FrameMouseMove(this, event->buttons(), p.x(), p.y());
}

void TFrameCanvasItemArray::TimerHideTimer()
{
    // HighlightLabel is a QPointer, so a deleted label reads as null here.
    if (FHighlighted && FHighlighted->HighlightLabel) {
        QFont font = FHighlighted->HighlightLabel->font();
        font.setUnderline(false);
        FHighlighted->HighlightLabel->setFont(font);
    }
    FHighlighted = nullptr;
    FTimerHide->stop();
}
