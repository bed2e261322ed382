// The threaded script engine: a tree-loaded engine with its own timer thread
// and the System and Forms script functions (stopping, sleeping, timers,
// calls into the module, log lines, the progress window, message and question
// boxes, the input box, shared properties).
//
// Script functions run on the thread that calls the engine. Every window goes
// through the main-thread queue of TThreadSafe; the questions and the input
// box wait for the answer, the rest does not.
//
// A host derives from TCppScript, overrides RegisterFunctions (calling the
// base first, then adding its own with AddMethod) and calls
// RegisterFunctions() at the end of its constructor. A derived class whose
// functions reach its own members stops the timers in its destructor first
// (TimerThread()->Clear()), since the timer thread outlives it.
#pragma once

#include "modules/DbScriptEngine.h"
#include "modules/ThreadedTimers.h"

#include <QVariant>

#include <atomic>
#include <thread>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TFormProgress;
class TThreadedScript;

// A timer that runs a command line in its engine when it fires.
class TScriptCall : public TThreadedTimer {
public:
    TScriptCall(TThreadedScript* engine, const std::string& command, int period, int count, bool fineAdjust);
    // Runs the command when the engine is compiled.
    void Fire() override;

    TThreadedScript* Engine() const { return FEngine; }
    const std::string& Command() const { return FCommand; }

private:
    TThreadedScript* FEngine;
    std::string FCommand;
};

// One timer's values as the script console lists them, copied at one moment.
struct TTimerRow {
    int Handle = -1;
    std::string Command;
    int Period = 0;
    int Count = 0;
    double FrameRate = 0.0;
    std::uint64_t NbFrames = 0;
    std::uint64_t TimeStamp = 0;
};

class TThreadedScript : public TDbScriptEngine {
public:
    // The module's answer to the script function Call (thread index, command line).
    using TCallAccess = std::function<bool(int threadIndex, const std::string& command)>;
    // The module's shared variables (set by the script list that owns the engine).
    using TReadAccess = std::function<std::string(const std::string& name)>;
    using TWriteAccess = std::function<void(const std::string& name, const std::string& value)>;

    static constexpr const char* kCategorySystem = "Orlix - System";
    static constexpr const char* kCategoryForms = "Orlix - Forms";

    explicit TThreadedScript(const std::string& syntaxType = "C++Script");
    ~TThreadedScript() override;

    void RegisterFunctions() override;
    // The parent's after-run; then closes the progress window this call opened.
    void AfterRun() override;
    // Stops the timers (releasing the dialogs they wait for first), then the
    // tree engine's reset, then drops this engine's queued window calls.
    void Reset() override;

    // A TScriptCall on the timer thread; its handle, or -1 when all slots are full.
    int NewTimer(const std::string& command, int period, int count, bool fineAdjust);
    void DeleteTimer(int handle);
    void DeleteTimers();
    int TimerCount() const;
    TThreadedTimer* Timers(int i) const;
    int TimerHandle(int i) const;
    TThreadedTimers* TimerThread() const { return FTimerThread.get(); }
    // Every timer's values, in slot order; no timer pointer is kept.
    std::vector<TTimerRow> TimerRows() const;

    // Shared variables through the accesses (empty text / nothing without them).
    std::string ReadProperty(const std::string& name) const;
    void WriteProperty(const std::string& name, const std::string& value);

    TCallAccess CallAccess;
    TReadAccess ReadAccess;
    TWriteAccess WriteAccess;

    bool ProgressUser() const { return FProgressUser.load(); }

    // The shared progress window (main thread; null when none is open).
    static TFormProgress* ProgressWindow();
    static int ProgressUsers();

    // Main-thread parts of the Forms functions (queued through TThreadSafe).
    QVariant DoInitProgress(QVariant from, QVariant to, QVariant title, QVariant message);
    QVariant DoProgress(QVariant percent, QVariant message);
    QVariant DoMessage(QVariant text);
    QVariant DoYesNo(QVariant text);
    QVariant DoOkCancel(QVariant text);
    QVariant DoInput(QVariant caption, QVariant prompt, QVariant text);

private:
    // Drops this engine's (and its chain's) queued dialog calls; their waiters
    // get the empty answer.
    void CancelDialogs();
    void CancelProgressCalls();
    // Gives up this engine's use of the progress window (queued when not on
    // the main thread, never through a call on this engine).
    void ReleaseProgress();
    void SleepChecked(std::uint32_t ms);

    std::atomic<bool> FProgressUser{false};
    std::atomic<bool> FProgressRequested{false};
    // The call that opened the progress window: its thread and its depth
    // there (TScriptEngine::CallDepth).
    std::atomic<std::thread::id> FProgressThread{};
    std::atomic<int> FProgressDepth{0};
    std::unique_ptr<TThreadedTimers> FTimerThread;
};

// The engine of a module's database scripts ("Db").
class TCppScript : public TThreadedScript {
public:
    explicit TCppScript(const std::string& syntaxType = "C++Script");
    ~TCppScript() override;
};
