// The CP210x family against its stand-in bridge library on the simulated
// bus. Identifiers on this link are 8 bits, so the module used here answers
// on 0xE8 to requests on 0xE0.
#include "network/StandInFixture.h"

#include "network/cp210x/Cp210xBinding.h"
#include "network/cp210x/Cp210xBoard.h"
#include "platform/siusbxp/UsbXpressApi.h"

using TBytes = std::vector<std::uint8_t>;

namespace {

// bridge1 and bridge2 share vid and pid, so they count as one board. nopid has an empty pid and is
// left out of the list.
const std::string kBridges = R"(
[adapter bridge1]
family = CP210X
library = SiUSBXp.dll
name = CAN bridge
extra = USB\VID_1234&PID_ABCD\0001
vid = 1234
pid = ABCD

[adapter bridge2]
family = CP210X
library = SiUSBXp.dll
name = CAN bridge
extra = USB\VID_1234&PID_ABCD\0002
vid = 1234
pid = ABCD

[adapter nopid]
family = CP210X
library = SiUSBXp.dll
name = Broken bridge
vid = 1234
pid =
)";

class Cp210xTest : public StandInFixture {
protected:
    // Builds the bus, creates the binding, and runs one enumeration, keeping its count of present
    // boards for the test to check.
    void Start(const std::string& bridges = kBridges)
    {
        MakeBus(bridges);
        binding = std::make_unique<netlib::TCP210X>();
        present = binding->EnumBoards();
    }
    void TearDown() override
    {
        // The fixture destroys the boards and closes the control handles before the binding itself
        // is destroyed.
        StandInFixture::TearDown();
        binding.reset();
    }

    // The first bridge's board, acquired; its device handle in `handle`.
    int Open()
    {
        int board = FindBoard("CAN bridge");
        EXPECT_GE(board, 0);
        EXPECT_TRUE(AcquireBoard(std::uint8_t(board))) << LastError();
        std::string call = LastCall("SI_Open(");
        // The handle is the text after the last "-> " of the latest logged SI_Open. For example,
        // "SI_Open(0, &h) -> X" gives "X", which the expected call texts then embed.
        handle = call.substr(call.rfind("-> ") + 3);
        return board;
    }

    bool Push(const TBytes& bytes)
    {
        // The control is resolved once, on first use. Its library handle stays open until TearDown
        // closes it.
        if (!push) push = Control<usbxp::TSimUsbXpPushBytes>("SiUSBXp.dll", "SimUsbXpPushBytes");
        // Puts raw bytes into bridge1's receive side, as though the bridge had sent them to the
        // host.
        return push && push("bridge1", bytes.data(), std::uint32_t(bytes.size()));
    }

    std::unique_ptr<netlib::TCP210X> binding;
    int present = 0;
    std::string handle;
    usbxp::TSimUsbXpPushBytes push = nullptr;
};

} // namespace

TEST_F(Cp210xTest, BridgesOfOneModelAreOneBoardAndUnreadablePidsAreNotListed)
{
    Start();
    ASSERT_TRUE(binding->Available());
    // Three adapters give one present board, because the two bridges merge and nopid is dropped.
    EXPECT_EQ(present, 1);
    ASSERT_EQ(netlib::BoardCount(), 1);
    char vendor[256], name[256], extra[256], serial[256], version[256];
    ASSERT_EQ(GetBoardInfo1(0, vendor, name, extra), 1);
    EXPECT_STREQ(vendor, "Silicon Labs");
    EXPECT_STREQ(name, "CAN bridge");
    EXPECT_STREQ(extra, "USB\\VID_1234&PID_ABCD\\0001");
    ASSERT_TRUE(GetBoardInfo2(0, serial, version));
    EXPECT_STREQ(serial, "SL1234ABCD");
    auto* board = static_cast<netlib::TBoardCP210X*>(netlib::BoardAt(0));
    EXPECT_EQ(board->Kind(), netlib::kBoardCP210X);
    // Device index 0 is the first bridge of the model.
    EXPECT_EQ(board->DeviceIndex(), 0);

    // One bridge pulled: the other of the model keeps the board present.
    bus->Bus()->SetAdapterPresent("bridge1", false);
    // With bridge1 pulled, bridge2 still counts, so the enumeration still finds one present board.
    EXPECT_EQ(binding->EnumBoards(), 1);
    EXPECT_TRUE(Present(0));
    bus->Bus()->SetAdapterPresent("bridge2", false);
    EXPECT_EQ(binding->EnumBoards(), 0);
    EXPECT_FALSE(Present(0));
    // The board stays listed after both bridges are pulled, only no longer present.
    EXPECT_EQ(netlib::BoardCount(), 1);
}

TEST_F(Cp210xTest, DeviceTextsLongerThanTheBoardTextsAreCut)
{
    const std::string longName(400, 'n');
    const std::string longPid(400, 'P');
    // The name and pid are 400 characters each. The name comes back cut to 255 characters, which
    // fits the 256-byte buffer with its terminator.
    Start("[adapter b]\nlibrary = SiUSBXp.dll\nname = " + longName + "\nvid = 10C4\npid = " + longPid + "\n");
    ASSERT_EQ(netlib::BoardCount(), 1);
    char vendor[256], name[256], extra[256];
    ASSERT_EQ(GetBoardInfo1(0, vendor, name, extra), 1);
    EXPECT_EQ(std::string(name), longName.substr(0, 255));
    // The key stays the same board at the next enumeration.
    EXPECT_EQ(binding->EnumBoards(), 1);
    EXPECT_EQ(netlib::BoardCount(), 1);
}

TEST_F(Cp210xTest, AcquireOpensAndSetsUpTheSerialLinkAndClosesItAgainOnFailure)
{
    Start();
    int board = Open();
    const std::vector<std::string> expected = {
        "SI_Open(0, &h) -> " + handle,
        "SI_FlushBuffers(" + handle + ", 1, 1)",
        "SI_SetTimeouts(100, 100)",
        "SI_SetBaudRate(" + handle + ", 500000)",
        "SI_SetLineControl(" + handle + ", 0x0820)",
        "SI_SetFlowControl(" + handle + ", 1, 0, 0, 0, 0, 0)",
    };
    // Only calls with these prefixes are compared, so other logged calls do not disturb the
    // expected order of the acquire steps.
    EXPECT_EQ(Calls({"SI_Open", "SI_Flush", "SI_Set", "SI_Close"}), expected);

    // Acquired again: released first. A refused baud rate closes the bridge.
    simbus::FailCall("SiUSBXp.dll", "SI_SetBaudRate", usbxp::kInvalidBaudRate);
    simbus::ClearCallLog();
    // Acquiring again first closes the old handle, then opens a new one, which fails at the baud
    // rate and is closed too.
    EXPECT_FALSE(AcquireBoard(std::uint8_t(board)));
    EXPECT_EQ(LastError(), "CP210X: Invalid baud rate");
    auto calls = Calls({"SI_Open", "SI_Flush", "SI_Set", "SI_Close"});
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), "SI_Close(" + handle + ")");
    // The second handle is read from the latest SI_Open, just as Open does.
    const std::string second = LastCall("SI_Open(").substr(LastCall("SI_Open(").rfind("-> ") + 3);
    EXPECT_EQ(calls.back(), "SI_Close(" + second + ")");
    bool acquired = true, isPresent = false;
    ASSERT_TRUE(GetBoardStatus(std::uint8_t(board), &acquired, &isPresent));
    EXPECT_FALSE(acquired);
    // Released and not open: nothing to do.
    EXPECT_FALSE(ReleaseBoard(std::uint8_t(board)));
    EXPECT_EQ(LastError(), "Invalid Handle");
    EXPECT_FALSE(ResetBoard(std::uint8_t(board)));
    EXPECT_EQ(OpenCanChannel(std::uint8_t(board), 0xE0, 0xE8, 0xFF, 11), -1);
    EXPECT_EQ(LastError(), "Invalid Handle");
}

TEST_F(Cp210xTest, OnlyElevenBitChannelsAndTheCanSideIsNotSetFromHere)
{
    Start();
    int board = Open();
    // An 11-bit-only link refuses a channel with 29-bit identifiers.
    EXPECT_EQ(OpenCanChannel(std::uint8_t(board), 0xE0, 0xE8, 0xFF, 29), -1);
    EXPECT_EQ(LastError(), "Function not supported (11+29 bits)");
    simbus::ClearCallLog();
    // SetCan returns 0 and makes no library calls, and the board keeps 11 bits and 250 as its bit
    // rate.
    EXPECT_EQ(SetCan(std::uint8_t(board), 500, 29), 0);
    EXPECT_TRUE(simbus::CallLog().empty());
    EXPECT_EQ(netlib::BoardAt(board)->IdBits(), 11);
    EXPECT_EQ(netlib::BoardAt(board)->BitRate(), 250);
    EXPECT_EQ(OpenCanChannel(std::uint8_t(board), 0xE0, 0xE8, 0xFF, 29), -1);
    // Unlike 29, the value 255 is accepted and opens channel 0.
    EXPECT_EQ(OpenCanChannel(std::uint8_t(board), 0xE0, 0xE8, 0xFF, 255), 0);

    char serial[256], version[256];
    ASSERT_TRUE(GetBoardInfo2(std::uint8_t(board), serial, version));
    EXPECT_STREQ(version, "DLL[3.1.2.0] - Driver[6.0.0.0]");
}

TEST_F(Cp210xTest, FramesAreNineBytesWithTheIdentifiersLowByte)
{
    Start();
    int board = Open();
    // The transmit identifier 0x123 does not fit in 8 bits, and only its low byte 0x23 goes on the
    // link.
    int ch = OpenCanChannel(std::uint8_t(board), 0x123, 0xE8, 0xFF, 11);
    ASSERT_EQ(ch, 0);
    // The module's frames are waited for as long as a machine with every core
    // busy may take to pass them on; each wait ends when its frame is there.
    ASSERT_TRUE(SetChannel(std::uint8_t(board), std::uint16_t(ch), 20000, -1, 0));
    simbus::TBusParticipant module(bus->Bus(), 500);

    simbus::ClearCallLog();
    const std::uint8_t three[] = {1, 2, 3};
    ASSERT_TRUE(Send(std::uint8_t(board), std::uint16_t(ch), three, 3)) << LastError();
    // Nine bytes go out: 0x23, the three data bytes, and five zeros that pad the data to 8.
    EXPECT_EQ(LastCall("SI_Write("), "SI_Write(" + handle + ", [23 01 02 03 00 00 00 00 00], 9)");
    simbus::TSimFrame f;
    ASSERT_TRUE(module.Read(f, 2000));
    EXPECT_EQ(f.id, 0x23u);
    // The module sees identifier 0x23 with 8 data bytes, the padding included.
    EXPECT_EQ(f.dlc, 8);

    // From the module: 0x7E8, which the bridge cannot carry, then 0xE8 with
    // 8 bytes and 0xE8 with 2; the last two arrive with 8 data bytes and no
    // time stamp, the first not at all.
    f = simbus::TSimFrame{};
    f.id = 0x7E8;
    f.dlc = 8;
    for (int i = 0; i < 8; ++i) f.data[i] = 0xEE;
    ASSERT_EQ(module.Send(f), simbus::TBusParticipant::TSendResult::Ok);
    f.id = 0xE8;
    for (int i = 0; i < 8; ++i) f.data[i] = std::uint8_t(0xD1 + i);
    ASSERT_EQ(module.Send(f), simbus::TBusParticipant::TSendResult::Ok);
    f.dlc = 2;
    ASSERT_EQ(module.Send(f), simbus::TBusParticipant::TSendResult::Ok);
    for (const TBytes& expected : {TBytes{0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8},
                                   TBytes{0xD1, 0xD2, 0, 0, 0, 0, 0, 0}}) {
        std::uint8_t data[8] = {};
        std::uint16_t len = 0;
        // The stamp starts at 99, so reading 0 shows that Receive wrote it.
        std::uint32_t stamp = 99;
        ASSERT_TRUE(Receive(std::uint8_t(board), std::uint16_t(ch), data, &len, &stamp)) << LastError();
        EXPECT_EQ(TBytes(data, data + len), expected);
        EXPECT_EQ(stamp, 0u);
    }
}

TEST_F(Cp210xTest, PartialFramesAreFlushedAndWholeOnesRead)
{
    Start();
    int board = Open();
    int ch = OpenCanChannel(std::uint8_t(board), 0xE0, 0xE8, 0xFF, 11);
    ASSERT_TRUE(SetChannel(std::uint8_t(board), std::uint16_t(ch), 0, -1, 0));

    simbus::ClearCallLog();
    // Four bytes are less than one nine-byte frame, so the receive fails and only the receive side
    // is flushed.
    ASSERT_TRUE(Push({0xE8, 1, 2, 3}));
    EXPECT_FALSE(ReceiveRaw(board, ch));
    EXPECT_EQ(Calls({"SI_FlushBuffers("}), (std::vector<std::string>{"SI_FlushBuffers(" + handle + ", 0, 1)"}));
    // A whole frame afterwards arrives.
    ASSERT_TRUE(Push({0xE8, 9, 8, 7, 6, 5, 4, 3, 2}));
    EXPECT_EQ(ReceiveRaw(board, ch), (TBytes{9, 8, 7, 6, 5, 4, 3, 2}));
    // Two frames waiting at once are both read; a frame and a piece: the
    // frame is read, the piece flushed.
    ASSERT_TRUE(Push({0xE8, 1, 1, 1, 1, 1, 1, 1, 1, 0xE8, 2, 2, 2, 2, 2, 2, 2, 2}));
    EXPECT_EQ(ReceiveRaw(board, ch), (TBytes{1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(ReceiveRaw(board, ch), (TBytes{2, 2, 2, 2, 2, 2, 2, 2}));
    simbus::ClearCallLog();
    // Eleven bytes make one frame plus a two-byte piece. The frame is returned, and the piece
    // causes a single flush.
    ASSERT_TRUE(Push({0xE8, 3, 3, 3, 3, 3, 3, 3, 3, 0xE8, 4}));
    EXPECT_EQ(ReceiveRaw(board, ch), (TBytes{3, 3, 3, 3, 3, 3, 3, 3}));
    EXPECT_EQ(Calls({"SI_FlushBuffers("}).size(), 1u);
    // The piece was flushed, so nothing is left to receive.
    EXPECT_FALSE(ReceiveRaw(board, ch));
    // A read that fails flushes the receive side too.
    ASSERT_TRUE(Push({0xE8, 5, 5, 5, 5, 5, 5, 5, 5}));
    // The next SI_Read fails with kReadError, although a whole frame is waiting.
    simbus::FailCall("SiUSBXp.dll", "SI_Read", usbxp::kReadError);
    simbus::ClearCallLog();
    EXPECT_FALSE(ReceiveRaw(board, ch));
    EXPECT_EQ(Calls({"SI_FlushBuffers("}), (std::vector<std::string>{"SI_FlushBuffers(" + handle + ", 0, 1)"}));
}

TEST_F(Cp210xTest, FlushEmptiesTheQueueAndBothSidesOfTheBridge)
{
    Start();
    int board = Open();
    int ch = OpenCanChannel(std::uint8_t(board), 0xE0, 0xE8, 0xFF, 11);
    ASSERT_TRUE(SetChannel(std::uint8_t(board), std::uint16_t(ch), 0, -1, 0));
    ASSERT_TRUE(Push({0xE8, 1, 1, 1, 1, 1, 1, 1, 1}));
    simbus::ClearCallLog();
    // FlushQueues empties the channel's queue and flushes both sides of the bridge.
    EXPECT_TRUE(FlushQueues(std::uint8_t(board), std::uint16_t(ch)));
    EXPECT_EQ(LastCall("SI_FlushBuffers("), "SI_FlushBuffers(" + handle + ", 1, 1)");
    // The pushed frame is gone from the queue and from the bridge.
    EXPECT_FALSE(ReceiveRaw(board, ch));
    simbus::FailCall("SiUSBXp.dll", "SI_FlushBuffers", usbxp::kDeviceIoFailed);
    EXPECT_FALSE(FlushQueues(std::uint8_t(board), std::uint16_t(ch)));
    // The library's error text is reported with the family name in front.
    EXPECT_EQ(LastError(), "CP210X: Device I/O failed");
}

TEST_F(Cp210xTest, ReleaseLeavesNoChannelOnTheClosedHandle)
{
    Start();
    int board = Open();
    int ch = OpenCanChannel(std::uint8_t(board), 0xE0, 0xE8, 0xFF, 11);
    ASSERT_EQ(ch, 0);
    ASSERT_TRUE(ReleaseBoard(std::uint8_t(board)));
    // Releasing the board removes its channels with the handle.
    EXPECT_EQ(netlib::BoardAt(board)->ChannelCount(), 0);
    simbus::ClearCallLog();
    const std::uint8_t data[] = {1};
    EXPECT_FALSE(Send(std::uint8_t(board), std::uint16_t(ch), data, 1));
    // The old channel number now names no channel, so Send reports "Bad parameter" and never
    // reaches SI_Write.
    EXPECT_EQ(LastError(), "Bad parameter");
    EXPECT_TRUE(Calls({"SI_Write("}).empty());
    // Acquired again, a new channel writes through the new handle.
    Open();
    ch = OpenCanChannel(std::uint8_t(board), 0xE0, 0xE8, 0xFF, 11);
    ASSERT_TRUE(Send(std::uint8_t(board), std::uint16_t(ch), data, 1)) << LastError();
    // rfind from position 0 tests for a prefix, showing that the write went through the newly
    // opened handle.
    EXPECT_EQ(LastCall("SI_Write(").rfind("SI_Write(" + handle + ", ", 0), 0u);
}

TEST_F(Cp210xTest, UnavailableLibraryFindsNothing)
{
    MakeBus(kBridges);
    // The bus folder holds no bridge library, so the binding stays unavailable and lists nothing.
    netlib::SetLibraryFolder(bus->Folder());  // no bridge library there
    binding = std::make_unique<netlib::TCP210X>();
    EXPECT_FALSE(binding->Available());
    EXPECT_EQ(binding->EnumBoards(), 0);
    EXPECT_EQ(netlib::BoardCount(), 0);
}

TEST_F(Cp210xTest, Kwp2000ExchangeWithTheModuleSimulator)
{
    Start();
    StartModules([](std::string& definition) {
        auto replace = [&](const std::string& from, const std::string& to) {
            // Replaces the first match, moving the module to identifiers that fit in 8 bits.
            definition.replace(definition.find(from), from.size(), to);
        };
        replace("<RX-ID>0x7E0</RX-ID>", "<RX-ID>0xE0</RX-ID>");
        replace("<TX-ID>0x7E8</TX-ID>", "<TX-ID>0xE8</TX-ID>");
    });
    int board = Open();
    int ch = OpenKwpChannel(std::uint8_t(board), 0xE0, 0xE8, 0xF1, 0x10);
    ASSERT_GE(ch, 0) << LastError();

    auto id = Ask(board, ch, {0x1A, 0x90});
    ASSERT_TRUE(id) << kwpError;
    // The text starts after the two leading bytes of the answer's payload.
    EXPECT_EQ(std::string(id->begin() + 2, id->end()), "CA12-ENGINE-0042");
    auto block = Ask(board, ch, {0x21, 0x02});
    ASSERT_TRUE(block) << kwpError;
    // 258 bytes are the two leading bytes followed by 256 data bytes, counting 0 to 255.
    ASSERT_EQ(block->size(), 258u);
    for (int i = 0; i < 256; ++i) ASSERT_EQ((*block)[2 + std::size_t(i)], std::uint8_t(i));
    TBytes write = {0x3B, 0x01};
    // Thirty data bytes follow, counting down from 200 to 171.
    for (int i = 0; i < 30; ++i) write.push_back(std::uint8_t(200 - i));
    EXPECT_EQ(Ask(board, ch, write), (TBytes{0x7B, 0x01}));
    TBytes readBack = {0x61, 0x01};
    // Reading record 0x01 back returns the thirty bytes just written, after the two leading bytes.
    readBack.insert(readBack.end(), write.begin() + 2, write.end());
    EXPECT_EQ(Ask(board, ch, {0x21, 0x01}), readBack);
}
