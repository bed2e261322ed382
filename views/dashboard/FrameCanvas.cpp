#include "views/dashboard/FrameCanvas.h"

#include "modules/Ecu.h"
#include "tree/DbFormat.h"
#include "tree/DbNode.h"
#include "tree/DbNumbers.h"
#include "tree/DbXml.h"
#include "tree/Dialogs.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"
#include "tree/WidgetUtils.h"
#include "views/dashboard/CanvasKinds.h"
#include "views/dashboard/CanvasModule.h"
#include "views/dashboard/FrameCanvasPrivate.h"
#include "views/dashboard/TabSheet.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTabWidget>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

using namespace canvas_detail;

int CanvasNameCounter = 0;
bool UnknownItemFound = false;
bool DeepItemFound = false;

namespace {

// Commit passes running now (they nest: a container commits its sub-items).
int CommitPassDepth = 0;

class TCommitPassMark {
public:
    TCommitPassMark() { ++CommitPassDepth; }
    ~TCommitPassMark() { --CommitPassDepth; }
    TCommitPassMark(const TCommitPassMark&) = delete;
    TCommitPassMark& operator=(const TCommitPassMark&) = delete;
};

} // namespace

const QColor TFrameCanvas::ColorHoveredParent(0, 128, 128);
const QColor TFrameCanvas::ColorHovered(128, 128, 0);

// ---------------------------------------------------------------------------

QColor TFrameCanvas::ColorEditing()
{
    return QApplication::palette().color(QPalette::Dark);
}

QColor TFrameCanvas::ColorNormal()
{
    return QApplication::palette().color(QPalette::Window);
}

void TFrameCanvas::SetItemEditor(TItemEditor editor)
{
    ItemEditor() = std::move(editor);
}

TFrameCanvas::TFrameCanvas(QWidget* owner, const char* formName) : QFrame(owner)
{
    setObjectName(QString::fromLatin1(formName) + QString::number(CanvasNameCounter++));
    resize(278, 234);
    setMinimumSize(10, 10);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(13);
    setFont(f);
    setMouseTracking(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        Guarded([this] { PopupMenuPopup(); });
        const auto actions = PopupMenu()->actions();
        const bool any = std::any_of(actions.begin(), actions.end(),
                                     [](const QAction* a) { return a->isVisible() && !a->isSeparator(); });
        if (any)
            FPopup->popup(mapToGlobal(pos));
    });
    FColor = ColorNormal();
}

void TFrameCanvas::Init()
{
    SetDocument(nullptr, nullptr, false, true);
}

TFrameCanvas::~TFrameCanvas()
{
    FDeleting = true;
    ClearItems();
    // A sub-item that a container showed on a tab of its own takes the tab
    // with it.
    QWidget* parent = parentWidget();
    if (ParentItem && TTabSheet::IsTabSheet(parent) && !static_cast<TTabSheet*>(parent)->Destroying()) {
        setParent(ParentItem);
        delete parent;
    }
    if (ParentItem) {
        auto& siblings = ParentItem->SubItems;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

std::string TFrameCanvas::ClassName() const
{
    return metaObject()->className();
}

// ---- Binding and passes ---------------------------------------------------------

void TFrameCanvas::SetDocument(TECU* document, TDbNode* node, bool editing, bool designAllowed)
{
    ClearItems();
    Document = document;
    Node = node;
    DesignAllowed = designAllowed;
    SetEditingMode(editing, true);
    EditPending = false;
    Source.clear();
    BoundVar = nullptr;
    BoundIndex = 0;
    LastX = LastY = 0;
    RecordGeneration();
}

void TFrameCanvas::ClearItems()
{
    Busy = true;
    std::vector<TFrameCanvas*> items;
    items.swap(SubItems);
    for (TFrameCanvas* item : items)
        delete item;
    SubItems.clear();
    GrabMode = GrabNone;
    EditPending = false;
    Busy = false;
}

bool TFrameCanvas::IsEditing() const
{
    return FEditing;
}

void TFrameCanvas::SetEditingMode(bool on, bool recurse)
{
    FEditing = on;
    if (FEditingModeAction)
        FEditingModeAction->setChecked(on);
    if (Node)
        Editable = !on;
    SetColor(on ? ColorEditing() : ColorNormal());
    if (recurse)
        for (TFrameCanvas* item : std::vector<TFrameCanvas*>(SubItems))
            item->SetEditingMode(on, true);
}

void TFrameCanvas::CommitEdits()
{
    // A page is committed by its host: its items' nodes must still be there.
    if (!ParentItem && !NodesValid())
        return;
    TCommitPassMark pass;
    QPointer<TFrameCanvas> self(this);
    for (TFrameCanvas* item : std::vector<TFrameCanvas*>(SubItems)) {
        // An item's commit may run a command that drops the page's items.
        if (!self || !Node)
            return;
        if (std::find(SubItems.begin(), SubItems.end(), item) != SubItems.end())
            item->CommitEdits();
    }
    if (self)
        EditPending = false;
}

void TFrameCanvas::CommitPass()
{
    TCommitPassMark pass;
    CommitEdits();
}

bool TFrameCanvas::InCommitPass()
{
    return CommitPassDepth > 0;
}

void TFrameCanvas::Start()
{
    if (Busy || !Document)
        return;
    if (!ParentItem)
        RecordGeneration();
    LoadItems();
    // Hidden while it is rebuilt; shown again unless it was hidden before
    // (a page on a tab that is not showing, a page not yet put anywhere).
    const bool showAfter = !isHidden();
    hide();
    {
        TFlagOn busy(Busy);
        StartItem();
        RefreshItem(0);
        for (TFrameCanvas* item : std::vector<TFrameCanvas*>(SubItems))
            item->Start();
        if (InnerControl)
            InnerControl->show();
        ApplyRatios();
        AlignChildren(ItemContainer());
        if (showAfter)
            show();
    }
    EditPending = false;
}

void TFrameCanvas::Refresh(std::uint64_t stamp)
{
    if (Busy || !Document)
        return;
    if (!ParentItem && !NodesValid())
        return;
    {
        TFlagOn busy(Busy);
        RefreshItem(stamp);
    }
    for (TFrameCanvas* item : std::vector<TFrameCanvas*>(SubItems))
        item->Refresh(stamp);
}

void TFrameCanvas::LoadItems()
{
    ClearItems();
    if (!Node)
        return;
    LoadCommon();
    LoadProperties();
    std::vector<std::pair<TDbNode*, std::string>> children;
    {
        TGlobalLock lock;
        for (int i = 0; i < Node->Count(); ++i)
            if (TDbNode* child = Node->Items(i))
                children.emplace_back(child, child->Name());
    }
    for (const auto& [child, name] : children) {
        if (FindCanvasKind(name)) {
            if (Depth >= kMaxItemDepth) {
                DeepItemFound = true;
                continue;
            }
            if (TFrameCanvas* item = CreateCanvasItem(name, ItemContainer())) {
                item->Node = child;
                AddItem(item);
            }
        } else if (IsItemName(name)) {
            UnknownItemFound = true;
        }
    }
}

void TFrameCanvas::AddItem(TFrameCanvas* item)
{
    if (!item)
        return;
    if (!item->Node && Node) {
        // A new item: a node of its own with every property in it.
        {
            TGlobalLock lock;
            item->Node = Node->AddNode(item->ClassName(), std::string());
        }
        item->move(LastX - x(), LastY - y());
        item->LoadProperties();
        item->SaveProperties();
        item->SaveCommon();
    }
    item->SetDocument(Document, item->Node, IsEditing(), DesignAllowed);
    item->ParentItem = this;
    item->Depth = Depth + 1;
    QWidget* container = ItemContainer();
    if (item->parentWidget() != container)
        item->setParent(container);
    SubItems.push_back(item);
    item->show();
}

void TFrameCanvas::GetContentSize(int& width, int& height) const
{
    width = 0;
    height = 0;
    for (const TFrameCanvas* item : SubItems) {
        width = std::max(width, item->x() + item->width() + 2 * Border);
        height = std::max(height, item->y() + item->height() + 2 * Border);
    }
}

void TFrameCanvas::EditItem()
{
    if (!DesignAllowed || !IsEditing() || !Page()->NodesValid())
        return;
    SaveProperties();
    SaveCommon();
    QPointer<TFrameCanvas> self(this);
    if (const TItemEditor& editor = ItemEditor(); editor && Node)
        editor(Document, Node, SourceKind);
    if (!self || !Page()->NodesValid())
        return;
    LoadCommon();
    LoadProperties();
    Start();
}

TFrameCanvas* TFrameCanvas::TopItem(int levels)
{
    TFrameCanvas* item = this;
    for (int i = 0; i < levels && item->ParentItem; ++i)
        item = item->ParentItem;
    return item;
}

TFrameCanvas* TFrameCanvas::Page()
{
    TFrameCanvas* item = this;
    while (item->ParentItem)
        item = item->ParentItem;
    return item;
}

void TFrameCanvas::CommitTop()
{
    TopItem()->CommitPass();
}

void TFrameCanvas::RefreshAll()
{
    if (RefreshingAll)
        return;
    TFlagOn guard(RefreshingAll);
    if (!Page()->NodesValid())
        return;
    QPointer<TFrameCanvas> top(TopItem());
    CommitTop();
    if (top && Page()->NodesValid())
        top->Refresh(0);
}

void TFrameCanvas::Guarded(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        ShowError(e.what());
    } catch (...) {
        ShowError("Unknown error");
    }
}

namespace {

// Runs the command with the hourglass and the status text; a failure shows
// its reason. Touches nothing of the item: the command may free it.
void ExecuteCommand(TECU* document, const std::string& text)
{
    TWaitCursor wait;
    SetStatusText("Execute " + text);
    std::string error;
    if (!CanvasRunCommand(document, text, error))
        ShowError(error);
    RestoreStatusText();
}

} // namespace

void TFrameCanvas::RunEvent(const std::string& command)
{
    // A kind's commit or refresh that throws ends the event here, shown,
    // with the busy flag released by its guard.
    Guarded([&] { RunEventSteps(command); });
}

void TFrameCanvas::RunEventSteps(const std::string& command)
{
    if (!Document)
        return;
    const std::string text = Tag.empty() || command.empty() ? command : command + " " + Tag;
    QPointer<TFrameCanvas> self(this);

    if (InCommitPass()) {
        // An item writes its edits through a command while the page commits:
        // it runs now, under the flag of whoever runs the pass (or taking it
        // when it is free), and the pass goes on without a refresh.
        if (text.empty())
            return;
        const TBusyGuard busy;
        ExecuteCommand(Document, text);
        if (self)
            Page()->NodesValid();
        return;
    }

    const TBusyGuard busy;
    if (!busy.Taken() || !Page()->NodesValid())
        return;
    CommitTop();
    if (!self || !Page()->NodesValid())
        return;
    if (!text.empty()) {
        ExecuteCommand(Document, text);
        // The command (or the box) may have closed the window that showed
        // the item, or reloaded the database under it.
        if (!self || !Page()->NodesValid())
            return;
    }
    RefreshAll();
}

bool TFrameCanvas::CallScript(const std::string& command, cscript::Variant& result, std::string& error)
{
    result = cscript::Variant();
    if (!Document) {
        error = "No module";
        return false;
    }
    QPointer<TFrameCanvas> self(this);
    const bool ok = CanvasCallScript(Document, command, result, error);
    if (self)
        Page()->NodesValid();
    return ok;
}

void TFrameCanvas::DeleteItem()
{
    if (!ParentItem || FDeleting)
        return;
    TFrameCanvas* page = Page();
    if (!page->NodesValid())
        return;
    FDeleting = true;
    if (Node) {
        TGlobalLock lock;
        Node->Delete();
    }
    Node = nullptr;
    // The page's own delete frees only nodes it no longer holds.
    page->RecordGeneration();
    auto& siblings = ParentItem->SubItems;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    hide();
    // The tab a container made for the item goes now; the item itself goes
    // from the event loop, as its own popup may still be running.
    QWidget* parent = parentWidget();
    if (TTabSheet::IsTabSheet(parent)) {
        setParent(ParentItem);
        hide();
        delete parent;
    }
    ParentItem = nullptr;
    deleteLater();
}

// ---- Freed nodes -------------------------------------------------------------------

void TFrameCanvas::RecordGeneration()
{
    FGeneration = Document ? Document->StructureGeneration() : 0;
}

bool TFrameCanvas::NodesValid()
{
    if (ParentItem)
        return Page()->NodesValid();
    if (!Document)
        return !Node;
    if (Document->StructureGeneration() == FGeneration)
        return true;
    DropNodes();
    // Empty now: nothing of it can be lost again until it is bound anew.
    RecordGeneration();
    emit NodesLost();
    return false;
}

void TFrameCanvas::DropNodes()
{
    Node = nullptr;
    BoundVar = nullptr;
    BoundIndex = 0;
    std::vector<TFrameCanvas*> items;
    items.swap(SubItems);
    for (TFrameCanvas* item : items) {
        item->DropNodes();
        item->Document = nullptr;
        item->ParentItem = nullptr;
        item->hide();
        // Freed from the event loop: one of them may be running the command
        // that reloaded the database.
        item->deleteLater();
    }
    EditPending = false;
    GrabMode = GrabNone;
}
