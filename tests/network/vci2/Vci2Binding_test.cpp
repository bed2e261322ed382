// The VCI 2 family against its stand-in registry and driver libraries on the
// simulated bus, with the controller dialog shown offscreen.
#include "network/StandInFixture.h"

#include "network/WorkSpace.h"
#include "network/vci2/ControllerChoice.h"
#include "network/vci2/Vci2Binding.h"
#include "network/vci2/Vci2Board.h"
#include "network/vci3/Vci3Binding.h"
#include "platform/vci11/Vci2Api.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <future>

using TBytes = std::vector<std::uint8_t>;

namespace {

const char* kInterfaces = R"(
[adapter pci]
family = VCI2
name = iPC-I 320
extra = PCI slot 2
serial = 0815-4711
boardnumber = 3
boardtype = 17
addinfo = PCI:2
controllers = 2
versions = 0102 1A05 0005 0300
hwkey = 0x2001

[adapter usb]
family = VCI2
name = USB-to-CAN
extra = USB port 1
serial = 0815-0001
boardnumber = 5
hwkey = 0x2002

[adapter hidden]
family = VCI2
name = Not usable
boardnumber = 9
hwkey = 0x2003
flags = 1
)";

// Start builds the bus from the interface text, makes a fresh binding and keeps the number of
// boards its first enumeration reports as present.
class Vci2Test : public StandInFixture {
protected:
    void Start(const char* interfaces = kInterfaces)
    {
        MakeBus(interfaces);
        binding = std::make_unique<netlib::TVCI2>();
        present = binding->EnumBoards();
    }
    void TearDown() override
    {
        StandInFixture::TearDown();
        binding.reset();
    }

    // The one-controller interface, acquired and set to the bit rate.
    int OpenUsb(int kbit = 500, int idBits = 11)
    {
        int board = FindBoard("USB-to-CAN");
        EXPECT_GE(board, 0);
        EXPECT_TRUE(AcquireBoard(std::uint8_t(board))) << LastError();
        handle = std::to_string(LastCallResult("VCI2_PrepareBoard("));
        EXPECT_EQ(SetCan(std::uint8_t(board), std::uint16_t(kbit), std::uint16_t(idBits)), 0);
        return board;
    }

    // Gives -100 when the log holds no call with that prefix.
    static long LastCallResult(const std::string& prefix)
    {
        auto calls = simbus::CallLog(prefix);
        return calls.empty() ? -100 : calls.back().result;
    }

    std::unique_ptr<netlib::TVCI2> binding;
    int present = 0;
    // Set only by OpenUsb, for building the expected call strings.
    std::string handle;
};

} // namespace

TEST_F(Vci2Test, RegistryEntriesBecomeBoardsAndFollowTheRegistry)
{
    Start();
    ASSERT_TRUE(binding->Available());
    // The binding checks the registry library's version before using it.
    EXPECT_EQ(LastCall("XAT_CheckProductVersion("), R"(XAT_CheckProductVersion("Xat11reg.dll", "01,01,0,0"))");
    // The entry with flags is skipped.
    EXPECT_EQ(present, 2);
    ASSERT_EQ(netlib::BoardCount(), 2);
    int pci = FindBoard("iPC-I 320");
    ASSERT_GE(pci, 0);
    auto* board = static_cast<netlib::TBoardVci2*>(netlib::BoardAt(pci));
    EXPECT_EQ(board->Kind(), netlib::kBoardVci2);
    EXPECT_EQ(board->BoardNumber(), 3);
    EXPECT_EQ(board->HwKey(), 0x2001u);
    char vendor[256], name[256], extra[256];
    ASSERT_EQ(GetBoardInfo1(std::uint8_t(pci), vendor, name, extra), 1);
    EXPECT_STREQ(vendor, "IXXAT");
    EXPECT_STREQ(extra, "PCI slot 2");

    // An entry removed from the registry: listed, not present.
    bus->Bus()->SetAdapterPresent("pci", false);
    EXPECT_EQ(binding->EnumBoards(), 1);
    EXPECT_EQ(netlib::BoardCount(), 2);
    EXPECT_FALSE(Present(pci));
    bus->Bus()->SetAdapterPresent("pci", true);
    // An entry whose configuration cannot be read is skipped this time.
    simbus::FailCall("Xat11reg.dll", "XAT_GetConfig", -1);
    EXPECT_EQ(binding->EnumBoards(), 1);
    EXPECT_EQ(binding->EnumBoards(), 2);
    EXPECT_EQ(netlib::BoardCount(), 2);
    EXPECT_TRUE(Present(pci));
}

TEST_F(Vci2Test, RegistryOfTheWrongVersionOrWithoutTheCheckMakesTheFamilyUnavailable)
{
    MakeBus(kInterfaces);
    // A result of 1 from the version check makes the family unavailable; from then on, enumeration
    // finds nothing, selection returns 0 and leaves its argument at 7, and no hardware entry is
    // queried.
    simbus::FailCall("Xat11reg.dll", "XAT_CheckProductVersion", 1);
    binding = std::make_unique<netlib::TVCI2>();
    EXPECT_FALSE(binding->Available());
    EXPECT_EQ(binding->EnumBoards(), 0);
    std::uint8_t board = 7;
    EXPECT_EQ(binding->SelectBoard(board), 0);
    EXPECT_EQ(board, 7);
    EXPECT_TRUE(simbus::CallLog("XAT_EnumHwEntry").empty());
    binding.reset();

    // An older registry that lacks the check altogether.
    netlib::SetLibraryFolder(simtest::BinDir() + "/../standins/xat-old");
    binding = std::make_unique<netlib::TVCI2>();
    EXPECT_FALSE(binding->Available());
    EXPECT_EQ(binding->EnumBoards(), 0);
    EXPECT_EQ(netlib::BoardCount(), 0);
}

// The high byte is written in hex without a leading zero and the low byte as two hex digits:
// 0x0102 gives "1"+"02" = "102", 0x0005 gives "0"+"05" = "005", and 0xFFFF gives "FF"+"FF".
TEST_F(Vci2Test, VersionPartsAreHighByteThenTwoDigitLowByte)
{
    const std::pair<std::uint16_t, const char*> cases[] = {
        {0x0102, "102"}, {0x1A05, "1A05"}, {0x0005, "005"}, {0x0300, "300"}, {0x0000, "000"}, {0xFFFF, "FFFF"}};
    for (const auto& [version, text] : cases) EXPECT_EQ(netlib::TBoardVci2::VersionPart(version), text);
}

TEST_F(Vci2Test, RefreshInfoReadsSerialAndVersionsOfAnAcquiredBoard)
{
    Start();
    int pci = FindBoard("iPC-I 320");
    char serial[256], version[256];
    // Before the board is acquired, the call still succeeds, but the serial is empty and the error
    // text is "Invalid Handle".
    ASSERT_TRUE(GetBoardInfo2(std::uint8_t(pci), serial, version));
    EXPECT_STREQ(serial, "");
    EXPECT_EQ(LastError(), "Invalid Handle");
    // Not on the application's thread: controller 0 without asking.
    ASSERT_TRUE(std::async(std::launch::async, [&] { return AcquireBoard(std::uint8_t(pci)); }).get());
    EXPECT_EQ(static_cast<netlib::TBoardVci2*>(netlib::BoardAt(pci))->Controller(), 0);
    // The 17, 3 and "PCI:2" come from the pci entry's boardtype, boardnumber and addinfo.
    EXPECT_EQ(LastCall("VCI2_PrepareBoard("), R"(VCI2_PrepareBoard(17, 3, "PCI:2", 5))");
    ASSERT_TRUE(GetBoardInfo2(std::uint8_t(pci), serial, version));
    EXPECT_STREQ(serial, "0815-4711");
    // Each of the four registry versions 0102 1A05 0005 0300 passes through VersionPart.
    EXPECT_STREQ(version, "HW[102]-FW[1A05]-DD[005]-SW[300]");
}

TEST_F(Vci2Test, SetCanConfiguresQueuesAndStartsAndTheBoardKeepsOneIdentifierLength)
{
    Start();
    int board = FindBoard("USB-to-CAN");
    // SetCan returns 0 whether or not it worked, so the error text is what tells; here it fails
    // because the board has not been prepared.
    EXPECT_EQ(SetCan(std::uint8_t(board), 500, 29), 0);
    EXPECT_EQ(LastError(), "Invalid Handle");
    ASSERT_TRUE(AcquireBoard(std::uint8_t(board)));
    const std::string h = std::to_string(LastCallResult("VCI2_PrepareBoard("));
    // Cleared so that only this SetCan's calls are compared with the expected sequence.
    simbus::ClearCallLog();
    EXPECT_EQ(SetCan(std::uint8_t(board), 500, 29), 0);
    // In this order: init, two queues, assigning the queue handle 2 that the second ConfigQueue
    // returned, then start. The trailing 1 of InitCan goes with 29 bits; the 11-bit calls below
    // end in 0.
    const std::vector<std::string> expected = {
        "VCI_InitCan(" + h + ", 0, 0x00, 0x1C, 1)",
        "VCI_ConfigQueue(" + h + ", 0, 0, 128, 0, 0, 100, &que) -> 1",
        "VCI_ConfigQueue(" + h + ", 0, 1, 1024, 20, 0, 100, &que) -> 2",
        "VCI_AssignRxQueObj(" + h + ", 2, 1, 0, 0)",
        "VCI_StartCan(" + h + ", 0)",
    };
    EXPECT_EQ(Calls({"VCI_"}), expected);
    // The board set up for 29 bits refuses an 11-bit channel, but accepts a 29-bit one and also
    // the value 255.
    EXPECT_EQ(OpenCanChannel(std::uint8_t(board), 0x100, 0x200, 0x7FF, 11), -1);
    EXPECT_EQ(LastError(), "Function not supported (11+29 bits)");
    EXPECT_EQ(OpenCanChannel(std::uint8_t(board), 0x100, 0x200, 0x1FFFFFFF, 29), 0);
    EXPECT_EQ(OpenCanChannel(std::uint8_t(board), 0x100, 0x200, 0x1FFFFFFF, 255), 0);
    // Bit rates through the same timing table as VCI 3, fallback included.
    for (auto [kbit, timing] : {std::pair{800, "0x00, 0x16"}, std::pair{300, "0x01, 0x1C"}}) {
        EXPECT_EQ(SetCan(std::uint8_t(board), std::uint16_t(kbit), 11), 0);
        EXPECT_EQ(LastCall("VCI_InitCan("), "VCI_InitCan(" + h + ", 0, " + timing + ", 0)");
    }
    // Although channels were opened above, none is left after the later SetCan calls.
    EXPECT_EQ(netlib::BoardAt(board)->ChannelCount(), 0);
    // A failing step stops the sequence with the driver's text.
    simbus::FailCall("vci11un6.dll", "VCI_ConfigQueue", vci2::kQueErr);
    simbus::ClearCallLog();
    EXPECT_EQ(SetCan(std::uint8_t(board), 500, 11), 0);
    EXPECT_EQ(LastError(), "VCI2: Queue");
    EXPECT_TRUE(Calls({"VCI_StartCan("}).empty());
}

TEST_F(Vci2Test, ResetReleaseAndTimeStampNeedAPreparedBoard)
{
    Start();
    int board = FindBoard("USB-to-CAN");
    // All three need the handle from a prepared board; on a board that was never acquired, they
    // fail with "Invalid Handle".
    EXPECT_FALSE(ResetBoard(std::uint8_t(board)));
    EXPECT_FALSE(ReleaseBoard(std::uint8_t(board)));
    EXPECT_FALSE(ResetBoardTimeStamp(std::uint8_t(board)));
    EXPECT_EQ(LastError(), "Invalid Handle");
    board = OpenUsb();
    ASSERT_GE(OpenCanChannel(std::uint8_t(board), 0x100, 0x200, 0x7FF, 11), 0);
    EXPECT_TRUE(ResetBoardTimeStamp(std::uint8_t(board)));
    EXPECT_EQ(LastCall("VCI_ResetTimeStamp("), "VCI_ResetTimeStamp(" + handle + ")");
    EXPECT_TRUE(ResetBoard(std::uint8_t(board)));
    // Resetting the board also drops the channel opened on it.
    EXPECT_EQ(netlib::BoardAt(board)->ChannelCount(), 0);
    ASSERT_TRUE(AcquireBoard(std::uint8_t(board)));  // released first
    EXPECT_EQ(Calls({"VCI_CancelBoard("}), (std::vector<std::string>{"VCI_CancelBoard(" + handle + ")"}));
    // Releasing cancels the board a second time, with the same handle.
    EXPECT_TRUE(ReleaseBoard(std::uint8_t(board)));
    EXPECT_EQ(Calls({"VCI_CancelBoard("}).size(), 2u);
    // A board whose interface is gone cannot be prepared.
    bus->Bus()->SetAdapterPresent("usb", false);
    EXPECT_FALSE(AcquireBoard(std::uint8_t(board)));
    // Preparing fails here, and the text reported is the driver's hardware error.
    EXPECT_EQ(LastError(), "VCI2: Hardware error");
}

TEST_F(Vci2Test, SendsOfMoreThanEightBytesAreRefusedAndLongLengthCodesCapped)
{
    Start();
    int board = OpenUsb();
    int ch = OpenCanChannel(std::uint8_t(board), 0x7E0, 0x7E8, 0x7FF, 11);
    ASSERT_GE(ch, 0);
    const TBytes twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Twelve bytes exceed the eight a frame can carry and are refused with the driver's
    // invalid-parameter text; the first eight of the same buffer are then sent as one frame of
    // length 8.
    EXPECT_FALSE(Send(std::uint8_t(board), std::uint16_t(ch), twelve.data(), 12));
    EXPECT_EQ(LastError(), "VCI2: Invalid parameter");
    simbus::TBusParticipant module(bus->Bus(), 500);
    ASSERT_TRUE(Send(std::uint8_t(board), std::uint16_t(ch), twelve.data(), 8)) << LastError();
    simbus::TSimFrame f;
    ASSERT_TRUE(module.Read(f, 2000));
    EXPECT_EQ(f.id, 0x7E0u);
    EXPECT_EQ(f.dlc, 8);

    ASSERT_TRUE(SetChannel(std::uint8_t(board), std::uint16_t(ch), 300, -1, 1));
    auto inject = Control<vci2::TSimVci2InjectObject>("vci11un6.dll", "SimVci2InjectObject");
    ASSERT_TRUE(inject);
    vci2::TCanObject object{};
    object.id = 0x7E8;
    object.info = 0x0F;
    for (int i = 0; i < 8; ++i) object.data[i] = std::uint8_t(i + 1);
    ASSERT_TRUE(inject("usb", 0, &object));
    // Each object read yields the identifier 0x7E8 as four bytes, low byte first, followed by
    // exactly eight data bytes, although the injected object's info value asks for more.
    EXPECT_EQ(ReceiveRaw(board, ch), (TBytes{0xE8, 0x07, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(Vci2Test, ReceiveTimeOutOnBusOffRestartsTheController)
{
    Start();
    int board = OpenUsb();
    int ch = OpenCanChannel(std::uint8_t(board), 0x7E0, 0x7E8, 0x7FF, 11);
    ASSERT_TRUE(SetChannel(std::uint8_t(board), std::uint16_t(ch), 50, -1, 0));
    auto busOff = Control<vci2::TSimVci2SetBusOff>("vci11un6.dll", "SimVci2SetBusOff");
    ASSERT_TRUE(busOff);
    // Once the controller is bus-off, a receive that times out after 50 ms reports "VCI2: Bus off"
    // and resets, then restarts, that controller once, in that order.
    ASSERT_TRUE(busOff("usb", 0, true));
    simbus::ClearCallLog();
    EXPECT_FALSE(ReceiveRaw(board, ch));
    EXPECT_EQ(LastError(), "VCI2: Bus off");
    EXPECT_EQ(Calls({"VCI_ResetCan(", "VCI_StartCan("}),
              (std::vector<std::string>{"VCI_ResetCan(" + handle + ", 0)", "VCI_StartCan(" + handle + ", 0)"}));
    // Running again: a frame from the module arrives.
    simbus::TBusParticipant module(bus->Bus(), 500);
    simbus::TSimFrame f;
    f.id = 0x7E8;
    f.dlc = 2;
    f.data[0] = 0x55;
    ASSERT_EQ(module.Send(f), simbus::TBusParticipant::TSendResult::Ok);
    // Waited for as long as a machine with every core busy may take; the
    // wait ends when the frame is there.
    ASSERT_TRUE(SetChannel(std::uint8_t(board), std::uint16_t(ch), 20000, -1, 0));
    // With the last SetChannel argument 0, only the two data bytes come back; with the 1 used in
    // the test above, the identifier came first.
    EXPECT_EQ(ReceiveRaw(board, ch), (TBytes{0x55, 0}));
    // A plain time-out on a healthy controller keeps "Time-Out".
    ASSERT_TRUE(SetChannel(std::uint8_t(board), std::uint16_t(ch), 0, -1, 0));
    EXPECT_FALSE(ReceiveRaw(board, ch));
    EXPECT_EQ(LastError(), "Time-Out");
}

TEST_F(Vci2Test, SelectBoardAcquiresTheChosenBoardOrPassesTheResultOn)
{
    Start();
    auto select = Control<vci2::TSimXatSetSelection>("Xat11reg.dll", "SimXatSetSelection");
    ASSERT_TRUE(select);
    std::uint8_t board = 99;
    // 0x2002 is the usb entry's hwkey, so that board is looked up, acquired and written back, and
    // the result is 1.
    select(vci2::kSelected, 0x2002);
    EXPECT_EQ(binding->SelectBoard(board), 1);
    EXPECT_EQ(board, FindBoard("USB-to-CAN"));
    bool acquired = false, isPresent = false;
    ASSERT_TRUE(GetBoardStatus(board, &acquired, &isPresent));
    EXPECT_TRUE(acquired);

    board = 99;
    // A cancelled selection returns 0, any other dialog result such as 5 is passed on unchanged,
    // and a key that matches no board gives -1; in none of these cases is the board argument
    // written.
    select(vci2::kSelectionCancelled, 0);
    EXPECT_EQ(binding->SelectBoard(board), 0);
    select(5, 0);
    EXPECT_EQ(binding->SelectBoard(board), 5);
    select(vci2::kSelected, 77);  // hardware no board stands for
    EXPECT_EQ(binding->SelectBoard(board), -1);
    EXPECT_EQ(board, 99);
}

TEST_F(Vci2Test, ControllerDialogOffersEachControllerAndGivesTheChoice)
{
    ASSERT_TRUE(qApp);
    Start();
    int pci = FindBoard("iPC-I 320");
    struct TSeen {
        QString title, label;
        QStringList items;
        int current = -1;
        QSize size;
        bool onTop = false;
        QString okText;
    } seen;
    // Chooses "#2" and presses OK.
    QTimer::singleShot(0, [&] {
        QWidget* form = QApplication::activeModalWidget();
        ASSERT_TRUE(form);
        auto* label = form->findChild<QLabel*>("Label1");
        auto* combo = form->findChild<QComboBox*>("ComboBox");
        auto* ok = form->findChild<QPushButton*>("ButtonOk");
        ASSERT_TRUE(label && combo && ok);
        seen.title = form->windowTitle();
        seen.label = label->text();
        for (int i = 0; i < combo->count(); ++i) seen.items << combo->itemText(i);
        seen.current = combo->currentIndex();
        seen.size = form->size();
        seen.onTop = form->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        seen.okText = ok->text();
        // Optionally saves a picture of the form when the environment variable names a folder.
        if (const char* dir = std::getenv("KESTRUNE_SCREENSHOT_DIR"))
            form->grab().save(QString::fromLocal8Bit(dir) + "/controller-form.png");
        // The second entry, "#2", is controller 1, which shows up as the second argument of
        // VCI_InitCan after SetCan.
        combo->setCurrentIndex(1);
        ok->click();
    });
    ASSERT_TRUE(AcquireBoard(std::uint8_t(pci)));
    EXPECT_EQ(seen.title, "Select");
    EXPECT_EQ(seen.label, "CAN controller:");
    EXPECT_EQ(seen.items, (QStringList{"#1", "#2"}));
    EXPECT_EQ(seen.current, 0);
    EXPECT_EQ(seen.size, QSize(178, 71));
    EXPECT_TRUE(seen.onTop);
    EXPECT_EQ(seen.okText, "&OK");
    const std::string h = std::to_string(LastCallResult("VCI2_PrepareBoard("));
    EXPECT_EQ(SetCan(std::uint8_t(pci), 250, 11), 0);
    EXPECT_EQ(LastCall("VCI_InitCan("), "VCI_InitCan(" + h + ", 1, 0x01, 0x1C, 0)");

    // Closed with Escape: controller 0, asked again at the next acquire.
    QTimer::singleShot(0, [&] {
        QWidget* form = QApplication::activeModalWidget();
        ASSERT_TRUE(form);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(form, &escape);
    });
    ASSERT_TRUE(AcquireBoard(std::uint8_t(pci)));
    EXPECT_EQ(static_cast<netlib::TBoardVci2*>(netlib::BoardAt(pci))->Controller(), 0);

    // One controller, or another thread than the application's: no dialog.
    std::atomic<bool> dialogShown{false};
    // Polls every 10 ms and closes any modal form, so an unexpected dialog is recorded rather than
    // blocking the test.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* form = QApplication::activeModalWidget()) {
            dialogShown = true;
            form->close();
        }
    });
    watch.start(10);
    int usb = FindBoard("USB-to-CAN");
    EXPECT_TRUE(AcquireBoard(std::uint8_t(usb)));
    auto other = std::async(std::launch::async, [&] { return AcquireBoard(std::uint8_t(pci)); });
    while (other.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) QApplication::processEvents();
    EXPECT_TRUE(other.get());
    EXPECT_EQ(static_cast<netlib::TBoardVci2*>(netlib::BoardAt(pci))->Controller(), 0);
    EXPECT_FALSE(dialogShown.load());
}

TEST_F(Vci2Test, Kwp2000ExchangeWithTheModuleSimulator)
{
    Start();
    StartModules();
    int board = OpenUsb(500, 11);
    int ch = OpenKwpChannel(std::uint8_t(board), 0x7E0, 0x7E8, 0xF1, 0x10);
    ASSERT_GE(ch, 0) << LastError();
    // The identification answer starts with two bytes, and the module's text follows them.
    auto id = Ask(board, ch, {0x1A, 0x90});
    ASSERT_TRUE(id) << kwpError;
    EXPECT_EQ(std::string(id->begin() + 2, id->end()), "CA12-ENGINE-0042");
    auto block = Ask(board, ch, {0x21, 0x02});
    ASSERT_TRUE(block) << kwpError;
    ASSERT_EQ(block->size(), 258u);
    for (int i = 0; i < 256; ++i) ASSERT_EQ((*block)[2 + std::size_t(i)], std::uint8_t(i));
    TBytes write = {0x3B, 0x01};
    for (int i = 0; i < 25; ++i) write.push_back(std::uint8_t(i ^ 0x5A));
    // The 25 written bytes come back unchanged after a two-byte header on the next block read.
    EXPECT_EQ(Ask(board, ch, write), (TBytes{0x7B, 0x01}));
    TBytes readBack = {0x61, 0x01};
    readBack.insert(readBack.end(), write.begin() + 2, write.end());
    EXPECT_EQ(Ask(board, ch, {0x21, 0x01}), readBack);
    EXPECT_EQ(Ask(board, ch, {0x31, 0x01}), (TBytes{0x71, 0x01}));
}

TEST_F(Vci2Test, VciThreadAsksVci3OnlyWhileNoVci2BoardIsPresent)
{
    MakeBus(std::string(kInterfaces) + R"(
[adapter v3]
family = VCI3
library = vcinpl.dll
name = USB-to-CAN V3
serial = HW1
)");
    netlib::TBindings bindings;
    bindings.vci2 = netlib::CreateVci2Binding();
    bindings.vci3 = netlib::CreateVci3Binding();
    ASSERT_TRUE(bindings.vci2->Available());
    ASSERT_TRUE(bindings.vci3->Available());
    // The workspace's worker thread enumerates on its own; the VCI 3 adapter is left out while any
    // VCI 2 board is present and appears within the waiting time once both VCI 2 adapters are
    // removed.
    auto workspace = std::make_unique<netlib::TWorkSpace>(std::move(bindings), netlib::TWorkSpace::TPeriods{20, 100});
    netlib::TWorkSpace::SetCurrent(workspace.get());
    EXPECT_EQ(EnumBoards(), 2);
    EXPECT_EQ(FindBoard("USB-to-CAN V3"), -1);
    EXPECT_TRUE(simbus::CallLog("vciEnumDeviceOpen").empty());
    for (const char* key : {"pci", "usb"}) bus->Bus()->SetAdapterPresent(key, false);
    EXPECT_TRUE(Eventually([&] { return FindBoard("USB-to-CAN V3") >= 0; }));
    workspace.reset();
}
