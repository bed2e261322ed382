// The debugger of the script editor: the line hook, holding and releasing a
// script, evaluating in the held frame, and the frame's debugger actions.
#include "views/FrameEditScriptsDebug.h"

#include "platform/script/Interpreter.h"
#include "tree/Dialogs.h"
#include "tree/ThreadSafe.h"
#include "views/SyntaxMemo.h"

#include <QAction>
#include <QCoreApplication>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>

using EditScripts::ProcessEventsFor;
using EditScripts::Trimmed;
using EditScripts::ValueText;

namespace {

// The held line: whether the lines strictly between the breakpoint's line
// and the current one (as the module's editor holds them, counted from 0:
// from + 1 .. to - 2) are all empty or comments.
bool OnlyBlankBetween(const std::vector<std::string>& lines, int from, int to)
{
    for (int k = from + 1; k <= to - 2; ++k) {
        if (k < 0 || k >= static_cast<int>(lines.size()))
            return false;
        const std::string t = Trimmed(lines[static_cast<std::size_t>(k)]);
        if (!t.empty() && t.rfind("//", 0) != 0)
            return false;
    }
    return true;
}

// Frees what a frame closed during a hold on the main thread left behind,
// once the held call has returned. Deferred deletion is no substitute: Qt
// runs it as soon as the event handler that asked for it returns, which may
// be inside the hook's own wait.
class TDeferredRelease : public QObject {
public:
    TDeferredRelease(std::unique_ptr<TThreadedScript> engine, TFrameEditScripts* frame)
        : FEngine(std::move(engine)), FFrame(frame)
    {
        auto* timer = new QTimer(this);
        timer->setInterval(10);
        connect(timer, &QTimer::timeout, this, &TDeferredRelease::Poll);
        timer->start();
    }

private:
    void Poll()
    {
        const TThreadedScript* watched = FEngine ? FEngine.get() : FFrame ? FFrame->OwnEngine() : nullptr;
        if (watched && watched->Running.load())
            return;
        delete FFrame.data();
        FEngine.reset();
        deleteLater();
    }

    std::unique_ptr<TThreadedScript> FEngine;
    QPointer<TFrameEditScripts> FFrame;
};

// Runs an evaluation that the main thread asked for while the script is held
// here: on this thread, in the held frame.
void RunPendingEvaluation(TFrameEditScripts::TDebugState& state, cscript::Interpreter& script,
                          std::unique_lock<std::mutex>& lock)
{
    if (state.Eval != TFrameEditScripts::TDebugState::evPending)
        return;
    state.Eval = TFrameEditScripts::TDebugState::evRunning;
    const std::string expression = state.EvalExpression;
    lock.unlock();
    std::string error;
    std::string text;
    const cscript::Variant value = script.Evaluate(expression, error);
    if (error.empty())
        text = ValueText(value);
    lock.lock();
    state.EvalText = text;
    state.EvalError = error;
    state.Eval = TFrameEditScripts::TDebugState::evDone;
    state.Wake.notify_all();
}

// The debugger's line hook: on the thread that runs the script, before each
// line. It touches no widget: the held line is shown by the main thread
// (queued, or directly when the hook runs there).
void HookLine(const std::shared_ptr<TFrameEditScripts::TDebugState>& state, TScriptEngine* engine,
              cscript::Interpreter& script, std::string_view position)
{
    int module = -1;
    int line = 0;
    int column = 0;
    const int global = engine->LocatePosition(std::string(position), module, line, column);
    if (global < 0)
        return;
    if (state->SingleStep.exchange(false))
        state->BreakLine = global;
    if (state->StepOver.load()) {
        const int current = line;
        const int held = current + (state->BreakLine.load() - global);
        if (held < current && current - held < TFrameEditScripts::kStepOverRange) {
            bool blank = false;
            {
                std::lock_guard<std::mutex> lock(state->Lock);
                if (module >= 0 && module < static_cast<int>(state->Lines.size()))
                    blank = OnlyBlankBetween(state->Lines[static_cast<std::size_t>(module)], held, current);
            }
            if (blank) {
                state->BreakLine = global;
                state->StepOver = false;
            }
        }
    }
    if (global != state->BreakLine.load())
        return;

    const bool mainThread = IsMainThread();
    if (mainThread) {
        TFrameEditScripts* frame = nullptr;
        {
            std::lock_guard<std::mutex> lock(state->Lock);
            frame = state->Frame;
        }
        if (frame)
            frame->SetBreakPoint(module, line);
        // The editors no longer hold that line: nothing to hold at.
        if (state->BreakLine.load() != global)
            return;
    }

    // Held from here on: the pause flag and the hold are set before the
    // display is queued, so the frame finds them when it shows the line.
    engine->BeginDebugHold();
    engine->DebugPaused = true;
    if (mainThread) {
        ++state->MainHolds;
        TFrameEditScripts* frame = nullptr;
        {
            std::lock_guard<std::mutex> lock(state->Lock);
            frame = state->Frame;
        }
        if (frame)
            frame->UpdateActions();
    } else {
        std::lock_guard<std::mutex> lock(state->Lock);
        TFrameEditScripts* frame = state->Frame;
        if (frame) {
            std::weak_ptr<TFrameEditScripts::TDebugState> weak = state;
            QMetaObject::invokeMethod(
                frame,
                [frame, weak, module, line] {
                    std::shared_ptr<TFrameEditScripts::TDebugState> current = weak.lock();
                    if (!current)
                        return;
                    bool same = false;
                    {
                        std::lock_guard<std::mutex> guard(current->Lock);
                        same = current->Frame == frame;
                    }
                    if (same)
                        frame->DoShowBreakPoint(module, line);
                },
                Qt::QueuedConnection);
        }
    }

    while (engine->DebugPaused.load()) {
        // A stop request ends the hold: the script stops right after.
        if (script.TerminateRequested()) {
            engine->DebugPaused = false;
            break;
        }
        if (mainThread) {
            ProcessEventsFor(50);
        } else {
            std::unique_lock<std::mutex> lock(state->Lock);
            RunPendingEvaluation(*state, script, lock);
            state->Wake.wait_for(lock, std::chrono::milliseconds(50), [&] {
                return !engine->DebugPaused.load() || state->Eval == TFrameEditScripts::TDebugState::evPending;
            });
            RunPendingEvaluation(*state, script, lock);
        }
    }
    {
        // An evaluation asked for as the hold ended gets an answer.
        std::unique_lock<std::mutex> lock(state->Lock);
        if (state->Eval == TFrameEditScripts::TDebugState::evPending) {
            state->EvalError = "Script no longer held";
            state->Eval = TFrameEditScripts::TDebugState::evDone;
            state->Wake.notify_all();
        }
    }
    engine->EndDebugHold();
    // The actions come back once the hold is over.
    {
        std::lock_guard<std::mutex> lock(state->Lock);
        if (TFrameEditScripts* frame = state->Frame) {
            if (mainThread) {
                frame->UpdateActions();
            } else {
                std::weak_ptr<TFrameEditScripts::TDebugState> weak = state;
                QMetaObject::invokeMethod(
                    frame,
                    [frame, weak] {
                        std::shared_ptr<TFrameEditScripts::TDebugState> current = weak.lock();
                        if (!current)
                            return;
                        std::unique_lock<std::mutex> guard(current->Lock);
                        const bool same = current->Frame == frame;
                        guard.unlock();
                        if (same)
                            frame->UpdateActions();
                    },
                    Qt::QueuedConnection);
            }
        }
    }
    if (mainThread) {
        --state->MainHolds;
        std::unique_ptr<TThreadedScript> orphan;
        TFrameEditScripts* closed = nullptr;
        {
            std::lock_guard<std::mutex> lock(state->Lock);
            orphan = std::move(state->Orphan);
            closed = state->Closed;
            state->Closed = nullptr;
        }
        if (orphan || closed)
            new TDeferredRelease(std::move(orphan), closed);
    }
}

} // namespace

void TFrameEditScripts::DeleteWhenFree()
{
    if (FDebug->MainHolds.load() == 0) {
        delete this;
        return;
    }
    // The held call below us returns into this frame's actions: the frame
    // goes once that call has returned.
    {
        std::lock_guard<std::mutex> lock(FDebug->Lock);
        FDebug->Closed = this;
    }
    SetScriptEngine(nullptr);
    hide();
    setParent(nullptr);
}

void TFrameEditScripts::ReleaseHold()
{
    RemoveHook();
    FDebug->Release(FEngine);
    if (!FEngine || FDebug->MainHolds.load() > 0)
        return;
    // On another thread the hook leaves its wait at once when woken.
    for (int i = 0; i < 2000 && FEngine->DebugHeld(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool TFrameEditScripts::Held() const
{
    return FEngine && FEngine->ChainHeld();
}

void TFrameEditScripts::UpdateActions()
{
    // Everything that saves or takes the chain lock would be refused (or
    // would wait for the held script) while it is held.
    const bool free = !Held();
    for (QAction* action : {ActionCompile, ActionExecute, ActionInsert, ActionDelete, ActionRename, ActionMove})
        action->setEnabled(free);
}

// ---------------------------------------------------------------------------
// Debugger

int TFrameEditScripts::BreakPointLine() const
{
    return FDebug->BreakLine.load();
}

bool TFrameEditScripts::SingleStepRequested() const
{
    return FDebug->SingleStep.load();
}

bool TFrameEditScripts::StepOverRequested() const
{
    return FDebug->StepOver.load();
}

TSyntaxMemo* TFrameEditScripts::Editor(int index) const
{
    return index >= 0 && index < TabCount() ? FEditors[static_cast<std::size_t>(index)] : nullptr;
}

void TFrameEditScripts::SetBreakPoint(int module, int line)
{
    int breakLine = 0;
    bool found = false;
    for (int i = 0; i < TabCount(); ++i) {
        TSyntaxMemo* editor = FEditors[static_cast<std::size_t>(i)];
        if (i != module) {
            if (i < module)
                breakLine += editor->LineCount();
            editor->SetActiveLine(-1);
            continue;
        }
        FPages->setCurrentIndex(i);
        const int count = editor->LineCount();
        if (line < 1 || line > count) {
            editor->SetActiveLine(-1);
            continue;
        }
        editor->setFocus();
        editor->SetActiveLine(line);
        // Some lines after it come into view first.
        editor->SetCaretPos(1, std::max(1, std::min(line + 10, count - 2)));
        editor->SetCaretPos(1, line);
        breakLine += line;
        found = true;
    }
    if (found) {
        FDebug->BreakLine = breakLine;
        InstallHook();
    } else {
        RemoveHook();
        FDebug->Release(FEngine);
    }
}

QVariant TFrameEditScripts::DoShowBreakPoint(QVariant module, QVariant line)
{
    SetBreakPoint(module.toInt(), line.toInt());
    UpdateActions();
    TimerTimer();
    return QVariant(0);
}

void TFrameEditScripts::InstallHook()
{
    if (!FEngine)
        return;
    std::shared_ptr<TDebugState> state = FDebug;
    TScriptEngine* engine = FEngine;
    FEngine->GetScript()->SetLineHook([state, engine](cscript::Interpreter& script, std::string_view position) {
        HookLine(state, engine, script, position);
    });
}

void TFrameEditScripts::RemoveHook()
{
    if (FEngine)
        FEngine->GetScript()->SetLineHook({});
}

// ---------------------------------------------------------------------------
// Actions

void TFrameEditScripts::ActionSetBreakPointExecute()
{
    const int index = FPages->currentIndex();
    TSyntaxMemo* editor = Editor(index);
    if (!editor)
        return;
    SetBreakPoint(index, editor->CaretLine());
}

void TFrameEditScripts::ActionDeleteBreakPointExecute()
{
    SetBreakPoint(-1, -1);
}

void TFrameEditScripts::Resume()
{
    if (FEngine)
        FEngine->DebugPaused = false;
    std::lock_guard<std::mutex> lock(FDebug->Lock);
    FDebug->Wake.notify_all();
}

void TFrameEditScripts::ActionRunExecute()
{
    FDebug->SingleStep = false;
    Resume();
}

void TFrameEditScripts::ActionSingleStepExecute()
{
    if (!FEngine || !FEngine->DebugPaused.load())
        return;
    FDebug->SingleStep = true;
    Resume();
}

void TFrameEditScripts::ActionStepOverExecute()
{
    if (!FEngine || !FEngine->DebugPaused.load())
        return;
    FDebug->StepOver = true;
    Resume();
}

void TFrameEditScripts::ActionEvaluateExecute()
{
    if (!FEngine)
        return;
    std::string expression;
    if (!InputQuery("Evaluate", "Enter expression", expression) || expression.empty())
        return;
    std::string text;
    std::string error;
    if (!Evaluate(expression, text, error))
        return;
    if (!error.empty())
        ShowError(error);
    else
        ShowMessage(text);
}

bool TFrameEditScripts::Evaluate(const std::string& expression, std::string& text, std::string& error)
{
    text.clear();
    error.clear();
    const std::shared_ptr<TDebugState> state = FDebug;
    TDbScriptEngine* engine = FEngine;
    for (;;) {
        if (state->MainHolds.load() > 0) {
            // Held below us on this thread: this is the held script's thread.
            const cscript::Variant value = engine->GetScript()->Evaluate(expression, error);
            if (error.empty())
                text = ValueText(value);
            return true;
        }
        if (engine->DebugHeld()) {
            // Held on another thread: its hook evaluates in the held frame.
            {
                std::lock_guard<std::mutex> lock(state->Lock);
                state->EvalExpression = expression;
                state->Eval = TDebugState::evPending;
                state->Wake.notify_all();
            }
            for (;;) {
                {
                    std::unique_lock<std::mutex> lock(state->Lock);
                    state->Wake.wait_for(lock, std::chrono::milliseconds(10),
                                         [&] { return state->Eval == TDebugState::evDone; });
                    if (state->Eval == TDebugState::evDone) {
                        text = state->EvalText;
                        error = state->EvalError;
                        state->Eval = TDebugState::evNone;
                        return true;
                    }
                }
                if (!FEngine || FEngine != engine || FDebug != state) {
                    std::lock_guard<std::mutex> lock(state->Lock);
                    if (state->Eval == TDebugState::evPending)
                        state->Eval = TDebugState::evNone;
                    return false; // the frame let go of the engine meanwhile
                }
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
        }
        // Nothing held: the interpreter must be idle, as for a call.
        TChainLock lock;
        if (engine->TryLock(lock, true)) {
            if (engine->DebugHeld() || state->MainHolds.load() > 0)
                continue;
            const cscript::Variant value = engine->GetScript()->Evaluate(expression, error);
            if (error.empty())
                text = ValueText(value);
            return true;
        }
        ProcessEventsFor(20);
        if (!FEngine || FEngine != engine || FDebug != state)
            return false;
    }
}

