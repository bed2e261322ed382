// The debugger state of the script editor, shared by the frame and the line
// hook that the interpreter calls on the script's thread (internal to views/).
#pragma once

#include "modules/ThreadedScript.h"
#include "platform/script/ValueText.h"
#include "views/FrameEditScripts.h"

#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What the line hook shares with the frame. A hook keeps the state it was
// installed with; unloading gives the frame a fresh one and cuts the old one
// off the frame, so a hook still running on another thread never reaches a
// frame that let go of its engine. The state outlives the frame: a frame
// destroyed while a script is held below it on the main thread leaves its
// own engine here, and the hook lets it go once the held call has returned.
struct TFrameEditScripts::TDebugState {
    std::atomic<int> BreakLine{-1};
    std::atomic<bool> SingleStep{false};
    std::atomic<bool> StepOver{false};
    // Holds of this state's hook on the main thread.
    std::atomic<int> MainHolds{0};

    std::mutex Lock;                             // guards everything below
    std::condition_variable Wake;                // a release or an evaluation
    TFrameEditScripts* Frame = nullptr;          // null once cut off
    std::vector<std::vector<std::string>> Lines; // each editor's text
    std::unique_ptr<TThreadedScript> Orphan;     // the own engine of a destroyed frame
    TFrameEditScripts* Closed = nullptr;         // a frame closed during the hold

    // Evaluate while held: run by the hook on the held script's thread.
    enum TEval { evNone, evPending, evRunning, evDone };
    TEval Eval = evNone;
    std::string EvalExpression;
    std::string EvalText;
    std::string EvalError;

    void Release(TScriptEngine* engine)
    {
        BreakLine = -1;
        SingleStep = false;
        StepOver = false;
        if (engine)
            engine->DebugPaused = false;
        std::lock_guard<std::mutex> guard(Lock);
        Wake.notify_all();
    }
};


namespace EditScripts {

inline std::string Trimmed(const std::string& text)
{
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return text.substr(b, e - b);
}


// A value as the message box shows it; arrays as their elements in brackets.
// A long text is cut at the bound of shown values, with its mark: a result
// that holds one string many times would otherwise be gigabytes of text.
inline std::string ValueText(const cscript::Variant& value)
{
    return cscript::BracketedText(value, [](std::string& out, const cscript::Variant& leaf) {
        try {
            out += leaf.ToString();
        } catch (const std::exception&) {
        }
    });
}


// Waits about `ms` milliseconds while the main thread's events are processed.
inline void ProcessEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}


} // namespace EditScripts
