/*
 * Live monitoring view with two parameter lists and a row of activation-service selectors, each
 * with a run button. A per-user settings node (Settings) holds the LEFT and RIGHT lists, whose
 * PARAM children name variables under the monitoring data, and the selectors' stored indexes under
 * COMBO keys. Rebuild resets both grids, loads the activation services into one sorted model
 * shared by every selector, restores their selections and calls RefreshValues. RefreshValues can
 * be called repeatedly; it rewrites only changed cells, gathers their rectangles, and lets a
 * single-shot timer repaint them together. Mouse events on the grid viewports drive row reordering
 * within one list, which is written back to the settings and followed by Rebuild.
 */
#include "views/FrameMonitoring.h"

#include "views/FormParamsSelect.h"
#include "views/ListOrder.h"
#include "views/StringGrid.h"
#include "views/UserSettings.h"

#include "modules/DbEcu.h"
#include "modules/Ecu.h"
#include "modules/EcuLayout.h"
#include "tree/DbNode.h"
#include "tree/DbVar.h"
#include "tree/Dialogs.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"
#include "tree/WidgetUtils.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QStringList>
#include <QStringListModel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr const char* kParam = "PARAM";
constexpr const char* kLeft = "LEFT";
constexpr const char* kRight = "RIGHT";
constexpr const char* kActivation = "/SERVICES/ACTIVATION";
constexpr const char* kNone = "(None)";
constexpr int kComboWidth = 185;
constexpr int kActionsHeight = 84;
constexpr int kColumnPitch = 232;

// Zero-based selector index to settings key: k = 0 gives "COMBO1".
std::string ComboKey(int k)
{
    return "COMBO" + std::to_string(k + 1);
}

void SetupGrid(TStringGrid* grid)
{
    // Four columns (name, value, units, raw) under one fixed header row and a fixed name column;
    // Rebuild drops the raw column when raw values are hidden.
    grid->SetColCount(4);
    grid->SetRowCount(2);
    grid->SetFixedRows(1);
    grid->SetFixedCols(1);
    grid->SetDefaultColWidth(70);
    grid->SetDefaultRowHeight(24);
    grid->SetOptions(goRowSelect | goLines | goColSizing);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid->viewport()->setMouseTracking(false);
}

} // namespace

TFrameMonitoring::TFrameMonitoring(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FrameMonitoring"));
    setMinimumWidth(kMinWidth);

    // Builds one list: the box, its grid and its Select button. The viewport filter gives this
    // frame the grid's resize and mouse events.
    auto makeList = [this](QGroupBox*& box, TStringGrid*& grid, QPushButton*& button, const char* gridName,
                           const char* buttonName) {
        box = new QGroupBox(QStringLiteral("Parameters"), this);
        grid = new TStringGrid(box);
        grid->setObjectName(QString::fromLatin1(gridName));
        SetupGrid(grid);
        button = new QPushButton(QStringLiteral("Select..."), box);
        button->setObjectName(QString::fromLatin1(buttonName));
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(button);
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(6, 6, 6, 6);
        layout->addWidget(grid, 1);
        layout->addLayout(buttons);
        grid->viewport()->installEventFilter(this);
    };
    makeList(GroupBoxLeft, GenericMonitorGridLeft, ButtonSelectLeft, "GenericMonitorGridLeft", "ButtonSelectLeft");
    makeList(GroupBoxRight, GenericMonitorGridRight, ButtonSelectRight, "GenericMonitorGridRight",
             "ButtonSelectRight");
    ManagerLeft.Attach(GenericMonitorGridLeft);
    ManagerRight.Attach(GenericMonitorGridRight);
    connect(ButtonSelectLeft, &QPushButton::clicked, this, [this] { ButtonSelectClick(false); });
    connect(ButtonSelectRight, &QPushButton::clicked, this, [this] { ButtonSelectClick(true); });

    GroupBoxActions = new QGroupBox(QStringLiteral("Actions"), this);
    GroupBoxActions->setObjectName(QStringLiteral("GroupBoxActions"));
    FActionNames = new QStringListModel(this);
    for (int k = 0; k < kActions; ++k) {
        auto* combo = new QComboBox(GroupBoxActions);
        combo->setObjectName(QStringLiteral("ComboBoxAction%1").arg(k + 1));
        combo->setModel(FActionNames);
        combo->setFixedWidth(kComboWidth);
        // Sized while the list is still empty: a selector never sized is
        // sized when first shown, from the width of every text of its list
        // (the width is fixed anyway), each of the eight measuring thousands
        // of services.
        combo->resize(kComboWidth, combo->sizeHint().height());
        auto* button = new QPushButton(QStringLiteral("&%1").arg(k + 1), GroupBoxActions);
        button->setObjectName(QStringLiteral("ButtonAction%1").arg(k + 1));
        button->setFixedSize(30, 24);
        // Columns of two: 1 above 2, 3 above 4, ...
        const int x = 8 + (k / 2) * kColumnPitch;
        const int y = 20 + (k % 2) * 30;
        combo->move(x, y);
        button->move(x + kComboWidth + 4, y);
        // activated fires only on a user's choice, so the setCurrentIndex calls in Rebuild do not
        // reach ComboBoxActionChange.
        connect(combo, qOverload<int>(&QComboBox::activated), this, [this, k] { ComboBoxActionChange(k); });
        connect(button, &QPushButton::clicked, this, [this, k] { ButtonActionClick(k); });
        ComboBoxAction[std::size_t(k)] = combo;
        ButtonAction[std::size_t(k)] = button;
    }
    FRepaintTimer = new QTimer(this);
    // Single shot: cell changes that arrive before it fires are painted in one update.
    FRepaintTimer->setSingleShot(true);
    FRepaintTimer->setInterval(kRepaintMs);
    connect(FRepaintTimer, &QTimer::timeout, this, [this] { RepaintValues(); });
    // Gives the frame a size so FrameResize can lay out the boxes before the first show.
    resize(800, 480);
    FrameResize();
}

TFrameMonitoring::~TFrameMonitoring() = default;

void TFrameMonitoring::SetDocument(TDbEcu* document)
{
    FDocument = document;
    // Drag state from an earlier document must not carry over; the grids are filled only by
    // Rebuild.
    FDragRow = -1;
    FDragSource = nullptr;
}

TDbNode* TFrameMonitoring::Settings() const
{
    // No document means no settings, and every method that needs them then does nothing.
    return FDocument != nullptr ? UserViewSettings(FDocument->DatabaseFileName, ViewSettingKeys::kMonitoring)
                                : nullptr;
}

void TFrameMonitoring::Rebuild()
{
    // The raw choice is fixed into the column count here, and FillList reads it back from that
    // count.
    const bool raw = RawValuesShown();
    // Emptied caches make the next FillList write every row whole.
    FShownLeft.clear();
    FShownRight.clear();
    for (TStringGridManager* manager : {&ManagerLeft, &ManagerRight}) {
        manager->Clear();
        manager->Grid()->SetColCount(raw ? 4 : 3);
        manager->SetRow(0, "Name", "Value", "Units", "Raw");
    }
    for (QGroupBox* box : {GroupBoxLeft, GroupBoxRight})
        box->setTitle(QStringLiteral("Parameters"));
    // Without a document only the header rows remain.
    if (FDocument == nullptr)
        return;

    std::vector<std::string> names;
    {
        // The lock is held only while iterating the activation nodes, whose FindFirst and FindNext
        // keep their position in the document.
        TGlobalLock lock;
        for (TDbNode* node = FDocument->FindFirst(kActivation); node != nullptr; node = FDocument->FindNext())
            names.push_back(node->ReadString("NAME", ""));
    }
    if (!names.empty()) {
        TDbNode* settings = Settings();
        GroupBoxActions->setVisible(true);
        // Adds the entry for no action. ButtonActionClick ignores index 0 and an empty selection.
        names.push_back(kNone);
        // The selectors keep their items sorted, as the platform's sorted lists.
        std::stable_sort(names.begin(), names.end(),
                         [](const std::string& a, const std::string& b) { return CompareListText(a, b) < 0; });
        QStringList items;
        items.reserve(qsizetype(names.size()));
        for (const std::string& name : names)
            items.append(ToQt(name));
        {
            // Every selector shares the model, so all of them are blocked while it is replaced.
            std::vector<std::unique_ptr<QSignalBlocker>> blocks;
            for (QComboBox* combo : ComboBoxAction)
                blocks.push_back(std::make_unique<QSignalBlocker>(combo));
            FActionNames->setStringList(items);
        }
        for (int k = 0; k < kActions; ++k) {
            QComboBox* combo = ComboBoxAction[std::size_t(k)];
            const QSignalBlocker block(combo);
            // A stored index outside the list leaves the selector empty: with nine items a stored
            // 12 gives -1.
            const int index = settings != nullptr ? settings->ReadInteger(ComboKey(k), 0) : 0;
            combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
        }
    } else {
        GroupBoxActions->setVisible(false);
    }
    // Re-laid out here because the actions box's visibility decides the lists' height.
    FrameResize();
    RefreshValues();
    ManagerLeft.AutoSizeColumns(2);
    ManagerRight.AutoSizeColumns(2);
}

void TFrameMonitoring::FillList(TDbNode* settings, TStringGridManager& manager, std::vector<TRowTexts>& shown,
                                QRect& dirty, const char* key, QGroupBox* box)
{
    // Reads one side's PARAM list. Row i + 1 shows the i-th PARAM child within the limit, and
    // `shown` caches each row's texts so later refreshes can compare against them.
    TDbNode* list = settings->FindRelative(key, true);
    if (list == nullptr)
        return;
    TStringGrid* grid = manager.Grid();
    const bool raw = grid->ColCount() > 3;
    const std::string prefix = std::string(EcuLayout::kMonitoringData) + "/";
    int i = 0;
    int params = 0;
    TRowTexts texts;
    for (int c = 0; c < list->Count(); ++c) {
        const TDbNode* child = list->Items(c);
        // params counts every PARAM child, including those past kMaxRows, so the title can report
        // the total. If the limit were 20 and the list held 30, rows would show the first 20 and
        // the title would read "the first 20 of 30".
        if (child->Name() != kParam || ++params > kMaxRows)
            continue;
        TDbVar* var = nullptr;
        int index = 0;
        // A PARAM whose variable is not found still uses up its row index, since i is advanced
        // below either way, so its row keeps whatever it showed before.
        if (FDocument->FindVar(prefix + child->Value(), var, index)) {
            texts[0] = var->Name();
            // The element index is shown only for arrays, for example "Temp[2]".
            if (var->ElementCount() >= 2)
                texts[0] += "[" + std::to_string(index) + "]";
            texts[1] = var->GetText(index, 2, 0);
            texts[2] = var->UnitsText(0);
            // The raw text is shown with a "$" in front of it, and is empty when the raw column is
            // off.
            texts[3] = raw ? "$" + var->GetText(index, 1, 0) : std::string();
            const int row = i + 1;
            // Rows the grid does not have yet are written whole; known rows
            // only where their text changed.
            if (std::size_t(i) >= shown.size() || grid->RowCount() <= row) {
                manager.SetRow(row, texts[0], texts[1], texts[2], texts[3]);
                shown.resize(std::max(shown.size(), std::size_t(i) + 1));
                shown[std::size_t(i)] = texts;
            } else {
                TRowTexts& before = shown[std::size_t(i)];
                for (int col = 0; col < 4 && col < grid->ColCount(); ++col)
                    if (texts[std::size_t(col)] != before[std::size_t(col)]) {
                        {
                            // The cell is repainted with the others below.
                            const QSignalBlocker quiet(grid->model());
                            grid->SetCell(col, row, ToQt(texts[std::size_t(col)]));
                        }
                        before[std::size_t(col)] = texts[std::size_t(col)];
                        // Only cells within the viewport are added. The union can cover unchanged
                        // cells between them, which are merely repainted.
                        const QRect cell = grid->visualRect(grid->model()->index(row, col));
                        if (cell.intersects(grid->viewport()->rect()))
                            dirty |= cell;
                    }
                manager.NextRow = row + 1;
            }
        }
        ++i;
    }
    // The title is set only when it changes, so a refresh that changes nothing does not update the
    // box.
    const QString title = params > kMaxRows
                              ? QStringLiteral("Parameters (the first %1 of %2)").arg(kMaxRows).arg(params)
                              : QStringLiteral("Parameters");
    if (box->title() != title)
        box->setTitle(title);
}

void TFrameMonitoring::RefreshValues()
{
    TDbNode* settings = Settings();
    // Both the document and the settings are needed; without them the grids keep what they show.
    if (FDocument == nullptr || settings == nullptr)
        return;
    FillList(settings, ManagerLeft, FShownLeft, FDirtyLeft, kLeft, GroupBoxLeft);
    FillList(settings, ManagerRight, FShownRight, FDirtyRight, kRight, GroupBoxRight);
    // The timer is started only when it is idle, so a burst of refreshes repaints once, kRepaintMs
    // after the first of them.
    if ((!FDirtyLeft.isEmpty() || !FDirtyRight.isEmpty()) && !FRepaintTimer->isActive())
        FRepaintTimer->start();
}

void TFrameMonitoring::RepaintValues()
{
    if (!FDirtyLeft.isEmpty())
        GenericMonitorGridLeft->viewport()->update(FDirtyLeft);
    if (!FDirtyRight.isEmpty())
        GenericMonitorGridRight->viewport()->update(FDirtyRight);
    // Cleared after the update so the next refresh gathers only new changes.
    FDirtyLeft = FDirtyRight = QRect();
}

void TFrameMonitoring::ComboBoxActionChange(int k)
{
    if (k < 0 || k >= kActions)
        return;
    QComboBox* combo = ComboBoxAction[std::size_t(k)];
    // The tooltip is the NAME stored under the chosen service's node, or empty without a document.
    const std::string name =
        FDocument != nullptr
            ? FDocument->ReadString(std::string(EcuLayout::kServices) + "/" + FromQt(combo->currentText()) + "/NAME", "")
            : std::string();
    combo->setToolTip(ToQt(name));
    TDbNode* settings = Settings();
    if (settings == nullptr)
        return;
    // Each change stores every selector's index, so all COMBO keys stay consistent with what is
    // shown.
    for (int j = 0; j < kActions; ++j)
        settings->WriteString(ComboKey(j), std::to_string(ComboBoxAction[std::size_t(j)]->currentIndex()), true);
}

void TFrameMonitoring::ButtonActionClick(int k)
{
    if (k < 0 || k >= kActions)
        return;
    QComboBox* combo = ComboBoxAction[std::size_t(k)];
    // Index -1 (nothing chosen) and index 0 do nothing.
    if (combo->currentIndex() <= 0)
        return;
    const std::string action = FromQt(combo->currentText());
    auto* module = dynamic_cast<TECU*>(FDocument);
    bool ok = true;
    {
        // The guard also ends the hourglass when the command throws.
        TWaitCursor hourglass;
        SetStatusText(std::string(EcuLayout::kCmdActivate) + action);
        // A document that is not a TECU runs nothing and counts as success; only the status text
        // is shown.
        ok = module == nullptr || module->RunCommand(action);
        RestoreStatusText();
    }
    // Reached only with a module, because ok stays true without one.
    if (!ok)
        ShowError(module->ErrorText());
}

void TFrameMonitoring::ButtonSelectClick(bool right)
{
    TDbNode* settings = Settings();
    if (settings == nullptr)
        return;
    const TDbNode* root = FDocument != nullptr ? FDocument->Find(EcuLayout::kMonitoringData, false) : nullptr;
    std::unique_ptr<TFormParamsSelect> own;
    // Uses the shared selection form when one exists; otherwise a temporary one is owned here and
    // destroyed on return.
    TFormParamsSelect* form = FormParamsSelect;
    if (form == nullptr) {
        own = std::make_unique<TFormParamsSelect>(this);
        form = own.get();
    }
    form->SetParams("", root, true, kParam, settings->FindRelative(right ? kRight : kLeft, true));
    form->exec();
    // Rebuilt whatever the dialog returns, so the lists show the settings as they now stand.
    Rebuild();
}

TDbNode* TFrameMonitoring::ListNode(TStringGrid* grid)
{
    TDbNode* settings = Settings();
    if (settings == nullptr)
        return nullptr;
    if (grid == GenericMonitorGridLeft)
        return settings->FindRelative(kLeft, true);
    if (grid == GenericMonitorGridRight)
        return settings->FindRelative(kRight, true);
    return nullptr;
}

bool TFrameMonitoring::GridDragOver(TStringGrid* source, TStringGrid* target, int row, bool leaving)
{
    // A drag is accepted only within the grid it started in; leaving that grid or entering another
    // one resets the remembered row.
    const bool accept =
        !leaving && target != nullptr && target == source &&
        (target == GenericMonitorGridLeft || target == GenericMonitorGridRight);
    if (!accept) {
        FDragRow = -1;
        return false;
    }
    // The first data row hovered (row 1 or below) becomes the drag's origin and is kept for the
    // rest of the drag.
    if (FDragRow < 0 && row >= 1)
        FDragRow = row;
    return true;
}

void TFrameMonitoring::GridDragDrop(TStringGrid* source, TStringGrid* target, int row)
{
    if (target != source || row < 1 || FDragRow < 1) {
        FDragRow = -1;
        return;
    }
    if (TDbNode* list = ListNode(target)) {
        // Rows stand for the PARAM children in order.
        std::vector<int> params;
        // Maps rows to PARAM child indexes. With PARAMs at children 0, 2 and 3, dragging row 1
        // onto row 3 gives from 0 and to 2, so child 0 is moved to child 3's place.
        for (int c = 0; c < list->Count(); ++c)
            if (list->Items(c)->Name() == kParam)
                params.push_back(c);
        const int from = FDragRow - 1;
        const int to = row - 1;
        // Rows beyond the PARAM children are ignored, but the lists are still rebuilt.
        if (from < int(params.size()) && to < int(params.size()))
            list->Move(params[std::size_t(from)], params[std::size_t(to)]);
        Rebuild();
    }
    FDragRow = -1;
}

void TFrameMonitoring::GridEndDrag()
{
    FDragRow = -1;
}

TStringGrid* TFrameMonitoring::GridAt(const QPoint& globalPos, int& row) const
{
    for (TStringGrid* grid : {GenericMonitorGridLeft, GenericMonitorGridRight}) {
        // Hit-tests in global coordinates so a release over the other grid is recognised; rowAt
        // gives -1 below the last row.
        const QPoint pos = grid->viewport()->mapFromGlobal(globalPos);
        if (grid->isVisible() && grid->viewport()->rect().contains(pos)) {
            row = grid->rowAt(pos.y());
            return grid;
        }
    }
    row = -1;
    return nullptr;
}

bool TFrameMonitoring::eventFilter(QObject* watched, QEvent* event)
{
    TStringGrid* grid = nullptr;
    if (watched == GenericMonitorGridLeft->viewport())
        grid = GenericMonitorGridLeft;
    else if (watched == GenericMonitorGridRight->viewport())
        grid = GenericMonitorGridRight;
    // Any other watched object goes straight to the base class.
    if (grid == nullptr)
        return QWidget::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::Resize:
        // The spare width goes to the columns once the grid has its size.
        (grid == GenericMonitorGridLeft ? ManagerLeft : ManagerRight).AutoSizeColumns(2);
        break;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            // The press on a row records that row as the origin; a press on the header leaves the
            // origin unset until a data row is hovered.
            FDragSource = grid;
            FDragRow = -1;
            FDragAccepted = GridDragOver(grid, grid, grid->rowAt(mouse->position().toPoint().y()), false);
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (FDragSource != nullptr && (mouse->buttons() & Qt::LeftButton)) {
            int row = -1;
            TStringGrid* target = GridAt(mouse->globalPosition().toPoint(), row);
            FDragAccepted = GridDragOver(FDragSource, target, row, target == nullptr);
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (FDragSource != nullptr && mouse->button() == Qt::LeftButton) {
            TStringGrid* source = FDragSource;
            FDragSource = nullptr;
            int row = -1;
            TStringGrid* target = GridAt(mouse->globalPosition().toPoint(), row);
            // A press and release on one row is a click, not a move.
            if (FDragAccepted && target == source && row >= 1 && row != FDragRow)
                GridDragDrop(source, target, row);
            else
                GridEndDrag();
        }
        break;
    }
    default:
        break;
    }
    // Every event is passed on, so the grids still handle clicks and selection themselves.
    return QWidget::eventFilter(watched, event);
}

void TFrameMonitoring::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FrameResize();
}

void TFrameMonitoring::FrameResize()
{
    const int w = width();
    const int h = height();
    // isVisibleTo tests visibility relative to this frame, so the layout is right even before the
    // frame is shown.
    const int actions = GroupBoxActions->isVisibleTo(this) ? kActionsHeight : 0;
    // Example: a width of 800 gives a left box 396 wide and a right box at x 400, also 400 wide.
    const int leftWidth = w / 2 - 4;
    GroupBoxLeft->setGeometry(0, 0, leftWidth, h - actions);
    GroupBoxRight->setGeometry(leftWidth + 4, 0, w - leftWidth - 4, h - actions);
    GroupBoxActions->setGeometry(0, h - actions, w, actions);
    // Selectors from index 6 on are shown only when wider than 900: the seventh one's column
    // starts at 8 + 3 * 232 = 704 and its button ends at 923.
    const bool wide = GroupBoxActions->width() > 900;
    for (int k = 6; k < kActions; ++k) {
        ComboBoxAction[std::size_t(k)]->setVisible(wide);
        ButtonAction[std::size_t(k)]->setVisible(wide);
    }
    if (ManagerLeft.Grid() != nullptr)
        ManagerLeft.AutoSizeColumns(2);
    if (ManagerRight.Grid() != nullptr)
        ManagerRight.AutoSizeColumns(2);
}
