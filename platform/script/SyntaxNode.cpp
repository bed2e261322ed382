// The syntax nodes' memory and their count: the trees of a large script are
// made and freed one after the other, a function body at a time.
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/script/Parser.h"
#include "tree/BulkMemory.h"

#if defined(__SANITIZE_ADDRESS__)
#define CSCRIPT_NODES_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CSCRIPT_NODES_ON_HEAP 1
#endif
#endif

namespace cscript {

namespace {
thread_local std::size_t liveNodes = 0;
thread_local std::size_t peakNodes = 0;

// The node memory of a thread: blocks cut into nodes, and the nodes freed.
struct NodeMemory {
  std::vector<std::pair<void*, std::size_t>> blocks;
  void* freed = nullptr;  // each freed node holds the next
  char* next = nullptr;
  std::size_t left = 0;

  void* Take(std::size_t size) {
    if (freed) {
      void* p = freed;
      freed = *static_cast<void**>(p);
      return p;
    }
    if (left < size) {
      // From 64 KiB up to large-page blocks as the tree grows.
      const std::size_t bytes = blocks.empty() ? std::size_t{64} << 10
                                               : std::min(2 * blocks.back().second, kBulkBlockMinimum);
      blocks.emplace_back(TakeBulkBlock(bytes), bytes);
      next = static_cast<char*>(blocks.back().first);
      left = bytes;
    }
    void* p = next;
    next += size;
    left -= size;
    return p;
  }
  void Give(void* p) {
    *static_cast<void**>(p) = freed;
    freed = p;
  }
  void Release() {
    for (auto& [block, bytes] : blocks) GiveBackBulkBlock(block, bytes);
    blocks.clear();
    freed = nullptr;
    next = nullptr;
    left = 0;
  }
  ~NodeMemory() { Release(); }
};
thread_local NodeMemory nodeMemory;

}  // namespace

// Under the address sanitizer every node comes from the heap, so that it
// still sees a node used after it was freed.
void* Node::operator new(std::size_t size) {
#ifdef CSCRIPT_NODES_ON_HEAP
  return ::operator new(size);
#else
  return nodeMemory.Take(size);
#endif
}

void Node::operator delete(void* p) noexcept {
#ifdef CSCRIPT_NODES_ON_HEAP
  ::operator delete(p);
#else
  nodeMemory.Give(p);
  if (liveNodes == 0) nodeMemory.Release();
#endif
}

Node::Node(NK k, int l, int c) : kind(k), line(l), col(c) {
  if (++liveNodes > peakNodes) peakNodes = liveNodes;
}

std::size_t Node::Live() { return liveNodes; }
std::size_t Node::Peak() { return peakNodes; }
void Node::ResetPeak() { peakNodes = liveNodes; }

Node::~Node() {
  std::vector<std::unique_ptr<Node>> pending;
  for (auto& k : kids)
    if (k) pending.push_back(std::move(k));
  while (!pending.empty()) {
    std::unique_ptr<Node> n = std::move(pending.back());
    pending.pop_back();
    for (auto& k : n->kids)
      if (k) pending.push_back(std::move(k));
  }
  // Counted out only now: the memory of the thread's nodes goes with the
  // last of them, which may be this one.
  --liveNodes;
}

}  // namespace cscript
