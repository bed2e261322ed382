// The "Real Time" window: the console of the script engines. It shows the
// log lines the engines write (calls, bus traffic, LogLine output) and can
// copy them into a text file, lists every engine of the network and of its
// modules, shows and edits the timers of the selected engine, hosts the
// script editor and debugger for that engine, and runs a command on the
// module selected in the workspace window.
//
// One instance: the workspace window creates it (minimised, without owner),
// hands it the network engine and each module's script list, and destroys
// it. `ChildRealTime` points to it while it exists.
//
// Threads: the window lives in the main thread. The engines' log hook and
// the script lists' hooks run on whatever thread logs, adds or removes an
// engine (NewThread adds one on a timer thread). They reach only a shared
// core that outlives the window: the pending lines and the engine and list
// arrays change there under the console lock; every widget update is queued
// to the main thread. An engine removed by a hook is unbound from the editor
// before the hook returns. Log lines are formatted by the engines only while
// "Enable Display" is ticked (no hook otherwise).
#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QFile;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTimer;
class QTreeWidget;
class TFilenameEdit;
class TFrameEditScripts;
class TScriptList;
class TThreadedScript;

class TChildRealTime : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxEngines = 64;
    static constexpr int kMaxLists = 16;
    // The display keeps the newest lines up to this many; older ones leave
    // it. The log file keeps every line. The demo's script lines take about
    // 9 MB at the bound, most of it the display's layout, not the text.
    static constexpr int kDisplayLines = 10000;
    // The timers list of the selected engine is refreshed this often (ms).
    static constexpr int kTimerListInterval = 250;

    explicit TChildRealTime(QWidget* parent = nullptr);
    ~TChildRealTime() override;

    // Saves the editor, lets go of every list and engine (hooks cleared).
    void DetachAll();
    // A list already known, or beyond the 16th, is ignored.
    void AddScriptList(TScriptList* list);
    // Sets the log hook (with "Enable Display") and the timers' switch; a new
    // engine is listed (up to 64; further ones are ignored). Any thread.
    void AddScriptEngine(TThreadedScript* engine);
    // The script lists' hooks (any thread).
    void ScriptListEngineAdded(TThreadedScript* engine);
    void ScriptListEngineRemoved(TThreadedScript* engine);
    void ScriptListRemoved(TScriptList* list);
    // Refills the engine list and binds the editor to the selected engine.
    void UpdateScriptList();
    bool SaveScripts();
    // The engines' log hook: appends to the pending lines. Any thread.
    void AddLogLine(const std::string& text);

    // ---- Handlers (main thread) ---------------------------------------------
    void TimerTimer();
    void CheckBoxClick();
    void ButtonStartStopClick();
    void ButtonClearClick();
    void ButtonAddClick();
    void ButtonDeleteClick();
    void ListViewThreadsChange();
    // The Delete key deletes the selected row's timer; true when handled.
    bool ListViewThreadsKeyDown(int key);
    void ListBoxScriptsClick(int row);
    void ButtonExecClick();
    // Enter runs the command; true when handled.
    bool EditExecKeyPress(int key);

    // ---- State ----------------------------------------------------------------
    std::vector<TThreadedScript*> Engines() const;
    int ListCount() const;
    TThreadedScript* SelectedEngine() const;
    bool LogFileOpen() const;
    // The most lines one tick has moved so far.
    int LargestBatch() const { return FLargestBatch; }

    // ---- Components -----------------------------------------------------------
    QTabWidget* PageControl = nullptr;
    TFilenameEdit* EditFileName = nullptr;
    QPushButton* ButtonStartStop = nullptr;
    QCheckBox* CheckBoxDisplay = nullptr;
    QCheckBox* CheckBoxThreads = nullptr;
    QPushButton* ButtonClear = nullptr;
    QLineEdit* EditExec = nullptr;
    QPushButton* ButtonExec = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QListWidget* ListBoxScripts = nullptr;
    QSplitter* Splitter = nullptr;
    QTabWidget* PageScripts = nullptr;
    QTreeWidget* ListViewThreads = nullptr;
    QLineEdit* EditCmd = nullptr;
    QLineEdit* EditDelay = nullptr;
    QLineEdit* EditCount = nullptr;
    QPushButton* ButtonAdd = nullptr;
    QLineEdit* EditHandle = nullptr;
    QPushButton* ButtonDelete = nullptr;
    TFrameEditScripts* FrameEditScripts = nullptr;
    // Moves the pending lines every 10 ms; it runs only while lines arrive,
    // started by the first line after a quiet spell.
    QTimer* Timer = nullptr;
    // Refreshes the timers list; runs only while an engine is selected.
    QTimer* TimerList = nullptr;

    struct TCore;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildLoggingTab();
    void BuildScriptsTab();
    void RefreshTimers();
    // Binds the editor to the selected engine when the binding changes.
    void BindEditor();
    // Unbinds the editor when it shows this engine or one of its chain.
    void UnbindEngine(TThreadedScript* engine);
    void ClearTimersList();
    void CloseLogFile();
    // The first line after a quiet spell starts the line timer (main thread).
    void LinesArrived();

    std::shared_ptr<TCore> FCore;
    std::unique_ptr<QFile> FLogFile;
    int FTimersListed = -1;
    int FLargestBatch = 0;
    TThreadedScript* FListedSelection = nullptr;
};

// The console while it exists, else null (main thread).
extern TChildRealTime* ChildRealTime;
