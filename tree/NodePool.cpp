#include "tree/NodePool.h"

#include "tree/BulkMemory.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define KESTRUNE_POOL_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRUNE_POOL_POISON 1
#endif
#endif

#ifdef KESTRUNE_POOL_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace nodepool {
namespace {

constexpr std::size_t kChunkBytes = std::size_t{64} << 10;
// Slot sizes step by 8 bytes (a plain node is 120): an object whose
// alignment is 16 has a size that is a multiple of 16, and so has its slot,
// and slots start 16-aligned after the chunk's head.
constexpr std::size_t kGranule = 8;
constexpr std::size_t kClassCount = kLargestSlot / kGranule;
constexpr std::size_t kChunksPerBulk = kBulkBlockMinimum / kChunkBytes;
static_assert(kBulkBlockMinimum % kChunkBytes == 0 && kChunksPerBulk <= 64);
// Chunks taken from the heap one by one before bulk blocks are cut: a
// program whose trees are small holds no more than this of them.
constexpr std::size_t kHeapChunkLimit = kChunksPerBulk;

void Poison(void* at, std::size_t bytes)
{
#ifdef KESTRUNE_POOL_POISON
    ASAN_POISON_MEMORY_REGION(at, bytes);
#else
    (void)at;
    (void)bytes;
#endif
}

void Unpoison(void* at, std::size_t bytes)
{
#ifdef KESTRUNE_POOL_POISON
    ASAN_UNPOISON_MEMORY_REGION(at, bytes);
#else
    (void)at;
    (void)bytes;
#endif
}

struct TFreeSlot {
    TFreeSlot* Next;
};

struct TBulk {
    char* Block = nullptr;
    std::uint64_t InUse = 0; // a bit for each chunk handed out
    TBulk* Prev = nullptr;
    TBulk* Next = nullptr;
};

// The head of every chunk; its slots follow.
struct TChunk {
    TBulk* Bulk;       // the bulk block it was cut from; null for a heap chunk
    TFreeSlot* Free;   // slots given back, reused first
    char* Fresh;       // slots never handed out start here
    char* End;
    std::size_t Used;
    // In the owner's list of chunks with room.
    TChunk* Prev;
    TChunk* Next;
    bool Listed;
};
constexpr std::size_t kChunkHead = (sizeof(TChunk) + 15) / 16 * 16;

struct TSizeClass {
    std::mutex Lock;
    TChunk* WithRoom = nullptr;
    // Chunks without a slot in use (at most one is kept).
    std::size_t Empty = 0;
    std::size_t Live = 0;
    std::size_t Taken = 0;
};

// Where chunks come from: the heap, then bulk blocks.
struct TSource {
    std::mutex Lock;
    std::size_t HeapChunks = 0;
    std::size_t BulkChunks = 0;
    std::size_t Bulks = 0;
    TBulk* Open = nullptr; // every bulk block held
};

constinit TSizeClass gClasses[kClassCount];
constinit TSource gSource;

TChunk* ChunkOf(const void* slot)
{
    return reinterpret_cast<TChunk*>(reinterpret_cast<std::uintptr_t>(slot) & ~(std::uintptr_t{kChunkBytes} - 1));
}

TSizeClass& ClassOf(std::size_t bytes)
{
    return gClasses[bytes == 0 ? 0 : (bytes - 1) / kGranule];
}

std::size_t SlotBytesOf(const TSizeClass& cls)
{
    return static_cast<std::size_t>(&cls - gClasses + 1) * kGranule;
}

// Memory for one chunk, on a chunk boundary.
TChunk* NewChunkMemory(TBulk*& bulk)
{
    const std::lock_guard<std::mutex> lock(gSource.Lock);
    if (gSource.HeapChunks < kHeapChunkLimit) {
        void* memory = ::operator new(kChunkBytes, std::align_val_t{kChunkBytes});
        ++gSource.HeapChunks;
        bulk = nullptr;
        return static_cast<TChunk*>(memory);
    }
    constexpr std::uint64_t kFull =
        kChunksPerBulk == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << kChunksPerBulk) - 1;
    TBulk* open = gSource.Open;
    while (open && open->InUse == kFull)
        open = open->Next;
    if (!open) {
        auto made = std::make_unique<TBulk>();
        // Blocks of this size start on a boundary of their size, and so of a
        // chunk's.
        made->Block = static_cast<char*>(TakeBulkBlock(kBulkBlockMinimum));
        open = made.release();
        open->Next = gSource.Open;
        if (open->Next)
            open->Next->Prev = open;
        gSource.Open = open;
        ++gSource.Bulks;
        Poison(open->Block, kBulkBlockMinimum);
    }
    std::size_t index = 0;
    while (open->InUse & (std::uint64_t{1} << index))
        ++index;
    open->InUse |= std::uint64_t{1} << index;
    ++gSource.BulkChunks;
    bulk = open;
    return reinterpret_cast<TChunk*>(open->Block + index * kChunkBytes);
}

// Takes item out of the doubly linked list that head starts.
template <class T>
void Unlist(T*& head, T* item)
{
    if (item->Prev)
        item->Prev->Next = item->Next;
    else
        head = item->Next;
    if (item->Next)
        item->Next->Prev = item->Prev;
    item->Prev = item->Next = nullptr;
}

void ReleaseChunkMemory(TChunk* chunk) noexcept
{
    TBulk* bulk = chunk->Bulk;
    const std::lock_guard<std::mutex> lock(gSource.Lock);
    if (!bulk) {
        Unpoison(chunk, kChunkBytes);
        ::operator delete(chunk, std::align_val_t{kChunkBytes});
        --gSource.HeapChunks;
        return;
    }
    Poison(chunk, kChunkBytes);
    const auto index = static_cast<std::size_t>(reinterpret_cast<char*>(chunk) - bulk->Block) / kChunkBytes;
    bulk->InUse &= ~(std::uint64_t{1} << index);
    --gSource.BulkChunks;
    if (bulk->InUse != 0)
        return;
    Unlist(gSource.Open, bulk);
    --gSource.Bulks;
    Unpoison(bulk->Block, kBulkBlockMinimum);
    GiveBackBulkBlock(bulk->Block, kBulkBlockMinimum);
    delete bulk;
}

void Link(TSizeClass& cls, TChunk* chunk)
{
    chunk->Prev = nullptr;
    chunk->Next = cls.WithRoom;
    if (chunk->Next)
        chunk->Next->Prev = chunk;
    cls.WithRoom = chunk;
    chunk->Listed = true;
}

void Unlink(TSizeClass& cls, TChunk* chunk)
{
    Unlist(cls.WithRoom, chunk);
    chunk->Listed = false;
}

// A new chunk for the class, listed as having room; counted as empty.
void AddChunk(TSizeClass& cls)
{
    TBulk* bulk = nullptr;
    TChunk* chunk = NewChunkMemory(bulk);
    Unpoison(chunk, kChunkHead);
    chunk->Bulk = bulk;
    chunk->Free = nullptr;
    chunk->Fresh = reinterpret_cast<char*>(chunk) + kChunkHead;
    chunk->End = reinterpret_cast<char*>(chunk) + kChunkBytes;
    chunk->Used = 0;
    // The slots stay unreachable until handed out.
    Poison(chunk->Fresh, kChunkBytes - kChunkHead);
    Link(cls, chunk);
    ++cls.Empty;
}

} // namespace

void* Take(std::size_t bytes)
{
    if (bytes > kLargestSlot)
        return ::operator new(bytes);
    TSizeClass& cls = ClassOf(bytes);
    const std::size_t slotBytes = SlotBytesOf(cls);
    const std::lock_guard<std::mutex> lock(cls.Lock);
    if (!cls.WithRoom)
        AddChunk(cls);
    TChunk* chunk = cls.WithRoom;
    void* slot;
    if (chunk->Free) {
        slot = chunk->Free;
        Unpoison(slot, slotBytes);
        chunk->Free = chunk->Free->Next;
    } else {
        slot = chunk->Fresh;
        chunk->Fresh += slotBytes;
        Unpoison(slot, slotBytes);
    }
    if (chunk->Used++ == 0)
        --cls.Empty;
    if (!chunk->Free && static_cast<std::size_t>(chunk->End - chunk->Fresh) < slotBytes)
        Unlink(cls, chunk);
    ++cls.Live;
    ++cls.Taken;
    return slot;
}

void GiveBack(void* slot, std::size_t bytes) noexcept
{
    if (!slot)
        return;
    if (bytes > kLargestSlot) {
        ::operator delete(slot);
        return;
    }
    TSizeClass& cls = ClassOf(bytes);
    const std::size_t slotBytes = SlotBytesOf(cls);
    TChunk* chunk = ChunkOf(slot);
    TChunk* release = nullptr;
    {
        const std::lock_guard<std::mutex> lock(cls.Lock);
        auto* freed = static_cast<TFreeSlot*>(slot);
        freed->Next = chunk->Free;
        chunk->Free = freed;
        Poison(slot, slotBytes);
        --cls.Live;
        if (!chunk->Listed)
            Link(cls, chunk);
        if (--chunk->Used == 0) {
            if (cls.Empty == 0) {
                ++cls.Empty; // kept for the next node of this size
            } else {
                Unlink(cls, chunk);
                release = chunk;
            }
        }
    }
    if (release)
        ReleaseChunkMemory(release);
}

TFigures Figures()
{
    TFigures figures;
    for (TSizeClass& cls : gClasses) {
        const std::lock_guard<std::mutex> lock(cls.Lock);
        figures.LiveSlots += cls.Live;
        figures.TakenSlots += cls.Taken;
    }
    const std::lock_guard<std::mutex> lock(gSource.Lock);
    figures.HeldBytes = (gSource.HeapChunks + gSource.BulkChunks) * kChunkBytes;
    figures.BulkBytes = gSource.Bulks * kBulkBlockMinimum;
    return figures;
}

} // namespace nodepool
