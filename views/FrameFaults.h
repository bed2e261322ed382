// The faults view: the diagnostic trouble codes a module's database
// describes under "/DTC-INFO", each with its status from the fault memory
// read into "/DATA/FAULTS" (or from the scripts), filtered, and the module's
// fault services: read faults, clear all faults, clear one fault, and a
// double-click command.
//
// The document window binds it with SetDocument, fills it with Rebuild and
// keeps it current by handing RefreshFaultsMethod() to the module's script
// list whenever "/DATA/FAULTS" changes:
//
//     frame->SetDocument(module);
//     frame->Rebuild();   // columns and candidates, then the list at once
//     ...
//     module->Scripts->Synchronize(false, frame->RefreshFaultsMethod());
//
// The list may run the database's scripts ("GetFault...", "GetFaultStatus")
// on the main thread; it is therefore filled with the module's script timers
// paused. Main thread only.
#pragma once

#include "views/StringGridManager.h"

#include "tree/ThreadSafe.h"

#include <QFrame>

#include <string>
#include <vector>

class QComboBox;
class QGroupBox;
class QPushButton;
class TDbNode;
class TECU;
class TReport;

class TFrameFaults : public QFrame {
    Q_OBJECT
public:
    // Fault status values.
    static constexpr int kStatusUnknown = -1;
    static constexpr int kStatusInactive = 0;
    static constexpr int kStatusActive = 1;
    static constexpr int kStatusOccurred = 2;

    // Filter choices (item indexes of the filter box).
    static constexpr int kFilterActiveAndOccurred = 0;
    static constexpr int kFilterActive = 1;
    static constexpr int kFilterAll = 2;

    explicit TFrameFaults(QWidget* parent = nullptr);
    ~TFrameFaults() override;

    // Keeps the module (null: none). The filter box is shown without a
    // module or when the module's "/OPTIONS/ShowFaultsFilter" holds; when
    // shown it selects "Active and Occurred Faults".
    void SetDocument(TECU* module);
    // Buttons, columns and candidates from the module's database, then the
    // list filled at once with the module's script timers paused.
    void Rebuild();
    // Rows, statuses, marks and button states from the fault memory.
    void RefreshFaults();
    // RefreshFaults as a method for TScriptList::Synchronize.
    TMethod RefreshFaultsMethod();

    // ---- Commands (the buttons and the double-click) ----
    void ReadFaults();
    void ClearAllFaults();
    void ClearFault();
    // A double-click on grid row `row` (1 for the first fault row).
    void FaultDoubleClick(int row);

    // ---- Pieces, for owners and tests ----
    // The text of attribute `attribute` of candidate `candidate`.
    std::string FaultText(int candidate, const std::string& attribute);
    // The status of candidate `candidate` whose code text is `code`.
    int FaultStatus(int candidate, const std::string& code);
    // "Active", "Occured", "Inactive", "Unknown".
    static const char* StatusText(int status);

    // The "FAULTS" section of the service report: the list with active and
    // occurred faults, columns spread over the page in the grid's
    // proportions.
    void Print(TReport& report);

    TECU* Module() const { return FModule; }
    int CandidateCount() const { return FCandidateCount; }
    // The candidate each grid row below the header shows.
    const std::vector<int>& ShownCandidates() const { return FShown; }
    const std::vector<std::string>& ColumnNames() const { return FColumnNames; }
    // The active and occurred rows of the list the last refresh showed.
    int ActiveCount() const { return FActiveCount; }
    int OccurredCount() const { return FOccurredCount; }

    TStringGrid* Grid() const { return FGrid; }
    TStringGridManager& Manager() { return FManager; }
    QComboBox* Filter() const { return FFilter; }
    QWidget* ButtonPanel() const { return FButtonPanel; }
    QPushButton* ClearAllButton() const { return FClearAll; }
    QPushButton* ClearFaultButton() const { return FClearFault; }
    QPushButton* ReadFaultsButton() const { return FReadFaults; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::string FaultTextOf(TDbNode* dtc, int candidate, const std::string& attribute);
    std::vector<TDbNode*> DtcNodes() const;
    void RowClicked(int row);
    void FilterChanged();
    void RunModuleCommand(const std::string& command, bool showFailure);
    void ArrangeBottom();

    TECU* FModule = nullptr;
    int FCandidateCount = 0;
    std::vector<int> FShown;
    std::vector<std::string> FColumnNames;
    int FActiveCount = 0;
    int FOccurredCount = 0;
    bool FBusy = false;

    QGroupBox* FSummary = nullptr;
    TStringGrid* FGrid = nullptr;
    QWidget* FBottom = nullptr;
    QComboBox* FFilter = nullptr;
    QWidget* FButtonPanel = nullptr;
    QPushButton* FClearAll = nullptr;
    QPushButton* FClearFault = nullptr;
    QPushButton* FReadFaults = nullptr;
    TStringGridManager FManager;
};
