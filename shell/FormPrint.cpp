/*
 * Collects what to print: section check boxes, a checkable list of the module's tables, and free
 * comments. It then fills the shared TReport from the frames of one document window. SetDocument
 * must come first: it binds the window and its module and lists the tables, all unchecked. Preview
 * and Print each rebuild the whole report through BuildReport, which resets it first, so the
 * output always follows the current checks and comments. The report is held by reference and is
 * owned by the caller.
 */
#include "shell/FormPrint.h"

#include "shell/ChildDocument.h"
#include "views/EcuFrameTablesCalib.h"
#include "views/FrameCurve.h"
#include "views/FrameFaults.h"
#include "views/FrameInformation.h"
#include "views/report/Report.h"

#include "modules/Ecu.h"
#include "modules/EcuLayout.h"
#include "tree/DbVar.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"
#include "tree/WidgetUtils.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {


constexpr const char* kTablesHint =
    "List all tables available for printing. \r\nCheck the tables you want to print.";

// The table list sorts as the system's sorted lists do: without regard to
// letter case.
class TTableItem : public QListWidgetItem {
public:
    using QListWidgetItem::QListWidgetItem;
    // Compares without regard to case, so "alpha", "Beta", "gamma" keep that order instead of
    // "Beta" sorting ahead of the lower-case names.
    bool operator<(const QListWidgetItem& other) const override
    {
        return text().compare(other.text(), Qt::CaseInsensitive) < 0;
    }
};

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, const char* hint)
{
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(QString::fromLatin1(hint));
    // No button becomes the default when focused, so Enter does not start a preview or a print.
    button->setAutoDefault(false);
    return button;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const char* caption, const char* hint)
{
    auto* box = new QCheckBox(QString::fromLatin1(caption), parent);
    box->setObjectName(QString::fromLatin1(name));
    // Every section starts checked; only the caller can change that before showing the dialog.
    box->setChecked(true);
    if (hint)
        box->setToolTip(QString::fromLatin1(hint));
    return box;
}

} // namespace

TFormPrint::TFormPrint(TReport& report, QWidget* parent) : QDialog(parent), FReport(report)
{
    setObjectName(QStringLiteral("FormPrint"));
    setWindowTitle(QStringLiteral("Print Report"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    auto* sections = new QGroupBox(QStringLiteral("SectionsTo Print"), this);
    auto* sectionsLayout = new QVBoxLayout(sections);
    CheckBoxPrintInformation = MakeCheck(sections, "CheckBoxPrintInformation", "Information", "Print Vehicule Informations.");
    // BuildReport prints the information section whatever this box says, which is why it is
    // checked and cannot be changed.
    CheckBoxPrintInformation->setEnabled(false); // always printed
    CheckBoxPrintCalibration = MakeCheck(sections, "CheckBoxPrintCalibration", "Calibration", "Print Keys Informations.");
    CheckBoxPrintCurves = MakeCheck(sections, "CheckBoxPrintCurves", "Curves", nullptr);
    CheckBoxPrintFault = MakeCheck(sections, "CheckBoxPrintFault", "Faults", "Print Faults Informations.");
    CheckBoxPrintMonitoring = MakeCheck(sections, "CheckBoxPrintMonitoring", "Monitoring", nullptr);
    for (QCheckBox* box : {CheckBoxPrintInformation, CheckBoxPrintCalibration, CheckBoxPrintCurves, CheckBoxPrintFault,
                           CheckBoxPrintMonitoring})
        sectionsLayout->addWidget(box);
    sectionsLayout->addStretch(1);

    auto* tables = new QGroupBox(QStringLiteral("Tables"), this);
    auto* tablesLayout = new QVBoxLayout(tables);
    CheckListBoxTables = new QListWidget(tables);
    CheckListBoxTables->setObjectName(QStringLiteral("CheckListBoxTables"));
    // With sorting on, items are placed through TTableItem's comparison, so the list order is not
    // the order of the maps node.
    CheckListBoxTables->setSortingEnabled(true);
    CheckListBoxTables->setToolTip(QString::fromLatin1(kTablesHint));
    tablesLayout->addWidget(CheckListBoxTables, 1);
    auto* tableButtons = new QHBoxLayout;
    ButtonSelectAll = MakeButton(tables, "ButtonSelectAll", "Select &All", "");
    ButtonUnSelectAll = MakeButton(tables, "ButtonUnSelectAll", "&Unselect All", "");
    tableButtons->addWidget(ButtonSelectAll);
    tableButtons->addWidget(ButtonUnSelectAll);
    tablesLayout->addLayout(tableButtons);

    auto* comments = new QGroupBox(QStringLiteral("Add Your Comments"), this);
    auto* commentsLayout = new QVBoxLayout(comments);
    RichEditPrint = new QPlainTextEdit(comments);
    RichEditPrint->setObjectName(QStringLiteral("RichEditPrint"));
    RichEditPrint->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichEditPrint->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEditPrint->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    commentsLayout->addWidget(RichEditPrint);

    BitBtnSetupPrinter = MakeButton(this, "BitBtnSetupPrinter", "Printer &Setup...", "Open the printer setting dialog.");
    BitBtnPreview = MakeButton(this, "BitBtnPreview", "P&review", "Open the report preview window");
    BitBtnOkToPrint = MakeButton(this, "BitBtnOkToPrint", "&Print", "Print the report.");
    BitBtnCancelPrint = MakeButton(this, "BitBtnCancelPrint", "&Cancel", "Close print dialog.");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BitBtnSetupPrinter);
    buttons->addStretch(1);
    buttons->addWidget(BitBtnPreview);
    buttons->addWidget(BitBtnOkToPrint);
    buttons->addWidget(BitBtnCancelPrint);

    auto* grid = new QGridLayout(this);
    grid->addWidget(sections, 0, 0);
    grid->addWidget(tables, 0, 1);
    grid->addWidget(comments, 1, 0, 1, 2);
    grid->addLayout(buttons, 2, 0, 1, 2);
    // Equal stretch lets the top row and the comments share any extra height.
    grid->setRowStretch(0, 1);
    grid->setRowStretch(1, 1);
    resize(520, 480);

    connect(BitBtnSetupPrinter, &QPushButton::clicked, this, &TFormPrint::BitBtnSetupPrinterClick);
    connect(BitBtnPreview, &QPushButton::clicked, this, &TFormPrint::BitBtnPreviewClick);
    connect(BitBtnOkToPrint, &QPushButton::clicked, this, &TFormPrint::BitBtnOkToPrintClick);
    connect(BitBtnCancelPrint, &QPushButton::clicked, this, &TFormPrint::BitBtnCancelPrintClick);
    connect(ButtonSelectAll, &QPushButton::clicked, this, &TFormPrint::ButtonSelectAllClick);
    connect(ButtonUnSelectAll, &QPushButton::clicked, this, &TFormPrint::ButtonUnSelectAllClick);
}

TFormPrint::~TFormPrint() = default;

void TFormPrint::SetDocument(TChildDocument* window)
{
    FWindow = window;
    // A null window or module leaves the list empty, and BuildReport then does nothing.
    FTree = window ? window->Module() : nullptr;
    CheckListBoxTables->clear();
    if (!FTree)
        return;
    if (TDbNode* maps = FTree->Find(EcuLayout::kMapsInfo, false))
        for (int i = 0; i < maps->Count(); ++i) {
            auto* item = new TTableItem(ToQt(maps->Items(i)->ReadString("NAME", std::string())));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // Tables start unchecked, unlike the sections.
            item->setCheckState(Qt::Unchecked);
            CheckListBoxTables->addItem(item);
        }
}

std::vector<std::string> TFormPrint::TableNames() const
{
    std::vector<std::string> names;
    // Names come out in the list's sorted order.
    for (int i = 0; i < CheckListBoxTables->count(); ++i)
        names.push_back(FromQt(CheckListBoxTables->item(i)->text()));
    return names;
}

std::vector<std::string> TFormPrint::CheckedTables() const
{
    std::vector<std::string> names;
    // The same checked names go to both the tables frame and the curves frame.
    for (int i = 0; i < CheckListBoxTables->count(); ++i)
        if (CheckListBoxTables->item(i)->checkState() == Qt::Checked)
            names.push_back(FromQt(CheckListBoxTables->item(i)->text()));
    return names;
}

// ---- The report ---------------------------------------------------------------------------

void TFormPrint::BuildReport()
{
    if (!FWindow)
        return;
    TChildDocument& window = *FWindow;
    TDbNode* tree = window.Module();
    const std::vector<std::string> tables = CheckedTables();
    // Starting from an empty report keeps a preview followed by a print from doubling the
    // contents.
    FReport.ResetReport();

    // The information frame and the tables frame are called whatever the section boxes say; the
    // tables frame gets the checked names, possibly none.
    window.FrameInformation1->Print(FReport);
    if (CheckBoxPrintCalibration->isChecked()) {
        FReport.AddText("CALIBRATION", TReport::kHeading, 0);
        FReport.NewLine(0);
        FReport.SetColumns(0, 400, 500, 0, 0, 0, 0, 0, 0);
        TDbNode* calibration = tree->Find(EcuLayout::kCalibration, false);
        // The section node is both the root and the starting point, so the printed paths are
        // relative to it. A missing node prints the heading alone.
        PrintVariables(calibration, calibration, false);
    }
    window.FrameTablesCalib1->Print(FReport, tables);
    if (CheckBoxPrintCurves->isChecked())
        window.FrameCurve1->Print(FReport, tables);
    if (CheckBoxPrintFault->isChecked())
        window.FrameFaults1->Print(FReport);
    if (CheckBoxPrintMonitoring->isChecked()) {
        FReport.AddText("MONITORING", TReport::kHeading, 0);
        FReport.NewLine(0);
        FReport.SetColumns(0, 400, 500, 0, 0, 0, 0, 0, 0);
        TDbNode* monitoring = tree->Find(EcuLayout::kMonitoringData, false);
        // Monitoring gives each array element a row of its own; calibration joins the elements
        // into one row.
        PrintVariables(monitoring, monitoring, true);
    }
    AddComments();
}

void TFormPrint::PrintVariables(TDbNode* root, TDbNode* node, bool withArrays)
{
    if (!node)
        return;
    for (int i = 0; i < node->Count(); ++i) {
        TDbNode* child = node->Items(i);
        // Table nodes are descended into rather than printed. The root stays the same, so the
        // table's name becomes part of the child paths.
        if (child->Kind() == TDbNode::KindTable) {
            PrintVariables(root, child, withArrays);
            continue;
        }
        TDbVar* var = AsVar(child);
        // Nodes that are neither tables nor variables are skipped.
        if (!var)
            continue;
        const std::string path = var->DisplayPathFrom(root);
        std::vector<std::string> texts;
        std::string units;
        {
            // Values and units are read under the global lock, and the rows are added only after
            // it is released.
            TGlobalLock lock;
            const int count = var->ElementCount();
            for (int e = 0; e < count; ++e)
                texts.push_back(var->GetText(e, tmDisplay, 0));
            units = var->UnitsText(0);
        }
        // One element, or none, gives a single row (empty for none). Three elements with
        // withArrays give "path[0]" to "path[2]"; without it they give one row, "a; b; c".
        if (texts.size() <= 1) {
            FReport.AddRow(path, texts.empty() ? std::string() : texts.front(), units);
        } else if (withArrays) {
            for (std::size_t e = 0; e < texts.size(); ++e)
                FReport.AddRow(path + "[" + std::to_string(e) + "]", texts[e], units);
        } else {
            std::string joined;
            for (std::size_t e = 0; e < texts.size(); ++e)
                joined += (e ? "; " : "") + texts[e];
            FReport.AddRow(path, joined, units);
        }
    }
}

void TFormPrint::AddComments()
{
    const QString text = RichEditPrint->toPlainText();
    // Without comment text, no heading is added.
    if (text.isEmpty())
        return;
    FReport.AddText("TECHNICIAN COMMENTS", TReport::kHeading, 0);
    FReport.NewLine(0);
    // Each line becomes its own text followed by a new line; empty lines give blank lines in the
    // report.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        FReport.AddText(FromQt(line), TReport::kNormal, 0);
        FReport.NewLine(0);
    }
}

// ---- Handlers --------------------------------------------------------------------------------

void TFormPrint::BitBtnPreviewClick()
{
    {
        // The wait cursor covers only the build; it is restored before Preview opens.
        TWaitCursor wait;
        BuildReport();
    }
    FReport.Preview();
}

void TFormPrint::BitBtnOkToPrintClick()
{
    // Here the wait cursor stays on through printing as well.
    TWaitCursor wait;
    BuildReport();
    FReport.Print();
}

void TFormPrint::BitBtnCancelPrintClick()
{
    reject();
}

void TFormPrint::BitBtnSetupPrinterClick()
{
    FReport.PrinterSetup();
}

void TFormPrint::CheckAll(bool checked)
{
    // Changes only the check state; the order and contents of the list stay as they are.
    for (int i = 0; i < CheckListBoxTables->count(); ++i)
        CheckListBoxTables->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TFormPrint::ButtonSelectAllClick()
{
    CheckAll(true);
}

void TFormPrint::ButtonUnSelectAllClick()
{
    CheckAll(false);
}
