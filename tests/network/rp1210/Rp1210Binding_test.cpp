// The RP1210 binding's calls into the adapter library, as the stand-in's
// call log records them, and what the library's exports make of the answers.
#include "Rp1210Fixture.h"

#include "platform/canbus/CanBus.h"

#include <cstdlib>

using TBytes = std::vector<std::uint8_t>;

namespace {
constexpr const char* kLink = "NXULNK32.dll";
constexpr const char* kPdm = "dx121032.dll";
} // namespace

class Rp1210Binding : public Rp1210Fixture {};

TEST_F(Rp1210Binding, BoardsCarryTheEntryTextsAndTheLibraryVersion)
{
    Start();
    struct TCase {
        const char* name;
        const char* version;
    };
    const TCase cases[] = {{"USB LINK CAN #1", "DLL 4.2 - API 2.0"}, {"USB LINK CAN #2", "DLL 4.2 - API 2.0"}, {"PDM", "DLL 2.7 - API 3.1"}};
    for (const auto& c : cases) {
        int b = Board(c.name);
        ASSERT_GE(b, 0) << c.name;
        char vendor[256], name[256], extra[256], serial[256], version[256];
        ASSERT_EQ(net.GetBoardInfo1(std::uint8_t(b), vendor, name, extra), 1);
        EXPECT_STREQ(vendor, "NEXIQ");
        EXPECT_STREQ(extra, "");
        ASSERT_TRUE(net.GetBoardInfo2(std::uint8_t(b), serial, version));
        EXPECT_STREQ(serial, "");
        EXPECT_STREQ(version, c.version);
        EXPECT_TRUE(Present(b));
    }
    // The fourth entry's library has no stand-in: it never lists a board.
    EXPECT_EQ(net.FindBoard("CAN (Not supported)"), -1);
    // Enumeration connected at 250 kbit/s and let go again.
    auto probes = Calls({"RP1210_ClientConnect(0, 111,", "RP1210_ClientConnect(0, 202,"});
    EXPECT_GE(probes.size(), 2u);
}

TEST_F(Rp1210Binding, AnAbsentAdapterGivesNoBoard)
{
    bus.Bus()->SetAdapterPresent("usblink2", false);
    Start();
    EXPECT_GE(Board("USB LINK CAN #1"), 0);
    EXPECT_EQ(net.FindBoard("USB LINK CAN #2"), -1);
}

TEST_F(Rp1210Binding, SetCanConnectsWithTheDeviceOfTheBitRate)
{
    Start();
    int b = Board("USB LINK CAN #1");
    ASSERT_GE(b, 0);
    ASSERT_TRUE(net.AcquireBoard(std::uint8_t(b)));
    EXPECT_TRUE(Calls({"RP1210_ClientConnect", "RP1210_SendCommand"}).size() >= 1) << "only enumeration so far";
    simbus::ClearCallLog();
    EXPECT_EQ(net.SetCan(std::uint8_t(b), 250, 11), 0);
    int client = LastClient(kLink);
    ASSERT_GE(client, 0);
    EXPECT_EQ(Calls({"RP1210_Client", "RP1210_SendCommand"}),
              (std::vector<std::string>{"RP1210_ClientConnect(0, 111, \"CAN\", 8192, 16384, 1)",
                                        "RP1210_SendCommand(16, " + std::to_string(client) + ", [00], 1)"}));
    EXPECT_TRUE(Present(b));

    simbus::ClearCallLog();
    net.SetCan(std::uint8_t(b), 500, 11);
    auto calls = Calls({"RP1210_Client"});
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "RP1210_ClientDisconnect(" + std::to_string(client) + ")");
    EXPECT_EQ(calls[1], "RP1210_ClientConnect(0, 112, \"CAN\", 8192, 16384, 1)");

    // A client id of 127 counts as a failed connection: the board is not present.
    simbus::FailCall(kLink, "RP1210_ClientConnect", 127);
    net.SetCan(std::uint8_t(b), 250, 11);
    EXPECT_FALSE(Present(b));
    // Transfers on it now say so.
    std::int16_t ch = net.OpenCanChannel(std::uint8_t(b), 0x7E0, 0x7E8, 0x7FF, 11);
    ASSERT_GE(ch, 0);
    std::uint8_t data[1] = {1};
    EXPECT_FALSE(net.Send(std::uint8_t(b), std::uint16_t(ch), data, 1));
    EXPECT_EQ(net.LastError(), "Not connected");
}

TEST_F(Rp1210Binding, ThePdmHasNoDeviceAt500)
{
    Start();
    int b = Board("PDM");
    ASSERT_GE(b, 0);
    ASSERT_TRUE(net.AcquireBoard(std::uint8_t(b)));
    simbus::ClearCallLog();
    net.SetCan(std::uint8_t(b), 500, 11);
    EXPECT_EQ(Calls({"RP1210_ClientConnect"}), (std::vector<std::string>{"RP1210_ClientConnect(0, -1, \"CAN\", 8192, 16384, 1)"}));
    EXPECT_FALSE(Present(b));
    EXPECT_EQ(net.LastError(), "RP1210: Invalid device");
    // SetCan on a board that is not acquired.
    int other = Board("USB LINK CAN #2");
    net.SetCan(std::uint8_t(other), 250, 11);
    EXPECT_EQ(net.LastError(), "Invalid Handle");
}

TEST_F(Rp1210Binding, ChannelFiltersGoOutInTheirByteForms)
{
    Start();
    struct TCase {
        const char* board;
        const char* library;
        std::uint32_t rxId, rxMask;
        std::uint8_t idBits;
        std::vector<std::string> filters; // the data of each command 5
    };
    const TCase cases[] = {
        {"USB LINK CAN #1", kLink, 0x7E8, 0x7FF, 11, {"[00 00 00 07 FF 00 00 07 E8]"}},
        {"PDM", kPdm, 0x7E8, 0x7FF, 11, {"[00 00 00 07 FF 00 00 07 E8]", "[00 07 FF 00 00 07 E8 00 00]"}},
        {"PDM", kPdm, 0x18DAF110, 0x1FFFFFFF, 29, {"[01 1F FF FF FF 18 DA F1 10]"}},
        {"USB LINK CAN #1", kLink, 0x18DAF110, 0x1FFFFFFF, 29, {"[01 1F FF FF FF 18 DA F1 10]"}},
        {"USB LINK CAN #1", kLink, 0x7E8, 0xFFFFFFFF, 11, {"[00 00 00 07 FF 00 00 07 E8]"}}, // mask cut to 11 bits
        {"USB LINK CAN #1", kLink, 0xFFFFFFFF, 0, 11, {}},                                    // receives nothing: no filter
    };
    std::uint32_t tx = 0x100;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.board) + " " + std::to_string(c.rxId));
        int b = Board(c.board);
        ASSERT_GE(b, 0);
        net.AcquireBoard(std::uint8_t(b));
        net.SetCan(std::uint8_t(b), 250, 11);
        int client = LastClient(c.library);
        simbus::ClearCallLog();
        ASSERT_GE(net.OpenCanChannel(std::uint8_t(b), tx++, c.rxId, c.rxMask, c.idBits), 0);
        std::vector<std::string> expected;
        for (const auto& f : c.filters) expected.push_back("RP1210_SendCommand(5, " + std::to_string(client) + ", " + f + ", 9)");
        EXPECT_EQ(Calls({"RP1210_SendCommand(5,"}), expected);
    }
}

TEST_F(Rp1210Binding, FramesGoOutAndComeInInTheirByteForms)
{
    Start();
    int b = Board("USB LINK CAN #1");
    ASSERT_GE(b, 0);
    net.AcquireBoard(std::uint8_t(b));
    net.SetCan(std::uint8_t(b), 250, 11);
    int client = LastClient(kLink);
    simbus::TBusParticipant module(bus.Bus(), 250);

    std::int16_t ch11 = net.OpenCanChannel(std::uint8_t(b), 0x7E0, 0x7E8, 0x7FF, 11);
    std::int16_t ch29 = net.OpenCanChannel(std::uint8_t(b), 0x18DA10F1, 0x18DAF110, 0x1FFFFFFF, 29);
    ASSERT_GE(ch11, 0);
    ASSERT_GE(ch29, 0);
    // A frame that is sent is waited for as long as a machine with every core
    // busy may take to pass it on (the wait ends when it is there); that
    // nothing more comes is looked for once.
    constexpr std::int16_t kFrameComesMs = 20000;
    ASSERT_TRUE(net.SetChannel(std::uint8_t(b), std::uint16_t(ch11), kFrameComesMs, -1, 0));
    simbus::ClearCallLog();
    const std::uint8_t three[3] = {0xD1, 0xD2, 0xD3};
    ASSERT_TRUE(net.Send(std::uint8_t(b), std::uint16_t(ch11), three, 3));
    ASSERT_TRUE(net.Send(std::uint8_t(b), std::uint16_t(ch29), three, 2));
    std::string c = std::to_string(client);
    EXPECT_EQ(Calls({"RP1210_SendMessage"}),
              (std::vector<std::string>{"RP1210_SendMessage(" + c + ", [00 07 E0 D1 D2 D3], 6, 0, 0)",
                                        "RP1210_SendMessage(" + c + ", [01 18 DA 10 F1 D1 D2], 7, 0, 0)"}));
    simbus::TSimFrame f;
    ASSERT_TRUE(module.Read(f, 5000));
    EXPECT_EQ(f.id, 0x7E0u);
    EXPECT_EQ(f.dlc, 3);
    ASSERT_TRUE(module.Read(f, 5000));
    EXPECT_TRUE(f.extended);
    EXPECT_EQ(f.id, 0x18DA10F1u);

    // A full frame, then a short one: the short one reports 8 bytes, the ones
    // it did not carry as zeros; the right number with 29 bits is not ours.
    simbus::TSimFrame full;
    full.id = 0x7E8;
    full.dlc = 8;
    for (int i = 0; i < 8; ++i) full.data[i] = std::uint8_t(0x11 * (i + 1));
    simbus::TSimFrame shortFrame;
    shortFrame.id = 0x7E8;
    shortFrame.dlc = 3;
    shortFrame.data[0] = 0xA1;
    shortFrame.data[1] = 0xA2;
    shortFrame.data[2] = 0xA3;
    simbus::TSimFrame otherLength = full;
    otherLength.extended = true;
    module.Send(full);
    module.Send(shortFrame);
    module.Send(otherLength);
    std::uint8_t rx[12];
    std::uint16_t len = 0;
    std::uint32_t stamp = 0;
    ASSERT_TRUE(net.Receive(std::uint8_t(b), std::uint16_t(ch11), rx, &len, &stamp)) << net.LastError();
    EXPECT_EQ(len, 8);
    EXPECT_EQ(TBytes(rx, rx + 8), TBytes(full.data, full.data + 8));
    ASSERT_TRUE(net.Receive(std::uint8_t(b), std::uint16_t(ch11), rx, &len, &stamp)) << net.LastError();
    EXPECT_EQ(len, 8);
    EXPECT_EQ(TBytes(rx, rx + 8), (TBytes{0xA1, 0xA2, 0xA3, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(net.SetChannel(std::uint8_t(b), std::uint16_t(ch11), 0, -1, 0));
    EXPECT_FALSE(net.Receive(std::uint8_t(b), std::uint16_t(ch11), rx, &len, &stamp));
    EXPECT_EQ(net.LastError(), "Time-Out");
    // The identifier prefix: E8 07 00 00 before the data.
    ASSERT_TRUE(net.SetChannel(std::uint8_t(b), std::uint16_t(ch11), kFrameComesMs, 0, 1));
    module.Send(shortFrame);
    ASSERT_TRUE(net.Receive(std::uint8_t(b), std::uint16_t(ch11), rx, &len, &stamp));
    EXPECT_EQ(len, 12);
    EXPECT_EQ(TBytes(rx, rx + 7), (TBytes{0xE8, 0x07, 0, 0, 0xA1, 0xA2, 0xA3}));
}

TEST_F(Rp1210Binding, A29BitChannelMakes29BitsTheBoardsDefault)
{
    Start();
    int b = Board("USB LINK CAN #1");
    ASSERT_GE(b, 0);
    net.AcquireBoard(std::uint8_t(b));
    net.SetCan(std::uint8_t(b), 250, 11);
    ASSERT_GE(net.OpenCanChannel(std::uint8_t(b), 0x18DA10F1, 0x18DAF110, 0x1FFFFFFF, 29), 0);
    std::int16_t ch = net.OpenCanChannel(std::uint8_t(b), 0x123, 0x456, 0x7FF, NetworkAbi::kIdBitsOfBoard);
    ASSERT_GE(ch, 0);
    simbus::ClearCallLog();
    const std::uint8_t one[1] = {0x5A};
    ASSERT_TRUE(net.Send(std::uint8_t(b), std::uint16_t(ch), one, 1));
    auto sends = Calls({"RP1210_SendMessage"});
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_NE(sends[0].find("[01 00 00 01 23 5A], 6"), std::string::npos) << sends[0];
}

TEST_F(Rp1210Binding, PullingTheAdapterOutMakesTheBoardAbsentAndALostClientIsProbedAgain)
{
    Start();
    int b = Board("USB LINK CAN #1");
    ASSERT_GE(b, 0);
    net.AcquireBoard(std::uint8_t(b));
    net.SetCan(std::uint8_t(b), 500, 11);
    ASSERT_TRUE(Present(b));
    // The simulator's command clears the adapter's hardware status bit; the
    // next USB-Link run sees it.
    ASSERT_EQ(simtest::RunProgram({simtest::BinDir() + "/ecusim", "unplug", "usblink1"}), 0);
    EXPECT_TRUE(Eventually([&] { return !Present(b); }));
    // The adapter then reports the client lost: the entry is no longer
    // connected, and the next presence check connects at 250 kbit/s to ask.
    simbus::ClearCallLog();
    simbus::FailCall(kLink, "RP1210_ReadMessage", 148);
    EXPECT_TRUE(Eventually([&] { return !Calls({"RP1210_ClientConnect(0, 111,"}).empty(); }));
    EXPECT_FALSE(Present(b)) << "still pulled out";
    bus.Bus()->SetAdapterPresent("usblink1", true);
    EXPECT_TRUE(Eventually([&] { return Present(b); }));
}

// A program may end with the library still loaded and a board connected: the
// library then lets its boards go from its unload handler, after the exit
// handlers of the adapter's stand-in have run.
TEST_F(Rp1210Binding, ExitingWithABoardConnectedIsClean)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Start();
            const int b = Board("USB LINK CAN #1");
            if (b < 0 || !net.AcquireBoard(std::uint8_t(b)))
                std::_Exit(3);
            net.SetCan(std::uint8_t(b), 500, 11);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
