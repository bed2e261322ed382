// The demo engine database with a function whose expression is a flat chain
// of 80,000 terms added to its Engine script: the module's database scripts
// load and compile as after a Read (from the source, then from the stored
// code the editor writes), and the function runs.
#include "modules/ThreadedScript.h"
#include "modules/DbScriptEngine.h"
#include "modules/Ecu.h"

#include "tree/DbNode.h"
#include "tree/DbVar.h"
#include "tree/ProgramFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kTerms = 80000;

std::string ChainFunction()
{
    std::string text = "int LongChain() { return 0";
    for (int k = 1; k < kTerms; ++k)
        text += "+1";
    return text + "; }";
}

int ModuleIndex(const TScriptEngine& engine, const std::string& name)
{
    for (int i = 0; i < engine.ModuleCount(); ++i)
        if (engine.ModuleName(i) == name)
            return i;
    return -1;
}

} // namespace

TEST(LongScriptInDatabase, DemoEngineDatabaseWithAnOperatorChain)
{
    const char* bin = std::getenv("KESTRUNE_BIN_DIR");
    ASSERT_TRUE(bin && *bin) << "KESTRUNE_BIN_DIR names the folder of the demo installation";
    SetProgramFolder(QString::fromStdString(bin));
    TECU module;
    ASSERT_TRUE(module.LoadDatabase("CA12-ENGINE_A", false)) << module.ErrorText();
    TDbNode* scripts = module.Find("SCRIPTS", false);
    ASSERT_NE(scripts, nullptr);

    // The editor's road: the module text changed, then its stored code saved.
    TDbScriptEngine editor;
    ASSERT_TRUE(editor.LoadFromNode(scripts));
    const int engineModule = ModuleIndex(editor, "Engine");
    ASSERT_GE(engineModule, 0);
    std::vector<std::string> lines;
    ASSERT_TRUE(editor.GetModuleText(engineModule, lines));
    lines.push_back(ChainFunction());
    ASSERT_TRUE(editor.SetModuleText(engineModule, lines));
    editor.ClearILCode();

    ASSERT_TRUE(module.LoadScripts(nullptr, scripts)) << module.ErrorText();
    cscript::Variant result;
    ASSERT_TRUE(module.DbScript->Call("LongChain", result)) << TScriptEngine::GetLastError();
    EXPECT_EQ(result.ToInt32(), kTerms - 1);

    // The editor compiles with the module's own engine, which knows the
    // functions the scripts call.
    ASSERT_TRUE(module.DbScript->LoadFromNode(scripts));
    ASSERT_TRUE(module.DbScript->SaveILCode()) << TScriptEngine::GetLastError();
    ASSERT_NE(module.DbScript->ILCodeVar(), nullptr);
    EXPECT_GT(module.DbScript->ILCodeVar()->Size(), 0);
    ASSERT_TRUE(module.LoadScripts(nullptr, scripts)) << module.ErrorText();
    result = cscript::Variant();
    ASSERT_TRUE(module.DbScript->Call("LongChain", result)) << TScriptEngine::GetLastError();
    EXPECT_EQ(result.ToInt32(), kTerms - 1);
}
