#include "modules/ThreadedScript.h"

#include "modules/ScriptArgs.h"
#include "modules/FormProgress.h"
#include "tree/Dialogs.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"

#include <QByteArray>

#include <chrono>
#include <cmath>
#include <thread>

using cscript::Variant;

namespace {

using namespace ScriptArgs;

// The progress window shared by every engine and its number of users; both
// live on the main thread only.
TFormProgress* GProgress = nullptr;
int GProgressUsers = 0;

void UseProgress()
{
    ++GProgressUsers;
}

void DropProgress()
{
    if (GProgressUsers > 0)
        --GProgressUsers;
    if (GProgressUsers == 0 && GProgress) {
        TFormProgress* window = GProgress;
        GProgress = nullptr;
        delete window;
    }
}

// Releases the use of an engine destroyed off the main thread.
struct TProgressDrop {
    QVariant Drop()
    {
        DropProgress();
        return QVariant(0);
    }
};
TProgressDrop GProgressDrop;

// Script texts travel to the main thread as bytes (Windows-1252).
QVariant Bytes(const std::string& text)
{
    return QVariant(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

std::string Text(const QVariant& value)
{
    if (value.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = value.toByteArray();
        return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    return FromQt(value.toString());
}

// A call into the main thread: queued (and awaited when `wait`) through the
// queue; on the main thread it runs at once. Without a queue, calls from
// other threads are dropped.
QVariant MainCall(bool wait, const TMethod& method, const QVariant& a1, const QVariant& a2 = {},
                  const QVariant& a3 = {}, const QVariant& a4 = {}, int count = 1)
{
    if (!GlobalThreadSafe) {
        if (!IsMainThread())
            return QVariant();
        const QVariant args[4] = {a1, a2, a3, a4};
        return method.Invoke(args);
    }
    switch (count) {
    case 1:
        return GlobalThreadSafe->CallInMainThread(wait, a1, method);
    case 2:
        return GlobalThreadSafe->CallInMainThread(wait, a1, a2, method);
    case 3:
        return GlobalThreadSafe->CallInMainThread(wait, a1, a2, a3, method);
    default:
        return GlobalThreadSafe->CallInMainThread(wait, a1, a2, a3, a4, method);
    }
}

void CancelAll(const TMethod& method)
{
    if (!GlobalThreadSafe)
        return;
    // One queued call per turn; a running one is left alone (bounded loop).
    for (int n = GlobalThreadSafe->QueueCount(); n > 0 && GlobalThreadSafe->IsPending(method); --n)
        GlobalThreadSafe->CancelPending(method);
}

} // namespace

// ---------------------------------------------------------------------------

TScriptCall::TScriptCall(TThreadedScript* engine, const std::string& command, int period, int count,
                         bool fineAdjust)
    : TThreadedTimer(period, count, fineAdjust), FEngine(engine), FCommand(command)
{
}

void TScriptCall::Fire()
{
    if (FEngine && FEngine->Compiled)
        FEngine->Run(FCommand);
}

// ---------------------------------------------------------------------------

TThreadedScript::TThreadedScript(const std::string& syntaxType) : TDbScriptEngine(syntaxType)
{
    FTimerThread = std::make_unique<TThreadedTimers>();
    // A pass that waits for a dialog or runs a long script while we wait for
    // it to end: release the dialogs every turn. A sleeping thread is woken at
    // once by the switch the wait turns off, so a wait of three turns (30 ms)
    // means a pass is really running: stop its script.
    FTimerThread->OnWaitIdle = [this](int turn) {
        CancelDialogs();
        if (turn >= 3)
            Terminate(true);
    };
    TChainLock lock = Lock(true);
    RegisterFunctions();
}

TThreadedScript::~TThreadedScript()
{
    // A script that the debugger holds in this chain cannot stay held while
    // its engine goes: it is released and stopped, so the reset below waits
    // for its end instead of being refused.
    if (ChainHeld()) {
        for (TScriptEngine* e : ChainOf(true))
            e->DebugPaused = false;
        Terminate(true);
        // The hook leaves its wait at its next look at the flags; a hold on
        // this very thread (below us on the stack) never does, hence the bound.
        for (int i = 0; i < 2000 && ChainHeld(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    TThreadedScript::Reset();
    FTimerThread.reset();
    ReleaseProgress();
}

void TThreadedScript::RegisterFunctions()
{
    TDbScriptEngine::RegisterFunctions();
    cscript::Interpreter* s = GetScript();
    const std::string sys = kCategorySystem;
    const std::string forms = kCategoryForms;

    s->AddMethod("procedure Terminate(ErrorMessage: string)",
                 [this](const std::string&, std::span<Variant> a) {
                     const std::string message = ArgText(a, 0);
                     if (!message.empty())
                         SetLastError(message);
                     Terminate(true);
                     return Variant(0);
                 },
                 sys, "");
    s->AddMethod("procedure Sleep(Delay: integer)",
                 [this](const std::string&, std::span<Variant> a) {
                     const Variant& v = Arg(a, 0);
                     SleepChecked(v.IsNumeric() || v.IsBoolean() || v.IsString() ? v.ToUInt32() : 0u);
                     return Variant(0);
                 },
                 sys, "");
    s->AddMethod("function  NewTimer(Cmd: string; Delay: integer; FineAdjust: boolean=true):integer",
                 [this](const std::string&, std::span<Variant> a) {
                     return Variant(NewTimer(ArgText(a, 0), ArgInt(a, 1), -1, ArgBool(a, 2, true)));
                 },
                 sys, "");
    s->AddMethod(
        "function  NewTimer2(Cmd: string; Delay: integer; Count: integer; FineAdjust: boolean=true):integer",
        [this](const std::string&, std::span<Variant> a) {
            return Variant(NewTimer(ArgText(a, 0), ArgInt(a, 1), ArgInt(a, 2), ArgBool(a, 3, true)));
        },
        sys, "");
    s->AddMethod("procedure DeleteTimer(Handle: integer)",
                 [this](const std::string&, std::span<Variant> a) {
                     DeleteTimer(ArgInt(a, 0, -1));
                     return Variant(0);
                 },
                 sys, "");
    s->AddMethod("procedure DeleteTimers()",
                 [this](const std::string&, std::span<Variant>) {
                     DeleteTimers();
                     return Variant(0);
                 },
                 sys, "");
    s->AddMethod("function  Call(CmdLine: string; ThreadIndex: integer = 0):boolean",
                 [this](const std::string&, std::span<Variant> a) {
                     if (!CallAccess)
                         return Variant(false);
                     return Variant(CallAccess(ArgInt(a, 1), ArgText(a, 0)));
                 },
                 sys, "");
    s->AddMethod("procedure LogLine(Line: string)",
                 [this](const std::string&, std::span<Variant> a) {
                     Log(ArgText(a, 0));
                     return Variant(0);
                 },
                 sys, "");
    s->AddMethod("function Floor(e: extended):integer",
                 [](const std::string&, std::span<Variant> a) {
                     const double e = Arg(a, 0).ToDouble();
                     const double f = std::floor(e);
                     if (!std::isfinite(f) || f < -9.2e18 || f > 9.2e18)
                         throw cscript::ScriptError("Floor: value out of range");
                     return Variant(static_cast<long long>(f));
                 },
                 sys, "");

    s->AddMethod("procedure InitProgress(From: integer; To: integer; Title: string=''; Msg: string='')",
                 [this](const std::string&, std::span<Variant> a) {
                     const int from = ArgInt(a, 0);
                     const int to = ArgInt(a, 1);
                     if (from >= 0 && to >= 0) {
                         FProgressThread = std::this_thread::get_id();
                         FProgressDepth = CallDepth();
                         FProgressRequested = true;
                     }
                     MainCall(false, MethodOf(this, &TThreadedScript::DoInitProgress), from, to,
                              Bytes(ArgText(a, 2)), Bytes(ArgText(a, 3)), 4);
                     return Variant(0);
                 },
                 forms, "");
    s->AddMethod("procedure Progress(Percent: integer; Msg: string='')",
                 [this](const std::string&, std::span<Variant> a) {
                     MainCall(false, MethodOf(this, &TThreadedScript::DoProgress), ArgInt(a, 0), Bytes(ArgText(a, 1)),
                              {}, {}, 2);
                     return Variant(0);
                 },
                 forms, "");
    s->AddMethod("procedure ShowMessage(Msg: string='')",
                 [this](const std::string&, std::span<Variant> a) {
                     MainCall(false, MethodOf(this, &TThreadedScript::DoMessage), Bytes(ArgText(a, 0)));
                     return Variant(0);
                 },
                 forms, "");
    s->AddMethod("function  ShowYesNo(Prompt: string):boolean",
                 [this](const std::string&, std::span<Variant> a) {
                     const QVariant r = MainCall(true, MethodOf(this, &TThreadedScript::DoYesNo), Bytes(ArgText(a, 0)));
                     return Variant(r.toBool());
                 },
                 forms, "");
    s->AddMethod("function  ShowOkCancel(Prompt: string):boolean",
                 [this](const std::string&, std::span<Variant> a) {
                     const QVariant r =
                         MainCall(true, MethodOf(this, &TThreadedScript::DoOkCancel), Bytes(ArgText(a, 0)));
                     return Variant(r.toBool());
                 },
                 forms, "");
    s->AddMethod("function  ShowInputBox(Caption: string; Prompt: string; Default: string)",
                 [this](const std::string&, std::span<Variant> a) {
                     const QVariant r = MainCall(true, MethodOf(this, &TThreadedScript::DoInput), Bytes(ArgText(a, 0)),
                                                 Bytes(ArgText(a, 1)), Bytes(ArgText(a, 2)), {}, 3);
                     // A call released without an answer (engine reset) counts as cancelled.
                     return Variant(r.isValid() ? Text(r) : std::string("__Cancel"));
                 },
                 forms, "");
    s->AddMethod("procedure SetProperty(Name: string; Value: string)",
                 [this](const std::string&, std::span<Variant> a) {
                     WriteProperty(ArgText(a, 0), ArgText(a, 1));
                     return Variant(0);
                 },
                 forms, "");
}

void TThreadedScript::AfterRun()
{
    TDbScriptEngine::AfterRun();
    // Only the end of the call that opened the window closes it. A service
    // run on the main thread lets events through while its bar moves: a
    // view's refresh calling this engine there, or a timer's pass on its own
    // thread, ends a call of its own before the service has ended, and
    // closed the window under it.
    if (FProgressThread.load() != std::this_thread::get_id() || FProgressDepth.load() != CallDepth())
        return;
    FProgressThread = std::thread::id();
    // Also when the opening call is still queued: the close follows it.
    const bool requested = FProgressRequested.exchange(false);
    if (requested || FProgressUser.load())
        MainCall(false, MethodOf(this, &TThreadedScript::DoInitProgress), -1, -1, Bytes(""), Bytes(""), 4);
}

void TThreadedScript::Reset()
{
    if (RefusedWhileHeld())
        return;
    CancelDialogs();
    if (FTimerThread)
        FTimerThread->Clear();
    TDbScriptEngine::Reset();
    CancelProgressCalls();
    CancelDialogs();
}

void TThreadedScript::CancelDialogs()
{
    for (TScriptEngine* e : ChainOf(true)) {
        auto* engine = dynamic_cast<TThreadedScript*>(e);
        if (!engine)
            continue;
        CancelAll(MethodOf(engine, &TThreadedScript::DoMessage));
        CancelAll(MethodOf(engine, &TThreadedScript::DoYesNo));
        CancelAll(MethodOf(engine, &TThreadedScript::DoOkCancel));
        CancelAll(MethodOf(engine, &TThreadedScript::DoInput));
    }
}

void TThreadedScript::CancelProgressCalls()
{
    CancelAll(MethodOf(this, &TThreadedScript::DoInitProgress));
    CancelAll(MethodOf(this, &TThreadedScript::DoProgress));
    FProgressRequested = false;
    // The window this engine opened is closed for it.
    ReleaseProgress();
}

void TThreadedScript::ReleaseProgress()
{
    if (!FProgressUser.exchange(false))
        return;
    if (IsMainThread())
        DropProgress();
    else if (GlobalThreadSafe)
        GlobalThreadSafe->CallInMainThread(
            TMethod::Make(&GProgressDrop, &TProgressDrop::Drop, [](const QVariant*) { return GProgressDrop.Drop(); }));
}

void TThreadedScript::SleepChecked(std::uint32_t ms)
{
    // In slices, so that Terminate ends the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!Stopped()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(20)));
    }
}

// ---- Timers -------------------------------------------------------------------

int TThreadedScript::NewTimer(const std::string& command, int period, int count, bool fineAdjust)
{
    auto* call = new TScriptCall(this, command, period, count, fineAdjust);
    const int handle = FTimerThread->Add(call);
    if (handle < 0)
        delete call;
    return handle;
}

void TThreadedScript::DeleteTimer(int handle)
{
    FTimerThread->Delete(handle);
}

void TThreadedScript::DeleteTimers()
{
    FTimerThread->DeleteAll();
}

int TThreadedScript::TimerCount() const
{
    return FTimerThread->Count();
}

TThreadedTimer* TThreadedScript::Timers(int i) const
{
    return FTimerThread->Timers(i);
}

int TThreadedScript::TimerHandle(int i) const
{
    return FTimerThread->HandleOf(i);
}

std::vector<TTimerRow> TThreadedScript::TimerRows() const
{
    // The timer thread frees deleted timers at the end of its pass; a timer
    // still in its slot is alive while the lock that guards the slots is held.
    std::vector<TTimerRow> rows;
    TGlobalLock lock;
    const int count = FTimerThread->Count();
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const TThreadedTimer* timer = FTimerThread->Timers(i);
        if (!timer)
            continue;
        TTimerRow row;
        row.Handle = FTimerThread->HandleOf(i);
        if (const auto* call = dynamic_cast<const TScriptCall*>(timer))
            row.Command = call->Command();
        row.Period = timer->Period();
        row.Count = timer->Count();
        row.FrameRate = timer->FrameRate();
        row.NbFrames = timer->NbFrames();
        row.TimeStamp = timer->TimeStamp();
        rows.push_back(std::move(row));
    }
    return rows;
}

// ---- Shared variables ---------------------------------------------------------

std::string TThreadedScript::ReadProperty(const std::string& name) const
{
    return ReadAccess ? ReadAccess(name) : std::string();
}

void TThreadedScript::WriteProperty(const std::string& name, const std::string& value)
{
    if (WriteAccess)
        WriteAccess(name, value);
}

// ---- Main-thread parts ----------------------------------------------------------

TFormProgress* TThreadedScript::ProgressWindow()
{
    return GProgress;
}

int TThreadedScript::ProgressUsers()
{
    return GProgressUsers;
}

QVariant TThreadedScript::DoInitProgress(QVariant from, QVariant to, QVariant title, QVariant message)
{
    const int f = from.toInt();
    const int t = to.toInt();
    const std::string caption = Text(title);
    std::string msg = Text(message);
    if (f >= 0 && t >= 0) {
        if (!FProgressUser.load()) {
            if (!GProgress)
                GProgress = new TFormProgress(caption, std::string());
            UseProgress();
            FProgressUser = true;
        }
        if (msg.empty())
            msg = " ";
        if (!caption.empty())
            GProgress->SetCaption(caption);
        // Stepping runs window events, during which a queued close may run:
        // hold an extra use meanwhile.
        UseProgress();
        GProgress->SetRange(f, t);
        if (GProgress)
            GProgress->Step(0, msg);
        DropProgress();
    } else if (FProgressUser.exchange(false)) {
        DropProgress();
    }
    return QVariant(0);
}

QVariant TThreadedScript::DoProgress(QVariant percent, QVariant message)
{
    if (!GProgress)
        return QVariant(0);
    UseProgress();
    GProgress->Step(percent.toInt(), Text(message));
    DropProgress();
    return QVariant(0);
}

QVariant TThreadedScript::DoMessage(QVariant text)
{
    if (GlobalThreadSafe)
        return GlobalThreadSafe->MessageDialog(text);
    ShowMessage(Text(text));
    return QVariant(0);
}

QVariant TThreadedScript::DoYesNo(QVariant text)
{
    if (GlobalThreadSafe)
        return GlobalThreadSafe->YesNoDialog(text);
    return QVariant(AskYesNo(Text(text)));
}

QVariant TThreadedScript::DoOkCancel(QVariant text)
{
    if (GlobalThreadSafe)
        return GlobalThreadSafe->OkCancelDialog(text);
    return QVariant(AskOkCancel(Text(text)));
}

QVariant TThreadedScript::DoInput(QVariant caption, QVariant prompt, QVariant text)
{
    QVariant r;
    if (GlobalThreadSafe) {
        r = GlobalThreadSafe->InputDialog(caption, prompt, text);
    } else {
        std::string value = Text(text);
        r = InputQuery(Text(caption), Text(prompt), value) ? QVariant(ToQt(value)) : QVariant(QStringLiteral("__Cancel"));
    }
    // Back as bytes, so that the text stays Windows-1252 on its way.
    return Bytes(FromQt(r.toString()));
}

// ---------------------------------------------------------------------------

TCppScript::TCppScript(const std::string& syntaxType) : TThreadedScript(syntaxType)
{
}

TCppScript::~TCppScript() = default;
