#include "views/FrameEditScripts.h"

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

// What the line hook shares with the frame. A hook keeps the state it was
// installed with; unloading gives the frame a fresh one and cuts the old one
// off the frame, so a hook still running on another thread never reaches a
// frame that let go of its engine.
struct TFrameEditScripts::TDebugState {
    std::atomic<int> BreakLine{-1};
    std::atomic<bool> SingleStep{false};
    std::atomic<bool> StepOver{false};

    std::mutex Lock;                             // guards the two below
    TFrameEditScripts* Frame = nullptr;          // null once cut off
    std::vector<std::vector<std::string>> Lines; // each editor's text
};

namespace {

const char* const kILCodeName = "ILCode";

// Scripts held by the debugger on the main thread (main thread only).
int MainThreadHolds = 0;

std::string Trimmed(const std::string& text)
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
std::string ValueText(const cscript::Variant& value)
{
    if (value.IsArray()) {
        std::string text = "[";
        for (std::int64_t i = value.LowBound(); i <= value.HighBound(); ++i) {
            if (i > value.LowBound())
                text += ", ";
            text += ValueText(value.At(i));
        }
        return text + "]";
    }
    try {
        return value.ToString();
    } catch (const std::exception&) {
        return std::string();
    }
}

// Waits about `ms` milliseconds while the main thread's events are processed.
void ProcessEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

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

// The debugger's line hook: on the thread that runs the script, before each
// line.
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
    {
        std::lock_guard<std::mutex> lock(state->Lock);
        TFrameEditScripts* frame = state->Frame;
        if (frame && !mainThread) {
            if (GlobalThreadSafe) {
                GlobalThreadSafe->CallInMainThread(false, QVariant(module), QVariant(line),
                                                   MethodOf(frame, &TFrameEditScripts::DoShowBreakPoint));
            } else {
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
    }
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

    engine->DebugPaused = true;
    if (mainThread)
        ++MainThreadHolds;
    while (engine->DebugPaused.load()) {
        // A stop request ends the hold: the script stops right after.
        if (script.TerminateRequested()) {
            engine->DebugPaused = false;
            break;
        }
        if (mainThread)
            ProcessEventsFor(50);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (mainThread)
        --MainThreadHolds;
}

} // namespace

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
    FDestroying = true;
    SetScriptEngine(nullptr);
    FTimer->stop();
    RemoveHook();
    {
        std::lock_guard<std::mutex> lock(FDebug->Lock);
        FDebug->Frame = nullptr;
    }
    if (GlobalThreadSafe) {
        const TMethod show = MethodOf(this, &TFrameEditScripts::DoShowBreakPoint);
        while (GlobalThreadSafe->IsPending(show))
            GlobalThreadSafe->CancelPending(show);
    }
    FEngine = nullptr;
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
    connect(FEditCmd, &QLineEdit::returnPressed, this, &TFrameEditScripts::ActionExecuteExecute);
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
    UnloadScripts();
    if (engine)
        FTimer->start();
    else
        FTimer->stop();
    FEngine = engine ? engine : FOwnEngine.get();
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
    RemoveHook();
    if (FEngine) {
        // A held script goes on; it keeps its engine's lock until it ends.
        FEngine->DebugPaused = false;
        if (FDropILCode)
            FEngine->ClearILCode();
    }
    FDropILCode = false;
    RenewDebugState();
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
        connect(editor, &QsciScintilla::textChanged, this, [this, i] { EditorChanged(i); });
        FPages->addTab(editor, ToQt(name));
        FEditors.push_back(editor);
    }
    {
        std::lock_guard<std::mutex> lock(FDebug->Lock);
        FDebug->Lines = std::move(texts);
    }
    FLoading = false;
}

void TFrameEditScripts::SaveScripts()
{
    SetBreakPoint(-1, -1);
    if (!FModified || !FEngine)
        return;
    const int count = std::min(TabCount(), FEngine->ModuleCount());
    for (int i = 0; i < count; ++i)
        FEngine->SetModuleText(i, FEditors[static_cast<std::size_t>(i)]->LinesText());
    FEngine->SaveILCode();
    FDropILCode = false;
    FModified = false;
}

bool TFrameEditScripts::Compile()
{
    if (!FEngine || HeldHere())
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
    if (FLoading)
        return;
    if (index >= 0 && index < TabCount()) {
        std::vector<std::string> lines = FEditors[static_cast<std::size_t>(index)]->LinesText();
        std::lock_guard<std::mutex> lock(FDebug->Lock);
        if (index < static_cast<int>(FDebug->Lines.size()))
            FDebug->Lines[static_cast<std::size_t>(index)] = std::move(lines);
    }
    FModified = true;
    if (!FEngine)
        return;
    if (FEngine->DebugPaused.load() && MainThreadHolds == 0) {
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
    if (FDropILCode && FEngine && !FEngine->DebugPaused.load()) {
        FEngine->ClearILCode();
        FDropILCode = false;
    }
}

bool TFrameEditScripts::HeldHere() const
{
    return MainThreadHolds > 0;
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
        FDebug->BreakLine = -1;
        if (FEngine)
            FEngine->DebugPaused = false;
        RemoveHook();
    }
}

QVariant TFrameEditScripts::DoShowBreakPoint(QVariant module, QVariant line)
{
    SetBreakPoint(module.toInt(), line.toInt());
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

void TFrameEditScripts::ShowTimes()
{
    const int compileTime = FEngine ? FEngine->CompileTime.load() : 0;
    const int runTime = FEngine ? FEngine->RunTime.load() : 0;
    FLabelCompile->setText(QStringLiteral("Compile: %1 ms").arg(compileTime));
    FLabelRun->setText(QStringLiteral("Run: %1 ms").arg(runTime));
}

void TFrameEditScripts::ActionCompileExecute()
{
    Compile();
    const int compileTime = FEngine ? FEngine->CompileTime.load() : 0;
    FLabelCompile->setText(QStringLiteral("Compile: %1 ms").arg(compileTime));
}

void TFrameEditScripts::ActionExecuteExecute()
{
    if (!FEngine || HeldHere())
        return;
    if (FModified && !Compile())
        return;
    FEngine->DebugPaused = false;
    RunCommand(FromQt(FEditCmd->text()));
}

void TFrameEditScripts::ReloadFromNode(TDbNode* node)
{
    FEngine->LoadFromNode(node);
    // The stored code was made for the module list before the change.
    FEngine->ClearILCode();
    LoadScripts(FReadOnly);
}

void TFrameEditScripts::ActionInsertExecute()
{
    if (!FEngine || !FEngine->Node() || HeldHere())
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
    if (!FEngine || !FEngine->Node() || HeldHere())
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
    if (!FEngine || HeldHere())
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
    if (!FEngine || HeldHere())
        return;
    SaveScripts();
    const int index = FPages->currentIndex();
    if (index < 0)
        return;
    std::string text = std::to_string(index);
    if (!InputQuery("Destination", "Enter destination index", text))
        return;
    const int to = StrToIntDef(Trimmed(text), index);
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

void TFrameEditScripts::ActionRunExecute()
{
    FDebug->SingleStep = false;
    if (FEngine)
        FEngine->DebugPaused = false;
}

void TFrameEditScripts::ActionSingleStepExecute()
{
    if (!FEngine || !FEngine->DebugPaused.load())
        return;
    FDebug->SingleStep = true;
    FEngine->DebugPaused = false;
}

void TFrameEditScripts::ActionStepOverExecute()
{
    if (!FEngine || !FEngine->DebugPaused.load())
        return;
    FDebug->StepOver = true;
    FEngine->DebugPaused = false;
}

void TFrameEditScripts::ActionEvaluateExecute()
{
    if (!FEngine)
        return;
    std::string expression;
    if (!InputQuery("Evaluate", "Enter expression", expression) || expression.empty())
        return;
    // A held script shows its locals; otherwise the interpreter must be idle:
    // wait for a running call to end (it may still run into the breakpoint).
    TChainLock lock;
    while (!FEngine->DebugPaused.load() && !FEngine->TryLock(lock, true))
        ProcessEventsFor(20);
    std::string error;
    const cscript::Variant value = FEngine->GetScript()->Evaluate(expression, error);
    lock.Release();
    if (!error.empty())
        ShowError(error);
    else
        ShowMessage(ValueText(value));
}

void TFrameEditScripts::TimerTimer()
{
    ShowTimes();
    DropILCodeWhenFree();
    if (!FEngine)
        return;
    const bool paused = FEngine->DebugPaused.load();
    FLedRunning->SetColor(paused ? QColor(Qt::yellow) : QColor(Qt::green));
    FLedRunning->SetFlashing(paused);
    FLedRunning->SetLit(FEngine->Running.load());
}
