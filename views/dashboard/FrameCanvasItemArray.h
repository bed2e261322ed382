// The item array of the dashboard: a small group of items repeated once per
// entry of a list of document nodes, one generated row per element of a
// variable entry (one row for any other node), one below the other or side
// by side in a scroll box.
//
// Entries, in order: each comma-separated path of Items looked up in the
// document, then the children of the node named by Source (from ItemsIndex,
// ItemsCount of them, by display path, alphabetically with Sorted). Entries
// that do not resolve are skipped.
//
// The group is the template: the items the user placed inside the item array
// in editing mode, or with TypeAuto, for a variable entry, a built-in
// template chosen by its type (ItemArrayTemplates.h), whose value item shows
// the entry. Each row owns a copy of the template bound to its entry and
// shows it through a panel item of its own. That panel has no parent item:
// commands of the row's items commit and refresh their row only. The rows
// are made outside editing mode, rebuilt at every Start and when leaving
// editing mode, and never written to the document; in editing mode only the
// template items show.
//
// The module's Quiet flag is set while rows are built and refreshed (their
// paths are looked up without recording misses) and put back as it was
// after, so an item array nested in another keeps its parent's quiet
// section.
//
// With ShowSelected, the row under the pointer has its last label
// underlined for a second.
//
// Properties, in the order written: Items, ItemsIndex, ItemsCount, Sorted,
// Horizontal, TypeAuto, TypeMonitor, TypeBinary, ShowHintAsName (true),
// ShowUnits (kept, no effect), ShowBevel, ShowSelected. A stored
// "TypeBinaire" is renamed "TypeBinary" when read (the document changes).
// Main thread only.
#pragma once

#include "views/dashboard/FrameCanvas.h"

#include <QPointer>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class QAction;
class QLabel;
class QScrollArea;
class QTimer;
class TDbNode;
class TFrameCanvasPanel;

// One generated row: the copy of the template bound to its entry, and the
// panel item that shows it.
class TItemArrayPanel : public QFrame {
    Q_OBJECT
public:
    explicit TItemArrayPanel(QWidget* parent);
    ~TItemArrayPanel() override;

    // The row's own copy of the template (belongs to no tree).
    TDbNode* RowNode() const { return FNode.get(); }
    TFrameCanvasPanel* PanelItem() const { return FPanelItem; }
    // Makes the panel item, bound to the row's node, design off, and starts it.
    void StartPanel(TECU* document);
    // The label underlined while the row is highlighted (the last one found
    // in the row); null when the row has none.
    QPointer<QLabel> HighlightLabel;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<TDbNode> FNode;
    TFrameCanvasPanel* FPanelItem = nullptr;
};

class TFrameCanvasItemArray : public TFrameCanvas {
    Q_OBJECT
public:
    explicit TFrameCanvasItemArray(QWidget* owner = nullptr);
    ~TFrameCanvasItemArray() override;

    QScrollArea* ScrollBox() const { return FScrollBox; }
    // The widget inside the scroll box that holds the rows and the template
    // items.
    QWidget* RowArea() const { return FContent; }
    QTimer* TimerHide() const { return FTimerHide; }
    QAction* ForceValueAction() const { return FForceValue1; }
    // The generated rows, in order.
    const std::vector<TItemArrayPanel*>& Rows() const { return FRows; }
    TItemArrayPanel* HighlightedRow() const { return FHighlighted; }

    // The base's (the template items), then the rows; Quiet set meanwhile.
    void LoadItems() override;
    void LoadProperties() override;
    void SaveProperties() override;
    // The template items go into the row area.
    void AddItem(TFrameCanvas* item) override;
    // The base's, the template items' controls shown, and when the mode
    // changed on a started item, Start again (rows, or only the template).
    void SetEditingMode(bool on, bool recurse) override;
    // The rows' items, then the template's.
    void CommitEdits() override;

    // The scroll box's resize: rows follow its height (horizontal) or width
    // (vertical).
    void ScrollBoxResize();
    // Ends the highlight of a row.
    void TimerHideTimer();

    std::string Items;
    int ItemsIndex = 0;
    int ItemsCount = 0;
    bool Sorted = false;
    bool Horizontal = false;
    bool TypeAuto = false;
    bool TypeMonitor = false;
    bool TypeBinary = false;
    bool ShowHintAsName = true;
    bool ShowUnits = false;
    bool ShowBevel = false;
    bool ShowSelected = false;

    // Size of the next row, and where it goes.
    int RowWidth = 100;
    int RowHeight = 25;
    int RunningLeft = 0;
    int RunningTop = 0;

protected:
    // Every row refreshed in full and brought over the template items.
    void StartItem() override;
    void RefreshItem(std::uint64_t stamp) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RebuildRows();
    void FreeRows();
    void ExpandEntry(TDbNode* entry);
    void AddRow(const TDbNode& source, TDbNode* entry, int index, bool builtIn, int width, int height);
    // The entry nodes, in order (lookups under the global lock).
    std::vector<TDbNode*> Entries();
    void TrackRow(TItemArrayPanel* row);
    void RowMouseMove(QWidget* sender, QMouseEvent* event);
    void UpdateRowArea();

    QScrollArea* FScrollBox;
    QWidget* FContent;
    QTimer* FTimerHide;
    QAction* FForceValue1;
    std::vector<TItemArrayPanel*> FRows;
    // The controls of the rows that report pointer moves (parts of the rows'
    // items; a nested item array tracks its own rows' controls too).
    std::unordered_set<const QObject*> FTracked;
    TItemArrayPanel* FHighlighted = nullptr;
    // Started at least once on its current document: a change of editing
    // mode starts it again.
    TECU* FStartedOn = nullptr;
};
