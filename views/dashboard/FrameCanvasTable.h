// The dashboard items that show a whole document view: a table and a tree of
// values.
//
// TFrameCanvasTable is a grid in one of two modes:
//   - map mode (Source names a map under "/MAPS-INFO"): the map's table
//     editor grid, without a working point;
//   - script mode (Source empty): NbCols x NbRows cells (NbFixedCols and
//     NbFixedRows of them fixed) filled by script functions of the module,
//     cell (0, 0) being the top-left cell, fixed cells included:
//         OnGetRowCount           -> the row count (optional)
//         OnGetCell + " c r"      -> the text of column c, row r
//     called column by column. Selecting a cell calls OnSelectRow + " c r";
//     its result is not used.
// Script results and stored counts come from outside: counts are clamped to
// 0..kMaxRows rows and 0..kMaxCols columns, and fixed counts to below their
// counts, before the grid is sized or a cell function is called.
// The item rebuilds on the next full refresh after the module connected or
// disconnected, or after the table named by Tag changed; each item keeps its
// own pending flag.
//
// TFrameCanvasTree is the calibration view rooted at the table named by
// Source. A read-only tree item refuses every edit: typed, pasted and grid
// math.
//
// Properties, in the order written:
//   Table  Name, NbCols, NbRows, NbFixedCols, NbFixedRows, FreeSpace,
//          OnGetRowCount, OnGetCell, OnSelectRow (read from "OnSelectCell"
//          when "OnSelectRow" is absent or empty)
//   Tree   ReadOnly, ShowTree, UseHintAsName, TreeCaption, ValuesCaption
// Main thread only.
#pragma once

#include "views/dashboard/FrameCanvas.h"

#include <cstdint>
#include <string>

class QGroupBox;
class TFrameEditTable;
class TFrameEditTreeValues;

class TFrameCanvasTable : public TFrameCanvas {
    Q_OBJECT
public:
    static constexpr int kMaxRows = 10000;
    static constexpr int kMaxCols = 1000;

    explicit TFrameCanvasTable(QWidget* owner = nullptr);
    TFrameEditTable* FrameEditTable() const { return FFrame; }
    void LoadProperties() override;
    void SaveProperties() override;
    // Finishes an open in-place edit of the grid.
    void CommitEdits() override;

    // The grid's select-cell step: commit, then the select function.
    void StringGridSelectCell(int col, int row, bool& canSelect);
    // The grid manager's sizing mode of FreeSpace: 2 "fsequally", 3
    // "fslastcol", else 0 (any letter case).
    int FreeSpaceMode() const;
    // A count from outside clamped to 0..max.
    static int ClampCount(double value, int max);

    std::string Name;
    int NbCols = 0;
    int NbRows = 0;
    int NbFixedCols = 0;
    int NbFixedRows = 0;
    std::string FreeSpace = "fsLastCol";
    std::string OnGetRowCount;
    std::string OnGetCell;
    std::string OnSelectRow;
    // The module's connection state at the last refresh.
    std::uint8_t LastConnected = 0;
    // Change count of the table named by Tag.
    int TableCount = -1;
    // A change was seen; the next full refresh rebuilds.
    bool RebuildPending = false;

protected:
    void StartItem() override;
    void RefreshItem(std::uint64_t stamp) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FillFromScripts(int cols, int rows);
    // The embedded grid sizes its columns exactly on each resize; a script
    // grid takes its FreeSpace mode again afterwards.
    void SizeScriptColumns();
    void PopupOpening();

    TFrameEditTable* FFrame;
    QMenu* FGridMenu = nullptr;
    QAction* FGridSeparator = nullptr;
};

class TFrameCanvasTree : public TFrameCanvas {
    Q_OBJECT
public:
    explicit TFrameCanvasTree(QWidget* owner = nullptr);
    TFrameEditTreeValues* FrameEditTreeValues() const { return FView; }
    QGroupBox* ValuesBox() const;
    void LoadProperties() override;
    void SaveProperties() override;
    void CommitEdits() override;

    bool ReadOnly = false;
    bool ShowTree = true;
    bool UseHintAsName = false;
    // Change count of the table at Source.
    int TableCount = -1;

protected:
    void StartItem() override;
    void RefreshItem(std::uint64_t stamp) override;

private:
    TFrameEditTreeValues* FView;
};
