// Fixed-capacity queues of received frames. All storage is allocated once at
// construction; pushing and removing never allocate. A full queue drops its
// oldest element to take the new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace netlib {

// One received CAN frame as queued.
struct TCanMsg {
    std::uint32_t timestamp = 0;  // the adapter's stamp, 0 when it gives none
    std::uint32_t id = 0;
    std::uint8_t idBits = 11;     // 11 or 29
    std::uint8_t data[8] = {};
    std::uint8_t dlc = 0;         // valid data bytes as the adapter reported
    // The data bytes the frame brought. Some adapters report 8 for every
    // frame (dlc above); the transport needs to know which bytes are real.
    std::uint8_t carried = 8;
};

// A queue of fixed-size elements: a doubly linked chain of used nodes from
// newest to oldest, and a chain of free nodes, over one preallocated block.
class TMsgQueue {
public:
    TMsgQueue(int capacity, std::size_t elementSize);
    virtual ~TMsgQueue() = default;
    TMsgQueue(const TMsgQueue&) = delete;
    TMsgQueue& operator=(const TMsgQueue&) = delete;

    int Count() const { return count_; }
    int Capacity() const { return capacity_; }

    void Clear();
    // Copies the element in as the newest; when full, the oldest is overwritten
    // and the count stays.
    void Push(const void* element);
    // Element of a used node.
    void* Item(int node) { return elements_.get() + static_cast<std::size_t>(node) * elementSize_; }
    const void* Item(int node) const { return elements_.get() + static_cast<std::size_t>(node) * elementSize_; }
    void Remove(int node);

    int Newest() const { return newest_; }
    int Oldest() const { return oldest_; }
    // The next newer node after `node`, -1 at the newest end.
    int Newer(int node) const { return nodes_[node].newer; }

private:
    struct TNode {
        int newer = -1;
        int older = -1;
    };
    int count_ = 0;
    int capacity_;
    int newest_ = -1;
    int oldest_ = -1;
    int free_ = -1;
    std::size_t elementSize_;
    std::unique_ptr<TNode[]> nodes_;
    std::unique_ptr<std::uint8_t[]> elements_;
};

class TCanMsgQueue : public TMsgQueue {
public:
    static constexpr int kDefaultCapacity = 64;

    explicit TCanMsgQueue(int capacity = kDefaultCapacity) : TMsgQueue(capacity, sizeof(TCanMsg)) {}

    void Push(const TCanMsg& msg) { TMsgQueue::Push(&msg); }
    TCanMsg& Item(int node) { return *static_cast<TCanMsg*>(TMsgQueue::Item(node)); }
    // Oldest frame with element.idBits = idBits and (element.id AND rxMask) = rxId,
    // or -1.
    int Find(std::uint32_t rxId, int idBits, std::uint32_t rxMask) const;
};

} // namespace netlib
