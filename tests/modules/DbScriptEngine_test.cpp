// Engines loaded from tree nodes: module variables, the stored code in
// "ILCode", module texts written back by the editor, and damaged stores.
#include "modules/ScriptVar.h"
#include "modules/DbScriptEngine.h"
#include "modules/ThreadedScript.h"

#include "tree/DbNode.h"
#include "tree/DbVar.h"
#include "tree/DbVarCipher.h"
#include "tree/KeySettings.h"

#include <gtest/gtest.h>

#include <memory>

using cscript::Variant;

namespace {

// Returns a variable's stored bytes as a string, so tests can compare a store byte for byte,
// including bytes that are not text; a null or undefined variable gives an empty string.
std::string Bytes(TDbVar* var)
{
    if (!var || var->Undefined())
        return std::string();
    return std::string(reinterpret_cast<const char*>(var->Data()), static_cast<std::size_t>(var->Size()));
}

// Returns the first direct child of the given name that is a variable, or null; a plain node of
// the same name is passed over.
TDbVar* Child(TDbNode& node, const std::string& name)
{
    for (int i = 0; i < node.Count(); ++i)
        if (node.Items(i)->Name() == name && node.Items(i)->Kind() == TDbNode::KindVar)
            return static_cast<TDbVar*>(node.Items(i));
    return nullptr;
}

TEST(DbScriptEngine, LoadsModulesInChildOrderAndCreatesILCode)
{
    // The plain NOTE child between the scripts is not counted as a module, so the two scripts
    // become modules 0 and 1 in child order.
    TDbNode node("SCRIPTS");
    AddScript(node, "A", "int A() { return 1; }\r\nint A2() { return 2; }\r\n");
    node.AddNode("NOTE", "plain children are not modules");
    AddScript(node, "B", "int B() {\r\n  return A() + A2();\r\n}");
    TDbScriptEngine engine;
    ASSERT_TRUE(engine.LoadFromNode(&node));
    EXPECT_EQ(engine.ModuleCount(), 2);
    EXPECT_EQ(engine.ModuleName(0), "A");
    EXPECT_EQ(engine.ModuleLines(0), 2); // the final line end adds no line
    EXPECT_EQ(engine.ModuleLines(1), 3);
    EXPECT_EQ(engine.GetScript()->Lines().back(), "{}");
    // Module A's 2 lines plus module B's 3 lines plus the closing "{}" gives 6; later tests show
    // "{}" is appended only when every module loaded.
    EXPECT_EQ(engine.GetScript()->Lines().size(), 6u);

    // Loading adds an ILCode child of type UINT8 that stays undefined until code is saved, so this
    // first compile works from the source.
    TDbVar* il = Child(node, "ILCode");
    ASSERT_NE(il, nullptr);
    EXPECT_EQ(engine.ILCodeVar(), il);
    EXPECT_EQ(il->Type(), "UINT8");
    EXPECT_TRUE(il->Undefined());
    ASSERT_TRUE(engine.Compile()) << TScriptEngine::GetLastError();
    Variant r;
    ASSERT_TRUE(engine.Call("B", r));
    EXPECT_EQ(r.ToInt32(), 3);

    // A null node makes the load fail and also drops the node the engine held.
    EXPECT_FALSE(engine.LoadFromNode(nullptr));
    EXPECT_EQ(engine.Node(), nullptr);
}

TEST(DbScriptEngine, StoredCodeRunsEvenWhenTheSourceIsDamaged)
{
    TDbNode node("SCRIPTS");
    TDbVar* a = AddScript(node, "A", "int Answer() { return 42; }\r\n");
    AddScript(node, "B", "int Twice() { return Answer() * 2; }\r\n");
    TDbScriptEngine engine;
    ASSERT_TRUE(engine.LoadFromNode(&node));
    // Saving the code leaves Compiled false, so a compile is still needed before calls.
    engine.SaveILCode();
    EXPECT_FALSE(engine.Compiled.load());
    EXPECT_FALSE(Child(node, "ILCode")->Undefined());

    AddScript(node, "unused", ""); // a late empty module changes nothing below
    a->SetByte(0, '#');          // the source no longer compiles
    // The reload keeps the saved ILCode, so the compile below succeeds although module A is
    // broken: Answer gives 42 and Twice gives 84.
    ASSERT_TRUE(engine.LoadFromNode(&node));
    ASSERT_TRUE(engine.Compile()) << TScriptEngine::GetLastError();
    Variant r;
    ASSERT_TRUE(engine.Call("Twice", r));
    EXPECT_EQ(r.ToInt32(), 84);

    // Without the stored code the damaged source is what compiles.
    engine.ClearILCode();
    // With ILCode undefined, the broken source is compiled, and ErrorModule points at module 0,
    // which is A.
    EXPECT_TRUE(Child(node, "ILCode")->Undefined());
    ASSERT_TRUE(engine.LoadFromNode(&node));
    EXPECT_FALSE(engine.Compile());
    EXPECT_EQ(engine.ErrorModule, 0);
}

TEST(DbScriptEngine, SaveILCodeWithACompileErrorLeavesItEmpty)
{
    TDbNode node("SCRIPTS");
    AddScript(node, "A", "int Broken( { }\r\n");
    TDbScriptEngine engine;
    ASSERT_TRUE(engine.LoadFromNode(&node));
    // A compile error means nothing is stored: the engine's code is empty and ILCode reads back as
    // no bytes.
    engine.SaveILCode();
    EXPECT_TRUE(engine.ILCode().empty());
    EXPECT_EQ(Bytes(Child(node, "ILCode")), "");
    EXPECT_FALSE(engine.Compile());
    // The error names the module and its line as " [A:1:".
    EXPECT_NE(TScriptEngine::GetLastError().find(" [A:1:"), std::string::npos) << TScriptEngine::GetLastError();
}

TEST(DbScriptEngine, ModuleTextRoundTrip)
{
    TDbNode node("SCRIPTS");
    AddScript(node, "A", "int A() { return 1; }\r\n");
    TDbScriptEngine engine;
    ASSERT_TRUE(engine.LoadFromNode(&node));
    ASSERT_TRUE(engine.Compile());
    const std::vector<std::string> lines = {"// caf\xE9", "int A() { return 2; }", ""};
    // Each line is written with its own CRLF, the last one too. That is why the trailing empty
    // line gives the closing "\r\n\r\n" and comes back as a third line. Byte 0xE9 is stored as
    // given.
    ASSERT_TRUE(engine.SetModuleText(0, lines));
    EXPECT_FALSE(engine.Compiled.load());
    EXPECT_EQ(engine.ModuleLines(0), 3);
    EXPECT_EQ(Bytes(Child(node, "A")), "// caf\xE9\r\nint A() { return 2; }\r\n\r\n");
    std::vector<std::string> back;
    ASSERT_TRUE(engine.GetModuleText(0, back));
    EXPECT_EQ(back, lines);
    // An index past the last module is refused.
    EXPECT_FALSE(engine.SetModuleText(5, lines));

    // The saved code follows the new text.
    engine.SaveILCode();
    ASSERT_TRUE(engine.LoadFromNode(&node));
    ASSERT_TRUE(engine.Compile());
    Variant r;
    ASSERT_TRUE(engine.Call("A", r));
    EXPECT_EQ(r.ToInt32(), 2);
}

TEST(DbScriptEngine, SixtyFifthModuleFailsTheLoad)
{
    TDbNode node("SCRIPTS");
    for (int i = 0; i < 65; ++i)
        AddScript(node, "M" + std::to_string(i), "int F" + std::to_string(i) + "() { return " + std::to_string(i) + "; }\r\n");
    TDbScriptEngine engine;
    // The load still reports true, but it keeps only the first 64 modules. The refusal shows up as
    // AllLoaded false, no closing "{}" line and a failed compile naming M64.
    ASSERT_TRUE(engine.LoadFromNode(&node));
    EXPECT_EQ(engine.ModuleCount(), 64);
    EXPECT_FALSE(engine.AllLoaded());
    EXPECT_NE(engine.GetScript()->Lines().back(), "{}");
    EXPECT_FALSE(engine.Compile());
    EXPECT_EQ(TScriptEngine::GetLastError(), "Too many modules: M64 is not loaded");
}

TEST(DbScriptEngine, UnreadableModuleStopsTheLoadAndIsNeverOverwritten)
{
    TDbNode node("SCRIPTS");
    AddScript(node, "A", "int A() { return 1; }\r\n");
    TDbVar* hidden = AddScript(node, "Hidden", std::string("EF1.\x01\x02\x03", 7));
    AddScript(node, "C", "int C() { return 3; }\r\n");
    TDbScriptEngine engine;
    // The module that cannot be read still takes index 1, and loading stops there, so C is never
    // added.
    ASSERT_TRUE(engine.LoadFromNode(&node)); // still true: the compile reports it
    EXPECT_FALSE(engine.AllLoaded());
    EXPECT_EQ(engine.ModuleCount(), 2); // C is skipped
    EXPECT_NE(engine.GetScript()->Lines().back(), "{}");
    std::vector<std::string> lines;
    EXPECT_FALSE(engine.GetModuleText(1, lines));
    // Reading or writing the unreadable module is refused. The checks below show its bytes stay as
    // stored even through SaveILCode.
    EXPECT_FALSE(engine.SetModuleText(1, {"int H() { return 0; }"}));
    EXPECT_EQ(Bytes(hidden), std::string("EF1.\x01\x02\x03", 7));
    engine.SaveILCode();
    EXPECT_EQ(Bytes(hidden), std::string("EF1.\x01\x02\x03", 7));
    EXPECT_TRUE(engine.ILCode().empty()); // no code without every module
    EXPECT_EQ(TScriptEngine::GetLastError(), "Module Hidden cannot be read");
}

TEST(DbScriptEngine, PlainAndEncipheredStoresGiveTheSameSource)
{
    const std::string a = "int A() { return 1; }\r\n// caf\xE9\r\n";
    const std::string b = "int B() {\r\n  return A() + 1;\r\n}\r\n";
    TDbNode plain("PLAIN");
    AddScript(plain, "A", a);
    AddScript(plain, "B", b);
    TDbNode hidden("HIDDEN");
    EncodeVar(*static_cast<TDbVar*>(hidden.Add(new TDbVar("A"))), a);
    EncodeVar(*static_cast<TDbVar*>(hidden.Add(new TDbVar("B"))), b);
    // Makes sure the enciphered store really differs from the plain text, so equal script lines
    // show the deciphering worked.
    ASSERT_NE(Bytes(Child(hidden, "A")).substr(0, 4), a.substr(0, 4));

    TDbScriptEngine one;
    TDbScriptEngine two;
    ASSERT_TRUE(one.LoadFromNode(&plain));
    ASSERT_TRUE(two.LoadFromNode(&hidden));
    EXPECT_EQ(one.GetScript()->Lines(), two.GetScript()->Lines());
    EXPECT_TRUE(two.AllLoaded());
    ASSERT_TRUE(two.Compile()) << TScriptEngine::GetLastError();
    Variant r;
    ASSERT_TRUE(two.Call("B", r));
    EXPECT_EQ(r.ToInt32(), 2);
}

TEST(DbScriptEngine, ModuleEncipheredWithAnotherKeyStopsTheLoad)
{
    TDbNode node("SCRIPTS");
    AddScript(node, "A", "int A() { return 1; }\r\n");
    const Keys::TKey8 key = Keys::ScriptTextKey();
    Keys::TKey8 other = key;
    // Flipping bits of the first byte gives a key that differs from the current one. Foreign is
    // enciphered with it, and the current key is restored before loading, so Foreign cannot be
    // read.
    other[0] ^= 0x5A;
    Keys::SetScriptTextKey(other);
    TDbVar* foreign = static_cast<TDbVar*>(node.Add(new TDbVar("Foreign")));
    EncodeVar(*foreign, std::string("int F() { return 2; }\r\n"));
    Keys::SetScriptTextKey(key);
    const std::string stored = Bytes(foreign);
    AddScript(node, "C", "int C() { return 3; }\r\n");

    TDbScriptEngine engine;
    ASSERT_TRUE(engine.LoadFromNode(&node));
    EXPECT_FALSE(engine.AllLoaded());
    EXPECT_EQ(engine.ModuleCount(), 2);
    EXPECT_FALSE(engine.Compile());
    EXPECT_EQ(TScriptEngine::GetLastError(), "Module Foreign cannot be read");
    EXPECT_FALSE(engine.SetModuleText(1, {"int F() { return 0; }"}));
    // The refused write leaves the foreign bytes exactly as stored.
    EXPECT_EQ(Bytes(foreign), stored);
}

TEST(DbScriptEngine, LoadingResetsTheTimersOfAThreadedEngine)
{
    TDbNode node("SCRIPTS");
    AddScript(node, "A", "void Nothing() { }\r\nvoid Start() { NewTimer(\"Nothing\", 1000); }\r\n");
    TCppScript engine;
    ASSERT_TRUE(engine.LoadFromNode(&node));
    ASSERT_TRUE(engine.Compile()) << TScriptEngine::GetLastError();
    ASSERT_TRUE(engine.Run("Start"));
    EXPECT_EQ(engine.TimerCount(), 1);
    // Reloading into a threaded engine drops the timer that Start created.
    ASSERT_TRUE(engine.LoadFromNode(&node));
    EXPECT_EQ(engine.TimerCount(), 0);
}

TEST(DbScriptEngine, LineSplitting)
{
    struct TCase {
        const char* Text;
        std::vector<std::string> Lines;
    };
    // An empty text gives no lines, and a single final CRLF adds no line, but a second one adds an
    // empty line. A lone LF or a lone CR each end a line as well.
    const TCase cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\n\r\n", {"a", ""}},
        {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TDbScriptEngine::SplitLines(c.Text), c.Lines) << c.Text;
}

} // namespace
