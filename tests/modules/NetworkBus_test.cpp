// End to end on the demo installation: the module simulator runs the demo
// vehicle as a process of its own on a simulated bus; the network object
// acquires the simulated adapter, applies the demo configuration, and the
// engine module is connected, checked, read with "Download", changed and
// written back with "Upload".
#include "modules/EcuCan.h"
#include "modules/EcuScript.h"
#include "modules/Network.h"
#include "modules/NetworkConfig.h"
#include "modules/ScriptList.h"
#include "support/DialogRecorder.h"
#include "DemoVehicle.h"

#include "platform/canbus/TempBus.h"
#include "tree/DbTreeDocument.h"
#include "tree/DbVar.h"
#include "tree/ProgramFolder.h"
#include "tree/Stream.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

// The test command of each module keeps its state for the program: the
// module's name, whether it answers, and whether it refuses access.
TEST(NetworkOnBus, DemoTestScriptsKeepConnectedCaptionAndLocked)
{
    const std::string bin = simtest::BinDir();
    simtest::TTempBus bus;
    simtest::TSimProcess sim({bin + "/demo-vehicle.xml"});
    ASSERT_TRUE(sim.Ready()) << sim.Output();
    SetProgramFolder(QString::fromStdString(bin));
    TDialogRecorder dialogs;
    const std::unique_ptr<TDbNode> entry = DemoConfigurationEntry(bin);
    ASSERT_NE(entry, nullptr);
    {
        TNetwork net(QString::fromStdString(bin + "/network.dll"));
        ASSERT_TRUE(net.Loaded());
        net.AutoAcquire = true;
        net.BoardName = "USB LINK CAN #1";
        net.Load(entry.get());
        net.Started = true;
        ASSERT_TRUE(WaitFor([&] { return net.Count() == 2; }, 60, [&] { net.Tick(); }));
        TECU* engine = net.Items(0);
        TECU* dash = net.Items(1);
        // What the workspace window does on every refresh.
        auto sync = [&] {
            net.Tick();
            engine->SyncVariables("HW-1");
            dash->SyncVariables("HW-1");
        };
        ASSERT_TRUE(WaitFor([&] { return engine->Connected && dash->Connected; }, 30, sync));
        EXPECT_EQ(engine->Caption, "Engine");
        EXPECT_EQ(dash->Caption, "Dashboard");
        EXPECT_FALSE(engine->Locked);
        EXPECT_FALSE(dash->Locked);

        // Wrong keys until the module refuses security access: it is locked.
        auto* kwp = dynamic_cast<TEcuKwp2000*>(engine);
        ASSERT_NE(kwp, nullptr);
        for (int i = 0; i < 3; ++i) {
            TMemoryStream seed, key, answer;
            const std::uint8_t seedRequest[] = {0x27, 0x01};
            const std::uint8_t wrongKey[] = {0x27, 0x02, 0x00, 0x00};
            seed.WriteBuffer(seedRequest, sizeof seedRequest);
            key.WriteBuffer(wrongKey, sizeof wrongKey);
            std::string error;
            kwp->SendReceive(-1, seed, error, answer);
            kwp->SendReceive(-1, key, error, answer);
        }
        EXPECT_TRUE(WaitFor([&] { return engine->Locked.load(); }, 30, sync));
        EXPECT_TRUE(engine->Connected);
    }
    for (const auto& e : dialogs.Entries())
        ADD_FAILURE() << "unexpected box: " << e.Text.toStdString();
    SetProgramFolder(QString());
}

TEST(NetworkOnBus, DemoConfigurationDownloadChangeUpload)
{
    const std::string bin = simtest::BinDir();
    simtest::TTempBus bus;
    simtest::TSimProcess sim({bin + "/demo-vehicle.xml"});
    ASSERT_TRUE(sim.Ready()) << sim.Output();
    SetProgramFolder(QString::fromStdString(bin));
    TDialogRecorder dialogs;

    // The workspace's entry for the demo configuration.
    const std::unique_ptr<TDbNode> entry = DemoConfigurationEntry(bin);
    ASSERT_NE(entry, nullptr);

    {
        TNetwork net(QString::fromStdString(bin + "/network.dll"));
        ASSERT_TRUE(net.Loaded());
        net.AutoAcquire = true;
        net.BoardName = "USB LINK CAN #1";
        net.Load(entry.get());
        EXPECT_EQ(net.Count(), 0); // no board yet
        net.Started = true;
        ASSERT_TRUE(WaitFor([&] { return net.Count() == 2; }, 60, [&] { net.Tick(); }))
            << "boards: " << net.BoardCount();
        ASSERT_NE(net.CurrentBoard, nullptr);
        EXPECT_EQ(net.CurrentBoard->Name, "USB LINK CAN #1");
        EXPECT_EQ(net.CurrentBoard->BitRate, 500);

        auto* engine = dynamic_cast<TEcuKwp2000*>(net.Items(0));
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->Caption, "Engine");
        EXPECT_GE(engine->Channel, 0);
        // The test timer ticks in the module engine.
        ASSERT_TRUE(WaitFor([&] { return engine->CfgScript->GetVariable("TestCount").ToInt32() >= 1; }, 30));
        EXPECT_EQ(engine->CfgScript->GetVariable("InitCount").ToInt32(), 1); // the engine was reloaded once

        // Identification, database and its scripts, compatibility.
        ASSERT_TRUE(engine->Connect()) << engine->ErrorText();
        EXPECT_EQ(engine->DatabaseFileName, "CA12-ENGINE_A.edb");
        ASSERT_TRUE(engine->CheckCompatibility()) << engine->ErrorText();

        // Read: the calibration arrives over KWP2000.
        ASSERT_TRUE(engine->RunCommand("Download")) << engine->ErrorText();
        EXPECT_EQ(engine->GetText("/DATA/CALIBRATION/IdleSpeed"), "800");
        EXPECT_EQ(engine->GetText("/DATA/CALIBRATION/MaxSpeed"), "120");
        EXPECT_EQ(engine->GetText("/DATA/CALIBRATION/FanMode"), "Auto");
        EXPECT_EQ(engine->GetText("/DATA/CALIBRATION/Limits/TempLimit"), "95");
        EXPECT_EQ(engine->GetText("/DATA/INFORMATION/PartNumber"), "CA12-ENGINE-0042");
        EXPECT_EQ(engine->GetText("/DATA/INFORMATION/SoftwareVersion"), "SW 1.4.2");
        EXPECT_EQ(engine->GetText("/DATA/INFORMATION/Odometer"), "123456");
        // The fault memory: the count, then code and status per fault.
        EXPECT_EQ(engine->GetText("/DATA/FAULTS/NbOfDTC"), "3");
        EXPECT_EQ(engine->GetVar("/DATA/FAULTS/DTC")->GetText(0, 1, 0), "0123E0");
        EXPECT_EQ(engine->GetVar("/DATA/FAULTS/DTC")->GetText(2, 1, 0), "056220");
        EXPECT_EQ(engine->GetVar("/DATA/FAULTS/DTC")->GetText(3, 1, 0), "000000");
        // The module engine kept its scripts, and its test timer goes on.
        EXPECT_TRUE(engine->CfgScript->Compiled);
        const int tests = engine->CfgScript->GetVariable("TestCount").ToInt32();
        ASSERT_TRUE(WaitFor([&] { return engine->CfgScript->GetVariable("TestCount").ToInt32() > tests; }, 30));

        // Change one value and write it back.
        engine->SetFloat("/DATA/CALIBRATION/IdleSpeed", 950);
        ASSERT_TRUE(engine->RunCommand("Upload")) << engine->ErrorText();
        EXPECT_EQ(ReadMemory(*engine, 0x010000, 3), (std::vector<std::uint8_t>{0x03, 0xB6, 0x78}));
        EXPECT_EQ(engine->GetText("/DATA/CALIBRATION/IdleSpeed"), "950");

        // The raw dashboard module connects through its script.
        auto* dash = dynamic_cast<TEcuCan*>(net.Items(1));
        ASSERT_NE(dash, nullptr);
        EXPECT_TRUE(dash->Connect()) << dash->ErrorText();
        EXPECT_EQ(dash->DatabaseFileName, "DASH-01.edb");
        ASSERT_TRUE(dash->RunCommand("Download")) << dash->ErrorText();
        EXPECT_EQ(dash->GetText("/DATA/INFORMATION/Status"), "Ready");
        // Its monitoring (started by the read) brings values that change.
        const std::string speed = dash->GetText("/DATA/MONITORING/DisplayedSpeed");
        EXPECT_TRUE(WaitFor([&] { return dash->GetText("/DATA/MONITORING/DisplayedSpeed") != speed; }, 20));
        EXPECT_TRUE(dash->RunCommand("Stop monitoring")) << dash->ErrorText();
        dash->Close();
    }
    for (const auto& e : dialogs.Entries())
        ADD_FAILURE() << "unexpected box: " << e.Text.toStdString();
    SetProgramFolder(QString());
}
