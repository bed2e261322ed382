// KWP2000 through "network.dll", the RP1210 stand-in and the simulated bus,
// with the module simulator as a process of its own (and, for the injected
// faults, in this process).
#include "Rp1210Fixture.h"

#include "platform/ecusim/ModuleSimulator.h"

#include <cstring>
#include <fstream>
#include <sstream>

using TBytes = std::vector<std::uint8_t>;

namespace {

class Rp1210EndToEnd : public Rp1210Fixture {
protected:
    // Acquires USB LINK CAN #1 at 500 kbit/s with a KWP2000 channel to the module.
    void Open()
    {
        Start();
        board = Board("USB LINK CAN #1");
        ASSERT_GE(board, 0);
        ASSERT_TRUE(net.AcquireBoard(std::uint8_t(board)));
        net.SetCan(std::uint8_t(board), 500, 11);
        ASSERT_TRUE(Present(board)) << net.LastError();
        channel = net.OpenKwpChannel(std::uint8_t(board), 0x7E0, 0x7E8, 0xF1, 0x10);
        ASSERT_GE(channel, 0) << net.LastError();
    }

    // The answer's payload; nullopt (with the error text in `error`) on failure.
    std::optional<TBytes> Ask(const TBytes& request)
    {
        std::uint8_t rx[NetworkAbi::kKwpAnswerSize];
        std::uint16_t len = 0;
        std::uint32_t stamp = 0;
        if (!net.SendReceive(std::uint8_t(board), std::uint16_t(channel), request.data(), std::uint16_t(request.size()),
                             rx, &len, &stamp)) {
            error = net.LastError();
            return std::nullopt;
        }
        EXPECT_GE(len, 2);
        EXPECT_EQ(std::size_t(len), ((std::size_t(rx[0]) << 8) | rx[1]) + 2) << "length prefix";
        return TBytes(rx + 2, rx + len);
    }

    int board = -1;
    std::int16_t channel = -1;
    std::string error;
};

TBytes Cat(TBytes a, const TBytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

TEST_F(Rp1210EndToEnd, TheSimulatorProcessAnswersSegmentedMessages)
{
    simtest::TSimProcess sim({simtest::BinDir() + "/demo-module.xml"});
    ASSERT_TRUE(sim.Ready()) << sim.Output();
    Open();

    // Identification: a segmented answer.
    auto id = Ask({0x22, 0xF1, 0x90});
    ASSERT_TRUE(id) << error;
    EXPECT_EQ(*id, Cat({0x62, 0xF1, 0x90}, TBytes{'C', 'A', '1', '2', '-', 'E', 'N', 'G', 'I', 'N', 'E', '-', '0', '0', '4', '2'}));
    // A data block of 256 bytes: 258 in the answer.
    auto block = Ask({0x21, 0x02});
    ASSERT_TRUE(block) << error;
    ASSERT_EQ(block->size(), 258u);
    for (int i = 0; i < 256; ++i) ASSERT_EQ((*block)[2 + std::size_t(i)], std::uint8_t(i));
    // Security access, then a long write (the module's flow control every 8
    // frames) and the same bytes read back.
    auto seed = Ask({0x27, 0x01});
    ASSERT_TRUE(seed) << error;
    ASSERT_EQ(seed->size(), 4u);
    std::uint16_t key = std::uint16_t(((*seed)[2] << 8 | (*seed)[3]) ^ 0x5AA5);
    EXPECT_EQ(Ask({0x27, 0x02, std::uint8_t(key >> 8), std::uint8_t(key)}), (TBytes{0x67, 0x02, 0x34}));
    TBytes data(200);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 3 + 1);
    EXPECT_EQ(Ask(Cat({0x3D, 0x01, 0x01, 0x00, 200}, data)), (TBytes{0x7D, 0x01, 0x01, 0x00}));
    EXPECT_EQ(Ask({0x23, 0x01, 0x01, 0x00, 200}), Cat({0x63}, data));
    // Response pending twice before the answer; a negative answer is an answer.
    EXPECT_EQ(Ask({0x31, 0x01}), (TBytes{0x71, 0x01}));
    EXPECT_EQ(Ask({0x21, 0x99}), (TBytes{0x7F, 0x21, 0x31}));
    // Live values come from the running module.
    auto live = Ask({0x21, 0x10});
    ASSERT_TRUE(live) << error;
    ASSERT_EQ(live->size(), 4u);
    int rpm = (*live)[2] * 256 + (*live)[3];
    EXPECT_GE(rpm, 800);
    EXPECT_LE(rpm, 3200);
    EXPECT_EQ(sim.Stop(), 0);
    // With the module gone, the wait ends as the transport reports it.
    EXPECT_FALSE(Ask({0x3E}));
    EXPECT_EQ(error, "KWP: Wait overrun");
}

TEST_F(Rp1210EndToEnd, InjectedFaultsEndTransfersWithTheirTexts)
{
    ecusim::TModuleSimulator sim;
    std::string why;
    ASSERT_TRUE(sim.LoadText(ReadFile(simtest::BinDir() + "/demo-module.xml"), bus.Bus(), why)) << why;
    sim.Start();
    Open();
    ecusim::TSimModule* engine = sim.Module("Engine");
    ASSERT_TRUE(engine);

    // A fault that ends the transfer with its own text needs the module's
    // frame to come: the wait for it is long enough for a machine with every
    // core busy, and ends as soon as the frame is there. Only the silent
    // module is waited for to the end, and for it any time-out tells the same.
    constexpr std::int16_t kFrameComesMs = 20000;
    constexpr std::int16_t kNothingComesMs = 300;
    TBytes longRequest = {0x3B, 0x01, 1, 2, 3, 4, 5, 6, 7, 8};
    struct TCase {
        ecusim::TInject inject;
        TBytes request;
        std::int16_t timeOutMs;
        const char* text;
    };
    const TCase cases[] = {
        {ecusim::TInject::WrongAddress, {0x21, 0x01}, kFrameComesMs, "KWP: Wrong ID"},
        {ecusim::TInject::BadSequence, {0x21, 0x01}, kFrameComesMs, "KWP: Wrong sequence number"},
        {ecusim::TInject::LongFirstFrame, {0x21, 0x01}, kFrameComesMs, "KWP: Buffer too small"},
        {ecusim::TInject::ShortFirstFrame, {0x21, 0x01}, kFrameComesMs, "KWP: Wrong value"},
        {ecusim::TInject::Wait, longRequest, kFrameComesMs, "KWP: Wait overrun"},
        {ecusim::TInject::Silent, {0x21, 0x01}, kNothingComesMs, "KWP: Wait overrun"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ecusim::InjectName(c.inject));
        ASSERT_TRUE(net.SetChannel(std::uint8_t(board), std::uint16_t(channel), c.timeOutMs, -1, 0));
        engine->SetInject(c.inject);
        EXPECT_FALSE(Ask(c.request));
        EXPECT_EQ(error, c.text);
        // What the fault left behind (the rest of a broken answer still on
        // its way, a module waiting for flow control) is over once the module
        // answers a fresh request whole: the module handles one request at a
        // time, and each try's flush drops the stale frames that made the try
        // before fail.
        engine->SetInject(ecusim::TInject::None);
        ASSERT_TRUE(net.SetChannel(std::uint8_t(board), std::uint16_t(channel), kFrameComesMs, -1, 0));
        bool settled = false;
        for (int tries = 0; tries < 20 && !settled; ++tries)
            settled = Ask({0x3E, 0x01}) == TBytes{0x7E, 0x01};
        ASSERT_TRUE(settled) << error;
    }
    auto block = Ask({0x21, 0x01});
    ASSERT_TRUE(block) << error;
    EXPECT_EQ(block->size(), 50u);
}

// A module whose last frame brings fewer bytes than its length fields claim:
// the frame is refused as malformed and nothing of the answer reaches the
// caller; the bytes it lacks are never made up. The exchange after it works.
TEST_F(Rp1210EndToEnd, AFrameShorterThanItsLengthFieldsIsRefusedAndTheNextExchangeWorks)
{
    ecusim::TModuleSimulator sim;
    std::string why;
    ASSERT_TRUE(sim.LoadText(ReadFile(simtest::BinDir() + "/demo-module.xml"), bus.Bus(), why)) << why;
    sim.Start();
    Open();
    ecusim::TSimModule* engine = sim.Module("Engine");
    ASSERT_TRUE(engine);
    ASSERT_TRUE(net.SetChannel(std::uint8_t(board), std::uint16_t(channel), 20000, -1, 0));
    struct TCase {
        const char* name;
        TBytes request;
        std::size_t answerBytes;
    };
    const TCase cases[] = {
        {"single frame of 4 bytes, 2 of them come", {0x3E, 0x01, 0x02, 0x03}, 4},
        {"last consecutive frame of 3 bytes, 1 of them comes", {0x21, 0x01}, 50},
        {"last consecutive frame of 2 bytes, none of them comes", {0x22, 0xF1, 0x90}, 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine->SetInject(ecusim::TInject::ShortFrame);
        std::uint8_t rx[NetworkAbi::kKwpAnswerSize];
        std::memset(rx, 0xCC, sizeof rx);
        std::uint16_t len = 0xBEEF;
        std::uint32_t stamp = 0;
        EXPECT_FALSE(net.SendReceive(std::uint8_t(board), std::uint16_t(channel), c.request.data(),
                                     std::uint16_t(c.request.size()), rx, &len, &stamp));
        EXPECT_EQ(net.LastError(), "KWP: Wrong value");
        EXPECT_EQ(len, 0xBEEF);
        if (c.answerBytes <= 6) EXPECT_EQ(rx[0], 0xCC) << "nothing of a refused single frame is written";

        engine->SetInject(ecusim::TInject::None);
        auto answer = Ask(c.request);
        ASSERT_TRUE(answer) << error;
        EXPECT_EQ(answer->size(), c.answerBytes);
    }
}
