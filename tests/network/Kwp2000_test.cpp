#include "NetworkFixture.h"

#include "network/ProtocolKw2000.h"
#include "network/TransportSettings.h"

#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

using namespace netlib;
using namespace std::chrono_literals;
using fake::TBytes;

namespace {

constexpr std::uint8_t kSource = 0xF1;  // the tester
constexpr std::uint8_t kTarget = 0x10;  // the module
constexpr std::uint32_t kTxId = 0x7E0;
constexpr std::uint32_t kRxId = 0x7E8;

TBytes Frame8(TBytes bytes)
{
    bytes.resize(8, 0);
    return bytes;
}

TBytes Request(int n)
{
    TBytes r;
    for (int i = 0; i < n; ++i) r.push_back(static_cast<std::uint8_t>(0xA0 + i));
    return r;
}

class Kwp2000Test : public NetworkFixture {
protected:
    void SetUp() override
    {
        NetworkFixture::SetUp();
        board = AddFakeBoard();
        channel = OpenKwpChannel(0, kTxId, kRxId, kSource, kTarget);
        ASSERT_EQ(channel, 0);
    }

    // A frame from the module, now or after `delayMs`.
    void Module(const TBytes& bytes, int delayMs = 0) { board->Inject(kRxId, Frame8(bytes), 11, 0, delayMs); }

    bool SendRequest(const TBytes& request)
    {
        return Send(0, channel, request.data(), static_cast<std::uint16_t>(request.size()));
    }

    struct TAnswer {
        bool ok = false;
        std::uint16_t len = 0xBEEF;
        std::uint32_t timestamp = 0xDEADBEEF;
        TBytes bytes;  // the answer as written, len bytes
    };

    TAnswer ReceiveAnswer()
    {
        TAnswer a;
        a.ok = Receive(0, channel, answer, &a.len, &a.timestamp);
        if (a.ok) a.bytes.assign(answer, answer + a.len);
        return a;
    }

    std::vector<TBytes> SentData() const
    {
        std::vector<TBytes> out;
        for (const auto& f : board->Sent()) out.push_back(f.data);
        return out;
    }

    bool CanaryIntact() const
    {
        for (std::size_t i = NetworkAbi::kKwpAnswerSize; i < sizeof answer; ++i)
            if (answer[i] != 0xCC) return false;
        return true;
    }

    fake::TBoardFake* board = nullptr;
    std::int16_t channel = -1;
    std::uint8_t answer[NetworkAbi::kKwpAnswerSize + 64];

public:
    Kwp2000Test() { std::memset(answer, 0xCC, sizeof answer); }
};

} // namespace

TEST_F(Kwp2000Test, SixBytesGoAsOneSingleFrame)
{
    ASSERT_TRUE(SendRequest(Request(6)));
    EXPECT_EQ(SentData(), (std::vector<TBytes>{{kTarget, 0x06, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}}));
    EXPECT_EQ(board->Sent()[0].id, kTxId);
}

TEST_F(Kwp2000Test, SevenBytesLeaveTheirConsecutiveFrameOnlyAfterTheFlowControl)
{
    // The request's buffer is gone before its consecutive frame leaves.
    board->module = [&](fake::TBoardFake&, const fake::TSentFrame& f) {
        if (f.data[1] == 0x10) Module({kSource, 0x30, 0x00, 0x00});
        if (f.data[1] == 0x21) Module({kSource, 0x01, 0x50});
    };
    ASSERT_TRUE(SendRequest(Request(7)));
    // Send puts out the first frame only.
    EXPECT_EQ(SentData(), (std::vector<TBytes>{{kTarget, 0x10, 0x07, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4}}));

    const TAnswer a = ReceiveAnswer();
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.bytes, (TBytes{0x00, 0x01, 0x50}));
    const auto sent = SentData();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], (TBytes{kTarget, 0x21, 0xA5, 0xA6, 0, 0, 0, 0}));
}

TEST_F(Kwp2000Test, BlockSizeAndSeparationTimePaceTheConsecutiveFrames)
{
    fake::TClock::time_point secondFlowControl{};
    int consecutive = 0;
    board->module = [&](fake::TBoardFake&, const fake::TSentFrame& f) {
        if ((f.data[1] & 0xF0) == 0x10) {
            Module({kSource, 0x30, 0x02, 0x0A});  // block size 2, 10 ms apart
        } else if ((f.data[1] & 0xF0) == 0x20) {
            ++consecutive;
            if (consecutive == 2) {
                secondFlowControl = fake::TClock::now() + 40ms;
                Module({kSource, 0x30, 0x02, 0x0A}, 40);
            } else if (consecutive == 3) {
                Module({kSource, 0x02, 0x7E, 0x00});
            }
        }
    };
    const TBytes request = Request(20);
    ASSERT_TRUE(SendRequest(request));
    const TAnswer a = ReceiveAnswer();
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.bytes, (TBytes{0x00, 0x02, 0x7E, 0x00}));

    const auto sent = board->Sent();
    ASSERT_EQ(sent.size(), 4u);  // first frame and three consecutive frames
    EXPECT_EQ(sent[1].data, (TBytes{kTarget, 0x21, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA}));
    EXPECT_EQ(sent[2].data, (TBytes{kTarget, 0x22, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0}));
    EXPECT_EQ(sent[3].data, (TBytes{kTarget, 0x23, 0xB1, 0xB2, 0xB3, 0, 0, 0}));
    EXPECT_GE(sent[1].when - sent[0].when, 10ms);
    EXPECT_GE(sent[2].when - sent[1].when, 10ms);
    // The third waited for the second flow control.
    EXPECT_GE(sent[3].when, secondFlowControl);
}

TEST_F(Kwp2000Test, AnswersAreReturnedWithTheirLengthInFront)
{
    Module({kSource, 0x03, 0x62, 0x01, 0x02, 0xEE, 0xEE, 0xEE});
    const TAnswer a = ReceiveAnswer();
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.len, 5);
    EXPECT_EQ(a.bytes, (TBytes{0x00, 0x03, 0x62, 0x01, 0x02}));
}

TEST_F(Kwp2000Test, ResponsePendingRestartsTheWaitWithAFreshTimeOut)
{
    board->Inject(kRxId, Frame8({kSource, 0x03, 0x7F, 0x22, 0x78}), 11, 111, 800);
    board->Inject(kRxId, Frame8({kSource, 0x02, 0x62, 0x01}), 11, 222, 1600);
    const TAnswer a = ReceiveAnswer();  // each wait is 1000 ms
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.bytes, (TBytes{0x00, 0x02, 0x62, 0x01}));
    EXPECT_EQ(a.timestamp, 222u);
}

TEST_F(Kwp2000Test, LongAnswerGetsOneFlowControlAndIsReturnedWhole)
{
    board->pollBatch = 4;
    TBytes payload(1024);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + 3);
    board->module = [&](fake::TBoardFake&, const fake::TSentFrame& f) {
        if (f.data[1] != 0x30) return;
        std::size_t at = 5;
        for (int seq = 1; at < payload.size(); ++seq) {
            TBytes cf{kSource, static_cast<std::uint8_t>(0x20 + (seq & 0x0F))};
            for (int k = 0; k < 6 && at < payload.size(); ++k) cf.push_back(payload[at++]);
            Module(cf);
        }
    };
    Module({kSource, 0x14, 0x00, payload[0], payload[1], payload[2], payload[3], payload[4]});
    const TAnswer a = ReceiveAnswer();
    ASSERT_TRUE(a.ok) << LastError();
    EXPECT_EQ(a.len, 1026);
    ASSERT_EQ(a.bytes.size(), 1026u);
    EXPECT_EQ(a.bytes[0], 0x04);
    EXPECT_EQ(a.bytes[1], 0x00);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), a.bytes.begin() + 2));
    EXPECT_EQ(SentData(), (std::vector<TBytes>{{kTarget, 0x30, 0, 0, 0, 0, 0, 0}}));
    EXPECT_TRUE(CanaryIntact());
}

TEST_F(Kwp2000Test, FailuresEndTheTransferWithTheirTexts)
{
    struct TCase {
        const char* name;
        std::vector<TBytes> frames;
        TBytes request;  // sent first when not empty
        const char* text;
    };
    const TCase cases[] = {
        {"wrong address", {{0xF2, 0x01, 0x50}}, {}, "KWP: Wrong ID"},
        {"frame type 4", {{kSource, 0x40, 0x00}}, {}, "KWP: Unexpected frame"},
        {"single frame of 0 bytes", {{kSource, 0x00, 0x50}}, {}, "KWP: Wrong value"},
        {"single frame of 7 bytes", {{kSource, 0x07, 1, 2, 3, 4, 5, 6}}, {}, "KWP: Wrong value"},
        {"repeated sequence number",
         {{kSource, 0x10, 0x10, 1, 2, 3, 4, 5}, {kSource, 0x21, 1, 2, 3, 4, 5, 6}, {kSource, 0x21, 1, 2, 3, 4, 5, 6}},
         {},
         "KWP: Wrong sequence number"},
        {"flow status wait", {{kSource, 0x31, 0x00, 0x00}}, Request(7), "KWP: Wait overrun"},
        {"flow status 2", {{kSource, 0x32, 0x00, 0x00}}, Request(7), "KWP: Wrong value"},
        {"flow control nobody asked for", {{kSource, 0x30, 0x00, 0x00}}, {}, "KWP: Unexpected frame"},
        {"no answer", {}, {}, "KWP: Wait overrun"},
        {"first frame over 1024 bytes", {{kSource, 0x14, 0x01, 1, 2, 3, 4, 5}}, {}, "KWP: Buffer too small"},
    };
    ASSERT_TRUE(SetChannel(0, channel, 50, 0, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.request.empty()) {
            ASSERT_TRUE(SendRequest(c.request));
        }
        for (const auto& f : c.frames) Module(f);
        const TAnswer a = ReceiveAnswer();
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(LastError(), c.text);
        EXPECT_EQ(a.len, 0xBEEF);  // left alone on failure
        EXPECT_EQ(a.timestamp, 0xDEADBEEFu);
        FlushQueues(0, channel);
    }
}

TEST_F(Kwp2000Test, RefusedFrameReportsUnknownError)
{
    board->refuseSend = true;
    EXPECT_FALSE(SendRequest(Request(3)));
    EXPECT_EQ(LastError(), "KWP: Unknown error");
}

TEST_F(Kwp2000Test, MalformedFramesFromTheBusCannotOverrunTheAnswer)
{
    ASSERT_TRUE(SetChannel(0, channel, 50, 0, 0));
    // A first frame announcing 3 bytes, then consecutive frames.
    Module({kSource, 0x10, 0x03, 1, 2, 3, 4, 5});
    for (int seq = 1; seq <= 20; ++seq) Module({kSource, static_cast<std::uint8_t>(0x20 + (seq & 15)), 9, 9, 9, 9, 9, 9});
    TAnswer a = ReceiveAnswer();
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(LastError(), "KWP: Wrong value");
    EXPECT_TRUE(CanaryIntact());
    ASSERT_TRUE(FlushQueues(0, channel));

    // A lone consecutive frame after a completed transfer is passed over:
    // alone it leaves the exchange waiting until its time-out, and the answer
    // after it is received.
    Module({kSource, 0x02, 0x50, 0x01});
    ASSERT_TRUE(ReceiveAnswer().ok);
    Module({kSource, 0x21, 1, 2, 3, 4, 5, 6});
    a = ReceiveAnswer();
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(LastError(), "KWP: Wait overrun");
    Module({kSource, 0x22, 1, 2, 3, 4, 5, 6});
    Module({kSource, 0x02, 0x50, 0x02});
    a = ReceiveAnswer();
    ASSERT_TRUE(a.ok) << LastError();
    EXPECT_EQ(a.bytes, (TBytes{0x00, 0x02, 0x50, 0x02}));

    // A single frame in the middle of a segmented answer.
    Module({kSource, 0x10, 0x0A, 1, 2, 3, 4, 5});
    Module({kSource, 0x02, 0x50, 0x01});
    a = ReceiveAnswer();
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(LastError(), "KWP: Unexpected frame");
    EXPECT_TRUE(CanaryIntact());
}

// Frames as short as the adapter delivered them: one that brought fewer bytes
// than its length fields claim is malformed, and the bytes it lacks are never
// made up; one that brings just what it claims is whole. After a refused
// frame the next exchange works.
TEST_F(Kwp2000Test, FramesShorterThanTheirLengthFieldsAreRefused)
{
    struct TCase {
        const char* name;
        std::vector<TBytes> frames;  // as delivered, not padded
        TBytes answer;               // empty: refused
    };
    const TBytes first{kSource, 0x10, 0x0D, 1, 2, 3, 4, 5};
    const TBytes second{kSource, 0x21, 6, 7, 8, 9, 10, 11};
    const TCase cases[] = {
        {"single frame claiming 6 bytes, 2 come", {{kSource, 0x06, 0x5A, 0x90}}, {}},
        {"single frame claiming 2 bytes, none come", {{kSource, 0x02}}, {}},
        {"frame of the address alone", {{kSource}}, {}},
        {"first frame of 7 bytes", {{kSource, 0x10, 0x0D, 1, 2, 3, 4}, second, {kSource, 0x22, 12, 13}}, {}},
        {"last consecutive frame claiming 2 bytes, 1 comes", {first, second, {kSource, 0x22, 12}}, {}},
        {"consecutive frame of 5 bytes inside the answer", {first, {kSource, 0x21, 6, 7, 8}, {kSource, 0x22, 12, 13}},
         {}},
        {"single frame of just its bytes", {{kSource, 0x02, 0x50, 0x81}}, {0x00, 0x02, 0x50, 0x81}},
        {"last consecutive frame of just its bytes",
         {first, second, {kSource, 0x22, 12, 13}},
         {0x00, 0x0D, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
    };
    ASSERT_TRUE(SetChannel(0, channel, 200, 0, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(answer, 0xCC, sizeof answer);
        for (const auto& f : c.frames) board->Inject(kRxId, f);
        const TAnswer a = ReceiveAnswer();
        if (c.answer.empty()) {
            EXPECT_FALSE(a.ok);
            EXPECT_EQ(LastError(), "KWP: Wrong value");
            EXPECT_EQ(a.len, 0xBEEF);
            if (c.frames.size() == 1) EXPECT_EQ(answer[0], 0xCC) << "nothing of a refused single frame is written";
        } else {
            ASSERT_TRUE(a.ok) << LastError();
            EXPECT_EQ(a.bytes, c.answer);
        }
        ASSERT_TRUE(FlushQueues(0, channel));
        Module({kSource, 0x02, 0x7E, 0x01});
        const TAnswer next = ReceiveAnswer();
        ASSERT_TRUE(next.ok) << LastError();
        EXPECT_EQ(next.bytes, (TBytes{0x00, 0x02, 0x7E, 0x01}));
    }
}

TEST_F(Kwp2000Test, TheTailOfAnAbortedAnswerDoesNotFailTheNextExchange)
{
    ASSERT_TRUE(SetChannel(0, channel, 50, 0, 0));
    // A 20-byte answer whose second consecutive frame carries a wrong number.
    Module({kSource, 0x10, 0x14, 1, 2, 3, 4, 5});
    Module({kSource, 0x21, 6, 7, 8, 9, 10, 11});
    Module({kSource, 0x23, 12, 13, 14, 15, 16, 17});
    EXPECT_FALSE(ReceiveAnswer().ok);
    EXPECT_EQ(LastError(), "KWP: Wrong sequence number");
    // The rest of that answer arrives after the next request went out.
    ASSERT_TRUE(SendRequest(Request(2)));
    Module({kSource, 0x24, 18, 19, 20, 0, 0, 0});
    Module({kSource, 0x03, 0x61, 0x01, 0x02});
    const TAnswer a = ReceiveAnswer();
    ASSERT_TRUE(a.ok) << LastError();
    EXPECT_EQ(a.bytes, (TBytes{0x00, 0x03, 0x61, 0x01, 0x02}));
    // Inside a segmented answer a wrong number still ends it.
    Module({kSource, 0x10, 0x0A, 1, 2, 3, 4, 5});
    Module({kSource, 0x22, 6, 7, 8, 9, 10, 0});
    EXPECT_FALSE(ReceiveAnswer().ok);
    EXPECT_EQ(LastError(), "KWP: Wrong sequence number");
}

TEST_F(Kwp2000Test, AnAbandonedLongRequestNeverContinuesLater)
{
    ASSERT_TRUE(SetChannel(0, channel, 50, 0, 0));
    ASSERT_TRUE(SendRequest(Request(30)));
    EXPECT_FALSE(ReceiveAnswer().ok);  // no flow control came
    EXPECT_EQ(LastError(), "KWP: Wait overrun");

    board->ClearSent();
    ASSERT_TRUE(SendRequest(Request(2)));
    Module({kSource, 0x30, 0x00, 0x00});  // a late flow control
    EXPECT_FALSE(ReceiveAnswer().ok);
    EXPECT_EQ(LastError(), "KWP: Unexpected frame");
    // Only the new single frame went out: nothing of the old request.
    EXPECT_EQ(SentData(), (std::vector<TBytes>{{kTarget, 0x02, 0xA0, 0xA1, 0, 0, 0, 0}}));
}

TEST_F(Kwp2000Test, RequestsBeyondTheFirstFrameLengthAreRefused)
{
    const TBytes request(4096, 0x11);
    EXPECT_FALSE(SendRequest(request));
    EXPECT_EQ(LastError(), "KWP: Wrong parameter");
    EXPECT_TRUE(board->Sent().empty());
    // The largest that fits still goes out as a first frame.
    const TBytes largest(4095, 0x22);
    ASSERT_TRUE(SendRequest(largest));
    EXPECT_EQ(SentData(), (std::vector<TBytes>{{kTarget, 0x1F, 0xFF, 0x22, 0x22, 0x22, 0x22, 0x22}}));
}

TEST_F(Kwp2000Test, SendReceiveFlushesFirstAndRunsTheWholeExchange)
{
    Module({kSource, 0x01, 0x99});  // stale, dropped by the flush
    board->module = [&](fake::TBoardFake&, const fake::TSentFrame& f) {
        if (f.data[1] == 0x02) Module({kSource, 0x03, 0x61, 0x01, 0x02});
    };
    const TBytes request{0x21, 0x01};
    std::uint16_t len = 0;
    std::uint32_t ts = 0;
    ASSERT_TRUE(SendReceive(0, channel, request.data(), 2, answer, &len, &ts));
    EXPECT_EQ(TBytes(answer, answer + len), (TBytes{0x00, 0x03, 0x61, 0x01, 0x02}));
}

// The tester's flow control lets the whole answer come at once. A reader that
// falls behind (a busy machine) finds the frames piling up in its queue while
// the poll thread keeps moving them there from the adapter; the queue holds a
// whole answer, even when the caller asked for a smaller one.
TEST_F(Kwp2000Test, ASlowReaderGetsTheLongestAnswerWhole)
{
    const std::int16_t capacities[] = {0, 16};  // 0: as opened
    for (const std::int16_t capacity : capacities) {
        SCOPED_TRACE(capacity);
        if (capacity > 0) ASSERT_TRUE(SetChannel(0, channel, -1, capacity, 0));
        TBytes payload(TProtocolKw2000::kMaxAnswer);
        for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 5 + capacity);
        board->module = [&](fake::TBoardFake&, const fake::TSentFrame& f) {
            if (f.data[1] != 0x30) return;
            // About four frames a millisecond, as on a 500 kbit/s bus.
            std::size_t at = 5;
            for (int seq = 1; at < payload.size(); ++seq) {
                TBytes cf{kSource, static_cast<std::uint8_t>(0x20 + (seq & 0x0F))};
                for (int k = 0; k < 6 && at < payload.size(); ++k) cf.push_back(payload[at++]);
                Module(cf, seq / 4);
            }
        };
        board->readerDelayMs = 2;
        std::atomic<bool> stop{false};
        std::thread pollThread([&] {
            while (!stop) {
                board->Poll();
                std::this_thread::sleep_for(5ms);
            }
        });
        Module({kSource, 0x14, 0x00, payload[0], payload[1], payload[2], payload[3], payload[4]});
        const TAnswer a = ReceiveAnswer();
        stop = true;
        pollThread.join();
        board->readerDelayMs = 0;
        ASSERT_TRUE(a.ok) << LastError();
        ASSERT_EQ(a.bytes.size(), 1026u);
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), a.bytes.begin() + 2));
        board->ClearSent();
    }
}

// A module that keeps the tester waiting, frame after frame for as long as it
// likes, cannot hold an exchange: response-pending answers prolong the wait
// only up to the pending limit, and frames that belong to no transfer of the
// exchange (a stray consecutive frame addressed to the tester, a pending
// answer for another service than the request's) do not prolong it at all. The module below sends its frame every 20 ms until the exchange
// has returned, or until the guard gives up.
TEST_F(Kwp2000Test, AModuleThatKeepsTheTesterWaitingCannotHoldTheExchange)
{
    struct TCase {
        const char* name;
        TBytes frame;
        int pendingLimitMs;
        std::int16_t timeOutMs;
        const char* text;
    };
    const TCase cases[] = {
        {"response pending without end", {kSource, 0x03, 0x7F, 0x22, 0x78}, 300, 1000,
         "KWP: Response pending beyond the limit of 300 ms"},
        {"response pending with a limit of 0", {kSource, 0x03, 0x7F, 0x22, 0x78}, 0, 1000,
         "KWP: Response pending beyond the limit of 0 ms"},
        {"stray consecutive frames", {kSource, 0x21, 1, 2, 3, 4, 5, 6}, 300, 200, "KWP: Wait overrun"},
        {"stray consecutive frames after a pending", {}, 300, 200, "KWP: Wait overrun"},
        // Sent after the request 22 F1 8C: pending for another service.
        {"response pending for another service", {kSource, 0x03, 0x7F, 0x27, 0x78}, 30000, 200,
         "KWP: Wait overrun"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetPendingLimitMs(c.pendingLimitMs);
        ASSERT_TRUE(SetChannel(0, channel, c.timeOutMs, 0, 0));
        // The last case: one pending answer first, then only stray frames.
        if (c.frame.size() > 3 && c.frame[3] == 0x27) ASSERT_TRUE(SendRequest({0x22, 0xF1, 0x8C}));
        const bool pendingFirst = c.frame.empty();
        if (pendingFirst) Module({kSource, 0x03, 0x7F, 0x22, 0x78});
        const TBytes frame = pendingFirst ? TBytes{kSource, 0x22, 1, 2, 3, 4, 5, 6} : c.frame;
        std::atomic<bool> stop{false};
        std::thread module([&] {
            while (!stop) {
                Module(frame);
                std::this_thread::sleep_for(20ms);
            }
        });
        auto exchange = std::async(std::launch::async, [&] {
            const TAnswer a = ReceiveAnswer();
            return std::make_pair(a, LastError());
        });
        const bool returned = exchange.wait_for(20s) == std::future_status::ready;
        stop = true;
        module.join();
        const auto [a, text] = exchange.get();
        EXPECT_TRUE(returned) << "the exchange was held as long as the module went on";
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(a.len, 0xBEEF);
        FlushQueues(0, channel);
    }
    SetPendingLimitMs(kDefaultPendingLimitMs);

    // Pending answers within the limit still lead to the answer.
    SetPendingLimitMs(5000);
    ASSERT_TRUE(SetChannel(0, channel, 1000, 0, 0));
    for (int i = 0; i < 5; ++i) Module({kSource, 0x03, 0x7F, 0x22, 0x78}, 20 * i);
    Module({kSource, 0x02, 0x62, 0x01}, 120);
    const TAnswer a = ReceiveAnswer();
    SetPendingLimitMs(kDefaultPendingLimitMs);
    ASSERT_TRUE(a.ok) << LastError();
    EXPECT_EQ(a.bytes, (TBytes{0x00, 0x02, 0x62, 0x01}));
}

// A module that sends "response pending" for another service than the
// request's faster than the tester takes them (a reader on a busy machine,
// 5 ms a frame, behind a module sending bursts of 50): whenever the tester
// looks, another one waits. None of them answers the request, so the exchange
// ends once its time-out has passed, however many still wait; the guard of
// 20 s (a hundred time-outs) only keeps a held exchange from hanging the test.
TEST_F(Kwp2000Test, PendingAnswersForAnotherServiceAlwaysWaitingEndAtTheTimeOut)
{
    SetPendingLimitMs(30000);
    ASSERT_TRUE(SetChannel(0, channel, 200, 0, 0));
    ASSERT_TRUE(SendRequest({0x22, 0xF1, 0x8C}));
    board->readerDelayMs = 5;
    std::atomic<bool> stop{false};
    std::thread module([&] {
        while (!stop) {
            for (int i = 0; i < 50; ++i) Module({kSource, 0x03, 0x7F, 0x27, 0x78});
            std::this_thread::sleep_for(1ms);
        }
    });
    auto exchange = std::async(std::launch::async, [&] {
        const TAnswer a = ReceiveAnswer();
        return std::make_pair(a, LastError());
    });
    const bool returned = exchange.wait_for(20s) == std::future_status::ready;
    stop = true;
    module.join();
    board->readerDelayMs = 0;
    const auto [a, text] = exchange.get();
    SetPendingLimitMs(kDefaultPendingLimitMs);
    EXPECT_TRUE(returned) << "the exchange was held as long as the module went on";
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(text, "KWP: Wait overrun");
}
