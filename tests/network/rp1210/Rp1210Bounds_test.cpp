// However a module answers, an exchange through "network.dll" on the
// simulated bus ends: a module that answers "response pending" without end
// is given up at the pending limit, and frames that belong to no transfer of
// the exchange (pending answers for another service among them) do not keep
// its wait alive. A module that takes its time over a long answer, but never
// longer than the time-out between two frames, is waited for. Each exchange runs on a thread of
// its own; the test waits for it with a wide guard, and makes the module
// stop if the guard runs out, so that a held exchange fails the test instead
// of hanging it.
#include "Rp1210Fixture.h"

#include "network/TransportSettings.h"
#include "platform/canbus/CanBus.h"
#include "platform/ecusim/ModuleSimulator.h"

#include <atomic>
#include <fstream>
#include <future>
#include <sstream>

using TBytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

namespace {

constexpr auto kGuard = 60s;

class Rp1210Bounds : public Rp1210Fixture {
protected:
    void TearDown() override
    {
        Rp1210Fixture::TearDown();
        unsetenv(netlib::kPendingLimitVariable);
    }

    // Loads the library with the pending limit given as a deployment gives
    // it, and opens a KWP2000 channel to the engine on USB LINK CAN #1.
    void Open(const char* pendingLimitMs, std::int16_t timeOutMs)
    {
        setenv(netlib::kPendingLimitVariable, pendingLimitMs, 1);
        Start();
        board = Board("USB LINK CAN #1");
        ASSERT_GE(board, 0);
        ASSERT_TRUE(net.AcquireBoard(std::uint8_t(board)));
        net.SetCan(std::uint8_t(board), 500, 11);
        channel = net.OpenKwpChannel(std::uint8_t(board), 0x7E0, 0x7E8, 0xF1, 0x10);
        ASSERT_GE(channel, 0) << net.LastError();
        ASSERT_TRUE(net.SetChannel(std::uint8_t(board), std::uint16_t(channel), timeOutMs, 0, 0));
    }

    // The request on a thread of its own: the library's error text, or
    // "answered" when the module answered.
    std::future<std::string> AskAsync(TBytes request)
    {
        return std::async(std::launch::async, [this, request] {
            std::uint8_t rx[NetworkAbi::kKwpAnswerSize];
            std::uint16_t len = 0;
            std::uint32_t stamp = 0;
            if (net.SendReceive(std::uint8_t(board), std::uint16_t(channel), request.data(),
                                std::uint16_t(request.size()), rx, &len, &stamp))
                return std::string("answered");
            return net.LastError();
        });
    }

    int board = -1;
    std::int16_t channel = -1;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The demonstration module with more settings and answers of its own.
std::string DemoModuleWith(const std::string& more)
{
    std::string definition = ReadFile(simtest::BinDir() + "/demo-module.xml");
    const std::string anchor = "<ADDRESS>0x10</ADDRESS>";
    const auto at = definition.find(anchor);
    if (at != std::string::npos) definition.insert(at + anchor.size(), more);
    return definition;
}

std::string Hex(const TBytes& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
        out += ' ';
    }
    return out;
}

} // namespace

// The engine answers "22 F1 8C" with 1,000 "response pending" answers 200 ms
// apart (more than three minutes) before its real answer.
TEST_F(Rp1210Bounds, AModuleAnsweringPendingWithoutEndIsGivenUpAtThePendingLimit)
{
    std::string definition = ReadFile(simtest::BinDir() + "/demo-module.xml");
    const std::string anchor = "<ADDRESS>0x10</ADDRESS>";
    const auto at = definition.find(anchor);
    ASSERT_NE(at, std::string::npos);
    definition.insert(at + anchor.size(), "<PENDING-DELAY>200</PENDING-DELAY>"
                                          "<ANSWER><REQUEST>22 F1 8C</REQUEST><RESPONSE>62 F1 8C 01</RESPONSE>"
                                          "<PENDING>1000</PENDING></ANSWER>");
    ecusim::TModuleSimulator sim;
    std::string why;
    ASSERT_TRUE(sim.LoadText(definition, bus.Bus(), why)) << why;
    sim.Start();
    Open("1000", 1000);

    auto exchange = AskAsync({0x22, 0xF1, 0x8C});
    const bool returned = exchange.wait_for(kGuard) == std::future_status::ready;
    if (!returned) sim.Stop();
    const std::string text = exchange.get();
    EXPECT_TRUE(returned) << "the exchange lasted as long as the module went on";
    EXPECT_EQ(text, "KWP: Response pending beyond the limit of 1000 ms");
}

// No module answers "22 F1 99", while another node sends a stray consecutive
// frame ("F1 21 ...") to the tester's identifier every 100 ms.
TEST_F(Rp1210Bounds, StrayFramesDoNotKeepAnUnansweredExchangeWaiting)
{
    Open("30000", 500);
    std::atomic<bool> stop{false};
    std::thread stray([&] {
        simbus::TBusParticipant node(bus.Bus(), 500);
        simbus::TSimFrame frame;
        frame.id = 0x7E8;
        frame.dlc = 8;
        const std::uint8_t bytes[8] = {0xF1, 0x21, 1, 2, 3, 4, 5, 6};
        std::copy(std::begin(bytes), std::end(bytes), frame.data);
        while (!stop) {
            node.Send(frame);
            std::this_thread::sleep_for(100ms);
        }
    });
    auto exchange = AskAsync({0x22, 0xF1, 0x99});
    const bool returned = exchange.wait_for(kGuard) == std::future_status::ready;
    stop = true;
    stray.join();
    const std::string text = exchange.get();
    EXPECT_TRUE(returned) << "the exchange lasted as long as the stray frames went on";
    EXPECT_EQ(text, "KWP: Wait overrun");
}

// The longest answer, 1,024 bytes in 171 frames, each consecutive frame 10 ms
// after the one before: about 1.7 s in all, longer than the 1 s time-out,
// which each frame beats a hundredfold. The wait for the next frame starts
// again with every frame that comes.
TEST_F(Rp1210Bounds, ALongAnswerPacedSlowerThanOneTimeOutInAllIsReadWhole)
{
    TBytes response{0x62, 0xF1, 0x8D};
    for (int i = 0; response.size() < 1024; ++i) response.push_back(std::uint8_t(i * 7 + 3));
    ecusim::TModuleSimulator sim;
    std::string why;
    ASSERT_TRUE(sim.LoadText(DemoModuleWith("<ANSWER-FRAME-DELAY>10</ANSWER-FRAME-DELAY>"
                                            "<ANSWER><REQUEST>22 F1 8D</REQUEST><RESPONSE>" +
                                            Hex(response) + "</RESPONSE></ANSWER>"),
                             bus.Bus(), why))
        << why;
    sim.Start();
    Open("30000", 1000);

    const TBytes request{0x22, 0xF1, 0x8D};
    std::uint8_t rx[NetworkAbi::kKwpAnswerSize];
    std::uint16_t len = 0;
    std::uint32_t stamp = 0;
    ASSERT_TRUE(net.SendReceive(std::uint8_t(board), std::uint16_t(channel), request.data(),
                                std::uint16_t(request.size()), rx, &len, &stamp))
        << net.LastError();
    ASSERT_EQ(len, 1026);
    EXPECT_EQ(TBytes(rx, rx + 2), (TBytes{0x04, 0x00}));
    EXPECT_EQ(TBytes(rx + 2, rx + len), response);
}

// The engine answers "22 F1 8C" with 1,000 "response pending" answers for
// service 0x27 (a request it is still busy with), one every millisecond or
// so, before its real answer: more than five of them within every time-out
// of 200 ms, and more than a second in all. They answer nothing this exchange
// asked, so it ends at its time-out, not with the answer.
TEST_F(Rp1210Bounds, PendingAnswersForAnotherServiceEndAtTheTimeOut)
{
    ecusim::TModuleSimulator sim;
    std::string why;
    ASSERT_TRUE(sim.LoadText(DemoModuleWith("<PENDING-DELAY>1</PENDING-DELAY>"
                                            "<ANSWER><REQUEST>22 F1 8C</REQUEST><RESPONSE>62 F1 8C 01</RESPONSE>"
                                            "<PENDING>1000</PENDING><PENDING-SERVICE>0x27</PENDING-SERVICE></ANSWER>"),
                             bus.Bus(), why))
        << why;
    sim.Start();
    Open("30000", 200);

    auto exchange = AskAsync({0x22, 0xF1, 0x8C});
    const bool returned = exchange.wait_for(kGuard) == std::future_status::ready;
    if (!returned) sim.Stop();
    const std::string text = exchange.get();
    EXPECT_TRUE(returned) << "the exchange lasted as long as the module went on";
    EXPECT_EQ(text, "KWP: Wait overrun");
}
