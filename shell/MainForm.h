// The program's frame window: menus, tool bar with the document shortcut
// buttons, the MDI area holding the workspace, document and console
// windows, the status bar, and the 250 ms state timer that enables and shows
// the commands. Every command that acts on a document is carried out by the
// active document window or by a dialog.
//
// Long document commands take the busy flag of the main-thread queue
// without waiting: while another holds it, a click does nothing.
// Main thread only.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;
class QToolBar;
class QToolButton;
class TChildDocument;
class TECU;

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    // Dialogs of other windows the main window opens; each is set by the
    // program's start-up once that dialog exists. Unset: the command stays
    // hidden.
    struct TDialogs {
        std::function<void()> About;
        std::function<void()> Users;
        std::function<void()> VciInformation;
        // Shows the firmware update dialog for a module; true when the
        // firmware was updated.
        std::function<bool(TECU* module)> Update;
        // Shows the print dialog for a document window.
        std::function<void(TChildDocument* window)> Print;
        // Creates the workspace window (shown in the MDI area).
        std::function<QWidget*(TFormMain* main)> WorkSpaceWindow;
        // Opens a help file (absolute path) with the program the system has
        // for it; false when none could open it. Unset: the desktop's opener.
        std::function<bool(const QString& path)> OpenHelpFile;
    };

    // commandLineDocument: the document named on the command line (empty:
    // none); it is opened at the first tick with the network online.
    explicit TFormMain(TDialogs dialogs = {}, std::string commandLineDocument = std::string());
    ~TFormMain() override;

    bool OpenCommandLine = true;

    // ---- Commands ----------------------------------------------------------
    void FileOpen();
    void FileImport();
    void ExportS19();
    void FileCompare();
    void FileCloseCompare();
    void FileClose();
    void FileSave();
    void ActionRead();
    void ActionReadAll();
    void ActionWrite();
    void ActionUpdate();
    void ActionPrint();
    void ToolUsers();
    void RefreshRateClick(int rate);
    void ToggleToolbar();
    void ToggleStatusBar();
    void ToggleRawValues();
    void ToggleDocShortcuts();
    void ToggleImperialUnits();

    // Over every document window, with the hourglass cursor.
    void RebuildDocuments();
    void RebindDocuments();
    void CommitDocuments();

    // The active document window; null when the active window is another
    // one (or none).
    TChildDocument* ActiveDocument() const;
    // The document windows of the MDI area.
    std::vector<TChildDocument*> DocumentsInArea() const;
    // A new document window in the MDI area (maximized).
    TChildDocument* NewDocumentWindow();
    // Adds a window to the MDI area and shows it maximized.
    QMdiSubWindow* AddWindow(QWidget* window);
    QMdiArea* MdiArea() const { return FMdiArea; }

    // One tick of the state timer (also called by tests).
    void TimerTimer();

    // ---- Window menu -------------------------------------------------------
    // Each works inside the MDI area and never resizes the frame window.
    // The windows that are not minimised, one above the other across the
    // whole width.
    void TileHorizontally();
    // The same side by side across the whole height.
    void TileVertically();
    // The minimised windows lined up along the bottom of the area.
    void ArrangeAll();

    // Opens the help file of that name in the "Help" folder: only a regular
    // file found there (no link, nothing outside the folder).
    void HelpFileClick(const QString& fileName);
    // The workspace window while it exists.
    QWidget* WorkSpaceWindow() const { return FWorkSpaceWindow; }

    // The commands, for the state timer's tests.
    QAction* Action(const QString& objectName) const;
    QToolButton* DocumentButton(int index) const; // 0..6
    QToolButton* WorkSpaceButton() const { return FButtonWS; }
    QMenu* HelpMenu() const { return FHelpMenu; }
    QMenu* RefreshRateMenu() const { return FRefreshMenu; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QAction* NewAction(const QString& name, const QString& caption, const QString& hint,
                       void (TFormMain::*handler)(), bool busy);
    void BuildMenus();
    void BuildHelpMenu();
    // The MDI windows shown as windows (minimised ones apart).
    std::vector<QMdiSubWindow*> SubWindows(bool minimized) const;
    // Moves (and if need be shrinks) a window that is neither minimised nor
    // maximised into the area.
    void KeepInsideArea(QMdiSubWindow* sub) const;
    // The part of the area left to windows that are not minimised.
    QRect TileArea() const;
    void Tile(bool stacked);
    void ButtonDocClick(int index);
    // An open dialog for ".ecu" files; empty when cancelled.
    std::string AskDocumentFile();

    TDialogs FDialogs;
    std::string FCommandLineDocument;
    QMdiArea* FMdiArea = nullptr;
    QToolBar* FToolBar = nullptr;
    QToolBar* FDocumentBar = nullptr;
    QTimer* FTimer = nullptr;
    QMenu* FHelpMenu = nullptr;
    QMenu* FRefreshMenu = nullptr;
    QAction* FRefreshMenuAction = nullptr;
    QAction* FHelpSeparator = nullptr;
    QToolButton* FButtonWS = nullptr;
    std::array<QToolButton*, 7> FDocButtons{};
    std::array<QAction*, 4> FRateActions{};
    // The workspace window refuses to close, but it is held guarded anyway.
    QPointer<QWidget> FWorkSpaceWindow;
    bool FWorkSpaceCreated = false;
    // Set while the read after an update runs: its question was asked.
    bool FReadConfirmed = false;
};

// The frame window; null while none exists.
extern TFormMain* FormMain;
