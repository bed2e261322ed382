// The container items of the dashboard: a plain panel, a captioned group box
// and a page control that shows each of its sub-items on a tab of its own.
//
// Properties, in the order written (defaults empty):
//   Panel       Caption (kept and written back, not shown: it titles the
//               panel's tab when the panel sits in a page control)
//   GroupBox    Caption, Hint
//   PageControl none; it writes "Align" = "alClient" and "PageIndex" into
//               each sub-item's node when it gives the sub-item its tab
//
// The page control's tabs follow the order of the sub-item nodes and are
// titled by each sub-item's stored "Caption", whatever its kind. When the
// user switches tabs, the pending input of the tab left is committed, then
// the page control and all its sub-items are refreshed in full. Its popup
// ends with "Move TabSheet..", which asks for a source and a destination tab
// index (through the dialog service) and moves both the tab and the sub-item's
// node, so the next build keeps the new order.
// Main thread only.
#pragma once

#include "views/dashboard/FrameCanvas.h"

#include <QPointer>

class QAction;
class QGroupBox;
class QTabWidget;

class TFrameCanvasPanel : public TFrameCanvas {
    Q_OBJECT
public:
    explicit TFrameCanvasPanel(QWidget* owner = nullptr);
    QFrame* Panel() const { return FPanel; }
    void LoadProperties() override;
    void SaveProperties() override;

    std::string Caption;

private:
    QFrame* FPanel;
};

class TFrameCanvasGroupBox : public TFrameCanvas {
    Q_OBJECT
public:
    explicit TFrameCanvasGroupBox(QWidget* owner = nullptr);
    QGroupBox* GroupBox() const { return FGroupBox; }
    void LoadProperties() override;
    void SaveProperties() override;

    std::string Caption;
    std::string Hint;

private:
    QGroupBox* FGroupBox;
};

class TFrameCanvasPageControl : public TFrameCanvas {
    Q_OBJECT
public:
    static constexpr const char* MoveCaption = "TabSheets Index";

    explicit TFrameCanvasPageControl(QWidget* owner = nullptr);
    ~TFrameCanvasPageControl() override;
    QTabWidget* PageControl() const { return FTabs; }
    QAction* MoveTabAction() const { return FMoveTabAction; }
    void LoadProperties() override {}
    void SaveProperties() override {}
    // The base's attach, then (for exactly this class) a tab for the sub-item.
    void AddItem(TFrameCanvas* item) override;

    // The tab change handler: the user's switches only do anything.
    void PageControlChange();
    // "Move TabSheet..".
    void TabIndex1Click();

private:
    QTabWidget* FTabs;
    QAction* FMoveTabAction;
    // The sheet active before the last change.
    QPointer<QWidget> FLastSheet;
    // Set while the program itself adds or moves tabs.
    bool FArranging = false;
};
