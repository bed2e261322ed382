/*
 * Tests a board's channels through the exported calls, using fake boards from NetworkFixture. Each
 * test injects frames into the fake adapter, sets a channel up with OpenCanChannel and SetChannel,
 * then checks what Receive, Send and LastError report. SetChannel's arguments after the channel
 * are the receive time-out in ms, the queue capacity and the identifier-prefix flag. ClosingBegan
 * watches board 0 while another thread closes its channels. TickNearWrap is a tick source that
 * reads the shared tickBase and tickStart, so a test must set both before passing it to
 * SetTickSource.
 */
#include "NetworkFixture.h"

#include "network/Board.h"
#include "network/Channel.h"

#include <array>
#include <cstring>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace netlib;
using namespace std::chrono_literals;

namespace {

// Waits (up to 60 s: a machine with every core busy may be slow to run the
// other thread at all) until the closing of the board's channels has begun:
// the channel at `index` has left the list for the closing one.
bool ClosingBegan(int index)
{
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!BoardAt(0)->ClosingChannel(index)) {
        if (std::chrono::steady_clock::now() > until) return false;
        // Sleeping 1 ms between checks leaves the cores free for the closing thread that is being
        // waited on.
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Adds nothing to NetworkFixture; the tests address the first board they add as board 0.
class BoardChannelTest : public NetworkFixture {};

// One Receive result; 12 data bytes hold a 4-byte identifier prefix plus 8 data bytes.
struct TReceived {
    bool ok = false;
    std::uint16_t len = 0;
    std::uint32_t timestamp = 0;
    std::array<std::uint8_t, 12> data{};
};

TReceived ReceiveOn(std::uint8_t board, std::uint16_t channel)
{
    TReceived r;
    r.ok = Receive(board, channel, r.data.data(), &r.len, &r.timestamp);
    return r;
}

// The tests put the identifier's low two bytes first in the data, low byte first, so data {0x01,
// 0x01} reads back as 0x101.
std::uint32_t FrameId(const TReceived& r) { return r.data[0] | (r.data[1] << 8); }

// Shared with TickNearWrap and set by a test before it installs that tick source.
std::atomic<std::uint32_t> tickBase{0};
std::chrono::steady_clock::time_point tickStart;

// Returns tickBase plus the ms elapsed since tickStart, in 32-bit arithmetic. With tickBase
// 0xFFFFFFEC, the tick reaches 0 after 20 ms and 100 after 120 ms.
std::uint32_t TickNearWrap()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tickStart);
    return tickBase.load() + static_cast<std::uint32_t>(ms.count());
}

} // namespace

TEST_F(BoardChannelTest, SixtyFifthFrameReplacesTheOldestAndReceiveTakesThemOldestFirst)
{
    auto* board = AddFakeBoard();
    const auto ch = OpenCanChannel(0, 0x600, 0x100, 0x700, 11);
    ASSERT_EQ(ch, 0);
    // A time-out of 0 makes the final Receive fail at once instead of waiting.
    ASSERT_TRUE(SetChannel(0, ch, 0, 0, 0));
    // 65 frames, 0x101 to 0x141, go into a queue of 64, so 0x101 is dropped and the loop below
    // expects 0x102 onward, each with timestamp id * 10.
    for (std::uint32_t id = 0x101; id <= 0x141; ++id)
        board->Inject(id, {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8)}, 11, id * 10);
    for (std::uint32_t id = 0x102; id <= 0x141; ++id) {
        const TReceived r = ReceiveOn(0, ch);
        ASSERT_TRUE(r.ok) << std::hex << id;
        EXPECT_EQ(FrameId(r), id);
        EXPECT_EQ(r.len, 2);
        EXPECT_EQ(r.timestamp, id * 10);
    }
    EXPECT_FALSE(ReceiveOn(0, ch).ok);
    EXPECT_EQ(LastError(), "Time-Out");
}

TEST_F(BoardChannelTest, EveryMatchingChannelGetsItsOwnCopy)
{
    auto* board = AddFakeBoard();
    const auto exact = OpenCanChannel(0, 0x7E0, 0x7E8, 0x7FF, 11);
    // 0x7E8 & 0x700 is 0x700, which equals this channel's rxId, so it matches the same frame as
    // the exact channel.
    const auto range = OpenCanChannel(0, 0x7E1, 0x700, 0x700, 11);
    // rxId 0xFFFFFFFF matches no frame, but the channel can still send with txId 0x7E2.
    const auto deaf = OpenCanChannel(0, 0x7E2, 0xFFFFFFFFu, 0, 11);
    ASSERT_EQ(exact, 0);
    ASSERT_EQ(range, 1);
    ASSERT_EQ(deaf, 2);
    for (auto c : {exact, range, deaf}) ASSERT_TRUE(SetChannel(0, c, 0, 0, 0));

    board->Inject(0x7E8, {0xE8, 0x07});
    // A 29-bit frame with the same number reaches no 11-bit channel of an RP1210 board.
    board->Inject(0x7E8, {0x29}, 29);
    // Each matching channel gets one copy, so a second Receive on the same channel finds nothing.
    const TReceived first = ReceiveOn(0, exact);
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(FrameId(first), 0x7E8u);
    EXPECT_FALSE(ReceiveOn(0, exact).ok);
    const TReceived second = ReceiveOn(0, range);
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(FrameId(second), 0x7E8u);
    EXPECT_FALSE(ReceiveOn(0, range).ok);
    EXPECT_FALSE(ReceiveOn(0, deaf).ok);
    EXPECT_EQ(LastError(), "Time-Out");

    const std::uint8_t payload[3] = {1, 2, 3};
    ASSERT_TRUE(Send(0, deaf, payload, 3));
    const auto sent = board->Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 0x7E2u);
    EXPECT_EQ(sent[0].data, (fake::TBytes{1, 2, 3}));
}

TEST_F(BoardChannelTest, OnBoardsWithoutLengthCheckTheFrameIsQueuedButOnlyFoundByItsLength)
{
    auto* board = AddFakeBoard(kBoardVci2);
    const auto ch = OpenCanChannel(0, 0x7E0, 0x7E8, 0x7FF, 11);
    ASSERT_TRUE(SetChannel(0, ch, 0, 0, 0));
    board->Inject(0x7E8, {0x29}, 29);
    // Poll dispatches the frame into the channel's queue before it is counted; without it, only
    // Receive would poll.
    board->Poll();
    auto channel = board->Channel(ch);
    {
        // Poll dispatches under BindingLock, so the queue is read under the same lock.
        std::lock_guard guard(board->BindingLock());
        EXPECT_EQ(channel->Queue().Count(), 1);
    }
    // On a VCI2 board the 29-bit frame is queued for the 11-bit channel, yet Receive does not
    // return it, because the identifier length is checked when the frame is taken.
    EXPECT_FALSE(ReceiveOn(0, ch).ok);
}

TEST_F(BoardChannelTest, IdentifierPrefixPutsTheIdentifierBeforeTheData)
{
    auto* board = AddFakeBoard();
    const auto ch = OpenCanChannel(0, 0x7E0, 0x7E8, 0x7FF, 11);
    ASSERT_TRUE(SetChannel(0, ch, 0, 0, 1));
    board->Inject(0x7E8, {1, 2, 3, 4, 5, 6, 7, 8});
    std::uint8_t buffer[12 + 4];
    std::memset(buffer, 0xCC, sizeof buffer);
    std::uint16_t len = 0;
    std::uint32_t ts = 0;
    ASSERT_TRUE(Receive(0, ch, buffer, &len, &ts));
    // 12 = 4 bytes of identifier 0x7E8, low byte first, plus the 8 data bytes.
    EXPECT_EQ(len, 12);
    const std::uint8_t expected[12] = {0xE8, 0x07, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(0, std::memcmp(buffer, expected, 12));
    // Bytes past the 12 reported are left untouched.
    for (int i = 12; i < 16; ++i) EXPECT_EQ(buffer[i], 0xCC) << i;

    // Without the prefix: the 8 data bytes only, whatever the frame's length.
    ASSERT_TRUE(SetChannel(0, ch, -1, 0, 0));
    board->Inject(0x7E8, {9, 8, 7});
    std::memset(buffer, 0xCC, sizeof buffer);
    ASSERT_TRUE(Receive(0, ch, buffer, &len, &ts));
    // len gives the frame's 3 bytes, while 8 bytes are written and the missing ones are zero.
    EXPECT_EQ(len, 3);
    const std::uint8_t data[8] = {9, 8, 7, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(buffer, data, 8));
    for (int i = 8; i < 16; ++i) EXPECT_EQ(buffer[i], 0xCC) << i;
}

TEST_F(BoardChannelTest, ZeroTimeOutPollsTheAdapterOnceAndAnswersAtOnce)
{
    auto* board = AddFakeBoard();
    const auto ch = OpenCanChannel(0, 0x7E0, 0x7E8, 0x7FF, 11);
    ASSERT_TRUE(SetChannel(0, ch, 0, 0, 0));
    // polls counts the fake's Poll calls, so the difference shows how often Receive polled.
    const int polls = board->polls;
    EXPECT_FALSE(ReceiveOn(0, ch).ok);
    EXPECT_EQ(board->polls - polls, 1);
    EXPECT_EQ(LastError(), "Time-Out");

    // A frame that waits in the adapter is fetched by that one poll.
    board->Inject(0x7E8, {0x42});
    const TReceived r = ReceiveOn(0, ch);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.data[0], 0x42);
}

TEST_F(BoardChannelTest, ReceiveWaitsForAFrameThatArrivesDuringItsTimeOut)
{
    auto* board = AddFakeBoard();
    const auto ch = OpenCanChannel(0, 0x7E0, 0x7E8, 0x7FF, 11);
    board->Inject(0x7E8, {0x55}, 11, 0, 50);  // default time-out 1000 ms
    // With no SetChannel call the default time-out applies, and the frame becomes due 50 ms into
    // it.
    const TReceived r = ReceiveOn(0, ch);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.data[0], 0x55);
}

TEST_F(BoardChannelTest, ReceiveEndsWhenTheTickCounterWraps)
{
    AddFakeBoard();
    const auto ch = OpenCanChannel(0, 0x7E0, 0x7E8, 0x7FF, 11);
    ASSERT_TRUE(SetChannel(0, ch, 100, 0, 0));
    tickStart = std::chrono::steady_clock::now();
    // 0xFFFFFFEC here; 20 ms later the ticks read 0, while the 100 ms time-out is still running.
    tickBase = 0xFFFFFFFFu - 19;  // 20 ms below the wrap
    SetTickSource(TickNearWrap);
    // Run on another thread so that a receive that never returns shows up as the wait_for below
    // failing.
    auto result = std::async(std::launch::async, [&] { return ReceiveOn(0, ch).ok; });
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready) << "receive hangs across the wrap";
    EXPECT_FALSE(result.get());
    // Starting 20 below the wrap, a small value here means the counter has wrapped.
    EXPECT_GE(TickNearWrap(), 100u);  // it waited past the wrap
}

TEST_F(BoardChannelTest, ClosingWaitsForTheThreadThatHoldsAChannel)
{
    AddFakeBoard();
    const auto ch = OpenCanChannel(0, 0x7E0, 0x7E8, 0x7FF, 11);
    ASSERT_EQ(ch, 0);

    std::promise<void> held, letGo;
    std::thread holder([&] {
        ASSERT_TRUE(AcquireChannel(0, ch));
        ASSERT_TRUE(AcquireChannel(0, ch));  // re-entrant
        held.set_value();
        letGo.get_future().wait();
        EXPECT_TRUE(ReleaseChannel(0, ch));
        EXPECT_TRUE(ReleaseChannel(0, ch));
        EXPECT_FALSE(ReleaseChannel(0, ch));  // not held any more
    });
    // Go on only once the holder owns the channel twice.
    held.get_future().wait();

    // Another thread cannot let the holder's channel go.
    EXPECT_FALSE(ReleaseChannel(0, ch));

    // A transfer that arrives meanwhile waits for the channel too.
    auto sender = std::async(std::launch::async, [&] {
        const std::uint8_t b[1] = {1};
        const bool ok = Send(0, ch, b, 1);
        return std::make_pair(ok, LastError());
    });
    // Mostly it waits by the time the board is closed; should it come later,
    // it finds the channel gone and fails the same way.
    std::this_thread::sleep_for(50ms);
    // Runs on its own thread because closing blocks while the holder keeps the channel.
    auto closer = std::async(std::launch::async, [&] { return ReleaseBoard(0); });
    ASSERT_TRUE(ClosingBegan(ch));
    // 200 ms without finishing shows that closing waits for the holder.
    EXPECT_EQ(closer.wait_for(200ms), std::future_status::timeout);
    // While closing, the channel is no longer open, but it is still counted among the closing
    // ones.
    EXPECT_FALSE(BoardAt(0)->IsChannel(ch));
    EXPECT_TRUE(BoardAt(0)->IsChannelOrClosing(ch));

    // Letting go lets the close finish and wakes the waiting sender.
    letGo.set_value();
    holder.join();
    EXPECT_TRUE(closer.get());
    const auto [sent, text] = sender.get();
    EXPECT_FALSE(sent);
    EXPECT_EQ(text, "Bad parameter");
    EXPECT_FALSE(BoardAt(0)->IsChannel(ch));
    EXPECT_FALSE(BoardAt(0)->IsChannelOrClosing(ch));
    // Once closed, the index refers to nothing and cannot be acquired.
    EXPECT_FALSE(AcquireChannel(0, ch));
}

TEST_F(BoardChannelTest, ANewChannelOpenedWhileOthersCloseGetsAFreshSlot)
{
    AddFakeBoard();
    const auto first = OpenCanChannel(0, 0x7E0, 0x7E8, 0x7FF, 11);
    std::promise<void> held, letGo;
    std::thread holder([&] {
        ASSERT_TRUE(AcquireChannel(0, first));
        held.set_value();
        letGo.get_future().wait();
        EXPECT_TRUE(ReleaseChannel(0, first));
    });
    held.get_future().wait();
    // ResetBoard closes the board's channels and waits for the holder, as ReleaseBoard does above.
    auto closer = std::async(std::launch::async, [&] { return ResetBoard(0); });
    ASSERT_TRUE(ClosingBegan(first));
    EXPECT_EQ(closer.wait_for(100ms), std::future_status::timeout);

    // Slot 0 is being closed; a new channel must not land in it.
    const auto fresh = OpenCanChannel(0, 0x7E1, 0x7E9, 0x7FF, 11);
    // The new channel takes index 0 among the open channels while the old one waits among the
    // closing ones. The reset still running closes only the old one, so afterward index 0 is the
    // new channel with rxId 0x7E9.
    EXPECT_EQ(fresh, 0);
    letGo.set_value();
    holder.join();
    EXPECT_TRUE(closer.get());
    ASSERT_TRUE(BoardAt(0)->IsChannel(0));
    EXPECT_EQ(BoardAt(0)->Channel(0)->rxId, 0x7E9u);
}

TEST_F(BoardChannelTest, TransfersOpensAndClosesRaceWithoutHarm)
{
    auto* board = AddFakeBoard();
    std::atomic<bool> stop{false};
    std::atomic<int> received{0};
    std::atomic<int> unexpected{0};
    // The adapter keeps receiving and the poll runs on its own thread.
    std::thread adapter([&] {
        while (!stop) {
            board->Inject(0x7E8, {1, 2, 3});
            board->Poll();
            std::this_thread::sleep_for(1ms);
        }
    });
    std::vector<std::thread> users;
    for (int t = 0; t < 4; ++t) {
        users.emplace_back([&, t] {
            for (int i = 0; i < 150; ++i) {
                // txId 0x700 + t gives each user its own channel, and equal arguments share a
                // channel, so at most 4 channels exist at any time. An open that fails is skipped.
                const auto ch = OpenCanChannel(0, 0x700 + static_cast<std::uint32_t>(t), 0x7E8, 0x7FF, 11);
                if (ch < 0) continue;
                // i & 1 turns the identifier prefix on in every other round.
                SetChannel(0, static_cast<std::uint16_t>(ch), 0, 0, static_cast<std::uint8_t>(i & 1));
                const std::uint8_t b[2] = {static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(i)};
                std::array<std::uint8_t, 12> data{};
                std::uint16_t len = 0;
                std::uint32_t ts = 0;
                if (AcquireChannel(0, static_cast<std::uint16_t>(ch))) {
                    Send(0, static_cast<std::uint16_t>(ch), b, 2);
                    if (Receive(0, static_cast<std::uint16_t>(ch), data.data(), &len, &ts)) ++received;
                    ReleaseChannel(0, static_cast<std::uint16_t>(ch));
                }
                // By now a reset may have closed the channel, giving "Bad parameter", or no frame
                // may come, giving "Time-Out"; any other text counts as unexpected.
                if (!SendReceive(0, static_cast<std::uint16_t>(ch), b, 2, data.data(), &len, &ts)) {
                    const std::string text = LastError();
                    if (text != "Bad parameter" && text != "Time-Out") ++unexpected;
                }
            }
        });
    }
    std::thread closer([&] {
        for (int i = 0; i < 60; ++i) {
            EXPECT_TRUE(ResetBoard(0));
            std::this_thread::sleep_for(2ms);
        }
    });
    for (auto& u : users) u.join();
    closer.join();
    stop = true;
    adapter.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_GT(received.load(), 0);
    EXPECT_LE(board->ChannelCount(), 4);
}
