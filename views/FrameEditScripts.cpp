/*
 * A script editor with one syntax editor tab per module of a script engine, a function tree of the
 * interpreter, compile and run controls and debugger actions. SetScriptEngine binds an outside
 * engine, or falls back to an engine owned by the frame. LoadScripts fills the tabs from the
 * engine's modules, and SaveScripts writes edited text back and stores the compiled code. A shared
 * TDebugState, renewed on every unload, links debug hooks to the frame under its mutex and keeps a
 * copy of the editor lines for them. A 250 ms timer, running only while an outside engine is
 * bound, refreshes the timings and the running LED, and clears stale compiled code once the
 * engine's chain is free.
 */
#include "views/FrameEditScripts.h"
#include "views/FrameEditScriptsDebug.h"

#include "modules/ThreadedScript.h"
#include "platform/script/Interpreter.h"
#include "tree/WidgetUtils.h"
#include "tree/DbNode.h"
#include "tree/DbNumbers.h"
#include "tree/DbVar.h"
#include "tree/Dialogs.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"
#include "views/dashboard/instruments/Led.h"
#include "views/ScriptFunctionTree.h"
#include "views/SyntaxMemo.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// No script may take this name: insert and rename refuse it, since the stored compiled code uses
// it.
const char* const kILCodeName = "ILCode";

QIcon BreakPointIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0x80, 0x00, 0x00));
    painter.setBrush(QColor(0xE0, 0x20, 0x20));
    painter.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    return QIcon(pixmap);
}

} // namespace

// The debug state exists before the controls are built, and the own engine exists before
// SetScriptEngine(nullptr) binds it as the fallback.
TFrameEditScripts::TFrameEditScripts(QWidget* parent) : QFrame(parent)
{
    FDebug = std::make_shared<TDebugState>();
    FDebug->Frame = this;
    BuildControls();
    FOwnEngine = std::make_unique<TThreadedScript>("C++Script");
    FEngine = FOwnEngine.get();
    SetScriptEngine(nullptr);
}

TFrameEditScripts::~TFrameEditScripts()
{
    // Set first, so that UnloadScripts, reached through SetScriptEngine(nullptr), leaves the tab
    // pages to be deleted with their parent widgets.
    FDestroying = true;
    // A script held below us on the main thread still runs in its engine
    // once the hook returns: the own engine must outlive that call.
    std::shared_ptr<TDebugState> heldHere = FDebug->MainHolds.load() > 0 ? FDebug : nullptr;
    // Binding null saves pending edits and unloads the tabs; FEngine then points at the own engine
    // until it is cleared below.
    SetScriptEngine(nullptr);
    FTimer->stop();
    RemoveHook();
    {
        // With Frame cleared under the mutex, hooks that still hold this state find no frame to
        // call.
        std::lock_guard<std::mutex> lock(FDebug->Lock);
        FDebug->Frame = nullptr;
    }
    FEngine = nullptr;
    // If a hold is still open, ownership of the own engine passes to the debug state, which the
    // captured pointer keeps alive. Otherwise the reset below destroys the engine here.
    if (heldHere && heldHere->MainHolds.load() > 0) {
        std::lock_guard<std::mutex> lock(heldHere->Lock);
        heldHere->Orphan = std::move(FOwnEngine);
    }
    FOwnEngine.reset();
}

void TFrameEditScripts::BuildControls()
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    FSplitter = new QSplitter(Qt::Horizontal, this);
    outer->addWidget(FSplitter);

    // Left: timings, module buttons, function tree.
    auto* left = new QWidget(FSplitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    FLabelBar = new QToolBar(left);
    FLabelCompile = new QLabel(QStringLiteral("Compile:"), FLabelBar);
    FLabelRun = new QLabel(QStringLiteral("Run:"), FLabelBar);
    // Keeps the compile label wide enough that the run label beside it does not shift as the
    // timings change.
    FLabelCompile->setMinimumWidth(110);
    FLabelBar->addWidget(FLabelCompile);
    FLabelBar->addSeparator();
    FLabelBar->addWidget(FLabelRun);
    leftLayout->addWidget(FLabelBar);

    FModuleBar = new QToolBar(left);
    ActionInsert = new QAction(QStringLiteral("Add"), this);
    ActionInsert->setToolTip(QStringLiteral("Add script"));
    ActionDelete = new QAction(QStringLiteral("Delete"), this);
    ActionDelete->setToolTip(QStringLiteral("Delete Script"));
    ActionRename = new QAction(QStringLiteral("Rename"), this);
    ActionRename->setToolTip(QStringLiteral("Script Name"));
    ActionMove = new QAction(QStringLiteral("Move"), this);
    ActionMove->setToolTip(QStringLiteral("Script Name"));
    FModuleBar->addAction(ActionInsert);
    FModuleBar->addAction(ActionDelete);
    FModuleBar->addAction(ActionRename);
    FModuleBar->addAction(ActionMove);
    leftLayout->addWidget(FModuleBar);

    FTree = new TScriptFunctionTree(left);
    leftLayout->addWidget(FTree);

    // Right: compile and run bar, one tab per module.
    auto* right = new QWidget(FSplitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    FRunBar = new QToolBar(right);
    QStyle* style = this->style();
    ActionCompile = new QAction(QStringLiteral("Compile"), this);
    ActionCompile->setToolTip(QStringLiteral("Compile Scripts"));
    FRunBar->addAction(ActionCompile);
    FEditCmd = new QLineEdit(FRunBar);
    FEditCmd->setMinimumWidth(160);
    FRunBar->addWidget(FEditCmd);
    ActionExecute = new QAction(style->standardIcon(QStyle::SP_MediaPlay), QStringLiteral("Run"), this);
    ActionExecute->setToolTip(QStringLiteral("Run"));
    ActionExecute->setShortcut(QKeySequence(Qt::Key_F9));
    // Together with addAction below, this scopes F9 to the frame and its children, so other frames
    // keep the key.
    ActionExecute->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    FRunBar->addAction(ActionExecute);
    FLedRunning = new TLed(FRunBar);
    FLedRunning->setToolTip(QStringLiteral("Running"));
    FRunBar->addWidget(FLedRunning);
    FRunBar->addSeparator();
    ActionSetBreakPoint = new QAction(BreakPointIcon(), QStringLiteral("Set Break Point"), this);
    ActionSetBreakPoint->setToolTip(QStringLiteral("Set BreakPoint"));
    ActionSingleStep = new QAction(style->standardIcon(QStyle::SP_ArrowDown), QStringLiteral("Single Step"), this);
    ActionSingleStep->setToolTip(QStringLiteral("Single Step"));
    ActionStepOver = new QAction(style->standardIcon(QStyle::SP_MediaSkipForward), QStringLiteral("Step Over"), this);
    ActionStepOver->setToolTip(QStringLiteral("Step Over"));
    ActionRun = new QAction(style->standardIcon(QStyle::SP_MediaSeekForward), QStringLiteral("Continue"), this);
    ActionRun->setToolTip(QStringLiteral("Run"));
    FRunBar->addAction(ActionSetBreakPoint);
    FRunBar->addAction(ActionSingleStep);
    FRunBar->addAction(ActionStepOver);
    FRunBar->addAction(ActionRun);
    rightLayout->addWidget(FRunBar);

    FPages = new QTabWidget(right);
    FPages->setDocumentMode(true);
    rightLayout->addWidget(FPages);

    FSplitter->addWidget(left);
    FSplitter->addWidget(right);
    // The left side keeps its width and the right side takes any extra space, starting from 290
    // and 610 pixels.
    FSplitter->setStretchFactor(0, 0);
    FSplitter->setStretchFactor(1, 1);
    FSplitter->setSizes({290, 610});

    ActionDeleteBreakPoint = new QAction(QStringLiteral("Delete Break Point"), this);
    ActionEvaluate = new QAction(QStringLiteral("Evaluate"), this);
    FPopup = new QMenu(this);
    FPopup->addAction(ActionSetBreakPoint);
    FPopup->addAction(ActionDeleteBreakPoint);
    FPopup->addAction(ActionEvaluate);

    // The shortcut (F9) works anywhere in the frame.
    addAction(ActionExecute);

    FTimer = new QTimer(this);
    FTimer->setInterval(250);

    connect(ActionCompile, &QAction::triggered, this, &TFrameEditScripts::ActionCompileExecute);
    connect(ActionExecute, &QAction::triggered, this, &TFrameEditScripts::ActionExecuteExecute);
    // Return in the command line goes through EditCmdKeyPress, which runs the command only while
    // Run is enabled.
    connect(FEditCmd, &QLineEdit::returnPressed, this, [this] { EditCmdKeyPress(Qt::Key_Return); });
    connect(ActionInsert, &QAction::triggered, this, &TFrameEditScripts::ActionInsertExecute);
    connect(ActionDelete, &QAction::triggered, this, &TFrameEditScripts::ActionDeleteExecute);
    connect(ActionRename, &QAction::triggered, this, &TFrameEditScripts::ActionRenameExecute);
    connect(ActionMove, &QAction::triggered, this, &TFrameEditScripts::ActionMoveExecute);
    connect(ActionSetBreakPoint, &QAction::triggered, this, &TFrameEditScripts::ActionSetBreakPointExecute);
    connect(ActionDeleteBreakPoint, &QAction::triggered, this, &TFrameEditScripts::ActionDeleteBreakPointExecute);
    connect(ActionRun, &QAction::triggered, this, &TFrameEditScripts::ActionRunExecute);
    connect(ActionSingleStep, &QAction::triggered, this, &TFrameEditScripts::ActionSingleStepExecute);
    connect(ActionStepOver, &QAction::triggered, this, &TFrameEditScripts::ActionStepOverExecute);
    connect(ActionEvaluate, &QAction::triggered, this, &TFrameEditScripts::ActionEvaluateExecute);
    connect(FTimer, &QTimer::timeout, this, &TFrameEditScripts::TimerTimer);
}

// ---------------------------------------------------------------------------
// Binding and loading

void TFrameEditScripts::SetScriptEngine(TDbScriptEngine* engine)
{
    // Pending edits are saved before the engine is let go; a held script is
    // released first, since saving waits for its chain.
    if (FModified && FEngine && FEngine->Node()) {
        ReleaseHold();
        SaveScripts();
    }
    // Binding always runs in this order: save pending edits, unload the tabs and the hook, then
    // switch engines. Null falls back to the own engine, and the timer runs only for an outside
    // engine.
    UnloadScripts();
    if (engine)
        FTimer->start();
    else
        FTimer->stop();
    FEngine = engine ? engine : FOwnEngine.get();
    // The function tree is redrawn only when the engine's interpreter differs from the one shown.
    if (FEngine && FTree->Script() != FEngine->GetScript()) {
        // The interpreter's registrations change only under its chain lock.
        TChainLock lock = FEngine->Lock(true);
        FTree->ShowScript(FEngine->GetScript());
    }
    ShowTimes();
    FLedRunning->SetLit(false);
}

void TFrameEditScripts::RenewDebugState()
{
    // Detaches the old state from the frame under its mutex, cancels the breakpoint displays
    // already queued by its hooks until none is pending, and starts a fresh state that points at
    // this frame.
    if (FDebug) {
        std::lock_guard<std::mutex> lock(FDebug->Lock);
        FDebug->Frame = nullptr;
    }
    if (GlobalThreadSafe) {
        // Displays queued by a hook of the state just cut off.
        const TMethod show = MethodOf(this, &TFrameEditScripts::DoShowBreakPoint);
        while (GlobalThreadSafe->IsPending(show))
            GlobalThreadSafe->CancelPending(show);
    }
    FDebug = std::make_shared<TDebugState>();
    FDebug->Frame = this;
}

void TFrameEditScripts::UnloadScripts()
{
    // A held script goes on; it keeps its engine's lock until it ends.
    RemoveHook();
    // Compiled code that was marked stale while the chain was held is cleared now when the chain
    // is free; otherwise the mark is dropped with the unload.
    FDebug->Release(FEngine);
    if (FEngine && FDropILCode && !FEngine->ChainHeld())
        FEngine->ClearILCode();
    FDropILCode = false;
    RenewDebugState();
    // During destruction the pages are left to their parent widgets. FEditors is cleared in both
    // cases, so no editor pointer outlives the unload.
    if (!FDestroying) {
        while (FPages->count() > 0) {
            QWidget* page = FPages->widget(0);
            FPages->removeTab(0);
            delete page;
        }
    }
    FEditors.clear();
    FModified = false;
}

void TFrameEditScripts::LoadScripts(bool readOnly)
{
    // Only the first kMaxTabs modules get a tab, and SaveScripts writes back no more modules than
    // there are tabs. FLoading keeps the text filled in here from marking the scripts modified.
    UnloadScripts();
    FReadOnly = readOnly;
    if (!FEngine)
        return;
    FLoading = true;
    const int count = std::min(FEngine->ModuleCount(), kMaxTabs);
    std::vector<std::vector<std::string>> texts;
    for (int i = 0; i < count; ++i) {
        TDbVar* var = FEngine->ModuleVar(i);
        const std::string name = var ? var->Name() : FEngine->ModuleName(i);
        auto* editor = new TSyntaxMemo(FPages);
        editor->setReadOnly(readOnly);
        editor->SetPopupMenu(FPopup);
        editor->setProperty("tag", i);
        std::vector<std::string> lines;
        FEngine->GetModuleText(i, lines);
        editor->SetLinesText(lines);
        texts.push_back(editor->LinesText());
        // The lambda captures the tab index, so EditorChanged knows which editor changed without a
        // lookup.
        connect(editor, &QsciScintilla::textChanged, this, [this, i] { EditorChanged(i); });
        FPages->addTab(editor, ToQt(name));
        FEditors.push_back(editor);
    }
    {
        std::lock_guard<std::mutex> lock(FDebug->Lock);
        // A copy of every editor's lines goes to the debug state under its mutex, for the hooks to
        // read.
        FDebug->Lines = std::move(texts);
    }
    FLoading = false;
    UpdateActions();
}

void TFrameEditScripts::SaveScripts()
{
    // Texts go back module by module, up to the smaller of the tab and module counts. A refused
    // module is skipped while the chain is free, but while it is held the method returns with
    // FModified still set, so a later save retries. The edits count as saved only after SaveILCode
    // succeeds.
    SetBreakPoint(-1, -1);
    if (!FModified || !FEngine)
        return;
    ReleaseHold();
    const int count = std::min(TabCount(), FEngine->ModuleCount());
    for (int i = 0; i < count; ++i) {
        // Refused while a script is still held below us on the main thread:
        // the edits stay pending.
        if (!FEngine->SetModuleText(i, FEditors[static_cast<std::size_t>(i)]->LinesText()) &&
            FEngine->ChainHeld())
            return;
    }
    if (!FEngine->SaveILCode())
        return;
    FDropILCode = false;
    FModified = false;
}

bool TFrameEditScripts::Compile()
{
    // Refused while the chain is held. It saves first, so the engine compiles the edited texts. On
    // failure, when the tabs are visible, the error's tab is selected (ErrorModule 2 selects the
    // third tab) with the caret at the error, and the engine's last error is shown.
    if (!FEngine || FEngine->ChainHeld())
        return false;
    SaveScripts();
    bool compiled = false;
    {
        TWaitCursor wait;
        compiled = FEngine->Compile();
    }
    if (!compiled) {
        const int module = FEngine->ErrorModule;
        if (module >= 0 && module < TabCount() && FPages->isVisible()) {
            FPages->setCurrentIndex(module);
            TSyntaxMemo* editor = FEditors[static_cast<std::size_t>(module)];
            editor->setFocus();
            editor->SetCaretPos(FEngine->ErrorColumn, FEngine->ErrorLine);
        }
        ShowError(TScriptEngine::GetLastError());
    }
    return compiled;
}

bool TFrameEditScripts::RunCommand(const std::string& command)
{
    // Runs the command text in the engine under a wait cursor; a failure shows the engine's last
    // error.
    if (!FEngine)
        return false;
    bool done = false;
    {
        TWaitCursor wait;
        done = FEngine->Run(command);
    }
    if (!done)
        ShowError(TScriptEngine::GetLastError());
    return done;
}

void TFrameEditScripts::EditorChanged(int index)
{
    // Updates the debug state's copy of the changed tab's lines and marks the scripts modified. It
    // then drops the compiled code: at once when the chain is free, or later through
    // DropILCodeWhenFree when the chain is held. Finally the engine's node is notified under the
    // global lock.
    if (FLoading)
        return;
    if (index >= 0 && index < TabCount()) {
        std::vector<std::string> lines = FEditors[static_cast<std::size_t>(index)]->LinesText();
        std::lock_guard<std::mutex> lock(FDebug->Lock);
        // The index is checked against the copied lines, which LoadScripts filled with one entry
        // per tab.
        if (index < static_cast<int>(FDebug->Lines.size()))
            FDebug->Lines[static_cast<std::size_t>(index)] = std::move(lines);
    }
    FModified = true;
    if (!FEngine)
        return;
    if (FEngine->ChainHeld()) {
        // The held script keeps the engine's lock on another thread: the
        // engine counts as not compiled now, the code goes once it is free.
        FEngine->Compiled = false;
        FDropILCode = true;
    } else {
        FEngine->ClearILCode();
    }
    if (TDbNode* node = FEngine->Node()) {
        TGlobalLock lock;
        node->Notify(ccEditPending);
    }
}

void TFrameEditScripts::DropILCodeWhenFree()
{
    // Reached from each timer tick. An edit made while the chain was held has its code cleared at
    // the first tick after the chain is free, at most 250 ms later while the timer runs.
    if (FDropILCode && FEngine && !FEngine->ChainHeld()) {
        FEngine->ClearILCode();
        FDropILCode = false;
    }
}

// ---------------------------------------------------------------------------
// Actions

void TFrameEditScripts::ShowTimes()
{
    // Both timings read 0 when there is no engine.
    const int compileTime = FEngine ? FEngine->CompileTime.load() : 0;
    const int runTime = FEngine ? FEngine->RunTime.load() : 0;
    FLabelCompile->setText(QStringLiteral("Compile: %1 ms").arg(compileTime));
    FLabelRun->setText(QStringLiteral("Run: %1 ms").arg(runTime));
}

void TFrameEditScripts::ActionCompileExecute()
{
    Compile();
    // Only the compile label is refreshed here; the run label waits for the next ShowTimes.
    const int compileTime = FEngine ? FEngine->CompileTime.load() : 0;
    FLabelCompile->setText(QStringLiteral("Compile: %1 ms").arg(compileTime));
}

void TFrameEditScripts::ActionExecuteExecute()
{
    // Does nothing while a script is held. Modified scripts are compiled first, and a failed
    // compile cancels the run. The paused flag is cleared before the command runs.
    if (!FEngine || Held())
        return;
    if (FModified && !Compile())
        return;
    FEngine->DebugPaused = false;
    RunCommand(FromQt(FEditCmd->text()));
}

void TFrameEditScripts::ReloadFromNode(TDbNode* node)
{
    // Callers have already checked FEngine. The module list is read again from the node, and the
    // tabs reopen in the same read-only mode.
    FEngine->LoadFromNode(node);
    // The stored code was made for the module list before the change.
    FEngine->ClearILCode();
    LoadScripts(FReadOnly);
}

void TFrameEditScripts::ActionInsertExecute()
{
    // Saves first, so edits to existing modules survive the reload; a cancel or an empty name adds
    // nothing. The tabs are unloaded and the engine reset before the node changes, and the new
    // variable is added under the global lock.
    if (!FEngine || !FEngine->Node() || Held())
        return;
    SaveScripts();
    std::string name;
    if (!InputQuery("Insert Script", "Enter script name", name) || name.empty())
        return;
    if (name == kILCodeName) {
        ShowInputError("\"ILCode\" is the name of the stored code.");
        return;
    }
    TDbNode* node = FEngine->Node();
    UnloadScripts();
    FEngine->Reset();
    {
        TGlobalLock lock;
        node->Add(new TDbVar(name));
    }
    ReloadFromNode(node);
}

void TFrameEditScripts::ActionDeleteExecute()
{
    // Deletes the first variable child whose name matches exactly. A name that matches no variable
    // changes nothing and leaves the tabs loaded.
    if (!FEngine || !FEngine->Node() || Held())
        return;
    SaveScripts();
    std::string name;
    if (!InputQuery("Delete Script", "Enter script name", name))
        return;
    TDbNode* node = FEngine->Node();
    TDbNode* child = nullptr;
    for (int i = 0; i < node->Count() && !child; ++i) {
        TDbNode* item = node->Items(i);
        if (item && item->Kind() == TDbNode::KindVar && item->Name() == name)
            child = item;
    }
    if (!child)
        return;
    UnloadScripts();
    FEngine->Reset();
    {
        TGlobalLock lock;
        child->Delete();
    }
    ReloadFromNode(node);
}

void TFrameEditScripts::ActionRenameExecute()
{
    // Renames the module of the current tab under the global lock. The engine is not reset here:
    // the tabs reload from the engine, and the same tab is selected again.
    if (!FEngine || Held())
        return;
    SaveScripts();
    const int index = FPages->currentIndex();
    TDbVar* var = FEngine->ModuleVar(index);
    if (!var)
        return;
    std::string name = var->Name();
    if (!InputQuery("Name", "Enter unit name", name) || name.empty() || name == var->Name())
        return;
    if (name == kILCodeName) {
        ShowInputError("\"ILCode\" is the name of the stored code.");
        return;
    }
    {
        TGlobalLock lock;
        var->SetName(name);
    }
    LoadScripts(FReadOnly);
    FPages->setCurrentIndex(index);
}

void TFrameEditScripts::ActionMoveExecute()
{
    // The destination is a module index; text that cannot be read keeps the current index. An
    // index outside the module count is rejected. After the move, the tab at the destination index
    // is selected.
    if (!FEngine || Held())
        return;
    SaveScripts();
    const int index = FPages->currentIndex();
    if (index < 0)
        return;
    std::string text = std::to_string(index);
    if (!InputQuery("Destination", "Enter destination index", text))
        return;
    const int to = StrToIntDef(EditScripts::Trimmed(text), index);
    if (to < 0 || to >= FEngine->ModuleCount())
        return;
    TDbNode* node = FEngine->Node();
    TDbVar* var = FEngine->ModuleVar(index);
    TDbVar* target = FEngine->ModuleVar(to);
    if (!node || !var || !target)
        return;
    UnloadScripts();
    FEngine->Reset();
    {
        TGlobalLock lock;
        node->MoveNode(var, target);
    }
    ReloadFromNode(node);
    FPages->setCurrentIndex(to);
}

bool TFrameEditScripts::EditCmdKeyPress(int key)
{
    // Return and Enter are both accepted. True tells the caller the key was handled, even when Run
    // is disabled.
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    if (ActionExecute->isEnabled())
        ActionExecuteExecute();
    return true;
}

void TFrameEditScripts::TimerTimer()
{
    // Each tick refreshes the timings, clears stale code when possible, updates the actions and
    // then sets the LED: yellow and flashing while paused, green otherwise, and lit while the
    // engine runs.
    ShowTimes();
    DropILCodeWhenFree();
    UpdateActions();
    if (!FEngine)
        return;
    const bool paused = FEngine->DebugPaused.load();
    FLedRunning->SetColor(paused ? QColor(Qt::yellow) : QColor(Qt::green));
    FLedRunning->SetFlashing(paused);
    FLedRunning->SetLit(FEngine->Running.load());
}
