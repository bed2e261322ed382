// Where the sections of a memory image start, kept while THexS19 loads
// S-records, so that each record finds the section it merges into without
// scanning the whole list: scanning made a load cost the square of its
// record count.
//
// A section can only ever start at an address known before the load: where
// a section already starts, or where a data record starts (a record merged
// in front of a section moves its start there). Those addresses are the
// index's slots; each slot keeps the furthest end of the sections starting
// there, and a tree over the slots the furthest end below each node. The
// sections a block overlaps or touches are then found by walking only the
// slots whose sections reach the block: a few steps of log n each, whatever
// the image holds.
//
// Owned by THexS19 for the length of one LoadFromLines; the sections must
// not change but through Added and Moved meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TDataSection;

class THexLoadIndex {
public:
    // `sections` is the image's list, in list order; `starts` every address
    // a section may start at during the load (in any order, repeats allowed).
    THexLoadIndex(const std::vector<std::unique_ptr<TDataSection>>& sections, std::vector<std::uint32_t> starts);

    // The first section in list order that the block blockStart..blockEnd
    // overlaps or touches, or -1.
    std::ptrdiff_t FirstTouching(std::uint64_t blockStart, std::uint64_t blockEnd) const;

    // Section i was appended to the list.
    void Added(std::size_t i);
    // Section i took in a block; it began at oldStart.
    void Moved(std::size_t i, std::uint32_t oldStart);

    // Whether the block blockStart..blockEnd overlaps the section or touches
    // it (ends on the byte just before it or begins on the byte just after it).
    static bool Touches(const TDataSection& section, std::uint64_t blockStart, std::uint64_t blockEnd);

    // False once a section started where no slot was made for it; the image
    // must then be scanned.
    bool Valid() const { return FValid; }

private:
    // The slot of `address`, or -1 when there is none.
    std::ptrdiff_t SlotOf(std::uint32_t address) const;
    void Insert(std::size_t i);
    // Recomputes the furthest end of a slot and of the nodes above it.
    void Refresh(std::size_t slot);
    // The highest slot at or below `last` whose sections reach `need` (an end
    // + 1 of at least `need`), or -1.
    std::ptrdiff_t HighestReaching(std::size_t node, std::size_t low, std::size_t high, std::size_t last,
                                   std::uint64_t need) const;

    const std::vector<std::unique_ptr<TDataSection>>& FList;
    std::vector<std::uint32_t> FStarts;            // sorted, distinct
    std::vector<std::vector<std::size_t>> FInSlot; // list indexes of the sections starting at each slot
    // Node 1 is the root over all slots, node n has children 2n and 2n + 1;
    // the value is the furthest address just after the sections below, plus 1
    // (0: none), so that an empty section at address 0 still counts.
    std::vector<std::uint64_t> FReach;
    std::size_t FLeaves = 1;
    bool FValid = true;
};
