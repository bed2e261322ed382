// The module object's command runner, script loading, engines and lifecycle,
// with real engines running small recording scripts.
#include "modules/Ecu.h"
#include "modules/EcuScript.h"
#include "modules/ScriptList.h"
#include "ScriptVar.h"
#include "TreeText.h"

#include "tree/DbVar.h"
#include "tree/ThreadSafe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

// Every call leaves "Name(args);" in Calls.
const char* const kDbScript = R"(
string Calls = "";
bool ReadBlock(int n) {
  Calls = Calls + "ReadBlock(" + IntToStr(n) + ");";
  if (n == 1) throw "Block 1 failed";
  return true;
}
bool DoClear(variant a, variant b) { Calls = Calls + "DoClear(" + a + "," + b + ");"; return true; }
bool X(variant a, variant b) { Calls = Calls + "X(" + a + "," + b + ");"; return true; }
bool F(variant a) { Calls = Calls + "F(" + a + ");"; return true; }
bool ClearFault(variant a) { Calls = Calls + "ClearFault(" + a + ");"; return true; }
bool Download() { Calls = Calls + "Download();"; return true; }
bool Fails() { return false; }
bool Close() { Calls = Calls + "Close();"; return true; }
)";

const char* const kCfgScript = R"(
string CfgCalls = "";
bool InCfg() { CfgCalls = CfgCalls + "InCfg();"; return true; }
)";

// The database engine with a record of every command text it is given.
class TRecordingScript : public TCppScript {
public:
    bool BeforeRun(const std::string& command) override
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FCommands.push_back(command);
        }
        return TCppScript::BeforeRun(command);
    }
    std::vector<std::string> Commands()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FCommands;
    }
    void Forget()
    {
        std::lock_guard<std::mutex> lock(FLock);
        FCommands.clear();
    }

private:
    std::mutex FLock;
    std::vector<std::string> FCommands;
};

class TEcuRunner : public ::testing::Test {
protected:
    void SetUp() override
    {
        Module = new TECU;
        Module->AddRef();
        Module->Scripts->Delete(1);
        Recorder = new TRecordingScript;
        Recorder->Name = "Db";
        ASSERT_TRUE(Module->Scripts->Add(Recorder, 0));
        Module->DbScript = Recorder;
        TDbNode cfg("SCRIPTS"), db("SCRIPTS");
        AddScript(cfg, "Cfg", kCfgScript);
        AddScript(db, "Db", kDbScript);
        ASSERT_TRUE(Module->LoadScripts(&cfg, &db)) << Module->ErrorText();
        Module->Reindex();
    }
    void TearDown() override
    {
        if (Module)
            Module->Release();
    }

    // Replaces the module's nodes (not through the tree's own Clear, which
    // would reset the engines).
    void SetServices(const std::string& services)
    {
        while (Module->Count() > 0)
            Module->Items(Module->Count() - 1)->Delete();
        AddNodes(*Module, services);
    }

    std::string Calls() { return Module->DbScript->GetVariable("Calls").ToString(); }
    std::string CfgCalls() { return Module->CfgScript->GetVariable("CfgCalls").ToString(); }

    TECU* Module = nullptr;
    TRecordingScript* Recorder = nullptr;
};

} // namespace

TEST_F(TEcuRunner, EveryCommandOfAServiceRunsAndTheLastDecides)
{
    SetServices("<SERVICES><Download><CMD>ReadBlock(1)</CMD><NOTE>x</NOTE><CMD>ReadBlock(2)</CMD></Download>"
                "</SERVICES>");
    EXPECT_TRUE(Module->RunCommand("Download"));
    EXPECT_EQ(Calls(), "ReadBlock(1);ReadBlock(2);");
    EXPECT_EQ(Module->ErrorText(), "Block 1 failed");
    EXPECT_FALSE(Module->ServiceRunning);

    // The other order: the failing command is the last one.
    SetServices("<SERVICES><Download><CMD>ReadBlock(2)</CMD><CMD>ReadBlock(1)</CMD></Download></SERVICES>");
    Module->SetErrorText("");
    EXPECT_FALSE(Module->RunCommand("Download"));
    EXPECT_EQ(Module->ErrorText(), "Block 1 failed");
}

TEST_F(TEcuRunner, ArgumentsReplaceTheFirstStarOnly)
{
    struct TCase {
        const char* Services;
        const char* Command;
        const char* Ran; // the command text the script engine got
    };
    const TCase cases[] = {
        // Found by the NAME child; the arguments go where the "*" was.
        {"<S1><NAME>ClearFault</NAME><CMD>DoClear(*, 0)</CMD></S1>", "ClearFault(3)", "DoClear(3, 0)"},
        {"<S1><NAME>Two</NAME><CMD>X(*,*)</CMD></S1>", "Two(3)", "X(3,*)"},
        // The blank form is never split: no service of that whole name, so the
        // script gets the text as it is.
        {"<S1><NAME>ClearFault</NAME><CMD>DoClear(*, 0)</CMD></S1>", "ClearFault 3", "ClearFault 3"},
        // Text after the ")" stays part of the arguments.
        {"<S1><NAME>G</NAME><CMD>F(*)</CMD></S1>", "G(1)tail", "F(1tail)"},
        // Reached by the element name and by the display name alike.
        {"<DL><NAME>Fetch</NAME><CMD>F(9)</CMD></DL>", "DL", "F(9)"},
        {"<DL><NAME>Fetch</NAME><CMD>F(9)</CMD></DL>", "Fetch", "F(9)"},
        // A command naming another service is run as a script call.
        {"<Download><CMD>Download</CMD></Download>", "Download", "Download"},
    };
    for (const TCase& c : cases) {
        SetServices(std::string("<SERVICES>") + c.Services + "</SERVICES>");
        Recorder->Forget();
        EXPECT_TRUE(Module->RunCommand(c.Command)) << c.Command << ": " << Module->ErrorText();
        EXPECT_EQ(Recorder->Commands(), std::vector<std::string>{c.Ran}) << c.Command;
    }
    // The script sees the arguments as its engine parses them.
    SetServices("<SERVICES><S1><NAME>ClearFault</NAME><CMD>DoClear(*, 0)</CMD></S1></SERVICES>");
    Module->DbScript->SetVariable("Calls", cscript::Variant(std::string()));
    EXPECT_TRUE(Module->RunCommand("ClearFault(3)"));
    EXPECT_EQ(Calls(), "DoClear(3,0);");
}

TEST_F(TEcuRunner, ServiceFailuresAndScriptFallback)
{
    SetServices("<SERVICES><Empty><NAME>Nothing</NAME><COMMAND>F(1)</COMMAND></Empty></SERVICES>");
    EXPECT_FALSE(Module->RunCommand("Empty"));
    EXPECT_EQ(Module->ErrorText(), "Service does not contains commands.");

    // The bare name is also looked up in the whole tree: a variable named
    // like the command is taken as the service.
    SetServices("<SERVICES></SERVICES><DATA><VAR><NAME>F</NAME><TYPE>UINT8</TYPE></VAR></DATA>");
    EXPECT_FALSE(Module->RunCommand("F(1)"));
    EXPECT_EQ(Module->ErrorText(), "Service does not contains commands.");

    // Without "/SERVICES" everything goes to the scripts, up the chain.
    SetServices("<DATA></DATA>");
    EXPECT_TRUE(Module->RunCommand("F(5)"));
    EXPECT_EQ(Calls(), "F(5);");
    EXPECT_TRUE(Module->RunCommand("InCfg"));
    EXPECT_EQ(CfgCalls(), "InCfg();");
    Module->SetErrorText("");
    EXPECT_FALSE(Module->RunCommand("Fails"));
    EXPECT_EQ(Module->ErrorText(), "");
    EXPECT_FALSE(Module->RunCommand("ReadBlock(1)"));
    EXPECT_EQ(Module->ErrorText(), "Block 1 failed");
}

TEST_F(TEcuRunner, CallThreadIndexRule)
{
    SetServices("<SERVICES><Svc><NAME>X</NAME><CMD>F(7)</CMD></Svc></SERVICES>");
    TDbNode extra("SCRIPTS");
    AddScript(extra, "Extra",
              "string Seen = \"\";\nbool X(variant a) { Seen = Seen + \"X\"; return true; }\n"
              "bool Boom() { throw \"boom2\"; }\n");
    Module->Add(extra.Clone())->SetName("THREAD");
    Module->Reindex();
    ASSERT_TRUE(Module->NewThread("/THREAD", "")) << Module->ErrorText();
    ASSERT_EQ(Module->Scripts->Count(), 3);

    EXPECT_FALSE(Module->Call("X", 5));
    EXPECT_EQ(Module->ErrorText(), "Invalid Thread Index");
    EXPECT_FALSE(Module->Call("X", 3));

    // Engine 2 only: the service is not expanded.
    EXPECT_TRUE(Module->Call("X", 2));
    EXPECT_EQ(Module->Scripts->Items(2)->GetVariable("Seen").ToString(), "X");
    EXPECT_EQ(Calls(), "");
    // 0, 1 and -1: the runner, which expands the service.
    for (int index : {-1, 0, 1}) {
        Module->DbScript->SetVariable("Calls", cscript::Variant(std::string()));
        EXPECT_TRUE(Module->Call("X", index));
        EXPECT_EQ(Calls(), "F(7);") << index;
    }
    EXPECT_FALSE(Module->Call("Boom", 2));
    EXPECT_NE(Module->ErrorText().find("boom2"), std::string::npos) << Module->ErrorText();
}

TEST_F(TEcuRunner, NewThreadErrorsAndTheEngineLimit)
{
    EXPECT_FALSE(Module->NewThread("/NOWHERE", ""));
    EXPECT_EQ(Module->ErrorText(), "Scripts not found: /NOWHERE");

    TDbNode extra("SCRIPTS");
    AddScript(extra, "T", "int Runs = 0;\nvoid Start() { Runs = Runs + 1; }\n");
    Module->Add(extra.Clone())->SetName("THREAD");
    Module->Reindex();
    for (int i = 2; i < TScriptList::kMaxEngines; ++i)
        ASSERT_TRUE(Module->NewThread("/THREAD", "Start")) << i << Module->ErrorText();
    EXPECT_EQ(Module->Scripts->Items(7)->GetVariable("Runs").ToInt32(), 1);
    EXPECT_FALSE(Module->NewThread("/THREAD", "Start"));
    EXPECT_EQ(Module->ErrorText(), "Too many script threads");
    EXPECT_EQ(Module->Scripts->Count(), TScriptList::kMaxEngines);

    // A compile error is reported, the engine stays in the list.
    TDbNode bad("SCRIPTS");
    AddScript(bad, "Bad", "int f( {\n");
    Module->Close();
    Module->Add(bad.Clone())->SetName("BAD");
    Module->Reindex();
    EXPECT_FALSE(Module->NewThread("/BAD", ""));
    EXPECT_FALSE(Module->ErrorText().empty());
}

TEST_F(TEcuRunner, CloseKeepsTheModuleEngineAndDropsTheRest)
{
    TDbNode extra("SCRIPTS");
    AddScript(extra, "T", "bool Noop() { return true; }\n");
    Module->Add(extra.Clone())->SetName("THREAD");
    Module->Reindex();
    ASSERT_TRUE(Module->NewThread("/THREAD", ""));
    ASSERT_TRUE(Module->NewThread("/THREAD", ""));
    ASSERT_EQ(Module->Scripts->Count(), 4);
    Module->Opened = true;

    Module->Close();
    EXPECT_EQ(Module->Scripts->Count(), 2);
    EXPECT_FALSE(Module->Opened);
    EXPECT_EQ(Module->DbScriptsNode->Count(), 0);
    EXPECT_EQ(Module->CfgScriptsNode->Count(), 2); // the module and its "ILCode"
    EXPECT_TRUE(Module->CfgScript->Compiled);
    EXPECT_FALSE(Module->DbScript->Compiled);
    // "Close" ran first, while the database engine still had its scripts.
    EXPECT_EQ(Recorder->Commands().back(), "Close");
    EXPECT_TRUE(Module->RunCommand("InCfg"));
}

TEST_F(TEcuRunner, ClearResetsEveryEngineBeforeTheTreeGoes)
{
    TDbNode extra("SCRIPTS");
    AddScript(extra, "T", "bool Noop() { return true; }\n");
    Module->Add(extra.Clone())->SetName("THREAD");
    Module->Reindex();
    ASSERT_TRUE(Module->NewThread("/THREAD", ""));
    Module->Connected = true;
    Module->ConfigNode->AddNode("DB-SEND", "22 F1 90");

    Module->Clear();
    EXPECT_FALSE(Module->Connected);
    EXPECT_EQ(Module->Count(), 0);
    EXPECT_EQ(Module->CfgScriptsNode->Count(), 0);
    EXPECT_EQ(Module->ConfigNode->ReadString("DB-SEND", ""), "22 F1 90");
    for (int i = 0; i < Module->Scripts->Count(); ++i) {
        EXPECT_FALSE(Module->Scripts->Items(i)->Compiled) << i;
        EXPECT_EQ(Module->Scripts->Items(i)->Node(), nullptr) << i;
    }
    // The engine of the cleared tree runs nothing (and reads nothing freed).
    Module->Call("Noop", 2);
}

TEST(TEcuLifecycle, ReleaseDestroysAtZeroAndNamesAreChecked)
{
    static std::atomic<int> destroyed{0};
    struct TProbe : TECU {
        ~TProbe() override { ++destroyed; }
    };
    auto* module = new TProbe;
    EXPECT_EQ(module->AddRef(), 1);
    EXPECT_EQ(module->AddRef(), 2);
    EXPECT_EQ(module->Release(), 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(module->Release(), 0);
    EXPECT_EQ(destroyed, 1);
    // A count of 0 destroys at once.
    (new TProbe)->Release();
    EXPECT_EQ(destroyed, 2);

    EXPECT_FALSE(TECU::IsCustomVariable("Caption"));
    EXPECT_FALSE(TECU::IsCustomVariable("HWSN"));
    EXPECT_FALSE(TECU::IsCustomVariable("Connected"));
    EXPECT_FALSE(TECU::IsCustomVariable("Locked"));
    EXPECT_TRUE(TECU::IsCustomVariable("caption"));
    EXPECT_TRUE(TECU::IsCustomVariable("Speed"));
}

TEST(TEcuLifecycle, EnginesAndCaption)
{
    TECU module;
    ASSERT_EQ(module.Scripts->Count(), 2);
    EXPECT_EQ(module.CfgScript->Name, "Ecu");
    EXPECT_EQ(module.DbScript->Name, "Db");
    EXPECT_EQ(module.DbScript->Parent(), module.CfgScript);
    EXPECT_EQ(EcuCaption(module, 3), "ECU[3]");
    module.Caption = "Engine";
    EXPECT_EQ(EcuCaption(module, 3), "Engine");
}

TEST(TEcuLifecycle, SyncVariablesExchangesTheInfoVariables)
{
    TECU module;
    module.Caption = "Before";
    module.SyncVariables("SN123");
    EXPECT_EQ(module.Scripts->ReadVariable("HWSN"), "SN123");
    EXPECT_EQ(module.Caption, "Before"); // no script wrote one yet
    EXPECT_FALSE(module.Connected);

    module.Scripts->WriteVariable("Caption", "Engine 2");
    module.Scripts->WriteVariable("Connected", "TRUE");
    module.Scripts->WriteVariable("Locked", "maybe");
    module.SyncVariables("SN124");
    EXPECT_EQ(module.Caption, "Engine 2");
    EXPECT_TRUE(module.Connected);
    EXPECT_FALSE(module.Locked); // not a boolean: stays
    EXPECT_TRUE(module.CfgScript->SyncFlag);
}
