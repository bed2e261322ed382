// Items made one after the other and dropped all at once, in blocks whose
// addresses stay put: the entries and node records of a tree's hash index.
//
// The first blocks are small heap blocks, so that the index of a small tree
// stays small; once there are many items, each block is a bulk block
// (tree/BulkMemory.h) of kBulkBlockMinimum bytes, which the kernel backs with
// large pages, so that a million items neither cost a page fault every few
// hundred of them nor sit in the heap after the index is gone.
//
// Items are made when added, never before: the part of a small block not yet
// used is not written. T must be trivially destructible.
#pragma once

#include "tree/BulkMemory.h"

#include <cstddef>
#include <new>
#include <type_traits>
#include <vector>

template <class T>
class TGrowingBlocks {
    static_assert(std::is_trivially_destructible_v<T>);
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

public:
    static constexpr std::size_t kSmallBlock = 4096;
    static constexpr std::size_t kSmallBlocks = 16;
    static constexpr std::size_t kSmallItems = kSmallBlock * kSmallBlocks;
    static constexpr std::size_t kLargeBlock = kBulkBlockMinimum / sizeof(T);

    TGrowingBlocks() = default;
    TGrowingBlocks(const TGrowingBlocks&) = delete;
    TGrowingBlocks& operator=(const TGrowingBlocks&) = delete;
    ~TGrowingBlocks() { Clear(); }

    std::size_t Count() const { return FCount; }
    // Bytes of the blocks held.
    std::size_t HeldBytes() const
    {
        std::size_t bytes = 0;
        for (std::size_t b = 0; b < FBlocks.size(); ++b)
            bytes += Capacity(b) * sizeof(T);
        return bytes;
    }

    // A new item, value-initialised, after the others.
    T* Add()
    {
        if (FUsed == (FBlocks.empty() ? 0 : Capacity(FBlocks.size() - 1))) {
            // Room in the list first: a block taken is never lost.
            if (FBlocks.size() == FBlocks.capacity())
                FBlocks.reserve(FBlocks.empty() ? 16 : 2 * FBlocks.size());
            const std::size_t bytes = Capacity(FBlocks.size()) * sizeof(T);
            FBlocks.push_back(static_cast<T*>(FBlocks.size() < kSmallBlocks ? ::operator new(bytes)
                                                                            : TakeBulkBlock(bytes)));
            FUsed = 0;
        }
        T* item = new (FBlocks.back() + FUsed) T();
        ++FUsed;
        ++FCount;
        return item;
    }

    // The item added `index`-th since the last Clear.
    T& At(std::size_t index)
    {
        if (index < kSmallItems)
            return FBlocks[index / kSmallBlock][index % kSmallBlock];
        index -= kSmallItems;
        return FBlocks[kSmallBlocks + index / kLargeBlock][index % kLargeBlock];
    }
    const T& At(std::size_t index) const { return const_cast<TGrowingBlocks*>(this)->At(index); }

    // Calls f on every item from the `first`-th on, in the order added.
    template <class F>
    void ForEachFrom(std::size_t first, F&& f)
    {
        if (first >= FCount)
            return;
        std::size_t block = first < kSmallItems ? first / kSmallBlock
                                                : kSmallBlocks + (first - kSmallItems) / kLargeBlock;
        std::size_t offset = first < kSmallItems ? first % kSmallBlock : (first - kSmallItems) % kLargeBlock;
        for (; block < FBlocks.size(); ++block, offset = 0) {
            const std::size_t used = block + 1 == FBlocks.size() ? FUsed : Capacity(block);
            T* items = FBlocks[block];
            for (std::size_t i = offset; i < used; ++i)
                f(items[i]);
        }
    }

    void Clear()
    {
        for (std::size_t b = 0; b < FBlocks.size(); ++b) {
            if (b < kSmallBlocks)
                ::operator delete(FBlocks[b]);
            else
                GiveBackBulkBlock(FBlocks[b], Capacity(b) * sizeof(T));
        }
        FBlocks.clear();
        FUsed = 0;
        FCount = 0;
    }

private:
    std::vector<T*> FBlocks;
    std::size_t FUsed = 0; // items in the last block
    std::size_t FCount = 0;

    static std::size_t Capacity(std::size_t block) { return block < kSmallBlocks ? kSmallBlock : kLargeBlock; }
};
