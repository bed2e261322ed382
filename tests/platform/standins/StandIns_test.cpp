// The adapter stand-in libraries loaded directly, on a bus of the test's own.
#include "platform/canbus/SimControl.h"
#include "platform/canbus/TempBus.h"
#include "platform/siusbxp/UsbXpressApi.h"
#include "platform/vci11/Vci2Api.h"
#include "platform/vcinpl/Vci3Api.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const char* kAdapters = R"(
[adapter ixxat1]
family = VCI3
library = vcinpl.dll
name = USB-to-CAN compact
serial = HW-0123456789ABCDEF0123456789ABCDEF
[adapter ixxat2]
family = VCI3
library = vcinpl.dll
name = USB-to-CAN II
serial = HW2
ObjectId = 0x77
[adapter pci]
family = VCI2
name = iPC-I
boardnumber = 4
hwkey = 0x3001
flags = 2
[adapter bridge]
family = CP210X
library = SiUSBXp.dll
name = CAN bridge
vid = 10C4
pid = EA60
)";

// A stand-in loaded by absolute path; unloaded at the end.
class TLibrary {
public:
    explicit TLibrary(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~TLibrary()
    {
        // Each test keeps its TLibrary alive while it calls what Get returned, because after
        // dlclose those function pointers may point into unloaded code.
        if (handle_) dlclose(handle_);
    }
    bool Loaded() const { return handle_ != nullptr; }
    template <class F>
    F Get(const char* name) const
    {
        // Yields a null pointer when the library did not load or lacks the name. Tests first
        // ASSERT on Loaded, and they call the result directly.
        return reinterpret_cast<F>(handle_ ? dlsym(handle_, name) : nullptr);
    }
    // Returns the names dlsym cannot find, in the order given. An unloaded library reports every
    // name, so an empty result proves both that it loaded and that it exports all of them, and a
    // failure prints exactly the absent names.
    std::vector<std::string> Missing(const std::vector<std::string>& names) const
    {
        std::vector<std::string> out;
        for (const auto& n : names)
            if (!handle_ || !dlsym(handle_, n.c_str())) out.push_back(n);
        return out;
    }

private:
    void* handle_;
};

// Each test gets a fresh TTempBus built from kAdapters. The simulator's call log and injected
// failures are reached through free functions rather than through bus, so SetUp clears them before
// every test.
class StandInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        simbus::ClearCallLog();
        simbus::ClearFailures();
    }
    simtest::TTempBus bus{kAdapters};
};

} // namespace

// Unknown keys survive parsing: ObjectId, written in mixed case, is found as "objectid", an absent
// key returns the given fallback, and the parsed name field agrees with Value("name").
TEST_F(StandInTest, DefinitionKeepsEverySettingOfAnAdapterByLowerCaseName)
{
    const simbus::TAdapterDefinition* a = bus.Bus()->Definition().Adapter("ixxat2");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Value("objectid"), "0x77");
    EXPECT_EQ(a->Value("name"), "USB-to-CAN II");
    EXPECT_EQ(a->Value("missing", "fallback"), "fallback");
    EXPECT_EQ(a->name, "USB-to-CAN II");  // the known settings as before
}

// Only the export tables are checked here; nothing is called.
TEST_F(StandInTest, EveryLibraryExportsEveryFunctionItsFamilyLooksUp)
{
    const std::string bin = simtest::BinDir();
    TLibrary vci3(bin + "/vcinpl.dll");
    EXPECT_TRUE(vci3.Missing({"vciInitialize", "vciFormatError", "vciDisplayError", "vciGetVersion",
                              "vciEnumDeviceOpen", "vciEnumDeviceClose", "vciEnumDeviceNext", "vciEnumDeviceReset",
                              "vciEnumDeviceWaitEvent", "vciSelectDeviceDlg", "vciDeviceOpen", "vciDeviceOpenDlg",
                              "vciDeviceClose", "vciDeviceGetInfo", "vciDeviceGetCaps", "canControlOpen",
                              "canControlClose", "canControlGetCaps", "canControlGetStatus",
                              "canControlDetectBitrate", "canControlInitialize", "canControlReset", "canControlStart",
                              "canControlSetAccFilter", "canControlAddFilterIds", "canControlRemFilterIds",
                              "canChannelOpen", "canChannelClose", "canChannelGetCaps", "canChannelGetStatus",
                              "canChannelInitialize", "canChannelActivate", "canChannelPeekMessage",
                              "canChannelPostMessage", "canChannelWaitRxEvent", "canChannelReadMessage",
                              "canChannelSendMessage"})
                    .empty());
    // One list serves both registry libraries. The one under xat-old is expected to lack exactly
    // XAT_CheckProductVersion, so its result is compared with a one-element vector rather than
    // with empty.
    const std::vector<std::string> registry = {
        "XAT_GetProductVersion", "XAT_CheckProductVersion", "XAT_GetXatRegKey", "XAT_GetRegKeyFromHwEntry",
        "XAT_CreateNewHwEntry", "XAT_DeleteHwEntry", "XAT_FindHwEntry", "XAT_EnumHwEntry", "XAT_GetHwEntryVar",
        "XAT_SetHwEntryVarString", "XAT_SetHwEntryVarDWORD", "XAT_SetDefaultHwEntry", "XAT_GetDefaultHwEntry",
        "XAT_GetNewCardType", "XAT_RegisterServer", "XAT_UnregisterServer", "XAT_RegisterDll", "XAT_UnregisterDll",
        "XAT_SelectHardware", "XAT_InstallHardware", "XAT_GetConfig", "XAT_SetPCMCIASettings", "XAT_Get_LPT_Info",
        "XAT_Get_COM_Info", "XAT_SetISASettings", "XAT_DelISASettings", "XAT_CleanPCMCIASettings"};
    EXPECT_TRUE(TLibrary(bin + "/Xat11reg.dll").Missing(registry).empty());
    EXPECT_EQ(TLibrary(bin + "/../standins/xat-old/Xat11reg.dll").Missing(registry),
              std::vector<std::string>{"XAT_CheckProductVersion"});
    EXPECT_TRUE(TLibrary(bin + "/vci11un6.dll")
                    .Missing({"VCI2_PrepareBoard", "VCI_InitCan", "VCI_ReadBoardInfo", "VCI_ConfigQueue",
                              "VCI_AssignRxQueObj", "VCI_StartCan", "VCI_ResetCan", "VCI_ResetBoard",
                              "VCI_ResetTimeStamp", "VCI_CancelBoard", "VCI_ReadBufData", "VCI_ReadQueObj",
                              "VCI_TransmitObj", "VCI_ReadCanStatus", "VCI_ReadQueStatus"})
                    .empty());
    EXPECT_TRUE(TLibrary(bin + "/SiUSBXp.dll")
                    .Missing({"SI_GetNumDevices", "SI_GetProductString", "SI_Open", "SI_Close", "SI_Read", "SI_Write",
                              "SI_FlushBuffers", "SI_SetTimeouts", "SI_GetTimeouts", "SI_CheckRXQueue",
                              "SI_SetBaudRate", "SI_SetBaudDivisor", "SI_SetLineControl", "SI_SetFlowControl",
                              "SI_GetModemStatus", "SI_SetBreak", "SI_ReadLatch", "SI_WriteLatch", "SI_GetPartNumber",
                              "SI_DeviceIOControl", "SI_GetDLLVersion", "SI_GetDriverVersion"})
                    .empty());
}

TEST_F(StandInTest, Vci3DevicesAreListedWhilePresentAndTheControllerIsExclusive)
{
    TLibrary lib(simtest::BinDir() + "/vcinpl.dll");
    ASSERT_TRUE(lib.Loaded());
    auto open = lib.Get<vci3::TVciEnumDeviceOpen>("vciEnumDeviceOpen");
    auto next = lib.Get<vci3::TVciEnumDeviceNext>("vciEnumDeviceNext");
    auto close = lib.Get<vci3::TVciEnumDeviceClose>("vciEnumDeviceClose");
    // Enumerates until next returns anything but kOk. Info is reused between calls and copied into
    // out each time. Each call opens a new enumeration, so a change of presence shows in the next
    // list.
    auto list = [&] {
        std::vector<vci3::TDeviceInfo> out;
        vci3::THandle e = 0;
        EXPECT_EQ(open(&e), vci3::kOk);
        vci3::TDeviceInfo info{};
        while (next(e, &info) == vci3::kOk) out.push_back(info);
        EXPECT_EQ(close(e), vci3::kOk);
        return out;
    };
    auto devices = list();
    ASSERT_EQ(devices.size(), 2u);
    // ixxat1 has no ObjectId in kAdapters and is expected as 4096, while ixxat2 keeps its explicit
    // 0x77. The list follows the definition's order.
    EXPECT_EQ(devices[0].objectId, 4096u);
    EXPECT_STREQ(devices[0].description, "USB-to-CAN compact");
    // A hardware id as long as its field is not terminated.
    EXPECT_EQ(std::string(devices[0].uniqueHardwareId, sizeof devices[0].uniqueHardwareId),
              std::string("HW-0123456789ABCDEF0123456789ABCDEF").substr(0, 32));
    EXPECT_EQ(devices[1].objectId, 0x77u);
    // With ixxat1 absent, only 0x77 is listed, and opening 4096 below reports it not present.
    bus.Bus()->SetAdapterPresent("ixxat1", false);
    devices = list();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].objectId, 0x77u);

    auto deviceOpen = lib.Get<vci3::TVciDeviceOpen>("vciDeviceOpen");
    auto controlOpen = lib.Get<vci3::TCanControlOpen>("canControlOpen");
    auto controlClose = lib.Get<vci3::TCanControlClose>("canControlClose");
    vci3::THandle dev = 0, ctrl = 0, second = 0;
    EXPECT_EQ(deviceOpen(4096, &dev), vci3::kErrNotPresent);
    ASSERT_EQ(deviceOpen(0x77, &dev), vci3::kOk);
    // Controller 0 is exclusive while held: a second open is refused with access denied.
    // Controller 1 is an invalid parameter, and a handle already closed is invalid for a second
    // close.
    ASSERT_EQ(controlOpen(dev, 0, &ctrl), vci3::kOk);
    EXPECT_EQ(controlOpen(dev, 0, &second), vci3::kErrAccessDenied);
    EXPECT_EQ(controlOpen(dev, 1, &second), vci3::kErrInvalidParameter);
    EXPECT_EQ(controlClose(ctrl), vci3::kOk);
    EXPECT_EQ(controlClose(ctrl), vci3::kErrInvalidHandle);
    EXPECT_EQ(lib.Get<vci3::TVciDeviceClose>("vciDeviceClose")(dev), vci3::kOk);
}

TEST_F(StandInTest, Vci2RegistryReportsFlagsAndKeysAndTheDriverRefusesLongFrames)
{
    TLibrary registry(simtest::BinDir() + "/Xat11reg.dll");
    ASSERT_TRUE(registry.Loaded());
    // This is static because the callback is a captureless lambda converted to a plain function
    // pointer, which cannot capture. It is cleared first so that a repeated run of the test starts
    // empty.
    static std::vector<std::pair<std::int32_t, std::uint32_t>> entries;
    entries.clear();
    auto enumerate = registry.Get<vci2::TXatEnumHwEntry>("XAT_EnumHwEntry");
    ASSERT_EQ(enumerate([](std::int32_t flags, std::uint32_t key) -> std::int32_t {
                  entries.emplace_back(flags, key);
                  return 0;
              },
              0),
              0);
    // Only the VCI2 adapter is a registry entry, carrying flags 2 and hwkey 0x3001 from kAdapters;
    // the VCI3 and bridge adapters don't appear.
    EXPECT_EQ(entries, (std::vector<std::pair<std::int32_t, std::uint32_t>>{{2, 0x3001}}));
    vci2::TXatConfig config{};
    // Looked up by that key, the config gives the adapter's boardnumber 4 and its name.
    ASSERT_EQ(registry.Get<vci2::TXatGetConfig>("XAT_GetConfig")(0x3001, &config), 0);
    EXPECT_EQ(config.boardNumber, 4);
    EXPECT_STREQ(config.name, "iPC-I");
    auto check = registry.Get<vci2::TXatCheckProductVersion>("XAT_CheckProductVersion");
    // The version string 01,01,0,0 is accepted (0) and 01,02,0,0 is not.
    EXPECT_EQ(check("Xat11reg.dll", "01,01,0,0"), 0);
    EXPECT_NE(check("Xat11reg.dll", "01,02,0,0"), 0);

    TLibrary driver(simtest::BinDir() + "/vci11un6.dll");
    ASSERT_TRUE(driver.Loaded());
    // A non-negative result is a board handle, narrowed to 16 bits for the VCI_ calls. Board
    // number 5, which no adapter defines, is a parameter error.
    const vci2::TResult board =
        driver.Get<vci2::TPrepareBoard>("VCI2_PrepareBoard")(config.boardType, 4, "", 0, nullptr, nullptr, nullptr);
    ASSERT_GE(board, 0);
    const auto h = static_cast<std::uint16_t>(board);
    EXPECT_EQ(driver.Get<vci2::TPrepareBoard>("VCI2_PrepareBoard")(1, 5, "", 0, nullptr, nullptr, nullptr),
              vci2::kParaErr);
    std::uint16_t tx = 0;
    // One timing pair is accepted and another is refused with kParaErr.
    ASSERT_EQ(driver.Get<vci2::TInitCan>("VCI_InitCan")(h, 0, 0x00, 0x1C, 0), vci2::kOk);
    EXPECT_EQ(driver.Get<vci2::TInitCan>("VCI_InitCan")(h, 0, 0x42, 0x42, 0), vci2::kParaErr);
    // ConfigQueue writes the transmit queue's handle into tx, which every TransmitObj below uses.
    ASSERT_EQ(driver.Get<vci2::TConfigQueue>("VCI_ConfigQueue")(h, 0, 0, 128, 0, 0, 100, &tx), vci2::kOk);
    ASSERT_EQ(driver.Get<vci2::TStartCan>("VCI_StartCan")(h, 0), vci2::kOk);
    auto transmit = driver.Get<vci2::TTransmitObj>("VCI_TransmitObj");
    // Refused before the data are touched.
    EXPECT_EQ(transmit(h, tx, 0x100, 9, nullptr), vci2::kParaErr);
    const std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // A second participant on the test's own bus; Read reports whether a frame arrived within its
    // wait.
    simbus::TBusParticipant module(bus.Bus(), 500);
    ASSERT_EQ(transmit(h, tx, 0x100, 8, data), vci2::kOk);
    simbus::TSimFrame f;
    ASSERT_TRUE(module.Read(f, 2000));
    EXPECT_EQ(f.id, 0x100u);
    EXPECT_EQ(f.dlc, 8);
    // After CancelBoard the same transmit that succeeded above fails with kParaErr.
    EXPECT_EQ(driver.Get<vci2::TCancelBoard>("VCI_CancelBoard")(h), vci2::kOk);
    EXPECT_EQ(transmit(h, tx, 0x100, 8, data), vci2::kParaErr);
}

TEST_F(StandInTest, BridgeFirmwareTurnsNineByteFramesIntoCanFramesAndBack)
{
    TLibrary lib(simtest::BinDir() + "/SiUSBXp.dll");
    ASSERT_TRUE(lib.Loaded());
    char text[usbxp::kProductStringSize];
    auto product = lib.Get<usbxp::TGetProductString>("SI_GetProductString");
    // For device 0 the product string with kPid is EA60, the pid set in kAdapters. Device 1 is not
    // found because only one CP210X adapter is defined.
    ASSERT_EQ(product(0, text, usbxp::kPid), usbxp::kSuccess);
    EXPECT_STREQ(text, "EA60");
    EXPECT_EQ(product(1, text, usbxp::kPid), usbxp::kDeviceNotFound);
    usbxp::THandle h = 0;
    ASSERT_EQ(lib.Get<usbxp::TOpen>("SI_Open")(0, &h), usbxp::kSuccess);
    usbxp::THandle other = 0;
    // The bridge takes one open at a time: a second SI_Open of device 0 reports the device not
    // found.
    EXPECT_EQ(lib.Get<usbxp::TOpen>("SI_Open")(0, &other), usbxp::kDeviceNotFound);
    simbus::TBusParticipant module(bus.Bus(), 500);

    // A frame written in two pieces leaves once whole.
    auto write = lib.Get<usbxp::TWrite>("SI_Write");
    const std::uint8_t frame[9] = {0xE0, 1, 2, 3, 4, 5, 6, 7, 8};
    std::uint32_t written = 0;
    // The first 4 of the 9 bytes stay buffered, so nothing reaches the bus within the short wait.
    // The remaining 5 complete the frame, which leaves with byte 0 as its identifier and bytes 1
    // to 8 as its data.
    ASSERT_EQ(write(h, frame, 4, &written, nullptr), usbxp::kSuccess);
    simbus::TSimFrame f;
    EXPECT_FALSE(module.Read(f, 50));
    ASSERT_EQ(write(h, frame + 4, 5, &written, nullptr), usbxp::kSuccess);
    ASSERT_TRUE(module.Read(f, 2000));
    EXPECT_EQ(f.id, 0xE0u);
    EXPECT_EQ(f.dlc, 8);
    EXPECT_EQ(f.data[7], 8);

    // 11-bit frames whose identifier fits the bridge's 8 bits come back as 9
    // bytes; 29-bit ones and larger identifiers are not passed on.
    simbus::TSimFrame ext;
    ext.id = 0x18DAF110;
    ext.extended = true;
    ext.dlc = 1;
    ASSERT_EQ(module.Send(ext), simbus::TBusParticipant::TSendResult::Ok);
    simbus::TSimFrame wide;
    wide.id = 0x7E8;
    wide.dlc = 2;
    wide.data[0] = 0x11;
    wide.data[1] = 0x22;
    ASSERT_EQ(module.Send(wide), simbus::TBusParticipant::TSendResult::Ok);
    // Three frames are sent, yet only this one, an 11-bit identifier that fits 8 bits, is expected
    // back. The queue should therefore hold exactly 9 bytes.
    f = simbus::TSimFrame{};
    f.id = 0xE8;
    f.dlc = 3;
    f.data[0] = 0xAA;
    f.data[1] = 0xBB;
    f.data[2] = 0xCC;
    ASSERT_EQ(module.Send(f), simbus::TBusParticipant::TSendResult::Ok);
    auto check = lib.Get<usbxp::TCheckRXQueue>("SI_CheckRXQueue");
    std::uint32_t count = 0, status = 0;
    // Up to a minute: a machine with every core busy may be slow to pass the frames on.
    for (int i = 0; i < 6000 && count < 9; ++i) {
        ASSERT_EQ(check(h, &count, &status), usbxp::kSuccess);
        if (count < 9) usleep(10000);
    }
    ASSERT_EQ(count, 9u);
    EXPECT_EQ(status, usbxp::kRxReady);
    std::uint8_t in[16] = {};
    std::uint32_t read = 0;
    ASSERT_EQ(lib.Get<usbxp::TRead>("SI_Read")(h, in, 9, &read, nullptr), usbxp::kSuccess);
    // The identifier byte and 8 data bytes follow, with the 5 past dlc 3 zero-filled.
    EXPECT_EQ(std::vector<std::uint8_t>(in, in + read),
              (std::vector<std::uint8_t>{0xE8, 0xAA, 0xBB, 0xCC, 0, 0, 0, 0, 0}));
    // Reading all 9 bytes empties the queue.
    ASSERT_EQ(check(h, &count, &status), usbxp::kSuccess);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(status, usbxp::kRxEmpty);
    EXPECT_EQ(lib.Get<usbxp::TClose>("SI_Close")(h), usbxp::kSuccess);
    // The handle is invalid once closed.
    EXPECT_EQ(lib.Get<usbxp::TClose>("SI_Close")(h), usbxp::kInvalidHandle);
}
