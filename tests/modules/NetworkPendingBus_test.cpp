// The network object on the demo installation while a module keeps an
// exchange waiting with "response pending" answers: reading the module (on
// the main thread) and ending the network (what the program's exit does, while
// a test script waits for its answer) are held only until the library's
// pending limit gives the exchange up.
#include "modules/EcuDocument.h"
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

namespace {

// The demo vehicle whose engine answers `request` with 1,000 "response
// pending" answers 200 ms apart (more than three minutes) before its answer.
std::string PendingVehicle(const std::string& bin, const std::string& request, const std::string& response)
{
    std::ifstream in(bin + "/demo-vehicle.xml");
    std::stringstream text;
    text << in.rdbuf();
    std::string definition = text.str();
    const std::string anchor = "<TESTER>0xF1</TESTER>";
    const auto at = definition.find(anchor);
    if (at == std::string::npos)
        return std::string();
    definition.insert(at + anchor.size(), "<PENDING-DELAY>200</PENDING-DELAY><ANSWER><REQUEST>" + request +
                                              "</REQUEST><RESPONSE>" + response +
                                              "</RESPONSE><PENDING>1000</PENDING></ANSWER>");
    return definition;
}

// Stops the module simulator when `done` is not set within the guard time,
// so that a held call fails the test instead of hanging it.
class TGuard {
public:
    explicit TGuard(simtest::TSimProcess& sim)
        : thread_([this, &sim] {
              const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
              while (!done_ && std::chrono::steady_clock::now() < until)
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              if (!done_) {
                  ranOut_ = true;
                  sim.Stop();
              }
          })
    {
    }
    ~TGuard() { Done(); }
    TGuard(const TGuard&) = delete;
    TGuard& operator=(const TGuard&) = delete;
    // The guarded call returned; true when the guard had to stop the module.
    bool Done()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
        return ranOut_;
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<bool> ranOut_{false};
    std::thread thread_;
};

} // namespace

// The engine answers the test script's "tester present" (3E 01) that way.
TEST(NetworkOnBus, EndingTheNetworkIsNotHeldByAModuleAnsweringPendingWithoutEnd)
{
    const std::string bin = simtest::BinDir();
    simtest::TTempBus bus;
    const std::string definition = PendingVehicle(bin, "3E 01", "7E 01");
    ASSERT_FALSE(definition.empty());
    simtest::TSimProcess sim({bus.WriteFile("pending-vehicle.xml", definition)});
    ASSERT_TRUE(sim.Ready()) << sim.Output();
    // The limit as a deployment sets it, read when the library loads.
    setenv(netlib::kPendingLimitVariable, "3000", 1);
    SetProgramFolder(QString::fromStdString(bin));
    TDialogRecorder dialogs;
    const std::unique_ptr<TDbNode> entry = DemoConfigurationEntry(bin);
    ASSERT_NE(entry, nullptr);
    bool guardRanOut = false;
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

        TGuard guard(sim);
        net.Clear();
        guardRanOut = guard.Done();
    }
    EXPECT_FALSE(guardRanOut) << "ending the network waited as long as the module went on";
    unsetenv(netlib::kPendingLimitVariable);
    for (const auto& e : dialogs.Entries())
        ADD_FAILURE() << "unexpected box: " << e.Text.toStdString();
    SetProgramFolder(QString());
}

// The engine answers the serial number request of the Read (22 F1 8C) that
// way: the Read fails once the limit is reached, and the module answers
// again afterwards.
TEST(NetworkOnBus, AReadOfAModuleAnsweringPendingWithoutEndFailsAtTheLimit)
{
    const std::string bin = simtest::BinDir();
    simtest::TTempBus bus;
    const std::string definition = PendingVehicle(bin, "22 F1 8C", "62 F1 8C 01");
    ASSERT_FALSE(definition.empty());
    simtest::TSimProcess sim({bus.WriteFile("pending-vehicle.xml", definition)});
    ASSERT_TRUE(sim.Ready()) << sim.Output();
    setenv(netlib::kPendingLimitVariable, "2000", 1);
    SetProgramFolder(QString::fromStdString(bin));
    TDialogRecorder dialogs;
    TEcuDocument::SetUserNameSource([] { return std::string("Technician"); });
    const std::unique_ptr<TDbNode> entry = DemoConfigurationEntry(bin);
    ASSERT_NE(entry, nullptr);
    bool guardRanOut = false;
    {
        TNetwork net(QString::fromStdString(bin + "/network.dll"));
        ASSERT_TRUE(net.Loaded());
        net.AutoAcquire = true;
        net.BoardName = "USB LINK CAN #1";
        net.Load(entry.get());
        net.Started = true;
        ASSERT_TRUE(WaitFor([&] { return net.Count() == 2; }, 60, [&] { net.Tick(); }));
        auto* engine = dynamic_cast<TEcuKwp2000*>(net.Items(0));
        ASSERT_NE(engine, nullptr);
        TEcuDocument doc;
        bool read = true;
        {
            TGuard guard(sim);
            read = doc.Read(engine);
            guardRanOut = guard.Done();
        }
        EXPECT_FALSE(read);
        EXPECT_EQ(doc.ErrorText, "No answer from the engine module");
    }
    EXPECT_FALSE(guardRanOut) << "the read waited as long as the module went on";
    unsetenv(netlib::kPendingLimitVariable);
    TEcuDocument::SetUserNameSource(nullptr);
    SetProgramFolder(QString());
}
