// One channel of a board: one transmit identifier, one receive filter, its own
// queue of received frames, its own lock and the protocol that turns messages
// into frames. Each adapter family derives its channel from TChannel and
// implements Send; Flush and ReceiveWithin work the same for most families and can
// be extended.
//
// Locks: the channel lock is taken first, then the board lock, then the
// binding lock. The queue belongs to the binding lock of the board's family.
#pragma once

#include "network/ChannelLock.h"
#include "network/MsgQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace netlib {

class TBoard;
class TProtocol;

class TChannel {
public:
    static constexpr int kDefaultReceiveTimeOut = 1000;

    explicit TChannel(TBoard& board);
    virtual ~TChannel();
    TChannel(const TChannel&) = delete;
    TChannel& operator=(const TChannel&) = delete;

    // Identifiers; set by the family before the channel is appended to the
    // board, never changed afterwards.
    int idBits = 11;
    std::uint32_t rxId = 0xFFFFFFFFu;
    std::uint32_t rxMask = 0;
    std::uint32_t txId = 0;

    // Milliseconds a Receive waits for a frame; 0 looks once.
    int ReceiveTimeOut() const { return receiveTimeOut_.load(std::memory_order_relaxed); }
    void SetReceiveTimeOut(int ms) { receiveTimeOut_.store(ms, std::memory_order_relaxed); }

    void Lock() { lock_.Lock(); }
    bool Unlock() { return lock_.Unlock(); }
    bool HeldByCaller() const { return lock_.HeldByCaller(); }

    // Installs `protocol` (owned) in place of the current one and binds it to
    // this channel; a queue smaller than the protocol needs is replaced by an
    // empty one of that size.
    void SetProtocol(std::unique_ptr<TProtocol> protocol);
    TProtocol& Protocol() { return *protocol_; }

    // Under the binding lock: polls the board (frames waiting in the adapter
    // are thus discarded too), then empties the queue; true.
    virtual bool Flush();
    // One frame of at most 8 data bytes.
    virtual bool Send(const std::uint8_t* data, std::uint8_t len) = 0;
    // Waits up to the receive time-out for the oldest queued frame that passes
    // this channel's filter, polling the adapter whenever the queue has none.
    // Copies all 8 data bytes. "Time-Out" and false when none came.
    bool Receive(std::uint8_t* data, std::uint8_t& dlc, std::uint32_t& timestamp, std::uint32_t& id)
    {
        return ReceiveWithin(data, dlc, timestamp, id, ReceiveTimeOut());
    }
    // As Receive, waiting up to timeOutMs instead (0 looks once): a transfer
    // whose wait has partly passed waits only for what is left of it.
    virtual bool ReceiveWithin(std::uint8_t* data, std::uint8_t& dlc, std::uint32_t& timestamp, std::uint32_t& id,
                               int timeOutMs);
    // The data bytes the frame last received really brought, where dlc may
    // report 8 for every frame (TCanMsg::carried); the receiving thread holds
    // the channel.
    std::uint8_t LastCarried() const { return lastCarried_; }

    TBoard& Board() { return board_; }
    std::recursive_mutex& BindingLock();
    // The queue; only under the binding lock.
    TCanMsgQueue& Queue() { return *queue_; }
    // Replaces the queue by an empty one of `capacity` frames, but never fewer
    // than the protocol needs, under the binding lock.
    void ReplaceQueue(int capacity);

protected:
    // The shared receive loop; families that add to ReceiveWithin call it first.
    bool ReceiveQueued(std::uint8_t* data, std::uint8_t& dlc, std::uint32_t& timestamp, std::uint32_t& id,
                       int timeOutMs);

private:
    TBoard& board_;
    TChannelLock lock_;
    std::atomic<int> receiveTimeOut_{kDefaultReceiveTimeOut};
    std::unique_ptr<TProtocol> protocol_;
    std::unique_ptr<TCanMsgQueue> queue_;
    std::uint8_t lastCarried_ = 8;
};

} // namespace netlib
