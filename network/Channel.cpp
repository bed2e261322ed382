/*
 * Implements the parts of a channel that most families share: binding a protocol and sizing the
 * queue for it, flushing, and the polling receive loop. Every queue access happens under the
 * binding lock, which the channel borrows from its board, and the board is polled under that same
 * lock. A receive takes the matching frame the queue's Find returns, copies it out, removes it and
 * keeps its carried byte count for LastCarried.
 */
#include "network/Channel.h"

#include "network/Board.h"
#include "network/ErrorTexts.h"
#include "network/Protocol.h"
#include "network/Tick.h"

#include <algorithm>
#include <cstring>

namespace netlib {

TChannel::TChannel(TBoard& board)
    : board_(board), protocol_(std::make_unique<TProtocol>()), queue_(std::make_unique<TCanMsgQueue>())
{
    // Even the default protocol is bound before use, so protocol_ is bound to this channel from
    // construction on.
    protocol_->Bind(this);
}

TChannel::~TChannel() = default;

void TChannel::SetProtocol(std::unique_ptr<TProtocol> protocol)
{
    // A null argument falls back to a plain TProtocol, so protocol_ is never null.
    if (!protocol) protocol = std::make_unique<TProtocol>();
    protocol->Bind(this);
    protocol_ = std::move(protocol);
    const int needed = protocol_->QueueFrames();
    bool tooSmall;
    {
        std::lock_guard guard(BindingLock());
        // The lock covers only the capacity check; ReplaceQueue allocates first and takes the lock
        // itself just to swap.
        tooSmall = queue_->Capacity() < needed;
    }
    if (tooSmall) ReplaceQueue(needed);
}

std::recursive_mutex& TChannel::BindingLock() { return board_.BindingLock(); }

bool TChannel::Flush()
{
    std::lock_guard guard(BindingLock());
    board_.Poll();
    queue_->Clear();
    return true;
}

bool TChannel::ReceiveWithin(std::uint8_t* data, std::uint8_t& dlc, std::uint32_t& timestamp, std::uint32_t& id,
                             int timeOutMs)
{
    return ReceiveQueued(data, dlc, timestamp, id, timeOutMs);
}

bool TChannel::ReceiveQueued(std::uint8_t* data, std::uint8_t& dlc, std::uint32_t& timestamp, std::uint32_t& id,
                             int timeOutMs)
{
    // A negative time-out counts as 0: one look, with no wait.
    const std::uint32_t timeOut = static_cast<std::uint32_t>(std::max(timeOutMs, 0));
    std::uint32_t start = TickCount();
    std::uint32_t now = start;
    bool found = false;
    // Unsigned differences of the wrapping tick: once it wraps, the start is
    // taken as 0, so the wait still ends.
    while (now - start <= timeOut) {
        {
            std::lock_guard guard(BindingLock());
            // The queue is searched before polling, so a frame already queued is taken without
            // touching the adapter.
            int node = queue_->Find(rxId, idBits, rxMask);
            if (node < 0) {
                board_.Poll();
                node = queue_->Find(rxId, idBits, rxMask);
            }
            if (node >= 0) {
                const TCanMsg& msg = queue_->Item(node);
                std::memcpy(data, msg.data, sizeof msg.data);
                dlc = msg.dlc;
                id = msg.id;
                timestamp = msg.timestamp;
                lastCarried_ = msg.carried;
                queue_->Remove(node);
                found = true;
            }
        }
        // With a time-out of 0 the loop runs once: one look, at most one poll, no wait.
        if (found || timeOut == 0) break;
        // The wait happens after the binding lock is let go, so other channels of the family can
        // poll meanwhile.
        board_.WaitForFrame(1);
        now = TickCount();
        if (now < start) start = 0;
    }
    if (!found) SetTimeOut();
    return found;
}

void TChannel::ReplaceQueue(int capacity)
{
    // The new empty queue is built before the lock is taken; the guard is released before `queue`,
    // which then holds the old queue, is destroyed, so the old frames are freed unlocked.
    auto queue = std::make_unique<TCanMsgQueue>(std::max(capacity, protocol_->QueueFrames()));
    std::lock_guard guard(BindingLock());
    queue_.swap(queue);
}

} // namespace netlib
