// One RP1210 entry in-process: what makes it available, and the client id it
// uses once disconnected.
#include "network/ErrorTexts.h"
#include "network/VendorLibrary.h"
#include "network/rp1210/Rp1210Binding.h"
#include "platform/canbus/SimControl.h"
#include "platform/canbus/TempBus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

class Rp1210Entry : public ::testing::Test {
protected:
    void SetUp() override
    {
        netlib::SetLibraryFolder(simtest::BinDir());
        simbus::ClearCallLog();
    }
    void TearDown() override { netlib::SetLibraryFolder(""); }

    simtest::TTempBus bus;
};

// Only the file, device and the two ids differ between the entries built here; the vendor text and
// both flags are the same for all of them.
netlib::TRp1210EntryInfo Info(const char* file, const char* device, std::int16_t id250, std::int16_t id500)
{
    return {file, "NEXIQ", device, id250, id500, false, false};
}

} // namespace

// A library missing one of the eight functions and a file that does not exist both leave the entry
// unavailable, and probing either one fails with "Dll not loaded" before any connect is made.
TEST_F(Rp1210Entry, AvailableOnlyWithAllEightFunctions)
{
    netlib::TRP1210 full(Info("NXULNK32.dll", "USB LINK CAN #1", 111, 112));
    EXPECT_TRUE(full.Available());
    EXPECT_EQ(full.VersionText(), "DLL 4.2 - API 2.0");

    netlib::SetLibraryFolder(PARTIAL_STANDIN_FOLDER);
    netlib::TRP1210 partial(Info("NOERRMSG.dll", "USB LINK CAN #1", 111, 112));
    EXPECT_FALSE(partial.Available()) << "a library without RP1210_GetErrorMsg is not used";
    netlib::TRP1210 missing(Info("__DG121032.dll", "CAN (Not supported)", 150, -1));
    EXPECT_FALSE(missing.Available());
    for (netlib::TRP1210* entry : {&partial, &missing}) {
        // Cleared on each pass so that the expected text must come from this Probe and not from
        // the one before it.
        netlib::SetLastErrorText("");
        EXPECT_FALSE(entry->Probe(true));
        EXPECT_EQ(entry->Board(), nullptr);
        EXPECT_EQ(netlib::GetLastErrorText(), "Dll not loaded");
    }
    // The log was cleared in SetUp, so an empty connect list shows that neither probe got as far
    // as a library.
    EXPECT_TRUE(simbus::CallLog("RP1210_ClientConnect").empty()) << "nothing reached a library";
}

TEST_F(Rp1210Entry, ADisconnectedEntryNeverSendsOnAnotherEntrysClient)
{
    // Both entries share one library, which hands out the same id again.
    netlib::TRP1210 first(Info("NXULNK32.dll", "USB LINK CAN #1", 111, 112));
    netlib::TRP1210 second(Info("NXULNK32.dll", "USB LINK CAN #2", 114, 115));
    // Connect, disconnect, then connect the second entry: the library hands the second entry the
    // client id it gave the first, which is what the shared-id case needs.
    ASSERT_TRUE(first.Connect(250));
    first.Disconnect();
    ASSERT_TRUE(second.Connect(250));
    auto connects = simbus::CallLog("RP1210_ClientConnect");
    ASSERT_EQ(connects.size(), 2u);
    EXPECT_EQ(connects[0].result, connects[1].result) << "the id came back";

    simbus::TBusParticipant listener(bus.Bus(), 250);
    const std::uint8_t message[] = {0x00, 0x07, 0xE0, 0x01};
    // The disconnected entry must refuse with a result of 128 or more rather than send on the id
    // that now belongs to the second entry, which returns 0.
    EXPECT_GE(first.SendMessage(message, 4), 128);
    EXPECT_EQ(second.SendMessage(message, 4), 0);
    simbus::TSimFrame f;
    // Exactly one frame reaches the bus: it arrives within 5 s, and no second one follows within
    // 100 ms.
    ASSERT_TRUE(listener.Read(f, 5000));
    EXPECT_FALSE(listener.Read(f, 100)) << "only the connected entry's frame went out";
}

TEST_F(Rp1210Entry, AConnectedEntryWakesWhenAFrameArrives)
{
    netlib::TRP1210 entry(Info("NXULNK32.dll", "USB LINK CAN #1", 111, 112));
    // Not connected: nothing to wake it, so it only sleeps.
    EXPECT_FALSE(entry.WaitForArrival(5));
    ASSERT_TRUE(entry.Connect(250));

    simbus::TBusParticipant sender(bus.Bus(), 250);
    const std::int64_t start = simbus::NowNs();
    // The frame is sent 50 ms later from another thread, so it arrives while the main thread is
    // already waiting.
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        simbus::TSimFrame f;
        f.id = 0x7E8;
        f.dlc = 2;
        f.data[0] = 0x7E;
        f.data[1] = 0x00;
        sender.Send(f);
    });
    EXPECT_TRUE(entry.WaitForArrival(30'000));
    later.join();
    // The wait allowed 30 s; ending in under 20 s shows that the frame ended it.
    EXPECT_LT(simbus::NowNs() - start, std::int64_t(20'000'000'000)) << "the frame ended the wait, not its time-out";

    std::uint32_t id = 0, stamp = 0;
    int idBits = 0;
    std::uint8_t data[8] = {};
    std::uint8_t carried = 0;
    ASSERT_EQ(entry.Read(id, idBits, data, stamp, carried), 8) << "the frame is still there to read";
    EXPECT_EQ(id, 0x7E8u);
    EXPECT_EQ(data[0], 0x7E);
    // Only one ReadMessage call is logged, the one made by Read, so the wait did not consume the
    // frame.
    EXPECT_TRUE(simbus::CallLog("RP1210_ReadMessage").size() == 1u) << "the wait itself read nothing";

    entry.Disconnect();
    // After Disconnect there is again nothing to wake the entry, and the wait returns false.
    EXPECT_FALSE(entry.WaitForArrival(1));
}
