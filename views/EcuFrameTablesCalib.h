// The "Tables" tab of a document window: a selector of the maps described
// under "/MAPS-INFO", the map's hint as a title, a legend of the axes with
// the live working-point values, and the editable grid of the selected map.
//
// A map node: HINT, DIM, and children MAP-X, MAP-Y, MAP-Z with HINT and DATA
// (path of the axis or value variable); MAP-X and MAP-Y may add REF (path of
// a live variable, the working point) and REF-TYPE ("CEIL", "FLOOR", another
// text for both neighbours; read in any case).
//
// The document window calls, on the main thread:
//     SetDocument(document)   binding (null: none); then Rebuild()
//     Rebuild()               on every full refresh
//     RefreshWorkingPoint()   on every refresh that brings new monitoring data
//     CommitEdits()           when the user leaves the tab and before saving
// and keeps this selector and the curve view's on the same map with
// FrameSelectTable->SelectItem(name).
#pragma once

#include "views/StringGridManager.h"

#include <QRect>
#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class TDbEcu;
class TDbNode;
class TFrameEditTable;
class TFrameSelectComboBox;
class TReport;
class TStringGrid;

class TFrameTablesCalib : public QWidget {
    Q_OBJECT
public:
    explicit TFrameTablesCalib(QWidget* parent = nullptr);
    ~TFrameTablesCalib() override;

    void SetDocument(TDbEcu* document);
    TDbEcu* Document() const { return FDocument; }
    // Shows the selected map.
    void Rebuild();
    // The live reference values into the legend and the working point marked.
    void RefreshWorkingPoint();
    // Finishes a pending cell edit of the table grid.
    void CommitEdits();
    // Empties the legend and the table grid.
    void Clear();
    // The selector changed: pending edit kept, then Rebuild.
    void SelectionChanged();
    // A "TABLES" section of the service report: each named map as a
    // picture of its grid between its hint and its axis captions; then the
    // selected map is shown again.
    void Print(TReport& report, const std::vector<std::string>& names);
    // The grid pictures Print drew, since the view was made.
    int GridPicturesDrawn() const { return FGridPicturesDrawn; }

    QLabel* TopPanelTable = nullptr;
    TFrameEditTable* FrameTableCalib = nullptr;
    QWidget* BottomPanelTable = nullptr;
    TStringGrid* StringGridLegend = nullptr;
    TFrameSelectComboBox* FrameSelectTable = nullptr;
    TStringGridManager LegendManager;

private:
    // "/MAPS-INFO/" + the selected text; null when there is none.
    TDbNode* SelectedMap() const;
    // A live value into the legend's last column; its cell is repainted by
    // RepaintLegend, with the outline of the working point.
    void WriteLiveValue(int row, const std::string& text);
    void RepaintLegend();
    QRect FLegendDirty;

    TDbEcu* FDocument = nullptr;
    int FGridPicturesDrawn = 0;
};
