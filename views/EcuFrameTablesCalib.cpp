/*
 * Shows one map from the document's "/MAPS-INFO" node as a title label, an editable grid, and a
 * bottom panel that holds a legend grid and the map selector. SetDocument fills the selector and
 * connects its changes to SelectionChanged. SelectionChanged commits any pending edit and then
 * calls Rebuild. Rebuild fills the title, the legend rows and the grid, then calls
 * RefreshWorkingPoint, which writes live reference values into legend column 3 and passes the
 * modes and values to the grid. Legend cells are written with model signals blocked, and their
 * area is collected in FLegendDirty for one later repaint. Print reuses the same grid to draw a
 * picture of each named map into a report, then rebuilds the on-screen map.
 */
#include "views/EcuFrameTablesCalib.h"

#include "modules/DbEcu.h"
#include "tree/DbNode.h"
#include "tree/DbVar.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"
#include "views/DbFrameSelectComboBox.h"
#include "views/EcuFrameEditTable.h"
#include "views/StringGrid.h"
#include "views/report/Report.h"

#include "tree/WidgetUtils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cstdint>

namespace {

// Upper-cases ASCII letters only and leaves every other byte as it is, so the REF-TYPE text
// reaches the grid in one case whatever case the document stores.
std::string UpperCase(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

} // namespace

TFrameTablesCalib::TFrameTablesCalib(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FrameTablesCalib"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    TopPanelTable = new QLabel(this);
    TopPanelTable->setObjectName(QStringLiteral("TopPanelTable"));
    TopPanelTable->setTextFormat(Qt::PlainText);
    TopPanelTable->setAlignment(Qt::AlignCenter);
    TopPanelTable->setFixedHeight(20);
    layout->addWidget(TopPanelTable);

    FrameTableCalib = new TFrameEditTable(this);
    layout->addWidget(FrameTableCalib, 1);

    BottomPanelTable = new QWidget(this);
    BottomPanelTable->setObjectName(QStringLiteral("BottomPanelTable"));
    BottomPanelTable->setFixedHeight(75);
    auto* bottom = new QHBoxLayout(BottomPanelTable);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    layout->addWidget(BottomPanelTable);

    // Legend of three rows, one per axis X, Y and Z, and four columns: label, hint, bracketed
    // units, and the live value that WriteLiveValue puts in column 3.
    StringGridLegend = new TStringGrid(BottomPanelTable);
    StringGridLegend->setObjectName(QStringLiteral("StringGridLegend"));
    StringGridLegend->setFixedWidth(353);
    StringGridLegend->SetColCount(4);
    StringGridLegend->SetRowCount(3);
    StringGridLegend->SetFixedRows(0);
    StringGridLegend->SetFixedCols(0);
    StringGridLegend->SetOptions(0);
    StringGridLegend->SetDefaultRowHeight(20);
    StringGridLegend->setFrameShape(QFrame::NoFrame);
    StringGridLegend->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StringGridLegend->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StringGridLegend->setFocusPolicy(Qt::NoFocus);
    // Colours the legend with the button colour both through the grid's own colour and through the
    // palette's Base role, so cells and background match the panel.
    StringGridLegend->SetColor(palette().color(QPalette::Button));
    QPalette legendPalette = StringGridLegend->palette();
    legendPalette.setColor(QPalette::Base, palette().color(QPalette::Button));
    StringGridLegend->setPalette(legendPalette);
    bottom->addWidget(StringGridLegend);

    FrameSelectTable = new TFrameSelectComboBox(BottomPanelTable);
    bottom->addWidget(FrameSelectTable, 1);

    // From here on the manager writes through to StringGridLegend; the row count is set to 3 again
    // after Clear so that the three axis rows exist before any SetRow.
    LegendManager.Attach(StringGridLegend);
    LegendManager.Clear();
    StringGridLegend->SetRowCount(3);
    // Each grid repaint flushes the legend's dirty area, so a moved working-point outline and its
    // new values appear in the same paint.
    FrameTableCalib->OnRepaint = [this] { RepaintLegend(); };
}

TFrameTablesCalib::~TFrameTablesCalib()
{
    // Detaches the manager from the legend grid before the members and the child widgets are torn
    // down.
    LegendManager.Attach(nullptr);
}

void TFrameTablesCalib::SetDocument(TDbEcu* document)
{
    FDocument = document;
    // The change handler is removed first so that the Clear, Fill and SelectItem calls below never
    // reach SelectionChanged; it is installed again only when there is a document.
    FrameSelectTable->OnChange = nullptr;
    // The grid drops the previous document's variables before the selector is emptied.
    FrameTableCalib->SetVariables(nullptr, nullptr, nullptr);
    FrameSelectTable->Clear();
    if (!document)
        return;
    FrameSelectTable->SetOptions(false, false, true);
    FrameSelectTable->Fill(document->Find("/MAPS-INFO", false), std::string());
    FrameSelectTable->SelectItem(std::string());
    FrameSelectTable->OnChange = [this](TFrameSelectComboBox*) { SelectionChanged(); };
}

void TFrameTablesCalib::SelectionChanged()
{
    // The pending cell edit is committed while the grid still holds the old map, so that the edit
    // is not lost when Rebuild reloads the grid.
    CommitEdits();
    Rebuild();
}

void TFrameTablesCalib::CommitEdits()
{
    FrameTableCalib->CommitEdits();
}

void TFrameTablesCalib::Clear()
{
    LegendManager.ClearCells();
    TopPanelTable->clear();
    FrameTableCalib->Clear();
}

TDbNode* TFrameTablesCalib::SelectedMap() const
{
    // Null with no document or an empty selection; otherwise the selected text names a child of
    // "/MAPS-INFO", which may itself be missing.
    if (!FDocument || FrameSelectTable->SelectedText().empty())
        return nullptr;
    return FDocument->Find("/MAPS-INFO/" + FrameSelectTable->SelectedText(), false);
}

void TFrameTablesCalib::Rebuild()
{
    // Clearing first means a missing document or map leaves the title and the legend empty.
    Clear();
    if (!FDocument)
        return;
    TDbNode* map = SelectedMap();
    // With no map the title and legend stay empty, but the grid is still loaded with a null map
    // and filled.
    if (map) {
        TopPanelTable->setText(ToQt(map->ReadString("HINT", std::string())));
        static const char* const kAxes[3] = {"MAP-X", "MAP-Y", "MAP-Z"};
        static const char* const kLabels[3] = {"X:", "Y:", "Z:"};
        // Row 0 is X, row 1 Y and row 2 Z; an axis node that is absent leaves its row empty, so a
        // map with only MAP-X fills row 0 alone.
        for (int row = 0; row < 3; ++row) {
            TDbNode* axis = map->FindRelative(kAxes[row], false);
            if (!axis)
                continue;
            const std::string hint = axis->ReadString("HINT", std::string());
            const std::string data = axis->ReadString("DATA", std::string());
            std::string units;
            int index = 0;
            // Units come from the axis's DATA variable; a path that does not resolve leaves the
            // units empty and reports nothing, and the global lock is held only while the variable
            // is read.
            if (TDbVar* var = FDocument->FindVarQuiet(data, index)) {
                TGlobalLock lock;
                units = var->UnitsText(0);
            }
            // Units are bracketed, so "rpm" shows "[rpm]" and no units shows nothing; the
            // live-value column starts empty and is filled by RefreshWorkingPoint.
            LegendManager.SetRow(row, kLabels[row], hint, units.empty() ? std::string() : "[" + units + "]", "");
        }
        LegendManager.AutoSizeColumns(3);
    }
    // The grid is loaded even when map is null, then filled; its refusal text takes the place of
    // the map's hint in the title.
    FrameTableCalib->Load(FDocument, map);
    FrameTableCalib->Fill();
    // A map too large for the grid says so above it.
    if (!FrameTableCalib->Refusal().empty())
        TopPanelTable->setText(ToQt(FrameTableCalib->Refusal()));
    // Runs last so the working point is marked on the freshly filled grid.
    RefreshWorkingPoint();
}

void TFrameTablesCalib::RefreshWorkingPoint()
{
    // With no map the live-value cells are left as Clear emptied them.
    TDbNode* map = SelectedMap();
    if (!map)
        return;
    const std::string refX = map->ReadString("MAP-X/REF", std::string());
    const std::string refY = map->ReadString("MAP-Y/REF", std::string());
    // REF-TYPE is compared in one case: "ceil" and "Ceil" both become "CEIL".
    std::string modeX = UpperCase(map->ReadString("MAP-X/REF-TYPE", std::string()));
    std::string modeY = UpperCase(map->ReadString("MAP-Y/REF-TYPE", std::string()));
    // A reference that does not resolve shows an empty value and is not
    // reported.
    auto live = [this](const std::string& path, std::string& text) {
        int index = 0;
        TDbVar* var = FDocument->FindVarQuiet(path, index);
        if (!var) {
            text.clear();
            return 0.0;
        }
        TGlobalLock lock;
        text = var->GetText(index, 2, 0);
        return var->GetFloat(index, true);
    };
    double valueX = 0;
    double valueY = 0;
    std::string text;
    // An axis without REF gets an empty mode and a value of 0, and its live legend cell is not
    // written.
    if (!refX.empty()) {
        valueX = live(refX, text);
        // A value text "850" shows as "(850)"; an unresolved reference shows "()".
        WriteLiveValue(0, "(" + text + ")");
    } else {
        modeX.clear();
    }
    if (!refY.empty()) {
        valueY = live(refY, text);
        WriteLiveValue(1, "(" + text + ")");
    } else {
        modeY.clear();
    }
    FrameTableCalib->RefreshWorkingPoint(modeX, modeY, valueY, valueX);
    // A moving outline whose repaint waits takes the values with it.
    if (!FrameTableCalib->RepaintPending())
        RepaintLegend();
}

void TFrameTablesCalib::WriteLiveValue(int row, const std::string& text)
{
    // An unchanged text adds no write and no repaint area.
    if (LegendManager.GetCell(3, row) == text)
        return;
    {
        // The model emits no signals for this write, so the view does not repaint the cell by
        // itself; its rectangle is added to FLegendDirty instead.
        const QSignalBlocker quiet(StringGridLegend->model());
        LegendManager.WriteCell(3, row, text);
    }
    // The rectangles of the X and Y cells accumulate by union until RepaintLegend paints them
    // together.
    FLegendDirty |= StringGridLegend->visualRect(StringGridLegend->model()->index(row, 3));
}

void TFrameTablesCalib::RepaintLegend()
{
    // Only the collected area is updated, and it is reset afterwards, so a second call with
    // nothing new paints nothing.
    if (!FLegendDirty.isEmpty())
        StringGridLegend->viewport()->update(FLegendDirty);
    FLegendDirty = QRect();
}

// ---- Printing --------------------------------------------------------------------------

namespace {

// The grid's picture, drawn at the report's picture scale so that it prints
// as sharp as the text beside it; a picture too large for that is drawn at
// screen resolution, and one that cannot be made at all (beyond what a
// painter draws, or memory refused) is a null image.
QImage GridPicture(const QTableWidget& grid)
{
    // One image side may be at most 32767 pixels, and the image at most 256 MiB at 4 bytes per
    // RGB32 pixel.
    constexpr std::int64_t kMaxSide = 32767;
    constexpr std::int64_t kMaxBytes = std::int64_t(256) << 20;
    // Each column is 35 pixels and each row 20, plus 1 for the closing line: 10 columns by 8 rows
    // give 351 x 161, which at scale 2 is 702 x 322, or 904176 bytes.
    const std::int64_t width = std::int64_t(grid.columnCount()) * 35 + 1;
    const std::int64_t height = std::int64_t(grid.rowCount()) * 20 + 1;
    // The report's scale is tried first, then 1; the 64-bit products cannot overflow before the
    // limits are checked.
    for (const int scale : {TReport::PictureScale(), 1}) {
        const std::int64_t w = width * scale, h = height * scale;
        if (w > kMaxSide || h > kMaxSide || w * h * 4 > kMaxBytes)
            continue;
        QImage image(int(w), int(h), QImage::Format_RGB32);
        // An allocation that is refused yields a null image, and the next scale is tried.
        if (image.isNull())
            continue;
        // The pixel ratio keeps the logical size at width x height whichever scale was used.
        image.setDevicePixelRatio(scale);
        image.fill(Qt::white);
        GridToImage(grid, image);
        return image;
    }
    return QImage();
}

} // namespace

void TFrameTablesCalib::Print(TReport& report, const std::vector<std::string>& names)
{
    if (!FDocument)
        return;
    report.AddText("TABLES", TReport::kHeading, 0);
    report.NewLine(0);
    // Maps whose grids read alike (many over the same variables) share the
    // one grid filled and its picture: drawn once, and spooled once.
    std::string lastKey;
    QImage lastPicture;
    int pictureHeight = 0;
    bool drawnBefore = false;
    for (const std::string& name : names) {
        TDbNode* map = FDocument->Find("/MAPS-INFO/" + name, false);
        if (!map)
            continue;
        // Only consecutive maps with equal keys share a picture: keys A, A, B draw 2 pictures,
        // while A, B, A draw 3, as FGridPicturesDrawn counts.
        std::string key = TFrameEditTable::FillKey(FDocument, map);
        if (!drawnBefore || key != lastKey) {
            FrameTableCalib->Load(FDocument, map);
            FrameTableCalib->Fill();
            lastPicture = GridPicture(*FrameTableCalib->StringGrid);
            // Logical height, matching GridPicture's 20 pixels per row plus 1.
            pictureHeight = FrameTableCalib->StringGrid->RowCount() * 20 + 1;
            ++FGridPicturesDrawn;
            lastKey = std::move(key);
            drawnBefore = true;
        }
        QImage picture = lastPicture;
        // Starts a new page first when pictureHeight + 60 does not fit on the current one, so a
        // picture and its caption rows stay together.
        if (!report.FitsOnPage(pictureHeight + 60))
            report.NewPage();
        report.NewLine(20);
        report.AddRow(map->ReadString("HINT", std::string()));
        // A map too large for a picture keeps its caption rows.
        if (!picture.isNull())
            report.AddImageLine(std::move(picture), 35);
        // DIM defaults to 1; DIM 2 yields "x: <hint>   y: <hint>   ", and only DIM 3 or more adds
        // z.
        const int dim = map->ReadInteger("DIM", 1);
        std::string axes = "x: " + map->ReadString("MAP-X/HINT", std::string()) + "   ";
        if (dim > 1)
            axes += "y: " + map->ReadString("MAP-Y/HINT", std::string()) + "   ";
        if (dim > 2)
            axes += "z: " + map->ReadString("MAP-Z/HINT", std::string());
        report.AddRow(axes);
    }
    // Printing left the grid loaded with the last printed map, so the selected map is shown again.
    Rebuild();
}
