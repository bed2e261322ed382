// A lookup of the children of tree nodes by name and display name, for a run
// of path walks over a tree that keeps its shape meanwhile: a loader matching
// each of thousands of data sections to the node its name finds. A node's
// children are entered once, at the first walk that passes it, and every
// later step below it is one look-up rather than a comparison with each
// child, so a walk costs the steps of its path, not the children it passes.
//
// A walk finds exactly what TDbNode::FindRelative finds without create: at
// each segment the first child whose name or, below a plain node, whose
// non-empty display name equals it.
//
// It holds pointers to nodes and views of their names and display names: its
// owner clears it whenever a node is added, removed, reordered or renamed, or
// a value is set (display names follow the values of "NAME" children). TDbTree
// does so while a TDbTree::TManyFinds is held. Not for several threads.
#pragma once

#include "tree/DbNode.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

// Which children of one node a path walk reaches, and by which of their
// texts: a walk step takes the first child whose name or (below a plain node)
// display name equals the segment, so a child whose name or display name an
// earlier sibling already answers to cannot be reached by that text. A text
// holding "/" is split by a walk; it leads to its child only through the hash
// index, where the walk finds nothing and no sibling has the same text. The
// hash index enters no path that a walk takes to another node, and a
// document names a node's data by texts that lead back to it.
class TReachCache;

class TSegmentReach {
public:
    static constexpr std::uint8_t kByName = 1;    // the child's name finds it
    static constexpr std::uint8_t kByDisplay = 2; // so does its display segment
    // A walk by the child's name (display segment) finds no child at all
    // there: it ends with nothing rather than in another node.
    static constexpr std::uint8_t kNameFindsNone = 4;
    static constexpr std::uint8_t kDisplayFindsNone = 8;

    // Works out the reach of every child of `parent`: each text of each
    // child is hashed once, however many of the children share it.
    void Of(const TDbNode* parent);
    // The reach of the children of `parent` as the cache kept it; false,
    // with nothing changed, when it holds none for this many children.
    bool From(const TReachCache& cache, const TDbNode* parent);
    // The kBy... bits of child i of the last parent given.
    std::uint8_t At(int i) const { return FReach[static_cast<std::size_t>(i)]; }
    // The segment that names the section of `child`, child i of the last
    // parent given, as a load finds it again: its display segment where that
    // leads a walk back to it, else its name; a text holding "/" (which a
    // walk splits, so that only an index finds it) only where the other text
    // does not lead back. False, with the display segment, when neither.
    bool Segment(int i, const TDbNode* child, std::string_view& segment) const
    {
        // Without "/" among the texts the one that leads back is all there is
        // to choose: a save asks this of every child it stores.
        const std::uint8_t reach = At(i);
        if (!FSlashes && (reach & (kByName | kByDisplay)) != 0) {
            segment = (reach & kByDisplay) != 0 ? DisplaySegment(child) : std::string_view(child->Name());
            return true;
        }
        return SlashedSegment(reach, child, segment);
    }
    // Whether a name or display name of a child of the last parent holds "/".
    bool Slashes() const { return FSlashes; }
    // The segment a path of the child uses: its display name, or its name
    // when it has none.
    static std::string_view DisplaySegment(const TDbNode* child)
    {
        const std::string& display = child->DisplayName();
        return display.empty() ? std::string_view(child->Name()) : std::string_view(display);
    }
    // The child a walk step from `parent` takes for the segment; null when none.
    static const TDbNode* FirstMatch(const TDbNode* parent, std::string_view segment);

private:
    friend class TReachCache;
    // Segment where a text holds "/" or none leads back.
    bool SlashedSegment(std::uint8_t reach, const TDbNode* child, std::string_view& segment) const;
    // The reach when no text of a child holds "/" (the usual case): a walk
    // then takes each text whole, so the first child that walks by a text is
    // all there is to know of it. False, with nothing settled, at a "/".
    bool OfPlainTexts(const TDbNode* parent);
    // The reach of texts holding "/" (Of's general road).
    void OfSlashedTexts(const TDbNode* parent);

    // One distinct text among the children: the first child that has it
    // (Child, ByDisplay; Child -1 in a free slot), the first that a walk
    // takes for it, and how many children have it.
    struct TText {
        std::uint32_t Hash = 0;
        std::int32_t Child = -1;
        bool ByDisplay = false;
        std::int32_t WalkFirst = -1;
        std::int32_t Children = 0;
        std::int32_t LastChild = -1;
    };
    std::vector<std::uint8_t> FReach;
    std::vector<TText> FTexts;
    // The slot of each child's name and of its display name (the name's
    // when it has none), two to a child.
    std::vector<std::uint32_t> FSlotOf;
    const TDbNode* FParent = nullptr;
    // Whether a text of a child of the last parent holds "/".
    bool FSlashes = false;
    // The children of the last parent (as OfPlainTexts met them).
    std::vector<const TDbNode*> FChildren;
    // OfPlainTexts's table of the texts walked by: open addressing, a power
    // of two of slots at most half full, each the text's hash (high half)
    // and the first child walking by it, two times its index plus one for a
    // display name, plus one (low half; 0: a free slot). Eight bytes a slot,
    // cleared in one go.
    std::vector<std::uint64_t> FWalks;
};

// The reach of the children of each node of a tree, as an index build of the
// whole tree worked it out, for the saves that follow: a save names every
// node by the texts that lead back to it, and the index has just told which
// do. Its owner clears it whenever the children, their order, their names or
// display names may have changed; it holds node addresses only and never
// reads a node.
class TReachCache {
public:
    // Keeps the reach last worked out by `reach` (for its last parent).
    void Keep(const TSegmentReach& reach);
    bool Empty() const { return FUsed == 0; }
    // Forgets every reach kept; nothing to do when none is.
    void Clear()
    {
        if (FUsed != 0 || !FBytes.empty())
            Drop();
    }

private:
    friend class TSegmentReach;
    void Drop();
    struct TSlot {
        const TDbNode* Parent = nullptr; // null: a free slot
        std::uint32_t Offset = 0;        // of its children's bytes in FBytes
        std::int32_t Count = 0;
        bool Slashes = false;
    };
    // Open addressing over the parent's address, at most half full.
    std::vector<TSlot> FSlots;
    std::size_t FUsed = 0;
    // The kBy... bits of every child, the children of a parent together.
    std::vector<std::uint8_t> FBytes;

    const TSlot* Find(const TDbNode* parent) const;
    static std::size_t Home(const TDbNode* parent, std::size_t mask);
};

class TChildLookup {
public:
    // Nodes with no more children than this are compared child by child:
    // entering them would cost more than it saves.
    static constexpr int kComparedUpTo = 16;

    // FindRelative(path, false) from `from`.
    TDbNode* Walk(TDbNode* from, std::string_view path);
    // The child of `parent` that one segment finds; null when none.
    TDbNode* Child(TDbNode* parent, std::string_view segment);
    // Forgets every node entered.
    void Clear();

private:
    // One key of an entered node: its child `Child` under its name, or under
    // its display name (ByDisplay); the text itself is read from the child.
    struct TSlot {
        const TDbNode* Parent = nullptr; // null: a free slot
        TDbNode* Child = nullptr;
        std::uint32_t Hash = 0;
        std::uint32_t ByDisplay = 0;
    };
    // Open addressing, a power of two of slots at most half full: a look-up
    // reads a slot or two, and only a slot whose hash matches leads to the
    // child's name.
    std::vector<TSlot> FSlots;
    std::size_t FUsed = 0;
    std::unordered_set<const TDbNode*> FEntered;

    void Enter(TDbNode* parent);
    static std::uint32_t HashOf(const TDbNode* parent, std::string_view segment);
    static std::string_view KeyOf(const TSlot& slot);
    // The slot holding (parent, segment), or the free slot where it goes.
    TSlot& SlotFor(const TDbNode* parent, std::string_view segment, std::uint32_t hash);
    // Room for `count` more keys.
    void Reserve(std::size_t count);
};
