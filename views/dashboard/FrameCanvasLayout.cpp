/*
 * Lays out dashboard items and routes mouse input from their inner controls. Each resize runs
 * FrameResize: the inner control is fitted inside the border, then ApplyRatios moves sub-items to
 * their percentage places, then AlignChildren docks children by Align in the order top, bottom,
 * left, right, client. Because ratios run first, a docked child's place overrides its ratio place.
 * The item filters events on every widget part of its inner control, so moves and double clicks
 * over those parts reach HandleMouseMove and the editor. A single last-move record, shared by all
 * items, drops the copy of a move that reaches a second handler.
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
#include <QChildEvent>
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

// ---- Layout ------------------------------------------------------------------------

QWidget* TFrameCanvas::ItemContainer() const
{
    // Sub-items live in the inner control only when it is windowed; otherwise the item itself
    // holds them, and layout and docking work on whichever widget this returns.
    if (InnerControl && InnerWindowed)
        return InnerControl;
    return const_cast<TFrameCanvas*>(this);
}

void TFrameCanvas::FrameResize()
{
    // Negative sizes are clamped, so a frame smaller than twice Border gets an empty control
    // rather than negative geometry.
    if (InnerControl)
        InnerControl->setGeometry(Border, Border, std::max(0, width() - 2 * Border),
                                  std::max(0, height() - 2 * Border));
    ApplyRatios();
    AlignChildren(ItemContainer());
}

void TFrameCanvas::ApplyRatios()
{
    // Ratios are percentages of the item's area inside the border. E.g. width 220 with Border 10
    // gives areaW 200, so a WidthRatio of 25 targets 50 pixels.
    const int areaW = width() - 2 * Border;
    const int areaH = height() - 2 * Border;
    // The target in pixels, as a 32-bit value; the coordinate moves only when
    // it is 3 pixels or more away from it.
    auto fit = [](float ratio, int area, int& value) {
        // A ratio of 0.1 or less means the coordinate is not ratio-driven and keeps its current
        // pixel value.
        if (static_cast<double>(ratio) <= 0.1)
            return;
        const float target = static_cast<float>(static_cast<double>(ratio) * area * 0.01);
        const double bounded = std::clamp(static_cast<double>(target), -kMaxCoordinate, kMaxCoordinate);
        // The difference is truncated before the test. A current value of 48 against a target of
        // 50.9 gives trunc(-2.9) = -2 and stays put; 47 gives -3 and snaps to 50.
        if (std::abs(std::trunc(value - bounded)) >= 3.0)
            value = static_cast<int>(std::trunc(bounded));
    };
    for (TFrameCanvas* item : SubItems) {
        // A transparent item paints no fill of its own (see paintEvent), so it is repainted on
        // each pass whether or not its geometry changes.
        if (item->Transparent)
            item->update();
        int left = item->x(), top = item->y(), w = item->width(), h = item->height();
        fit(item->WidthRatio, areaW, w);
        fit(item->HeightRatio, areaH, h);
        fit(item->LeftRatio, areaW, left);
        fit(item->TopRatio, areaH, top);
        const QRect target(left, top, std::max(0, w), std::max(0, h));
        // Geometry is set only on a real change, so an unchanged child gets no resize event and no
        // FrameResize of its own.
        if (target != item->geometry())
            item->setGeometry(target);
    }
}

// Running total of children examined by AlignChildren across all items; it only ever grows.
std::int64_t TFrameCanvas::AlignedChildren = 0;

void TFrameCanvas::AlignChildren(QWidget* container)
{
    if (!container)
        return;
    // Every child is counted here, docked or not, before any filtering.
    AlignedChildren += container->children().size();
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
    // The order is fixed by kind, not by child order; within a kind, children() order applies.
    // E.g. in a 400x300 container, a 50-high top item gets (0,0,400,50), a 100-wide left item
    // (0,50,100,250), and a client item (100,50,300,250).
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
                // Every alClient item is given the same remaining rectangle.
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
    // Opaque items, and all items in design mode, are filled with FColor so that they stay visible
    // while being edited.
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
    // This is assigned before the null check, so passing null drops the previous control without
    // touching its parent or geometry.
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
    // Every part of the item reports the moves over it, also without a
    // button held (a push button or a label would swallow them), and the
    // parts made later (tab sheets, generated rows) join through ChildAdded.
    // Another item's parts are that item's own.
    if (!control || control->isWindow() || (control != this && qobject_cast<TFrameCanvas*>(control)))
        return;
    control->setMouseTracking(true);
    control->installEventFilter(this);
    // Each level recurses through direct children only; the guard at the top stops the descent at
    // windows and at nested items.
    for (QWidget* part : control->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        WatchControl(part);
}

bool TFrameCanvas::OwnsPart(const QObject* part) const
{
    // The walk goes up the parent chain and the first TFrameCanvas met decides: reaching this item
    // means the part is owned, while meeting another item first means it belongs to that item.
    for (const QObject* o = part; o; o = o->parent()) {
        if (o == this)
            return true;
        if (qobject_cast<const TFrameCanvas*>(o))
            return false;
    }
    return false;
}

bool TFrameCanvas::eventFilter(QObject* watched, QEvent* event)
{
    // A part that became another item's (a sub-item made inside the inner
    // control is watched while it is being built) is left to that item.
    if (watched != this && !OwnsPart(watched)) {
        // The filter removes itself from a foreign part on the first event, so later events from
        // that part skip this item.
        watched->removeEventFilter(this);
        return false;
    }
    if (event->type() == QEvent::ChildAdded) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        // ChildAdded on the item itself is skipped, because its direct children include sub-items;
        // the inner control joined through SetInnerControl.
        if (child && child->isWidgetType() && watched != this)
            WatchControl(static_cast<QWidget*>(child));
        return QFrame::eventFilter(watched, event);
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget) {
        if (event->type() == QEvent::MouseMove) {
            // Moves are observed but not consumed, so the part also handles them.
            HandleMouseMove(widget, static_cast<QMouseEvent*>(event));
        } else if (event->type() == QEvent::MouseButtonDblClick && DoubleClickEdits && DesignAllowed &&
                   IsEditing()) {
            // The double click is consumed so that the part under it does not react as well.
            Guarded([this] { EditItem(); });
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void TFrameCanvas::mouseMoveEvent(QMouseEvent* event)
{
    HandleMouseMove(this, event);
    // Accepting keeps Qt from passing the move on to the parent widget.
    event->accept();
}

void TFrameCanvas::HandleMouseMove(QWidget* sender, QMouseEvent* event)
{
    TLastMove& last = LastMove();
    // Events with a zero timestamp carry no identity, so they are never deduplicated and never
    // update the record.
    if (event->timestamp() != 0) {
        if (last.Valid && last.Timestamp == event->timestamp() && last.Global == event->globalPosition() &&
            last.Buttons == event->buttons())
            return;
        last = {true, event->timestamp(), event->globalPosition(), event->buttons()};
    }
    // The position is local to sender, not to the item; FrameMouseMove receives the sender
    // alongside it.
    const QPoint pos = event->position().toPoint();
    FrameMouseMove(sender, event->buttons(), pos.x(), pos.y());
}

