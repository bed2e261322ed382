// One RP1210 entry in-process: what makes it available, and the client id it
// uses once disconnected.
#include "network/ErrorTexts.h"
#include "network/VendorLibrary.h"
#include "network/rp1210/Rp1210Binding.h"
#include "platform/canbus/SimControl.h"
#include "platform/canbus/TempBus.h"

#include <gtest/gtest.h>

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

netlib::TRp1210EntryInfo Info(const char* file, const char* device, std::int16_t id250, std::int16_t id500)
{
    return {file, "NEXIQ", device, id250, id500, false, false};
}

} // namespace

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
        netlib::SetLastErrorText("");
        EXPECT_FALSE(entry->Probe(true));
        EXPECT_EQ(entry->Board(), nullptr);
        EXPECT_EQ(netlib::GetLastErrorText(), "Dll not loaded");
    }
    EXPECT_TRUE(simbus::CallLog("RP1210_ClientConnect").empty()) << "nothing reached a library";
}

TEST_F(Rp1210Entry, ADisconnectedEntryNeverSendsOnAnotherEntrysClient)
{
    // Both entries share one library, which hands out the same id again.
    netlib::TRP1210 first(Info("NXULNK32.dll", "USB LINK CAN #1", 111, 112));
    netlib::TRP1210 second(Info("NXULNK32.dll", "USB LINK CAN #2", 114, 115));
    ASSERT_TRUE(first.Connect(250));
    first.Disconnect();
    ASSERT_TRUE(second.Connect(250));
    auto connects = simbus::CallLog("RP1210_ClientConnect");
    ASSERT_EQ(connects.size(), 2u);
    EXPECT_EQ(connects[0].result, connects[1].result) << "the id came back";

    simbus::TBusParticipant listener(bus.Bus(), 250);
    const std::uint8_t message[] = {0x00, 0x07, 0xE0, 0x01};
    EXPECT_GE(first.SendMessage(message, 4), 128);
    EXPECT_EQ(second.SendMessage(message, 4), 0);
    simbus::TSimFrame f;
    ASSERT_TRUE(listener.Read(f, 5000));
    EXPECT_FALSE(listener.Read(f, 100)) << "only the connected entry's frame went out";
}
