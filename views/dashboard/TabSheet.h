// One page of a tab widget that holds dashboard items. A container item that
// shows its sub-items as tabs gives each of them a sheet of this class; an
// item whose parent is such a sheet removes the tab when it is destroyed, and
// design-mode mouse moves skip the items of sheets that are not showing.
#pragma once

#include <QWidget>

class QTabWidget;

class TTabSheet : public QWidget {
    Q_OBJECT
public:
    explicit TTabSheet(QWidget* parent = nullptr);
    ~TTabSheet() override;

    // The tab widget the sheet is a page of; null when it is none's.
    QTabWidget* PageControl() const;
    // Whether the sheet is the current page of its tab widget.
    bool IsActivePage() const;
    // Set while the sheet itself is being destroyed (its children go with it).
    bool Destroying() const { return FDestroying; }

    // Whether the widget is a sheet of exactly this class (not a derived one).
    static bool IsTabSheet(const QWidget* widget);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool FDestroying = false;
};

// Tab switches that leave the keyboard focus on the tab bar.
//
// When the focus is on a control of the page being left, Qt hands it to the
// new page: to the control last focused there, else to the first one that
// takes the focus. On a dashboard page that is a slider or a spin box, and
// the next arrow key changes a value the user never touched. A tab widget
// set up here (the document window's, the page control item's) gives the
// focus to its tab bar instead, whatever road switched the tab (a click,
// Ctrl+Tab, a program's own switch). Main thread only.
void KeepFocusOnTabBar(QTabWidget* tabs);
