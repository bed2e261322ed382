// The memory of the nodes of the data trees (TDbNode's operator new and
// delete use it for every node kind).
//
// A document of a million nodes made a million heap blocks, each its own
// malloc and free, scattered over pages touched for the first time. Here a
// node takes a slot of fixed size (its size rounded up to 8 bytes) in a chunk
// of slots of that size; a freed slot goes on its chunk's free list and is
// reused first. Chunks are 64 KiB on 64 KiB boundaries, so that a slot finds
// its chunk without a search. The first chunks come from the heap one by
// one, so that a program with small trees holds little; once the pool holds
// more, chunks are cut from bulk blocks (tree/BulkMemory.h), which the kernel
// backs with large pages.
//
// Memory goes back as trees are freed: a chunk whose last slot is freed goes
// back (one empty chunk of each size is kept, so that a node made and freed
// over and over does not take and give back a chunk each time), and a bulk
// block goes back once none of its chunks is in use (where a few are kept for
// the next large tree, tree/BulkMemory.h).
//
// Any thread may make and free nodes: trees are read and freed on the
// threads of background loads and scripts as well as on the main thread. A
// node may be freed on another thread than the one that made it.
//
// Under the address sanitizer a free slot is poisoned, so that a use after
// free (a node deleted twice among them) is still caught until the slot is
// reused.
#pragma once

#include <cstddef>

namespace nodepool {

// The largest size served from slots; larger objects come from the heap.
constexpr std::size_t kLargestSlot = 1024;

// Memory for an object of this many bytes, aligned to 8 bytes, and to 16
// when bytes is a multiple of 16 (as the size of a 16-aligned class is).
// Throws std::bad_alloc.
void* Take(std::size_t bytes);
// Gives back what Take returned, with the size it was asked for.
void GiveBack(void* slot, std::size_t bytes) noexcept;

// What the pool holds, for tests and diagnostics.
struct TFigures {
    std::size_t HeldBytes = 0;  // chunks held (in use or kept empty) times their size
    std::size_t BulkBytes = 0;  // bulk blocks held
    std::size_t LiveSlots = 0;  // slots handed out and not given back
    std::size_t TakenSlots = 0; // slots handed out since the start: how many nodes were made
};
TFigures Figures();

} // namespace nodepool
