/*
 * Lists a module's fault codes with their status in a grid, filtered by a combo box, and runs the
 * module's fault services from buttons. Rebuild reads the column layout and the number of
 * candidate faults from the DTC info node, then refreshes either through the script list's
 * synchronization or at once. RefreshFaults fills one row for each listed candidate and records in
 * FShown which candidate each row holds, which ClearFault uses to name the fault. FBusy marks
 * filter changes made by the code itself, so they do not trigger a rebuild. Print forces the
 * default filter, rebuilds and copies the grid into a report table.
 */
#include "views/FrameFaults.h"

#include "modules/Ecu.h"
#include "modules/EcuLayout.h"
#include "modules/ScriptList.h"
#include "tree/WidgetUtils.h"
#include "tree/DbNumbers.h"
#include "tree/DbVar.h"
#include "tree/Dialogs.h"
#include "tree/TextCodec.h"
#include "views/report/Report.h"

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr const char* kNbOfDtc = "/DATA/FAULTS/NbOfDTC";
constexpr const char* kDtc = "/DATA/FAULTS/DTC";
constexpr const char* kDownloadFaultsService = "/SERVICES/DownloadFaults";
constexpr const char* kClearAllFaultsService = "/SERVICES/ClearAllFaults";
constexpr const char* kClearFaultService = "/SERVICES/ClearFault";
constexpr const char* kStatusOccurredText = "Occured";
// Engine 1: the database engine and the chain above it.
constexpr int kDatabaseEngine = 1;

// Reads a hexadecimal string: "6A" gives 106, while an empty string or any non-hex character gives
// 0. No length limit is applied.
int HexValue(const std::string& digits)
{
    int value = 0;
    if (digits.empty())
        return 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return 0;
        value = value * 16 + d;
    }
    return value;
}

} // namespace

TFrameFaults::TFrameFaults(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("FrameFaults"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    FSummary = new QGroupBox(QStringLiteral("Summary"), this);
    FGrid = new TStringGrid(FSummary);
    FGrid->setObjectName(QStringLiteral("StringGridFault"));
    FGrid->SetColCount(2);
    FGrid->SetRowCount(2);
    FGrid->SetFixedCols(0);
    FGrid->SetFixedRows(1);
    FGrid->SetDefaultRowHeight(23);
    FGrid->SetOptions(goLines | goRowSelect | goColSizing);
    (new QVBoxLayout(FSummary))->addWidget(FGrid);
    layout->addWidget(FSummary, 1);

    FBottom = new QWidget(this);
    FFilter = new QComboBox(FBottom);
    FFilter->setObjectName(QStringLiteral("ComboBoxFaultsFilter"));
    FFilter->addItem(QStringLiteral("Active and Occurred Faults"));
    FFilter->addItem(QStringLiteral("Active Faults"));
    FFilter->addItem(QStringLiteral("All faults"));
    FFilter->setToolTip(
        QStringLiteral("Choose between the display of active, active and occurred, or all possible faults"));
    FFilter->setFixedWidth(222);
    FButtonPanel = new QWidget(FBottom);
    auto* buttons = new QHBoxLayout(FButtonPanel);
    buttons->setContentsMargins(0, 0, 0, 0);
    FClearAll = new QPushButton(QStringLiteral("Clear All Faults"), FButtonPanel);
    FClearAll->setToolTip(QStringLiteral("Clear all occurred faults in the module"));
    FClearFault = new QPushButton(QStringLiteral("Clear Fault"), FButtonPanel);
    FReadFaults = new QPushButton(QStringLiteral("Read Faults"), FButtonPanel);
    buttons->addWidget(FClearAll);
    buttons->addWidget(FClearFault);
    buttons->addWidget(FReadFaults);
    // The strip is 8 pixels taller than the taller of its two children, leaving room for the
    // 4-pixel top offset in ArrangeBottom.
    FBottom->setFixedHeight(qMax(FFilter->sizeHint().height(), FButtonPanel->sizeHint().height()) + 8);
    layout->addWidget(FBottom);

    FManager.Attach(FGrid);
    FManager.Editable = true;
    // A display grid: Ctrl+C copies, but nothing is stored, so that a pasted
    // status cannot enable "Clear Fault".
    FManager.EditAllowed = false;
    // Refuses every text, whatever its source.
    FManager.OnValidateEdit = [](TStringGrid*, int, bool& allow, std::string&, int) { allow = false; };
    FGrid->viewport()->installEventFilter(this);

    connect(FFilter, &QComboBox::currentIndexChanged, this, [this] { FilterChanged(); });
    connect(FClearAll, &QPushButton::clicked, this, [this] { ClearAllFaults(); });
    connect(FClearFault, &QPushButton::clicked, this, [this] { ClearFault(); });
    connect(FReadFaults, &QPushButton::clicked, this, [this] { ReadFaults(); });
    connect(FGrid, &QTableWidget::cellClicked, this, [this](int row, int) { RowClicked(row); });
    connect(FGrid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { FaultDoubleClick(row); });

    // Starts unbound, so the filter is visible and the buttons have no module to act on.
    SetDocument(nullptr);
}

TFrameFaults::~TFrameFaults()
{
    FGrid->viewport()->removeEventFilter(this);
    FManager.Attach(nullptr);
}

void TFrameFaults::SetDocument(TECU* module)
{
    FModule = module;
    // Without a module the filter is shown; with one, the module's layout option decides.
    const bool showFilter = !module || ReadOption(*module, EcuLayout::kOptShowFaultsFilter);
    FFilter->setVisible(showFilter);
    if (showFilter) {
        // Resets the filter under FBusy, so FilterChanged does not rebuild; the caller calls
        // Rebuild afterwards.
        FBusy = true;
        FFilter->setCurrentIndex(kFilterActiveAndOccurred);
        FBusy = false;
    }
    ArrangeBottom();
}

TMethod TFrameFaults::RefreshFaultsMethod()
{
    // A refresh still queued when the view is gone does nothing.
    QPointer<TFrameFaults> self(this);
    return TMethod::Make(this, &TFrameFaults::RefreshFaults, [self](const QVariant*) {
        if (self)
            self->RefreshFaults();
        return QVariant();
    });
}

void TFrameFaults::Rebuild()
{
    TDbNode* dtcInfo = FModule ? FModule->Find(EcuLayout::kDtcInfo, false) : nullptr;
    // Each button appears only when the module defines its service node.
    FReadFaults->setVisible(FModule && FModule->Find(kDownloadFaultsService, false));
    FClearAll->setVisible(FModule && FModule->Find(kClearAllFaultsService, false));
    FClearFault->setVisible(FModule && FModule->Find(kClearFaultService, false));
    // Clear Fault stays disabled until a row showing an occurred fault is current.
    FClearFault->setEnabled(false);
    FActiveCount = 0;
    FOccurredCount = 0;

    FGrid->SetColCount(2);
    // The markup goes with the cells: kept, it would land on other cells
    // once the column count changes.
    FManager.Clear();
    // Counts and column names are rebuilt from the DTC info node below; without that node the grid
    // keeps its two columns with no header.
    FCandidateCount = 0;
    FColumnNames.clear();
    FShown.clear();

    if (dtcInfo) {
        FGrid->SetCell(0, 0, QStringLiteral("Code"));
        FGrid->SetCell(1, 0, QStringLiteral("Status"));
        for (int i = 0; i < dtcInfo->Count(); ++i) {
            TDbNode* child = dtcInfo->Items(i);
            // A COL entry named CODE only renames column 0. Any other entry gets the next column
            // from 2 up, for example the first extra entry goes to column 2 and the second to
            // column 3, and the grid widens to fit.
            if (child->Name() == "COL") {
                const std::string name = child->ReadString("NAME", "");
                const std::string caption = child->ReadString("CAPTION", "");
                if (name == "CODE") {
                    FGrid->SetCell(0, 0, ToQt(caption));
                } else {
                    FColumnNames.push_back(name);
                    const int col = static_cast<int>(FColumnNames.size()) + 1;
                    if (FGrid->ColCount() <= col)
                        FGrid->SetColCount(col + 1);
                    FGrid->SetCell(col, 0, ToQt(caption));
                }
            } else if (child->Name() == "DTC") {
                // Each DTC child counts as one candidate fault; RefreshFaults walks candidates 0
                // to FCandidateCount - 1.
                ++FCandidateCount;
            }
        }
    }

    // With scripts, the refresh runs once the scripts are synchronized, through the method that
    // checks whether the frame still exists; otherwise it runs now.
    if (FModule && FModule->Scripts)
        FModule->Scripts->Synchronize(true, RefreshFaultsMethod());
    else
        RefreshFaults();
}

std::vector<TDbNode*> TFrameFaults::DtcNodes() const
{
    std::vector<TDbNode*> nodes;
    TDbNode* dtcInfo = FModule ? FModule->Find(EcuLayout::kDtcInfo, false) : nullptr;
    if (!dtcInfo)
        return nodes;
    // The children are walked under the global lock.
    TGlobalLock lock;
    for (int i = 0; i < dtcInfo->Count(); ++i)
        if (dtcInfo->Items(i)->Name() == "DTC")
            nodes.push_back(dtcInfo->Items(i));
    return nodes;
}

std::string TFrameFaults::FaultText(int candidate, const std::string& attribute)
{
    const std::vector<TDbNode*> nodes = DtcNodes();
    if (candidate < 0 || candidate >= static_cast<int>(nodes.size()))
        return {};
    return FaultTextOf(nodes[static_cast<std::size_t>(candidate)], candidate, attribute);
}

std::string TFrameFaults::FaultTextOf(TDbNode* dtc, int candidate, const std::string& attribute)
{
    if (!dtc)
        return {};
    std::string text = dtc->ReadString(attribute, "");
    // A text stored on the node wins. Otherwise the database engine is asked, for example
    // "GetFaultCODE 3" for candidate 3, and a failed call gives an empty text.
    if (!text.empty() || !FModule || !FModule->Scripts)
        return text;
    cscript::Variant result;
    if (!FModule->Scripts->Call(kDatabaseEngine, "GetFault" + attribute + " " + std::to_string(candidate), result))
        return {};
    // A call that returns no value, or a value that cannot be turned into text, shows as "n/a".
    if (!VarHasValue(result))
        return "n/a";
    try {
        return result.ToString();
    } catch (const std::exception&) {
        return "n/a";
    }
}

int TFrameFaults::FaultStatus(int candidate, const std::string& code)
{
    if (!FModule)
        return kStatusUnknown;
    // With a fault count node, the status comes from the module's DTC array; without one, it comes
    // from the database engine.
    if (TDbNode* countNode = FModule->Find(kNbOfDtc, false)) {
        std::int64_t n;
        if (TDbVar* countVar = AsVar(countNode))
            n = static_cast<std::int64_t>(countVar->GetRaw(0));
        else
            n = StrToInt64Def(countNode->Value(), 0);
        TDbVar* dtc = AsVar(FModule->Find(kDtc, false));
        if (!dtc)
            return kStatusInactive;
        // Elements past the variable's end hold nothing: a count read from
        // the module never walks beyond them.
        const std::int64_t last = std::min<std::int64_t>(n, dtc->ArrayCount() - 1);
        // Elements are matched on their first four hex digits against the start of the code; the
        // next two digits are the status byte.
        const std::string wanted = code.substr(0, 4);
        for (std::int64_t i = 0; i <= last; ++i) {
            const std::string hex = dtc->GetText(static_cast<int>(i), tmHex, 0);
            if (hex.substr(0, 4) != wanted)
                continue;
            const int status = HexValue(hex.size() > 4 ? hex.substr(4, 2) : std::string());
            // For example, status digits "6A" give 106, where bit 0x40 is set and the fault is
            // Active; "20" gives Occurred. A matching element with neither bit set leaves the
            // search to go on to later elements.
            if (status & 0x40)
                return kStatusActive;
            if (status & 0x20)
                return kStatusOccurred;
        }
        // A count node with no DTC variable, or no matching element with either bit, gives
        // Inactive.
        return kStatusInactive;
    }
    if (!FModule->Scripts)
        return kStatusUnknown;
    cscript::Variant result;
    if (!FModule->Scripts->Call(kDatabaseEngine, "GetFaultStatus " + std::to_string(candidate), result)
        || !VarHasValue(result))
        return kStatusUnknown;
    try {
        return result.ToInt32();
    } catch (const std::exception&) {
        return kStatusUnknown;
    }
}

const char* TFrameFaults::StatusText(int status)
{
    switch (status) {
    case kStatusActive:
        return "Active";
    case kStatusOccurred:
        return kStatusOccurredText;
    case kStatusInactive:
        return "Inactive";
    default:
        return "Unknown";
    }
}

void TFrameFaults::RefreshFaults()
{
    if (!FModule)
        return;
    const int filter = FFilter->currentIndex();
    FShown.clear();
    // The counts are those of the list shown: kept from an earlier list, they
    // left "Clear All Faults" enabled once nothing occurred was left to clear.
    FActiveCount = 0;
    FOccurredCount = 0;
    const std::vector<TDbNode*> nodes = DtcNodes();
    const int cols = FGrid->ColCount();
    int row = 0;
    for (int j = 0; j < FCandidateCount; ++j) {
        // A candidate with no node behind it gets a null, which leaves its texts empty unless
        // scripts fill them.
        TDbNode* dtc = j < static_cast<int>(nodes.size()) ? nodes[static_cast<std::size_t>(j)] : nullptr;
        const std::string code = FaultTextOf(dtc, j, "CODE");
        const int status = FaultStatus(j, code);
        // Inactive faults are listed only under "All faults", and occurred faults are hidden under
        // "Active Faults". Unknown status passes both tests, so it is listed under every filter.
        const bool listed = (status != kStatusInactive || filter == kFilterAll)
                            && (status != kStatusOccurred || filter != kFilterActive);
        if (!listed)
            continue;
        ++row;
        // The grid grows one row at a time as faults are listed.
        if (FGrid->RowCount() < row + 1)
            FGrid->SetRowCount(row + 1);
        FGrid->SetCell(0, row, ToQt(code));
        FGrid->SetCell(1, row, QString::fromLatin1(StatusText(status)));
        // Extra columns are filled only as far as both the grid's columns and the column names
        // reach.
        for (int k = 0; k + 2 < cols && k < static_cast<int>(FColumnNames.size()); ++k)
            FGrid->SetCell(k + 2, row, ToQt(FaultTextOf(dtc, j, FColumnNames[static_cast<std::size_t>(k)])));
        FShown.push_back(j);
        for (int c = 0; c < cols; ++c)
            FManager.SetCellMarkup(c, row, status == kStatusActive ? "<B>" : "");
        if (status == kStatusActive)
            ++FActiveCount;
        else if (status == kStatusOccurred)
            ++FOccurredCount;
    }
    FManager.AutoSizeColumns(3);
    if (row > 0) {
        // Trimming drops rows left over from a longer earlier list.
        FGrid->SetRowCount(row + 1);
    } else {
        FGrid->SetRowCount(2);
        for (int c = 0; c < cols; ++c) {
            FGrid->SetCell(c, 1, QString());
            FManager.SetCellMarkup(c, 1, "");
        }
        // The grid keeps one row below its header; empty, it is no fault to
        // be shown as chosen.
        FGrid->clearSelection();
    }
    FClearAll->setEnabled(FOccurredCount != 0);
    // Clear Fault follows the current row's status text, which StatusText wrote from the same
    // constant it is compared with.
    const int current = FGrid->Row();
    FClearFault->setEnabled(current >= FGrid->FixedRows()
                            && FManager.GetCell(1, current) == kStatusOccurredText);
}

void TFrameFaults::RowClicked(int row)
{
    // Only a data row showing an occurred fault enables Clear Fault; clicks on the header row do
    // not.
    FClearFault->setEnabled(row >= FGrid->FixedRows() && FManager.GetCell(1, row) == kStatusOccurredText);
}

void TFrameFaults::FilterChanged()
{
    if (FBusy)
        return;
    TWaitCursor wait;
    // Rebuild, not only RefreshFaults, runs under a wait cursor because candidate texts may come
    // from script calls.
    Rebuild();
}

void TFrameFaults::RunModuleCommand(const std::string& command, bool showFailure)
{
    if (!FModule)
        return;
    // Failure is shown only when the caller asks for it; the double-click command fails silently.
    if (!FModule->RunCommand(command) && showFailure)
        ShowError(FModule->ErrorText());
}

void TFrameFaults::ReadFaults()
{
    RunModuleCommand(EcuLayout::kCmdDownloadFaults, true);
}

void TFrameFaults::ClearAllFaults()
{
    if (!FModule)
        return;
    if (!AskYesNo("Are you sure that you want to clear all occured faults?"))
        return;
    RunModuleCommand(EcuLayout::kCmdClearAllFaults, true);
}

void TFrameFaults::ClearFault()
{
    if (!FModule)
        return;
    const int row = FGrid->Row();
    // The current row must hold a listed fault; row 0 is the header.
    if (row < 1 || row > static_cast<int>(FShown.size()))
        return;
    if (!AskYesNo("Are you sure that you want to clear selected fault?"))
        return;
    // FShown turns the grid row back into its candidate index, which is appended to the command
    // text.
    RunModuleCommand(EcuLayout::kCmdClearFault + std::to_string(FShown[static_cast<std::size_t>(row - 1)]), true);
}

void TFrameFaults::FaultDoubleClick(int row)
{
    // Only rows holding a listed fault run the command.
    if (row < 1 || row > static_cast<int>(FShown.size()))
        return;
    RunModuleCommand(EcuLayout::kCmdFaultDblClick + std::to_string(row), false);
}

void TFrameFaults::ArrangeBottom()
{
    const int top = 4;
    FFilter->move(4, top);
    // Buttons sit right of the 222-pixel filter at x 232, or at x 4 when the filter is hidden.
    const int left = FFilter->isHidden() ? 4 : 232;
    FButtonPanel->adjustSize();
    FButtonPanel->move(left, top);
}

void TFrameFaults::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    ArrangeBottom();
}

bool TFrameFaults::eventFilter(QObject* watched, QEvent* event)
{
    // The last column keeps the spare width when the grid changes size.
    if (FGrid && watched == FGrid->viewport() && event->type() == QEvent::Resize)
        FManager.AutoSizeColumns(3);
    return QFrame::eventFilter(watched, event);
}

// ---- Printing --------------------------------------------------------------------------

void TFrameFaults::Print(TReport& report)
{
    {
        TWaitCursor wait;
        // The filter is set under FBusy and then rebuilt once here, instead of a second time
        // through FilterChanged.
        FBusy = true;
        FFilter->setCurrentIndex(kFilterActiveAndOccurred);
        FBusy = false;
        Rebuild();
    }
    report.AddText("FAULTS", TReport::kHeading, 0);
    report.NewLine(0);

    // The report's columns in the grid's proportions, each holding its
    // header: the grid's widths on screen come from the window (a last
    // column stretched over a wide one), and taken as they are they let the
    // first columns' texts run into each other on paper.
    const int n = std::min(FGrid->ColCount(), 9);
    std::vector<int> widths;
    std::vector<std::string> header;
    for (int c = 0; c < n; ++c) {
        widths.push_back(FGrid->ColWidth(c));
        header.push_back(FromQt(FGrid->Cell(c, 0)));
    }
    // The header row in plain text, the fault rows small.
    constexpr int kHeaderStyle = 8;
    report.SetTableColumns(widths, header, kHeaderStyle);
    report.AddTableRow(header, kHeaderStyle);
    // Every grid row below the header is printed, including the single blank row kept when no
    // fault is listed.
    for (int r = 1; r < FGrid->RowCount(); ++r) {
        std::vector<std::string> cells;
        for (int c = 0; c < n; ++c)
            cells.push_back(FromQt(FGrid->Cell(c, r)));
        report.AddTableRow(cells, TReport::kSmall);
    }
    report.SetColumns(-1, -1, -1, -1, -1, -1, -1, -1, -1);
}
