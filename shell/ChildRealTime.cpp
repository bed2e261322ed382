/*
 * The real-time console window: it follows the script lists handed to it and their threaded script
 * engines, shows the engines' log lines on a display, can write them to a log file, lists the
 * timers of the engine picked in the list box, and hosts the script editor bound to that engine.
 * What the engines' threads touch lives in a TCore held by shared pointer: the lists' hooks keep
 * only a weak pointer to it, and the log hook keeps a strong one. Log lines are queued under a
 * lock of their own, and the first pending line wakes the window by a queued call. That call
 * starts a 10 ms timer that drains the queue until a quiet tick stops it. Engine list changes
 * reach the window as queued refreshes, and an engine removed on another thread waits until the
 * main thread has unbound it from the editor.
 */
#include "shell/ChildRealTime.h"

#include "modules/Ecu.h"
#include "modules/ScriptList.h"
#include "modules/ThreadedScript.h"
#include "shell/WorkSpace.h"
#include "tree/DbFormat.h"
#include "tree/DbNumbers.h"
#include "tree/Dialogs.h"
#include "tree/FileLookup.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"
#include "tree/WidgetUtils.h"
#include "views/FilenameEdit.h"
#include "views/FrameEditScripts.h"

#include <QCheckBox>
#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>

// The console window in use: the constructor sets it, and the destructor clears it only while it
// still points at that window.
TChildRealTime* ChildRealTime = nullptr;

// What the hooks share with the window. It outlives the window: a hook that
// runs while the window goes finds Window null and touches nothing else.
struct TChildRealTime::TCore {
    // The console lock: the arrays, the selection and the window pointer.
    mutable std::mutex Lock;
    // Engines followed, at most kMaxEngines of them, in the order they were added; the list box
    // shows them in the same order.
    std::vector<TThreadedScript*> Engines;
    // Lists whose OnAdd, OnRemove and OnDestroy hooks point into this core, at most kMaxLists of
    // them.
    std::vector<TScriptList*> Lists;
    // The engine picked in the list box; it is cleared when that engine is removed.
    TThreadedScript* Selected = nullptr;
    TChildRealTime* Window = nullptr;
    // The state of the two check boxes, read by AddEngine so that an engine added later gets the
    // same log hook and timer switch as the engines already followed.
    std::atomic<bool> Display{false};
    std::atomic<bool> DisableThreads{false};

    // The log sink: lines not yet shown, under a lock of their own so that
    // logging never waits for the arrays.
    std::mutex LogLock;
    // Lines logged but not yet drained by the display timer; TakeLines empties the whole vector at
    // once.
    std::vector<std::string> Pending;
    // The window that the first pending line wakes, under a lock of its own:
    // the console lock may be held on the main thread while it logs.
    std::mutex WakeLock;
    // It is null before the constructor sets it and after the destructor clears it; lines logged
    // then stay pending and wake nothing.
    TChildRealTime* WakeWindow = nullptr;

    // Only the line that finds the queue empty posts a wake-up. For example, three lines logged
    // before a tick post one queued call, and that tick takes all three.
    void AddLine(const std::string& line)
    {
        bool first = false;
        {
            std::lock_guard<std::mutex> guard(LogLock);
            first = Pending.empty();
            Pending.push_back(line);
        }
        if (!first)
            return;
        std::lock_guard<std::mutex> guard(WakeLock);
        if (TChildRealTime* window = WakeWindow)
            QMetaObject::invokeMethod(window, [window] { window->LinesArrived(); }, Qt::QueuedConnection);
    }
    // Swapping leaves Pending empty, so the next AddLine counts as first and posts a new wake-up.
    std::vector<std::string> TakeLines()
    {
        std::vector<std::string> lines;
        std::lock_guard<std::mutex> guard(LogLock);
        lines.swap(Pending);
        return lines;
    }

    // The engines' log hook; it keeps the core alive while a line is added.
    static TScriptEngine::TLogEvent::TFunction LogHook(const std::shared_ptr<TCore>& core)
    {
        // The lambda holds the shared pointer by value, so the core lives as long as any engine
        // still holds the hook.
        return [core](const std::string& line) { core->AddLine(line); };
    }

    // Queues the engine list's refresh (console lock held).
    void QueueUpdate()
    {
        // Posting instead of calling keeps UpdateScriptList, which takes the console lock itself,
        // from running while the caller holds that lock.
        if (!Window)
            return;
        TChildRealTime* window = Window;
        QMetaObject::invokeMethod(window, [window] { window->UpdateScriptList(); }, Qt::QueuedConnection);
    }

    static void AddEngine(const std::shared_ptr<TCore>& core, TThreadedScript* engine);
    static void RemoveEngine(const std::shared_ptr<TCore>& core, TThreadedScript* engine);
    static void RemoveList(const std::shared_ptr<TCore>& core, TScriptList* list);
};

// A null engine is ignored. An engine already listed is not listed again, but its log hook and
// timer switch are set to the current state. A new engine beyond kMaxEngines is ignored entirely.
void TChildRealTime::TCore::AddEngine(const std::shared_ptr<TCore>& core, TThreadedScript* engine)
{
    if (!engine)
        return;
    std::lock_guard<std::mutex> guard(core->Lock);
    const bool known = std::find(core->Engines.begin(), core->Engines.end(), engine) != core->Engines.end();
    if (!known && static_cast<int>(core->Engines.size()) >= kMaxEngines)
        return;
    if (core->Display.load())
        engine->OnLog = LogHook(core);
    // The engine's timer thread runs only while Disable Threads is unchecked.
    engine->TimerThread()->Enabled = !core->DisableThreads.load();
    if (known)
        return;
    core->Engines.push_back(engine);
    core->QueueUpdate();
}

// An engine that was never listed is left untouched. Otherwise it loses its log hook and the
// selection, and the editor is made to let go of it before this returns.
void TChildRealTime::TCore::RemoveEngine(const std::shared_ptr<TCore>& core, TThreadedScript* engine)
{
    std::unique_lock<std::mutex> lock(core->Lock);
    auto at = std::find(core->Engines.begin(), core->Engines.end(), engine);
    if (at == core->Engines.end())
        return;
    core->Engines.erase(at);
    engine->OnLog = nullptr;
    if (core->Selected == engine)
        core->Selected = nullptr;
    TChildRealTime* window = core->Window;
    if (!window)
        return;
    if (IsMainThread()) {
        // The lock is released before the direct calls, because UpdateScriptList takes it again
        // and std::mutex is not recursive.
        lock.unlock();
        window->UnbindEngine(engine);
        window->UpdateScriptList();
        return;
    }
    // The editor lets go of the engine before it is destroyed: the hook
    // waits for the main thread, outside the console lock. A window
    // destroyed first drops the queued call, which ends the wait.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    QMetaObject::invokeMethod(
        window,
        [window, engine, done] {
            window->UnbindEngine(engine);
            window->UpdateScriptList();
            done->set_value();
        },
        Qt::QueuedConnection);
    // Dropping this reference leaves the queued call as the only owner of the promise, so a call
    // that is discarded without running still ends the wait.
    done.reset();
    // While the main thread runs the queued call, UpdateScriptList needs the console lock, so
    // waiting with the lock held would never end.
    lock.unlock();
    finished.wait();
}

// Clearing the three hooks stops the list from calling into this core again; a list that is not
// followed is ignored.
void TChildRealTime::TCore::RemoveList(const std::shared_ptr<TCore>& core, TScriptList* list)
{
    std::lock_guard<std::mutex> guard(core->Lock);
    auto at = std::find(core->Lists.begin(), core->Lists.end(), list);
    if (at == core->Lists.end())
        return;
    list->OnAdd = nullptr;
    list->OnRemove = nullptr;
    list->OnDestroy = nullptr;
    core->Lists.erase(at);
}

namespace {

// A box's text as an integer, or the default when it is none.
int IntOr(const QLineEdit* box, int def)
{
    std::int32_t value = 0;
    return TryStrToInt(FromQt(box->text().trimmed()), value) ? value : def;
}

// Adds a caption label and then a fixed-width box to the row, and returns the box.
QLineEdit* LabelledBox(QHBoxLayout* row, const QString& caption, const QString& text, int width)
{
    row->addWidget(new QLabel(caption));
    auto* box = new QLineEdit(text);
    box->setFixedWidth(width);
    row->addWidget(box);
    return box;
}

} // namespace

// FCore->Window is set before the tabs are built; the wake window is set only once Timer exists,
// because a wake-up ends in LinesArrived, which starts it.
TChildRealTime::TChildRealTime(QWidget* parent) : QWidget(parent), FCore(std::make_shared<TCore>())
{
    setWindowTitle(QStringLiteral("Real Time"));
    FCore->Window = this;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    PageControl = new QTabWidget(this);
    layout->addWidget(PageControl);
    BuildLoggingTab();
    BuildScriptsTab();

    Timer = new QTimer(this);
    // Pending lines are drained at most every 10 ms while lines keep arriving.
    Timer->setInterval(10);
    connect(Timer, &QTimer::timeout, this, &TChildRealTime::TimerTimer);
    TimerList = new QTimer(this);
    TimerList->setInterval(kTimerListInterval);
    connect(TimerList, &QTimer::timeout, this, &TChildRealTime::RefreshTimers);
    {
        std::lock_guard<std::mutex> guard(FCore->WakeLock);
        FCore->WakeWindow = this;
    }

    ChildRealTime = this;
    // The window starts with no list or engine followed.
    DetachAll();
}

// The order matters. The wake window is cleared first so that no new wake-up is posted. DetachAll
// then saves the scripts and unhooks every list and engine. Window is nulled under the console
// lock last, so a hook already running finds it null.
TChildRealTime::~TChildRealTime()
{
    {
        std::lock_guard<std::mutex> guard(FCore->WakeLock);
        FCore->WakeWindow = nullptr;
    }
    Timer->stop();
    TimerList->stop();
    DetachAll();
    {
        std::lock_guard<std::mutex> guard(FCore->Lock);
        FCore->Window = nullptr;
    }
    CloseLogFile();
    // A script held below us on the main thread still returns into the editor.
    TFrameEditScripts* frame = FrameEditScripts;
    FrameEditScripts = nullptr;
    frame->DeleteWhenFree();
    if (ChildRealTime == this)
        ChildRealTime = nullptr;
}

// ---- Layout ----------------------------------------------------------------

void TChildRealTime::BuildLoggingTab()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("File:")));
    EditFileName = new TFilenameEdit(page);
    EditFileName->DefaultExt = QStringLiteral("txt");
    EditFileName->Filter = QStringLiteral("Text|*.txt");
    EditFileName->OverwritePrompt = true;
    EditFileName->setMinimumWidth(220);
    top->addWidget(EditFileName);
    ButtonStartStop = new QPushButton(QStringLiteral("&Start"));
    top->addWidget(ButtonStartStop);
    ButtonClear = new QPushButton(QStringLiteral("&Clear Display"));
    top->addWidget(ButtonClear);
    layout->addLayout(top);
    // The switches and the command on a row of their own: in one row with
    // the rest, the window could not be narrower than about 950 pixels, wider
    // than the area of a frame window at its minimum size, and a restored
    // console would lie partly outside it.
    auto* command = new QHBoxLayout;
    CheckBoxDisplay = new QCheckBox(QStringLiteral("Enable Display"));
    CheckBoxThreads = new QCheckBox(QStringLiteral("Disable Threads"));
    command->addWidget(CheckBoxDisplay);
    command->addWidget(CheckBoxThreads);
    EditExec = new QLineEdit;
    EditExec->setMinimumWidth(160);
    command->addWidget(EditExec, 1);
    ButtonExec = new QPushButton(QStringLiteral("Execute"));
    command->addWidget(ButtonExec);
    layout->addLayout(command);

    Memo = new QPlainTextEdit;
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The display keeps at most kDisplayLines lines and drops the oldest ones; TimerTimer lays out
    // no more than this per batch.
    Memo->setMaximumBlockCount(kDisplayLines);
    layout->addWidget(Memo, 1);
    PageControl->addTab(page, QStringLiteral("Logging"));

    connect(ButtonStartStop, &QPushButton::clicked, this, &TChildRealTime::ButtonStartStopClick);
    connect(CheckBoxDisplay, &QCheckBox::clicked, this, &TChildRealTime::CheckBoxClick);
    connect(CheckBoxThreads, &QCheckBox::clicked, this, &TChildRealTime::CheckBoxClick);
    connect(ButtonClear, &QPushButton::clicked, this, &TChildRealTime::ButtonClearClick);
    connect(ButtonExec, &QPushButton::clicked, this, &TChildRealTime::ButtonExecClick);
    // Return in the command box goes through EditExecKeyPress, which executes for Return.
    connect(EditExec, &QLineEdit::returnPressed, this, [this] { EditExecKeyPress(Qt::Key_Return); });
}

void TChildRealTime::BuildScriptsTab()
{
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    Splitter = new QSplitter(Qt::Horizontal, page);
    layout->addWidget(Splitter);
    ListBoxScripts = new QListWidget;
    Splitter->addWidget(ListBoxScripts);
    PageScripts = new QTabWidget;
    Splitter->addWidget(PageScripts);
    Splitter->setStretchFactor(1, 1);
    // The list starts at 160 pixels and the pages at 640; the stretch factor gives any extra width
    // to the pages.
    Splitter->setSizes({160, 640});

    auto* timers = new QWidget;
    auto* timersLayout = new QVBoxLayout(timers);
    ListViewThreads = new QTreeWidget;
    ListViewThreads->setRootIsDecorated(false);
    ListViewThreads->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListViewThreads->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListViewThreads->setHeaderLabels({QStringLiteral("Handle"), QStringLiteral("Command"), QStringLiteral("Period"),
                                      QStringLiteral("Count"), QStringLiteral("FrameRate"), QStringLiteral("NbFrames"),
                                      QStringLiteral("TimeStamp")});
    const int widths[] = {60, 200, 70, 70, 90, 90, 90};
    for (int i = 0; i < 7; ++i)
        ListViewThreads->setColumnWidth(i, widths[i]);
    // The filter passes the Delete key in the timer list to ListViewThreadsKeyDown.
    ListViewThreads->installEventFilter(this);
    timersLayout->addWidget(ListViewThreads, 1);
    auto* row = new QHBoxLayout;
    EditCmd = LabelledBox(row, QStringLiteral("Cmd:"), QString(), 160);
    // An unreadable Delay or Count falls back to 500 in ButtonAddClick, not to these initial
    // texts.
    EditDelay = LabelledBox(row, QStringLiteral("Delay:"), QStringLiteral("0"), 60);
    EditCount = LabelledBox(row, QStringLiteral("Count:"), QStringLiteral("-1"), 60);
    ButtonAdd = new QPushButton(QStringLiteral("Add"));
    row->addWidget(ButtonAdd);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    row->addWidget(line);
    EditHandle = LabelledBox(row, QStringLiteral("Handle:"), QStringLiteral("0"), 60);
    ButtonDelete = new QPushButton(QStringLiteral("Delete"));
    row->addWidget(ButtonDelete);
    row->addStretch(1);
    timersLayout->addLayout(row);
    PageScripts->addTab(timers, QStringLiteral("Timers"));

    FrameEditScripts = new TFrameEditScripts;
    PageScripts->addTab(FrameEditScripts, QStringLiteral("Sources"));
    PageControl->addTab(page, QStringLiteral("Scripts"));

    connect(ListViewThreads, &QTreeWidget::itemSelectionChanged, this, &TChildRealTime::ListViewThreadsChange);
    connect(ListBoxScripts, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { ListBoxScriptsClick(ListBoxScripts->row(item)); });
    connect(ButtonAdd, &QPushButton::clicked, this, &TChildRealTime::ButtonAddClick);
    connect(EditCmd, &QLineEdit::returnPressed, this, &TChildRealTime::ButtonAddClick);
    connect(ButtonDelete, &QPushButton::clicked, this, &TChildRealTime::ButtonDeleteClick);
}

// A key press is consumed only when ListViewThreadsKeyDown handled it; every other event goes on
// as usual.
bool TChildRealTime::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ListViewThreads && event->type() == QEvent::KeyPress &&
        ListViewThreadsKeyDown(static_cast<QKeyEvent*>(event)->key()))
        return true;
    return QWidget::eventFilter(watched, event);
}

// ---- Engines and lists -------------------------------------------------------

void TChildRealTime::DetachAll()
{
    // The editor's scripts are saved before they are unloaded. The hooks are cleared under the
    // console lock, so no list or engine calls into this core afterwards.
    SaveScripts();
    if (FrameEditScripts)
        FrameEditScripts->UnloadScripts();
    {
        std::lock_guard<std::mutex> guard(FCore->Lock);
        for (TScriptList* list : FCore->Lists) {
            list->OnAdd = nullptr;
            list->OnRemove = nullptr;
            list->OnDestroy = nullptr;
        }
        for (TThreadedScript* engine : FCore->Engines)
            engine->OnLog = nullptr;
        FCore->Lists.clear();
        FCore->Engines.clear();
        FCore->Selected = nullptr;
    }
    // The editor must not keep an engine this window no longer follows.
    if (FrameEditScripts)
        FrameEditScripts->SetScriptEngine(nullptr);
    FListedSelection = nullptr;
    if (ListViewThreads)
        ClearTimersList();
}

// Nothing happens for a null list, a list already followed, or one beyond kMaxLists. The hooks
// hold a weak pointer, so a list that outlives the core calls hooks that do nothing.
void TChildRealTime::AddScriptList(TScriptList* list)
{
    if (!list)
        return;
    {
        std::lock_guard<std::mutex> guard(FCore->Lock);
        if (std::find(FCore->Lists.begin(), FCore->Lists.end(), list) != FCore->Lists.end())
            return;
        if (static_cast<int>(FCore->Lists.size()) >= kMaxLists)
            return;
        FCore->Lists.push_back(list);
        // The hooks first: an engine added meanwhile is not missed (a second
        // hand-in of the same engine is ignored).
        std::weak_ptr<TCore> weak = FCore;
        list->OnAdd = [weak](TThreadedScript* engine) {
            if (std::shared_ptr<TCore> core = weak.lock())
                TCore::AddEngine(core, engine);
        };
        list->OnRemove = [weak](TThreadedScript* engine) {
            if (std::shared_ptr<TCore> core = weak.lock())
                TCore::RemoveEngine(core, engine);
        };
        list->OnDestroy = [weak](TScriptList* gone) {
            if (std::shared_ptr<TCore> core = weak.lock())
                TCore::RemoveList(core, gone);
        };
    }
    // The engines already in the list are added outside the console lock, because AddEngine takes
    // that lock itself.
    for (int i = 0; i < list->Count(); ++i)
        AddScriptEngine(list->Items(i));
}

void TChildRealTime::AddScriptEngine(TThreadedScript* engine)
{
    TCore::AddEngine(FCore, engine);
}

void TChildRealTime::ScriptListEngineAdded(TThreadedScript* engine)
{
    TCore::AddEngine(FCore, engine);
}

void TChildRealTime::ScriptListEngineRemoved(TThreadedScript* engine)
{
    TCore::RemoveEngine(FCore, engine);
}

void TChildRealTime::ScriptListRemoved(TScriptList* list)
{
    TCore::RemoveList(FCore, list);
}

// Returns a copy taken under the lock, so the caller may walk it while engines come and go.
std::vector<TThreadedScript*> TChildRealTime::Engines() const
{
    std::lock_guard<std::mutex> guard(FCore->Lock);
    return FCore->Engines;
}

int TChildRealTime::ListCount() const
{
    std::lock_guard<std::mutex> guard(FCore->Lock);
    return static_cast<int>(FCore->Lists.size());
}

TThreadedScript* TChildRealTime::SelectedEngine() const
{
    std::lock_guard<std::mutex> guard(FCore->Lock);
    return FCore->Selected;
}

// The list box is rebuilt from a snapshot. For example, a selection at index 2 becomes row 2, and
// a selection that is no longer listed gives row -1. The lock is released before any widget is
// touched and before BindEditor, which takes it again.
void TChildRealTime::UpdateScriptList()
{
    std::vector<TThreadedScript*> engines;
    TThreadedScript* selected = nullptr;
    {
        std::lock_guard<std::mutex> guard(FCore->Lock);
        engines = FCore->Engines;
        selected = FCore->Selected;
    }
    ListBoxScripts->clear();
    for (TThreadedScript* engine : engines)
        ListBoxScripts->addItem(ToQt(engine->Name));
    const auto at = std::find(engines.begin(), engines.end(), selected);
    ListBoxScripts->setCurrentRow(at == engines.end() ? -1 : static_cast<int>(at - engines.begin()));
    BindEditor();
    if (selected)
        selected->TimerThread()->Enabled = !CheckBoxThreads->isChecked();
}

// Nothing changes while the selection is the one last bound. On a change, the timer rows are
// cleared, TimerList runs only while an engine is selected, and the editor loads that engine's
// scripts under a wait cursor.
void TChildRealTime::BindEditor()
{
    TThreadedScript* selected = SelectedEngine();
    if (selected == FListedSelection)
        return;
    // Binding again would release a script held in the editor: only a
    // change of the selection rebinds.
    FListedSelection = selected;
    ClearTimersList();
    if (selected)
        TimerList->start();
    else
        TimerList->stop();
    TWaitCursor wait;
    FrameEditScripts->SetScriptEngine(selected);
    if (selected)
        FrameEditScripts->LoadScripts(false);
}

void TChildRealTime::UnbindEngine(TThreadedScript* engine)
{
    TDbScriptEngine* bound = FrameEditScripts ? FrameEditScripts->ScriptEngine() : nullptr;
    if (!bound || !engine)
        return;
    // A held script of the engine's chain keeps the whole chain locked.
    if (bound == engine || bound->Parent() == engine || bound->Child() == engine) {
        FrameEditScripts->SetScriptEngine(nullptr);
        FListedSelection = nullptr;
    }
    if (FListedSelection == engine)
        FListedSelection = nullptr;
    // The rows of a removed engine's timers would stay behind: with no
    // selection nothing refreshes them any more.
    if (!FListedSelection)
        ClearTimersList();
}

// Setting FTimersListed to -1 makes the next RefreshTimers rebuild the rows, even when there are
// zero timers.
void TChildRealTime::ClearTimersList()
{
    ListViewThreads->clear();
    FTimersListed = -1;
}

// The result is true only when the editor saved and then reports no modification; it is false when
// there is no editor.
bool TChildRealTime::SaveScripts()
{
    if (!FrameEditScripts)
        return false;
    FrameEditScripts->SaveScripts();
    return !FrameEditScripts->Modified();
}

void TChildRealTime::AddLogLine(const std::string& text)
{
    FCore->AddLine(text);
}

bool TChildRealTime::LogFileOpen() const
{
    return FLogFile != nullptr;
}

// ---- Handlers ------------------------------------------------------------------

void TChildRealTime::CloseLogFile()
{
    // It does nothing when no file is open; otherwise it closes the file and gives the button back
    // its Start caption.
    if (!FLogFile)
        return;
    FLogFile->close();
    FLogFile.reset();
    ButtonStartStop->setText(QStringLiteral("&Start"));
}

// Runs on the main thread from the queued wake-up. An active timer is left running as it is.
void TChildRealTime::LinesArrived()
{
    if (!Timer->isActive())
        Timer->start();
}

void TChildRealTime::TimerTimer()
{
    const std::vector<std::string> lines = FCore->TakeLines();
    if (lines.empty()) {
        // A quiet tick: the next line starts the timer again.
        Timer->stop();
    } else {
        // FLargestBatch keeps the largest number of lines drained in one tick.
        FLargestBatch = std::max(FLargestBatch, static_cast<int>(lines.size()));
        if (CheckBoxDisplay->isChecked()) {
            // Lines that would leave the display at once are not laid out.
            const std::size_t shown = std::min(lines.size(), static_cast<std::size_t>(kDisplayLines));
            std::string text;
            for (std::size_t i = lines.size() - shown; i < lines.size(); ++i) {
                if (!text.empty())
                    text += '\n';
                text += lines[i];
            }
            // The whole batch is appended at once, with its lines joined by newlines.
            Memo->appendPlainText(ToQt(text));
        }
        if (FLogFile) {
            // The file gets every line of the batch, including lines not shown, each ended by CR
            // LF, whether or not the display is enabled.
            QByteArray bytes;
            for (const std::string& line : lines) {
                bytes.append(line.data(), static_cast<qsizetype>(line.size()));
                bytes.append("\r\n", 2);
            }
            // A short write or a failed flush closes the file before the error is shown, so the
            // button reads Start again.
            if (FLogFile->write(bytes) != bytes.size() || !FLogFile->flush()) {
                const std::string name = FromQt(FLogFile->fileName());
                CloseLogFile();
                ShowError("Cannot write the log file \"" + name + "\".");
            }
        }
    }
}

// TimerList calls this every kTimerListInterval, and it stops that timer when no engine is
// selected. Rows are recreated only when the timer count changes; their texts are rewritten on
// every tick.
void TChildRealTime::RefreshTimers()
{
    TThreadedScript* selected = SelectedEngine();
    if (!selected) {
        TimerList->stop();
        return;
    }
    const std::vector<TTimerRow> rows = selected->TimerRows();
    if (static_cast<int>(rows.size()) != FTimersListed) {
        ListViewThreads->clear();
        for (std::size_t i = 0; i < rows.size(); ++i)
            new QTreeWidgetItem(ListViewThreads);
        FTimersListed = static_cast<int>(rows.size());
    }
    for (int i = 0; i < static_cast<int>(rows.size()) && i < ListViewThreads->topLevelItemCount(); ++i) {
        const TTimerRow& row = rows[static_cast<std::size_t>(i)];
        QTreeWidgetItem* item = ListViewThreads->topLevelItem(i);
        item->setText(0, QString::number(row.Handle));
        item->setText(1, ToQt(row.Command));
        item->setText(2, QString::number(row.Period));
        item->setText(3, QString::number(row.Count));
        item->setText(4, ToQt(FormatFloat("0.00", row.FrameRate)));
        item->setText(5, QString::number(row.NbFrames));
        item->setText(6, QString::number(row.TimeStamp));
    }
}

// Both switches are stored and applied to every followed engine under the console lock. Display
// adds or removes each engine's log hook, and Disable Threads turns off each engine's timer
// thread.
void TChildRealTime::CheckBoxClick()
{
    const bool display = CheckBoxDisplay->isChecked();
    const bool disable = CheckBoxThreads->isChecked();
    std::lock_guard<std::mutex> guard(FCore->Lock);
    FCore->Display = display;
    FCore->DisableThreads = disable;
    for (TThreadedScript* engine : FCore->Engines) {
        if (display)
            engine->OnLog = TCore::LogHook(FCore);
        else
            engine->OnLog = nullptr;
        engine->TimerThread()->Enabled = !disable;
    }
}

void TChildRealTime::ButtonStartStopClick()
{
    // While a log is open, the button stops it.
    if (FLogFile) {
        CloseLogFile();
        return;
    }
    // An earlier log is not emptied without a question; No starts nothing.
    if (EditFileName->FileName().isEmpty() || !EditFileName->MayReplace())
        return;
    // The file asked about is the one written, whatever the case of its name.
    auto file = std::make_unique<QFile>(FindPathNoCase(EditFileName->FileName()));
    // A file that cannot be opened leaves logging off, and the button keeps its Start caption.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    FLogFile = std::move(file);
    ButtonStartStop->setText(QStringLiteral("Stop"));
}

void TChildRealTime::ButtonClearClick()
{
    Memo->clear();
}

void TChildRealTime::ButtonAddClick()
{
    TThreadedScript* selected = SelectedEngine();
    if (!selected)
        return;
    // An unreadable Delay or Count becomes 500.
    selected->NewTimer(FromQt(EditCmd->text()), IntOr(EditDelay, 500), IntOr(EditCount, 500), true);
}

void TChildRealTime::ButtonDeleteClick()
{
    TThreadedScript* selected = SelectedEngine();
    if (!selected)
        return;
    // An unreadable handle becomes -1.
    selected->DeleteTimer(IntOr(EditHandle, -1));
}

// Selecting a row copies its handle into the Handle box, so Delete acts on that timer.
void TChildRealTime::ListViewThreadsChange()
{
    QTreeWidgetItem* item = ListViewThreads->currentItem();
    if (item && item->isSelected())
        EditHandle->setText(item->text(0));
}

// Only Delete is handled; other keys return false and reach the view. Delete is consumed even with
// no current row.
bool TChildRealTime::ListViewThreadsKeyDown(int key)
{
    if (key != Qt::Key_Delete)
        return false;
    QTreeWidgetItem* item = ListViewThreads->currentItem();
    if (!item)
        return true;
    EditHandle->setText(item->text(0));
    ButtonDeleteClick();
    return true;
}

// A row outside the engine list is ignored. The selection is set under the lock, and BindEditor
// runs after the lock is released because it takes the lock itself.
void TChildRealTime::ListBoxScriptsClick(int row)
{
    {
        std::lock_guard<std::mutex> guard(FCore->Lock);
        if (row < 0 || row >= static_cast<int>(FCore->Engines.size()))
            return;
        FCore->Selected = FCore->Engines[static_cast<std::size_t>(row)];
    }
    BindEditor();
}

void TChildRealTime::ButtonExecClick()
{
    // The command runs only when there is a selected module; the text is passed exactly as typed.
    if (SelectedModule)
        SelectedModule->RunCommand(FromQt(EditExec->text()));
}

// Return and Enter run the command and report that the key was handled; other keys return false.
bool TChildRealTime::EditExecKeyPress(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    ButtonExecClick();
    return true;
}
