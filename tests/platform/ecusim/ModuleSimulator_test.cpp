/*
 * Tests the module simulator against kModules: "Engine", a KWP module asked directly through
 * Answer and over the bus through TKwpTester, and "Dash", a raw CAN module with scripted answers,
 * a live value and a periodic frame. Within a test, direct requests share module state, so each
 * answer depends on the writes, unlocks and resets before it. Bus tests call Start before talking
 * and select faults with SetInject. Two tests run ecusim as a separate process through TSimProcess
 * and end it with SIGTERM.
 */
#include "platform/ecusim/ModuleSimulator.h"
#include "platform/ecusim/KwpTester.h"
#include "platform/canbus/TempBus.h"

#include <gtest/gtest.h>

#include <chrono>

using ecusim::TInject;
using simtest::TBytes;

namespace {

// Engine has block size 4, a 1 ms pending delay, 512 bytes of memory at 0x1000 to 0x11FF, seed
// 0x1234 and two stored faults; Dash sends a periodic frame on 0x3A0 every 20 ms.
const char* kModules = R"(<?xml version="1.0" encoding="UTF-8"?>
<ECUSIM>
  <MODULE>
    <NAME>Engine</NAME>
    <RX-ID>0x7E0</RX-ID><TX-ID>0x7E8</TX-ID><ADDRESS>0x10</ADDRESS><TESTER>0xF1</TESTER>
    <BLOCK-SIZE>4</BLOCK-SIZE>
    <PENDING-DELAY>1</PENDING-DELAY>
    <IDENTIFICATION><OPTION>0x90</OPTION><TEXT>CA12x</TEXT></IDENTIFICATION>
    <COMMON-ID><ID>0xF190</ID><DATA>43 41 00</DATA><TEXT>12x</TEXT></COMMON-ID>
    <LOCAL-ID><ID>1</ID><DATA>01 02 03</DATA></LOCAL-ID>
    <LOCAL-ID><ID>2</ID><DATA>AA BB</DATA><PROTECTED>1</PROTECTED></LOCAL-ID>
    <LOCAL-ID><ID>3</ID><DATA>)" "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F" R"(</DATA></LOCAL-ID>
    <LIVE><ID>5</ID><SIZE>2</SIZE><MIN>100</MIN><MAX>300</MAX><PERIOD>1000</PERIOD></LIVE>
    <MEMORY><ADDRESS>0x1000</ADDRESS><SIZE>512</SIZE><FILL>0xFF</FILL><DATA>11 22 33</DATA></MEMORY>
    <SECURITY><SEED>0x1234</SEED><KEY-XOR>0x5AA5</KEY-XOR><ATTEMPTS>2</ATTEMPTS></SECURITY>
    <DTC><CODE>0x0123</CODE><STATUS>0xE0</STATUS></DTC>
    <DTC><CODE>0x0456</CODE><STATUS>0x20</STATUS></DTC>
    <ANSWER><REQUEST>31 01</REQUEST><RESPONSE>71 01</RESPONSE><PENDING>2</PENDING></ANSWER>
    <ANSWER><REQUEST>31 02</REQUEST><RESPONSE></RESPONSE></ANSWER>
  </MODULE>
  <MODULE>
    <NAME>Dash</NAME><KIND>CAN</KIND>
    <RX-ID>0x600</RX-ID><TX-ID>0x601</TX-ID>
    <PERIODIC><ID>0x3A0</ID><PERIOD>20</PERIOD><DATA>00 11</DATA><COUNTER>0</COUNTER></PERIODIC>
    <ANSWER><REQUEST>01</REQUEST><RESPONSE>41 00 2A</RESPONSE></ANSWER>
    <LIVE><ID>2</ID><SIZE>2</SIZE><MIN>1000</MIN><MAX>3000</MAX><PERIOD>1000</PERIOD></LIVE>
  </MODULE>
</ECUSIM>)";

// Members are built in declaration order and destroyed in reverse, so the bus exists before
// LoadText and sim is gone before the bus.
class ModuleSimulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(sim.LoadText(kModules, bus.Bus(), error)) << error;
        engine = dynamic_cast<ecusim::TKwpModule*>(sim.Module("Engine"));
        ASSERT_TRUE(engine);
    }
    // The module's answer without the bus.
    TBytes Ask(const TBytes& request)
    {
        int pending = 0;
        TInject inject = TInject::None;
        // The pending count and injected fault it reports are dropped; only the answer bytes
        // matter here.
        return engine->Answer(request, pending, inject);
    }

    simtest::TTempBus bus;
    ecusim::TModuleSimulator sim;
    ecusim::TKwpModule* engine = nullptr;
};

// Takes a by value, so the caller's bytes stay unchanged.
TBytes Cat(TBytes a, const TBytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST_F(ModuleSimulator, ServicesAnswerAsAModuleDoes)
{
    // A request is a bare KWP message without address or length bytes, and answer is the whole
    // message returned.
    struct TCase {
        TBytes request, answer;
    };
    // The cases run in order on one module. Positive answers are the service plus 0x40, and
    // negative ones are 7F, the service and a code. Memory starts 11 22 33 and then FILL FF, so 4
    // bytes at 0x1000 read 11 22 33 FF, while 2 bytes at 0x11FF would run past the last address.
    const TCase cases[] = {
        {{0x10, 0x85}, {0x50, 0x85}},
        {{0x10}, {0x7F, 0x10, 0x12}},
        {{0x3E}, {0x7E}},
        {{0x1A, 0x90}, {0x5A, 0x90, 'C', 'A', '1', '2', 'x'}},
        {{0x1A, 0x91}, {0x7F, 0x1A, 0x12}},
        {{0x22, 0xF1, 0x90}, {0x62, 0xF1, 0x90, 'C', 'A', 0, '1', '2', 'x'}},
        {{0x22, 0xF1, 0x91}, {0x7F, 0x22, 0x31}},
        {{0x21, 0x01}, {0x61, 0x01, 1, 2, 3}},
        {{0x21, 0x09}, {0x7F, 0x21, 0x31}},
        {{0x3B, 0x01, 9, 8}, {0x7B, 0x01}},
        {{0x21, 0x01}, {0x61, 0x01, 9, 8}},
        {{0x3B, 0x02, 0}, {0x7F, 0x3B, 0x33}},            // protected while locked
        {{0x23, 0x00, 0x10, 0x00, 4}, {0x63, 0x11, 0x22, 0x33, 0xFF}},
        {{0x23, 0x00, 0x11, 0xFF, 2}, {0x7F, 0x23, 0x31}}, // runs past the end
        {{0x3D, 0x00, 0x10, 0x00, 1, 0x44}, {0x7F, 0x3D, 0x33}},
        {{0x18, 0x00, 0xFF, 0x00}, {0x58, 2, 0x01, 0x23, 0xE0, 0x04, 0x56, 0x20}},
        {{0x18, 0x80, 0xFF, 0x00}, {0x58, 1, 0x01, 0x23, 0xE0}},
        // The active fault's condition lasts: a clear stores it again at once.
        {{0x14, 0x01, 0x23}, {0x54, 0x01, 0x23}},
        {{0x18, 0x00, 0xFF, 0x00}, {0x58, 2, 0x01, 0x23, 0xE0, 0x04, 0x56, 0x20}},
        {{0x14, 0x04, 0x56}, {0x54, 0x04, 0x56}},
        {{0x18, 0x00, 0xFF, 0x00}, {0x58, 1, 0x01, 0x23, 0xE0}},
        {{0x14, 0xFF, 0x00}, {0x54, 0xFF, 0x00}},
        {{0x18, 0x00, 0xFF, 0xFF}, {0x58, 1, 0x01, 0x23, 0xE0}},
        {{0x34, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x10}, {0x7F, 0x34, 0x33}},
        {{0x36, 1, 2}, {0x7F, 0x36, 0x22}},
        // Security: a wrong key, then the right one.
        {{0x27, 0x02, 0x00, 0x00}, {0x7F, 0x27, 0x22}},   // no seed asked for
        {{0x27, 0x01}, {0x67, 0x01, 0x12, 0x34}},
        {{0x27, 0x02, 0x00, 0x00}, {0x7F, 0x27, 0x35}},
        {{0x27, 0x01}, {0x67, 0x01, 0x12, 0x34}},
        {{0x27, 0x02, 0x48, 0x91}, {0x67, 0x02, 0x34}},
        {{0x27, 0x01}, {0x67, 0x01, 0x00, 0x00}},         // unlocked: zero seed
        {{0x3B, 0x02, 7}, {0x7B, 0x02}},
        {{0x3D, 0x00, 0x10, 0x01, 2, 0x55, 0x66}, {0x7D, 0x00, 0x10, 0x01}},
        {{0x3D, 0x00, 0x10, 0x01, 3, 0x55, 0x66}, {0x7F, 0x3D, 0x12}},
        {{0x34, 0x00, 0x11, 0x00, 0x00, 0x00, 0x00, 0x04}, {0x74, 0xFF}},
        {{0x36, 1, 2, 3}, {0x76}},
        {{0x36, 4, 5}, {0x7F, 0x36, 0x31}},                // more than announced
        {{0x36, 4}, {0x76}},
        {{0x37}, {0x77}},
        {{0x23, 0x00, 0x10, 0x00, 4}, {0x63, 0x11, 0x55, 0x66, 0xFF}},
        {{0x23, 0x00, 0x11, 0x00, 4}, {0x63, 1, 2, 3, 4}},
        {{0x11, 0x01}, {0x51, 0x01}},
        {{0x3B, 0x02, 7}, {0x7F, 0x3B, 0x33}},            // locked again after the reset
        {{0x99}, {0x7F, 0x99, 0x11}},
    };
    // The key accepted is SEED 0x1234 XOR KEY-XOR 0x5AA5 = 0x4891. One wrong key stays within
    // ATTEMPTS 2, and once unlocked, protected writes and memory access succeed until the reset 11
    // 01 locks the module again.
    int i = 0;
    // The download of 4 bytes at 0x1100 takes 1 2 3, refuses 4 5 (five in all), then takes 4, so a
    // read there gives 1 2 3 4. Writing 9 8 to local ID 1 replaces its three bytes, so it reads
    // back as 9 8.
    for (const auto& c : cases) EXPECT_EQ(Ask(c.request), c.answer) << "case " << i++;
}

// A clear removes the faults whose cause has gone and keeps, with their
// status, those whose condition lasts: by default the active ones (status bit
// 6), or as CONDITION says.
TEST(ModuleSimulatorFaults, AClearKeepsTheFaultsWhoseConditionLasts)
{
    struct TCase {
        const char* dtc;
        bool kept;
    };
    // E0 and 40 include 0x40 and 20 does not; CONDITION 0 or 1 overrides the status either way.
    const TCase cases[] = {
        {"<CODE>0x0123</CODE><STATUS>0xE0</STATUS>", true},
        {"<CODE>0x0123</CODE><STATUS>0x40</STATUS>", true},
        {"<CODE>0x0123</CODE><STATUS>0x20</STATUS>", false},
        {"<CODE>0x0123</CODE><STATUS>0xE0</STATUS><CONDITION>0</CONDITION>", false},
        {"<CODE>0x0123</CODE><STATUS>0x20</STATUS><CONDITION>1</CONDITION>", true},
    };
    for (const TCase& c : cases) {
        const std::string xml = std::string("<ECUSIM><MODULE><NAME>Engine</NAME><DTC>") + c.dtc
                                + "</DTC></MODULE></ECUSIM>";
        simtest::TTempBus bus;
        ecusim::TModuleSimulator sim;
        std::string error;
        ASSERT_TRUE(sim.LoadText(xml, bus.Bus(), error)) << error;
        auto* engine = dynamic_cast<ecusim::TKwpModule*>(sim.Module("Engine"));
        ASSERT_TRUE(engine);
        int pending = 0;
        TInject inject = TInject::None;
        // One stored fault gives 58, a count of 1, two code bytes and a status: 5 bytes.
        const TBytes stored = engine->Answer({0x18, 0x00, 0xFF, 0x00}, pending, inject);
        ASSERT_EQ(stored.size(), 5u) << c.dtc;
        EXPECT_EQ(engine->Answer({0x14, 0xFF, 0x00}, pending, inject), (TBytes{0x54, 0xFF, 0x00})) << c.dtc;
        const TBytes after = engine->Answer({0x18, 0x00, 0xFF, 0x00}, pending, inject);
        // A module with no fault left answers with a count of 0 and nothing more.
        EXPECT_EQ(after, c.kept ? stored : (TBytes{0x58, 0})) << c.dtc;
    }
    std::string error;
    simtest::TTempBus bus;
    ecusim::TModuleSimulator sim;
    // CONDITION 2 is refused, so the load fails.
    EXPECT_FALSE(sim.LoadText("<ECUSIM><MODULE><NAME>E</NAME><DTC><CODE>1</CODE><CONDITION>2</CONDITION></DTC>"
                              "</MODULE></ECUSIM>",
                              bus.Bus(), error));
}

TEST_F(ModuleSimulator, TooManyWrongKeysLockSecurityAccess)
{
    // With ATTEMPTS 2 the first wrong key is answered 35, the second 36, and after that even a
    // seed request gets 36.
    EXPECT_EQ(Ask({0x27, 0x01}), (TBytes{0x67, 0x01, 0x12, 0x34}));
    EXPECT_EQ(Ask({0x27, 0x02, 0, 1}), (TBytes{0x7F, 0x27, 0x35}));
    EXPECT_EQ(Ask({0x27, 0x01}), (TBytes{0x67, 0x01, 0x12, 0x34}));
    EXPECT_EQ(Ask({0x27, 0x02, 0, 2}), (TBytes{0x7F, 0x27, 0x36}));
    EXPECT_EQ(Ask({0x27, 0x01}), (TBytes{0x7F, 0x27, 0x36}));
}

TEST_F(ModuleSimulator, RawCanModuleAnswersScriptedRequestsAndLiveValues)
{
    auto* dash = dynamic_cast<ecusim::TCanModule*>(sim.Module("Dash"));
    ASSERT_TRUE(dash);
    struct Case {
        TBytes Frame;
        TBytes Expected; // empty: no answer
    };
    // A request matches when it is a prefix of the frame; an unknown first byte or an empty frame
    // gets no answer.
    const Case cases[] = {
        {{0x01}, {0x41, 0x00, 0x2A}},
        {{0x01, 0xFF, 0xFF}, {0x41, 0x00, 0x2A}}, // the request is a prefix of the frame
        {{0x03}, {}},
        {{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dash->Answer(c.Frame), c.Expected) << c.Frame.size();
    // A live value: its ID + 0x40 and two bytes within its range.
    const TBytes live = dash->Answer({0x02});
    // LIVE ID 2 answers 0x42, then the value big-endian within MIN 1000 to MAX 3000.
    ASSERT_EQ(live.size(), 3u);
    EXPECT_EQ(live[0], 0x42);
    const int value = live[1] * 256 + live[2];
    EXPECT_GE(value, 1000);
    EXPECT_LE(value, 3000);
}

TEST_F(ModuleSimulator, LiveValuesRiseAndFallWithTime)
{
    const ecusim::TLiveValue live{5, 2, 100, 300, 1000};
    std::int64_t t0 = simbus::NowNs();
    std::vector<std::int64_t> values;
    // Samples every quarter of the 1000 ms period, from 0 to a full period.
    for (int ms = 0; ms <= 1000; ms += 250) values.push_back(engine->LiveValue(live, t0 + std::int64_t(ms) * 1'000'000));
    for (auto v : values) {
        EXPECT_GE(v, 100);
        EXPECT_LE(v, 300);
    }
    // Samples a quarter period apart differ, and the one a full period later equals the first.
    EXPECT_NE(values[0], values[1]);
    EXPECT_EQ(values[0], values[4]) << "one period later it is back";
    // 21 05 reads the same live value over the service: 61 05 and two bytes.
    TBytes a = Ask({0x21, 0x05});
    ASSERT_EQ(a.size(), 4u);
    int v = a[2] * 256 + a[3];
    EXPECT_GE(v, 100);
    EXPECT_LE(v, 300);
}

TEST_F(ModuleSimulator, TalksKwp2000OverTheBus)
{
    sim.Start();
    simtest::TKwpTester t(bus.Bus());
    // The 9-byte answer is too long for a single frame, so it comes as a first frame and at least
    // one consecutive frame.
    EXPECT_EQ(t.Exchange({0x22, 0xF1, 0x90}), (TBytes{0x62, 0xF1, 0x90, 'C', 'A', 0, '1', '2', 'x'}));
    ASSERT_GE(t.received.size(), 2u);
    EXPECT_EQ(t.received[0].data[0], 0xF1) << "answers carry the tester's address";
    EXPECT_EQ(t.received[0].data[1], 0x10) << "a first frame of 9 bytes";
    // A long answer.
    TBytes block;
    for (int i = 0; i < 32; ++i) block.push_back(std::uint8_t(i));
    // A 34-byte answer, fetched through the tester's own flow control.
    EXPECT_EQ(t.Exchange({0x21, 0x03}), Cat({0x61, 0x03}, block));
    // A long request, paced by the module's flow control every 4 frames:
    // 5 + 4 * 6 + 4 * 6 + rest = 3 flow controls for 59 bytes.
    ASSERT_EQ(t.Exchange({0x27, 0x01}), (TBytes{0x67, 0x01, 0x12, 0x34}));
    ASSERT_EQ(t.Exchange({0x27, 0x02, 0x48, 0x91}), (TBytes{0x67, 0x02, 0x34}));
    TBytes data(54);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(0xA0 + i);
    // Resets the count so that only the long write's flow controls are counted.
    t.flowControls = 0;
    EXPECT_EQ(t.Exchange(Cat({0x3D, 0x00, 0x10, 0x20, 54}, data)), (TBytes{0x7D, 0x00, 0x10, 0x20}));
    EXPECT_EQ(t.flowControls, 3);
    // Reads back at 0x1020, where the written bytes replaced the FILL.
    EXPECT_EQ(t.Exchange({0x23, 0x00, 0x10, 0x20, 54}), Cat({0x63}, data));
    // Counts the six exchanges of this test: 22, 21, two 27, 3D and 23.
    EXPECT_EQ(engine->Requests(), 6);
}

TEST_F(ModuleSimulator, ResponsePendingComesBeforeTheAnswer)
{
    sim.Start();
    simtest::TKwpTester t(bus.Bus());
    // PENDING 2 sends two 3-byte pending answers, 7F 31 78, before 71 01, hence three frames
    // received.
    EXPECT_EQ(t.Exchange({0x31, 0x01}), (TBytes{0x71, 0x01}));
    ASSERT_EQ(t.received.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(t.received[i].data[1], 0x03);
        EXPECT_EQ(t.received[i].data[2], 0x7F);
        EXPECT_EQ(t.received[i].data[4], 0x78);
    }
    // An answer scripted empty is silence.
    t.Send({0x31, 0x02});
    EXPECT_EQ(t.Receive(300), std::nullopt);
}

TEST_F(ModuleSimulator, InjectedFaultsShowInTheFrames)
{
    sim.Start();
    struct TCase {
        TInject inject;
        TBytes request;
        TBytes firstFrame; // the first 3 bytes of the module's first frame; empty: none
    };
    // A 9-byte write needs a first frame, so the module's first reply is its own flow control.
    TBytes longWrite = {0x3D, 0x00, 0x10, 0x00, 4, 1, 2, 3, 4};
    const TCase cases[] = {
        {TInject::WrongAddress, {0x21, 0x01}, {0xF2, 0x05, 0x61}},
        {TInject::LongFirstFrame, {0x21, 0x01}, {0xF1, 0x14, 0x01}},
        {TInject::ShortFirstFrame, {0x21, 0x01}, {0xF1, 0x10, 0x03}},
        {TInject::Wait, longWrite, {0xF1, 0x31, 0x04}},
        {TInject::Silent, {0x21, 0x01}, {}},
        {TInject::Silent, longWrite, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ecusim::InjectName(c.inject));
        engine->SetInject(c.inject);
        simtest::TKwpTester t(bus.Bus());
        // Long requests start with just their first frame, sent by hand, because Send would read
        // and judge the module's flow control itself. The wait fault answers F1 31 04, a flow
        // control with status 1 and block size 4.
        if (c.request.size() <= 6) {
            t.Send(c.request);
        } else {
            t.Frame({0x10, 0x10, std::uint8_t(c.request.size()), c.request[0], c.request[1], c.request[2], c.request[3], c.request[4]});
        }
        simbus::TSimFrame f;
        // Cases that expect silence wait only 300 ms.
        bool got = t.Next(f, c.firstFrame.empty() ? 300 : 3000);
        ASSERT_EQ(got, !c.firstFrame.empty());
        if (got) {
            EXPECT_EQ(TBytes(f.data, f.data + 3), c.firstFrame);
        }
    }
    // A skipped sequence number in a long answer.
    engine->SetInject(TInject::BadSequence);
    simtest::TKwpTester t(bus.Bus());
    t.Send({0x21, 0x03});
    simbus::TSimFrame f;
    ASSERT_TRUE(t.Next(f));
    // A flow control with block size 0 fetches every consecutive frame.
    t.Frame({0x10, 0x30, 0, 0});
    std::vector<int> numbers;
    while (numbers.size() < 3 && t.Next(f)) numbers.push_back(f.data[1]);
    // The second consecutive frame carries number 3 instead of 2.
    EXPECT_EQ(numbers, (std::vector<int>{0x21, 0x23, 0x23}));
}

// An answer's last frame cut short: its length fields still count the two
// bytes left out; the frames before it are whole.
TEST_F(ModuleSimulator, AShortFrameLeavesOutTheLastTwoBytesOfTheAnswer)
{
    sim.Start();
    engine->SetInject(TInject::ShortFrame);
    simtest::TKwpTester t(bus.Bus());
    t.Send({0x3E, 0x01, 0x02, 0x03});  // answered 7E 01 02 03 in one frame
    simbus::TSimFrame f;
    ASSERT_TRUE(t.Next(f, 3000));
    // dlc 4 keeps the address, the length 04 (still counting four bytes) and 7E 01, leaving out 02
    // 03.
    EXPECT_EQ(f.dlc, 4);
    EXPECT_EQ(TBytes(f.data, f.data + 4), (TBytes{0xF1, 0x04, 0x7E, 0x01}));

    // 34 bytes: a first frame with 5, four consecutive frames with 6, the
    // last with 5 of which 3 come.
    t.Send({0x21, 0x03});
    ASSERT_TRUE(t.Next(f, 3000));
    EXPECT_EQ(f.dlc, 8);
    t.Frame({0x10, 0x30, 0, 0});
    std::vector<int> lengths;
    while (lengths.size() < 5 && t.Next(f)) lengths.push_back(f.dlc);
    // 61 03 and 32 bytes make 34: the first frame carries 5 and frames 21 to 24 carry 24 (29 in
    // all), so the last, 25, holds 5, of which 1B 1C 1D come, with dlc 2 + 3 = 5.
    EXPECT_EQ(lengths, (std::vector<int>{8, 8, 8, 8, 5}));
    // Bytes past the dlc read as zero.
    EXPECT_EQ(TBytes(f.data, f.data + 8), (TBytes{0xF1, 0x25, 0x1B, 0x1C, 0x1D, 0, 0, 0}));
}

TEST_F(ModuleSimulator, RawCanModulesSendPeriodicFramesAndAnswer)
{
    sim.Start();
    simbus::TBusParticipant me(bus.Bus(), 500);
    simbus::TSimFrame f;
    std::vector<int> counters;
    // Other traffic is skipped until three frames from 0x3A0 arrive, each within 3 s.
    while (counters.size() < 3 && me.Read(f, 3000))
        if (f.id == 0x3A0) {
            EXPECT_EQ(f.dlc, 2);
            EXPECT_EQ(f.data[1], 0x11);
            // COUNTER 0 makes byte 0 a counter that rises by one per frame; byte 1 keeps 11 from
            // DATA.
            counters.push_back(f.data[0]);
        }
    ASSERT_EQ(counters.size(), 3u);
    EXPECT_EQ(counters[1], counters[0] + 1);
    EXPECT_EQ(counters[2], counters[1] + 1);

    simbus::TSimFrame req;
    req.id = 0x600;
    req.dlc = 2;
    req.data[0] = 0x01;
    // The extra byte 77 shows that the scripted request 01 only needs to be a prefix.
    req.data[1] = 0x77;
    me.Send(req);
    bool answered = false;
    while (!answered && me.Read(f, 3000))
        if (f.id == 0x601) {
            answered = true;
            EXPECT_EQ(TBytes(f.data, f.data + f.dlc), (TBytes{0x41, 0x00, 0x2A}));
        }
    EXPECT_TRUE(answered);
}

TEST(ModuleSimulatorProcess, TheProgramAnswersFromItsOwnProcess)
{
    simtest::TTempBus bus;
    // TSimProcess returns once ecusim prints its ready line or ends; the program finds the bus
    // through the environment TTempBus set.
    simtest::TSimProcess sim({simtest::BinDir() + "/demo-module.xml"});
    ASSERT_TRUE(sim.Ready()) << sim.Output();
    simtest::TKwpTester t(bus.Bus());
    auto a = t.Exchange({0x22, 0xF1, 0x90});
    ASSERT_TRUE(a);
    // Skips 62 F1 90 and compares the rest as text.
    EXPECT_EQ(std::string(a->begin() + 3, a->end()), "CA12-ENGINE-0042");
    // On SIGTERM the program ends with exit code 0.
    EXPECT_EQ(sim.Stop(), 0);
}

// A stop ends a module's pause at once: a simulator told to end while a
// module waits out a long response-pending delay ends without waiting.
TEST(ModuleSimulatorProcess, AStopEndsAPauseAtOnce)
{
    simtest::TTempBus bus;
    // PENDING-DELAY 10000 makes each pause 10 s, and PENDING 3 asks for three of them before the
    // answer.
    const std::string file = bus.WriteFile(
        "slow.xml", "<ECUSIM><MODULE><NAME>Slow</NAME><PENDING-DELAY>10000</PENDING-DELAY>"
                    "<ANSWER><REQUEST>31 01</REQUEST><RESPONSE>71 01</RESPONSE><PENDING>3</PENDING></ANSWER>"
                    "</MODULE></ECUSIM>");
    simtest::TSimProcess sim({file});
    ASSERT_TRUE(sim.Ready()) << sim.Output();
    simtest::TKwpTester t(bus.Bus());
    ASSERT_TRUE(t.Send({0x31, 0x01}));
    simbus::TSimFrame f;
    ASSERT_TRUE(t.Next(f, 30000));
    ASSERT_EQ(TBytes(f.data, f.data + 5), (TBytes{0xF1, 0x03, 0x7F, 0x31, 0x78})) << "the module pauses now";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sim.Stop(), 0);
    // Waiting out the pause would take 10 s; a stop takes milliseconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Nothing arrives after the stop, so the program left no answer behind.
    EXPECT_FALSE(t.Next(f, 200)) << "nothing more after the stop";
}
