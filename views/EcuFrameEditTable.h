// One map of a document as an editable grid: a list of values (X only), two
// rows of X and Y values, or a table of Z values over an X axis (columns) and
// a Y axis (rows). Edits go into the document's variables at once; a text a
// variable cannot take leaves the element as it was and the cell shows the
// stored value again.
//
// The working point (the axis cells around live reference values) is marked
// with a blue outline drawn over the cells. A point that starts to move is
// shown at once; while it moves at every live refresh (up to 200 a second),
// its outline is repainted at most every kRepaintMs, no screen showing more.
//
// The host calls, on the main thread:
//     Load(document, mapNode) or SetVariables(x, y, z), then Fill()
//                              whenever the map changes or the view is rebuilt
//     RefreshWorkingPoint(xMode, yMode, yValue, xValue)
//                              after each fill and each new sample of live data
//     CommitEdits()            before the values are used (tab left, saving)
//
// Every cell of the grid is a text of its own, formatted when the map is
// filled and measured whenever the columns are sized: a map of more than
// kMaxCells cells is not filled, and Refusal names its size.
//
// A map node (below "/MAPS-INFO") names its variables in MAP-X/DATA,
// MAP-Y/DATA and MAP-Z/DATA; the Z variable holds the table row by row
// (element j + i x nX is the value at X index j and Y index i).
#pragma once

#include "views/StringGridMath.h"

#include <QPoint>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class TDbEcu;
class TDbNode;
class TDbVar;
class TStringGrid;
class QResizeEvent;
class QTimer;

class TFrameEditTable : public QWidget {
    Q_OBJECT
public:
    using TOutline = std::array<QPoint, 5>;

    explicit TFrameEditTable(QWidget* parent = nullptr);
    ~TFrameEditTable() override;

    // Looks the map's three variables up in the document; either missing
    // binds no variables.
    void Load(TDbEcu* document, TDbNode* map);
    // What Load and Fill would show for the map, in one text, found without
    // touching the grid: two maps of equal keys fill it alike (the print
    // draws a grid once for many maps over the same variables).
    static std::string FillKey(TDbEcu* document, TDbNode* map);
    // Binds the variables (not owned; any may be null) and empties the grid.
    // Kind: 3 with X, Y and Z, 2 with X and Y, 1 with X, else 0.
    void SetVariables(TDbVar* x, TDbVar* y, TDbVar* z);
    // One empty data row, default widths, no texts.
    void Clear();
    // Builds the grid from the variables; a map of more than kMaxCells cells
    // leaves it empty and says why in Refusal.
    void Fill();
    // The most cells a filled grid has, its captions included: a map of
    // 127 x 127 values over its two axes, or a list of 8191 values. Sizing
    // the columns costs the columns squared in the table widget.
    static constexpr std::int64_t kMaxCells = 16384;
    // Why the bound map was not filled ("" when it was).
    const std::string& Refusal() const { return FRefusal; }
    // Finishes an open in-place edit (through the edit validation).
    void CommitEdits();
    // Marks the cells around the working point. Modes: "CEIL", "FLOOR",
    // another non-empty text (both neighbours), or empty (axis not searched).
    // Values are in display units.
    void RefreshWorkingPoint(const std::string& xMode, const std::string& yMode, double yValue, double xValue);

    int Kind() const { return FKind; }
    TDbVar* VarX() const { return FX; }
    TDbVar* VarY() const { return FY; }
    TDbVar* VarZ() const { return FZ; }
    // The outline drawn now (five points at (0, 0) when nothing is marked)
    // and the cells it surrounds (empty rectangle when nothing is marked).
    const TOutline& Outline() const { return FOutline; }
    TGridRect MarkedCells() const { return FMarked; }

    TStringGrid* StringGrid = nullptr;
    TStringGridMath Manager;
    // Called when a repaint that waited (see above) is made: what the host
    // repaints together with the outline.
    std::function<void()> OnRepaint;
    // A moved outline waits for its repaint.
    bool RepaintPending() const { return FRepaintPending; }

    // ---- Handlers ----
    void StringGridSelectCell(int col, int row, bool& canSelect);
    void StringGridDrawCell();
    void FrameResize();
    // The manager's edit validation.
    void ValidateEdit(int col, bool& allow, std::string& text, int row);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class TOverlay;
    static TOutline EmptyOutline();
    // Puts the current outline on the overlay when it changed; `live` for a
    // refresh of the working point, whose repaints may wait (see above).
    void ShowOutline(bool live = false);
    // Repaints where the outline was painted and where it is now.
    void RepaintOutline();
    static constexpr int kRepaintMs = 20;
    // The outline of the marked cells from their present rectangles.
    void FollowCells(bool live = false);
    // Writes the text into an element and gives back the text now stored.
    static void WriteElement(TDbVar* var, int index, std::string& text);

    int FKind = 0;
    std::string FRefusal;
    TDbVar* FX = nullptr;
    TDbVar* FY = nullptr;
    TDbVar* FZ = nullptr;
    TOutline FOutline;
    TOutline FPrevOutline;
    TGridRect FMarked;
    bool FRedraw = true;
    TOverlay* FOverlay = nullptr;
    // The last live refresh moved the outline.
    bool FMoving = false;
    bool FRepaintPending = false;
    QTimer* FRepaintTimer = nullptr;
};
