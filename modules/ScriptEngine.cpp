/*
 * Implements the script engine: chain locking over parent and child links, per-thread last-error
 * slots, a per-thread stack of running calls, compiling to and loading IL code, command parsing,
 * and stamped log lines. A call runs ParseCommand, then LockForUse over the whole chain,
 * BeforeRun, the interpreter function, AfterRun, and OnError on failure. Engine locks are always
 * taken root first, while one global links mutex guards the parent and child pointers. Lock
 * retries until the chain it locked is still the chain afterwards. Relinking an engine recompiles
 * it if it was compiled and then passes the change on to its child.
 */
#include "modules/ScriptEngine.h"

#include "tree/DbNumbers.h"
#include "tree/ThreadSafe.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <thread>

namespace {

// Guards the parent and child links of every engine. Innermost lock: it is
// never held while an engine lock is being taken.
std::mutex& LinksMutex()
{
    // Never deleted, so the mutex stays valid however late an engine is destroyed.
    static auto* mutex = new std::mutex;
    return *mutex;
}

// The last error texts, one slot per thread (slot 0 for the main thread and
// for every thread after the 96th); each slot has its own lock.
struct TErrorSlot {
    std::mutex Lock;
    std::string Text;
};

TErrorSlot* ErrorSlots()
{
    // One slot per index the thread list can hand out, also never deleted.
    static auto* table = new TErrorSlot[TThreadListIndex::kSlots];
    return table;
}

TThreadListIndex& ErrorSlotIndex()
{
    static auto* index = new TThreadListIndex;
    return *index;
}

TErrorSlot& CurrentSlot()
{
    // An index outside the table, including a negative one, falls back to slot 0, which those
    // threads then share.
    int i = ErrorSlotIndex().IndexOfCurrentThread();
    if (i < 0 || i >= TThreadListIndex::kSlots)
        i = 0;
    return ErrorSlots()[i];
}

void SystemLogClock(int& hours, int& minutes, int& seconds, int& milliseconds)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    // localtime_r fills a caller-owned struct, so threads stamping log lines at once do not share
    // one static result.
    localtime_r(&t, &local);
    hours = local.tm_hour;
    minutes = local.tm_min;
    seconds = local.tm_sec;
    // The milliseconds are the epoch count modulo 1000, so a count ending in ...123456 ms gives
    // 456.
    milliseconds = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
}

// Atomic so SetLogClock can swap the clock while other threads are formatting log lines.
std::atomic<TScriptEngine::TLogClock> LogClock{&SystemLogClock};

bool IsTrimmed(char c)
{
    // The unsigned cast limits trimming to bytes 0..32 (control characters, NUL and space); bytes
    // above 127 would otherwise be negative and be trimmed too.
    return static_cast<unsigned char>(c) <= ' ';
}

std::string Trim(const std::string& text)
{
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && IsTrimmed(text[b]))
        ++b;
    while (e > b && IsTrimmed(text[e - 1]))
        --e;
    // Example: "\t ab \n" gives "ab", and an all-blank text gives an empty string.
    return text.substr(b, e - b);
}

std::int64_t ElapsedMs(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

// The engines whose calls run on this thread, innermost last.
namespace ScriptEngineDetail {

std::vector<TScriptEngine*>& CallsOfThisThread()
{
    // Each thread has its own stack, so CallDepth and CallerStopped only see the calls running on
    // the calling thread.
    thread_local std::vector<TScriptEngine*> calls;
    return calls;
}

bool CallerStopped()
{
    // Any stopped engine further out in the nesting counts, so an inner wait also ends when an
    // outer call was told to stop.
    for (const TScriptEngine* e : CallsOfThisThread())
        if (e->Stopped())
            return true;
    return false;
}

struct TCallMark {
    // Pushed for the span of one script call and popped on scope exit, even when the call throws,
    // so the stack stays balanced.
    explicit TCallMark(TScriptEngine* engine) { CallsOfThisThread().push_back(engine); }
    ~TCallMark() { CallsOfThisThread().pop_back(); }
    TCallMark(const TCallMark&) = delete;
    TCallMark& operator=(const TCallMark&) = delete;
};

} // namespace ScriptEngineDetail

// ---------------------------------------------------------------------------

TChainLock::TChainLock(TChainLock&& other) noexcept : FHeld(std::move(other.FHeld))
{
    // A moved-from vector is left in an unspecified state; emptying it keeps the source's
    // destructor from unlocking mutexes this object now owns.
    other.FHeld.clear();
}

TChainLock& TChainLock::operator=(TChainLock&& other) noexcept
{
    // Without this check, a self-move would release the locks and then lose track of them.
    if (this != &other) {
        Release();
        FHeld = std::move(other.FHeld);
        other.FHeld.clear();
    }
    return *this;
}

void TChainLock::Release()
{
    // Unlocking in reverse order frees the deepest engine first, the mirror of the root-first
    // order in which the locks were taken.
    for (auto it = FHeld.rbegin(); it != FHeld.rend(); ++it)
        (*it)->unlock();
    FHeld.clear();
}

// ---------------------------------------------------------------------------

TScriptEngine::TScriptEngine(const std::string& syntaxType)
{
    FScript.SetSyntaxType(syntaxType);
    FScript.SetParent(nullptr); // the global unit
    // Stop requests are dropped by Call before it marks the engine running;
    // one made after that must reach the script however soon it comes.
    FScript.SetResetTerminateOnCall(false);
    // Clears all state and registers the base functions; in a constructor this reaches only this
    // class's version.
    TScriptEngine::Reset();
}

TScriptEngine::~TScriptEngine()
{
    if (Parent()) {
        // The engine's own chain lock is taken before the links mutex, the same order every other
        // path uses.
        TChainLock lock = Lock(true);
        std::lock_guard<std::mutex> links(LinksMutex());
        // The parent's child pointer is cleared only while it still points here, because another
        // engine may have been linked under that parent since.
        if (FParent && FParent->FChild == this)
            FParent->FChild = nullptr;
        FParent = nullptr;
    }
    // A remaining child is detached, and recompiled if it was compiled, so it keeps no link to
    // this engine or its interpreter.
    if (TScriptEngine* child = Child())
        SetParent(child, nullptr);
}

std::vector<TScriptEngine*> TScriptEngine::ChainOf(bool all) const
{
    std::lock_guard<std::mutex> links(LinksMutex());
    std::vector<TScriptEngine*> chain;
    const TScriptEngine* root = this;
    // A chain is short; the bound only guards against a broken link loop.
    for (int guard = 0; root->FParent && guard < 16; ++guard)
        root = root->FParent;
    // The walk goes down from the root; without `all` it stops at this engine, so Lock(false)
    // covers only the ancestors and the engine itself.
    for (const TScriptEngine* e = root; e && chain.size() < 16; e = e->FChild) {
        chain.push_back(const_cast<TScriptEngine*>(e));
        if (e == this && !all)
            break;
    }
    if (std::find(chain.begin(), chain.end(), this) == chain.end())
        chain.push_back(const_cast<TScriptEngine*>(this)); // a half-linked engine still locks itself
    return chain;
}

TChainLock TScriptEngine::Lock(bool all)
{
    for (;;) {
        // The chain is read under the links mutex but locked after that mutex is released, since
        // the links mutex is never held while an engine lock is taken.
        const std::vector<TScriptEngine*> chain = ChainOf(all);
        TChainLock lock;
        for (TScriptEngine* e : chain) {
            // Every path locks root first, so two threads locking overlapping chains never take
            // the locks in opposite orders.
            e->FLock.lock();
            lock.FHeld.push_back(&e->FLock);
        }
        // Links change only under the lock of the engines involved: when the
        // chain is still the same now, it stays so while we hold it.
        if (ChainOf(all) == chain)
            return lock;
        // The chain changed between reading and locking, so everything is released and the chain
        // is read again; the returned lock never covers a stale chain.
        lock.Release();
        std::this_thread::yield();
    }
}

bool TScriptEngine::TryLock(TChainLock& lock, bool all)
{
    const std::vector<TScriptEngine*> chain = ChainOf(all);
    TChainLock held;
    for (TScriptEngine* e : chain) {
        // On a busy engine, the locks taken so far are released by the destructor of `held`, so a
        // failed try leaves nothing locked.
        if (!e->FLock.try_lock())
            return false;
        held.FHeld.push_back(&e->FLock);
    }
    // A changed chain fails at once rather than retrying, and `held` releases its locks on return.
    if (ChainOf(all) != chain)
        return false;
    // Only a complete, verified set reaches the caller; the move assignment first releases
    // whatever `lock` held before.
    lock = std::move(held);
    return true;
}

bool TScriptEngine::ChainHeld() const
{
    // Every engine of the whole chain counts, including those below this one.
    for (TScriptEngine* e : ChainOf(true))
        if (e->DebugHeld())
            return true;
    return false;
}

bool TScriptEngine::RefusedWhileHeld() const
{
    // Other threads never refuse here; they wait for the debugger to let the chain go.
    if (!IsMainThread() || !ChainHeld())
        return false;
    SetLastError(kHeldError);
    return true;
}

bool TScriptEngine::LockForUse(TChainLock& lock)
{
    if (!IsMainThread()) {
        // A thread with no script call of its own has no caller that could be stopped, so it waits
        // for the chain without a limit.
        if (ScriptEngineDetail::CallsOfThisThread().empty()) {
            lock = Lock(true);
            return true;
        }
        // A script calling into another chain (a timer pass calling into its
        // module) waits only until its own script is stopped: whoever stops it
        // may be waiting for this pass to end (a reset or the end of its
        // engine on the main thread) while the chain waited for stays held
        // by a debugger that only the main thread can release.
        for (;;) {
            TChainLock held;
            if (TryLock(held, true)) {
                lock = std::move(held);
                return true;
            }
            if (ScriptEngineDetail::CallerStopped()) {
                // The text tells whether the wait ended because of a debugger hold or only because
                // the caller was stopped.
                SetLastError(ChainHeld() ? kHeldError : "Script stopped.");
                return false;
            }
            // Polling every 1 ms keeps the stop check responsive without spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    for (;;) {
        // Checked before each attempt, so a hold that begins during the wait also ends the wait.
        if (RefusedWhileHeld())
            return false;
        TChainLock held;
        if (TryLock(held, true)) {
            // The locks are recursive: a script held on the main thread below
            // us is found only now.
            if (RefusedWhileHeld())
                return false;
            lock = std::move(held);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TScriptEngine* TScriptEngine::Parent() const
{
    // The links are written only under this mutex, so the value read is consistent, though it may
    // change once the mutex is released.
    std::lock_guard<std::mutex> links(LinksMutex());
    return FParent;
}

TScriptEngine* TScriptEngine::Child() const
{
    std::lock_guard<std::mutex> links(LinksMutex());
    return FChild;
}

// ---- Virtual operations -----------------------------------------------------

void TScriptEngine::RegisterFunctions()
{
    // Clearing drops everything registered before, so a new registration starts from nothing.
    FScript.Clear();
}

void TScriptEngine::AfterRun()
{
    // The hooks run from this engine up to the root.
    if (TScriptEngine* parent = Parent())
        parent->AfterRun();
}

bool TScriptEngine::BeforeRun(const std::string& command)
{
    Log("Exec:\t" + Name + "::" + command);
    if (TScriptEngine* parent = Parent())
        return parent->BeforeRun(command);
    return true;
}

void TScriptEngine::Reset()
{
    TChainLock lock;
    // When the main thread finds the chain held by the debugger, nothing is reset and LastError
    // holds the reason.
    if (!LockForUse(lock))
        return;
    FScript.Clear();
    FScript.ClearLines();
    FModuleCount = 0;
    for (auto& name : FModuleNames)
        name.clear();
    // All 64 slots are cleared, not only the used ones.
    std::fill(std::begin(FModuleLines), std::end(FModuleLines), 0);
    FILCode.clear();
    FLoadError.clear();
    Compiled = false;
    RunTime = 0;
    CompileTime = 0;
    // Functions are registered again after the clear, so a reset engine still offers them.
    RegisterFunctions();
}

// ---- Modules and code ---------------------------------------------------------

void TScriptEngine::AddModule(const std::string& name, const std::vector<std::string>& lines)
{
    TChainLock lock = Lock(true);
    // A module beyond the 64th is dropped without an error.
    if (FModuleCount >= kMaxModules)
        return;
    auto& source = FScript.Lines();
    source.insert(source.end(), lines.begin(), lines.end());
    FModuleNames[FModuleCount] = name;
    // These line counts let LocatePosition map a line of the whole source back to its module.
    FModuleLines[FModuleCount] = static_cast<int>(lines.size());
    ++FModuleCount;
    Compiled = false;
}

std::string TScriptEngine::ModuleName(int index) const
{
    return index >= 0 && index < FModuleCount ? FModuleNames[index] : std::string();
}

void TScriptEngine::SetModuleLines(int index, int lines)
{
    if (index >= 0 && index < FModuleCount)
        FModuleLines[index] = lines;
}

int TScriptEngine::ModuleLines(int index) const
{
    return index >= 0 && index < FModuleCount ? FModuleLines[index] : 0;
}

bool TScriptEngine::Compile()
{
    TChainLock lock;
    if (!LockForUse(lock))
        return false;
    // CompileTime 0 records that an already compiled engine did no work.
    if (Compiled) {
        CompileTime = 0;
        return true;
    }
    const auto start = std::chrono::steady_clock::now();
    try {
        // Stored IL is loaded as it is; the source is compiled only when no IL is stored.
        if (!FILCode.empty()) {
            Compiled = LoadILCode();
            if (!Compiled)
                SetLastError("The ILCode was loaded correctly.\nError: " + GetLastError());
        } else if (GenerateILCode()) {
            Compiled = LoadILCode();
            if (!Compiled)
                SetLastError("The ILCode was generated correctly.\nError: " + GetLastError());
        } else {
            Compiled = false; // GenerateILCode has set the error with its position
        }
    } catch (const std::exception& e) {
        Compiled = false;
        SetLastError(e.what());
    }
    // The time is recorded on failure as well, so CompileTime always covers the last attempt.
    CompileTime = static_cast<int>(ElapsedMs(start));
    // Relinking the child recompiles it, if it was compiled, against this engine's newly loaded
    // code.
    if (TScriptEngine* child = Child())
        SetParent(child, this);
    return Compiled;
}

bool TScriptEngine::LoadILCode()
{
    if (FILCode.empty()) {
        SetLastError("ILCode not available");
        return false;
    }
    // Registration clears the interpreter before adding the functions, so it must come before the
    // IL is loaded into it.
    RegisterFunctions();
    // The engine lock is recursive, so a caller that already holds the chain, as Compile does, is
    // not blocked here.
    TChainLock lock = Lock(true);
    const bool ok = FScript.LoadIL(FILCode);
    if (!ok)
        SetErrorFromScript();
    return ok;
}

bool TScriptEngine::GenerateILCode()
{
    TChainLock lock = Lock(true);
    RegisterFunctions();
    FILCode.clear();
    // A load error makes compiling from source fail with ErrorModule -1, so no module position is
    // reported.
    if (!FLoadError.empty()) {
        ErrorModule = -1;
        SetLastError(FLoadError);
        return false;
    }
    const bool ok = FScript.CompileToIL(FILCode);
    if (!ok) {
        // Partial output is dropped, so a failed compile leaves no IL for a later Compile to load.
        FILCode.clear();
        SetErrorFromScript();
    }
    return ok;
}

cscript::Variant TScriptEngine::GetVariable(const std::string& name)
{
    TChainLock lock;
    // When the lock is refused, the result is an empty variant and LastError is set.
    if (!LockForUse(lock))
        return cscript::Variant();
    return FScript.GetVariable(name);
}

void TScriptEngine::SetVariable(const std::string& name, const cscript::Variant& value)
{
    TChainLock lock;
    if (!LockForUse(lock))
        return;
    FScript.SetVariable(name, value);
}

// ---- Command text -------------------------------------------------------------

void TScriptEngine::ParseCommand(const std::string& command, std::string& name, cscript::Variant& args)
{
    std::string text = command;
    // The separators become spaces only when an opening parenthesis appears, inside quotes as
    // well: "F(1, 2)" becomes "F 1  2 ", which is then trimmed.
    if (text.find('(') != std::string::npos) {
        for (char& c : text)
            if (c == '(' || c == ')' || c == ',' || c == ';')
                c = ' ';
    }
    text = Trim(text);

    std::vector<cscript::Variant> values;
    name.clear();
    // Token 0 is the name, followed by at most kMaxArguments arguments; any further text is
    // ignored.
    for (int token = 0; token <= kMaxArguments && !text.empty(); ++token) {
        const bool quoted = text[0] == '"';
        if (quoted)
            text.erase(0, 1);
        // A quoted item runs to the next quote, so it may contain spaces; without a closing quote
        // it takes the rest of the text.
        const std::size_t end = text.find(quoted ? '"' : ' ');
        std::string item;
        if (end == std::string::npos) {
            item = text;
            text.clear();
        } else {
            item = text.substr(0, end);
            text.erase(0, end + 1);
            // Trimming also removes the separator after a closing quote; for "F 1  2", the item
            // "1" leaves " 2", which becomes "2".
            if (!text.empty())
                text = Trim(text);
        }
        if (token == 0)
            name = item;
        else if (quoted)
            values.emplace_back(item);
        else
            values.emplace_back(static_cast<int>(StrToIntDef(item, 0)));
    }
    if (values.empty())
        args = cscript::Variant(0);
    else
        args = cscript::Variant::MakeArray(std::move(values), 0);
}

bool TScriptEngine::Call(const std::string& command, cscript::Variant& result)
{
    std::string name;
    cscript::Variant args;
    ParseCommand(command, name, args);

    bool ok = true;
    {
        TChainLock lock;
        if (!LockForUse(lock)) {
            ok = false;
        } else if (!Compiled) {
            SetLastError("Script not compiled.");
            ok = false;
        } else {
            // Stop flags of the chain are cleared before the call, so an earlier Terminate cannot
            // abort this call.
            Terminate(false);
            // The interpreter's terminate state is reset only when nothing runs in it, so a nested
            // call cannot cancel a stop meant for the running script.
            if (!FScript.Running())
                FScript.ResetTerminate();
            Running = true;
            const auto start = std::chrono::steady_clock::now();
            // Puts this engine on the thread's call stack while the call runs; CallDepth and
            // CallerStopped read that stack.
            const ScriptEngineDetail::TCallMark mark(this);
            try {
                if (BeforeRun(command)) {
                    if (args.IsArray()) {
                        const std::vector<cscript::Variant> items = args.Items();
                        result = FScript.CallFunction(name, items);
                    } else {
                        result = FScript.CallFunction(name);
                    }
                    // A stop during the call makes it fail with the result false, even if the
                    // function returned normally.
                    if (FStop.load()) {
                        result = cscript::Variant(false);
                        ok = false;
                    }
                }
            } catch (const std::exception& e) {
                // What a script threw keeps every byte, NULs included.
                SetLastError(std::string(cscript::ErrorText(e)));
                ok = false;
            } catch (...) {
                SetLastError("Unknown script error");
                ok = false;
            }
            // The hooks after a call may convert script values: a failure
            // there fails the call instead of leaving the locks behind.
            try {
                AfterRun();
            } catch (const std::exception& e) {
                SetLastError(e.what());
                ok = false;
            } catch (...) {
                SetLastError("Unknown script error");
                ok = false;
            }
            // RunTime and Running are updated even when the call or the hooks failed.
            RunTime = static_cast<int>(ElapsedMs(start));
            Running = false;
        }
    }
    // OnError runs after the chain lock has been released, at the end of the block above.
    if (!ok && OnError)
        OnError(GetLastError());
    return ok;
}

int TScriptEngine::CallDepth()
{
    return static_cast<int>(ScriptEngineDetail::CallsOfThisThread().size());
}

bool TScriptEngine::Run(const std::string& command)
{
    cscript::Variant result;
    return Call(command, result);
}

// ---- Links --------------------------------------------------------------------

void TScriptEngine::SetParent(TScriptEngine* engine, TScriptEngine* parent)
{
    // A null engine, or an engine given as its own parent, is left unchanged.
    if (!engine || engine == parent)
        return;
    if (parent) {
        // The parent and its ancestors are locked first, then the engine's whole chain, keeping
        // the root-first order across both.
        TChainLock lock = parent->Lock(false);
        TChainLock own = engine->Lock(true);
        {
            std::lock_guard<std::mutex> links(LinksMutex());
            // The old parent loses its child pointer only when it is a different engine that still
            // points here.
            if (engine->FParent && engine->FParent != parent && engine->FParent->FChild == engine)
                engine->FParent->FChild = nullptr;
            parent->FChild = engine;
        }
        // The engine's interpreter takes the parent's interpreter as its parent.
        engine->FScript.SetParent(&parent->FScript);
        if (engine->Compiled) {
            // Clearing Compiled makes Compile rebuild instead of returning early.
            engine->Compiled = false;
            engine->Compile();
        }
        {
            std::lock_guard<std::mutex> links(LinksMutex());
            engine->FParent = parent;
        }
    } else {
        TChainLock lock = engine->Lock(true);
        {
            std::lock_guard<std::mutex> links(LinksMutex());
            if (engine->FParent && engine->FParent->FChild == engine)
                engine->FParent->FChild = nullptr;
            engine->FParent = nullptr;
        }
        engine->FScript.SetParent(nullptr);
        // Code linked against the old parent's functions must not outlive it.
        if (engine->Compiled) {
            engine->Compiled = false;
            engine->Compile();
        }
    }
    // The change moves down the chain: the child is relinked to this engine and recompiled in
    // turn.
    if (TScriptEngine* child = engine->Child())
        SetParent(child, engine);
}

// ---- Errors -------------------------------------------------------------------

int TScriptEngine::LocatePosition(const std::string& position, int& module, int& line, int& column) const
{
    int col = 0;
    int row = 0;
    // An empty position, or one the interpreter cannot parse, gives module -1 and returns -1.
    if (position.empty() || !cscript::Interpreter::PositionToPoint(position, col, row)) {
        module = -1;
        line = 0;
        column = 0;
        return -1;
    }
    const int global = row;
    column = col;
    module = 0;
    while (module < FModuleCount && FModuleLines[module] < row) {
        row -= FModuleLines[module];
        ++module;
    }
    if (module >= FModuleCount) {
        // Past the last module (the closing line after it): report it there.
        if (FModuleCount == 0) {
            module = -1;
        } else {
            module = FModuleCount - 1;
            row += FModuleLines[module];
        }
    }
    line = row;
    return global;
}

void TScriptEngine::SetErrorFromScript()
{
    std::string text = FScript.ErrorMessage();
    LocatePosition(FScript.ErrorPosition(), ErrorModule, ErrorLine, ErrorColumn);
    // The position suffix is added only when a module was found.
    if (ErrorModule >= 0)
        text += " [" + FModuleNames[ErrorModule] + ":" + std::to_string(ErrorLine) + ":" +
                std::to_string(ErrorColumn) + "]";
    SetLastError(text);
}

std::string TScriptEngine::GetLastError()
{
    // Slot 0 can be shared by several threads, so each slot read and write goes under the slot's
    // own mutex.
    TErrorSlot& slot = CurrentSlot();
    std::lock_guard<std::mutex> guard(slot.Lock);
    return slot.Text;
}

void TScriptEngine::SetLastError(const std::string& text)
{
    TErrorSlot& slot = CurrentSlot();
    std::lock_guard<std::mutex> guard(slot.Lock);
    slot.Text = text;
}

void TScriptEngine::Terminate(bool stop)
{
    // ChainOf takes only the links mutex and no engine lock, so a stop reaches a chain that
    // another thread has locked.
    const std::vector<TScriptEngine*> chain = ChainOf(true);
    // The flags are set from the end of the chain up to the root.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        (*it)->FStop.store(stop);
        if (stop)
            (*it)->FScript.Terminate();
    }
}

// ---- Log ----------------------------------------------------------------------

std::string TScriptEngine::FormatLogLine(const std::string& text)
{
    int h = 0, m = 0, s = 0, ms = 0;
    // The clock pointer is loaded once, so a concurrent SetLogClock cannot mix the fields of two
    // clocks in one line.
    LogClock.load()(h, m, s, ms);
    char buffer[32];
    // Example: 9:05:07.042 with '.' as the separator gives "09h05:07.042 > "; the modulos keep
    // every field to its width within the 32-byte buffer.
    std::snprintf(buffer, sizeof buffer, "%02dh%02d:%02d%c%03ds > ", h % 100, m % 100, s % 100, DecimalSeparator(),
                  ms % 1000);
    return buffer + text;
}

void TScriptEngine::Log(const std::string& text)
{
    if (!OnLog)
        return;
    OnLog(FormatLogLine(text));
}

void TScriptEngine::SetLogClock(TLogClock clock)
{
    // A null clock restores the system clock, so the atomic never holds a null function.
    LogClock.store(clock ? clock : &SystemLogClock);
}
