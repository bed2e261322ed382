// The "Monitoring" tab of a document window: two user-chosen lists of live
// parameters side by side, refreshed whenever the module's monitoring table
// changes, and up to eight action selectors whose buttons run the module's
// activation services.
//
// The choices are kept per user and per database in the user's
// "<database key>/MONITORING" node: LEFT and RIGHT with children PARAM
// (paths below "/DATA/MONITORING", "[i]" for one element of an array) in
// display order, and COMBO1 to COMBO8 with the selected index of each action
// selector. Rows are reordered by dragging them within their list.
//
// The document window calls, on the main thread:
//     SetDocument(nullptr)   on creation and unbinding
//     SetDocument(module)    when binding, then Rebuild()
//     RefreshValues()        on each refresh that finds the monitoring data changed
#pragma once

#include "views/StringGridManager.h"

#include <QRect>
#include <QWidget>

#include <array>
#include <string>
#include <vector>

class QComboBox;
class QStringListModel;
class QGroupBox;
class QPushButton;
class QTimer;
class TDbEcu;
class TDbNode;
class TStringGrid;

class TFrameMonitoring : public QWidget {
    Q_OBJECT
public:
    static constexpr int kActions = 8;
    static constexpr int kMinWidth = 620;
    // Each list shows its first kMaxRows parameters, as the data log its
    // first series; the box's title says when a list holds more. A list in
    // the settings may come from anywhere, and every row costs a lookup at
    // each refresh.
    static constexpr int kMaxRows = 256;

    explicit TFrameMonitoring(QWidget* parent = nullptr);
    ~TFrameMonitoring() override;

    // Binds a document (null: none) and the user's settings for its database.
    void SetDocument(TDbEcu* document);
    // Headers, action selectors, values and column widths.
    void Rebuild();
    // The current values into the rows of both lists; the cells that changed
    // are repainted together within kRepaintMs.
    void RefreshValues();

    // ---- Handlers ----
    // Selector k (0-based) was changed by the user.
    void ComboBoxActionChange(int k);
    // Button k (0-based) runs the selected action.
    void ButtonActionClick(int k);
    // "Select..." of the left (or right) list.
    void ButtonSelectClick(bool right);
    // Row dragging within one list: the drag started on `source`, is over
    // `target` (null: outside both lists) at `row`; leaving forgets it.
    bool GridDragOver(TStringGrid* source, TStringGrid* target, int row, bool leaving);
    void GridDragDrop(TStringGrid* source, TStringGrid* target, int row);
    void GridEndDrag();
    void FrameResize();

    // ---- State ----
    TDbEcu* Document() const { return FDocument; }
    // The user's settings node for the document's database, found (and
    // created when missing) on every use: entries of the user list may be
    // replaced while the view stays bound. Null without a document or user.
    TDbNode* Settings() const;
    int DragRow() const { return FDragRow; }

    // ---- Components ----
    QGroupBox* GroupBoxLeft = nullptr;
    QGroupBox* GroupBoxRight = nullptr;
    QGroupBox* GroupBoxActions = nullptr;
    TStringGrid* GenericMonitorGridLeft = nullptr;
    TStringGrid* GenericMonitorGridRight = nullptr;
    QPushButton* ButtonSelectLeft = nullptr;
    QPushButton* ButtonSelectRight = nullptr;
    std::array<QComboBox*, kActions> ComboBoxAction{};
    std::array<QPushButton*, kActions> ButtonAction{};
    TStringGridManager ManagerLeft;
    TStringGridManager ManagerRight;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The texts last written into a list's rows (name, value, units, raw),
    // so that a refresh writes only the cells whose text changed.
    using TRowTexts = std::array<std::string, 4>;
    void FillList(TDbNode* settings, TStringGridManager& manager, std::vector<TRowTexts>& shown, QRect& dirty,
                  const char* key, QGroupBox* box);
    TStringGrid* GridAt(const QPoint& globalPos, int& row) const;
    TDbNode* ListNode(TStringGrid* grid);

    // Values written into known rows repaint their cells together, at most
    // every kRepaintMs (no screen shows more), instead of one update per
    // cell and refresh.
    static constexpr int kRepaintMs = 20;
    void RepaintValues();
    QRect FDirtyLeft;
    QRect FDirtyRight;
    QTimer* FRepaintTimer = nullptr;

    // The activation services' names, sorted, behind every action selector:
    // one list however many selectors show it.
    QStringListModel* FActionNames = nullptr;

    TDbEcu* FDocument = nullptr;
    std::vector<TRowTexts> FShownLeft;
    std::vector<TRowTexts> FShownRight;
    int FDragRow = -1;
    // The grid a mouse drag started on (null when none).
    TStringGrid* FDragSource = nullptr;
    bool FDragAccepted = false;
};
