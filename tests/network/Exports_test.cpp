/*
 * Tests the exported calls on fake boards. The tests cover how OpenCanChannel shares and masks
 * channels, the separate KWP channels, the 512-channel limit under concurrent opens, SetChannel on
 * different board kinds, and which failures set "Bad parameter" or leave the earlier text. They
 * also check SetCan's return, board texts copied within their buffers, AcquireFirstBoard, the
 * length passed by a raw Send, and the peer check computed by GetChannelInfo.
 */
#include "NetworkFixture.h"

#include "network/Board.h"
#include "network/Channel.h"
#include "network/Protocol.h"
#include "network/ProtocolKw2000.h"

#include <cstring>
#include <functional>
#include <thread>
#include <vector>

using namespace netlib;

namespace {

class ExportsTest : public NetworkFixture {};

// An index beyond every board these tests add.
constexpr std::uint8_t kBadBoard = 200;

} // namespace

TEST_F(ExportsTest, OpenCanChannelSharesChannelsAndChecksIdentifierLengths)
{
    auto* board = AddFakeBoard();
    const auto first = OpenCanChannel(0, 0x7E0, 0x7E8, 0x7FF, 11);
    EXPECT_EQ(first, 0);
    // The same arguments give back the open channel instead of making a second one.
    EXPECT_EQ(OpenCanChannel(0, 0x7E0, 0x7E8, 0x7FF, 11), first);
    EXPECT_EQ(board->ChannelCount(), 1);

    // All 32 mask bits with 11-bit identifiers keep the low 11.
    const auto masked = OpenCanChannel(0, 0x7E0, 0xFFE8, 0xFFFFFFFFu, 11);
    ASSERT_GE(masked, 0);
    EXPECT_EQ(board->Channel(masked)->rxMask, 0x7FFu);
    EXPECT_EQ(board->Channel(masked)->rxId, 0x7E8u);
    // Channels are compared after masking: 0xFFE8 & 0x7FF is 0x7E8, so these arguments find the
    // channel opened just above.
    EXPECT_EQ(OpenCanChannel(0, 0x7E0, 0x7E8, 0xFFFFFFFFu, 11), masked);

    // rxId -1 is not masked: the channel hears nothing.
    const auto deaf = OpenCanChannel(0, 0x7E0, 0xFFFFFFFFu, 0xFFFFFFFFu, 11);
    ASSERT_GE(deaf, 0);
    EXPECT_EQ(board->Channel(deaf)->rxId, 0xFFFFFFFFu);
    EXPECT_EQ(board->Channel(deaf)->rxMask, 0xFFFFFFFFu);

    // 255: the board's identifier length, here the last SetCan's.
    EXPECT_EQ(SetCan(0, 500, 29), 0);
    const auto wide = OpenCanChannel(0, 0x18DA10F1, 0x18DAF110, 0xFFFFFFFFu, 255);
    ASSERT_EQ(wide, 0);  // SetCan closed the others
    EXPECT_EQ(board->Channel(wide)->idBits, 29);
    // 29-bit identifiers keep the low 29 bits of the mask.
    EXPECT_EQ(board->Channel(wide)->rxMask, 0x1FFFFFFFu);

    SetLastErrorText("earlier");
    // An identifier length of 16 is refused.
    EXPECT_EQ(OpenCanChannel(0, 0x7E0, 0x7E8, 0x7FF, 16), -1);
    EXPECT_EQ(LastError(), "Bad parameter");
    EXPECT_EQ(OpenCanChannel(kBadBoard, 0x7E0, 0x7E8, 0x7FF, 11), -1);

    // A fresh raw protocol on a new channel.
    EXPECT_EQ(dynamic_cast<TProtocolKw2000*>(&board->Channel(wide)->Protocol()), nullptr);
}

TEST_F(ExportsTest, OpenKwpChannelAlwaysMakesANewElevenBitChannel)
{
    auto* board = AddFakeBoard();
    ASSERT_EQ(SetCan(0, 250, 29), 0);
    // The arguments after the identifiers are the KWP source and target, 0xF1 and 0x10, read back
    // below.
    const auto a = OpenKwpChannel(0, 0x7E0, 0x127E8, 0xF1, 0x10);
    const auto b = OpenKwpChannel(0, 0x7E0, 0x127E8, 0xF1, 0x10);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    auto channel = board->Channel(a);
    // 11 bits, even though the board was just set to 29.
    EXPECT_EQ(channel->idBits, 11);
    EXPECT_EQ(channel->rxMask, 0x7FFu);
    EXPECT_EQ(channel->rxId, 0x127E8u);  // not masked
    auto* kwp = dynamic_cast<TProtocolKw2000*>(&channel->Protocol());
    ASSERT_NE(kwp, nullptr);
    EXPECT_EQ(kwp->Source(), 0xF1);
    EXPECT_EQ(kwp->Target(), 0x10);
    // A new CAN channel with the same identifiers is not the KWP one.
    EXPECT_EQ(OpenCanChannel(0, 0x7E0, 0x7E8, 0x7FF, 11), 2);
}

TEST_F(ExportsTest, AtMost512ChannelsAndNoDuplicatesUnderConcurrentOpens)
{
    auto* board = AddFakeBoard();
    std::vector<std::int16_t> results(8, -2);
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] { results[static_cast<std::size_t>(t)] = OpenCanChannel(0, 0x7E0, 0x7E8, 0x7FF, 11); });
        for (auto& t : threads) t.join();
    }
    // Eight racing opens with the same arguments all get index 0, so the lookup and the append
    // happen as one step.
    for (auto r : results) EXPECT_EQ(r, 0);
    EXPECT_EQ(board->ChannelCount(), 1);

    // Fill up from several threads at once.
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([t] {
                // txId spacing of 1000 keeps each thread's 200 identifiers apart and away from
                // 0x7E0, so 800 different channels are asked for but only 512 are kept.
                for (std::uint32_t i = 0; i < 200; ++i) OpenCanChannel(0, 0x100 + t * 1000 + i, 0x7E8, 0x7FF, 11);
            });
        for (auto& t : threads) t.join();
    }
    EXPECT_EQ(board->ChannelCount(), 512);
    EXPECT_EQ(OpenCanChannel(0, 0x7FF, 0x7FF, 0x7FF, 11), -1);
    EXPECT_EQ(LastError(), "Bad parameter");
    EXPECT_EQ(OpenKwpChannel(0, 0x7FF, 0x7FF, 1, 2), -1);
    // An existing one is not found past the limit either: the limit comes first.
    EXPECT_EQ(OpenCanChannel(0, 0x7E0, 0x7E8, 0x7FF, 11), -1);
}

TEST_F(ExportsTest, SetChannelSetsTimeOutPrefixAndQueueByBoardKind)
{
    auto* rp = AddFakeBoard(kBoardRP1210);
    auto* vci2 = AddFakeBoard(kBoardVci2);
    ASSERT_EQ(OpenCanChannel(0, 0x7E0, 0x7E8, 0x7FF, 11), 0);
    ASSERT_EQ(OpenCanChannel(1, 0x7E0, 0x7E8, 0x7FF, 11), 0);

    // On this RP1210 channel, a time-out of -1 keeps 1000, a capacity of 0 keeps 64, and 1 turns
    // the prefix on.
    ASSERT_TRUE(SetChannel(0, 0, -1, 0, 1));
    auto channel = rp->Channel(0);
    EXPECT_EQ(channel->ReceiveTimeOut(), 1000);
    EXPECT_TRUE(channel->Protocol().IdPrefix());
    EXPECT_EQ(channel->Queue().Capacity(), 64);

    ASSERT_TRUE(SetChannel(0, 0, 0, 200, 0));
    EXPECT_EQ(channel->ReceiveTimeOut(), 0);
    EXPECT_FALSE(channel->Protocol().IdPrefix());
    EXPECT_EQ(channel->Queue().Capacity(), 200);

    ASSERT_TRUE(SetChannel(1, 0, 5, 200, 0));
    // On a VCI2 board the queue capacity stays 64, while the time-out is still set.
    EXPECT_EQ(vci2->Channel(0)->Queue().Capacity(), 64);
    EXPECT_EQ(vci2->Channel(0)->ReceiveTimeOut(), 5);

    SetLastErrorText("earlier");
    // A channel that does not exist fails without setting a text.
    EXPECT_FALSE(SetChannel(0, 9, 0, 0, 0));
    EXPECT_EQ(LastError(), "earlier");
    EXPECT_FALSE(SetChannel(kBadBoard, 0, 0, 0, 0));
    EXPECT_EQ(LastError(), "Bad parameter");
}

TEST_F(ExportsTest, ArgumentChecksAndTheirTexts)
{
    auto* absent = AddFakeBoard(kBoardRP1210, true);
    ASSERT_EQ(OpenCanChannel(0, 0x7E0, 0x7E8, 0x7FF, 11), 0);
    // The channel was opened while the board was present; now the board is gone but the channel
    // stays.
    absent->SetPresent(false);
    std::uint8_t data[12] = {};
    std::uint16_t len = 0;
    std::uint32_t ts = 0;

    // Bad board index: "Bad parameter" and a failure.
    const std::vector<std::pair<const char*, std::function<bool()>>> badBoard = {
        {"GetBoardInfo1", [] { char a[256], b[256], c[256]; return GetBoardInfo1(kBadBoard, a, b, c) != 0; }},
        {"GetBoardInfo2", [] { char a[256], b[256]; return GetBoardInfo2(kBadBoard, a, b); }},
        {"ResetBoard", [] { return ResetBoard(kBadBoard); }},
        {"AcquireBoard", [] { return AcquireBoard(kBadBoard); }},
        {"ReleaseBoard", [] { return ReleaseBoard(kBadBoard); }},
        {"ResetBoardTimeStamp", [] { return ResetBoardTimeStamp(kBadBoard); }},
        {"AcquireChannel", [] { return AcquireChannel(kBadBoard, 0); }},
        {"ReleaseChannel", [] { return ReleaseChannel(kBadBoard, 0); }},
        {"FlushQueues", [] { return FlushQueues(kBadBoard, 0); }},
        {"Send", [&] { return Send(kBadBoard, 0, data, 1); }},
        {"Receive", [&] { return Receive(kBadBoard, 0, data, &len, &ts); }},
        {"SendReceive", [&] { return SendReceive(kBadBoard, 0, data, 1, data, &len, &ts); }},
        {"Send on a channel that does not exist", [&] { return Send(0, 5, data, 1); }},
        {"Receive on a channel that does not exist", [&] { return Receive(0, 5, data, &len, &ts); }},
    };
    for (const auto& [name, call] : badBoard) {
        SCOPED_TRACE(name);
        SetLastErrorText("earlier");
        EXPECT_FALSE(call());
        EXPECT_EQ(LastError(), "Bad parameter");
    }
    SetLastErrorText("earlier");
    // SetCan answers 0 even for a bad board; only the text shows the failure.
    EXPECT_EQ(SetCan(kBadBoard, 250, 11), 0);
    EXPECT_EQ(LastError(), "Bad parameter");

    // Failures without a text of their own.
    const std::vector<std::pair<const char*, std::function<bool()>>> noText = {
        {"GetBoardStatus", [] { bool a, p; return GetBoardStatus(kBadBoard, &a, &p); }},
        {"AcquireChannel", [] { return AcquireChannel(0, 7); }},
        {"ReleaseChannel", [] { return ReleaseChannel(0, 7); }},
        {"FlushQueues", [] { return FlushQueues(0, 7); }},
        {"SetChannel", [] { return SetChannel(0, 7, 0, 0, 0); }},
    };
    for (const auto& [name, call] : noText) {
        SCOPED_TRACE(name);
        SetLastErrorText("earlier");
        EXPECT_FALSE(call());
        EXPECT_EQ(LastError(), "earlier");
    }

    // A valid channel on a board that is not present.
    EXPECT_FALSE(Send(0, 0, data, 1));
    EXPECT_EQ(LastError(), "Not connected");
    EXPECT_FALSE(Receive(0, 0, data, &len, &ts));
    EXPECT_EQ(LastError(), "Not connected");

    // Missing buffers are refused, not written.
    absent->SetPresent(true);
    EXPECT_FALSE(Receive(0, 0, nullptr, &len, &ts));
    EXPECT_EQ(LastError(), "Bad parameter");
    EXPECT_FALSE(Send(0, 0, nullptr, 3));
    EXPECT_EQ(LastError(), "Bad parameter");
}

TEST_F(ExportsTest, SetCanAnswersZeroWhetherTheBoardAcceptedOrNot)
{
    auto* board = AddFakeBoard();
    EXPECT_EQ(SetCan(0, 500, 11), 0);
    EXPECT_EQ(board->BitRate(), 500);
    // The fake now refuses the bit rate, sets its own text and returns false, yet SetCan still
    // answers 0.
    board->acceptSetCan = false;
    SetLastErrorText("earlier");
    EXPECT_EQ(SetCan(0, 333, 11), 0);
    EXPECT_EQ(LastError(), "Fake: bit rate refused");
}

TEST_F(ExportsTest, BoardStatusAndTextsAreCopiedWithinTheirBuffers)
{
    // Present but not acquired.
    auto* board = AddFakeBoard(kBoardRP1210, true, false);
    board->SetText(TBoardText::Name, std::string(300, 'n'));
    bool acquired = true, present = false;
    ASSERT_TRUE(GetBoardStatus(0, &acquired, &present));
    EXPECT_FALSE(acquired);
    EXPECT_TRUE(present);

    char vendor[256 + 8], name[256 + 8], extra[256 + 8];
    std::memset(name, 0x5A, sizeof name);
    EXPECT_EQ(GetBoardInfo1(0, vendor, name, extra), 1);
    EXPECT_STREQ(vendor, "Fake vendor");
    // 300 characters are cut to 255 plus the terminator within 256 bytes, and the bytes past 256
    // stay untouched.
    EXPECT_EQ(std::string(name), std::string(255, 'n'));
    for (std::size_t i = 256; i < sizeof name; ++i) EXPECT_EQ(name[i], 0x5A);
    EXPECT_STREQ(extra, "Fake extra");

    char serial[256], version[256];
    // The serial and version exist only once the fake's RefreshInfo has set them.
    ASSERT_TRUE(GetBoardInfo2(0, serial, version));  // refreshed first
    EXPECT_STREQ(serial, "SN-0001");
    EXPECT_STREQ(version, "1.0");
}

TEST_F(ExportsTest, AcquireFirstBoardTakesTheFirstThatCanBeAcquired)
{
    std::uint8_t index = 99;
    // With no boards there is nothing to acquire.
    EXPECT_FALSE(AcquireFirstBoard(&index));
    EXPECT_EQ(LastError(), "Bad parameter");

    AddFakeBoard(kBoardRP1210, false, false);  // not present: Acquire fails
    AddFakeBoard(kBoardRP1210, true, false);
    AddFakeBoard(kBoardRP1210, true, false);
    ASSERT_TRUE(AcquireFirstBoard(&index));
    // Board 0 is not present, so its Acquire fails and the first board that can be acquired is
    // board 1.
    EXPECT_EQ(index, 1);
    bool acquired = false, present = false;
    ASSERT_TRUE(GetBoardStatus(1, &acquired, &present));
    EXPECT_TRUE(acquired);
    ASSERT_TRUE(GetBoardStatus(2, &acquired, &present));
    EXPECT_FALSE(acquired);
    EXPECT_TRUE(ReleaseBoard(1));
}

TEST_F(ExportsTest, RawSendPassesTheLowEightBitsOfTheLength)
{
    auto* board = AddFakeBoard();
    const auto ch = OpenCanChannel(0, 0x321, 0x7E8, 0x7FF, 11);
    std::vector<std::uint8_t> data(264);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    // 264 is 0x108, whose low eight bits are 8, so 8 bytes are sent.
    ASSERT_TRUE(Send(0, ch, data.data(), 264));
    const auto sent = board->Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 0x321u);
    EXPECT_EQ(sent[0].data, (fake::TBytes{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(ExportsTest, PeerCheckDependsOnTheLowSixteenBitsOnlyAndLeavesBadParameter)
{
    const std::uint32_t answer = GetChannelInfo(1, 2, 3, 0x00012345u);
    // Only the fourth argument's low 16 bits count: 0x00012345 and 0xABCD2345 both become 0x2345.
    EXPECT_EQ(answer, GetChannelInfo(9, 8, 7, 0xABCD2345u));
    EXPECT_EQ(answer, NetworkAbi::PeerCheck(0x2345));
    EXPECT_NE(answer, GetChannelInfo(1, 2, 3, 0x2346));
    // The check leaves "Bad parameter" as the text.
    EXPECT_EQ(LastError(), "Bad parameter");

    // The multipliers are a deployment setting shared by both sides.
    Keys::TPeerMultipliers other{1, 2, 3, 4, 5, 6, 7, 8};
    Keys::SetPeerMultipliers(other);
    EXPECT_EQ(GetChannelInfo(0, 0, 0, 1), 1u ^ 2u ^ 3u ^ 4u ^ 5u ^ 6u ^ 7u ^ 8u);
    // Restoring the defaults gives the first answer again.
    Keys::ResetKeysToDefaults();
    EXPECT_EQ(GetChannelInfo(0, 0, 0, 0x2345), answer);
}
