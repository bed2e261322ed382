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
