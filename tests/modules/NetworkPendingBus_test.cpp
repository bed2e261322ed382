// The network object on the demo installation while a module keeps its
// test script's exchange waiting: ending the network (what the program's exit
// does) waits for that exchange, and the exchange is given up at the
// library's pending limit.
#include "modules/Network.h"
#include "support/DialogRecorder.h"
#include "DemoVehicle.h"

#include "network/TransportSettings.h"
#include "platform/canbus/TempBus.h"
#include "tree/ProgramFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

// The engine answers the test script's "tester present" (3E 01) with 1,000
// "response pending" answers 200 ms apart: more than three minutes for each
// test. The module simulator is stopped if the guard runs out, so that a held
// exit fails the test instead of hanging it.
TEST(NetworkOnBus, EndingTheNetworkIsNotHeldByAModuleAnsweringPendingWithoutEnd)
{
    const std::string bin = simtest::BinDir();
    simtest::TTempBus bus;
    std::ifstream in(bin + "/demo-vehicle.xml");
    std::stringstream text;
    text << in.rdbuf();
    std::string definition = text.str();
    const std::string anchor = "<TESTER>0xF1</TESTER>";
    const auto at = definition.find(anchor);
    ASSERT_NE(at, std::string::npos);
    definition.insert(at + anchor.size(), "<PENDING-DELAY>200</PENDING-DELAY>"
                                          "<ANSWER><REQUEST>3E 01</REQUEST><RESPONSE>7E 01</RESPONSE>"
                                          "<PENDING>1000</PENDING></ANSWER>");
    simtest::TSimProcess sim({bus.WriteFile("pending-vehicle.xml", definition)});
    ASSERT_TRUE(sim.Ready()) << sim.Output();
    // The limit as a deployment sets it, read when the library loads.
    setenv(netlib::kPendingLimitVariable, "3000", 1);
    SetProgramFolder(QString::fromStdString(bin));
    TDialogRecorder dialogs;
    const std::unique_ptr<TDbNode> entry = DemoConfigurationEntry(bin);
    ASSERT_NE(entry, nullptr);

    std::atomic<bool> ended{false};
    std::atomic<bool> guardRanOut{false};
    {
        TNetwork net(QString::fromStdString(bin + "/network.dll"));
        ASSERT_TRUE(net.Loaded());
        net.AutoAcquire = true;
        net.BoardName = "USB LINK CAN #1";
        net.Load(entry.get());
        net.Started = true;
        ASSERT_TRUE(WaitFor([&] { return net.Count() == 2; }, 60, [&] { net.Tick(); }));
        TECU* dash = net.Items(1);
        // The test timers run: the dashboard connects, while the engine's
        // test waits for its answer.
        ASSERT_TRUE(WaitFor([&] {
            dash->SyncVariables("HW-1");
            return dash->Connected.load();
        }, 30, [&] { net.Tick(); }));
        WaitFor([] { return false; }, 1);

        std::thread guard([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
            while (!ended && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!ended) {
                guardRanOut = true;
                sim.Stop();
            }
        });
        net.Clear();
        ended = true;
        guard.join();
    }
    EXPECT_FALSE(guardRanOut) << "ending the network waited as long as the module went on";
    unsetenv(netlib::kPendingLimitVariable);
    for (const auto& e : dialogs.Entries())
        ADD_FAILURE() << "unexpected box: " << e.Text.toStdString();
    SetProgramFolder(QString());
}
