// The VCI 3 family against its stand-in library on the simulated bus.
#include "network/StandInFixture.h"

#include "network/vci3/BitTiming.h"
#include "network/vci3/Vci3Binding.h"
#include "network/vci3/Vci3Board.h"
#include "platform/vcinpl/Vci3Api.h"

using TBytes = std::vector<std::uint8_t>;

namespace {

// Two VCI3 adapters for the simulated bus. Only the first has an objectid, and its 0x2001 appears
// later as ObjectId() and as 8193 in the logged vciDeviceOpen call.
const char* kDevices = R"(
[adapter ixxat1]
family = VCI3
library = vcinpl.dll
name = USB-to-CAN compact
serial = HW104711
objectid = 0x2001

[adapter ixxat2]
family = VCI3
library = vcinpl.dll
name = USB-to-CAN II
serial = HW104712
)";

// Each test builds the bus from a device list, then creates the binding and enumerates once, so
// boards exist before any per-board call. Start must therefore come before Open, FindBoard or any
// call that takes a board index.
class Vci3Test : public StandInFixture {
protected:
    // The default list yields two boards. A test that needs the library to fail while the binding
    // is being built calls MakeBus and creates the binding itself instead.
    void Start(const char* devices = kDevices)
    {
        MakeBus(devices);
        binding = std::make_unique<netlib::TVCI3>();
        binding->EnumBoards();
    }
    // The binding is destroyed only after the fixture's own teardown has run.
    void TearDown() override
    {
        StandInFixture::TearDown();
        binding.reset();
    }

    // The first device, acquired and set to the bit rate.
    int Open(int kbit = 500, int idBits = 11)
    {
        int board = FindBoard("USB-to-CAN compact");
        // These checks use EXPECT rather than ASSERT, so a failed step is recorded but the index
        // is still returned and the calling test goes on.
        EXPECT_GE(board, 0);
        EXPECT_TRUE(AcquireBoard(std::uint8_t(board))) << LastError();
        // SetCan yields 0 even when a library step fails, as the failing-step test shows, so this
        // check alone does not prove the bus was set.
        EXPECT_EQ(SetCan(std::uint8_t(board), std::uint16_t(kbit), std::uint16_t(idBits)), 0);
        return board;
    }

    // The handle a logged call returned ("... -> 7").
    static std::string Returned(const std::string& prefix)
    {
        // Takes the call LastCall finds for the prefix and returns the text after its last "-> ".
        // For example, "canControlOpen(5, 0, &ctrl) -> 7" gives "7", and a call without an arrow
        // gives an empty string.
        std::string call = LastCall(prefix);
        auto arrow = call.rfind("-> ");
        return arrow == std::string::npos ? std::string() : call.substr(arrow + 3);
    }

    // Created by Start and reset in TearDown.
    std::unique_ptr<netlib::TVCI3> binding;
};

} // namespace

TEST_F(Vci3Test, DevicesBecomeBoardsWithTheirTextsAndFollowPresence)
{
    Start();
    ASSERT_TRUE(binding->Available());
    ASSERT_EQ(netlib::BoardCount(), 2);
    int first = FindBoard("USB-to-CAN compact");
    int second = FindBoard("USB-to-CAN II");
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    // The static_cast relies on the board being of the VCI3 kind, which the next line checks.
    auto* board = static_cast<netlib::TBoardVci3*>(netlib::BoardAt(first));
    EXPECT_EQ(board->Kind(), netlib::kBoardVci3);
    EXPECT_EQ(board->ObjectId(), 0x2001u);

    char vendor[256], name[256], extra[256], serial[256], version[256];
    // GetBoardInfo1 reports success as 1. The vendor text is not taken from the device list; the
    // serial comes from the serial key of the list.
    ASSERT_EQ(GetBoardInfo1(std::uint8_t(first), vendor, name, extra), 1);
    EXPECT_STREQ(vendor, "IXXAT V3.0");
    EXPECT_STREQ(extra, "");
    ASSERT_TRUE(GetBoardInfo2(std::uint8_t(first), serial, version));
    EXPECT_STREQ(serial, "HW104711");
    EXPECT_STREQ(version, "");

    // Pulled: listed, not present; plugged again: the same board, present.
    bus->Bus()->SetAdapterPresent("ixxat2", false);
    // Re-enumeration keeps the pulled adapter's board at its index instead of dropping it, so the
    // same index is valid again once the adapter is plugged back in.
    binding->EnumBoards();
    EXPECT_EQ(netlib::BoardCount(), 2);
    EXPECT_TRUE(Present(first));
    EXPECT_FALSE(Present(second));
    bus->Bus()->SetAdapterPresent("ixxat2", true);
    binding->EnumBoards();
    EXPECT_EQ(netlib::BoardCount(), 2);
    EXPECT_TRUE(Present(second));
}

TEST_F(Vci3Test, UnavailableLibraryListsNothingAndAcquireReportsInvalidHandle)
{
    MakeBus(kDevices);
    // Failing vciInitialize leaves the binding unavailable from construction on, which is why the
    // binding is created only after this call.
    simbus::FailCall("vcinpl.dll", "vciInitialize", 1);
    binding = std::make_unique<netlib::TVCI3>();
    EXPECT_FALSE(binding->Available());
    binding->EnumBoards();
    EXPECT_EQ(netlib::BoardCount(), 0);
    char text[256] = "unchanged";
    // FormatError refuses while the library is unavailable.
    EXPECT_FALSE(binding->FormatError(vci3::kErrGeneral, text, sizeof text));
    // An error code of an unavailable library leaves the last text alone.
    netlib::SetBadParameter();
    netlib::SetVci3Error(*binding, vci3::kErrGeneral);
    EXPECT_EQ(LastError(), "Bad parameter");
}

TEST_F(Vci3Test, BitRatesUseTheTimingTableWithTheQuarterMegabitRowAsFallback)
{
    struct TRow {
        int kbit;
        const char* timing;
    };
    // The last two rows are rates absent from the table, 300 and 0. Both get the 250 kbit timing
    // bytes, yet BitRate() still reports the requested value.
    const TRow rows[] = {{10, "0x31, 0x1C"},  {20, "0x18, 0x1C"},  {50, "0x09, 0x1C"},  {100, "0x04, 0x1C"},
                         {125, "0x03, 0x1C"}, {250, "0x01, 0x1C"}, {500, "0x00, 0x1C"}, {800, "0x00, 0x16"},
                         {1000, "0x00, 0x14"}, {300, "0x01, 0x1C"}, {0, "0x01, 0x1C"}};
    Start();
    int board = Open();
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.kbit);
        EXPECT_EQ(SetCan(std::uint8_t(board), std::uint16_t(row.kbit), 11), 0);
        // Each SetCan opens a new controller, so its handle is read again for every row and
        // matched against the one in canControlInitialize.
        const std::string ctrl = Returned("canControlOpen(");
        EXPECT_EQ(LastCall("canControlInitialize("), "canControlInitialize(" + ctrl + ", 3, " + row.timing + ")");
        EXPECT_EQ(netlib::BoardAt(board)->BitRate(), row.kbit);
    }
}

TEST_F(Vci3Test, SetCanOpensControllerAndSharedChannelInOrderAndClosesThemFirstNextTime)
{
    Start();
    int board = FindBoard("USB-to-CAN compact");
    // Not acquired: nothing is asked.
    EXPECT_EQ(SetCan(std::uint8_t(board), 500, 11), 0);
    EXPECT_EQ(LastError(), "Invalid Handle");
    EXPECT_EQ(OpenCanChannel(std::uint8_t(board), 0x100, 0x200, 0x7FF, 11), -1);

    ASSERT_TRUE(AcquireBoard(std::uint8_t(board)));
    const std::string dev = Returned("vciDeviceOpen(");
    // The log is cleared so that only this SetCan's calls are compared.
    simbus::ClearCallLog();
    // Asking for 29 id bits does not change the controller timing; the value is kept as IdBits().
    EXPECT_EQ(SetCan(std::uint8_t(board), 500, 29), 0);
    const std::string ctrl = Returned("canControlOpen(");
    const std::string ch = Returned("canChannelOpen(");
    // The controller comes first: open, status, initialize, start. Then one library channel is
    // opened on the same device, initialized and activated.
    const std::vector<std::string> expected = {
        "canControlOpen(" + dev + ", 0, &ctrl) -> " + ctrl,
        "canControlGetStatus(" + ctrl + ")",
        "canControlInitialize(" + ctrl + ", 3, 0x00, 0x1C)",
        "canControlStart(" + ctrl + ", 1)",
        "canChannelOpen(" + dev + ", 0, 0, &ch) -> " + ch,
        "canChannelInitialize(" + ch + ", 1024, 1, 1024, 1)",
        "canChannelActivate(" + ch + ", 1)",
    };
    EXPECT_EQ(Calls({"can"}), expected);
    EXPECT_EQ(netlib::BoardAt(board)->IdBits(), 29);

    // Channels of both lengths on the one board; a second SetCan closes them
    // and the library channel and controller before opening new ones.
    EXPECT_EQ(OpenCanChannel(std::uint8_t(board), 0x100, 0x200, 0x7FF, 11), 0);
    // The 11- and 29-bit channels get indices 0 and 1. The single canChannelClose checked below
    // shows that they sit on the one library channel opened by SetCan.
    EXPECT_EQ(OpenCanChannel(std::uint8_t(board), 0x100, 0x200, 0x1FFFFFFF, 29), 1);
    simbus::ClearCallLog();
    EXPECT_EQ(SetCan(std::uint8_t(board), 250, 11), 0);
    auto calls = Calls({"can"});
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "canChannelClose(" + ch + ")");
    EXPECT_EQ(calls[1], "canControlClose(" + ctrl + ")");
    // rfind with position 0 is a prefix test: the third call must begin with a new controller open
    // on the same device.
    EXPECT_EQ(calls[2].rfind("canControlOpen(" + dev + ", 0, &ctrl)", 0), 0u) << calls[2];
    EXPECT_EQ(netlib::BoardAt(board)->ChannelCount(), 0);
}

TEST_F(Vci3Test, FailingStepStopsSetCanWithTheLibrarysText)
{
    Start();
    int board = Open();
    // Controller start is the step made to fail, so the channel step after it must never be
    // reached.
    simbus::FailCall("vcinpl.dll", "canControlStart", vci3::kErrNotReady);
    simbus::ClearCallLog();
    EXPECT_EQ(SetCan(std::uint8_t(board), 500, 11), 0);
    EXPECT_EQ(LastError(), "VCI3: Not ready");
    EXPECT_TRUE(Calls({"canChannelOpen("}).empty());
    // After the failed SetCan the board has no usable channel, so OpenCanChannel refuses with the
    // handle error rather than with the library's text.
    EXPECT_EQ(OpenCanChannel(std::uint8_t(board), 0x100, 0x200, 0x7FF, 11), -1);
    EXPECT_EQ(LastError(), "Invalid Handle");
}

TEST_F(Vci3Test, LongVendorTextsAreCutToTheBufferAndTerminated)
{
    Start();
    auto setText = Control<vci3::TSimVci3SetErrorText>("vcinpl.dll", "SimVci3SetErrorText");
    ASSERT_TRUE(setText);
    const std::string longText(300, 'x');
    // Registers a 300-character text for code 0x12345 in the simulated vcinpl.dll.
    setText(0x12345, longText.c_str());
    netlib::SetVci3Error(*binding, 0x12345);
    // The last-error text keeps 255 characters of the vendor text after the "VCI3: " prefix.
    EXPECT_EQ(LastError(), "VCI3: " + std::string(255, 'x'));
    // Through a small buffer as well.
    char small[8];
    // An 8-byte buffer receives 7 characters and the terminator.
    ASSERT_TRUE(binding->FormatError(0x12345, small, sizeof small));
    EXPECT_STREQ(small, "xxxxxxx");
    // Without a vendor text the code is shown as eight hex digits, so 0x12345 becomes 0x00012345.
    setText(0x12345, nullptr);
    netlib::SetVci3Error(*binding, 0x12345);
    EXPECT_EQ(LastError(), "VCI3: Unknown error 0x00012345");
    // Success leaves the text alone.
    netlib::SetVci3Error(*binding, 0);
    EXPECT_EQ(LastError(), "VCI3: Unknown error 0x00012345");
}

TEST_F(Vci3Test, AcquiringTwiceClosesTheFirstDeviceHandle)
{
    Start();
    int board = Open();
    const std::string firstDev = Returned("vciDeviceOpen(");
    const std::string ch = Returned("canChannelOpen(");
    ASSERT_GE(OpenCanChannel(std::uint8_t(board), 0x100, 0x200, 0x7FF, 11), 0);
    simbus::ClearCallLog();
    ASSERT_TRUE(AcquireBoard(std::uint8_t(board)));
    // The log is filtered to device calls and the two close calls: channel close, controller
    // close, device close, then the new open.
    auto calls = Calls({"vciDevice", "canChannelClose", "canControlClose"});
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], "canChannelClose(" + ch + ")");
    EXPECT_EQ(calls[2], "vciDeviceClose(" + firstDev + ")");
    // 8193 is the objectid 0x2001 from the device list.
    EXPECT_EQ(calls[3].rfind("vciDeviceOpen(8193, &dev) -> ", 0), 0u) << calls[3];
    EXPECT_EQ(netlib::BoardAt(board)->ChannelCount(), 0);
    // Released: every handle closed once, operations refused.
    ASSERT_TRUE(ReleaseBoard(std::uint8_t(board)));
    EXPECT_FALSE(ResetBoard(std::uint8_t(board)));
    EXPECT_EQ(LastError(), "Invalid Handle");
    EXPECT_FALSE(ResetBoardTimeStamp(std::uint8_t(board)));
    ASSERT_TRUE(ReleaseBoard(std::uint8_t(board)));
    EXPECT_EQ(Calls({"vciDeviceClose("}).size(), 2u);
}

TEST_F(Vci3Test, ResetResetsTheControllerAndTimeStampsAreNotAsked)
{
    Start();
    int board = Open();
    ASSERT_GE(OpenCanChannel(std::uint8_t(board), 0x100, 0x200, 0x7FF, 11), 0);
    simbus::ClearCallLog();
    // The time-stamp reset succeeds without making any library call.
    EXPECT_TRUE(ResetBoardTimeStamp(std::uint8_t(board)));
    EXPECT_TRUE(simbus::CallLog().empty());
    // A board reset issues exactly one canControlReset and drops the open channels.
    EXPECT_TRUE(ResetBoard(std::uint8_t(board)));
    EXPECT_EQ(Calls({"canControlReset("}).size(), 1u);
    EXPECT_EQ(netlib::BoardAt(board)->ChannelCount(), 0);
}

TEST_F(Vci3Test, ElevenAndTwentyNineBitChannelsShareTheBoardAndGetOnlyTheirLength)
{
    Start();
    int board = Open();
    int std11 = OpenCanChannel(std::uint8_t(board), 0x321, 0x123, 0x7FF, 11);
    int ext29 = OpenCanChannel(std::uint8_t(board), 0x321, 0x123, 0x1FFFFFFF, 29);
    ASSERT_EQ(std11, 0);
    ASSERT_EQ(ext29, 1);
    // A frame that is sent is waited for as long as a machine with every core
    // busy may take to pass it on (the wait ends when it is there); that
    // nothing more comes is looked for once.
    const auto timeOut = [&](int ch, std::int16_t ms) {
        ASSERT_TRUE(SetChannel(std::uint8_t(board), std::uint16_t(ch), ms, -1, 0));
    };
    for (int ch : {std11, ext29}) timeOut(ch, 20000);

    // The simulated module runs at 500 kbit, the rate Open set.
    simbus::TBusParticipant module(bus->Bus(), 500);
    simbus::TSimFrame f;
    f.id = 0x123;
    // Both frames use id 0x123. The extended frame must reach only ext29 and the standard frame
    // only std11.
    f.extended = true;
    f.dlc = 2;
    // data[1] is left at its default value, so the 29-bit channel returns both dlc bytes, 0x29 and
    // 0.
    f.data[0] = 0x29;
    ASSERT_EQ(module.Send(f), simbus::TBusParticipant::TSendResult::Ok);
    f.extended = false;
    f.dlc = 0;  // no data at all
    ASSERT_EQ(module.Send(f), simbus::TBusParticipant::TSendResult::Ok);

    auto got29 = ReceiveRaw(board, ext29);
    ASSERT_TRUE(got29) << LastError();
    EXPECT_EQ(*got29, (TBytes{0x29, 0}));
    auto got11 = ReceiveRaw(board, std11);
    ASSERT_TRUE(got11) << LastError();
    EXPECT_TRUE(got11->empty());
    // With a zero time-out, a further receive finds nothing at once and reports Time-Out.
    for (int ch : {std11, ext29}) timeOut(ch, 0);
    EXPECT_FALSE(ReceiveRaw(board, ext29));
    EXPECT_FALSE(ReceiveRaw(board, std11));
    EXPECT_EQ(LastError(), "Time-Out");
}

TEST_F(Vci3Test, SendsPostAtMostEightBytesWithLengthAndExtendedFlag)
{
    Start();
    int board = Open();
    int std11 = OpenCanChannel(std::uint8_t(board), 0x7E0, 0x7E8, 0x7FF, 11);
    int ext29 = OpenCanChannel(std::uint8_t(board), 0x18DA10F1, 0x18DAF110, 0x1FFFFFFF, 29);
    // Both posts below are checked against this one library channel handle.
    const std::string ch = Returned("canChannelOpen(");
    const TBytes twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    simbus::TBusParticipant module(bus->Bus(), 500);

    simbus::ClearCallLog();
    // Twelve bytes are cut to eight. The three bytes sent next are padded with zeros to eight data
    // bytes.
    ASSERT_TRUE(Send(std::uint8_t(board), std::uint16_t(std11), twelve.data(), 12)) << LastError();
    ASSERT_TRUE(Send(std::uint8_t(board), std::uint16_t(ext29), twelve.data(), 3)) << LastError();
    // 2016 and 416944369 are the ids 0x7E0 and 0x18DA10F1 in decimal. The flag byte carries the
    // length, 0x08 or 0x83, with 0x80 set only on the 29-bit frame.
    EXPECT_EQ(Calls({"canChannelPostMessage("}),
              (std::vector<std::string>{
                  "canChannelPostMessage(" + ch + ", 0, 2016, 0, 0x08, [01 02 03 04 05 06 07 08])",
                  "canChannelPostMessage(" + ch + ", 0, 416944369, 0, 0x83, [01 02 03 00 00 00 00 00])"}));
    simbus::TSimFrame f;
    ASSERT_TRUE(module.Read(f, 2000));
    EXPECT_EQ(f.id, 0x7E0u);
    EXPECT_FALSE(f.extended);
    EXPECT_EQ(f.dlc, 8);
    ASSERT_TRUE(module.Read(f, 2000));
    EXPECT_EQ(f.id, 0x18DA10F1u);
    EXPECT_TRUE(f.extended);
    EXPECT_EQ(f.dlc, 3);

    // A refused post reports the library's text.
    simbus::FailCall("vcinpl.dll", "canChannelPostMessage", vci3::kErrTxQueueFull);
    EXPECT_FALSE(Send(std::uint8_t(board), std::uint16_t(std11), twelve.data(), 1));
    EXPECT_EQ(LastError(), "VCI3: Transmit queue full");
}

TEST_F(Vci3Test, LengthCodesAboveEightReachCallersAsEight)
{
    Start();
    int board = Open();
    int prefixed = OpenCanChannel(std::uint8_t(board), 0x100, 0x7E8, 0x7FF, 11);
    // The last argument 1 makes received data start with the id, four bytes low byte first (E8 07
    // 00 00), before the payload. With 0, as in the tests above, no id is put in front.
    ASSERT_TRUE(SetChannel(std::uint8_t(board), std::uint16_t(prefixed), 300, -1, 1));
    auto inject = Control<vci3::TSimVci3InjectMessage>("vcinpl.dll", "SimVci3InjectMessage");
    ASSERT_TRUE(inject);
    for (std::uint8_t code : {9, 15}) {
        SCOPED_TRACE(int(code));
        vci3::TCanMessage m{};
        m.time = 77;
        m.id = 0x7E8;
        // The flags hold only a length code here, 9 and then 15, both beyond eight data bytes.
        m.flags = code;
        for (int i = 0; i < 8; ++i) m.data[i] = std::uint8_t(0xA0 + i);
        ASSERT_TRUE(inject("ixxat1", &m));
        auto got = ReceiveRaw(board, prefixed);
        ASSERT_TRUE(got) << LastError();
        // The result is four id bytes and exactly eight data bytes, so codes 9 and 15 both come
        // through as length 8.
        EXPECT_EQ(*got, (TBytes{0xE8, 0x07, 0, 0, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}));
    }
}

TEST_F(Vci3Test, PulledDeviceReportsTheLibrarysTextOnSend)
{
    Start();
    int board = Open();
    int ch = OpenCanChannel(std::uint8_t(board), 0x100, 0x200, 0x7FF, 11);
    bus->Bus()->SetAdapterPresent("ixxat1", false);
    const std::uint8_t data[1] = {1};
    // While the board is still listed as present, the send reaches the library and the library's
    // error text is reported.
    EXPECT_FALSE(Send(std::uint8_t(board), std::uint16_t(ch), data, 1));
    EXPECT_EQ(LastError(), "VCI3: Device not present");
    binding->EnumBoards();
    EXPECT_FALSE(Present(board));
    // Once enumeration marks the board absent, the send is refused with the binding's own text.
    EXPECT_FALSE(Send(std::uint8_t(board), std::uint16_t(ch), data, 1));
    EXPECT_EQ(LastError(), "Not connected");
}

TEST_F(Vci3Test, Kwp2000ExchangeWithTheModuleSimulator)
{
    Start();
    StartModules();
    int board = Open(500, 11);
    int ch = OpenKwpChannel(std::uint8_t(board), 0x7E0, 0x7E8, 0xF1, 0x10);
    ASSERT_GE(ch, 0) << LastError();

    auto id = Ask(board, ch, {0x1A, 0x90});
    ASSERT_TRUE(id) << kwpError;
    // The first two response bytes are the positive-response service and the identifier 0x90; the
    // text follows them.
    EXPECT_EQ(std::string(id->begin() + 2, id->end()), "CA12-ENGINE-0042");
    auto block = Ask(board, ch, {0x21, 0x02});
    ASSERT_TRUE(block) << kwpError;
    // Two header bytes plus 256 data bytes counting from 0 to 255, more than one frame can carry.
    ASSERT_EQ(block->size(), 258u);
    for (int i = 0; i < 256; ++i) ASSERT_EQ((*block)[2 + std::size_t(i)], std::uint8_t(i));
    // A long request leaves in segments after the module's flow control.
    TBytes write = {0x3B, 0x01};
    for (int i = 0; i < 40; ++i) write.push_back(std::uint8_t(i * 7));
    // 0x7B is the positive response to service 0x3B (service plus 0x40).
    EXPECT_EQ(Ask(board, ch, write), (TBytes{0x7B, 0x01}));
    TBytes readBack = {0x61, 0x01};
    readBack.insert(readBack.end(), write.begin() + 2, write.end());
    // Reading block 1 returns the 40 bytes just written, after 0x61 0x01.
    EXPECT_EQ(Ask(board, ch, {0x21, 0x01}), readBack);
    // Response pending before the answer.
    EXPECT_EQ(Ask(board, ch, {0x31, 0x01}), (TBytes{0x71, 0x01}));
}

TEST_F(Vci3Test, TheBoardWakesWhenAMessageArrivesAndLeavesItToThePoll)
{
    Start();
    int board = Open();
    // A dynamic_cast is used so that a board of another kind fails the check below instead of
    // being used.
    auto* vci3Board = dynamic_cast<netlib::TBoardVci3*>(netlib::BoardAt(board));
    ASSERT_NE(vci3Board, nullptr);
    int ch = OpenCanChannel(std::uint8_t(board), 0x321, 0x123, 0x7FF, 11);
    ASSERT_EQ(ch, 0);
    ASSERT_TRUE(SetChannel(std::uint8_t(board), std::uint16_t(ch), 300, -1, 0));

    simbus::TBusParticipant module(bus->Bus(), 500);
    const std::int64_t start = simbus::NowNs();
    // The frame is sent 50 ms after the test starts, from another thread, while the board is
    // waiting.
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        simbus::TSimFrame f;
        f.id = 0x123;
        f.dlc = 1;
        f.data[0] = 0x5A;
        module.Send(f);
    });
    // The wait's limit of 30'000 is longer than the 20 s bound checked below, so only the frame
    // can end the wait in time.
    vci3Board->WaitForFrame(30'000);
    later.join();
    EXPECT_LT(simbus::NowNs() - start, std::int64_t(20'000'000'000)) << "the message ended the wait, not its time-out";
    auto got = ReceiveRaw(board, ch);
    ASSERT_TRUE(got) << LastError();
    EXPECT_EQ(*got, (TBytes{0x5A}));
    EXPECT_TRUE(simbus::CallLog("canChannelWaitRxEvent").empty()) << "waits that succeed stay out of the call log";
}
