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

int CanvasNameCounter = 0;
bool UnknownItemFound = false;

const QColor TFrameCanvas::ColorHoveredParent(0, 128, 128);
const QColor TFrameCanvas::ColorHovered(128, 128, 0);

namespace {

constexpr const char* kItemPrefix = "TFrameCanvas";
constexpr std::size_t kItemPrefixLength = 12;

// Coordinates beyond this are taken as this (a stored ratio of 1E30 must not
// overflow an integer).
constexpr double kMaxCoordinate = 1000000.0;

TFrameCanvas::TItemEditor& ItemEditor()
{
    static TFrameCanvas::TItemEditor editor;
    return editor;
}

// Sets a flag for the lifetime of the guard.
class TFlagOn {
public:
    explicit TFlagOn(bool& flag) : FFlag(flag) { FFlag = true; }
    ~TFlagOn() { FFlag = false; }
    TFlagOn(const TFlagOn&) = delete;
    TFlagOn& operator=(const TFlagOn&) = delete;

private:
    bool& FFlag;
};

QString MenuText(const std::string& text)
{
    QString s = ToQt(text);
    s.replace(QLatin1Char('&'), QLatin1String("&&"));
    return s;
}

bool IsLoudSource(std::uint8_t kind)
{
    return kind == 3 || kind == 5 || kind == 7 || kind == 8;
}

// A mouse move reaches the item once from the control under the mouse and
// again when that control passes it on to its parent; the second is dropped.
struct TLastMove {
    bool Valid = false;
    quint64 Timestamp = 0;
    QPointF Global;
    Qt::MouseButtons Buttons;
};

TLastMove& LastMove()
{
    static TLastMove last;
    return last;
}

} // namespace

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
        PopupMenuPopup();
        const auto actions = FPopup->actions();
        const bool any = std::any_of(actions.begin(), actions.end(),
                                     [](const QAction* a) { return a->isVisible() && !a->isSeparator(); });
        if (any)
            FPopup->popup(mapToGlobal(pos));
    });
    FColor = ColorNormal();
    BuildPopup();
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
        auto& siblings = ParentItem->Items;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

std::string TFrameCanvas::ClassName() const
{
    return metaObject()->className();
}

// ---- Popup ------------------------------------------------------------------

void TFrameCanvas::BuildPopup()
{
    FPopup = new QMenu(this);
    FAddMenu = new QMenu(QStringLiteral("Add"), FPopup);
    FAddAction = FPopup->addMenu(FAddMenu);

    auto* deleteMenu = new QMenu(QStringLiteral("Delete"), FPopup);
    FDeleteOkAction = deleteMenu->addAction(QStringLiteral("Ok"));
    FDeleteAction = FPopup->addMenu(deleteMenu);
    connect(FDeleteOkAction, &QAction::triggered, this, [this] { Delete1Click(); });

    auto* convertMenu = new QMenu(QStringLiteral("Convert pos/size"), FPopup);
    FRatioAction = convertMenu->addAction(QStringLiteral("Ratio"));
    FAbsoluteAction = convertMenu->addAction(QStringLiteral("Absolute"));
    FConvertAction = FPopup->addMenu(convertMenu);
    connect(FRatioAction, &QAction::triggered, this, [this] { Ratio1Click(); });
    connect(FAbsoluteAction, &QAction::triggered, this, [this] { Absolute1Click(); });

    FSeparator1 = FPopup->addSeparator();
    FCopyAction = FPopup->addAction(QStringLiteral("Copy"));
    FCutAction = FPopup->addAction(QStringLiteral("Cut"));
    FPasteAction = FPopup->addAction(QStringLiteral("Paste"));
    FSeparator2 = FPopup->addSeparator();
    FEditingModeAction = FPopup->addAction(QStringLiteral("Editing Mode"));
    FEditingModeAction->setCheckable(true);
    FEditAction = FPopup->addAction(QStringLiteral("Edit..."));
    connect(FCopyAction, &QAction::triggered, this, [this] { Copy1Click(); });
    connect(FCutAction, &QAction::triggered, this, [this] { Cut1Click(); });
    connect(FPasteAction, &QAction::triggered, this, [this] { Paste1Click(); });
    // The check mark is set by SetEditingMode, not by the click itself.
    connect(FEditingModeAction, &QAction::triggered, this, [this] {
        FEditingModeAction->setChecked(!FEditingModeAction->isChecked());
        EditingMode1Click();
    });
    connect(FEditAction, &QAction::triggered, this, [this] { Edit1Click(); });
}

void TFrameCanvas::FillAddMenu()
{
    // Built anew for every popup (kinds may have registered meanwhile); the
    // group menus of the last one go with their entries.
    FAddMenu->clear();
    qDeleteAll(FAddMenu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly));
    std::map<std::string, QMenu*> menus;
    for (const char* group : {"Standard", "Custom", "Graphic", "Meters", "Cursor"})
        menus[group] = FAddMenu->addMenu(QString::fromLatin1(group));
    for (const TCanvasKind& kind : CanvasKinds()) {
        // "Custom/Obsolete": the sub-menu "Obsolete" of "Custom".
        QMenu* menu = FAddMenu;
        std::string path;
        std::size_t start = 0;
        while (start <= kind.Group.size()) {
            const std::size_t slash = kind.Group.find('/', start);
            const std::string part =
                kind.Group.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            if (!part.empty()) {
                path += "/" + part;
                auto it = menus.find(path.substr(1));
                if (it == menus.end())
                    it = menus.emplace(path.substr(1), menu->addMenu(MenuText(part))).first;
                menu = it->second;
            }
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
        if (kind.Caption == "-" && !kind.Create) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(MenuText(kind.Caption));
        connect(action, &QAction::triggered, this, [this, name = kind.ClassName] { AddKindClick(name); });
    }
}

void TFrameCanvas::PopupMenuPopup()
{
    GrabMode = GrabNone;
    FillAddMenu();
    const bool design = DesignAllowed && IsEditing();
    for (QAction* a : {FAddAction, FDeleteAction, FConvertAction, FEditAction, FSeparator1, FSeparator2, FCopyAction,
                       FCutAction, FPasteAction})
        a->setVisible(design);
    FEditingModeAction->setVisible(DesignAllowed);
    const bool hasNode = Node != nullptr;
    for (QAction* a : {FAddAction, FEditAction, FEditingModeAction, FCopyAction, FPasteAction})
        a->setEnabled(hasNode);
    // Cutting deletes: like "Delete", only below a parent item (a page
    // belongs to its host).
    FCutAction->setEnabled(hasNode && ParentItem);
    FDeleteAction->setEnabled(ParentItem != nullptr);
}

void TFrameCanvas::Edit1Click()
{
    EditItem();
}

void TFrameCanvas::Delete1Click()
{
    DeleteItem();
}

void TFrameCanvas::Copy1Click()
{
    if (!Node)
        return;
    TGlobalLock lock;
    CopyNodeToClipboard(Node);
}

void TFrameCanvas::Cut1Click()
{
    if (!Node || !ParentItem)
        return;
    Copy1Click();
    DeleteItem();
}

void TFrameCanvas::Paste1Click()
{
    if (!Node)
        return;
    // Text that holds no node gives an empty node, which no kind reads.
    std::unique_ptr<TDbNode> node(NodeFromClipboard());
    if (!node)
        return;
    node->WriteString("Left", std::to_string(LastX - x()), true);
    node->WriteString("Top", std::to_string(LastY - y()), true);
    {
        TGlobalLock lock;
        Node->Add(node.release());
    }
    Start();
}

void TFrameCanvas::EditingMode1Click()
{
    SetEditingMode(!IsEditing() && DesignAllowed, true);
}

void TFrameCanvas::Ratio1Click()
{
    if (!ParentItem)
        return;
    const int areaW = ParentItem->width() - 2 * Border;
    const int areaH = ParentItem->height() - 2 * Border;
    // An axis without room keeps its pixels.
    WidthRatio = areaW > 0 ? static_cast<float>(width() * 100.0 / areaW) : 0.0f;
    HeightRatio = areaH > 0 ? static_cast<float>(height() * 100.0 / areaH) : 0.0f;
    LeftRatio = areaW > 0 ? static_cast<float>(x() * 100.0 / areaW) : 0.0f;
    TopRatio = areaH > 0 ? static_cast<float>(y() * 100.0 / areaH) : 0.0f;
    SaveCommon();
}

void TFrameCanvas::Absolute1Click()
{
    if (!ParentItem)
        return;
    WidthRatio = HeightRatio = LeftRatio = TopRatio = 0.0f;
    SaveCommon();
}

TFrameCanvas* TFrameCanvas::AddKindClick(const std::string& className)
{
    if (!Node)
        return nullptr;
    TFrameCanvas* item = CreateCanvasItem(className, ItemContainer());
    if (!item)
        return nullptr;
    AddItem(item);
    return item;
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
}

void TFrameCanvas::ClearItems()
{
    Busy = true;
    std::vector<TFrameCanvas*> items;
    items.swap(Items);
    for (TFrameCanvas* item : items)
        delete item;
    Items.clear();
    GrabMode = GrabNone;
    EditPending = false;
    Busy = false;
}

bool TFrameCanvas::IsEditing() const
{
    return FEditingModeAction->isChecked();
}

void TFrameCanvas::SetEditingMode(bool on, bool recurse)
{
    FEditingModeAction->setChecked(on);
    if (Node)
        Editable = !on;
    SetColor(on ? ColorEditing() : ColorNormal());
    if (recurse)
        for (TFrameCanvas* item : std::vector<TFrameCanvas*>(Items))
            item->SetEditingMode(on, true);
}

void TFrameCanvas::CommitEdits()
{
    for (TFrameCanvas* item : std::vector<TFrameCanvas*>(Items))
        item->CommitEdits();
    EditPending = false;
}

void TFrameCanvas::Start()
{
    if (Busy || !Document)
        return;
    LoadItems();
    // Hidden while it is rebuilt; shown again unless it was hidden before
    // (a page on a tab that is not showing, a page not yet put anywhere).
    const bool showAfter = !isHidden();
    hide();
    {
        TFlagOn busy(Busy);
        StartItem();
        RefreshItem(0);
        for (TFrameCanvas* item : std::vector<TFrameCanvas*>(Items))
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
    {
        TFlagOn busy(Busy);
        RefreshItem(stamp);
    }
    for (TFrameCanvas* item : std::vector<TFrameCanvas*>(Items))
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
            if (TFrameCanvas* item = CreateCanvasItem(name, ItemContainer())) {
                item->Node = child;
                AddItem(item);
            }
        } else if (name.compare(0, kItemPrefixLength, kItemPrefix) == 0) {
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
    QWidget* container = ItemContainer();
    if (item->parentWidget() != container)
        item->setParent(container);
    Items.push_back(item);
    item->show();
}

void TFrameCanvas::LoadCommon()
{
    if (Node) {
        if (ParentItem) {
            Align = AlignFromText(ReadText("Align", std::string()));
            if (Align != alClient) {
                TopRatio = static_cast<float>(ReadReal("TopRatio", 0.0f));
                LeftRatio = static_cast<float>(ReadReal("LeftRatio", 0.0f));
                WidthRatio = static_cast<float>(ReadReal("WidthRatio", 0.0f));
                HeightRatio = static_cast<float>(ReadReal("HeightRatio", 0.0f));
                int top = y(), left = x(), w = width(), h = height();
                if (static_cast<double>(TopRatio) < 0.1)
                    top = ReadInt("Top", top);
                if (static_cast<double>(LeftRatio) < 0.1)
                    left = ReadInt("Left", left);
                if (static_cast<double>(WidthRatio) < 0.1)
                    w = ReadInt("Width", w);
                if (static_cast<double>(HeightRatio) < 0.1)
                    h = ReadInt("Height", h);
                top = std::clamp(top, 0, static_cast<int>(kMaxCoordinate));
                left = std::clamp(left, 0, static_cast<int>(kMaxCoordinate));
                w = w < 5 ? 0 : std::min(w, QWIDGETSIZE_MAX);
                h = h < 5 ? 0 : std::min(h, QWIDGETSIZE_MAX);
                // The minimum size of the kind applies.
                setGeometry(left, top, std::max(w, minimumWidth()), std::max(h, minimumHeight()));
            } else {
                // Docked to the whole area: stored positions and ratios do
                // not apply.
                TopRatio = LeftRatio = WidthRatio = HeightRatio = 0.0f;
            }
            if (parentWidget())
                AlignChildren(parentWidget());
        }
        Source = ReadText("Source", std::string());
        BindSource();
        Editable = !IsEditing();
        Tag = ReadText("Tag", std::string());
    }
    FrameResize();
}

void TFrameCanvas::SaveCommon()
{
    if (width() < 2 || height() < 2)
        resize(std::max(width(), 2), std::max(height(), 2));
    if (!Node)
        return;
    TGlobalLock lock;
    WriteInt("Left", x());
    WriteInt("Top", y());
    WriteInt("Width", width());
    WriteInt("Height", height());
    WriteText("Tag", Tag);
    WriteReal("TopRatio", TopRatio);
    WriteReal("LeftRatio", LeftRatio);
    WriteReal("HeightRatio", HeightRatio);
    WriteReal("WidthRatio", WidthRatio);
    WriteText("Align", AlignText(Align));
    WriteText("Source", Source);
}

void TFrameCanvas::LoadProperties()
{
    TabCaption = ReadText("TabCaption", std::string());
    if (TabCaption.empty())
        TabCaption = "Canvas";
    ShowTabCaption();
}

void TFrameCanvas::SaveProperties()
{
    WriteText("TabCaption", TabCaption);
}

void TFrameCanvas::ShowTabCaption()
{
    const QString caption = MenuText(TabCaption);
    QWidget* parent = parentWidget();
    TTabSheet* sheet = nullptr;
    if (TTabSheet::IsTabSheet(parent))
        sheet = static_cast<TTabSheet*>(parent);
    else if (parent && TTabSheet::IsTabSheet(parent->parentWidget()))
        sheet = static_cast<TTabSheet*>(parent->parentWidget());
    if (sheet) {
        if (QTabWidget* tabs = sheet->PageControl())
            tabs->setTabText(tabs->indexOf(sheet), caption);
        return;
    }
    // A host that shows the page (or the widget around it) as a tab.
    for (QWidget* page : {static_cast<QWidget*>(this), parent}) {
        if (!page)
            continue;
        for (QWidget* w = page->parentWidget(); w; w = w->parentWidget()) {
            if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
                if (const int index = tabs->indexOf(page); index >= 0) {
                    tabs->setTabText(index, caption);
                    return;
                }
                break;
            }
        }
    }
    // The page viewer's window.
    if (auto* dialog = qobject_cast<QDialog*>(window()); dialog && static_cast<QWidget*>(dialog) != this)
        dialog->setWindowTitle(ToQt(TabCaption));
}

void TFrameCanvas::BindSource()
{
    BoundVar = nullptr;
    BoundIndex = 0;
    if (!Document || Source.empty())
        return;
    if (IsLoudSource(SourceKind)) {
        Document->FindVar(Source, BoundVar, BoundIndex);
        return;
    }
    // A service, file, table or map is no variable: that is no miss to record.
    const bool quiet = Document->Quiet.exchange(true);
    Document->FindVar(Source, BoundVar, BoundIndex);
    Document->Quiet = quiet;
}

void TFrameCanvas::GetContentSize(int& width, int& height) const
{
    width = 0;
    height = 0;
    for (const TFrameCanvas* item : Items) {
        width = std::max(width, item->x() + item->width() + 2 * Border);
        height = std::max(height, item->y() + item->height() + 2 * Border);
    }
}

void TFrameCanvas::EditItem()
{
    if (!DesignAllowed || !IsEditing())
        return;
    SaveProperties();
    SaveCommon();
    QPointer<TFrameCanvas> self(this);
    if (const TItemEditor& editor = ItemEditor(); editor && Node)
        editor(Document, Node, SourceKind);
    if (!self)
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

void TFrameCanvas::CommitTop()
{
    TopItem()->CommitEdits();
}

void TFrameCanvas::RefreshAll()
{
    if (RefreshingAll)
        return;
    TFlagOn guard(RefreshingAll);
    CommitTop();
    TopItem()->Refresh(0);
}

void TFrameCanvas::RunEvent(const std::string& command)
{
    if (!Document)
        return;
    // Without the shell (no global lock object) there is nothing to wait for.
    TThreadSafe* threadSafe = GlobalThreadSafe;
    if (threadSafe && !threadSafe->BeginBusy(false))
        return;
    struct TEndBusy {
        TThreadSafe* ThreadSafe;
        ~TEndBusy()
        {
            if (ThreadSafe)
                ThreadSafe->EndBusy();
        }
    } endBusy{threadSafe};

    QPointer<TFrameCanvas> self(this);
    CommitTop();
    if (!command.empty()) {
        std::string text = command;
        if (!Tag.empty())
            text += " " + Tag;
        TECU* document = Document;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        SetStatusText("Execute " + text);
        bool ok = false;
        try {
            ok = document->RunCommand(text);
        } catch (const std::exception& e) {
            document->SetErrorText(e.what());
        }
        if (!ok)
            ShowError(document->ErrorText());
        RestoreStatusText();
        QApplication::restoreOverrideCursor();
        // The command may have closed the window that showed the item.
        if (!self)
            return;
    }
    RefreshAll();
}

void TFrameCanvas::DeleteItem()
{
    if (!ParentItem || FDeleting)
        return;
    FDeleting = true;
    if (Node) {
        TGlobalLock lock;
        Node->Delete();
    }
    Node = nullptr;
    auto& siblings = ParentItem->Items;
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

// ---- Layout ------------------------------------------------------------------------

QWidget* TFrameCanvas::ItemContainer() const
{
    if (InnerControl && InnerWindowed)
        return InnerControl;
    return const_cast<TFrameCanvas*>(this);
}

void TFrameCanvas::FrameResize()
{
    if (InnerControl)
        InnerControl->setGeometry(Border, Border, std::max(0, width() - 2 * Border),
                                  std::max(0, height() - 2 * Border));
    ApplyRatios();
    AlignChildren(ItemContainer());
}

void TFrameCanvas::ApplyRatios()
{
    const int areaW = width() - 2 * Border;
    const int areaH = height() - 2 * Border;
    // The target in pixels, as a 32-bit value; the coordinate moves only when
    // it is 3 pixels or more away from it.
    auto fit = [](float ratio, int area, int& value) {
        if (static_cast<double>(ratio) <= 0.1)
            return;
        const float target = static_cast<float>(static_cast<double>(ratio) * area * 0.01);
        const double bounded = std::clamp(static_cast<double>(target), -kMaxCoordinate, kMaxCoordinate);
        if (std::abs(std::trunc(value - bounded)) >= 3.0)
            value = static_cast<int>(std::trunc(bounded));
    };
    for (TFrameCanvas* item : Items) {
        if (item->Transparent)
            item->update();
        int left = item->x(), top = item->y(), w = item->width(), h = item->height();
        fit(item->WidthRatio, areaW, w);
        fit(item->HeightRatio, areaH, h);
        fit(item->LeftRatio, areaW, left);
        fit(item->TopRatio, areaH, top);
        const QRect target(left, top, std::max(0, w), std::max(0, h));
        if (target != item->geometry())
            item->setGeometry(target);
    }
}

void TFrameCanvas::AlignChildren(QWidget* container)
{
    if (!container)
        return;
    std::vector<TFrameCanvas*> docked;
    for (QObject* child : container->children())
        if (auto* item = qobject_cast<TFrameCanvas*>(child); item && item->Align != alNone && !item->FDeleting)
            docked.push_back(item);
    if (docked.empty())
        return;
    int left = 0, top = 0, right = container->width(), bottom = container->height();
    auto place = [](TFrameCanvas* item, int l, int t, int w, int h) {
        const QRect r(l, t, std::max(0, w), std::max(0, h));
        if (item->geometry() != r)
            item->setGeometry(r);
    };
    for (TAlign align : {alTop, alBottom, alLeft, alRight, alClient}) {
        for (TFrameCanvas* item : docked) {
            if (item->Align != align)
                continue;
            switch (align) {
            case alTop:
                place(item, left, top, right - left, item->height());
                top += item->height();
                break;
            case alBottom:
                place(item, left, bottom - item->height(), right - left, item->height());
                bottom -= item->height();
                break;
            case alLeft:
                place(item, left, top, item->width(), bottom - top);
                left += item->width();
                break;
            case alRight:
                place(item, right - item->width(), top, item->width(), bottom - top);
                right -= item->width();
                break;
            default:
                place(item, left, top, right - left, bottom - top);
                break;
            }
        }
    }
}

QColor TFrameCanvas::Color() const
{
    return FColor;
}

void TFrameCanvas::SetColor(const QColor& color)
{
    if (FColor == color)
        return;
    FColor = color;
    update();
}

void TFrameCanvas::paintEvent(QPaintEvent* event)
{
    if (!Transparent || IsEditing()) {
        QPainter painter(this);
        painter.fillRect(rect(), FColor);
    }
    QFrame::paintEvent(event);
}

void TFrameCanvas::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    FrameResize();
}

void TFrameCanvas::SetInnerControl(QWidget* control)
{
    InnerControl = control;
    if (!control)
        return;
    if (control->parentWidget() != this)
        control->setParent(this);
    WatchControl(control);
    FrameResize();
    control->show();
}

void TFrameCanvas::WatchControl(QWidget* control)
{
    if (!control)
        return;
    control->installEventFilter(this);
    for (QWidget* part : control->findChildren<QWidget*>())
        if (!qobject_cast<TFrameCanvas*>(part) && !part->isWindow())
            part->installEventFilter(this);
}

bool TFrameCanvas::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget) {
        if (event->type() == QEvent::MouseMove) {
            HandleMouseMove(widget, static_cast<QMouseEvent*>(event));
        } else if (event->type() == QEvent::MouseButtonDblClick && DoubleClickEdits && DesignAllowed &&
                   IsEditing()) {
            EditItem();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void TFrameCanvas::mouseMoveEvent(QMouseEvent* event)
{
    HandleMouseMove(this, event);
    event->accept();
}

void TFrameCanvas::HandleMouseMove(QWidget* sender, QMouseEvent* event)
{
    TLastMove& last = LastMove();
    if (event->timestamp() != 0) {
        if (last.Valid && last.Timestamp == event->timestamp() && last.Global == event->globalPosition() &&
            last.Buttons == event->buttons())
            return;
        last = {true, event->timestamp(), event->globalPosition(), event->buttons()};
    }
    const QPoint pos = event->position().toPoint();
    FrameMouseMove(sender, event->buttons(), pos.x(), pos.y());
}

// ---- Design mode ---------------------------------------------------------------------

void TFrameCanvas::FrameMouseMove(QWidget* sender, Qt::MouseButtons shift, int x, int y)
{
    TFrameCanvas* item = nullptr;
    for (QWidget* w = sender; w && !item; w = w->parentWidget())
        item = qobject_cast<TFrameCanvas*>(w);
    if (!item)
        return;
    TFrameCanvas* top = item;
    while (top->ParentItem)
        top = top->ParentItem;
    QPoint p(x, y);
    for (QWidget* w = sender; w && w != top; w = w->parentWidget())
        p += w->pos();
    top->MouseMoveDesign(shift, p.x(), p.y());
}

QPoint TFrameCanvas::PosInParentItem() const
{
    QPoint p;
    for (const QWidget* w = this; w && w != ParentItem; w = w->parentWidget())
        p += w->pos();
    return p;
}

void TFrameCanvas::ApplyCursor(std::int16_t code)
{
    if (code == FCursorCode)
        return;
    FCursorCode = code;
    switch (code) {
    case CursorSizeWE:
        setCursor(Qt::SizeHorCursor);
        break;
    case CursorSizeNS:
        setCursor(Qt::SizeVerCursor);
        break;
    case CursorHandPoint:
        setCursor(Qt::PointingHandCursor);
        break;
    default:
        setCursor(Qt::ArrowCursor);
        break;
    }
}

bool TFrameCanvas::MouseMoveDesign(Qt::MouseButtons shift, int x, int y)
{
    const bool active = ParentItem && DesignAllowed && IsEditing() && x >= 0;
    const QPoint origin = ParentItem ? PosInParentItem() : QPoint();
    const int lx = x - origin.x();
    const int ly = y - origin.y();
    MouseInside = lx >= 0 && lx < width() && ly >= 0 && ly < height();
    ChildHovered = false;

    // Items on a tab that is not showing are left as they are.
    if (QWidget* parent = parentWidget();
        TTabSheet::IsTabSheet(parent) && !static_cast<TTabSheet*>(parent)->IsActivePage())
        return false;

    for (TFrameCanvas* item : std::vector<TFrameCanvas*>(Items))
        if (item->MouseMoveDesign(shift, lx, ly))
            ChildHovered = true;

    QColor color;
    if (active && MouseInside)
        color = ChildHovered ? ColorHoveredParent : ColorHovered;
    else
        color = IsEditing() ? ColorEditing() : ColorNormal();
    if (color != FColor) {
        SetColor(color);
        for (TFrameCanvas* item : Items)
            if (item->Transparent)
                item->update();
    }

    const bool left = shift.testFlag(Qt::LeftButton);
    const bool right = shift.testFlag(Qt::RightButton);
    if (!active || (right && !left)) {
        GrabMode = GrabNone;
    } else if (left) {
        // A drag keeps its mode, also outside the item.
    } else if (!MouseInside || ChildHovered) {
        GrabMode = GrabNone;
    } else if (width() - lx <= 2 * Border) {
        GrabMode = GrabRight;
    } else if (lx < Border) {
        GrabMode = GrabLeft;
    } else if (height() - ly <= 2 * Border) {
        GrabMode = GrabBottom;
    } else if (ly < Border) {
        GrabMode = GrabTop;
    } else {
        GrabMode = GrabMove;
    }

    if (GrabMode == GrabLeft || GrabMode == GrabRight)
        ApplyCursor(CursorSizeWE);
    else if (GrabMode == GrabTop || GrabMode == GrabBottom)
        ApplyCursor(CursorSizeNS);
    else
        ApplyCursor(DesignCursor);

    if (active && left) {
        const int dx = x - LastX;
        const int dy = y - LastY;
        int l = this->x(), t = this->y(), w = width(), h = height();
        switch (GrabMode) {
        case GrabMove:
            l += dx;
            t += dy;
            break;
        case GrabLeft:
            l += dx;
            w -= dx;
            break;
        case GrabRight:
            w += dx;
            break;
        case GrabTop:
            t += dy;
            h -= dy;
            break;
        case GrabBottom:
            h += dy;
            break;
        default:
            break;
        }
        if (GrabMode != GrabNone) {
            setGeometry(l, t, std::max({0, w, minimumWidth()}), std::max({0, h, minimumHeight()}));
            if (Align != alNone)
                AlignChildren(parentWidget());
        }
        // Every step of a drag is stored.
        SaveProperties();
        SaveCommon();
    }

    LastX = x;
    LastY = y;
    return MouseInside;
}

// ---- Property values -------------------------------------------------------------------

std::string TFrameCanvas::ReadText(const std::string& name, const std::string& def) const
{
    if (!Node)
        return def;
    TGlobalLock lock;
    return Node->ReadString(name, def);
}

int TFrameCanvas::ReadInt(const std::string& name, int def) const
{
    if (!Node)
        return def;
    TGlobalLock lock;
    return Node->ReadInteger(name, def);
}

double TFrameCanvas::ReadReal(const std::string& name, float def) const
{
    if (!Node)
        return def;
    TGlobalLock lock;
    return Node->ReadFloat(name, def);
}

bool TFrameCanvas::ReadBoolean(const std::string& name, bool def) const
{
    if (!Node)
        return def;
    TGlobalLock lock;
    return Node->ReadBool(name, def);
}

std::uint32_t TFrameCanvas::ReadColor(const std::string& name, std::uint32_t def) const
{
    const std::string text = ReadText(name, std::string());
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::uint32_t value = 0;
        const char* first = text.data() + 2;
        const char* end = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars(first, end, value, 16);
        return ec == std::errc() && ptr == end ? value : def;
    }
    std::int64_t value = 0;
    if (TryStrToInt64(text, value) && value >= INT32_MIN && value <= UINT32_MAX)
        return static_cast<std::uint32_t>(value);
    return def;
}

void TFrameCanvas::WriteText(const std::string& name, const std::string& value)
{
    if (!Node)
        return;
    TGlobalLock lock;
    Node->WriteString(name, value, true);
}

void TFrameCanvas::WriteInt(const std::string& name, int value)
{
    WriteText(name, std::to_string(value));
}

void TFrameCanvas::WriteReal(const std::string& name, double value)
{
    WriteText(name, FloatToStr(value));
}

void TFrameCanvas::WriteBoolean(const std::string& name, bool value)
{
    WriteText(name, value ? "true" : "false");
}

void TFrameCanvas::WriteColor(const std::string& name, std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(value));
    WriteText(name, text);
}

std::string TFrameCanvas::AlignText(TAlign align)
{
    switch (align) {
    case alTop:
        return "alTop";
    case alBottom:
        return "alBottom";
    case alLeft:
        return "alLeft";
    case alRight:
        return "alRight";
    case alClient:
        return "alClient";
    default:
        return "alNone";
    }
}

TAlign TFrameCanvas::AlignFromText(const std::string& text)
{
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    if (lower == "alclient")
        return alClient;
    if (lower == "alleft")
        return alLeft;
    if (lower == "alright")
        return alRight;
    if (lower == "altop")
        return alTop;
    if (lower == "albottom")
        return alBottom;
    return alNone;
}
