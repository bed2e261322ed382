/*
 * Holds up to kMaxEngines script engines in a fixed array with a count, links each added engine's
 * variable access to one shared tree guarded by the program-wide lock, and destroys engines in
 * Delete and Clear. Call walks from an engine up its parent chain until a compiled engine yields a
 * value, and Run turns that into an integer. Synchronize and SyncRunner share FPending: a queued
 * method runs on the main thread through Runner with the timers paused, and it is queued again
 * while any timer pass is busy.
 */
#include "modules/ScriptList.h"

#include "tree/DbTree.h"

#include <exception>

namespace {
const char* const kTooManyThreads = "Too many script threads";
}

TScriptList::TScriptList() : FVariables(std::make_unique<TDbTree>(std::string(), 128))
{
}

TScriptList::~TScriptList()
{
    Clear();
    if (OnDestroy)
        OnDestroy(this);
}

TMethod TScriptList::Runner()
{
    // Built on each call from this list and SyncRunner; IsPending and CancelPending use it to find
    // this list's queued runner.
    return MethodOf(this, &TScriptList::SyncRunner);
}

bool TScriptList::OnTimerThread() const
{
    for (int i = 0; i < FCount; ++i)
        if (FItems[i]->TimerThread()->IsTimerThread())
            return true;
    return false;
}

TThreadedScript* TScriptList::Items(int index) const
{
    return index >= 0 && index < FCount ? FItems[index] : nullptr;
}

bool TScriptList::Add(TThreadedScript* engine, int parentIndex)
{
    if (!engine)
        return false;
    if (FCount >= kMaxEngines) {
        ErrorText = kTooManyThreads;
        TScriptEngine::SetLastError(kTooManyThreads);
        return false;
    }
    FItems[FCount] = engine;
    engine->ReadAccess = [this](const std::string& name) { return ReadVariable(name); };
    engine->WriteAccess = [this](const std::string& name, const std::string& value) { WriteVariable(name, value); };
    // parentIndex < FCount is checked before the increment, so the new engine can only go under an
    // engine already in the list.
    if (parentIndex >= 0 && parentIndex < FCount && !FItems[parentIndex]->Child())
        TScriptEngine::SetParent(engine, FItems[parentIndex]);
    ++FCount;
    if (OnAdd)
        OnAdd(engine);
    return true;
}

void TScriptList::Delete(int index)
{
    if (index < 0 || index >= FCount)
        return;
    // Destroying an engine joins its timer thread and frees the code that
    // runs there: never from a timer thread of this list.
    if (OnTimerThread())
        return;
    TThreadedScript* engine = FItems[index];
    // OnRemove sees the engine while it is still in its slot and alive.
    if (OnRemove)
        OnRemove(engine);
    // Example: Count 4, Delete(1): slots 2 and 3 move to 1 and 2, slot 3 is nulled, Count becomes
    // 3.
    for (int i = index; i < FCount - 1; ++i)
        FItems[i] = FItems[i + 1];
    --FCount;
    FItems[FCount] = nullptr;
    delete engine;
}

void TScriptList::Clear()
{
    if (OnTimerThread())
        return; // see Delete
    if (GlobalThreadSafe)
        GlobalThreadSafe->CancelPending(Runner());
    FPending = TMethod();
    // Every timer is switched off in a first pass, before any engine is reset or destroyed.
    for (int i = 0; i < FCount; ++i)
        FItems[i]->TimerThread()->Enabled = false;
    for (int i = 0; i < FCount; ++i)
        FItems[i]->Reset();
    // The children first would be the safe order for links, but the list's
    // order is what its users see: each destructor unlinks itself.
    for (int i = 0; i < FCount; ++i) {
        if (OnRemove)
            OnRemove(FItems[i]);
        delete FItems[i];
        FItems[i] = nullptr;
    }
    FCount = 0;
    // Same lock as ReadVariable and WriteVariable, which engines call from their own threads.
    TGlobalLock lock;
    FVariables->Clear();
}

bool TScriptList::Call(int index, const std::string& command, cscript::Variant& result)
{
    TScriptEngine* engine = Items(index);
    // An uncompiled engine is skipped, and a compiled one that returns no value passes the command
    // on to its parent.
    while (engine) {
        if (engine->Compiled) {
            if (!engine->Call(command, result)) {
                ErrorText = TScriptEngine::GetLastError();
                return false;
            }
            if (VarHasValue(result))
                return true;
        }
        engine = engine->Parent();
    }
    // After the walk, an Error-typed result means no engine in the chain gave a value, so the
    // command counts as undefined.
    if (result.Type() == cscript::VarType::Error) {
        ErrorText = "Script not defined";
        return false;
    }
    return true;
}

int TScriptList::Run(int index, const std::string& command)
{
    cscript::Variant result;
    if (!Call(index, command, result))
        return 0;
    // Examples: no value gives 1, true gives -1, false gives 0, 5 gives 5, and a text such as
    // "abc" makes ToInt32 throw, so the result is 0 with ErrorText set.
    if (!VarHasValue(result))
        return 1;
    if (result.IsBoolean())
        return result.RawBool() ? -1 : 0;
    try {
        return result.ToInt32();
    } catch (const std::exception& e) {
        ErrorText = e.what();
        TScriptEngine::SetLastError(ErrorText);
        return 0;
    }
}

void TScriptList::EnableTimers(bool enable)
{
    for (int i = 0; i < FCount; ++i)
        FItems[i]->TimerThread()->Enabled = enable;
}

void TScriptList::PauseTimers(bool pause)
{
    for (int i = 0; i < FCount; ++i)
        FItems[i]->TimerThread()->Paused = pause;
}

bool TScriptList::TimersBusy() const
{
    for (int i = 0; i < FCount; ++i)
        if (FItems[i]->TimerThread()->Busy)
            return true;
    return false;
}

void TScriptList::Synchronize(bool immediate, const TMethod& method)
{
    if (!method.IsSet()) {
        FPending = TMethod();
        PauseTimers(false);
        return;
    }
    if (immediate) {
        PauseTimers(true);
        const QVariant none[4];
        try {
            method.Invoke(none);
        } catch (...) {
            PauseTimers(false);
            throw;
        }
        PauseTimers(false);
        return;
    }
    FPending = method;
    // When a runner is already queued, only FPending is replaced, and that runner will invoke the
    // newer method.
    if (GlobalThreadSafe && GlobalThreadSafe->IsPending(Runner()))
        return;
    PauseTimers(true);
    if (GlobalThreadSafe)
        GlobalThreadSafe->CallInMainThread(Runner());
    else
        SyncRunner();
}

bool TScriptList::SyncPending() const
{
    return FPending.IsSet();
}

QVariant TScriptList::SyncRunner()
{
    if (!FPending.IsSet()) {
        PauseTimers(false);
        return QVariant(0);
    }
    // While a timer pass runs, the runner queues itself again and keeps FPending and the pause, so
    // it retries until no pass is busy.
    if (TimersBusy() && GlobalThreadSafe) {
        PauseTimers(true);
        GlobalThreadSafe->CallInMainThread(Runner());
        return QVariant(0);
    }
    const TMethod method = FPending;
    const QVariant none[4];
    try {
        method.Invoke(none);
    } catch (...) {
        PauseTimers(false);
        FPending = TMethod();
        throw;
    }
    PauseTimers(false);
    FPending = TMethod();
    return QVariant(0);
}

std::string TScriptList::ReadVariable(const std::string& name) const
{
    TGlobalLock lock;
    return FVariables->ReadString(name, std::string());
}

void TScriptList::WriteVariable(const std::string& name, const std::string& value)
{
    TGlobalLock lock;
    FVariables->WriteString(name, value, true);
}
