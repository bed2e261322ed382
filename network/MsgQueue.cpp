/*
 * Implements the fixed-capacity queue as index-linked nodes over one preallocated element block.
 * Clear puts every node on the free chain. Push takes a free node, or recycles the oldest when
 * none is left. Remove unlinks a used node and returns it to the free chain. TCanMsgQueue::Find
 * walks the used chain from oldest to newest.
 */
#include "network/MsgQueue.h"

#include <algorithm>
#include <cstring>

namespace netlib {

TMsgQueue::TMsgQueue(int capacity, std::size_t elementSize)
    : capacity_(std::max(capacity, 1)),
      elementSize_(elementSize),
      nodes_(new TNode[static_cast<std::size_t>(capacity_)]),
      elements_(new std::uint8_t[static_cast<std::size_t>(capacity_) * elementSize]())
{
    // Required: free_ starts at -1, so without Clear the first Push would treat the queue as full
    // and index node -1.
    Clear();
}

void TMsgQueue::Clear()
{
    newest_ = oldest_ = -1;
    for (int i = 0; i < capacity_; ++i) {
        nodes_[i].newer = -1;
        // The free chain reuses the older link: with capacity 3 it runs 0 → 1 → 2 → -1.
        nodes_[i].older = (i + 1 < capacity_) ? i + 1 : -1;
    }
    free_ = 0;
    count_ = 0;
}

void TMsgQueue::Push(const void* element)
{
    int node;
    bool overwritten = false;
    if (free_ >= 0) {
        node = free_;
        free_ = nodes_[node].older;
    } else {
        // Full: the oldest frame is lost.
        node = oldest_;
        oldest_ = nodes_[node].newer;
        // At capacity 1 the oldest is also the newest, so both ends go empty before the node is
        // relinked below.
        if (oldest_ >= 0) nodes_[oldest_].older = -1;
        else newest_ = -1;
        overwritten = true;
    }
    nodes_[node].older = newest_;
    nodes_[node].newer = -1;
    if (newest_ >= 0) nodes_[newest_].newer = node;
    newest_ = node;
    if (oldest_ < 0) oldest_ = node;
    std::memcpy(Item(node), element, elementSize_);
    if (!overwritten) ++count_;
}

void TMsgQueue::Remove(int node)
{
    // Out-of-range indexes are ignored.
    if (node < 0 || node >= capacity_) return;
    TNode& n = nodes_[node];
    if (n.newer >= 0) nodes_[n.newer].older = n.older;
    else newest_ = n.older;
    if (n.older >= 0) nodes_[n.older].newer = n.newer;
    else oldest_ = n.newer;
    n.newer = -1;
    n.older = free_;
    free_ = node;
    --count_;
}

int TCanMsgQueue::Find(std::uint32_t rxId, int idBits, std::uint32_t rxMask) const
{
    for (int node = Oldest(); node >= 0; node = Newer(node)) {
        const auto& msg = *static_cast<const TCanMsg*>(TMsgQueue::Item(node));
        // rxMask picks the bits compared: mask 0x7F0 with rxId 0x7E0 matches ids 0x7E0 to 0x7EF.
        if (msg.idBits == idBits && (msg.id & rxMask) == rxId) return node;
    }
    return -1;
}

} // namespace netlib
