// The script editor and debugger on a real engine: editing and saving
// modules, the module list, compile errors, commands, and a breakpoint, step
// and continue on scripts that run on the engine's timer thread or on the
// main thread.
#include "modules/ScriptVar.h"
#include "views/FrameEditScripts.h"

#include "modules/ThreadedScript.h"
#include "support/DialogRecorder.h"
#include "support/EventLoop.h"
#include "tree/DbNode.h"
#include "tree/DbVar.h"
#include "tree/ThreadSafe.h"
#include "views/dashboard/instruments/Led.h"
#include "views/ScriptFunctionTree.h"
#include "views/SyntaxMemo.h"

#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A script store that records the change codes reaching it.
class TRecordingNode : public TDbNode {
public:
    TRecordingNode() : TDbNode("SCRIPTS") {}
    // Each code is appended before the base handler runs, so the base node keeps its normal change
    // handling. Codes holds every code in arrival order, duplicates included, and the fixture
    // empties it once setup is done.
    void Changed(TDbNode* node, int code) override
    {
        Codes.push_back(code);
        TDbNode::Changed(node, code);
    }
    std::vector<int> Codes;
};

// A CRLF follows every line, the last one included: {"a", "b"} gives "a\r\nb\r\n", and an empty
// list gives an empty string. Saved module text is compared against this exact form.
std::string Join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// The lines are joined first and stored under the given name. The returned variable holds that
// module's text.
TDbVar* AddModule(TDbNode& node, const std::string& name, const std::vector<std::string>& lines)
{
    return AddScript(node, name, Join(lines));
}

// Returns the raw stored contents of a variable node. A null node, a node that is no variable and
// an undefined variable all give an empty string, so the tests check Undefined() separately where
// the difference matters.
std::string Bytes(const TDbNode* node)
{
    if (!node || node->Kind() != TDbNode::KindVar)
        return std::string();
    auto* var = static_cast<const TDbVar*>(node);
    if (var->Undefined())
        return std::string();
    return std::string(reinterpret_cast<const char*>(var->Data()), static_cast<std::size_t>(var->Size()));
}

std::vector<std::string> Filled(std::vector<std::string> lines, int count)
{
    while (static_cast<int>(lines.size()) < count)
        lines.push_back("// line " + std::to_string(lines.size() + 1));
    return lines;
}

// Module A: 20 lines; module B: 30 lines. B line 5 is global line 25.
std::vector<std::string> ModuleA()
{
    return Filled({"int Hits = 0;",
                   "int Last = 0;",
                   "void Mark(int v) {",
                   "  Hits = Hits + 1;",
                   "  Last = v;",
                   "}",
                   "void Boom() { throw \"bad thing\"; }"},
                  20);
}

std::vector<std::string> ModuleB()
{
    return Filled({"int Work(int n) {",
                   "  int a = n * 2;",
                   "  Mark(1);",
                   "  int b = a + 1;",
                   "  Mark(b);",
                   "",
                   "  // a comment",
                   "  Mark(100);",
                   "  return b;",
                   "}"},
                  30);
}

// Tab captions in tab order.
std::vector<std::string> Names(const QTabWidget* pages)
{
    std::vector<std::string> names;
    for (int i = 0; i < pages->count(); ++i)
        names.push_back(pages->tabText(i).toStdString());
    return names;
}

// Direct children of the node in stored order, including entries that are no module, such as
// ILCode.
std::vector<std::string> ChildNames(const TDbNode& node)
{
    std::vector<std::string> names;
    for (int i = 0; i < node.Count(); ++i)
        names.push_back(node.Items(i)->Name());
    return names;
}

class FrameEditScriptsTest : public ::testing::Test {
protected:
    // A global thread-safe object is created only when none exists, and the flag records that so
    // TearDown deletes only what this fixture made. The node gets both modules before the engine
    // loads and compiles them, and only then is the frame shown, bound and filled.
    void SetUp() override
    {
        if (!GlobalThreadSafe) {
            GlobalThreadSafe = new TThreadSafe;
            FOwnThreadSafe = true;
        }
        AddModule(Node, "A", ModuleA());
        AddModule(Node, "B", ModuleB());
        Engine = std::make_unique<TThreadedScript>();
        ASSERT_TRUE(Engine->LoadFromNode(&Node));
        ASSERT_TRUE(Engine->Compile()) << TScriptEngine::GetLastError();
        Frame = std::make_unique<TFrameEditScripts>();
        Frame->resize(900, 520);
        Frame->show();
        Frame->SetScriptEngine(Engine.get());
        Frame->LoadScripts(false);
        // Clearing last keeps the change codes raised by loading out of the test bodies' checks.
        Node.Codes.clear();
    }

    void TearDown() override
    {
        // Nothing may stay held: release, then let the timer thread finish.
        Engine->DebugPaused = false;
        // The frame is bound to the engine, so it goes first and never points at a destroyed
        // engine.
        Frame.reset();
        Engine->TimerThread()->Clear();
        Engine.reset();
        if (FOwnThreadSafe) {
            delete GlobalThreadSafe;
            GlobalThreadSafe = nullptr;
        }
    }

    // WaitHeld returns SpinUntil's result for the engine reporting a pause. WaitIdle also needs
    // the timer count at zero, so a one-shot timer that has not started yet still counts as busy.
    bool WaitHeld() { return SpinUntil([&] { return Engine->DebugPaused.load(); }); }
    bool WaitIdle() { return SpinUntil([&] { return !Engine->Running.load() && Engine->TimerCount() == 0; }); }
    // Runs a command once on the engine's timer thread.
    void RunOnTimer(const std::string& command) { ASSERT_GE(Engine->NewTimer(command, 0, 1, false), 0); }
    // Evaluates through the editor's "Evaluate" and returns the text shown.
    std::string Evaluate(const std::string& expression)
    {
        // The recorder queues the expression as the answer to the input box the action opens.
        // Last() is then the box showing the result or the error.
        Dialogs.Enter(QString::fromStdString(expression));
        Frame->ActionEvaluateExecute();
        return Dialogs.Last().Text.toStdString();
    }

    TDialogRecorder Dialogs;
    TRecordingNode Node;
    std::unique_ptr<TThreadedScript> Engine;
    std::unique_ptr<TFrameEditScripts> Frame;

private:
    // True only when SetUp created the global object.
    bool FOwnThreadSafe = false;
};

TEST_F(FrameEditScriptsTest, LoadsOneTabPerModuleWithTheFunctionTree)
{
    EXPECT_EQ(Names(Frame->Pages()), (std::vector<std::string>{"A", "B"}));
    ASSERT_EQ(Frame->TabCount(), 2);
    EXPECT_EQ(Frame->Editor(0)->LinesText(), ModuleA());
    EXPECT_EQ(Frame->Editor(1)->LineCount(), 30);
    EXPECT_FALSE(Frame->Modified());
    // -1 means no breakpoint is set.
    EXPECT_EQ(Frame->BreakPointLine(), -1);
    EXPECT_TRUE(Frame->Timer()->isActive());

    TScriptFunctionTree* tree = Frame->FunctionTree();
    EXPECT_EQ(tree->Script(), Engine->GetScript());
    QTreeWidgetItem* functions = tree->TopItem("Functions");
    ASSERT_NE(functions, nullptr);
    ASSERT_NE(tree->TopItem("Classes"), nullptr);
    ASSERT_NE(tree->TopItem("Variables"), nullptr);
    QTreeWidgetItem* system = nullptr;
    bool builtins = false;
    // The system group is found by its exact caption, and the built-in group by the caption
    // "Standard".
    for (int i = 0; i < functions->childCount(); ++i) {
        if (functions->child(i)->text(0) == "Orlix - System")
            system = functions->child(i);
        builtins = builtins || functions->child(i)->text(0) == "Standard";
    }
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(builtins);
    EXPECT_TRUE(system->isExpanded());
    bool sleep = false;
    for (int i = 0; i < system->childCount(); ++i)
        sleep = sleep || system->child(i)->text(0) == "procedure Sleep(Delay: integer)";
    EXPECT_TRUE(sleep);

    // Unbound: the frame's own engine, no tabs, no timer.
    Frame->SetScriptEngine(nullptr);
    // After unbinding, the frame falls back to its own engine, and the function tree follows it.
    EXPECT_EQ(Frame->ScriptEngine(), Frame->OwnEngine());
    EXPECT_EQ(Frame->TabCount(), 0);
    EXPECT_FALSE(Frame->Timer()->isActive());
    EXPECT_EQ(Frame->FunctionTree()->Script(), Frame->OwnEngine()->GetScript());
}

TEST_F(FrameEditScriptsTest, EditMarksModifiedDropsTheCodeAndRunCompilesFirst)
{
    // The compiled code is stored first, so the check below can show that an edit clears it.
    Engine->SaveILCode();
    ASSERT_TRUE(Engine->Compile());
    ASSERT_FALSE(Bytes(Engine->ILCodeVar()).empty());

    std::vector<std::string> lines = ModuleA();
    lines[7] = "int Answer() { Last = 42; return 42; }";
    Frame->Editor(0)->SetLinesText(lines); // a change like typing
    EXPECT_TRUE(Frame->Modified());
    EXPECT_FALSE(Engine->Compiled.load());
    EXPECT_TRUE(Engine->ILCode().empty());
    EXPECT_TRUE(Engine->ILCodeVar()->Undefined());
    EXPECT_NE(std::find(Node.Codes.begin(), Node.Codes.end(), ccEditPending), Node.Codes.end());
    // Not compiled: a call is refused until the editor compiles.
    EXPECT_FALSE(Engine->Run("Answer"));

    Frame->CommandBox()->setText("Answer");
    // The command compiles the edited text before running it. Afterwards nothing is modified,
    // module A's stored text equals the joined lines, and no box was shown.
    Frame->ActionExecuteExecute();
    EXPECT_FALSE(Frame->Modified());
    EXPECT_TRUE(Engine->Compiled.load());
    EXPECT_EQ(Engine->GetVariable("Last").ToInt32(), 42);
    EXPECT_EQ(Bytes(Node.Items(0)), Join(lines));
    EXPECT_FALSE(Bytes(Engine->ILCodeVar()).empty());
    EXPECT_EQ(Dialogs.Count(), 0);

    // Saved text reads back as the same lines.
    Frame->LoadScripts(false);
    EXPECT_EQ(Frame->Editor(0)->LinesText(), lines);
}

TEST_F(FrameEditScriptsTest, CompileErrorShowsTheModuleLineAndMessage)
{
    std::vector<std::string> lines = ModuleB();
    lines[2] = "  Mark(1) +;";
    Frame->Editor(1)->SetLinesText(lines);
    Frame->Pages()->setCurrentIndex(0);

    EXPECT_FALSE(Frame->Compile());
    ASSERT_EQ(Dialogs.Count(), 1);
    EXPECT_EQ(Dialogs.Last().Caption, "Error");
    EXPECT_TRUE(Dialogs.Last().Text.contains("[B:3:")) << Dialogs.Last().Text.toStdString();
    EXPECT_EQ(Frame->Pages()->currentIndex(), 1);
    // The caret goes to the error's line and to the column the engine reports.
    EXPECT_EQ(Frame->Editor(1)->CaretLine(), 3);
    EXPECT_EQ(Frame->Editor(1)->CaretColumn(), Engine->ErrorColumn);
    EXPECT_EQ(Bytes(Engine->ILCodeVar()), "");
    EXPECT_FALSE(Engine->Compiled.load());
}

TEST_F(FrameEditScriptsTest, CommandsReportTheirFailures)
{
    // Work(2) ends with Mark(100), so Last is 100.
    EXPECT_TRUE(Frame->RunCommand("Work(2)"));
    EXPECT_EQ(Dialogs.Count(), 0);
    EXPECT_EQ(Engine->GetVariable("Last").ToInt32(), 100);

    EXPECT_FALSE(Frame->RunCommand("Boom"));
    ASSERT_EQ(Dialogs.Count(), 1);
    EXPECT_EQ(Dialogs.Last().Caption, "Error");
    // The error box shows exactly the string the script threw.
    EXPECT_EQ(Dialogs.Last().Text, "bad thing");

    // Enter in the command box runs it.
    Frame->CommandBox()->setText("Mark 7");
    // Emitting returnPressed stands for the Enter key. "Mark 7" sets Last to 7.
    QMetaObject::invokeMethod(Frame->CommandBox(), "returnPressed");
    EXPECT_EQ(Engine->GetVariable("Last").ToInt32(), 7);
}

TEST_F(FrameEditScriptsTest, AddDeleteRenameAndMoveModules)
{
    // Add: a new empty module at the end.
    Dialogs.Enter("C");
    Frame->ActionInsertExecute();
    EXPECT_EQ(Names(Frame->Pages()), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(Engine->ModuleCount(), 3);
    EXPECT_FALSE(Engine->Compiled.load());
    // Cancelled or reserved names change nothing.
    Dialogs.Cancel();
    Frame->ActionInsertExecute();
    // The name "ILCode" is refused with an "Input Error" box, and no tab is added.
    Dialogs.Enter("ILCode");
    Frame->ActionInsertExecute();
    EXPECT_EQ(Dialogs.Last().Caption, "Input Error");
    EXPECT_EQ(Frame->TabCount(), 3);

    // Rename the active tab; cancelling keeps the name; the engine is not touched.
    ASSERT_TRUE(Frame->Compile());
    Frame->Pages()->setCurrentIndex(2);
    Dialogs.Cancel();
    Frame->ActionRenameExecute();
    EXPECT_EQ(Names(Frame->Pages())[2], "C");
    Dialogs.Enter("Extra");
    Frame->ActionRenameExecute();
    // The rename box is prefilled with the tab's current name.
    EXPECT_EQ(Dialogs.Last().Prompt, "Enter unit name");
    EXPECT_EQ(Dialogs.Last().Text, "C");
    EXPECT_EQ(Names(Frame->Pages()), (std::vector<std::string>{"A", "B", "Extra"}));
    EXPECT_TRUE(Engine->Compiled.load());

    // Move A to index 1: B, A, Extra.
    Frame->Pages()->setCurrentIndex(0);
    Dialogs.Enter("1");
    Frame->ActionMoveExecute();
    EXPECT_EQ(Names(Frame->Pages()), (std::vector<std::string>{"B", "A", "Extra"}));
    // The node also holds ILCode, which has no tab. Only the modules are reordered, and ILCode
    // keeps its place before Extra.
    EXPECT_EQ(ChildNames(Node), (std::vector<std::string>{"B", "A", "ILCode", "Extra"}));
    EXPECT_EQ(Engine->ModuleName(1), "A");
    // Outside the modules: nothing.
    Dialogs.Enter("3");
    Frame->ActionMoveExecute();
    Dialogs.Enter("-1");
    Frame->ActionMoveExecute();
    EXPECT_EQ(Names(Frame->Pages()), (std::vector<std::string>{"B", "A", "Extra"}));

    // Delete: an unknown name does nothing; a module goes with its functions.
    Dialogs.Enter("Nope");
    Frame->ActionDeleteExecute();
    EXPECT_EQ(Frame->TabCount(), 3);
    ASSERT_TRUE(Frame->Compile());
    Engine->SaveILCode(); // stored code made with module A present
    Dialogs.Enter("A");
    Frame->ActionDeleteExecute();
    EXPECT_EQ(Names(Frame->Pages()), (std::vector<std::string>{"B", "Extra"}));
    EXPECT_EQ(ChildNames(Node), (std::vector<std::string>{"B", "ILCode", "Extra"}));
    // The stored code went with the old module list: B no longer finds Mark.
    EXPECT_FALSE(Frame->Compile());
    EXPECT_TRUE(Dialogs.Last().Text.contains("Mark")) << Dialogs.Last().Text.toStdString();
}

TEST_F(FrameEditScriptsTest, ModuleListNeedsAScriptNode)
{
    Frame->SetScriptEngine(nullptr);
    // Without a script node, a module added straight to the frame's own engine is shown read-only.
    // Insert and Delete then open no box and change nothing.
    Frame->OwnEngine()->AddModule("Loose", {"int X = 1;"});
    Frame->LoadScripts(true);
    ASSERT_EQ(Frame->TabCount(), 1);
    EXPECT_TRUE(Frame->Editor(0)->isReadOnly());
    Frame->ActionInsertExecute();
    Frame->ActionDeleteExecute();
    EXPECT_EQ(Dialogs.Count(), 0);
    EXPECT_EQ(Frame->TabCount(), 1);
}

TEST_F(FrameEditScriptsTest, BreakpointStepOverSingleStepAndContinueOnTheTimerThread)
{
    Frame->SetBreakPoint(1, 5);
    EXPECT_EQ(Frame->BreakPointLine(), 25);
    EXPECT_EQ(Frame->Pages()->currentIndex(), 1);
    EXPECT_EQ(Frame->Editor(1)->ActiveLine(), 5);
    EXPECT_EQ(Frame->Editor(0)->ActiveLine(), -1);

    RunOnTimer("Work 3");
    ASSERT_TRUE(WaitHeld());
    EXPECT_TRUE(Engine->Running.load());
    // Held before line 5: the locals and the globals as they are now.
    EXPECT_EQ(Evaluate("a + b"), "13");
    EXPECT_EQ(Evaluate("Hits"), "1");
    // A result box carries the application caption, while an error box is captioned "Error".
    EXPECT_EQ(Dialogs.Last().Caption, ApplicationCaption());
    // The frame's timer handler is called directly. The LED shows yellow while a script is held.
    Frame->TimerTimer();
    EXPECT_EQ(Frame->RunningLed()->Color(), QColor(Qt::yellow));

    // Step over line 5 (its call runs through) to line 8 past a blank and a comment line.
    Frame->ActionStepOverExecute();
    ASSERT_TRUE(SpinUntil([&] { return Engine->DebugPaused.load() && Frame->BreakPointLine() == 28; }));
    ASSERT_TRUE(SpinUntil([&] { return Frame->Editor(1)->ActiveLine() == 8; }));
    EXPECT_FALSE(Frame->StepOverRequested());
    EXPECT_EQ(Evaluate("Hits"), "2");
    EXPECT_EQ(Evaluate("Last"), "7");

    // Single step goes into the called function, in the other module.
    Frame->ActionSingleStepExecute();
    ASSERT_TRUE(SpinUntil([&] { return Engine->DebugPaused.load() && Frame->BreakPointLine() == 4; }));
    ASSERT_TRUE(SpinUntil([&] { return Frame->Pages()->currentIndex() == 0; }));
    EXPECT_EQ(Frame->Editor(0)->ActiveLine(), 4);
    EXPECT_EQ(Frame->Editor(1)->ActiveLine(), -1);

    // Continue: line 4 is not reached again in this call.
    Frame->ActionRunExecute();
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(Engine->DebugPaused.load());
    EXPECT_EQ(Engine->GetVariable("Hits").ToInt32(), 3);
    // Mark(100) ran to its end and Work finished: Hits went from 2 to 3, and Last is 100.
    EXPECT_EQ(Engine->GetVariable("Last").ToInt32(), 100);

    // Stepping requests only count while a script is held.
    Frame->ActionSingleStepExecute();
    Frame->ActionStepOverExecute();
    EXPECT_FALSE(Frame->SingleStepRequested());
    EXPECT_FALSE(Frame->StepOverRequested());

    // Continue runs to the next time the line (now line 4 of A) is reached.
    RunOnTimer("Mark 5");
    ASSERT_TRUE(WaitHeld());
    EXPECT_EQ(Evaluate("Hits"), "3");
    Frame->ActionDeleteBreakPointExecute();
    EXPECT_EQ(Frame->BreakPointLine(), -1);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Engine->GetVariable("Hits").ToInt32(), 4);
}

struct TStepOverCase {
    // Comment and blank lines inserted between the held line and the next code line.
    int CommentLines; // between the held line and the next code line
    // Whether the step over is expected to stop on that next code line.
    bool Holds;
};

// gtest uses this to print a case in failure messages, for example "13 holds".
void PrintTo(const TStepOverCase& c, std::ostream* os)
{
    *os << c.CommentLines << (c.Holds ? " holds" : " runs on");
}

class FrameEditScriptsStepOver : public FrameEditScriptsTest,
                                 public ::testing::WithParamInterface<TStepOverCase> {};

TEST_P(FrameEditScriptsStepOver, HoldsOnlyWithinFifteenLines)
{
    // Module A keeps its first seven lines (B calls Mark); Far starts at line 8.
    std::vector<std::string> lines = ModuleA();
    lines.resize(7);
    lines.push_back("int Far() {");
    lines.push_back("  int x = 1;");
    for (int i = 0; i < GetParam().CommentLines; ++i)
        lines.push_back(i % 2 ? "" : "  // note");
    lines.push_back("  x = x + 1;"); // the next code line
    lines.push_back("  return x;");
    lines.push_back("}");
    Frame->Editor(0)->SetLinesText(lines);
    ASSERT_TRUE(Frame->Compile());

    Frame->SetBreakPoint(0, 9);
    RunOnTimer("Far");
    ASSERT_TRUE(WaitHeld());
    Frame->ActionStepOverExecute();
    const int next = 10 + GetParam().CommentLines;
    if (GetParam().Holds) {
        // The script thread leaves the held line on its own time: until it
        // does, the frame still shows the script held at line 9.
        ASSERT_TRUE(SpinUntil([&] { return Engine->DebugPaused.load() && Frame->BreakPointLine() == next; }))
            << "held at line " << Frame->BreakPointLine();
        Frame->ActionRunExecute();
    } else {
        ASSERT_TRUE(WaitIdle());
        EXPECT_FALSE(Engine->DebugPaused.load());
        // When the step runs on without stopping, the request stays set.
        EXPECT_TRUE(Frame->StepOverRequested());
    }
    ASSERT_TRUE(WaitIdle());
}

TEST_F(FrameEditScriptsTest, StepOverPassesTheLinesOfACalledFunctionBelow)
{
    std::vector<std::string> lines = ModuleA();
    lines.resize(7);
    lines.push_back("int Far() {");        // 8
    lines.push_back("  int x = Near();");  // 9: held
    lines.push_back("  return x;");        // 10: the step ends here
    lines.push_back("}");                  // 11
    lines.push_back("int Near() {");       // 12
    lines.push_back("  int y = 5;");       // 13: runs first, but code lies between
    lines.push_back("  return y;");        // 14
    lines.push_back("}");
    Frame->Editor(0)->SetLinesText(lines);
    ASSERT_TRUE(Frame->Compile());

    Frame->SetBreakPoint(0, 9);
    RunOnTimer("Far");
    ASSERT_TRUE(WaitHeld());
    Frame->ActionStepOverExecute();
    ASSERT_TRUE(SpinUntil([&] { return Engine->DebugPaused.load() && Frame->BreakPointLine() == 10; }))
        << "held at line " << Frame->BreakPointLine();
    EXPECT_EQ(Evaluate("x"), "5");
    Frame->ActionRunExecute();
    ASSERT_TRUE(WaitIdle());
}

// Test names read, for example, "Gap0Holds" and "Gap14RunsOn".
INSTANTIATE_TEST_SUITE_P(Gaps, FrameEditScriptsStepOver,
                         ::testing::Values(TStepOverCase{0, true}, TStepOverCase{2, true},
                                           TStepOverCase{13, true}, TStepOverCase{14, false}),
                         [](const ::testing::TestParamInfo<TStepOverCase>& info) {
                             return "Gap" + std::to_string(info.param.CommentLines) +
                                    (info.param.Holds ? "Holds" : "RunsOn");
                         });

TEST_F(FrameEditScriptsTest, ScriptHeldOnTheMainThreadKeepsTheWindowResponsive)
{
    Frame->SetBreakPoint(1, 5);
    int shownLine = -1;
    std::string evaluated;
    bool compileRefused = false;
    QTimer poll;
    poll.setInterval(10);
    // The poll fires only while the held script keeps the command waiting, which shows the main
    // thread still handles timers. It stops itself on the first held tick, so it acts once and
    // then lets the script go.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!Engine->DebugPaused.load())
            return;
        poll.stop();
        shownLine = Frame->Editor(1)->ActiveLine();
        evaluated = Evaluate("b");
        // The held script's engine is not recompiled under it.
        compileRefused = !Frame->Compile();
        Frame->ActionRunExecute();
    });
    poll.start();
    Frame->CommandBox()->setText("Work 3");
    // This returns only after the script has finished, so the values the poll collected are ready
    // to check. b is 7 for n = 3, and Hits is 3.
    Frame->ActionExecuteExecute();
    EXPECT_EQ(shownLine, 5);
    EXPECT_EQ(evaluated, "7");
    EXPECT_TRUE(compileRefused);
    EXPECT_EQ(Engine->GetVariable("Hits").ToInt32(), 3);
    EXPECT_FALSE(Engine->Running.load());
}

TEST_F(FrameEditScriptsTest, EditWhileHeldOnAnotherThreadDoesNotWaitForTheScript)
{
    Engine->SaveILCode();
    ASSERT_TRUE(Engine->Compile());
    Frame->SetBreakPoint(1, 5);
    RunOnTimer("Work 3");
    ASSERT_TRUE(WaitHeld());

    // The edit is made while the timer thread is held inside module B.
    Frame->Editor(0)->insert("// edited\n"); // returns although the script holds the lock
    EXPECT_TRUE(Frame->Modified());
    EXPECT_FALSE(Engine->Compiled.load());

    Frame->ActionRunExecute();
    ASSERT_TRUE(WaitIdle());
    Frame->TimerTimer();
    // After the script ends and the timer ticks, the stored compiled code is undefined and the
    // engine's code is empty.
    EXPECT_TRUE(Engine->ILCodeVar()->Undefined());
    EXPECT_TRUE(Engine->ILCode().empty());
}

TEST_F(FrameEditScriptsTest, HeldScriptGoesOnWhenStoppedSavedOrUnbound)
{
    Frame->SetBreakPoint(1, 5);
    RunOnTimer("Work 3");
    ASSERT_TRUE(WaitHeld());
    Engine->Terminate(true);
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(Engine->DebugPaused.load());
    EXPECT_EQ(Engine->GetVariable("Hits").ToInt32(), 1);

    // Saving removes the breakpoint first, so the script finishes.
    Frame->SetBreakPoint(1, 5);
    RunOnTimer("Work 3");
    ASSERT_TRUE(WaitHeld());
    Frame->SaveScripts();
    EXPECT_EQ(Frame->BreakPointLine(), -1);
    ASSERT_TRUE(WaitIdle());
    // The saved run finishes all three Mark calls: 1 + 3 = 4.
    EXPECT_EQ(Engine->GetVariable("Hits").ToInt32(), 4);

    // Unbinding lets go of a held script and removes the hook.
    Frame->SetBreakPoint(1, 5);
    RunOnTimer("Work 3");
    ASSERT_TRUE(WaitHeld());
    Frame->SetScriptEngine(nullptr);
    ASSERT_TRUE(WaitIdle());
    // The held run finishes: 4 + 3 = 7. The next run is not held, because the hook is gone.
    EXPECT_EQ(Engine->GetVariable("Hits").ToInt32(), 7);
    RunOnTimer("Work 3");
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(Engine->DebugPaused.load());
}

TEST_F(FrameEditScriptsTest, EvaluateShowsValuesAndErrors)
{
    // The fixture's fresh compile leaves Hits at 0.
    EXPECT_EQ(Evaluate("Hits + 40"), "40");
    // In a list, strings are shown without quotes.
    EXPECT_EQ(Evaluate("[1, \"x\"]"), "[1, x]");
    Evaluate("Hits +");
    EXPECT_EQ(Dialogs.Last().Caption, "Error");

    // An empty expression does nothing.
    const int asked = Dialogs.Count();
    Dialogs.Enter("");
    Frame->ActionEvaluateExecute();
    // Only the input box is counted; no result box follows an empty answer.
    EXPECT_EQ(Dialogs.Count(), asked + 1);
    EXPECT_TRUE(Dialogs.Last().IsInput);
    EXPECT_EQ(Dialogs.Last().Caption, "Evaluate");
    EXPECT_EQ(Dialogs.Last().Prompt, "Enter expression");
}

TEST_F(FrameEditScriptsTest, BreakpointOnALineOutsideTheModuleIsNone)
{
    Frame->SetBreakPoint(0, 21);
    EXPECT_EQ(Frame->BreakPointLine(), -1);
    Frame->SetBreakPoint(1, 30);
    EXPECT_EQ(Frame->BreakPointLine(), 50);
    Frame->Pages()->setCurrentIndex(0);
    Frame->Editor(0)->SetCaretPos(1, 4);
    // The breakpoint goes to the caret line of the current tab, and the marked line moves from B
    // to A.
    Frame->ActionSetBreakPointExecute();
    EXPECT_EQ(Frame->BreakPointLine(), 4);
    EXPECT_EQ(Frame->Editor(1)->ActiveLine(), -1);
    EXPECT_EQ(Frame->Editor(0)->ActiveLine(), 4);
}

TEST_F(FrameEditScriptsTest, Screenshot)
{
    const QByteArray dir = qgetenv("KESTRUNE_SCREENSHOT_DIR");
    // The test is skipped unless the screenshot directory is set in the environment.
    if (dir.isEmpty())
        GTEST_SKIP() << "KESTRUNE_SCREENSHOT_DIR not set";
    Frame->CommandBox()->setText("Work 3");
    Frame->SetBreakPoint(1, 5);
    RunOnTimer("Work 3");
    ASSERT_TRUE(WaitHeld());
    ASSERT_TRUE(SpinUntil([&] { return Frame->Editor(1)->ActiveLine() == 5; }));
    // Running the timer handler and the event loop lets the LED and the editor paint before the
    // grab.
    Frame->TimerTimer();
    QApplication::processEvents();
    EXPECT_TRUE(Frame->grab().save(QString::fromLocal8Bit(dir) + "/script-editor.png"));
    Frame->ActionRunExecute();
    ASSERT_TRUE(WaitIdle());
}

} // namespace
