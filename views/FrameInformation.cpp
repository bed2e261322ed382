/*
 * Shows a module document's information in three two-column label and value grids, plus a comments
 * memo that is written back into the document header. The constructor builds the boxes and grids,
 * attaches one TStringGridManager to each grid, and filters each grid's viewport so a resize
 * re-sizes that grid's columns. Rebuild refills all three managers and the memo, and holds
 * FRebuilding while it does so MemoChanged ignores its own fill. Typing sets FMemoEdited and
 * notifies the document, and CommitEdits writes the memo back only while that flag holds. Arrange
 * places the boxes in fixed proportions, and Print copies grid cells into the report.
 */
#include "views/FrameInformation.h"

#include "modules/DbEcu.h"
#include "modules/EcuLayout.h"
#include "tree/DbVar.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"
#include "views/report/Report.h"

#include <QEvent>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {


// The database description: label and FILE-INFO value, in shown order.
const char* const kDatabaseRows[][2] = {
    {"File name", "FILENAME"}, {"Author", "AUTHOR"},   {"Technical contact", "TECHNICAL-CONTACT"},
    {"Date", "DATE"},          {"Client", "CLIENT"},   {"Version", "VERSION"},
    {"Description", "DESCRIPTION"}, {"Comments", "COMMENTS"},
};

// The document header: label and value of the module's file information.
const char* const kDocumentRows[][2] = {
    {"Version", "VERSION"},     {"Date", "DATE"},         {"Time", "TIME"},          {"Application", "AGENT"},
    {"Database", "DATABASE"},   {"User name", "USERNAME"}, {"VCI name", "VCINAME"}, {"VCI number", "VCINUM"},
};

constexpr const char* kComments = "COMMENTS";

} // namespace

TFrameInformation::TFrameInformation(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("FrameInformation"));
    FModuleBox = new QGroupBox(QStringLiteral("Module"), this);
    FModuleGrid = MakeGrid(FModuleBox, "StringGridModuleInfo");
    (new QVBoxLayout(FModuleBox))->addWidget(FModuleGrid);

    FDocBox = new QGroupBox(QStringLiteral("Document"), this);
    FDocGrid = MakeGrid(FDocBox, "StringGridDocInfo");
    // The comments box is a child of the document box, so it sits below the header grid inside it
    // rather than beside the other boxes.
    FCommentsBox = new QGroupBox(QStringLiteral("Comments"), FDocBox);
    FMemo = new QPlainTextEdit(FCommentsBox);
    FMemo->setObjectName(QStringLiteral("MemoComments"));
    (new QVBoxLayout(FCommentsBox))->addWidget(FMemo);
    auto* docLayout = new QVBoxLayout(FDocBox);
    // The header grid gets three parts of the document box's height and the comments two.
    docLayout->addWidget(FDocGrid, 3);
    docLayout->addWidget(FCommentsBox, 2);

    FDbBox = new QGroupBox(QStringLiteral("Database"), this);
    FDbGrid = MakeGrid(FDbBox, "StringGridDbInfo");
    (new QVBoxLayout(FDbBox))->addWidget(FDbGrid);

    FModuleManager.Attach(FModuleGrid);
    FDocManager.Attach(FDocGrid);
    FDbManager.Attach(FDbGrid);
    // The value column keeps the spare width when a grid changes size.
    for (TStringGrid* grid : {FModuleGrid, FDocGrid, FDbGrid})
        grid->viewport()->installEventFilter(this);

    // Every text change goes to MemoChanged, including those Rebuild makes; MemoChanged tells them
    // apart by FRebuilding.
    connect(FMemo, &QPlainTextEdit::textChanged, this, [this] { MemoChanged(); });
    // Lays the boxes out once at construction, before any resize event arrives.
    Arrange();
}

TFrameInformation::~TFrameInformation()
{
    // The grids are destroyed later with the frame's children, so the filters and managers are
    // detached here first; otherwise a dying viewport's events could reach this half-destroyed
    // object.
    for (TStringGrid* grid : {FModuleGrid, FDocGrid, FDbGrid})
        grid->viewport()->removeEventFilter(this);
    FModuleManager.Attach(nullptr);
    FDocManager.Attach(nullptr);
    FDbManager.Attach(nullptr);
}

TStringGrid* TFrameInformation::MakeGrid(QWidget* parent, const char* name)
{
    auto* grid = new TStringGrid(parent);
    grid->setObjectName(QString::fromLatin1(name));
    // Column 0 is the fixed label column and column 1 holds the value; the managers add the rows.
    grid->SetColCount(2);
    grid->SetRowCount(1);
    grid->SetFixedRows(0);
    grid->SetFixedCols(1);
    grid->SetDefaultColWidth(175);
    grid->SetDefaultRowHeight(24);
    grid->SetOptions(goLines);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return grid;
}

void TFrameInformation::SetDocument(TDbEcu* document)
{
    // Only binds the document. The grids keep their old rows until Rebuild, and any uncommitted
    // typing is dropped without being written.
    FDocument = document;
    FRebuilding = false;
    FMemoEdited = false;
}

void TFrameInformation::Rebuild()
{
    // While this is set, the textChanged signal from setPlainText below is not counted as typing.
    FRebuilding = true;

    FModuleManager.Clear();
    if (FDocument) {
        TDbNode* info = FDocument->Find(EcuLayout::kInformation, false);
        // A document without an information node hides the module box, and Arrange then gives the
        // whole width to the left boxes.
        FModuleBox->setVisible(info != nullptr);
        if (info)
            FillModuleRows(info);
    }

    FDbManager.Clear();
    if (FDocument) {
        if (TDbNode* fileInfo = FDocument->Find(EcuLayout::kFileInfo, false))
            for (const auto& row : kDatabaseRows)
                FDbManager.AddRow(row[0], fileInfo->ReadString(row[1], ""));
    }

    FDocManager.Clear();
    if (FDocument) {
        const TDbNode* header = FDocument->FileInfo();
        for (const auto& row : kDocumentRows)
            FDocManager.AddRow(row[0], header ? header->ReadString(row[1], "") : std::string());
        // Set only when it differs: a refresh while the user types keeps the
        // cursor where it is.
        const QString comments = ToQt(CommentsToMemo(header ? header->ReadString(kComments, "") : std::string()));
        if (FMemo->toPlainText() != comments)
            FMemo->setPlainText(comments);
    }
    // The memo now shows the header's text, so CommitEdits has nothing to write until the user
    // types again.
    FMemoEdited = false;

    FModuleManager.AutoSizeColumns(3);
    FDocManager.AutoSizeColumns(3);
    FDbManager.AutoSizeColumns(3);
    Arrange();
    FRebuilding = false;
}

void TFrameInformation::FillModuleRows(TDbNode* node)
{
    // Walks the tree depth first. Each variable becomes a row labelled by its hint, or by its name
    // when the hint is empty; plain and table nodes are descended into; other kinds are skipped.
    for (int i = 0; i < node->Count(); ++i) {
        TDbNode* child = node->Items(i);
        if (TDbVar* var = AsVar(child)) {
            const std::string label = var->Hint().empty() ? var->Name() : var->Hint();
            FModuleManager.AddRow(label, var->GetText(0, tmDisplay, ufSpaceBefore));
        } else if (child->Kind() == TDbNode::KindPlain || child->Kind() == TDbNode::KindTable) {
            FillModuleRows(child);
        }
    }
}

void TFrameInformation::CommitEdits()
{
    // Only what the user typed: a memo filled from another state of the
    // header must not write that back over it.
    if (!FMemoEdited || !FDocument || !FDocument->FileInfo())
        return;
    // Each memo line break is stored as two characters: a memo holding "a", a break and "b" is
    // stored as a, backslash, n, b.
    FDocument->FileInfo()->WriteString(kComments, MemoToComments(FromQt(FMemo->toPlainText())), true);
    FMemoEdited = false;
}

void TFrameInformation::MemoChanged()
{
    if (FRebuilding || !FDocument)
        return;
    // The flag is set before the notify so a commit triggered by that notification writes the new
    // text.
    FMemoEdited = true;
    TGlobalLock lock;
    // Notifies under the global lock so the document is marked modified at once, although the
    // header changes only at CommitEdits.
    FDocument->Notify(ccDataChanged);
}

std::string TFrameInformation::CommentsToMemo(const std::string& stored)
{
    std::string out;
    out.reserve(stored.size());
    // A backslash counts only when an n follows it; any other backslash, including a trailing one,
    // is copied unchanged.
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] == '\\' && i + 1 < stored.size() && stored[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += stored[i];
        }
    }
    return out;
}

std::string TFrameInformation::MemoToComments(const std::string& memo)
{
    // The memo hands its lines over with "\n" alone; CR LF and a lone CR are
    // line breaks as well.
    std::string out;
    out.reserve(memo.size());
    for (std::size_t i = 0; i < memo.size(); ++i) {
        // For example, "a" CR LF "b" CR "c" becomes a\nb\nc, because the LF after a CR is skipped
        // so the pair yields one break.
        if (memo[i] == '\r') {
            out += "\\n";
            if (i + 1 < memo.size() && memo[i + 1] == '\n')
                ++i;
        } else if (memo[i] == '\n') {
            out += "\\n";
        } else {
            out += memo[i];
        }
    }
    return out;
}

void TFrameInformation::Arrange()
{
    // Example: an 800 by 600 frame gives the module box x 350 and width 450; the document box gets
    // 350 by 400 and the database box 350 by 200 below it.
    const int w = width();
    const int h = height();
    int leftWidth = w;
    // isHidden reflects only an explicit hide, so this check also works before the frame itself is
    // shown.
    if (!FModuleBox->isHidden()) {
        const int moduleWidth = w * 9 / 16;
        leftWidth = w - moduleWidth;
        FModuleBox->setGeometry(leftWidth, 0, moduleWidth, h);
    }
    const int docHeight = h * 2 / 3;
    FDocBox->setGeometry(0, 0, leftWidth, docHeight);
    FDbBox->setGeometry(0, docHeight, leftWidth, h - docHeight);
}

void TFrameInformation::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    Arrange();
}

bool TFrameInformation::eventFilter(QObject* watched, QEvent* event)
{
    // Each viewport's resize re-sizes only its own grid. The event is still passed on, never
    // consumed.
    if (event->type() == QEvent::Resize) {
        if (watched == FModuleGrid->viewport())
            FModuleManager.AutoSizeColumns(3);
        else if (watched == FDocGrid->viewport())
            FDocManager.AutoSizeColumns(3);
        else if (watched == FDbGrid->viewport())
            FDbManager.AutoSizeColumns(3);
    }
    return QFrame::eventFilter(watched, event);
}

// ---- Printing --------------------------------------------------------------------------

void TFrameInformation::Print(TReport& report)
{
    report.AddText("GENERAL", TReport::kHeading, 0);
    report.NewLine(0);
    // The header's "Version" row stays out of the report.
    for (int r = 1; r < FDocGrid->RowCount(); ++r)
        report.AddRow(FromQt(FDocGrid->Cell(0, r)), FromQt(FDocGrid->Cell(1, r)));
    report.AddText("MODULE INFORMATION", TReport::kHeading, 0);
    report.NewLine(0);
    // Every module value, the first one included.
    for (int r = 0; r < FModuleManager.NextRow && r < FModuleGrid->RowCount(); ++r)
        report.AddRow(FromQt(FModuleGrid->Cell(0, r)), FromQt(FModuleGrid->Cell(1, r)));
}
