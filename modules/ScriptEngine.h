// A script engine: one interpreter with its source cut into named modules,
// the stored compiled code, a lock, the links to a parent and a child engine,
// the timings of the last compile and call, and the error and log hooks.
//
// Engines of one module form a chain (a parent and at most one child). A
// call, a compile, a reset or a variable access locks the whole chain, root
// first. Terminate writes the stop flags without any lock, so it can stop a
// script that another thread runs.
//
// The last error text of the script layer is per thread (GetLastError /
// SetLastError), not per engine.
//
// A script held by the debugger keeps its chain locked until it goes on. A
// call, compile, reset or module-text change that the main thread asks of a
// held chain fails at once with "Script held by the debugger" instead of
// waiting (the main thread would wait for itself or for a user who cannot
// reach the editor any more); other threads wait. A script that calls into
// another chain from another thread waits only until its own script is
// stopped: the main thread may be waiting for that script to end.
#pragma once

#include "modules/EventHook.h"
#include "platform/script/Interpreter.h"
#include "platform/script/Variant.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class TScriptEngine;

// The locks of a chain of engines, taken root first; released in reverse
// order by Release or the destructor. It keeps the exact list it took, so a
// link changed meanwhile cannot unbalance the release.
class TChainLock {
public:
    TChainLock() = default;
    TChainLock(TChainLock&& other) noexcept;
    TChainLock& operator=(TChainLock&& other) noexcept;
    TChainLock(const TChainLock&) = delete;
    TChainLock& operator=(const TChainLock&) = delete;
    ~TChainLock() { Release(); }

    void Release();
    int Count() const { return static_cast<int>(FHeld.size()); }

private:
    friend class TScriptEngine;
    std::vector<std::recursive_mutex*> FHeld;
};

class TScriptEngine {
public:
    static constexpr int kMaxModules = 64;
    static constexpr int kMaxArguments = 25;
    static constexpr const char* kHeldError = "Script held by the debugger";

    using TErrorEvent = std::function<void(const std::string& text)>;
    using TLogEvent = TEventHook<const std::string&>;
    // The local time of a log line (hours, minutes, seconds, milliseconds).
    using TLogClock = void (*)(int& hours, int& minutes, int& seconds, int& milliseconds);

    explicit TScriptEngine(const std::string& syntaxType = "C++Script");
    virtual ~TScriptEngine();
    TScriptEngine(const TScriptEngine&) = delete;
    TScriptEngine& operator=(const TScriptEngine&) = delete;

    // ---- Virtual operations -------------------------------------------------
    // Registers the engine's script functions and variables. The base clears
    // the interpreter; a derived class calls its base first, then adds its own.
    // A class that overrides it calls it again at the end of its constructor
    // (the base constructor only reaches the base's registration).
    virtual void RegisterFunctions();
    // After every script function call; the base runs the parent's.
    virtual void AfterRun();
    // Before every call; false skips the call (which then counts as done).
    // The base writes the log line "Exec:\t" + name + "::" + command and asks
    // the parent.
    virtual bool BeforeRun(const std::string& command);
    // Empties the engine: no modules, no code, not compiled.
    virtual void Reset();
    // Takes the chain lock: from the root down to this engine, and with `all`
    // on to the end of the chain.
    virtual TChainLock Lock(bool all);
    // The same without waiting: false (nothing held) when an engine of the
    // chain is locked by another thread.
    bool TryLock(TChainLock& lock, bool all);
    virtual void Unlock(TChainLock& lock) { lock.Release(); }

    // ---- Modules and code ---------------------------------------------------
    cscript::Interpreter* GetScript() { return &FScript; }
    // Appends a module (ignored when 64 are present); leaves the engine not compiled.
    void AddModule(const std::string& name, const std::vector<std::string>& lines);
    int ModuleCount() const { return FModuleCount; }
    std::string ModuleName(int index) const;
    int ModuleLines(int index) const;

    bool Compile();
    bool LoadILCode();
    bool GenerateILCode();
    std::vector<std::uint8_t>& ILCode() { return FILCode; }

    cscript::Variant GetVariable(const std::string& name);
    void SetVariable(const std::string& name, const cscript::Variant& value);

    // ---- Calls --------------------------------------------------------------
    // Parses the command, runs the script function under the chain lock and
    // reports a failure to OnError. `result` receives the function's value.
    bool Call(const std::string& command, cscript::Variant& result);
    bool Run(const std::string& command);
    // The number of calls running on this thread, nested ones included.
    static int CallDepth();
    // Function name and arguments of a command text: "Name a1 "text" a3" or
    // "Name(a1, "text", a3)". `args` becomes an array of the arguments, or the
    // integer 0 when there are none.
    static void ParseCommand(const std::string& command, std::string& name, cscript::Variant& args);

    // Links `engine` under `parent` (null: no parent); a compiled engine is
    // compiled again against its new surroundings.
    static void SetParent(TScriptEngine* engine, TScriptEngine* parent);
    TScriptEngine* Parent() const;
    TScriptEngine* Child() const;

    // ---- Errors -------------------------------------------------------------
    // The interpreter's error position as module, line within it and column;
    // returns the line over the whole source (-1 without a position).
    int LocatePosition(const std::string& position, int& module, int& line, int& column) const;
    // The interpreter's error message with "[module:line:column]" becomes LastError.
    void SetErrorFromScript();
    static std::string GetLastError();
    static void GetLastError(std::string& text) { text = GetLastError(); }
    static void SetLastError(const std::string& text);

    // Sets the stop flag of every engine of the chain; with true also stops
    // their running scripts.
    void Terminate(bool stop);
    bool Stopped() const { return FStop.load(); }

    // One console line through OnLog, stamped with the local time; nothing is
    // formatted without OnLog.
    void Log(const std::string& text);
    static std::string FormatLogLine(const std::string& text);
    // Tests: replaces the clock of the log lines (null: the system's).
    static void SetLogClock(TLogClock clock);

    // ---- Debugger -----------------------------------------------------------
    // The debugger's line hook brackets its wait with these, on the script's
    // thread; the engine counts as held until the hook has left its wait (on
    // the main thread the held call stays below every event handled there
    // until then).
    void BeginDebugHold() { FDebugHolds.fetch_add(1); }
    void EndDebugHold() { FDebugHolds.fetch_sub(1); }
    bool DebugHeld() const { return FDebugHolds.load() > 0; }
    // Whether an engine of this one's chain is held.
    bool ChainHeld() const;
    // On the main thread with the chain held: LastError "Script held by the
    // debugger" and true (the caller gives up). Otherwise false.
    bool RefusedWhileHeld() const;

    // ---- Fields -------------------------------------------------------------
    std::string Name;
    std::atomic<bool> Compiled{false};
    std::atomic<bool> DebugPaused{false};
    std::atomic<bool> Running{false};
    int ErrorModule = -1;
    int ErrorLine = 0;
    int ErrorColumn = 0;
    std::atomic<int> RunTime{0};     // ms, last call
    std::atomic<int> CompileTime{0}; // ms, last compile
    TErrorEvent OnError;
    TLogEvent OnLog;

protected:
    // The whole-chain lock for a call, compile, reset or text change: false
    // (nothing held, LastError set) when the main thread asks while the chain
    // is held by the debugger; the main thread waits for a chain that is only
    // busy, and gives up as soon as the script that keeps it is held.
    bool LockForUse(TChainLock& lock);
    // Set by a loader whose modules did not all load: compiling from source
    // fails with this text instead of compiling an incomplete program. Reset
    // clears it.
    std::string FLoadError;
    // A module's line count (after its text was replaced).
    void SetModuleLines(int index, int lines);
    // The engines of the chain from the root down to this one (with `all`, to
    // the end of the chain).
    std::vector<TScriptEngine*> ChainOf(bool all) const;

private:
    std::recursive_mutex FLock;
    TScriptEngine* FParent = nullptr;
    TScriptEngine* FChild = nullptr;
    std::atomic<bool> FStop{false};
    std::atomic<int> FDebugHolds{0};
    cscript::Interpreter FScript;
    std::vector<std::uint8_t> FILCode;
    int FModuleCount = 0;
    std::string FModuleNames[kMaxModules];
    int FModuleLines[kMaxModules] = {};
};

// True unless the value is empty, null or error-typed.
using cscript::VarHasValue;
