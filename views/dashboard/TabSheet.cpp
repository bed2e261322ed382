#include "views/dashboard/TabSheet.h"

#include "views/dashboard/FrameCanvas.h"

#include <QTabBar>
#include <QTabWidget>

TTabSheet::TTabSheet(QWidget* parent) : QWidget(parent)
{
}

TTabSheet::~TTabSheet()
{
    // The items on the sheet are destroyed by the widget's own destructor,
    // after this body; they must not try to free the sheet a second time.
    FDestroying = true;
}

QTabWidget* TTabSheet::PageControl() const
{
    // A page sits in the tab widget's stack, which sits in the tab widget.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(w))
            return tabs->indexOf(const_cast<TTabSheet*>(this)) >= 0 ? tabs : nullptr;
    return nullptr;
}

bool TTabSheet::IsActivePage() const
{
    QTabWidget* tabs = PageControl();
    return tabs && tabs->currentWidget() == this;
}

bool TTabSheet::IsTabSheet(const QWidget* widget)
{
    return widget && widget->metaObject() == &TTabSheet::staticMetaObject;
}

void TTabSheet::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    TFrameCanvas::AlignChildren(this);
}

void KeepFocusOnTabBar(QTabWidget* tabs)
{
    // The page stack has moved the focus by the time the tab widget reports
    // the change. The window's focus widget, not the application's: a window
    // that is not active keeps one too, and gets it back when activated.
    QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [tabs] {
        QWidget* page = tabs->currentWidget();
        QWidget* focus = tabs->window()->focusWidget();
        if (page && focus && page->isAncestorOf(focus))
            tabs->tabBar()->setFocus(Qt::TabFocusReason);
    });
}
