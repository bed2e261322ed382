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
    // its module and regenerates the stored code.
    void SaveScripts();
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
    // A script held by the debugger on the main thread sits below the
    // current event: actions that reset or recompile its engine wait.
    bool HeldHere() const;
    void DropILCodeWhenFree();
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

