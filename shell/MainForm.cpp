/*
 * Builds and runs the program's frame window: menus, a tool bar with a document bar, a one-panel
 * status bar, and an MDI area that holds the workspace, the document windows and other child
 * windows. Commands act on the current document window, or on the selected module when no document
 * is current. Dialogs outside this class are reached through the optional callbacks in FDialogs,
 * and each callback is checked before use. A 250 ms timer (TimerTimer) works out which actions are
 * enabled, visible and checked from the network, the current module and the view flags, and
 * refreshes the document buttons. Commands often only change a flag and leave the rest to the next
 * tick. Actions are found by object name, so the names set in BuildMenus must match those used
 * later.
 */
#include "shell/MainForm.h"

#include "shell/ChildDocument.h"
#include "shell/Users.h"
#include "shell/WorkSpace.h"

#include "modules/Ecu.h"
#include "modules/EcuDocument.h"
#include "modules/EcuLayout.h"
#include "modules/Network.h"

#include "tree/WidgetUtils.h"
#include "tree/AppInfo.h"
#include "tree/Controls.h"
#include "tree/DbUnits.h"
#include "tree/Dialogs.h"
#include "tree/FileList.h"
#include "tree/Pictures.h"
#include "tree/ProgramFolder.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"
#include "views/dashboard/instruments/FlashTimer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QScopedValueRollback>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <vector>

// Set by the constructor; the destructor clears it only while it still points at that window.
TFormMain* FormMain = nullptr;

namespace {

// The rates, per second, of the Maximum Refresh Rate menu. FRateActions holds their items in the
// same order.
constexpr int kRates[4] = {5, 10, 50, 200};
constexpr const char* kUsersWithDocuments = "All documents must be closed if you want to change user accounts.";

// Returns a copy of the shared list of document windows, or an empty list when that list does not
// exist. A copy lets callers close windows while they walk through it.
std::vector<TChildDocument*> OpenDocuments()
{
    return DocumentWindows ? *DocumentWindows : std::vector<TChildDocument*>();
}

} // namespace

TFormMain::TFormMain(TDialogs dialogs, std::string commandLineDocument)
    : FDialogs(std::move(dialogs)), FCommandLineDocument(std::move(commandLineDocument))
{
    FormMain = this;
    setObjectName("FormMain");
    setMinimumSize(800, 612);
    FMdiArea = new QMdiArea(this);
    FMdiArea->setObjectName("MdiArea");
    // With scroll bars the area does not ask for the minimum size of every
    // window it holds, which would grow the frame window beyond the screen.
    FMdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FMdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(FMdiArea);

    // BuildMenus comes before BuildHelpMenu, which adds to FHelpMenu after FHelpSeparator, both
    // made there.
    BuildMenus();
    // One panel: the status texts of running commands (SetStatusText) go to
    // this bar; the hints of menus and buttons cover it while shown.
    auto* bar = new TStatusBar(this);
    bar->setObjectName("StatusBar");
    bar->AddPanel();
    setStatusBar(bar);
    // Registers the bar for status texts set elsewhere. The destructor unregisters it only if it
    // is still the one registered.
    SetMainStatusBar(bar);

    // Caption: the product's name and the trimmed file version.
    setWindowTitle(QString("KESTRUNE ") + ToQt(AppInfo ? AppInfo->GetFileVersion() : std::string()));
    BuildHelpMenu();
    // The first tick with the network online opens the command-line document and clears this flag.
    OpenCommandLine = true;

    FTimer = new QTimer(this);
    FTimer->setObjectName("Timer");
    // TimerTimer stops the timer on entry and starts it again on exit.
    FTimer->setInterval(250);
    connect(FTimer, &QTimer::timeout, this, &TFormMain::TimerTimer);
    FTimer->start();
}

TFormMain::~TFormMain()
{
    FTimer->stop();
    // The windows that go with the frame window change state as they go:
    // nothing of this class may answer then.
    for (QMdiSubWindow* sub : FMdiArea->subWindowList())
        disconnect(sub, &QMdiSubWindow::windowStateChanged, this, nullptr);
    // Clears the shared status bar only while it is still this window's own.
    if (FindStatusBar() == statusBar())
        SetMainStatusBar(nullptr);
    if (FormMain == this)
        FormMain = nullptr;
}

QAction* TFormMain::NewAction(const QString& name, const QString& caption, const QString& hint,
                              void (TFormMain::*handler)(), bool busy)
{
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    // "Short|Long": the short hint as tool tip, the long one in the status bar.
    const int bar = static_cast<int>(hint.indexOf('|'));
    action->setToolTip(bar >= 0 ? hint.left(bar) : hint);
    action->setStatusTip(bar >= 0 ? hint.mid(bar + 1) : hint);
    connect(action, &QAction::triggered, this, [this, handler, busy] {
        // For a busy command the handler runs only when the guard is taken; otherwise the trigger
        // does nothing.
        if (busy) {
            const TBusyGuard flag;
            if (flag.Taken())
                (this->*handler)();
        } else {
            (this->*handler)();
        }
    });
    return action;
}

void TFormMain::BuildMenus()
{
    QAction* open = NewAction("FileOpen", "&Open", "Open|Open a file", &TFormMain::FileOpen, false);
    open->setShortcut(QKeySequence("Ctrl+O"));
    QAction* import = NewAction("FileImport", "&Import", "Import|Import a file into the current document",
                                &TFormMain::FileImport, true);
    // Export is one action placed in both the File and Control Module menus, so its state is
    // shared.
    QAction* exportS19 = NewAction("ActionExportS19", "&Export To S19...", "", &TFormMain::ExportS19, true);
    QAction* compare = NewAction("FileCompare", "C&ompare", "Compare|Compare current document", &TFormMain::FileCompare, true);
    QAction* closeCompare = NewAction("FileCloseCompare", "C&lose Compare", "", &TFormMain::FileCloseCompare, true);
    QAction* closeAction = NewAction("FileClose", "&Close", "Close|Close current file", &TFormMain::FileClose, false);
    closeAction->setVisible(false);
    QAction* save = NewAction("FileSave", "&Save", "Save|Save current file", &TFormMain::FileSave, false);
    save->setShortcut(QKeySequence("Ctrl+S"));
    auto* exitAction = new QAction("E&xit", this);
    exitAction->setObjectName("FileExit");
    exitAction->setToolTip("Exit");
    exitAction->setStatusTip("Exit application");
    // Exit goes through close(), so closeEvent asks about unsaved documents here too.
    connect(exitAction, &QAction::triggered, this, &QWidget::close);
    QAction* read = NewAction("ActionRead", "&Read", "Read document from the module", &TFormMain::ActionRead, true);
    read->setShortcut(QKeySequence("Ctrl+D"));
    // Read All shares Read's key, which the menu takes; it is reached with
    // Ctrl+Shift+D.
    QAction* readAll =
        NewAction("ActionReadAll", "&Read All", "Read document from the module", &TFormMain::ActionReadAll, true);
    readAll->setShortcut(QKeySequence("Ctrl+Shift+D"));
    // Read All is in no menu or tool bar. Adding it to the frame window is what lets its shortcut
    // fire.
    addAction(readAll);
    QAction* write = NewAction("ActionWrite", "&Write", "Write document into the module", &TFormMain::ActionWrite, true);
    write->setShortcut(QKeySequence("Ctrl+U"));
    QAction* update = NewAction("ActionUpdate", "&Firmware", "", &TFormMain::ActionUpdate, false);
    QAction* print = NewAction("ActionPrint", "&Print", "", &TFormMain::ActionPrint, true);
    QAction* users = NewAction("ToolUsers", "&Users", "", &TFormMain::ToolUsers, true);
    auto* vci = new QAction("&VCI Information", this);
    vci->setObjectName("ToolVCI");
    connect(vci, &QAction::triggered, this, [this] {
        // Without the callback the item does nothing; TimerTimer also hides it.
        if (FDialogs.VciInformation)
            FDialogs.VciInformation();
    });
    auto* about = new QAction("&About...", this);
    about->setObjectName("HelpAbout");
    about->setToolTip("About");
    about->setStatusTip("Displays program information, version number, and copyright");
    connect(about, &QAction::triggered, this, [this] {
        if (FDialogs.About)
            FDialogs.About();
    });

    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu("&File");
    file->setStatusTip("File related commands");
    file->addActions({open, import, exportS19, compare, closeCompare, closeAction, save});
    file->addSeparator();
    file->addAction(exitAction);

    QMenu* view = bar->addMenu("&View");
    struct TToggle {
        const char* Name;
        const char* Caption;
        void (TFormMain::*Handler)();
    };
    for (const TToggle& t : {TToggle{"ViewToolbarItem", "&Tool bar", &TFormMain::ToggleToolbar},
                             TToggle{"ViewStatusBarItem", "&Status bar", &TFormMain::ToggleStatusBar},
                             TToggle{"ViewRawValuesItem", "RAW values", &TFormMain::ToggleRawValues},
                             TToggle{"ViewDocShortcutsItem", "&Documents shortcuts", &TFormMain::ToggleDocShortcuts}}) {
        // Each item is checkable, and each handler flips its flag and sets the check from that
        // flag, so the check always follows the flag.
        QAction* item = NewAction(t.Name, t.Caption, "", t.Handler, false);
        item->setCheckable(true);
        view->addAction(item);
    }

    QMenu* control = bar->addMenu("&Control Module");
    control->addActions({read, write});
    control->addSeparator();
    control->addActions({exportS19, update});
    // The firmware command's caption in this menu and on the tool bar.
    update->setText("&Update");

    QMenu* tools = bar->addMenu("&Tools");
    tools->addAction(users);
    vci->setText("&Communication Interface");
    tools->addAction(vci);
    tools->addAction(print);
    QMenu* options = tools->addMenu("&Options");
    QAction* imperial = NewAction("ImperialUnitsItem", "&Imperial Units", "", &TFormMain::ToggleImperialUnits, false);
    imperial->setCheckable(true);
    options->addAction(imperial);
    FRefreshMenu = options->addMenu("&Maximum Refresh Rate");
    FRefreshMenuAction = FRefreshMenu->menuAction();
    for (int i = 0; i < 4; ++i) {
        const int rate = kRates[i];
        QAction* item = FRefreshMenu->addAction(QString::number(rate) + "/sec");
        item->setObjectName("Rate" + QString::number(rate));
        item->setCheckable(true);
        // Each item captures its own rate, so a click passes 5, 10, 50 or 200.
        connect(item, &QAction::triggered, this, [this, rate] { RefreshRateClick(rate); });
        FRateActions[std::size_t(i)] = item;
    }
    // Hidden until TimerTimer finds extended options on the current module.
    FRefreshMenuAction->setVisible(false);

    QMenu* window = bar->addMenu("&Window");
    window->setStatusTip("Window related commands");
    window->addAction("&Cascade", FMdiArea, &QMdiArea::cascadeSubWindows)->setObjectName("WindowCascade");
    window->addAction("Tile &Horizontally", this, &TFormMain::TileHorizontally)->setObjectName("WindowTileHorizontal");
    window->addAction("Tile &Vertically", this, &TFormMain::TileVertically)->setObjectName("WindowTileVertical");
    window->addAction("&Minimize All", this, [this] {
        for (QMdiSubWindow* sub : FMdiArea->subWindowList())
            sub->showMinimized();
    })->setObjectName("WindowMinimizeAll");
    window->addAction("&Arrange All", this, &TFormMain::ArrangeAll)->setObjectName("WindowArrangeAll");
    QAction* windowsSeparator = window->addSeparator();
    // The window list is rebuilt each time the menu opens. Everything after the separator is
    // removed, with deleteLater because the menu still holds the actions, and then one checkable
    // item is added per sub-window, checked for the active one.
    connect(window, &QMenu::aboutToShow, this, [this, window, windowsSeparator] {
        // The list of open windows after the standard commands.
        const auto actions = window->actions();
        for (qsizetype i = actions.indexOf(windowsSeparator) + 1; i < actions.size(); ++i)
            window->removeAction(actions[i]), actions[i]->deleteLater();
        for (QMdiSubWindow* sub : FMdiArea->subWindowList()) {
            QAction* item = window->addAction(sub->windowTitle(), this, [this, sub] { FMdiArea->setActiveSubWindow(sub); });
            item->setCheckable(true);
            item->setChecked(sub == FMdiArea->activeSubWindow());
        }
    });

    FHelpMenu = bar->addMenu("&Help");
    FHelpMenu->setStatusTip("Help topics");
    FHelpMenu->addAction(about);
    FHelpSeparator = FHelpMenu->addSeparator();

    for (const auto& [action, picture] : {std::pair{open, TToolPicture::Open}, std::pair{import, TToolPicture::Import},
                                          std::pair{save, TToolPicture::Save}, std::pair{read, TToolPicture::Read},
                                          std::pair{write, TToolPicture::Write}, std::pair{update, TToolPicture::Update},
                                          std::pair{print, TToolPicture::Print}})
        action->setIcon(ToolPicture(picture));

    FToolBar = addToolBar("Tool bar");
    FToolBar->setObjectName("ToolBar");
    FToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    FToolBar->setIconSize(kToolPictureSize);
    FToolBar->addActions({open, import, save});
    FToolBar->addSeparator();
    FToolBar->addActions({read, write, update});
    FToolBar->addSeparator();
    FToolBar->addAction(print);
    FToolBar->addSeparator();
    // widgetForAction returns null for an action with no button on the bar; those are skipped.
    for (QAction* action : {open, import, save, read, write, update, print})
        if (QWidget* button = FToolBar->widgetForAction(action))
            button->setMinimumSize(48, 47);

    // The document bar: Workspace and Doc1..Doc7 in two rows.
    auto* panel = new QWidget;
    panel->setObjectName("PanelDocuments");
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    QFont small("Arial");
    small.setPixelSize(9);
    auto makeButton = [&](const QString& name, const QString& caption) {
        auto* button = new QToolButton(panel);
        button->setObjectName(name);
        button->setText(caption);
        button->setFont(small);
        button->setFixedWidth(74);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIconSize(kDocumentPictureSize);
        // Every document bar button starts hidden; TimerTimer shows the ones that stand for open
        // documents.
        button->hide();
        return button;
    };
    FButtonWS = makeButton("ToolButtonWS", "Workspace");
    FButtonWS->setIcon(DocumentPicture(0));
    // "Picture" records the icon shown, so TimerTimer sets a new icon only when it differs.
    FButtonWS->setProperty("Picture", 0);
    connect(FButtonWS, &QToolButton::clicked, this, [this] {
        if (FWorkSpaceWindow) {
            if (auto* sub = qobject_cast<QMdiSubWindow*>(FWorkSpaceWindow->parentWidget()))
                FMdiArea->setActiveSubWindow(sub), sub->showMaximized();
            FWorkSpaceWindow->show();
        }
    });
    grid->addWidget(FButtonWS, 0, 0);
    for (int i = 0; i < 7; ++i) {
        QToolButton* button = makeButton("ToolButtonDoc" + QString::number(i + 1), "Doc" + QString::number(i + 1));
        // "Tag" holds the index of the document the button stands for, and -1 while the button is
        // hidden. ButtonDocClick ignores an index out of range.
        button->setProperty("Tag", -1);
        connect(button, &QToolButton::clicked, this, [this, button] { ButtonDocClick(button->property("Tag").toInt()); });
        // Row 1: Workspace, Doc1..Doc3; row 2: Doc4..Doc7.
        grid->addWidget(button, i < 3 ? 0 : 1, i < 3 ? i + 1 : i - 3);
        FDocButtons[std::size_t(i)] = button;
    }
    FToolBar->addWidget(panel);
}

void TFormMain::BuildHelpMenu()
{
    // Runs once, from the constructor, so files added to the Help folder later do not appear.
    // Items keep the order of the file list.
    TFileList files;
    files.Search(FromQt(ProgramFolder()) + "/Help", "*.*");
    // The separator after About shows only when at least one help file exists.
    FHelpSeparator->setVisible(files.Count > 0);
    for (int i = 0; i < files.Count; ++i) {
        // The name is kept beside the item: the caption doubles "&" so that
        // the menu shows it instead of taking it as a mnemonic.
        const QString name = ToQt(files.Names[std::size_t(i)]);
        QAction* item = FHelpMenu->addAction(QString(name).replace('&', "&&"));
        item->setData(name);
        connect(item, &QAction::triggered, this, [this, item] { HelpFileClick(item->data().toString()); });
    }
}

void TFormMain::HelpFileClick(const QString& fileName)
{
    const QDir help(ProgramPath("Help"));
    const QFileInfo file(help.filePath(fileName));
    // Only a regular file of the folder itself: no link, no way out of it.
    if (fileName.isEmpty() || fileName.contains('/') || fileName.contains('\\') || file.isSymLink() ||
        !file.isFile() || QFileInfo(file.absolutePath()).canonicalFilePath() != QFileInfo(help.path()).canonicalFilePath())
        return;
    // Uses the optional opener when set; otherwise the desktop's default program for the file.
    const bool opened = FDialogs.OpenHelpFile ? FDialogs.OpenHelpFile(file.absoluteFilePath())
                                              : QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
    // Without a program for the file (no browser, no desktop opener) the
    // desktop says so on the terminal only; the user must see it.
    if (!opened)
        ShowError("Unable to open the help file \"" + FromQt(fileName) + "\".");
}

void TFormMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // FWorkSpaceCreated is set before the callback, so later shows never make a second workspace,
    // even when the callback is missing or returns null.
    if (!FWorkSpaceCreated) {
        FWorkSpaceCreated = true;
        if (FDialogs.WorkSpaceWindow)
            FWorkSpaceWindow = FDialogs.WorkSpaceWindow(this);
        // The workspace stays until the program ends: no close button (it
        // may still be minimised). A sub-window shows its close button, in
        // its title bar and among the maximised window's buttons on the menu
        // bar, and the Close item of its menu, with the system menu.
        if (auto* sub = FWorkSpaceWindow ? qobject_cast<QMdiSubWindow*>(FWorkSpaceWindow->parentWidget()) : nullptr) {
            sub->setWindowFlags(Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint);
            sub->showMaximized();
        }
    }
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    // File > Exit and the window manager's close alike: unsaved documents
    // are asked about first, and a No keeps the program running.
    if (!ConfirmCloseDocuments(DocumentsInArea())) {
        event->ignore();
        return;
    }
    // The timer stops before the windows close, so no tick runs over closing windows.
    FTimer->stop();
    ReleaseFlashTimer();
    // Document windows first: they detach their modules.
    FMdiArea->closeAllSubWindows();
    event->accept();
}

QAction* TFormMain::Action(const QString& objectName) const
{
    // Returns null when no action has that name. The callers in this file use the result directly,
    // so each name must match one set in BuildMenus.
    return findChild<QAction*>(objectName);
}

QToolButton* TFormMain::DocumentButton(int index) const
{
    // Indexes 0 to 6 stand for Doc1 to Doc7; anything else gives null.
    return index >= 0 && index < 7 ? FDocButtons[std::size_t(index)] : nullptr;
}

std::vector<TChildDocument*> TFormMain::DocumentsInArea() const
{
    std::vector<TChildDocument*> documents;
    // Only document windows are listed, in the order the area gives; the workspace and other
    // windows are skipped.
    for (QMdiSubWindow* sub : FMdiArea->subWindowList())
        if (auto* doc = qobject_cast<TChildDocument*>(sub->widget()))
            documents.push_back(doc);
    return documents;
}

TChildDocument* TFormMain::ActiveDocument() const
{
    // The current window, not the active one: the area has no active window
    // while another application is in front, and the commands must not go
    // grey for that.
    QMdiSubWindow* sub = FMdiArea->currentSubWindow();
    return sub ? qobject_cast<TChildDocument*>(sub->widget()) : nullptr;
}

QMdiSubWindow* TFormMain::AddWindow(QWidget* window)
{
    QMdiSubWindow* sub = FMdiArea->addSubWindow(window);
    // Closing the sub-window deletes it along with its widget. The destructor disconnects the
    // state connection made below.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // A window restored from minimised or maximised goes back to the place
    // it had before, given when the area had another size (the script
    // console is made minimised before the frame window has its own): it is
    // brought inside the area.
    connect(sub, &QMdiSubWindow::windowStateChanged, this, [this, sub](Qt::WindowStates, Qt::WindowStates now) {
        if (!(now & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
            KeepInsideArea(sub);
    });
    // Every added window starts maximised and active.
    sub->showMaximized();
    FMdiArea->setActiveSubWindow(sub);
    return sub;
}

TChildDocument* TFormMain::NewDocumentWindow()
{
    auto* window = new TChildDocument;
    AddWindow(window);
    return window;
}

std::string TFormMain::AskDocumentFile()
{
    TFileRequest request;
    request.Save = false;
    // An empty string means the user chose nothing. The dialog starts in the workspace's ECU
    // folder, or no folder when there is no workspace.
    request.Filter = "ECU Files (*.ecu)";
    request.DefaultSuffix = "ecu";
    request.Folder = ToQt(WorkSpace ? WorkSpace->EcuFolder : std::string());
    std::string path;
    return ChooseFile(request, path) ? path : std::string();
}

// ---- Commands --------------------------------------------------------------------------

void TFormMain::FileOpen()
{
    const std::string path = AskDocumentFile();
    if (path.empty())
        return;
    // The window is made only once a path has been chosen.
    NewDocumentWindow()->OpenFile(path);
}

void TFormMain::FileImport()
{
    if (TChildDocument* doc = ActiveDocument()) {
        doc->Module()->RunCommand(EcuLayout::kCmdImport);
        // Views are bound again after the import so they show what it loaded.
        doc->BindViews();
    }
}

void TFormMain::ExportS19()
{
    if (TChildDocument* doc = ActiveDocument())
        doc->ExportS19();
}

void TFormMain::FileCompare()
{
    TChildDocument* doc = ActiveDocument();
    if (!doc)
        return;
    const std::string path = AskDocumentFile();
    // An empty path would end a comparison, which FileCloseCompare relies on; here an empty path
    // means no choice and nothing is done.
    if (!path.empty())
        doc->CompareWith(path);
}

void TFormMain::FileCloseCompare()
{
    if (TChildDocument* doc = ActiveDocument())
        doc->CompareWith(std::string());
}

void TFormMain::FileClose()
{
    // Closes the current window only if it is a document window. The workspace and other windows
    // are left open.
    if (QMdiSubWindow* sub = FMdiArea->currentSubWindow(); sub && qobject_cast<TChildDocument*>(sub->widget()))
        sub->close();
}

void TFormMain::FileSave()
{
    if (TChildDocument* doc = ActiveDocument())
        doc->SaveToFile();
}

void TFormMain::ActionRead()
{
    TChildDocument* doc = ActiveDocument();
    // Uses the current document's module, or the selected module when no document is current.
    TECU* module = doc ? doc->Module() : SelectedModule.Get();
    if (!module)
        return;
    // The read replaces what the windows of that module show: unsaved
    // changes are asked about first (after an update the question was
    // asked already), and a No reads nothing.
    if (!FReadConfirmed && !ConfirmReadOf(module))
        return;
    if (doc) {
        // The read hides the views, an edit's widget among them. The frame
        // window, active again once the question has gone, would give the
        // focus to the next child window instead (the script console) and
        // bring that to the front: the focus waits on the document window.
        if (doc->isAncestorOf(focusWidget()))
            doc->setFocus();
        doc->ReadFromModule(nullptr);
    } else if (SelectedModule.Get() == module) {
        // Checked again: the network may have let the module go while the
        // question was up.
        NewDocumentWindow()->ReadFromModule(module);
    }
}

void TFormMain::ActionReadAll()
{
    // Every document window closes first: one question for those with
    // unsaved changes, and a No reads nothing.
    if (!ConfirmCloseDocuments(OpenDocuments()))
        return;
    for (TChildDocument* doc : OpenDocuments())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(doc->parentWidget()))
            sub->close();
        else
            doc->close();
    if (!GlobalNetwork)
        return;
    // Every connected module gets a new document window, in the network's order.
    for (TECU* module : GlobalNetwork->Modules())
        if (module->Connected)
            NewDocumentWindow()->ReadFromModule(module);
}

void TFormMain::ActionWrite()
{
    if (TChildDocument* doc = ActiveDocument())
        doc->WriteToModule();
}

void TFormMain::ActionUpdate()
{
    TChildDocument* doc = ActiveDocument();
    if (!doc || !FDialogs.Update)
        return;
    // Closing the modal dialog may bring another child window (the script
    // console) to the front: the document updated is the one read again and
    // the one left in front.
    const QPointer<QMdiSubWindow> sub = qobject_cast<QMdiSubWindow*>(doc->parentWidget());
    const auto keepInFront = [this, &sub] {
        if (sub && FMdiArea->activeSubWindow() != sub)
            FMdiArea->setActiveSubWindow(sub);
    };
    TECU* module = doc->Module();
    bool updated = false;
    {
        const TBusyGuard flag;
        if (!flag.Taken())
            return;
        updated = FDialogs.Update(module);
    }
    keepInFront();
    // Reads again only after a successful update, with the module's option set, with Read enabled,
    // with the same document still current, and with the user's agreement.
    if (updated && ReadOption(*module, EcuLayout::kOptDownAfterUpdate)) {
        QAction* read = Action("ActionRead");
        if (read->isEnabled() && ActiveDocument() == doc && doc->ConfirmReadAfterUpdate()) {
            // ActionRead skips its own question while the flag is true. The rollback sets it back
            // to false once the trigger returns.
            const QScopedValueRollback confirmed(FReadConfirmed, true);
            read->trigger();
        }
    }
    keepInFront();
}

void TFormMain::ActionPrint()
{
    if (TChildDocument* doc = ActiveDocument(); doc && FDialogs.Print)
        FDialogs.Print(doc);
}

void TFormMain::ToolUsers()
{
    // Refuses while any document window is open and does not reach the callback.
    for (QMdiSubWindow* sub : FMdiArea->subWindowList())
        if (qobject_cast<TChildDocument*>(sub->widget())) {
            ShowError(kUsersWithDocuments);
            return;
        }
    if (FDialogs.Users)
        FDialogs.Users();
}

void TFormMain::RefreshRateClick(int rate)
{
    RefreshRate = rate;
    for (int i = 0; i < 4; ++i)
        FRateActions[std::size_t(i)]->setChecked(kRates[i] == rate);
    // Documents are rebuilt so that their views take the new rate.
    RebuildDocuments();
}

void TFormMain::ToggleToolbar()
{
    ViewToolbar = !ViewToolbar;
    Action("ViewToolbarItem")->setChecked(ViewToolbar);
    FToolBar->setVisible(ViewToolbar);
}

void TFormMain::ToggleStatusBar()
{
    ViewStatusBar = !ViewStatusBar;
    Action("ViewStatusBarItem")->setChecked(ViewStatusBar);
    statusBar()->setVisible(ViewStatusBar);
}

void TFormMain::ToggleRawValues()
{
    ViewRawValues = !ViewRawValues;
    Action("ViewRawValuesItem")->setChecked(ViewRawValues);
    RebuildDocuments();
}

void TFormMain::ToggleDocShortcuts()
{
    ViewDocShortcuts = !ViewDocShortcuts;
    Action("ViewDocShortcutsItem")->setChecked(ViewDocShortcuts);
}

void TFormMain::ToggleImperialUnits()
{
    // Edits are committed while the old units still apply; the rebind then shows every value in
    // the new units.
    CommitDocuments();
    ImperialUnits = !ImperialUnits;
    Action("ImperialUnitsItem")->setChecked(ImperialUnits);
    RebindDocuments();
}

void TFormMain::RebuildDocuments()
{
    // The wait cursor lasts for the whole loop; each document commits its edits before its views
    // are bound again.
    TWaitCursor wait;
    for (TChildDocument* doc : OpenDocuments()) {
        doc->CommitEdits();
        doc->BindViews();
    }
}

void TFormMain::RebindDocuments()
{
    TWaitCursor wait;
    for (TChildDocument* doc : OpenDocuments())
        doc->BindViews();
}

void TFormMain::CommitDocuments()
{
    TWaitCursor wait;
    for (TChildDocument* doc : OpenDocuments())
        doc->CommitEdits();
}

void TFormMain::ButtonDocClick(int index)
{
    const auto documents = OpenDocuments();
    // index is a button's Tag, a position in the shared document list; -1 and stale positions are
    // ignored.
    if (index < 0 || index >= static_cast<int>(documents.size()))
        return;
    TChildDocument* doc = documents[std::size_t(index)];
    if (auto* sub = qobject_cast<QMdiSubWindow*>(doc->parentWidget())) {
        FMdiArea->setActiveSubWindow(sub);
        sub->showMaximized();
    }
}

// ---- Window menu ------------------------------------------------------------------------

std::vector<QMdiSubWindow*> TFormMain::SubWindows(bool minimized) const
{
    // Hidden sub-windows are left out; the flag chooses the minimised windows or the others.
    std::vector<QMdiSubWindow*> windows;
    for (QMdiSubWindow* sub : FMdiArea->subWindowList())
        if (!sub->isHidden() && sub->isMinimized() == minimized)
            windows.push_back(sub);
    return windows;
}

void TFormMain::KeepInsideArea(QMdiSubWindow* sub) const
{
    const QRect area = FMdiArea->viewport()->rect();
    QRect place = sub->geometry();
    // As large as the area at most, its minimum size allowing; then moved
    // in, its top left corner always in view.
    const QSize least = sub->minimumSize().expandedTo(sub->minimumSizeHint());
    // Example in a 1000 by 600 area: a window at x = 900, 400 wide, keeps its width and moves to x
    // = 600. A window 1200 wide with a 300 minimum becomes 1000 wide at x = 0. When the minimum is
    // wider than the area, left ends at the area's left edge, so the top left corner stays in
    // view.
    place.setWidth(std::max(std::min(place.width(), area.width()), least.width()));
    place.setHeight(std::max(std::min(place.height(), area.height()), least.height()));
    place.moveLeft(std::max(area.left(), std::min(place.left(), area.right() + 1 - place.width())));
    place.moveTop(std::max(area.top(), std::min(place.top(), area.bottom() + 1 - place.height())));
    if (place != sub->geometry())
        sub->setGeometry(place);
}

QRect TFormMain::TileArea() const
{
    QRect area = FMdiArea->viewport()->rect();
    // A row is kept for the minimised windows along the bottom.
    const std::vector<QMdiSubWindow*> icons = SubWindows(true);
    // Takes one row, the first icon's height, on the assumption that the icons fit in one row.
    if (!icons.empty())
        area.setBottom(area.bottom() - icons.front()->height());
    return area;
}

void TFormMain::TileHorizontally()
{
    Tile(true);
}

void TFormMain::TileVertically()
{
    Tile(false);
}

// Stacked one above the other across the whole width (stacked), or side by
// side across the whole height.
void TFormMain::Tile(bool stacked)
{
    const std::vector<QMdiSubWindow*> windows = SubWindows(false);
    if (windows.empty())
        return;
    const QRect area = TileArea();
    const int count = static_cast<int>(windows.size());
    for (int i = 0; i < count; ++i) {
        QMdiSubWindow* window = windows[std::size_t(i)];
        // Restored first, so the geometry applies to a normal window and not to a maximised or
        // minimised one.
        window->showNormal();
        if (stacked) {
            // Edges are computed from the index, so the pieces fill the area exactly. A height of
            // 100 split 3 ways gives tops 0, 33, 66 and heights 33, 33, 34.
            const int top = area.top() + area.height() * i / count;
            const int bottom = area.top() + area.height() * (i + 1) / count;
            window->setGeometry(area.left(), top, area.width(), bottom - top);
        } else {
            const int left = area.left() + area.width() * i / count;
            const int right = area.left() + area.width() * (i + 1) / count;
            window->setGeometry(left, area.top(), right - left, area.height());
        }
    }
    // The minimised windows are then lined up in the row that TileArea kept free.
    ArrangeAll();
}

void TFormMain::ArrangeAll()
{
    // Left to right along the bottom, a row higher when a row is full.
    const QRect area = FMdiArea->viewport()->rect();
    int x = area.left();
    // y is the bottom edge of the row being filled, starting at the bottom of the area.
    int y = area.bottom() + 1;
    int rowHeight = 0;
    for (QMdiSubWindow* icon : SubWindows(true)) {
        const QSize size = icon->size();
        // In an area 500 wide with icons 160 wide, three fit at 0, 160 and 320, since 480 <= 500.
        // The fourth would end at 640, so it starts a new row at x = 0, one row higher. An icon at
        // the start of a row is always placed, even if it is wider than the area.
        if (x > area.left() && x + size.width() > area.right() + 1) {
            x = area.left();
            y -= rowHeight;
            rowHeight = 0;
        }
        if (rowHeight == 0)
            rowHeight = size.height();
        icon->move(x, y - size.height());
        x += size.width();
    }
}

// ---- State timer ------------------------------------------------------------------------

void TFormMain::TimerTimer()
{
    // Stopped for the whole tick, so any nested event loop run during the tick cannot start a
    // second tick.
    FTimer->stop();

    // Counts the modules that are connected and not locked; only this count enables Read All.
    int connected = 0;
    if (GlobalNetwork)
        for (TECU* module : GlobalNetwork->Modules())
            if (module->Connected && !module->Locked)
                ++connected;

    // The command-line document opens once, on the first tick with the network online. An empty
    // name only clears the flag.
    if (OpenCommandLine && GlobalNetwork && GlobalNetwork->IsOnline()) {
        if (!FCommandLineDocument.empty())
            NewDocumentWindow()->OpenFile(FCommandLineDocument);
        OpenCommandLine = false;
    }

    Action("FileOpen")->setEnabled(true);
    // Users is shown only to an administrator, and only when its dialog callback exists.
    Action("ToolUsers")->setVisible(UserList && UserList->IsAdministrator() && FDialogs.Users);
    Action("ToolVCI")->setEnabled(GlobalNetwork && GlobalNetwork->IsOnline() && FDialogs.VciInformation);
    Action("ToolVCI")->setVisible(bool(FDialogs.VciInformation));
    Action("HelpAbout")->setVisible(bool(FDialogs.About));
    Action("ActionReadAll")->setEnabled(connected != 0);

    QAction* read = Action("ActionRead");
    QAction* write = Action("ActionWrite");
    QAction* update = Action("ActionUpdate");
    QAction* import = Action("FileImport");
    QAction* save = Action("FileSave");
    QAction* compare = Action("FileCompare");
    QAction* closeCompare = Action("FileCloseCompare");
    QAction* exportS19 = Action("ActionExportS19");
    QAction* print = Action("ActionPrint");
    QAction* rawValues = Action("ViewRawValuesItem");
    QAction* shortcuts = Action("ViewDocShortcutsItem");

    if (TChildDocument* doc = ActiveDocument()) {
        TECU* m = doc->Module();
        // Read, Write, Update and Import need the current module to be connected, unlocked and
        // opened.
        const bool usable = m->Connected && !m->Locked && m->Opened;
        read->setEnabled(usable);
        write->setEnabled(usable);
        update->setEnabled(usable);
        import->setEnabled(usable);
        save->setEnabled(true);
        compare->setVisible(!doc->Comparing && ReadOption(*m, EcuLayout::kOptCompareFunction));
        closeCompare->setVisible(doc->Comparing);
        exportS19->setVisible(true);
        print->setVisible(ReadOption(*m, EcuLayout::kOptShowPrint) && FDialogs.Print);
        const bool extended = ReadOption(*m, EcuLayout::kOptShowExtOptions);
        if (!extended) {
            bool rebuild = false;
            // Without extended options the rate goes back to 5 when it lies outside 5 to 200, raw
            // values go off and document shortcuts go on. The documents are rebuilt once, and only
            // if anything changed.
            if (RefreshRate < 5 || RefreshRate > 200)
                RefreshRate = 5, rebuild = true;
            if (ViewRawValues)
                ViewRawValues = false, rebuild = true;
            if (!ViewDocShortcuts)
                ViewDocShortcuts = true, rebuild = true;
            if (rebuild)
                RebuildDocuments();
        }
        FRefreshMenuAction->setVisible(extended);
        shortcuts->setVisible(extended);
        rawValues->setVisible(extended);
    } else {
        // With no document current, Read is enabled only for a connected selected module that is
        // not yet opened; ActionRead then makes a new window for it.
        read->setEnabled(SelectedModule && SelectedModule->Connected && !SelectedModule->Opened);
        for (QAction* a : {write, save, import, update})
            a->setEnabled(false);
        for (QAction* a : {compare, closeCompare, exportS19, print})
            a->setVisible(false);
        FRefreshMenuAction->setVisible(false);
        shortcuts->setVisible(false);
        rawValues->setVisible(false);
    }
    update->setVisible(bool(FDialogs.Update));

    Action("ViewToolbarItem")->setChecked(ViewToolbar);
    Action("ViewStatusBarItem")->setChecked(ViewStatusBar);
    rawValues->setChecked(ViewRawValues);
    shortcuts->setChecked(ViewDocShortcuts);
    Action("ImperialUnitsItem")->setChecked(ImperialUnits);
    FToolBar->setVisible(ViewToolbar);
    statusBar()->setVisible(ViewStatusBar);
    for (int i = 0; i < 4; ++i)
        FRateActions[std::size_t(i)]->setChecked(RefreshRate == kRates[i]);

    const auto documents = OpenDocuments();
    for (int i = 0; i < 7; ++i) {
        QToolButton* button = FDocButtons[std::size_t(i)];
        bool shown = false;
        // Button i stands for document i, so documents after the seventh get no button. A button
        // shows its module's caption with picture 1 when the module is opened, otherwise its file
        // name with picture 2 when it has one, and it is hidden otherwise.
        if (ViewDocShortcuts && i < static_cast<int>(documents.size())) {
            TChildDocument* d = documents[std::size_t(i)];
            TECU* m = d->Module();
            int picture = -1;
            if (m->Opened) {
                button->setText(ToQt(m->Caption));
                picture = 1;
            } else if (!d->Document->FileName.empty()) {
                button->setText(QFileInfo(ToQt(d->Document->FileName)).fileName());
                picture = 2;
            }
            shown = picture >= 0;
            if (shown && button->property("Picture").toInt() != picture) {
                button->setProperty("Picture", picture);
                button->setIcon(DocumentPicture(picture));
            }
        }
        button->setVisible(shown);
        // The Tag is -1 for a hidden button, so a click on a stale button does nothing.
        button->setProperty("Tag", shown ? i : -1);
    }
    // The Workspace button shows only when document shortcuts are on and at least one document is
    // open.
    FButtonWS->setVisible(!documents.empty() && ViewDocShortcuts);

    // Restarted only at the end, so the next tick comes 250 ms after this one has finished.
    FTimer->start();
}
