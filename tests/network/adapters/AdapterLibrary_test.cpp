// KWP2000 through the built "network.dll" and each of the IXXAT and CP210x
// families, with the module simulator running as a process of its own.
#include "platform/canbus/SimControl.h"
#include "platform/canbus/TempBus.h"
#include "tools/netprobe/NetLibrary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Two modules: one on the usual identifiers, one on identifiers that fit
// the 8 bits of a CP210x link.
const char* kModules = R"(<?xml version="1.0" encoding="UTF-8"?>
<ECUSIM>
  <MODULE>
    <NAME>Engine</NAME><KIND>KWP2000</KIND>
    <RX-ID>0x7E0</RX-ID><TX-ID>0x7E8</TX-ID><ADDRESS>0x10</ADDRESS><TESTER>0xF1</TESTER>
    <IDENTIFICATION><OPTION>0x90</OPTION><TEXT>CA12-ENGINE-0042</TEXT></IDENTIFICATION>
  </MODULE>
  <MODULE>
    <NAME>Gearbox</NAME><KIND>KWP2000</KIND>
    <RX-ID>0xE0</RX-ID><TX-ID>0xE8</TX-ID><ADDRESS>0x18</ADDRESS><TESTER>0xF1</TESTER>
    <IDENTIFICATION><OPTION>0x90</OPTION><TEXT>GB7-TRANSMISSION-0007</TEXT></IDENTIFICATION>
  </MODULE>
</ECUSIM>
)";

const char* kVci3AndBridge = R"(
[adapter ixxat3]
family = VCI3
library = vcinpl.dll
name = USB-to-CAN compact
serial = HW104711

[adapter bridge]
family = CP210X
library = SiUSBXp.dll
name = CAN bridge
vid = 10C4
pid = EA60
)";

const char* kVci2 = R"(
[adapter ixxat2]
family = VCI2
name = USB-to-CAN V2
serial = 0815-0001
boardnumber = 2
)";

class AdapterLibraryTest : public ::testing::Test {
protected:
    void Start(const char* adapters)
    {
        bus = std::make_unique<simtest::TTempBus>(adapters);
        sim = std::make_unique<simtest::TSimProcess>(std::vector<std::string>{bus->WriteFile("modules.xml", kModules)});
        ASSERT_TRUE(sim->Ready()) << sim->Output();
        std::string error;
        ASSERT_TRUE(net.Load(simtest::BinDir() + "/" + NetworkAbi::kLibraryFileName, error)) << error;
        net.EnumBoards();
    }
    void TearDown() override
    {
        net.Unload();
        if (sim) sim->Stop();
    }

    // The board of that name, waiting (up to 10 s) for its enumeration thread.
    int Board(const std::string& name)
    {
        for (int i = 0; i < 200; ++i) {
            int b = net.FindBoard(name);
            if (b >= 0) return b;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

    // Acquires the board, sets 500 kbit/s and reads the identification of
    // the module at those identifiers.
    std::string Identification(const std::string& boardName, std::uint32_t txId, std::uint32_t rxId,
                               std::uint8_t target)
    {
        const int board = Board(boardName);
        if (board < 0) return "no board " + boardName;
        const auto b = std::uint8_t(board);
        if (!net.AcquireBoard(b)) return "acquire: " + net.LastError();
        net.SetCan(b, 500, 11);
        const std::int16_t channel = net.OpenKwpChannel(b, txId, rxId, 0xF1, target);
        if (channel < 0) return "channel: " + net.LastError();
        const std::uint8_t request[] = {0x1A, 0x90};
        std::uint8_t rx[NetworkAbi::kKwpAnswerSize];
        std::uint16_t len = 0;
        std::uint32_t stamp = 0;
        if (!net.SendReceive(b, std::uint16_t(channel), request, 2, rx, &len, &stamp)) return "kwp: " + net.LastError();
        if (len < 4 || rx[2] != 0x5A || rx[3] != 0x90) return "unexpected answer";
        return std::string(rx + 4, rx + len);
    }

    std::unique_ptr<simtest::TTempBus> bus;
    std::unique_ptr<simtest::TSimProcess> sim;
    netprobe::TNetLibrary net;
};

} // namespace

TEST_F(AdapterLibraryTest, Vci3AndCp210xBoardsTalkToTheirModules)
{
    Start(kVci3AndBridge);
    EXPECT_EQ(Identification("USB-to-CAN compact", 0x7E0, 0x7E8, 0x10), "CA12-ENGINE-0042");
    EXPECT_EQ(Identification("CAN bridge", 0xE0, 0xE8, 0x18), "GB7-TRANSMISSION-0007");
}

TEST_F(AdapterLibraryTest, Vci2BoardTalksToItsModule)
{
    Start(kVci2);
    EXPECT_EQ(Identification("USB-to-CAN V2", 0x7E0, 0x7E8, 0x10), "CA12-ENGINE-0042");
}
