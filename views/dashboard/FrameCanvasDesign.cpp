/*
 * Builds the design-time popup of a canvas item and turns mouse moves into hover colours, cursors
 * and drag edits. BuildPopup creates the menu once, and PopupMenuPopup refills "Add" through
 * FillAddMenu each time it opens, then shows and enables actions by design permission, editing
 * mode, node and parent item. Every "Add" entry ends in AddKindClick, which creates the named kind
 * inside ItemContainer and attaches it with AddItem. FrameMouseMove maps a move on any inner
 * widget into the coordinates of the root item, and MouseMoveDesign then passes it down the item
 * tree. On each call MouseMoveDesign also updates LastX and LastY, which Paste1Click reads.
 */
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

// ---- Popup ------------------------------------------------------------------

void TFrameCanvas::BuildPopup()
{
    // Parented to the item, so Qt deletes the menu and all its sub-menus with it.
    FPopup = new QMenu(this);
    FAddMenu = new QMenu(QStringLiteral("Add"), FPopup);
    // FAddAction is the menu's entry for the sub-menu; PopupMenuPopup shows, hides, enables and
    // disables it as a whole.
    FAddAction = FPopup->addMenu(FAddMenu);

    auto* deleteMenu = new QMenu(QStringLiteral("Delete"), FPopup);
    // Delete sits one level down: only its "Ok" entry deletes, so a single click on "Delete"
    // removes nothing.
    FDeleteOkAction = deleteMenu->addAction(QStringLiteral("Ok"));
    FDeleteAction = FPopup->addMenu(deleteMenu);
    connect(FDeleteOkAction, &QAction::triggered, this, [this] { Guarded([this] { Delete1Click(); }); });

    auto* convertMenu = new QMenu(QStringLiteral("Convert pos/size"), FPopup);
    FRatioAction = convertMenu->addAction(QStringLiteral("Ratio"));
    FAbsoluteAction = convertMenu->addAction(QStringLiteral("Absolute"));
    FConvertAction = FPopup->addMenu(convertMenu);
    connect(FRatioAction, &QAction::triggered, this, [this] { Guarded([this] { Ratio1Click(); }); });
    connect(FAbsoluteAction, &QAction::triggered, this, [this] { Guarded([this] { Absolute1Click(); }); });

    FSeparator1 = FPopup->addSeparator();
    FCopyAction = FPopup->addAction(QStringLiteral("Copy"));
    FCutAction = FPopup->addAction(QStringLiteral("Cut"));
    FPasteAction = FPopup->addAction(QStringLiteral("Paste"));
    FSeparator2 = FPopup->addSeparator();
    FEditingModeAction = FPopup->addAction(QStringLiteral("Editing Mode"));
    FEditingModeAction->setCheckable(true);
    FEditingModeAction->setChecked(FEditing);
    FEditAction = FPopup->addAction(QStringLiteral("Edit..."));
    connect(FCopyAction, &QAction::triggered, this, [this] { Guarded([this] { Copy1Click(); }); });
    connect(FCutAction, &QAction::triggered, this, [this] { Guarded([this] { Cut1Click(); }); });
    connect(FPasteAction, &QAction::triggered, this, [this] { Guarded([this] { Paste1Click(); }); });
    // The check mark is set by SetEditingMode, not by the click itself.
    connect(FEditingModeAction, &QAction::triggered, this, [this] {
        // Qt flips a checkable action's state before it emits triggered; this line undoes that
        // flip before the handler runs.
        FEditingModeAction->setChecked(!FEditingModeAction->isChecked());
        Guarded([this] { EditingMode1Click(); });
    });
    connect(FEditAction, &QAction::triggered, this, [this] { Guarded([this] { Edit1Click(); }); });
}

namespace {

// The "Add" menu of the product, in menu order: group, entry, kind, handler.
struct TAddEntry {
    // A path of menu names joined by '/', resolved by menuOf in FillAddMenu.
    const char* Group;
    const char* Caption;
    const char* ClassName;
    // Null marks a separator row; FillAddMenu tests this field, not the caption.
    void (TFrameCanvas::*Handler)();
};

// Row order is menu order within each group; the fixed handler methods below must name the same
// class as their row.
const TAddEntry kAddEntries[] = {
    {"Standard", "GroupBox", "TFrameCanvasGroupBox", &TFrameCanvas::GroupBox1Click},
    {"Standard", "Label", "TFrameCanvasLabel", &TFrameCanvas::Label1Click},
    {"Standard", "PageControl", "TFrameCanvasPageControl", &TFrameCanvas::PageControl1Click},
    {"Standard", "Panel", "TFrameCanvasPanel", &TFrameCanvas::Panel1Click},
    {"Standard", "-", nullptr, nullptr},
    {"Standard", "Button", "TFrameCanvasButton", &TFrameCanvas::AddButtonClick},
    {"Standard", "Edit", "TFrameCanvasEdit", &TFrameCanvas::Edit2Click},
    {"Standard", "CheckBox", "TFrameCanvasCheckBox", &TFrameCanvas::CheckBox1Click},
    {"Standard", "ComboBox", "TFrameCanvasComboBox", &TFrameCanvas::ComboBox1Click},
    {"Standard", "RadioGroup", "TFrameCanvasRadioGroup", &TFrameCanvas::RadioGroup1Click},
    {"Standard", "SpinEdit", "TFrameCanvasSpinEdit", &TFrameCanvas::SpinEdit1Click},
    {"Custom", "Tree Values", "TFrameCanvasTree", &TFrameCanvas::TreeValues1Click},
    {"Custom", "Item Array (Orlix 3.0.2.10)", "TFrameCanvasItemArray", &TFrameCanvas::ItemArray1Click},
    {"Custom", "Table", "TFrameCanvasTable", &TFrameCanvas::Table1Click},
    {"Custom/Obsolete", "Items Values (Orlix 3.0.2.6)", "TFrameCanvasItemsValues",
     &TFrameCanvas::ItemsListValues1Click},
    {"Custom/Obsolete", "HArray", "TFrameCanvasHArray", &TFrameCanvas::HArray1Click},
    {"Custom/Obsolete", "Items List", "TFrameCanvasItemsList", &TFrameCanvas::ItemsList1Click},
    {"Graphic", "Image", "TFrameCanvasImage", &TFrameCanvas::Image1Click},
    {"Graphic", "HotSpot", "TFrameCanvasHotSpot", &TFrameCanvas::HotSpot1Click},
    {"Graphic", "Chart", "TFrameCanvasChart", &TFrameCanvas::AddChartClick},
    {"Graphic", "LED", "TFrameCanvasLED", &TFrameCanvas::AddLEDClick},
    {"Meters", "Compass", "TFrameCanvasCompass", &TFrameCanvas::Compass1Click},
    {"Meters", "Gauge270", "TFrameCanvasGauge270", &TFrameCanvas::AddGauge270Click},
    {"Meters", "Bar", "TFrameCanvasBar", &TFrameCanvas::Bar1Click},
    {"Meters", "HMeter", "TFrameCanvasHMeter", &TFrameCanvas::HMeter1Click},
    {"Meters", "VMeter", "TFrameCanvasVMeter", &TFrameCanvas::VMeter1Click},
    {"Meters", "HBar", "TFrameCanvasHBar", &TFrameCanvas::HBar1Click},
    {"Meters", "VBar", "TFrameCanvasVBar", &TFrameCanvas::VBar1Click},
    {"Meters", "Value Ind.", "TFrameCanvasValueInd", &TFrameCanvas::ValueIndicator1Click},
    {"Cursor", "Dial", "TFrameCanvasDial", &TFrameCanvas::Dial1Click},
    {"Cursor", "HSlider", "TFrameCanvasHSlider", &TFrameCanvas::HSlider1Click},
    {"Cursor", "VSlider", "TFrameCanvasVSlider", &TFrameCanvas::VSlider1Click},
    {"Cursor", "Switch", "TFrameCanvasSwitch", &TFrameCanvas::Switch1Click},
};

} // namespace

void TFrameCanvas::FillAddMenu()
{
    // Built anew for every popup (test kinds may have registered meanwhile);
    // the group menus of the last one go with their entries.
    EnsurePopup();
    // clear drops the entries, but the group menus are child widgets of FAddMenu and are deleted
    // on the next line; otherwise each popup would leave another set of them behind.
    FAddMenu->clear();
    qDeleteAll(FAddMenu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly));
    // Keyed by the group path without a leading slash, e.g. "Custom" or "Custom/Obsolete".
    std::map<std::string, QMenu*> menus;
    // The five top groups are made first, so their order stays fixed whatever order the entries
    // come in.
    for (const char* group : {"Standard", "Custom", "Graphic", "Meters", "Cursor"})
        menus[group] = FAddMenu->addMenu(QString::fromLatin1(group));
    // "Custom/Obsolete": the sub-menu "Obsolete" of "Custom".
    auto menuOf = [&](const std::string& group) {
        // Walks the path one part at a time. For "Custom/Obsolete", "Custom" is found in the map,
        // then "Obsolete" is added under it and stored as "Custom/Obsolete".
        QMenu* menu = FAddMenu;
        std::string path;
        std::size_t start = 0;
        // Using <= lets a path ending in '/' reach one last, empty part; that part is skipped and
        // the loop breaks.
        while (start <= group.size()) {
            const std::size_t slash = group.find('/', start);
            const std::string part = group.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            // Empty parts from "//" or a leading '/' are ignored, and an empty group resolves to
            // the "Add" menu itself.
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
        return menu;
    };
    for (const TAddEntry& entry : kAddEntries) {
        QMenu* menu = menuOf(entry.Group);
        if (!entry.Handler) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(MenuText(entry.Caption));
        // The action is named after the class it creates, so tests can find it by kind.
        action->setObjectName(QString::fromLatin1(entry.ClassName));
        // The handler is captured by value; the inner lambda takes the outer one by reference,
        // which is valid for the length of the synchronous call.
        connect(action, &QAction::triggered, this, [this, handler = entry.Handler] { Guarded([&] { (this->*handler)(); }); });
    }
    // Kinds beyond the product's (tests), after the product's entries.
    const auto& kinds = CanvasKinds();
    for (std::size_t i = kCanvasKindCount; i < kinds.size(); ++i) {
        const TCanvasKind& kind = kinds[i];
        QMenu* menu = menuOf(kind.Group);
        // A registered kind marks a separator with the caption "-" and no Create function.
        if (kind.Caption == "-" && !kind.Create) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(MenuText(kind.Caption));
        action->setObjectName(ToQt(kind.ClassName));
        connect(action, &QAction::triggered, this,
                [this, name = kind.ClassName] { Guarded([&] { AddKindClick(name); }); });
    }
}

// Each handler forwards the class name from its kAddEntries row; a kind that CreateCanvasItem does
// not know makes AddKindClick return without adding anything.
void TFrameCanvas::GroupBox1Click() { AddKindClick("TFrameCanvasGroupBox"); }
void TFrameCanvas::Label1Click() { AddKindClick("TFrameCanvasLabel"); }
void TFrameCanvas::PageControl1Click() { AddKindClick("TFrameCanvasPageControl"); }
void TFrameCanvas::Panel1Click() { AddKindClick("TFrameCanvasPanel"); }
void TFrameCanvas::AddButtonClick() { AddKindClick("TFrameCanvasButton"); }
void TFrameCanvas::Edit2Click() { AddKindClick("TFrameCanvasEdit"); }
void TFrameCanvas::CheckBox1Click() { AddKindClick("TFrameCanvasCheckBox"); }
void TFrameCanvas::ComboBox1Click() { AddKindClick("TFrameCanvasComboBox"); }
void TFrameCanvas::RadioGroup1Click() { AddKindClick("TFrameCanvasRadioGroup"); }
void TFrameCanvas::SpinEdit1Click() { AddKindClick("TFrameCanvasSpinEdit"); }
void TFrameCanvas::TreeValues1Click() { AddKindClick("TFrameCanvasTree"); }
void TFrameCanvas::ItemArray1Click() { AddKindClick("TFrameCanvasItemArray"); }
void TFrameCanvas::Table1Click() { AddKindClick("TFrameCanvasTable"); }
void TFrameCanvas::ItemsListValues1Click() { AddKindClick("TFrameCanvasItemsValues"); }
void TFrameCanvas::HArray1Click() { AddKindClick("TFrameCanvasHArray"); }
void TFrameCanvas::ItemsList1Click() { AddKindClick("TFrameCanvasItemsList"); }
void TFrameCanvas::Image1Click() { AddKindClick("TFrameCanvasImage"); }
void TFrameCanvas::HotSpot1Click() { AddKindClick("TFrameCanvasHotSpot"); }
void TFrameCanvas::AddChartClick() { AddKindClick("TFrameCanvasChart"); }
void TFrameCanvas::AddLEDClick() { AddKindClick("TFrameCanvasLED"); }
void TFrameCanvas::Compass1Click() { AddKindClick("TFrameCanvasCompass"); }
void TFrameCanvas::AddGauge270Click() { AddKindClick("TFrameCanvasGauge270"); }
void TFrameCanvas::Bar1Click() { AddKindClick("TFrameCanvasBar"); }
void TFrameCanvas::HMeter1Click() { AddKindClick("TFrameCanvasHMeter"); }
void TFrameCanvas::VMeter1Click() { AddKindClick("TFrameCanvasVMeter"); }
void TFrameCanvas::HBar1Click() { AddKindClick("TFrameCanvasHBar"); }
void TFrameCanvas::VBar1Click() { AddKindClick("TFrameCanvasVBar"); }
void TFrameCanvas::ValueIndicator1Click() { AddKindClick("TFrameCanvasValueInd"); }
void TFrameCanvas::Dial1Click() { AddKindClick("TFrameCanvasDial"); }
void TFrameCanvas::HSlider1Click() { AddKindClick("TFrameCanvasHSlider"); }
void TFrameCanvas::VSlider1Click() { AddKindClick("TFrameCanvasVSlider"); }
void TFrameCanvas::Switch1Click() { AddKindClick("TFrameCanvasSwitch"); }

void TFrameCanvas::PopupMenuPopup()
{
    // Opening the menu ends any grab, so the next move does not continue a drag or resize.
    GrabMode = GrabNone;
    EnsurePopup();
    FillAddMenu();
    // Design actions appear only while design is allowed and the item is editing. The editing
    // toggle itself is visible whenever design is allowed.
    const bool design = DesignAllowed && IsEditing();
    for (QAction* a : {FAddAction, FDeleteAction, FConvertAction, FEditAction, FSeparator1, FSeparator2, FCopyAction,
                       FCutAction, FPasteAction})
        a->setVisible(design);
    FEditingModeAction->setVisible(DesignAllowed);
    const bool hasNode = Node != nullptr;
    // These need a node to act on. Copy, Paste and Add return early without one, so disabling them
    // keeps the menu honest.
    for (QAction* a : {FAddAction, FEditAction, FEditingModeAction, FCopyAction, FPasteAction})
        a->setEnabled(hasNode);
    // Cutting deletes: like "Delete", only below a parent item (a page
    // belongs to its host).
    FCutAction->setEnabled(hasNode && ParentItem);
    // Delete needs only a parent item, not a node.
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
    // The lock is held while the node tree is read for the clipboard.
    TGlobalLock lock;
    CopyNodeToClipboard(Node);
}

void TFrameCanvas::Cut1Click()
{
    if (!Node || !ParentItem)
        return;
    // The copy must come first: DeleteItem removes the item and its node. Copy1Click takes the
    // lock itself.
    Copy1Click();
    DeleteItem();
}

void TFrameCanvas::Paste1Click()
{
    if (!Node)
        return;
    // Text that holds no node gives an empty node, which no kind reads.
    std::unique_ptr<TDbNode> node(NodeFromClipboard());
    // unique_ptr frees the parsed node if the method returns before Add takes ownership.
    if (!node)
        return;
    // LastX and LastY are in the parent item's coordinates, so subtracting the item's position
    // places the paste at the last mouse point: LastX 150 with x() 100 gives Left 50.
    node->WriteString("Left", std::to_string(LastX - x()), true);
    node->WriteString("Top", std::to_string(LastY - y()), true);
    {
        TGlobalLock lock;
        Node->Add(node.release());
    }
    // The new node is added under the lock and only then is Start called, outside the lock.
    Start();
}

void TFrameCanvas::EditingMode1Click()
{
    // Toggles editing; when design is not allowed the result is always off.
    SetEditingMode(!IsEditing() && DesignAllowed, true);
}

void TFrameCanvas::Ratio1Click()
{
    if (!ParentItem)
        return;
    // The usable area leaves out a Border on each side of the parent.
    const int areaW = ParentItem->width() - 2 * Border;
    const int areaH = ParentItem->height() - 2 * Border;
    // A parent without room gives no ratio (they would be infinite).
    if (areaW <= 0 || areaH <= 0)
        return;
    // Stored as percentages of that area: width 50 in an area of 200 gives 25.
    WidthRatio = static_cast<float>(width() * 100.0 / areaW);
    HeightRatio = static_cast<float>(height() * 100.0 / areaH);
    LeftRatio = static_cast<float>(x() * 100.0 / areaW);
    TopRatio = static_cast<float>(y() * 100.0 / areaH);
    SaveCommon();
}

void TFrameCanvas::Absolute1Click()
{
    if (!ParentItem)
        return;
    // All four ratios are zeroed and saved with the common properties.
    WidthRatio = HeightRatio = LeftRatio = TopRatio = 0.0f;
    SaveCommon();
}

TFrameCanvas* TFrameCanvas::AddKindClick(const std::string& className)
{
    if (!Node)
        return nullptr;
    // The item is created inside this item's ItemContainer; a null result means the kind is
    // unknown.
    TFrameCanvas* item = CreateCanvasItem(className, ItemContainer());
    if (!item)
        return nullptr;
    AddItem(item);
    return item;
}

// ---- Design mode ---------------------------------------------------------------------

void TFrameCanvas::FrameMouseMove(QWidget* sender, Qt::MouseButtons shift, int x, int y)
{
    TFrameCanvas* item = nullptr;
    // Walks up from the widget that got the event to the nearest canvas item.
    for (QWidget* w = sender; w && !item; w = w->parentWidget())
        item = qobject_cast<TFrameCanvas*>(w);
    if (!item)
        return;
    TFrameCanvas* top = item;
    while (top->ParentItem)
        top = top->ParentItem;
    QPoint p(x, y);
    // Sums positions from the sender up to the root, since x and y are in the sender's own
    // coordinates. (3,4) on a sender at (10,5), inside an item at (20,30) in the root, gives
    // (33,39).
    for (QWidget* w = sender; w && w != top; w = w->parentWidget())
        p += w->pos();
    top->MouseMoveDesign(shift, p.x(), p.y());
}

QPoint TFrameCanvas::PosInParentItem() const
{
    QPoint p;
    // Widgets between the item and its parent item, such as a tab sheet, add their offsets too. If
    // ParentItem is not an ancestor, the sum runs up to the top-level widget.
    for (const QWidget* w = this; w && w != ParentItem; w = w->parentWidget())
        p += w->pos();
    return p;
}

void TFrameCanvas::ApplyCursor(std::int16_t code)
{
    // Keeps the last code so the cursor is set only when it changes, not on every move.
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
    // Only items with a parent can be dragged; a negative x also makes the move inactive.
    const bool active = ParentItem && DesignAllowed && IsEditing() && x >= 0;
    const QPoint origin = ParentItem ? PosInParentItem() : QPoint();
    const int lx = x - origin.x();
    const int ly = y - origin.y();
    // lx and ly are the point in this item's own coordinates, and they are what the sub-items
    // receive.
    MouseInside = lx >= 0 && lx < width() && ly >= 0 && ly < height();
    ChildHovered = false;

    // SubItems on a tab that is not showing are left as they are.
    if (QWidget* parent = parentWidget();
        TTabSheet::IsTabSheet(parent) && !static_cast<TTabSheet*>(parent)->IsActivePage())
        return false;

    // Iterates a copy so the list can change during the recursion. Each sub-item is asked even
    // after one reports a hover, so all of them update.
    for (TFrameCanvas* item : std::vector<TFrameCanvas*>(SubItems))
        if (item->MouseMoveDesign(shift, lx, ly))
            ChildHovered = true;

    QColor color;
    if (active && MouseInside)
        color = ChildHovered ? ColorHoveredParent : ColorHovered;
    else
        color = IsEditing() ? ColorEditing() : ColorNormal();
    // Transparent sub-items show this item's colour through, so they are repainted when it
    // changes.
    if (color != FColor) {
        SetColor(color);
        for (TFrameCanvas* item : SubItems)
            if (item->Transparent)
                item->update();
    }

    const bool left = shift.testFlag(Qt::LeftButton);
    const bool right = shift.testFlag(Qt::RightButton);
    // Edge zones are checked right, left, bottom, top. With width 100 and Border 3, lx 95 gives
    // GrabRight (5 ≤ 6) and lx 2 gives GrabLeft; the right and bottom zones are twice as wide as
    // the left and top ones.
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
        // The step since the last call, taken in the same coordinates that LastX and LastY hold.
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
            // Width and height never go below zero or the widget's minimum size.
            setGeometry(l, t, std::max({0, w, minimumWidth()}), std::max({0, h, minimumHeight()}));
            // An aligned item changes its siblings' layout, so the parent widget is aligned again.
            if (Align != alNone)
                AlignChildren(parentWidget());
        }
        // Every step of a drag is stored.
        SaveProperties();
        SaveCommon();
    }

    // Updated on every call, active or not, so a drag's first step starts from the last point
    // seen.
    LastX = x;
    LastY = y;
    // The parent uses this result to set ChildHovered and to yield hover and grab to the child.
    return MouseInside;
}

