// The library's exported functions: argument checks, locking, and the calls
// into boards, channels and protocols.

#include "network/NetworkExports.h"

#include "network/Board.h"
#include "network/BoardList.h"
#include "network/Channel.h"
#include "network/ErrorTexts.h"
#include "network/Protocol.h"
#include "network/ProtocolKw2000.h"
#include "network/WorkSpace.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

using namespace netlib;

namespace {

// Shared first check of most exports: BoardAt returns null for any index at or past the count, and
// then "Bad parameter" is set.
TBoard* BoardOrBadParameter(std::uint8_t index)
{
    TBoard* board = BoardAt(index);
    if (!board) SetBadParameter();
    return board;
}

void CopyBoardText(char* target, const std::string& text)
{
    // Writes at most kBoardTextSize bytes, always ending in a zero; longer texts are cut.
    const std::size_t n = std::min(text.size(), NetworkAbi::kBoardTextSize - 1);
    std::memcpy(target, text.data(), n);
    target[n] = '\0';
}

// A channel locked by this thread for one operation, unlocked when it ends.
class THeldChannel {
public:
    THeldChannel() = default;
    // The shared_ptr keeps the channel object alive for as long as it is held here.
    explicit THeldChannel(std::shared_ptr<TChannel> channel) : channel_(std::move(channel)) {}
    ~THeldChannel()
    {
        // Undoes the single Lock taken by LockListed, so a hold from AcquireChannel keeps its own
        // depth.
        if (channel_) channel_->Unlock();
    }
    // Moving leaves the source empty, so only one object unlocks the channel.
    THeldChannel(THeldChannel&& other) noexcept : channel_(std::move(other.channel_)) {}
    THeldChannel& operator=(THeldChannel&&) = delete;

    explicit operator bool() const { return channel_ != nullptr; }
    TChannel* operator->() const { return channel_.get(); }

private:
    std::shared_ptr<TChannel> channel_;
};

// Locks the channel and checks that it is still listed: a channel closed
// meanwhile is let go again (null).
THeldChannel LockListed(TBoard& board, std::shared_ptr<TChannel> channel)
{
    if (!channel) return {};
    // Lock may block until another thread lets the channel go, so the listing is checked only once
    // it is held.
    channel->Lock();
    if (!board.IsListed(channel.get())) {
        channel->Unlock();
        return {};
    }
    return THeldChannel(std::move(channel));
}

// The checks of Send, Receive and SendReceive; the channel held, or null with
// the error text set.
THeldChannel HoldForTransfer(std::uint8_t boardIndex, std::uint16_t channelIndex)
{
    TBoard* board = BoardOrBadParameter(boardIndex);
    if (!board) return {};
    // Checks run in order: board index, channel index, presence; an unknown channel on an absent
    // board therefore reports "Bad parameter", not "Not connected".
    auto channel = board->Channel(channelIndex);
    if (!channel) {
        SetBadParameter();
        return {};
    }
    if (!board->Present()) {
        SetNotConnected();
        return {};
    }
    THeldChannel held = LockListed(*board, std::move(channel));
    // A channel closed while this thread waited for its lock is reported as a bad parameter.
    if (!held) SetBadParameter();
    return held;
}

template <class Operation>
bool BoardOperation(std::uint8_t index, Operation operation)
{
    TBoard* board = BoardOrBadParameter(index);
    return board ? operation(*board) : false;
}

} // namespace

extern "C" {

NETWORK_EXPORT int EnumBoards()
{
    TWorkSpace* workspace = TWorkSpace::Current();
    // Without a workspace the boards already listed are counted and nothing is enumerated.
    return workspace ? workspace->EnumBoards() : BoardCount();
}

NETWORK_EXPORT int GetLastErrorMsg(char* text)
{
    // Returns 1 in every case; a null buffer gets nothing written.
    CopyLastErrorText(text, NetworkAbi::kErrorTextSize);
    return 1;
}

NETWORK_EXPORT int SelectBoard(std::uint8_t* board)
{
    TWorkSpace* workspace = TWorkSpace::Current();
    if (!board) {
        SetBadParameter();
        return 0;
    }
    // No workspace, or no VCI2 binding, returns 0 without setting an error text.
    if (!workspace || !workspace->Bindings().vci2) return 0;
    return workspace->Bindings().vci2->SelectBoard(*board);
}

NETWORK_EXPORT bool GetBoardStatus(std::uint8_t index, bool* acquired, bool* present)
{
    TBoard* board = BoardAt(index);
    // Any failure here returns false with no error text, unlike the other board queries.
    if (!board || !acquired || !present) return false;
    *acquired = board->Acquired();
    *present = board->Present();
    return true;
}

NETWORK_EXPORT int GetBoardInfo1(std::uint8_t index, char* vendor, char* name, char* extra)
{
    TBoard* board = BoardOrBadParameter(index);
    if (!board) return 0;
    if (!vendor || !name || !extra) {
        SetBadParameter();
        return 0;
    }
    CopyBoardText(vendor, board->Text(TBoardText::Vendor));
    CopyBoardText(name, board->Text(TBoardText::Name));
    CopyBoardText(extra, board->Text(TBoardText::Extra));
    return 1;
}

NETWORK_EXPORT bool GetBoardInfo2(std::uint8_t index, char* serial, char* version)
{
    TBoard* board = BoardOrBadParameter(index);
    if (!board) return false;
    if (!serial || !version) {
        SetBadParameter();
        return false;
    }
    board->RefreshInfo();  // its result is not reported
    CopyBoardText(serial, board->Text(TBoardText::Serial));
    CopyBoardText(version, board->Text(TBoardText::Version));
    return true;
}

NETWORK_EXPORT bool AcquireFirstBoard(std::uint8_t* index)
{
    if (index) {
        for (int i = 0;; ++i) {
            TBoard* board = BoardAt(i);
            if (!board) break;
            // A board already acquired counts as found; otherwise Acquire is tried on each board
            // in list order, so with board 0 refusing and board 1 accepting, *index becomes 1.
            if (board->Acquired() || board->Acquire()) {
                *index = static_cast<std::uint8_t>(i);
                return true;
            }
        }
    }
    // A null index and finding no usable board both report "Bad parameter".
    SetBadParameter();
    return false;
}

NETWORK_EXPORT bool ResetBoard(std::uint8_t index)
{
    return BoardOperation(index, [](TBoard& b) { return b.Reset(); });
}

NETWORK_EXPORT bool AcquireBoard(std::uint8_t index)
{
    return BoardOperation(index, [](TBoard& b) { return b.Acquire(); });
}

NETWORK_EXPORT bool ReleaseBoard(std::uint8_t index)
{
    return BoardOperation(index, [](TBoard& b) { return b.Release(); });
}

NETWORK_EXPORT bool ResetBoardTimeStamp(std::uint8_t index)
{
    return BoardOperation(index, [](TBoard& b) { return b.ResetTimeStamp(); });
}

NETWORK_EXPORT int SetCan(std::uint8_t index, std::uint16_t bitRateKbit, std::uint16_t idBits)
{
    // Whatever SetCan does, 0 is returned; an unknown board only sets the error text.
    if (TBoard* board = BoardOrBadParameter(index)) board->SetCan(bitRateKbit, idBits);
    return 0;
}

NETWORK_EXPORT bool AcquireChannel(std::uint8_t index, std::uint16_t channelIndex)
{
    TBoard* board = BoardOrBadParameter(index);
    if (!board) return false;
    auto channel = board->ChannelOrClosing(channelIndex);
    // An unknown channel returns false here without setting an error text.
    if (!channel) return false;
    channel->Lock();
    // Held until ReleaseChannel, unless it was let go while this thread waited.
    if (!board->IsListedOrClosing(channel.get())) {
        channel->Unlock();
        return false;
    }
    return true;
}

NETWORK_EXPORT bool ReleaseChannel(std::uint8_t index, std::uint16_t channelIndex)
{
    TBoard* board = BoardOrBadParameter(index);
    if (!board) return false;
    // A channel being closed can still be released: its closing waits for it.
    for (auto channel : {board->Channel(channelIndex), board->ClosingChannel(channelIndex)})
        if (channel && channel->HeldByCaller()) return channel->Unlock();
    return false;
}

NETWORK_EXPORT std::int16_t OpenCanChannel(std::uint8_t index, std::uint32_t txId, std::uint32_t rxId,
                                           std::uint32_t rxMask, std::uint8_t idBitsArg)
{
    TBoard* board = BoardOrBadParameter(index);
    if (!board) return -1;
    // Limit, look-up and creation in one scope, so that two threads opening
    // at once neither duplicate a channel nor pass the limit.
    std::lock_guard guard(board->BoardLock());
    if (board->ChannelCount() >= TBoard::kMaxChannels) {
        SetBadParameter();
        return -1;
    }
    // kIdBitsOfBoard takes the board's current identifier length; any explicit value must be 11 or
    // 29.
    int idBits = idBitsArg == NetworkAbi::kIdBitsOfBoard ? board->IdBits() : idBitsArg;
    if (idBits != 11 && idBits != 29) {
        SetBadParameter();
        return -1;
    }
    if (rxId != NetworkAbi::kNoRxId) {
        // Mask and id are cut to the identifier length: with 11 bits, rxMask 0xFFFFFFFF becomes
        // 0x7FF and rxId 0x123456 becomes 0x456; kNoRxId passes unchanged.
        rxMask &= (idBits == 29 ? 0x1FFFFFFFu : 0x7FFu);
        rxId &= rxMask;
    }
    const int existing = board->FindChannel(txId, rxId, rxMask, idBits);
    // A channel with the same identifiers, filter and length is returned as it is, and its
    // protocol is kept.
    if (existing >= 0) return static_cast<std::int16_t>(existing);
    const int before = board->ChannelCount();
    const std::int16_t result = board->OpenChannel(txId, rxId, idBits, rxMask);
    // Only a result at or past the earlier count gets a plain protocol; negative results fail this
    // test as well.
    if (result >= before) {
        if (auto channel = board->Channel(result)) channel->SetProtocol(std::make_unique<TProtocol>());
    }
    return result;
}

NETWORK_EXPORT std::int16_t OpenKwpChannel(std::uint8_t index, std::uint32_t txId, std::uint32_t rxId,
                                           std::uint8_t source, std::uint8_t target)
{
    TBoard* board = BoardOrBadParameter(index);
    if (!board) return -1;
    std::lock_guard guard(board->BoardLock());
    if (board->ChannelCount() >= TBoard::kMaxChannels) {
        SetBadParameter();
        return -1;
    }
    // Unlike OpenCanChannel, no matching channel is looked up; the identifiers are 11 bits with an
    // 11-bit full mask.
    const std::int16_t result = board->OpenChannel(txId, rxId, 11, 0x7FF);
    if (result >= 0) {
        if (auto channel = board->Channel(result))
            channel->SetProtocol(std::make_unique<TProtocolKw2000>(source, target));
    }
    return result;
}

NETWORK_EXPORT bool SetChannel(std::uint8_t index, std::uint16_t channelIndex, std::int16_t timeOutMs,
                               std::int16_t queueCapacity, std::uint8_t idPrefix)
{
    TBoard* board = BoardOrBadParameter(index);
    if (!board) return false;
    THeldChannel channel = LockListed(*board, board->Channel(channelIndex));
    if (!channel) return false;
    // A negative time-out keeps the current one.
    if (timeOutMs >= 0) channel->SetReceiveTimeOut(timeOutMs);
    // The id prefix is set on every call: any non-zero byte turns it on, 0 turns it off.
    channel->Protocol().SetIdPrefix(idPrefix != 0);
    // The queue is resized only for RP1210 and VCI3 boards and only for positive sizes; its queued
    // frames are lost, and it never gets smaller than the protocol needs.
    if (queueCapacity > 0 && (board->Kind() == kBoardRP1210 || board->Kind() == kBoardVci3))
        channel->ReplaceQueue(queueCapacity);
    return true;
}

NETWORK_EXPORT bool FlushQueues(std::uint8_t index, std::uint16_t channelIndex)
{
    TBoard* board = BoardOrBadParameter(index);
    if (!board) return false;
    THeldChannel channel = LockListed(*board, board->Channel(channelIndex));
    if (!channel) return false;
    return channel->Flush();
}

NETWORK_EXPORT bool Send(std::uint8_t index, std::uint16_t channelIndex, const std::uint8_t* data, std::uint16_t len)
{
    THeldChannel channel = HoldForTransfer(index, channelIndex);
    if (!channel) return false;
    // A null buffer is allowed only with length 0, and the protocol then gets a one-byte zero
    // buffer instead of null.
    if (!data && len > 0) {
        SetBadParameter();
        return false;
    }
    static const std::uint8_t none[1] = {};
    return channel->Protocol().Send(data ? data : none, len);
}

NETWORK_EXPORT bool Receive(std::uint8_t index, std::uint16_t channelIndex, std::uint8_t* data, std::uint16_t* len,
                            std::uint32_t* timestamp)
{
    THeldChannel channel = HoldForTransfer(index, channelIndex);
    if (!channel) return false;
    if (!data || !len || !timestamp) {
        SetBadParameter();
        return false;
    }
    return channel->Protocol().Receive(data, *len, *timestamp);
}

NETWORK_EXPORT bool SendReceive(std::uint8_t index, std::uint16_t channelIndex, const std::uint8_t* tx,
                                std::uint16_t txLen, std::uint8_t* rx, std::uint16_t* rxLen,
                                std::uint32_t* timestamp)
{
    THeldChannel channel = HoldForTransfer(index, channelIndex);
    if (!channel) return false;
    if ((!tx && txLen > 0) || !rx || !rxLen || !timestamp) {
        SetBadParameter();
        return false;
    }
    static const std::uint8_t none[1] = {};
    // Queued frames are discarded first, so the answer read is one that came after the flush; each
    // step stops the call at its first failure.
    if (!channel->Flush()) return false;
    if (!channel->Protocol().Send(tx ? tx : none, txLen)) return false;
    return channel->Protocol().Receive(rx, *rxLen, *timestamp);
}

NETWORK_EXPORT std::uint32_t GetChannelInfo(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t challenge)
{
    // "Bad parameter" is set on every call; the first three arguments are ignored, and the result
    // comes from PeerCheck on the last.
    SetBadParameter();
    return NetworkAbi::PeerCheck(challenge);
}

} // extern "C"
