/*
 * Tests the simulated CAN bus from end to end. It covers the bit-length and air-time arithmetic of
 * frames, and delivery of every frame in order to every other participant at the same bit rate. It
 * covers backlog refusal, loss counts for readers that fall behind, traffic from forked processes
 * and recovery from a holder that died. It also covers adapter state and time stamps shared across
 * mappings and processes, and refusal of whatever is planted in place of the bus file. Each test
 * builds its own TTempBus and puts its participants on that bus's shared TCanBus; the ecusim
 * program reaches the same bus through the environment the TTempBus sets, or through --bus.
 */
#include "platform/canbus/CanBus.h"
#include "platform/canbus/TempBus.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

using simbus::TBusParticipant;
using simbus::TSimFrame;

namespace {

// Builds a 4-byte frame whose data is n in big-endian order, so a reader can recover the send
// order with NumberOf; for example n = 0x01020304 gives data 01 02 03 04.
TSimFrame Numbered(std::uint32_t n, std::uint32_t id = 0x123, bool extended = false)
{
    TSimFrame f;
    f.id = id;
    f.extended = extended;
    f.dlc = 4;
    f.data[0] = std::uint8_t(n >> 24);
    f.data[1] = std::uint8_t(n >> 16);
    f.data[2] = std::uint8_t(n >> 8);
    f.data[3] = std::uint8_t(n);
    return f;
}

std::uint32_t NumberOf(const TSimFrame& f)
{
    // Inverse of Numbered: it rebuilds the number from the first four data bytes, most significant
    // first.
    return (std::uint32_t(f.data[0]) << 24) | (std::uint32_t(f.data[1]) << 16) | (std::uint32_t(f.data[2]) << 8) | f.data[3];
}

// Sends, waiting while the bus is booked too far ahead.
void SendPaced(TBusParticipant& p, const TSimFrame& f)
{
    while (p.Send(f) != TBusParticipant::TSendResult::Ok) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

} // namespace

TEST(FrameTiming, BitCountsStayWithinTheStuffingBounds)
{
    struct TCase {
        std::uint32_t id;
        bool extended;
        std::uint8_t dlc;
        std::uint8_t fill;
    };
    // Covers the extremes of identifier and data (all zeros, all ones, alternating 0x55/0xAA) in
    // both formats, so both the least and the most stuffed frames occur.
    const TCase cases[] = {
        {0x000, false, 0, 0x00}, {0x7FF, false, 8, 0xFF}, {0x7E0, false, 8, 0x55}, {0x7E8, false, 3, 0x00},
        {0x18DAF110, true, 8, 0x00}, {0x1FFFFFFF, true, 0, 0x00}, {0x00000000, true, 8, 0xAA},
    };
    for (const auto& c : cases) {
        TSimFrame f;
        f.id = c.id;
        f.extended = c.extended;
        f.dlc = c.dlc;
        std::fill(std::begin(f.data), std::end(f.data), c.fill);
        // Unstuffed length, and the most stuff bits the stuffed region can hold.
        int base = (c.extended ? 67 : 47) + 8 * c.dlc;
        // The stuffed span runs from the start bit through the CRC, and at most one stuff bit fits
        // per four bits after the first. With 8 data bytes in a base frame, region is 98 and at
        // most 24 stuff bits fit, so 111 <= bits <= 135.
        int region = (c.extended ? 54 : 34) + 8 * c.dlc;
        int bits = simbus::FrameBits(f);
        SCOPED_TRACE(testing::Message() << std::hex << c.id << " dlc " << int(c.dlc));
        EXPECT_GE(bits, base);
        EXPECT_LE(bits, base + (region - 1) / 4);
        // At 500 kbit/s a bit lasts 1e9 / 500000 = 2000 ns, and at 250 kbit/s it lasts 4000 ns, so
        // the frame time must be exactly bits times that.
        EXPECT_EQ(simbus::FrameTimeNs(f, 500), std::int64_t(bits) * 2000);
        EXPECT_EQ(simbus::FrameTimeNs(f, 250), std::int64_t(bits) * 4000);
    }
    // Zero bytes stuff more than alternating ones.
    TSimFrame zeros, alternating;
    zeros.dlc = alternating.dlc = 8;
    std::fill(std::begin(alternating.data), std::end(alternating.data), 0x55);
    EXPECT_GT(simbus::FrameBits(zeros), simbus::FrameBits(alternating));
}

TEST(CanBus, EveryOtherParticipantSeesEveryFrameInOrder)
{
    simtest::TTempBus tb;
    // slow shares the bus at 250 kbit/s to show that participants at different bit rates do not
    // see each other's traffic.
    TBusParticipant a(tb.Bus(), 500), b(tb.Bus(), 500), c(tb.Bus(), 500), slow(tb.Bus(), 250);
    // Even i go out as extended 0x18DAF110 and odd i as standard 0x7E0, so each read also checks
    // that format and identifier came through; SendPaced retries whenever the bus answers Backlog.
    for (std::uint32_t i = 0; i < 300; ++i) SendPaced(a, Numbered(i, i % 2 ? 0x7E0 : 0x18DAF110, i % 2 == 0));
    // Each reader gets the whole stream on its own; reading all of b's frames leaves c's copy
    // untouched.
    for (TBusParticipant* reader : {&b, &c}) {
        TSimFrame f;
        for (std::uint32_t i = 0; i < 300; ++i) {
            ASSERT_TRUE(reader->Read(f, 5000)) << "frame " << i;
            EXPECT_EQ(NumberOf(f), i);
            EXPECT_EQ(f.extended, i % 2 == 0);
            EXPECT_EQ(f.id, i % 2 ? 0x7E0u : 0x18DAF110u);
            EXPECT_EQ(f.dlc, 4);
        }
        // Nothing is left after 300 reads, so no frame arrived twice.
        EXPECT_FALSE(reader->TryRead(f));
    }
    TSimFrame f;
    EXPECT_FALSE(a.TryRead(f)) << "a sender does not hear itself without echo";
    EXPECT_FALSE(slow.Read(f, 50)) << "a participant at another bit rate sees no traffic";
    // With echo on, the sender also receives its own frame.
    a.SetEcho(true);
    SendPaced(a, Numbered(7));
    ASSERT_TRUE(a.Read(f, 5000));
    EXPECT_EQ(NumberOf(f), 7u);
}

TEST(CanBus, AFrameArrivesOnlyAfterItsBusTime)
{
    simtest::TTempBus tb;
    // At 125 kbit/s an 8-byte base frame lasts at least 111 bits times 8000 ns, about 0.89 ms, so
    // 50 of them take well over 40 ms of bus time.
    TBusParticipant a(tb.Bus(), 125), b(tb.Bus(), 125);
    std::int64_t start = simbus::NowNs();
    std::int64_t busTime = 0, lastDone = 0;
    for (std::uint32_t i = 0; i < 50; ++i) {
        TSimFrame f = Numbered(i);
        f.dlc = 8;
        busTime += simbus::FrameTimeNs(f, 125);
        // All 50 sends are queued at once, so the frames go back to back; lastDone receives the
        // time this frame's last bit leaves the bus, and the final iteration leaves the last
        // frame's time.
        ASSERT_EQ(a.Send(f, &lastDone), TBusParticipant::TSendResult::Ok);
    }
    // Back-to-back frames: the last one is done no earlier than all bus times together.
    EXPECT_GE(lastDone - start, busTime);
    TSimFrame f;
    std::int64_t at = 0;
    // at receives the arrival time of each frame read; after the loop it holds the 50th frame's.
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(b.Read(f, 5000, &at));
    // The arrival time the reader gets equals the completion time the sender got.
    EXPECT_EQ(at, lastDone);
    EXPECT_GE(simbus::NowNs(), lastDone) << "a frame is not seen before its last bit has passed";
}

// A wait that a frame ends leaves that frame readable: the waiter wakes when
// the frame is placed on the bus, and at 10 kbit/s it takes about 10 ms more
// to pass, so a reader that looked at once would find nothing.
TEST(CanBus, AWaitEndedByAFrameLeavesItReadable)
{
    simtest::TTempBus tb;
    // At 10 kbit/s a 4-byte base frame lasts at least 79 bits times 100 us, about 7.9 ms.
    TBusParticipant sender(tb.Bus(), 10), waiter(tb.Bus(), 10);
    const std::int64_t start = simbus::NowNs();
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SendPaced(sender, Numbered(7));
    });
    // The ticket is taken before the sender thread's send; pending is false because nothing is
    // queued for the waiter yet.
    TBusParticipant::TWaitTicket ticket = waiter.PrepareWait();
    EXPECT_FALSE(ticket.pending);
    // The deadline lies 30 s after start, far past the 20 ms send delay, so only the frame can end
    // the wait within the 20 s checked below.
    waiter.Wait(ticket, start + 30'000'000'000);
    later.join();
    TSimFrame f;
    ASSERT_TRUE(waiter.TryRead(f)) << "the frame that ended the wait is there to read";
    EXPECT_EQ(NumberOf(f), 7u);
    EXPECT_LT(simbus::NowNs() - start, std::int64_t(20'000'000'000)) << "the frame ended the wait, not its time-out";
}

TEST(CanBus, ABusBookedTooFarAheadRefusesFrames)
{
    simtest::TTempBus tb;
    // At 10 kbit/s each 8-byte frame books at least 11.1 ms, so up to 100 sends, over 1.1 s, must
    // run into Backlog at some point.
    TBusParticipant a(tb.Bus(), 10);
    TSimFrame f;
    f.dlc = 8;
    bool refused = false;
    for (int i = 0; i < 100 && !refused; ++i) refused = a.Send(f) == TBusParticipant::TSendResult::Backlog;
    EXPECT_TRUE(refused);
}

TEST(CanBus, AReaderFarBehindLosesTheOldestFramesButKeepsOrder)
{
    simtest::TTempBus tb;
    TBusParticipant a(tb.Bus(), 1000), b(tb.Bus(), 1000);
    // 300 more than the 8192 frames the reader is checked to hold at most, so at least 300 must be
    // lost.
    const std::uint32_t total = 8192 + 300;
    for (std::uint32_t i = 0; i < total; ++i) {
        TSimFrame f = Numbered(i);
        // dlc 0 keeps each frame to at least 47 bits, 47 us at 1000 kbit/s, so the whole run is
        // roughly 0.4 s of bus time, within the 250 ms wait after sending plus the time spent
        // sending.
        f.dlc = 0;
        // Only the low 11 bits of the frame number travel, as the identifier.
        f.id = i & 0x7FF;
        SendPaced(a, f);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250)); // all of them on the wire
    TSimFrame f;
    std::uint32_t expected = 0, count = 0;
    bool first = true;
    while (b.TryRead(f)) {
        // The first surviving frame sets the start. Since the identifier holds 11 bits, this
        // equals the frame number only while fewer than 2048 frames were lost: with 300 lost,
        // reading starts at 300 and ends at 8492.
        if (first) expected = f.id;
        EXPECT_EQ(f.id, expected & 0x7FF);
        expected++;
        first = false;
        ++count;
    }
    // The last frame read is the last one sent, so loss takes only the oldest frames and leaves no
    // gaps among the rest.
    EXPECT_EQ(expected, total);
    EXPECT_LE(count, 8192u);
    // Every frame is either read or counted as lost.
    EXPECT_EQ(b.LostFrames() + count, total);
}

TEST(CanBus, FramesFromOtherProcessesArriveInTheirOrder)
{
    simtest::TTempBus tb;
    TBusParticipant reader(tb.Bus(), 500);
    const int perChild = 400;
    pid_t kids[2];
    // Each child opens its own participant on the bus it inherited and sends 400 numbered frames
    // under identifier 0x100 + k.
    for (int k = 0; k < 2; ++k) {
        kids[k] = fork();
        if (kids[k] == 0) {
            TBusParticipant w(tb.Bus(), 500);
            for (int i = 0; i < perChild; ++i) {
                TSimFrame f = Numbered(std::uint32_t(i), 0x100 + std::uint32_t(k));
                while (w.Send(f) != TBusParticipant::TSendResult::Ok) usleep(10000);
            }
            // _exit skips destructors in the child, so its copy of the TTempBus does not remove
            // the folder the parent still uses.
            _exit(0);
        }
        ASSERT_GT(kids[k], 0);
    }
    std::uint32_t next[2] = {0, 0};
    TSimFrame f;
    // The two streams may interleave in any way; next[k] checks only each sender's own order.
    for (int i = 0; i < 2 * perChild; ++i) {
        ASSERT_TRUE(reader.Read(f, 10000)) << "frame " << i;
        int k = int(f.id - 0x100);
        ASSERT_TRUE(k == 0 || k == 1);
        EXPECT_EQ(NumberOf(f), next[k]++);
    }
    for (pid_t p : kids) {
        int status = 0;
        waitpid(p, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(reader.LostFrames(), 0u);
}

TEST(CanBus, AParticipantThatDiesHoldingTheBusDoesNotBlockIt)
{
    simtest::TTempBus tb;
    pid_t kid = fork();
    if (kid == 0) {
        // The child takes the bus lock and exits without releasing it.
        tb.Bus()->LockAndAbandon();
        _exit(0);
    }
    int status = 0;
    waitpid(kid, &status, 0);
    // The participants are made only after the child has ended, so the send below has to get past
    // the abandoned lock.
    TBusParticipant a(tb.Bus(), 500), b(tb.Bus(), 500);
    ASSERT_EQ(a.Send(Numbered(42)), TBusParticipant::TSendResult::Ok);
    TSimFrame f;
    ASSERT_TRUE(b.Read(f, 5000));
    EXPECT_EQ(NumberOf(f), 42u);
}

TEST(CanBus, AdapterStateIsSharedBetweenProcesses)
{
    simtest::TTempBus tb;
    // usblink1 is among kStandardAdapters and nosuch is not.
    EXPECT_TRUE(tb.Bus()->AdapterPresent("usblink1"));
    EXPECT_FALSE(tb.Bus()->AdapterPresent("nosuch"));
    // The simulator tool pulls the adapter out; this process sees it at once.
    ASSERT_EQ(simtest::RunProgram({simtest::BinDir() + "/ecusim", "unplug", "usblink1"}), 0);
    EXPECT_FALSE(tb.Bus()->AdapterPresent("usblink1"));
    ASSERT_EQ(simtest::RunProgram({simtest::BinDir() + "/ecusim", "--bus", tb.Definition(), "plug", "usblink1"}), 0);
    EXPECT_TRUE(tb.Bus()->AdapterPresent("usblink1"));
    // Plugging an adapter the bus does not define ends with exit code 1.
    EXPECT_EQ(simtest::RunProgram({simtest::BinDir() + "/ecusim", "plug", "nosuch"}), 1);
    // A second mapping of the same bus sees the same state.
    tb.Bus()->SetAdapterPresent("pdm", false);
    std::string error;
    // Open maps the bus afresh from its definition file, apart from the mapping TTempBus holds.
    auto again = simbus::TCanBus::Open(tb.Bus()->Definition(), error);
    ASSERT_TRUE(again) << error;
    EXPECT_FALSE(again->AdapterPresent("pdm"));
}

TEST(CanBus, TimeStampsCanBePresetToWrap)
{
    simtest::TTempBus tb;
    // Starts the counter 256 ticks below 2^32.
    ASSERT_TRUE(tb.Bus()->PresetAdapterTimeStamp("usblink1", 0xFFFFFF00u));
    std::int64_t now = simbus::NowNs();
    std::uint32_t before = tb.Bus()->AdapterTimeStamp("usblink1", now);
    std::uint32_t after = tb.Bus()->AdapterTimeStamp("usblink1", now + 1'000'000); // 1 ms later
    EXPECT_GE(before, 0xFFFFFF00u);
    EXPECT_LT(after, 0x10000u) << "the 32-bit counter wrapped";
    // One millisecond moves the counter by 1000, so it counts microseconds. From exactly
    // 0xFFFFFF00, after is 0xFFFFFF00 + 1000 - 2^32 = 744, and unsigned subtraction still gives
    // the difference across the wrap.
    EXPECT_EQ(std::uint32_t(after - before), 1000u);
}

// The bus file lies in a folder others may write to: what stands in its
// place is never followed, emptied or grown, and the refusal names it.
TEST(BusFile, OnlyTheBusOwnFileIsOpened)
{
    struct TCase {
        const char* what;
        void (*plant)(const std::string& busFile, const std::string& target);
        const char* reason;
    };
    // Each case plants something at bus.shm: a link to the user's file, a dangling link whose
    // target would be precious.txt.new, a second hard name of that file, an ordinary file of other
    // text, or a folder.
    const TCase cases[] = {
        {"a link to a file", [](const std::string& b, const std::string& t) { symlink(t.c_str(), b.c_str()); },
         "is a link"},
        {"a link to nothing",
         [](const std::string& b, const std::string& t) { symlink((t + ".new").c_str(), b.c_str()); }, "is a link"},
        {"a second name of a file", [](const std::string& b, const std::string& t) { link(t.c_str(), b.c_str()); },
         "is not the bus's own file"},
        {"a file of other content",
         [](const std::string& b, const std::string&) { std::ofstream(b) << "notes that are no bus\n"; },
         "is not the bus's own file"},
        {"a folder", [](const std::string& b, const std::string&) { mkdir(b.c_str(), 0700); },
         "is not the bus's own file"},
    };
    const std::string kept = "a file of the user's, kept as it is\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        simtest::TTempBus tb;
        // Detach lets go of this process's mapping, so ecusim and CurrentBus must open the bus
        // file afresh and meet the planted item.
        tb.Detach();
        const std::string busFile = tb.Folder() + "/bus.shm";
        const std::string target = tb.WriteFile("precious.txt", kept);
        // The real bus file is removed first, so the planted item takes its name.
        ASSERT_EQ(unlink(busFile.c_str()), 0);
        c.plant(busFile, target);
        std::string output;
        // The program path is quoted for the shell; RunShell also captures stderr, where the
        // refusal is looked for.
        EXPECT_EQ(simtest::RunShell("'" + simtest::BinDir() + "/ecusim' status", output), 1) << output;
        EXPECT_NE(output.find("Bus file " + busFile + " " + c.reason), std::string::npos) << busFile << ": " << output;
        std::ifstream in(target);
        const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The target keeps its exact bytes, and the dangling link's target is never created.
        EXPECT_TRUE(after == kept) << "it has " << after.size() << " bytes now";
        EXPECT_FALSE(std::filesystem::exists(target + ".new"));
        // The library's own road says the same.
        std::string error;
        EXPECT_FALSE(simbus::CurrentBus(&error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}
