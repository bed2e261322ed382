// The calibration view: a branch of a module tree shown as a tree of groups
// on the left and a grid of values on the right, edited in place.
//
// The document window shows it as its "Calibration" tab bound to
// "/DATA/CALIBRATION"; the dashboard tree item uses it for any branch. A
// second module can be bound beside the first: its values then stand in
// extra "Compare" columns and differing ones are coloured.
//
// Binding and filling are separate steps:
//
//     frame->SetDocument(module, compareModule, false, true, false,
//                        module->Find("/DATA/CALIBRATION", false));
//     frame->Rebuild();          // tree and grid from the bound branch
//     ...
//     frame->CommitEdits();      // an edit still open in the grid is stored
//
// Every text stored into the grid (typed, pasted, computed) passes the edit
// hook: only the Value cell of a variable row takes a text; the text goes into
// the variable and the cell shows the value as the variable formats it.
//
// The frame keeps pointers into the bound trees: bind it to nothing
// (SetDocument with null) before a bound tree is cleared or destroyed.
// Main thread only.
#pragma once

#include "views/StringGridMath.h"

#include <QFrame>
#include <QString>

#include <string>
#include <vector>

class QGroupBox;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class TDbEcu;
class TDbNode;
class TDbVar;
class TECU;

class TFrameEditTreeValues : public QFrame {
    Q_OBJECT
public:
    // Branches larger than this many rows show the rest of each group as a
    // "[+]" line; the tree opens such a group.
    static constexpr int kMaxExpandedRows = 256;

    // What a grid row below the header shows: a variable element, or nothing
    // (a group row or a "[+]" line).
    struct TRowEntry {
        TDbVar* Var = nullptr;
        int Index = 0;
    };

    explicit TFrameEditTreeValues(QWidget* parent = nullptr);
    ~TFrameEditTreeValues() override;

    // Binds the view (an open edit is committed first). root null: no branch.
    // The grid and the tree are emptied; Rebuild fills them.
    void SetDocument(TDbEcu* document, TECU* compareDocument, bool showCaptions, bool showTree, bool readOnly,
                     TDbNode* root);
    // Shows the bound branch: the tree rebuilt (when shown) and the grid
    // filled from the branch's root.
    void Rebuild();
    // Rewrites the value (and raw) text of every variable row from the
    // variables, with their range and compare marks, widening columns where
    // needed. A cell being edited keeps the user's text.
    void RefreshValues();
    // Stores an edit still open in the grid.
    void CommitEdits();

    // ---- State for owners and tests ----
    TDbEcu* Document() const { return FDocument; }
    TECU* CompareDocument() const { return FCompare; }
    bool ShowCaptions() const { return FShowCaptions; }
    // The bound branch (EmptyNode when none) and the node filling the grid.
    TDbNode* RootNode() const { return FRoot; }
    TDbNode* ShownNode() const { return FShown; }
    // One entry per grid row below the header.
    const std::vector<TRowEntry>& Rows() const { return FRows; }
    // Whether raw columns are shown (taken from the user's view setting at
    // each grid build).
    bool RawColumns() const { return FRaw; }
    // The text the grid shows as its hint at the mouse's last position.
    const std::string& GridHint() const { return FHint; }

    TStringGrid* Grid() const { return FGrid; }
    TStringGridMath& Manager() { return FManager; }
    QTreeWidget* Tree() const { return FTree; }
    QGroupBox* ItemBox() const { return FItemBox; }
    // The tree item showing a data node; null when there is none.
    QTreeWidgetItem* TreeItemOf(const TDbNode* node) const;
    // Makes the tree item's node the shown node (as a pick in the tree does).
    void PickTreeItem(QTreeWidgetItem* item);
    // Whether the tree draws this item in the highlight colours.
    bool TreeItemHighlighted(const QTreeWidgetItem* item) const;

    // Grid columns.
    static constexpr int kColName = 0;
    static constexpr int kColValue = 1;
    static constexpr int kColUnits = 2;
    // Compare columns: 3 without raw values; raw values take 3 and shift the
    // compare columns to 4 and 5.
    int ColRaw() const { return FRaw ? 3 : -1; }
    int ColCompareValue() const { return FRaw ? 4 : 3; }
    int ColCompareRaw() const { return FRaw ? 5 : -1; }

    // Markup of a value out of range, and of a compare cell that differs.
    static constexpr const char* kMarkOutOfRange = "<CC000000FF>";
    static constexpr const char* kMarkDiffers = "<CC00FCE8A0>";

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class TTreeDelegate;
    class TTreeView;

    void BuildTree();
    void AddTreeChildren(TDbNode* node, QTreeWidgetItem* parent);
    void BuildGrid();
    void AddRows(TDbNode* node, int depth);
    void AddVarRows(TDbVar* var, const std::string& prefix);
    void ValidateEdit(int col, bool& allow, std::string& text, int row);
    // Tells the user that a typed, pasted or computed text is no number.
    void ReportNotANumber(const std::string& text);
    // The row's raw column (when shown) and its compare marks, after its value
    // was shown or stored.
    void ShowRawAndCompare(int row, TDbVar& var, int index, const std::string& value);
    void MarkCompare(int col, int row, const std::string& compareText, const std::string& text);
    void UpdateHint(const QPoint& pos);
    void KeepTreeWidth();
    const TRowEntry* Entry(int row) const;
    TDbNode* NodeOf(const QTreeWidgetItem* item) const;

    TDbEcu* FDocument = nullptr;
    TECU* FCompare = nullptr;
    bool FShowCaptions = false;
    bool FRaw = false;
    TDbNode* FRoot;
    TDbNode* FShown;
    std::vector<TRowEntry> FRows;
    std::string FHint;
    // Set while the tree changes its current item by itself (filling, focus).
    bool FBuildingTree = false;
    // A refusal was reported in this turn of the event loop.
    bool FReportingRefusal = false;

    QGroupBox* FItemBox = nullptr;
    QTreeWidget* FTree = nullptr;
    QSplitter* FSplitter = nullptr;
    QGroupBox* FValuesBox = nullptr;
    TStringGrid* FGrid = nullptr;
    TStringGridMath FManager;
};
