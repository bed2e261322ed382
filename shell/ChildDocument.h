// The window of one open document: it owns the module document shown and
// edited and an optional compare document, hosts the document views and one
// tab per dashboard page stored in the document, and carries out the
// document commands of the main window (read, write, open, save, export,
// compare). Its refresh timer polls the module's refresh stamp and refreshes
// only the views whose data changed.
//
// The window is the widget of an MDI sub-window (or a top-level window when
// there is no MDI area); "closing itself" closes that window, which frees
// the document window. Main thread only.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QTabWidget;
class QTimer;
class TECU;
class TEcuDocument;
class TFrameCanvas;
class TFrameCurve;
class TFrameDataLog;
class TFrameEditTreeValues;
class TFrameFaults;
class TFrameInformation;
class TFrameMonitoring;
class TFrameTablesCalib;

class TChildDocument : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxPages = 128;

    explicit TChildDocument(QWidget* parent = nullptr);
    ~TChildDocument() override;

    // ---- Fields ------------------------------------------------------------
    const std::unique_ptr<TEcuDocument> Document;
    const std::unique_ptr<TEcuDocument> CompareDocument;
    bool Comparing = false;
    // Dashboard page tabs and their page frames, same index; the first null
    // entry ends the list (at most kMaxPages - 1 are used).
    std::array<QWidget*, kMaxPages> Pages{};
    std::array<TFrameCanvas*, kMaxPages> Canvases{};
    bool FirstBuild = true;
    bool ReportMissingVariable = true;
    std::uint64_t LastRefreshTime = ~std::uint64_t(0);
    int LastMonitoringCount = -1;
    int LastFaultsCount = -1;
    // Last seen change count of the calibration table: a value a script
    // changed shows on the Calibration and Curve tabs at the next tick.
    int LastCalibrationCount = -1;
    QWidget* PreviousPage = nullptr;
    // A page lost its nodes (the database was reloaded): BindViews at the
    // next tick.
    bool PagesLost = false;

    // The module of the window: the attached network module, else the
    // document's own one.
    TECU* Module() const;
    // Whether the document was read from a module (its module is Opened).
    bool IsModuleDocument() const;

    // ---- Document commands ---------------------------------------------------
    // Reads from the module (null: the module the document is attached to).
    // A failed read shows the error and closes the window.
    bool ReadFromModule(TECU* module);
    bool WriteToModule();
    // A module document imports the file; a file document loads it (a failed
    // load closes the window).
    bool OpenFile(const std::string& path);
    // Asks for a file name and saves; true also when the dialog is cancelled.
    bool SaveToFile();
    // Asks for a file name and format and exports the calibration; true also
    // when the dialog is cancelled.
    bool ExportS19();
    // The name Save and Export propose for a document never saved, without
    // extension: the module's caption for a module document, else the name
    // of its database; empty when the document has neither.
    std::string ProposedName() const;
    // Loads a compare document (an empty path stops comparing).
    bool CompareWith(const std::string& path);
    // After a firmware update, before the document is read again: true when
    // nothing unsaved would be lost, else the user's answer; a "No" keeps the
    // document and tells that the module has changed.
    bool ConfirmReadAfterUpdate();

    // ---- Closing ---------------------------------------------------------------
    // Before the window closes: commits open edits; true when nothing unsaved
    // would be lost, else the user's answer to the question.
    bool ConfirmClose();
    // Whether the document holds changes not saved or written (open edits
    // are committed first).
    bool HasUnsavedChanges();
    // The document's name as its caption shows it, without the mark of
    // unsaved changes.
    std::string DocumentName() const;
    // Unsaved changes are given up (a read or a close the user agreed to):
    // the comments in the document header go back to what the document held
    // when it last had no unsaved change, and the Information view shows
    // them.
    void DropCommentEdits();
    // The next close goes through without a question: the user answered for
    // several windows at once, or a failed read or open left nothing to keep.
    bool CloseConfirmed = false;

    // ---- Views ----------------------------------------------------------------
    void BindViews();
    void UnbindViews();
    void ClearDocuments();
    void CommitEdits();
    // full: every view; else only the views whose tables changed. stamp 0:
    // the module's refresh stamp.
    void RefreshViews(bool full, std::uint64_t stamp);

    // The views, one tab each.
    TFrameInformation* FrameInformation1 = nullptr;
    TFrameEditTreeValues* FrameCalibration1 = nullptr;
    TFrameTablesCalib* FrameTablesCalib1 = nullptr;
    TFrameCurve* FrameCurve1 = nullptr;
    TFrameFaults* FrameFaults1 = nullptr;
    TFrameMonitoring* FrameMonitoring1 = nullptr;
    TFrameDataLog* FrameDataLog1 = nullptr;
    QWidget* TabSheetInfo = nullptr;
    QWidget* TabSheetCalibration = nullptr;
    QWidget* TabSheetTables = nullptr;
    QWidget* TabSheetCurve = nullptr;
    QWidget* TabSheetFaults = nullptr;
    QWidget* TabSheetMonitoring = nullptr;
    QWidget* TabSheetDataLog = nullptr;

    QTabWidget* PageControl() const { return FPageControl; }
    QTimer* RefreshTimer() const { return FTimer; }
    // One tick of the refresh timer (also called by tests).
    void TimerTimer();
    // The caption the refresh timer gives the window.
    QString DocumentCaption() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void PageControlChange(int index);
    // Closes the window this document window is the content of.
    void CloseWindow();
    int PageCount() const;
    // A view in a tab of its own, in the order the tabs are made.
    QWidget* AddViewTab(QWidget* view, const char* name, const char* caption);
    void SetTabShown(QWidget* tab, bool shown);

    // Remembers the header's comments while the document holds no unsaved
    // change.
    void KeepHeldComments();

    QTabWidget* FPageControl = nullptr;
    QTimer* FTimer = nullptr;
    std::string FHeldComments;
};

// Before several document windows close at once (Read All, the end of the
// program): commits their open edits and asks one question for all that hold
// unsaved changes. Yes, or nothing to lose, lets every one of them close
// without asking again; No keeps them all.
bool ConfirmCloseDocuments(const std::vector<TChildDocument*>& windows);

// The open document windows whose module is that module, in the order they
// were opened.
std::vector<TChildDocument*> DocumentWindowsOf(TECU* module);

// Before a read of the module replaces what its document windows show (the
// window in front read again, or the module read into a new window while a
// window of it is open: the windows share the module's data): commits their
// open edits and asks the question of a close about those holding unsaved
// changes. True when nothing unsaved would be lost, else the user's answer;
// the windows still ask when they close later.
bool ConfirmReadOf(TECU* module);
