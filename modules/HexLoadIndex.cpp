/*
 * Indexes the sections by start address so that FirstTouching finds the lowest list index a block
 * touches without visiting every section. The constructor merges the given starts with each
 * section's current address into sorted, distinct slots. It builds a max tree over a power-of-two
 * number of leaves and inserts every section into it. Added and Moved then keep the slots and the
 * tree current while THexS19 changes the list. Slots made for later starts hold 0 until a section
 * begins there.
 */
#include "modules/HexLoadIndex.h"

#include "modules/HexS19.h"

#include <algorithm>

namespace {

// The address just after the section, plus 1: 0 is left for "no section".
std::uint64_t Reach(const TDataSection& section)
{
    // Example: a section at 0x100 of 0x10 bytes reaches 0x111; an empty section at 0 reaches 1,
    // never 0.
    return std::uint64_t(section.Address) + std::uint64_t(section.Size()) + 1;
}

} // namespace

// Plain 64-bit addresses, so nothing wraps at the top of the address space.
bool THexLoadIndex::Touches(const TDataSection& section, std::uint64_t blockStart, std::uint64_t blockEnd)
{
    const std::uint64_t start = section.Address;
    const std::uint64_t after = start + std::uint64_t(section.Size());
    // A section at 0x100..0x10F is touched by any block ending at 0xFF or later and beginning at
    // 0x110 or earlier.
    return !(blockStart > after || blockEnd + 1 < start);
}

THexLoadIndex::THexLoadIndex(const std::vector<std::unique_ptr<TDataSection>>& sections,
                             std::vector<std::uint32_t> starts)
    : FList(sections), FStarts(std::move(starts))
{
    for (const auto& section : FList)
        FStarts.push_back(section->Address);
    std::sort(FStarts.begin(), FStarts.end());
    FStarts.erase(std::unique(FStarts.begin(), FStarts.end()), FStarts.end());
    // FLeaves becomes the smallest power of two not below the slot count (1 for no slot or one).
    // For example, 5 slots give 8 leaves, at FReach entries 8..15.
    while (FLeaves < FStarts.size())
        FLeaves *= 2;
    FInSlot.resize(FStarts.size());
    FReach.assign(2 * FLeaves, 0);
    // Every section present now has a slot, since its address was added above, so only Added and
    // Moved can clear FValid.
    for (std::size_t i = 0; i < FList.size(); ++i)
        Insert(i);
}

std::ptrdiff_t THexLoadIndex::SlotOf(std::uint32_t address) const
{
    const auto it = std::lower_bound(FStarts.begin(), FStarts.end(), address);
    if (it == FStarts.end() || *it != address)
        return -1;
    return it - FStarts.begin();
}

void THexLoadIndex::Insert(std::size_t i)
{
    const std::ptrdiff_t slot = SlotOf(FList[i]->Address);
    // A section at an unforeseen address stays out of the tree, so FirstTouching could miss it;
    // Valid tells the owner to stop relying on the index.
    if (slot < 0) {
        FValid = false;
        return;
    }
    FInSlot[std::size_t(slot)].push_back(i);
    Refresh(std::size_t(slot));
}

void THexLoadIndex::Refresh(std::size_t slot)
{
    std::uint64_t reach = 0;
    for (std::size_t i : FInSlot[slot])
        reach = std::max(reach, Reach(*FList[i]));
    // The leaf is overwritten rather than raised, so a section leaving the slot can lower it. Each
    // parent is then recomputed from both children up to root 1; the loop ends when node reaches
    // 0.
    std::size_t node = FLeaves + slot;
    FReach[node] = reach;
    for (node /= 2; node >= 1; node /= 2)
        FReach[node] = std::max(FReach[2 * node], FReach[2 * node + 1]);
}

void THexLoadIndex::Added(std::size_t i)
{
    Insert(i);
}

void THexLoadIndex::Moved(std::size_t i, std::uint32_t oldStart)
{
    const std::ptrdiff_t old = SlotOf(oldStart);
    if (old >= 0) {
        auto& inSlot = FInSlot[std::size_t(old)];
        inSlot.erase(std::remove(inSlot.begin(), inSlot.end(), i), inSlot.end());
        Refresh(std::size_t(old));
    }
    Insert(i);
}

std::ptrdiff_t THexLoadIndex::HighestReaching(std::size_t node, std::size_t low, std::size_t high, std::size_t last,
                                              std::uint64_t need) const
{
    // The depth is that of the tree over the slots: log2 of their count.
    if (low > last || FReach[node] < need)
        return -1;
    if (low == high)
        return std::ptrdiff_t(low);
    const std::size_t middle = low + (high - low) / 2;
    // The right half is searched first, so the first hit is the highest qualifying slot.
    const std::ptrdiff_t right = HighestReaching(2 * node + 1, middle + 1, high, last, need);
    return right >= 0 ? right : HighestReaching(2 * node, low, middle, last, need);
}

std::ptrdiff_t THexLoadIndex::FirstTouching(std::uint64_t blockStart, std::uint64_t blockEnd) const
{
    // The slots that start at most on the byte just after the block...
    const std::size_t above = std::size_t(
        blockEnd + 1 > 0xFFFFFFFFu ? FStarts.size()
                                   : std::upper_bound(FStarts.begin(), FStarts.end(), std::uint32_t(blockEnd + 1)) -
                                         FStarts.begin());
    if (above == 0)
        return -1;
    // ...and hold a section that reaches the byte just before it, from the
    // highest down.
    std::ptrdiff_t first = -1;
    std::size_t last = above - 1;
    for (;;) {
        // A section qualifies when Address + Size is at least blockStart. Together with the start
        // bound above, the furthest-reaching section of the found slot always touches the block.
        const std::ptrdiff_t slot = HighestReaching(1, 0, FLeaves - 1, last, blockStart + 1);
        if (slot < 0)
            break;
        for (std::size_t i : FInSlot[std::size_t(slot)])
            if (Touches(*FList[i], blockStart, blockEnd) && (first < 0 || std::ptrdiff_t(i) < first))
                first = std::ptrdiff_t(i);
        // Index 0 cannot be beaten and slot 0 has nothing below it; otherwise the search goes on
        // strictly below this slot, one descent per slot that reaches the block.
        if (first == 0 || slot == 0)
            break;
        last = std::size_t(slot) - 1;
    }
    return first;
}
