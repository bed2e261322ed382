// The network object against the stand-in communication library: building
// the modules of a configuration, bus settings and channels, the test timer,
// board hot-plug, clearing with a held module and the script-facing results.
#include "modules/EcuCan.h"
#include "modules/EcuScript.h"
#include "modules/Network.h"
#include "modules/ScriptList.h"
#include "support/DialogRecorder.h"
#include "FakeNetworkInstall.h"
#include "ScriptVar.h"
#include "TreeText.h"

#include "tree/DbTreeDocument.h"
#include "tree/DbVar.h"
#include "tree/ProgramFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <dlfcn.h>

namespace {

// Module scripts leave their traces in the stand-in's counters: Create,
// Init and Destroy acquire a channel (1, 2, 9), Test and Ping send on channel 3.
const char* const kEcuScript = "void Create() { AcquireChannel(1); }\r\n"
                               "void Init() { AcquireChannel(2); }\r\n"
                               "void Test() { Send(3, [1, 0x3E]); }\r\n"
                               "void Ping() { Send(3, [1, 0x3F]); }\r\n"
                               "void Destroy() { AcquireChannel(9); }\r\n";
// The network's Init sets the bus to an odd rate that the test can see.
const char* const kNetworkScript = "bool Init() { SetCan(125, 29); return true; }\r\n"
                                   "void Destroy() { SetCan(99, 11); }\r\n";

class TNetworkOnFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString path;
        State = InstallFakeNetwork(Folder, Handle, path);
        ASSERT_NE(State, nullptr);
        State->boardCount = 1;
        Net = std::make_unique<TNetwork>(path);
        ASSERT_TRUE(Net->Loaded());
    }
    void TearDown() override
    {
        Net.reset();
        RemoveFakeNetwork(Handle);
    }

    void PlugBoard(bool present)
    {
        State->present[0] = present;
        if (!present)
            State->acquired[0] = false;
    }
    void AcquireBoard()
    {
        PlugBoard(true);
        Net->PollBoards();
        ASSERT_TRUE(Net->Boards(0)->Acquire());
        Net->SelectAcquiredBoard();
        ASSERT_NE(Net->CurrentBoard, nullptr);
    }
    // One working tick (every fifth call works).
    void WorkingTick()
    {
        for (int i = 0; i < TNetworkDll::kTicksPerPoll; ++i)
            Net->Tick();
    }

    // A configuration file with the NETWORK node's children given, and the
    // network's CONFIG entry for it.
    TDbNode* MakeConfig(const std::string& networkChildren, const char* ecuScript = kEcuScript,
                        const char* networkScript = kNetworkScript)
    {
        const std::string file = Folder.filePath("config1.dat").toStdString();
        TDbTreeDocument doc("CONFIGURATION");
        LoadTreeText(doc, "<CONFIGURATION><NETWORK><ENABLED>TRUE</ENABLED><NAME>N</NAME>" + networkChildren +
                              "</NETWORK><SCRIPTS><NETWORK></NETWORK><ECU></ECU></SCRIPTS></CONFIGURATION>");
        AddScript(*doc.Find("/SCRIPTS/NETWORK", false), "Net", networkScript);
        AddScript(*doc.Find("/SCRIPTS/ECU", false), "Module", ecuScript);
        EXPECT_TRUE(doc.SaveToFile(file, true, true)) << doc.ErrorText();
        Entry.reset(doc.Items(0)->Clone());
        Entry->SetName("CONFIG");
        Entry->AddNode("FILENAME", file);
        return Entry.get();
    }

    QTemporaryDir Folder;
    void* Handle = nullptr;
    TFakeNetState* State = nullptr;
    std::unique_ptr<TNetwork> Net;
    std::unique_ptr<TDbNode> Entry;
    TDialogRecorder Dialogs;
};

const char* const kTwoModules =
    "<ECU><TYPE>KW2000</TYPE><HINT>Engine</HINT><TARGET-ADDRESS>0x18DA00F1</TARGET-ADDRESS>"
    "<SOURCE-ADDRESS>$7E8</SOURCE-ADDRESS><EXT-SOURCE-ADDRESS>0x1F1</EXT-SOURCE-ADDRESS>"
    "<EXT-TARGET-ADDRESS>0x110</EXT-TARGET-ADDRESS><TEST>Ping</TEST></ECU>"
    "<ECU><TYPE>CAN</TYPE><HINT>Brake</HINT><VISIBLE>false</VISIBLE><TARGET-ADDRESS>0x600</TARGET-ADDRESS>"
    "<SOURCE-ADDRESS>0x601</SOURCE-ADDRESS></ECU>";

} // namespace

TEST_F(TNetworkOnFake, BuildsTheModulesOfTheConfiguration)
{
    AcquireBoard();
    std::vector<std::pair<bool, bool>> changes;
    Net->OnChange = [&](bool boards, bool modules) { changes.emplace_back(boards, modules); };
    Net->Load(MakeConfig(kTwoModules));

    ASSERT_EQ(Net->Count(), 2);
    TECU* engine = Net->Items(0);
    TECU* brake = Net->Items(1);
    EXPECT_EQ(engine->TypeName, "TEcuKwp2000");
    EXPECT_EQ(engine->CfgScript->Name, "ECU[0] Cfg");
    EXPECT_EQ(engine->DbScript->Name, "ECU[0] Db");
    EXPECT_EQ(engine->Caption, "Engine");
    EXPECT_TRUE(engine->Visible);
    EXPECT_EQ(brake->TypeName, "TEcuCan");
    EXPECT_EQ(brake->CfgScript->Name, "ECU[1] Cfg");
    EXPECT_EQ(brake->DbScript->Name, "ECU[1] Db");
    EXPECT_EQ(brake->Caption, "Brake");
    EXPECT_FALSE(brake->Visible);
    EXPECT_EQ(engine->ConfigNode->ReadString("TEST", ""), "Ping");
    EXPECT_EQ(engine->RefCount, 1);

    // Create and Init ran twice in each module (started in NewECU and again
    // with the addresses); then the network's Init set its bus rate.
    EXPECT_EQ(State->acquireChannelCalls, 8);
    EXPECT_EQ(State->lastBitRate, 125);
    EXPECT_EQ(State->lastCanIdBits, 29);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], std::make_pair(true, false));

    auto* kwp = dynamic_cast<TEcuKwp2000*>(engine);
    ASSERT_NE(kwp, nullptr);
    EXPECT_EQ(kwp->TxCanId, 0x18DA00F1);
    EXPECT_EQ(kwp->RxCanId, 0x7E8);
    EXPECT_EQ(kwp->Channel, 4);
    auto* can = dynamic_cast<TEcuCan*>(brake);
    EXPECT_EQ(can->Channel, 3);
    EXPECT_TRUE(Dialogs.Entries().empty());
}

TEST_F(TNetworkOnFake, BusSettingsAndChannels)
{
    AcquireBoard();
    // No VCI: 250 kbit/s, 11 bits (seen before the network's Init changes it).
    Net->Load(MakeConfig("", kEcuScript, "bool Init() { return true; }\r\n"));
    EXPECT_EQ(State->lastBitRate, 250);
    EXPECT_EQ(State->lastCanIdBits, 11);
    Net->Load(MakeConfig("<VCI><BAUD>500</BAUD><ID-LEN>29</ID-LEN></VCI>", kEcuScript,
                         "bool Init() { return true; }\r\n"));
    EXPECT_EQ(State->lastBitRate, 500);
    EXPECT_EQ(State->lastCanIdBits, 29);

    // KWP2000: the addresses, the extended ones as bytes.
    Net->Load(MakeConfig("<ECU><TYPE>KW2000</TYPE><TARGET-ADDRESS>0x18DA00F1</TARGET-ADDRESS>"
                         "<SOURCE-ADDRESS>$7E8</SOURCE-ADDRESS><EXT-SOURCE-ADDRESS>0x1F1</EXT-SOURCE-ADDRESS>"
                         "<EXT-TARGET-ADDRESS>0x110</EXT-TARGET-ADDRESS></ECU>"));
    EXPECT_EQ(State->lastTxId, 0x18DA00F1u);
    EXPECT_EQ(State->lastRxId, 0x7E8u);
    EXPECT_EQ(State->lastSource, 0xF1);
    EXPECT_EQ(State->lastTarget, 0x10);

    // CAN: every identifier accepted, the board's identifier length; an
    // address that is no number opens identifier 0.
    Net->Load(MakeConfig("<ECU><TARGET-ADDRESS>0x600</TARGET-ADDRESS><SOURCE-ADDRESS>x</SOURCE-ADDRESS></ECU>"));
    EXPECT_EQ(Net->Items(0)->TypeName, "TEcuCan");
    EXPECT_EQ(State->lastTxId, 0x600u);
    EXPECT_EQ(State->lastRxId, 0u);
    EXPECT_EQ(State->lastRxMask, 0xFFFFFFFFu);
    EXPECT_EQ(State->lastIdBits, 255);
}

TEST_F(TNetworkOnFake, EveryModuleRunsItsTestCommandEverySecond)
{
    AcquireBoard();
    Net->Load(MakeConfig("<ECU><HINT>A</HINT></ECU>"));
    ASSERT_EQ(Net->Count(), 1);
    // "Test" (the default) fires on the module's timer thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (State->sendCalls < 2 && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(50);
    EXPECT_GE(State->sendCalls, 2);
    EXPECT_EQ(State->lastChannel, 3);
    EXPECT_EQ(State->lastSend[0], 0x3E);
    TEcuScript* engine = Net->Items(0)->CfgScript;
    ASSERT_EQ(engine->TimerCount(), 1);

    // TEST names the command.
    Net->Load(MakeConfig("<ECU><HINT>A</HINT><TEST>Ping</TEST></ECU>"));
    State->sendCalls = 0;
    while (State->sendCalls < 2 && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(20))
        QThread::msleep(50);
    EXPECT_GE(State->sendCalls, 2);
    EXPECT_EQ(State->lastSend[0], 0x3F);
}

TEST_F(TNetworkOnFake, BoardHotPlug)
{
    Net->Started = true;
    Net->AutoAcquire = true;
    // No board: the configuration waits.
    Net->Load(MakeConfig(kTwoModules));
    EXPECT_EQ(Net->Count(), 0);
    WorkingTick();
    EXPECT_EQ(Net->Count(), 0);

    // Plugged in: acquired at one working tick, built at the next.
    PlugBoard(true);
    WorkingTick();
    WorkingTick();
    ASSERT_NE(Net->CurrentBoard, nullptr);
    EXPECT_EQ(Net->Count(), 2);
    TECU* first = Net->Items(0);
    first->AddRef(); // a document holds it

    // Pulled out: released, the configuration waits for the next board.
    PlugBoard(false);
    WorkingTick();
    EXPECT_EQ(Net->CurrentBoard, nullptr);
    EXPECT_TRUE(Net->ReloadPending);

    // Back: the old network ends (the held module warns), a new one is built.
    PlugBoard(true);
    WorkingTick();
    WorkingTick();
    ASSERT_NE(Net->CurrentBoard, nullptr);
    EXPECT_EQ(Net->Count(), 2);
    EXPECT_NE(Net->Items(0), first);
    ASSERT_EQ(Dialogs.Count(), 1);
    EXPECT_EQ(Dialogs.Last().Caption, "Warning");
    EXPECT_EQ(first->RefCount, 1);
    first->Release();
}

TEST_F(TNetworkOnFake, ClearWarnsOnceAboutHeldModules)
{
    AcquireBoard();
    Net->Load(MakeConfig(kTwoModules));
    ASSERT_EQ(Net->Count(), 2);
    TECU* held = Net->Items(0);
    TECU* other = Net->Items(1);
    held->AddRef();
    other->AddRef();
    const int before = State->acquireChannelCalls;
    Net->Clear();
    EXPECT_EQ(Net->Count(), 0);
    ASSERT_EQ(Dialogs.Count(), 1);
    EXPECT_EQ(Dialogs.Last().Caption, "Warning");
    EXPECT_EQ(Dialogs.Last().Icon, QMessageBox::Warning);
    EXPECT_EQ(Dialogs.Last().Text, QStringLiteral("The network was re-initialized. Already opened ECU documents "
                                                  "are likely to get errors. You should close them."));
    // "Destroy" ran in each module, then in the network engine.
    EXPECT_EQ(State->acquireChannelCalls, before + 2);
    EXPECT_EQ(State->lastBitRate, 99);
    // Still alive and usable (the sanitizer watches).
    EXPECT_FALSE(held->Opened);
    EXPECT_EQ(held->Caption, "Engine");
    EXPECT_EQ(held->Release(), 0);
    EXPECT_EQ(other->Release(), 0);
}

TEST_F(TNetworkOnFake, ScriptFacingResults)
{
    AcquireBoard();
    Net->Load(MakeConfig(kTwoModules));
    ASSERT_EQ(Net->Count(), 2);
    EXPECT_EQ(Net->Execute(5, "X"), -1);
    EXPECT_EQ(Net->Execute(-1, "X"), -1);
    EXPECT_EQ(Net->Execute(0, "Ping"), 1);
    EXPECT_EQ(Net->Execute(0, "NoSuchFunction"), 1); // nothing defined, nothing failed
    EXPECT_EQ(Net->SetECU(0, 0x7E0, 0x7E8, 0, 1, 2), -1);
    EXPECT_EQ(State->lastSource, 1);
    EXPECT_EQ(Net->SetECU(7, 0x7E0, 0x7E8, 0, 1, 2), -1);
    EXPECT_EQ(Net->SetECU(1, 0x123, 0, 0, 0, 0), -1); // CAN: opened for mask 0
    EXPECT_EQ(State->lastTxId, 0x123u);
    Net->CurrentBoard = nullptr;
    EXPECT_EQ(Net->SetECU(0, 1, 2, 3, 4, 5), -1);

    // A failing network Init shows its reason.
    AcquireBoard();
    Net->Load(MakeConfig(kTwoModules, kEcuScript, "bool Init() { throw \"boom\"; }\r\n"));
    ASSERT_GE(Dialogs.Count(), 1);
    const std::string text = Dialogs.Last().Text.toStdString();
    EXPECT_EQ(text.rfind("Network init error: ", 0), 0u) << text;
    EXPECT_NE(text.find("boom"), std::string::npos) << text;
    EXPECT_EQ(Net->Count(), 2); // the modules stay
}

TEST_F(TNetworkOnFake, At128ModulesNewEcuRefuses)
{
    // Without a board the modules are not started.
    for (int i = 0; i < TNetwork::kMaxModules; ++i)
        ASSERT_EQ(Net->NewECU(i % 2 ? "KW2000" : "CAN", "M", true), i);
    EXPECT_EQ(Net->NewECU("CAN", "M", true), -1);
    EXPECT_EQ(Net->Count(), TNetwork::kMaxModules);
    EXPECT_EQ(Net->Items(127)->CfgScript->Name, "ECU[127] Cfg");
}

TEST_F(TNetworkOnFake, DestructionEndsTheNetworkUnderItsMessage)
{
    AcquireBoard();
    Net->Load(MakeConfig(kTwoModules));
    ASSERT_EQ(Net->Count(), 2);
    std::vector<std::string> messages;
    TNetwork::SetTopMessage([&](const std::string& text) {
        messages.push_back(text + "|" + std::to_string(GlobalNetwork ? GlobalNetwork->Count() : -1));
    });
    const int before = State->acquireChannelCalls;
    Net.reset();
    TNetwork::SetTopMessage(nullptr);
    // Shown while the modules still exist, removed after they ended.
    EXPECT_EQ(messages, (std::vector<std::string>{"Deleting threads...|2", "|0"}));
    EXPECT_EQ(State->acquireChannelCalls, before + 2); // "Destroy" in each module
    EXPECT_EQ(GlobalNetwork, nullptr);
}
