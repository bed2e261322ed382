// The script engines of one module: engine 0 the module's configuration
// engine, engine 1 its database engine ("Db", child of engine 0), then the
// engines that scripts start with NewThread. Runs a command up an engine's
// chain, keeps the shared variables of the module's engines, switches and
// pauses their timers, and runs a window's method in the main thread when no
// timer of the module is firing.
#pragma once

#include "modules/EventHook.h"
#include "modules/ThreadedScript.h"
#include "tree/ThreadSafe.h"

#include <functional>
#include <memory>
#include <string>

class TDbTree;

class TScriptList {
public:
    static constexpr int kMaxEngines = 8;

    // Set and cleared on the main thread while NewThread may add an engine
    // on a timer thread: each hook is safe against a call at the same moment.
    using TEngineEvent = TEventHook<TThreadedScript*>;
    using TListEvent = TEventHook<TScriptList*>;

    TScriptList();
    ~TScriptList();
    TScriptList(const TScriptList&) = delete;
    TScriptList& operator=(const TScriptList&) = delete;

    // Takes the engine at index Count, gives it the shared variables and,
    // with a parent index of 0 or more whose engine has no child yet, links
    // it under that engine. With 8 engines present it is refused: false,
    // ErrorText and the thread's last error "Too many script threads", and
    // the engine stays the caller's.
    bool Add(TThreadedScript* engine, int parentIndex);
    // OnRemove, destruction, the later engines move down. Ignored for an
    // index outside the list, and refused on a timer thread of the list's
    // engines (as is Clear): a script cannot destroy the engine it runs in.
    void Delete(int index);
    // Drops the queued window method, switches every timer off, resets every
    // engine, then OnRemove and destruction of each; empties the variables.
    void Clear();

    int Count() const { return FCount; }
    TThreadedScript* Items(int index) const;

    // Runs the command from engine `index` up its chain until an engine
    // returns a value; a failure stops the walk (ErrorText = its last error).
    bool Call(int index, const std::string& command, cscript::Variant& result);
    // Call with the result as a number: 0 on failure, the value (a boolean
    // true gives -1) when there is one, else 1. A value that is no number
    // fails with the conversion message in ErrorText.
    int Run(int index, const std::string& command);

    void EnableTimers(bool enable);
    void PauseTimers(bool pause);
    bool TimersBusy() const;

    // Runs `method` in the main thread while no timer pass of this module
    // runs: at once when `immediate`, else queued (a later method replaces a
    // queued one). An unset method drops the queued one and resumes the timers.
    void Synchronize(bool immediate, const TMethod& method);
    bool SyncPending() const;

    // The shared variables (a name written the first time is created). Both
    // take the program-wide lock.
    std::string ReadVariable(const std::string& name) const;
    void WriteVariable(const std::string& name, const std::string& value);
    // The tree itself; hold the program-wide lock while using it.
    TDbTree* Variables() const { return FVariables.get(); }

    std::string ErrorText;
    TEngineEvent OnAdd;
    TEngineEvent OnRemove;
    TListEvent OnDestroy;

    // The queued runner of Synchronize (main thread).
    QVariant SyncRunner();

    // Whether the caller runs on a timer thread of one of the engines.
    bool OnTimerThread() const;

private:
    TMethod Runner();

    TMethod FPending;
    int FCount = 0;
    TThreadedScript* FItems[kMaxEngines] = {};
    std::unique_ptr<TDbTree> FVariables;
};
