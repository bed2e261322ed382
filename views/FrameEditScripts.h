// The script editor and debugger: edits the modules of one script engine,
// one tab and one editor per module; compiles them, runs a command in the
// engine, and debugs a running script with one breakpoint, single step,
// step over and continue. The script console hosts it and binds it to the
// engine selected there; without such an engine it works on an engine of
// its own.
//
// The frame lives in the main thread. The debugger's line hook runs on the
// thread that runs the script (the main thread or an engine's timer thread):
// it touches no widget itself but hands the display of the held line to the
// main thread, and while it holds a script it only waits for the engine's
// pause flag (processing events when it runs on the main thread). A held
// script keeps its engine's chain lock until it goes on.
//
// The owner unbinds an engine (SetScriptEngine(nullptr) or another engine)
// before that engine is destroyed.
//
// While a script is held (on any thread) every action that saves or takes the
// engine's chain lock is disabled (compile, run, add, delete, rename, move):
// the engine refuses such requests of the main thread anyway. Evaluate runs
// in the held frame on the held script's thread. Unbinding, unloading and
// destroying the frame release a held script. An owner that closes the frame
// uses DeleteWhenFree: while a script is held below on the main thread, the
// frame goes only after that call has returned.
#pragma once

#include <QFrame>
#include <QVariant>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolBar;
class TDbNode;
class TDbScriptEngine;
class TLed;
class TScriptFunctionTree;
class TSyntaxMemo;
class TThreadedScript;

class TFrameEditScripts : public QFrame {
    Q_OBJECT
public:
    static constexpr int kMaxTabs = 64;
    // Step over holds only on a line less than this many lines below.
    static constexpr int kStepOverRange = 15;

    explicit TFrameEditScripts(QWidget* parent = nullptr);
    ~TFrameEditScripts() override;

    // Binds the engine (null: the frame's own); unloads the tabs first. The
    // timer runs only while an engine is given.
    void SetScriptEngine(TDbScriptEngine* engine);
    // Removes the line hook and the breakpoint (a held script goes on) and
    // frees the tabs; not modified.
    void UnloadScripts();
    // One tab and editor per module of the bound engine.
    void LoadScripts(bool readOnly);
    // Removes the breakpoint; when modified, stores every editor's text in
    // its module and regenerates the stored code (kept pending while the
    // engine's chain is held).
    void SaveScripts();
    // Deletes the frame now, or once a script held below it on the main
    // thread has returned.
    void DeleteWhenFree();
    // Lets a held script go on without a breakpoint or step request.
    void ReleaseHold();
    // Whether a script of the bound engine's chain is held by the debugger.
    bool Held() const;
    // The value of an expression in the held script's frame (or, with nothing
    // held, in the idle interpreter); false when the frame let go of the
    // engine meanwhile.
    bool Evaluate(const std::string& expression, std::string& text, std::string& error);
    // Saves, then compiles the engine; a compile error shows its line.
    bool Compile();
    // Runs the command in the bound engine; a failure shows the error.
    bool RunCommand(const std::string& command);
    // Puts the breakpoint on a line (from 1) of a module and shows it;
    // module -1 removes it.
    void SetBreakPoint(int module, int line);

    // ---- State ---------------------------------------------------------------
    TDbScriptEngine* ScriptEngine() const { return FEngine; }
    TThreadedScript* OwnEngine() const { return FOwnEngine.get(); }
    bool Modified() const { return FModified; }
    bool ReadOnly() const { return FReadOnly; }
    // Over all modules in order, from 1; -1 for none.
    int BreakPointLine() const;
    bool SingleStepRequested() const;
    bool StepOverRequested() const;
    int TabCount() const { return static_cast<int>(FEditors.size()); }
    TSyntaxMemo* Editor(int index) const;
    QTabWidget* Pages() const { return FPages; }
    QLineEdit* CommandBox() const { return FEditCmd; }
    TScriptFunctionTree* FunctionTree() const { return FTree; }
    TLed* RunningLed() const { return FLedRunning; }
    QLabel* CompileLabel() const { return FLabelCompile; }
    QLabel* RunLabel() const { return FLabelRun; }
    QTimer* Timer() const { return FTimer; }
    QMenu* PopupMenu() const { return FPopup; }

    QAction* ActionCompile = nullptr;
    QAction* ActionExecute = nullptr;
    QAction* ActionInsert = nullptr;
    QAction* ActionDelete = nullptr;
    QAction* ActionRename = nullptr;
    QAction* ActionMove = nullptr;
    QAction* ActionSetBreakPoint = nullptr;
    QAction* ActionDeleteBreakPoint = nullptr;
    QAction* ActionRun = nullptr;
    QAction* ActionSingleStep = nullptr;
    QAction* ActionStepOver = nullptr;
    QAction* ActionEvaluate = nullptr;

public slots:
    void ActionCompileExecute();
    void ActionExecuteExecute();
    void ActionInsertExecute();
    void ActionDeleteExecute();
    void ActionRenameExecute();
    void ActionMoveExecute();
    void ActionSetBreakPointExecute();
    void ActionDeleteBreakPointExecute();
    void ActionRunExecute();
    void ActionSingleStepExecute();
    void ActionStepOverExecute();
    void ActionEvaluateExecute();
    void TimerTimer();
    // The command box's key: Enter runs the command; true when handled.
    bool EditCmdKeyPress(int key);
    // Enables the actions that need the chain free.
    void UpdateActions();

public:
    // The display of a held line, queued for the main thread by the line hook.
    QVariant DoShowBreakPoint(QVariant module, QVariant line);

    struct TDebugState;

private:
    void BuildControls();
    void EditorChanged(int index);
    void InstallHook();
    void RemoveHook();
    // Detaches the debugger state from this frame and starts a fresh one.
    void RenewDebugState();
    // Resets the bound engine and reloads it and the tabs from its node.
    void ReloadFromNode(TDbNode* node);
    void DropILCodeWhenFree();
    void Resume();
    void ShowTimes();

    // Components.
    TScriptFunctionTree* FTree = nullptr;
    QToolBar* FLabelBar = nullptr;
    QLabel* FLabelCompile = nullptr;
    QLabel* FLabelRun = nullptr;
    QToolBar* FModuleBar = nullptr;
    QSplitter* FSplitter = nullptr;
    QTabWidget* FPages = nullptr;
    QToolBar* FRunBar = nullptr;
    QLineEdit* FEditCmd = nullptr;
    TLed* FLedRunning = nullptr;
    QMenu* FPopup = nullptr;
    QTimer* FTimer = nullptr;

    // Fields.
    bool FModified = false;
    bool FLoading = false;
    bool FReadOnly = false;
    TDbScriptEngine* FEngine = nullptr;
    std::unique_ptr<TThreadedScript> FOwnEngine;
    std::vector<TSyntaxMemo*> FEditors;
    std::shared_ptr<TDebugState> FDebug;
    bool FDestroying = false;
    // The stored code must still be dropped (an edit came while a script
    // held the engine's lock).
    bool FDropILCode = false;
};

