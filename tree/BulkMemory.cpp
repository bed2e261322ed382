#include "tree/BulkMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KESTRUNE_BULK_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRUNE_BULK_ON_HEAP 1
#endif
#endif

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

#ifdef KESTRUNE_BULK_ON_HEAP
constexpr std::size_t kBulkAlignment = 64;

// A block of kBulkBlockMinimum or more starts on a large-page boundary, as a
// mapped one does.
std::align_val_t HeapAlignment(std::size_t bytes)
{
    return std::align_val_t{bytes >= kBulkBlockMinimum ? kLargePage : kBulkAlignment};
}
#endif

std::size_t MappedSize(std::size_t bytes)
{
    return (bytes + kLargePage - 1) & ~(kLargePage - 1);
}

// Blocks given back and kept, each with its mapped size.
struct TKept {
    std::mutex Lock;
    std::vector<std::pair<void*, std::size_t>> Blocks;
    std::size_t Bytes = 0;
};

TKept& Kept()
{
    // Never destroyed: nodes and scripts may be freed during the program's exit.
    static TKept* kept = new TKept;
    return *kept;
}

} // namespace

void* MapBulkBlock(std::size_t bytes)
{
    if (bytes == 0)
        bytes = 1;
    if (bytes > std::numeric_limits<std::size_t>::max() - 2 * kLargePage)
        throw std::bad_alloc();
    const std::size_t size = MappedSize(bytes);
    // Map one large page more than needed and cut the ends off, so that the
    // block starts on a large-page boundary.
    const std::size_t span = size + kLargePage;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kLargePage - 1) & ~(std::uintptr_t{kLargePage} - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    const std::uintptr_t end = start + span;
    if (end > aligned + size)
        munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    void* block = reinterpret_cast<void*>(aligned);
    // Refused where large pages are not built in or are turned off: the block
    // is then ordinary memory.
    madvise(block, size, MADV_HUGEPAGE);
    return block;
}

void UnmapBulkBlock(void* block, std::size_t bytes) noexcept
{
    if (block)
        munmap(block, MappedSize(bytes == 0 ? 1 : bytes));
}

void AdviseBulk(void* data, std::size_t bytes) noexcept
{
    if (!data || bytes < 2 * kLargePage)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kLargePage - 1) & ~(std::uintptr_t{kLargePage} - 1);
    const std::uintptr_t last = (start + bytes) & ~(std::uintptr_t{kLargePage} - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void* TakeMappedBlock(std::size_t bytes)
{
    const std::size_t size = MappedSize(bytes == 0 ? 1 : bytes);
    {
        TKept& kept = Kept();
        const std::lock_guard<std::mutex> lock(kept.Lock);
        // The latest given back first: the likeliest to still be in the caches.
        for (auto it = kept.Blocks.rbegin(); it != kept.Blocks.rend(); ++it) {
            if (it->second != size)
                continue;
            void* block = it->first;
            kept.Bytes -= size;
            kept.Blocks.erase(std::next(it).base());
            return block;
        }
    }
    return MapBulkBlock(bytes);
}

void GiveBackMappedBlock(void* block, std::size_t bytes) noexcept
{
    if (!block)
        return;
    const std::size_t size = MappedSize(bytes == 0 ? 1 : bytes);
    if (size > kKeptBulkBytes) {
        UnmapBulkBlock(block, bytes);
        return;
    }
    // The pages stay mapped, and a write takes them back without a fault,
    // until the kernel needs the memory. Marked before the block is listed:
    // once listed, another thread may take it and fill it.
    madvise(block, size, MADV_FREE);
    TKept& kept = Kept();
    {
        const std::lock_guard<std::mutex> lock(kept.Lock);
        if (kept.Bytes + size <= kKeptBulkBytes) {
            try {
                kept.Blocks.emplace_back(block, size);
                kept.Bytes += size;
                return;
            } catch (const std::bad_alloc&) {
                // Not kept: given back below.
            }
        }
    }
    UnmapBulkBlock(block, bytes);
}

std::size_t KeptBulkBytes()
{
    TKept& kept = Kept();
    const std::lock_guard<std::mutex> lock(kept.Lock);
    return kept.Bytes;
}

void* TakeBulkBlock(std::size_t bytes)
{
#ifdef KESTRUNE_BULK_ON_HEAP
    return ::operator new(bytes == 0 ? 1 : bytes, HeapAlignment(bytes));
#else
    return TakeMappedBlock(bytes);
#endif
}

void GiveBackBulkBlock(void* block, std::size_t bytes) noexcept
{
#ifdef KESTRUNE_BULK_ON_HEAP
    if (block)
        ::operator delete(block, HeapAlignment(bytes));
#else
    GiveBackMappedBlock(block, bytes);
#endif
}
