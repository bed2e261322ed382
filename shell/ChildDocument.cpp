#include "shell/ChildDocument.h"

#include "shell/WorkSpace.h"
#include "views/FrameEditTreeValues.h"
#include "views/FrameFaults.h"
#include "views/FrameInformation.h"
#include "views/FrameDataLog.h"
#include "views/EcuFrameTablesCalib.h"
#include "views/FrameCurve.h"
#include "views/DbFrameSelectComboBox.h"
#include "views/FrameMonitoring.h"
#include "views/dashboard/TabSheet.h"
#include "views/dashboard/FrameCanvas.h"

#include "modules/Ecu.h"
#include "modules/EcuDocument.h"
#include "modules/EcuLayout.h"
#include "modules/ScriptList.h"

#include "tree/WidgetUtils.h"
#include "tree/DbVar.h"
#include "tree/Dialogs.h"
#include "tree/TextCodec.h"
#include "tree/TextUtils.h"
#include "tree/ThreadSafe.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>

namespace {

constexpr const char* kReadOutOfRange =
    "Downloaded document contains out of range value(s). Do you want to correct them?";
constexpr const char* kOpenOutOfRange = "Opened document contains out of range value(s). Do you want to correct them?";
constexpr const char* kUnknownItems = "The database contains unknown visual component(s). Please upgrate Orlix.";
// Items nested too deep are left out of their page (their nodes stay).
const std::string kDeepItems = "The database nests dashboard items more than " + std::to_string(kMaxItemDepth) +
                               " levels deep. The items below that depth are not shown.";
constexpr const char* kMissingVariable = "Debug message: Table/variable not found: ";
constexpr const char* kReadAfterUpdate =
    "Document contains unsaved changes. Do you want to read the updated module again and lose them?";
constexpr const char* kModuleUpdated = "The module has been updated: the document no longer shows its contents.";
constexpr const char* kCloseUnsaved = "Document contains unsaved changes. Do you want to close it and lose them?";
constexpr const char* kCloseUnsavedSeveral =
    "Documents contain unsaved changes. Do you want to close them and lose the changes?";
constexpr const char* kReadUnsaved = "Document contains unsaved changes. Do you want to read it again and lose them?";
constexpr const char* kReadUnsavedSeveral =
    "Documents contain unsaved changes. Do you want to read the module again and lose the changes?";
constexpr const char* kComments = "COMMENTS";

constexpr const char* kSaveFilter = "ECU (*.ecu)";
constexpr const char* kExportFilter = "Motorola (*.s19);;Motorola (*.s37);;Intel Hex 8 bits (*.hex)";

std::string EcuFolder()
{
    return WorkSpace ? WorkSpace->EcuFolder : std::string();
}

// A question whose Yes throws the user's work away: "Warning", Yes and No,
// and Enter answers No, so that only a deliberate Yes loses anything.
bool AskToLoseWork(const std::string& question)
{
    return ShowMessageBox(kCaptionWarning, question, QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No,
                          QMessageBox::No) == QMessageBox::Yes;
}

// The path of a node for messages: "/A/B".
std::string NodePath(TDbNode* node)
{
    return node ? node->Path() : std::string();
}

// The area would bring forward the next window in the order the windows were
// made, minimised or not: the script console, made first, came up in place of
// the document below. The window below the closing one in the stacking comes
// forward instead, as on a desktop; minimised windows stay where they are.
void BringForwardWindowBelow(QMdiSubWindow* closing)
{
    QMdiArea* area = closing->mdiArea();
    if (!area || area->currentSubWindow() != closing)
        return;
    const QList<QMdiSubWindow*> stacking = area->subWindowList(QMdiArea::StackingOrder);
    for (auto it = stacking.crbegin(); it != stacking.crend(); ++it)
        if (*it != closing && !(*it)->isHidden() && !(*it)->isMinimized()) {
            area->setActiveSubWindow(*it);
            return;
        }
}

} // namespace

TChildDocument::TChildDocument(QWidget* parent)
    : QWidget(parent), Document(std::make_unique<TEcuDocument>()), CompareDocument(std::make_unique<TEcuDocument>())
{
    setMinimumSize(700, 450);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FPageControl = new QTabWidget(this);
    FPageControl->setObjectName("PageControl");
    layout->addWidget(FPageControl);
    FrameInformation1 = new TFrameInformation;
    TabSheetInfo = AddViewTab(FrameInformation1, "TabSheetInfo", "Information");
    FrameCalibration1 = new TFrameEditTreeValues;
    TabSheetCalibration = AddViewTab(FrameCalibration1, "TabSheetCalibration", "Calibration");
    FrameTablesCalib1 = new TFrameTablesCalib;
    TabSheetTables = AddViewTab(FrameTablesCalib1, "TabSheetTables", "Tables");
    FrameCurve1 = new TFrameCurve;
    TabSheetCurve = AddViewTab(FrameCurve1, "TabSheetCurve", "Curve");
    FrameFaults1 = new TFrameFaults;
    TabSheetFaults = AddViewTab(FrameFaults1, "TabSheetFaults", "Faults");
    FrameMonitoring1 = new TFrameMonitoring;
    TabSheetMonitoring = AddViewTab(FrameMonitoring1, "TabSheetMonitoring", "Monitoring");
    FrameDataLog1 = new TFrameDataLog;
    TabSheetDataLog = AddViewTab(FrameDataLog1, "TabSheetDataLog", "DataLog");
    FPageControl->hide();
    FPageControl->setCurrentWidget(TabSheetInfo);
    connect(FPageControl, &QTabWidget::currentChanged, this, &TChildDocument::PageControlChange);
    KeepFocusOnTabBar(FPageControl);

    FTimer = new QTimer(this);
    FTimer->setInterval(200);
    connect(FTimer, &QTimer::timeout, this, &TChildDocument::TimerTimer);

    if (DocumentWindows)
        DocumentWindows->push_back(this);
}

TChildDocument::~TChildDocument()
{
    FTimer->stop();
    if (DocumentWindows) {
        auto& list = *DocumentWindows;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    // The page frames hold pointers into the documents' trees: unbind them
    // before the documents go.
    for (TFrameCanvas* canvas : Canvases)
        if (canvas)
            canvas->SetDocument(nullptr, nullptr, false, true);
}

QWidget* TChildDocument::AddViewTab(QWidget* view, const char* name, const char* caption)
{
    auto* sheet = new QWidget;
    sheet->setObjectName(name);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    FPageControl->addTab(sheet, caption);
    return sheet;
}

void TChildDocument::SetTabShown(QWidget* tab, bool shown)
{
    FPageControl->setTabVisible(FPageControl->indexOf(tab), shown);
}

TECU* TChildDocument::Module() const
{
    return Document->GetEcu();
}

bool TChildDocument::IsModuleDocument() const
{
    return Module()->Opened;
}

int TChildDocument::PageCount() const
{
    int n = 0;
    while (n < kMaxPages && Pages[std::size_t(n)])
        ++n;
    return n;
}

void TChildDocument::CloseWindow()
{
    FTimer->stop();
    // Only a failed read or open closes the window itself: nothing to keep.
    CloseConfirmed = true;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->close();
    else
        close();
}

// Every road that closes the window comes here (its close button, the window
// menu, File > Close, Read All, the frame window closing): the technician's
// unsaved work never goes without a question.
void TChildDocument::closeEvent(QCloseEvent* event)
{
    if (!CloseConfirmed && !ConfirmClose()) {
        event->ignore();
        return;
    }
    CommitEdits();
    // Closed with its changes given up: the module object keeps the header
    // for the next read.
    if (Module()->DataChangeCount() != 0)
        DropCommentEdits();
    ClearDocuments();
    event->accept();
    setAttribute(Qt::WA_DeleteOnClose);
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        BringForwardWindowBelow(sub);
}

// ---- Closing -----------------------------------------------------------------------

bool TChildDocument::HasUnsavedChanges()
{
    CommitEdits();
    return Module()->DataChangeCount() != 0;
}

std::string TChildDocument::DocumentName() const
{
    TECU* m = Module();
    return m->Opened ? m->Caption : "File: " + Document->FileName;
}

bool TChildDocument::ConfirmClose()
{
    return ConfirmCloseDocuments({this});
}

// Commits the windows' open edits and asks one question (one, several) for
// all that hold unsaved changes; true when nothing would be lost, else the
// answer. `asked` receives the windows asked about.
static bool ConfirmLosingChanges(const std::vector<TChildDocument*>& windows, const char* one, const char* several,
                                 std::vector<TChildDocument*>* asked = nullptr)
{
    std::vector<TChildDocument*> unsaved;
    for (TChildDocument* window : windows)
        if (window->HasUnsavedChanges())
            unsaved.push_back(window);
    if (asked)
        *asked = unsaved;
    if (unsaved.empty())
        return true;
    // Named, since the window in front need not be the one asked about.
    std::string question = unsaved.size() == 1 ? one : several;
    for (TChildDocument* window : unsaved)
        question += "\n" + window->DocumentName();
    return AskToLoseWork(question);
}

bool ConfirmCloseDocuments(const std::vector<TChildDocument*>& windows)
{
    if (!ConfirmLosingChanges(windows, kCloseUnsaved, kCloseUnsavedSeveral))
        return false;
    for (TChildDocument* window : windows)
        window->CloseConfirmed = true;
    return true;
}

std::vector<TChildDocument*> DocumentWindowsOf(TECU* module)
{
    std::vector<TChildDocument*> windows;
    if (DocumentWindows && module)
        for (TChildDocument* window : *DocumentWindows)
            if (window->Module() == module)
                windows.push_back(window);
    return windows;
}

bool ConfirmReadOf(TECU* module)
{
    std::vector<TChildDocument*> unsaved;
    if (!ConfirmLosingChanges(DocumentWindowsOf(module), kReadUnsaved, kReadUnsavedSeveral, &unsaved))
        return false;
    // The read replaces the values; the comments it keeps go back to what
    // the document held.
    for (TChildDocument* window : unsaved)
        window->DropCommentEdits();
    return true;
}

// ---- Comments ----------------------------------------------------------------------
//
// The technician's comments live in the document header, which a read of the
// module keeps (it is the module object's, not the module's): an edit the user
// agreed to lose would come back unmarked with the next read and be saved
// later. So the comments are remembered whenever the document holds no
// unsaved change, and put back when such changes are given up.

void TChildDocument::KeepHeldComments()
{
    TECU* m = Module();
    if (m->DataChangeCount() == 0)
        FHeldComments = m->FileInfo()->ReadString(kComments, "");
}

void TChildDocument::DropCommentEdits()
{
    TECU* m = Module();
    TDbNode* header = m->FileInfo();
    if (header->ReadString(kComments, "") != FHeldComments)
        header->WriteString(kComments, FHeldComments, true);
    // A view still bound shows the header again, its own edit gone.
    if (FrameInformation1->Document() == m)
        FrameInformation1->Rebuild();
}

// ---- Views -------------------------------------------------------------------------

void TChildDocument::UnbindViews()
{
    FTimer->stop();
    FrameInformation1->SetDocument(nullptr);
    FrameCalibration1->SetDocument(nullptr, nullptr, false, true, true, nullptr);
    FrameTablesCalib1->SetDocument(nullptr);
    FrameCurve1->SetDocument(nullptr, nullptr);
    FrameFaults1->SetDocument(nullptr);
    FrameMonitoring1->SetDocument(nullptr);
    FrameDataLog1->SetDocument(nullptr);
    for (TFrameCanvas* canvas : Canvases)
        if (canvas)
            canvas->SetDocument(nullptr, nullptr, false, true);
    PreviousPage = nullptr;
    FPageControl->hide();
    ReportMissingVariable = true;
}

void TChildDocument::ClearDocuments()
{
    UnbindViews();
    Document->Reset();
    CompareDocument->Reset();
    Comparing = false;
}

void TChildDocument::CommitEdits()
{
    FrameInformation1->CommitEdits();
    FrameTablesCalib1->CommitEdits();
    FrameCalibration1->CommitEdits();
    for (TFrameCanvas* canvas : Canvases)
        if (canvas)
            canvas->CommitEdits();
}

void TChildDocument::BindViews()
{
    TECU* m = Module();
    m->Scripts->EnableTimers(false);
    FPageControl->hide();
    // Building the tabs changes the current page: no page-change handling meanwhile.
    const QSignalBlocker block(FPageControl);

    // The views, bound to the module; the compare module only when its
    // database is loaded.
    TECU* compare = CompareDocument->GetEcu();
    if (!compare->DatabaseLoaded)
        compare = nullptr;
    FrameInformation1->SetDocument(m);
    FrameCalibration1->SetDocument(m, compare, false, true, false, m->Find(EcuLayout::kCalibration, false));
    FrameTablesCalib1->SetDocument(m);
    FrameCurve1->SetDocument(m, compare);
    FrameFaults1->SetDocument(m);
    FrameMonitoring1->SetDocument(m);
    FrameDataLog1->SetDocument(m);
    SetTabShown(TabSheetInfo, true);
    SetTabShown(TabSheetCalibration, m->Find(EcuLayout::kCalibration, false) != nullptr);
    SetTabShown(TabSheetTables, m->Find(EcuLayout::kMapsInfo, false) != nullptr);
    SetTabShown(TabSheetCurve, m->Find(EcuLayout::kMapsInfo, false) != nullptr);
    SetTabShown(TabSheetFaults, m->Find(EcuLayout::kFaults, false) != nullptr);
    const bool live = m->Opened && m->Find(EcuLayout::kMonitoringData, false) != nullptr;
    SetTabShown(TabSheetMonitoring, live);
    SetTabShown(TabSheetDataLog, live);
    FrameInformation1->Rebuild();
    FrameCalibration1->Rebuild();
    FrameTablesCalib1->Rebuild();
    FrameCurve1->Rebuild();
    FrameFaults1->Rebuild();
    FrameMonitoring1->Rebuild();
    FrameDataLog1->Rebuild();

    // Dashboard pages: one tab per "TFrameCanvas" child of "/CANVAS".
    UnknownItemFound = false;
    DeepItemFound = false;
    TDbNode* canvasRoot = m->Find(EcuLayout::kCanvas, true);
    int index = 0;
    for (int i = 0; canvasRoot && i < canvasRoot->Count() && index < kMaxPages - 1; ++i) {
        TDbNode* node = canvasRoot->Items(i);
        if (node->Name() != "TFrameCanvas")
            continue;
        const auto at = std::size_t(index);
        if (!Pages[at]) {
            auto* sheet = new QWidget;
            auto* sheetLayout = new QVBoxLayout(sheet);
            sheetLayout->setContentsMargins(0, 0, 0, 0);
            auto* canvas = TFrameCanvas::Create<TFrameCanvas>(sheet);
            // A command that reloaded the database took the page's nodes:
            // the pages are bound again at the next tick.
            connect(canvas, &TFrameCanvas::NodesLost, this, [this] { PagesLost = true; });
            sheetLayout->addWidget(canvas);
            FPageControl->addTab(sheet, QString());
            Pages[at] = sheet;
            Canvases[at] = canvas;
        }
        Canvases[at]->SetDocument(m, node, false, true);
        Canvases[at]->Start(); // the page names its tab
        ++index;
    }
    for (int i = index; i < kMaxPages && Pages[std::size_t(i)]; ++i) {
        delete Pages[std::size_t(i)]; // the frame goes with its tab
        Pages[std::size_t(i)] = nullptr;
        Canvases[std::size_t(i)] = nullptr;
    }
    if (UnknownItemFound)
        ShowInformation(kUnknownItems);
    if (DeepItemFound)
        ShowInformation(kDeepItems);

    QWidget* active = FPageControl->currentWidget();
    if (active && (FirstBuild || !FPageControl->isTabVisible(FPageControl->indexOf(active))))
        FPageControl->setCurrentWidget(TabSheetInfo);

    m->Scripts->EnableTimers(true);
    FTimer->setInterval(1000 / std::clamp(RefreshRate, 1, 1000));
    FTimer->start();
    FPageControl->show();
    FirstBuild = false;
}

void TChildDocument::RefreshViews(bool full, std::uint64_t stamp)
{
    TECU* m = Module();
    if (stamp == 0) {
        TGlobalLock lock;
        stamp = m->RefreshTime;
    }
    if (full) {
        // Comments typed but not yet committed would go with the rebuild,
        // the document still marked: they are stored first.
        FrameInformation1->CommitEdits();
        FrameInformation1->Rebuild();
        // The rebuild would drop a cell being edited without a word: it is
        // stored first.
        FrameTablesCalib1->CommitEdits();
        FrameTablesCalib1->Rebuild();
    }
    // Values changed on another tab, by a script or a read are shown here
    // too: Write sends what the grid shows. Both views are redrawn in place,
    // so a periodic tick may do it once the calibration changed.
    const bool calibrationChanged = m->TableChanged(EcuLayout::kCalibration, LastCalibrationCount);
    if (full || calibrationChanged) {
        FrameCalibration1->RefreshValues();
        FrameCurve1->Rebuild();
    }
    if (full || m->TableChanged(EcuLayout::kMonitoringData, LastMonitoringCount)) {
        FrameMonitoring1->RefreshValues();
        FrameDataLog1->AddSample(static_cast<std::uint32_t>(stamp));
        FrameTablesCalib1->RefreshWorkingPoint();
    }
    if (full || m->TableChanged(EcuLayout::kFaults, LastFaultsCount))
        m->Scripts->Synchronize(false, FrameFaults1->RefreshFaultsMethod());
    for (TFrameCanvas* canvas : Canvases)
        if (canvas)
            canvas->Refresh(full ? 0 : stamp);
}

void TChildDocument::TimerTimer()
{
    FTimer->stop();
    if (PagesLost) {
        PagesLost = false;
        BindViews(); // starts the timer again
        return;
    }
    TECU* m = Module();
    bool changed = false;
    bool full = false;
    {
        TGlobalLock lock;
        changed = m->RefreshTime != LastRefreshTime || m->RefreshPending;
        full = m->RefreshTime == 0 || m->RefreshAll;
        m->RefreshPending = false;
        LastRefreshTime = m->RefreshTime;
    }
    if (ReportMissingVariable && m->VarNotFound) {
        std::string path;
        {
            TGlobalLock lock;
            path = m->VarNotFoundPath;
        }
        ShowError(kMissingVariable + path);
        ReportMissingVariable = false;
    }
    KeepHeldComments();
    const QString caption = DocumentCaption();
    if (windowTitle() != caption)
        setWindowTitle(caption);
    if (changed)
        RefreshViews(full, LastRefreshTime);
    FTimer->start();
}

QString TChildDocument::DocumentCaption() const
{
    TECU* m = Module();
    const bool unsaved = m->DataChangeCount() != 0;
    if (!m->Opened)
        return ToQt(std::string(unsaved ? "*File: " : "File: ") + Document->FileName);
    return ToQt((unsaved ? "*" : "") + m->Caption);
}

void TChildDocument::PageControlChange(int)
{
    if (PreviousPage == TabSheetCalibration)
        FrameCalibration1->CommitEdits();
    if (PreviousPage == TabSheetTables)
        FrameTablesCalib1->CommitEdits();
    if (PreviousPage)
        for (std::size_t i = 0; i < Pages.size() && Pages[i]; ++i)
            if (Pages[i] == PreviousPage)
                Canvases[i]->CommitEdits();
    RefreshViews(true, 0);
    // The Tables and Curve selectors stay on one map.
    if (PreviousPage == TabSheetCurve)
        FrameTablesCalib1->FrameSelectTable->SelectItem(FrameCurve1->FrameSelectTable->SelectedText());
    else if (PreviousPage == TabSheetTables)
        FrameCurve1->FrameSelectTable->SelectItem(FrameTablesCalib1->FrameSelectTable->SelectedText());
    PreviousPage = FPageControl->currentWidget();
}

// ---- Document commands ----------------------------------------------------------------

bool TChildDocument::ReadFromModule(TECU* module)
{
    bool ok = false;
    {
        TWaitCursor wait;
        UnbindViews();
        // Reading again goes through the attachment once more, which closes
        // the module first: what its scripts run (a monitoring timer) stops
        // before its database and scripts are loaded anew.
        ok = Document->Read(module ? module : Document->AttachedEcu);
        if (ok) {
            TECU* m = Module();
            if (ReadOption(*m, EcuLayout::kOptCheckValuesRange) && Document->CheckValuesRange(false)) {
                std::string question = kReadOutOfRange;
                if (TDbVar* first = FirstOutOfRange.load())
                    question += "\nFirst found: " + NodePath(first);
                if (AskYesNo(question))
                    Document->CheckValuesRange(true);
            }
            BindViews();
            KeepHeldComments();
        }
    }
    if (!ok) {
        ShowError(Document->ErrorText);
        CloseWindow();
    }
    return ok;
}

bool TChildDocument::ConfirmReadAfterUpdate()
{
    // An edit still open counts as unsaved too.
    CommitEdits();
    if (Module()->DataChangeCount() == 0)
        return true;
    // Named, as every question about unsaved work is.
    if (AskToLoseWork(std::string(kReadAfterUpdate) + "\n" + DocumentName())) {
        DropCommentEdits();
        return true;
    }
    // A notice, not a warning: nothing is lost, the module has just changed
    // under the document.
    ShowMessageBox(kCaptionInformation, kModuleUpdated, QMessageBox::Information, QMessageBox::Ok);
    return false;
}

bool TChildDocument::WriteToModule()
{
    TWaitCursor wait;
    CommitEdits();
    const bool ok = Document->Write();
    if (ok) {
        KeepHeldComments();
        RefreshViews(true, 0);
        FPageControl->show();
    } else {
        ShowError(Document->ErrorText);
    }
    return ok;
}

bool TChildDocument::OpenFile(const std::string& path)
{
    const bool moduleDocument = IsModuleDocument();
    bool ok = false;
    {
        TWaitCursor wait;
        ok = moduleDocument ? Document->ImportFromFile(path) : Document->LoadFromFile(path);
    }
    if (ok) {
        if (ReadOption(*Module(), EcuLayout::kOptCheckValuesRange) && Document->CheckValuesRange(false) &&
            AskYesNo(kOpenOutOfRange))
            Document->CheckValuesRange(true);
        TWaitCursor wait;
        BindViews();
        KeepHeldComments();
    } else {
        ShowError(Document->ErrorText);
        if (!moduleDocument)
            CloseWindow();
    }
    return ok;
}

std::string TChildDocument::ProposedName() const
{
    TECU* m = Module();
    std::string name = m->Opened ? m->Caption : std::string();
    if (name.empty() && !m->DatabaseFileName.empty()) {
        name = BareFileName(m->DatabaseFileName);
        const std::size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0)
            name.erase(dot);
    }
    // Characters that no file name may hold, on either platform.
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
            c = '_';
    // Nor end or begin in a way that hides the file or loses its end.
    const std::size_t first = name.find_first_not_of(" .");
    const std::size_t last = name.find_last_not_of(" .");
    return first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
}

bool TChildDocument::SaveToFile()
{
    CommitEdits();
    TFileRequest request;
    request.Save = true;
    request.Folder = ToQt(EcuFolder());
    request.FileName = ToQt(Document->FileName);
    // A document never saved: a name made from the document.
    if (Document->FileName.empty() && !ProposedName().empty())
        request.FileName = ToQt(ProposedName() + ".ecu");
    request.Filter = kSaveFilter;
    request.DefaultSuffix = "ecu";
    std::string path;
    bool ok = true;
    if (ChooseFile(request, path)) {
        ok = Document->SaveToFile(path);
        if (ok)
            KeepHeldComments();
        else
            ShowError(Document->ErrorText);
    }
    // The save wrote the file information anew.
    FrameInformation1->Rebuild();
    return ok;
}

bool TChildDocument::ExportS19()
{
    CommitEdits();
    TFileRequest request;
    request.Save = true;
    request.Filter = kExportFilter;
    request.DefaultSuffix = "s19";
    // The document's file name with the extension ".s19"; for a document
    // never saved, a name made from the document, as Save proposes (".s19"
    // alone would be a hidden file without a name).
    const QFileInfo file(ToQt(Document->FileName));
    if (Document->FileName.empty()) {
        const std::string name = ProposedName();
        request.FileName = name.empty() ? QString() : ToQt(name + ".s19");
        request.Folder = ToQt(EcuFolder());
    } else {
        request.FileName = file.path() + "/" + file.completeBaseName() + ".s19";
        request.Folder = file.path();
    }
    std::string path;
    int format = 1;
    if (!ChooseFile(request, path, &format))
        return true;
    const bool ok = Document->ExportCalibToS19(path, format);
    if (!ok)
        ShowError(Document->ErrorText);
    return ok;
}

bool TChildDocument::CompareWith(const std::string& path)
{
    bool ok = true;
    {
        TWaitCursor wait;
        if (path.empty()) {
            CompareDocument->Close();
            Comparing = false;
        } else {
            ok = CompareDocument->LoadFromFile(path);
            Comparing = ok;
        }
    }
    if (!ok)
        ShowError(CompareDocument->ErrorText);
    TECU* m = Module();
    FrameCalibration1->SetDocument(m, path.empty() ? nullptr : CompareDocument->GetEcu(), false, true, false,
                                   m->Find(EcuLayout::kCalibration, false));
    FrameCalibration1->Rebuild();
    return ok;
}
