// Memory for data made in bulk: the nodes of a large tree, the tokens and
// syntax of a large script.
//
// Filling fresh memory costs the kernel a page fault for every 4 KiB page it
// hands out, and on a virtual machine each fault is dearer than the work of
// filling the page; a document of a million nodes spent most of its load in
// them. Blocks taken here are mapped on 2 MiB boundaries and the kernel is
// asked to back them with large pages, where it can, so that one fault
// covers 512 small ones. Where it cannot (large pages turned off) they are
// ordinary memory.
//
// Under the address sanitizer the blocks come from the ordinary heap, so that
// the sanitizer still sees what they hold.
//
// Any thread may call these; nothing is shared between calls.
#pragma once

#include <cstddef>
#include <iterator>
#include <limits>
#include <new>

// Blocks smaller than this come from the ordinary heap: a mapping of their own
// would cost more than it saves.
constexpr std::size_t kBulkBlockMinimum = std::size_t{2} << 20;

// A block of at least bytes bytes, aligned to 64 bytes at least; one of
// kBulkBlockMinimum bytes or more starts on a kBulkBlockMinimum boundary.
// Throws std::bad_alloc.
void* TakeBulkBlock(std::size_t bytes);
// Gives back a block of TakeBulkBlock, with the size it was asked for.
void GiveBackBulkBlock(void* block, std::size_t bytes) noexcept;

// Asks the kernel to back the large-page-aligned inside of memory already
// taken (a large string or vector just reserved, not yet filled) with large
// pages. Does nothing for less than two large pages: the heap around them is
// left as it is.
void AdviseBulk(void* data, std::size_t bytes) noexcept;

// Gives a vector room for capacity elements, advising the new room before
// the elements are moved in, so that a vector grown by doubling to tens of
// megabytes fills its new room with few faults.
template <class Vector>
void ReserveAdvised(Vector& v, std::size_t capacity)
{
    if (capacity <= v.capacity())
        return;
    Vector grown;
    grown.reserve(capacity);
    AdviseBulk(grown.data(), grown.capacity() * sizeof(typename Vector::value_type));
    grown.insert(grown.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
    v.swap(grown);
}

// The mapping behind a block of TakeBulkBlock where the sanitizer is not in
// the way: a block on a large-page boundary, the kernel asked to back it with
// large pages, and its release.
void* MapBulkBlock(std::size_t bytes);
void UnmapBulkBlock(void* block, std::size_t bytes) noexcept;

// What TakeBulkBlock and GiveBackBulkBlock do where the sanitizer is not in
// the way. A block given back is kept, while the blocks kept stay within
// kKeptBulkBytes, for the next block of the same mapped size: a document
// closed and another opened, or a database loaded again, fills memory the
// kernel has already handed out instead of faulting in (and zeroing) fresh
// pages. The kernel may still take a kept block's pages back when memory runs
// short (they are marked free for it); its content is not kept.
void* TakeMappedBlock(std::size_t bytes);
void GiveBackMappedBlock(void* block, std::size_t bytes) noexcept;
// The most bytes of blocks kept: as much as the C library's heap keeps free
// at its top (tree/HeapThresholds.h).
constexpr std::size_t kKeptBulkBytes = std::size_t{64} << 20;
// Bytes of the blocks kept now, for tests and diagnostics.
std::size_t KeptBulkBytes();

// An allocator for containers that may grow large (a child list of a
// million entries, the tokens of a script): what is at least
// kBulkBlockMinimum comes from TakeBulkBlock, the rest from the heap.
template <class T>
class TBulkAllocator {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

public:
    using value_type = T;

    TBulkAllocator() noexcept = default;
    template <class U>
    TBulkAllocator(const TBulkAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= kBulkBlockMinimum)
            return static_cast<T*>(TakeBulkBlock(bytes));
        return static_cast<T*>(::operator new(bytes));
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= kBulkBlockMinimum)
            GiveBackBulkBlock(p, bytes);
        else
            ::operator delete(p);
    }

    template <class U>
    bool operator==(const TBulkAllocator<U>&) const noexcept
    {
        return true;
    }
};
