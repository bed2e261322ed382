// The hash index of a data tree: every node entered under its path, its
// display path (when that differs) and its short name, in djb2 buckets.
//
// Entries with equal keys are found newest first: the tree is entered parent
// before children, each entry at the front of its chain, so the node that
// comes last in the tree is found first and FindNext walks back from there.
//
// Paths are not kept as text: a node's path is the path of its parent, "/"
// and its name, so its hash is carried on from the parent's, and an entry
// whose hash matches is checked by walking up from its node comparing the
// segments with the key from its end. The index thus holds a few dozen bytes
// per node whatever the depth and the length of the names (only display
// names that differ from the names are kept, since they change without the
// index being told: short ones copied, long ones shared with their nodes). It
// shows the tree as it was when entered: a name change rebuilds the index of
// a tree, a display name change does not.
//
// The index never owns nodes. When a node leaves the tree, RemoveSubtree drops
// the entries of the node and of everything below it, so a lookup never hands
// out a node that is gone; nodes added after Build are simply not in it.
#pragma once

#include "tree/BulkMemory.h"
#include "tree/ChildLookup.h"
#include "tree/DbText.h"
#include "tree/GrowingBlocks.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TDbNode;

// Within an index, entries and records refer to each other by their place
// among those made since the last Clear, plus one (0: none): half the room
// of a pointer, in what is held for each of a million nodes.
using TIndexRef = std::uint32_t;

// One entry of a bucket chain: a key of one entered node. Entries live in
// blocks of their index, which drops them all at once with itself or at Clear.
class THashList {
public:
    THashList() = default;
    THashList(const THashList&) = delete;
    THashList& operator=(const THashList&) = delete;

    // What a walk along a chain reads comes first, so that it mostly finds
    // it in one cache line of each entry.
    TIndexRef Next = 0;

private:
    friend class TDbHashing;
    // HashKey of the key: a chain is walked comparing these, and only an
    // equal one leads to comparing the key with the node's segments.
    std::uint32_t FHash = 0;
    TIndexRef FOwner = 0; // the record of its node
    // Which key of the node this is (TDbHashing::TKeyKind).
    std::uint8_t FKind = 0;
};

// What the index keeps of each node it entered.
struct TIndexedNode {
    TDbNode* Node = nullptr; // null once the node left the tree
    TIndexRef Parent = 0;    // none at the start of an entered branch
    // The display name as it was when entered, where it was not the name:
    // its place among the index's kept texts, plus one; 0 otherwise.
    std::uint32_t Display = 0;
    std::uint8_t Entries = 0; // entries of this node still in their chains
    std::uint8_t Flags = 0;
};

class TDbHashing {
public:
    // `size` buckets (at least 1), no entries.
    explicit TDbHashing(int size);
    TDbHashing(const TDbHashing&) = delete;
    TDbHashing& operator=(const TDbHashing&) = delete;
    ~TDbHashing();

    int Size() const { return FSize; }
    TDbNode* Root() const { return FRoot; }
    const std::string& SearchKey() const { return FSearchKey; }
    // The entry last returned by FindFirst/FindNext; null when that walk is over.
    const THashList* Cursor() const { return FCursor; }
    // Number of entries.
    std::size_t EntryCount() const { return FEntryCount; }
    // Bytes of the longest display path of a variable or table entered
    // (counted from the root's children, as a document names sections).
    std::size_t LongestDataPath() const { return FLongestDataPath; }
    // Bytes of memory the index holds (its entries, what it keeps of each
    // node, the texts it copied, its chains' heads and its list of nodes).
    std::size_t HeldBytes() const;

    // Destroys every entry; the walk ends.
    void Clear();
    // djb2 over the bytes in unsigned 32-bit arithmetic, modulo Size.
    static std::uint32_t HashKey(std::string_view key);
    // djb2 carried on over more bytes: HashOn(HashKey(a), b) == HashKey(a + b).
    static std::uint32_t HashOn(std::uint32_t hash, std::string_view bytes);
    int Hash(std::string_view key) const;

    // Remembers the root and enters it and everything below it; with a
    // cache, keeps there the reach of the children of every node entered.
    void Build(TDbNode* root, TReachCache* reach = nullptr);
    // Enters the node's keys, then those of every node below it, parents
    // before children, children in order.
    void IndexNode(TDbNode* node);
    // A new entry at the front of the key's chain.
    void AddKey(TDbNode* node, const std::string& key);

    // The node of the first entry with exactly this key; null when none. A
    // key that starts with "/" is a path and is answered by paths only, never
    // by a name or display name that happens to read like one.
    TDbNode* Lookup(std::string_view key) const;
    // Starts a walk over the entries with this key: the first one's node.
    TDbNode* FindFirst(const std::string& key);
    // The node of the next entry with the walk's key; null at the end.
    TDbNode* FindNext();

    // Drops every entry of the node and of the nodes below it (used when the
    // node leaves the tree; it must still be whole enough to list its
    // children). A walk standing on a dropped entry ends.
    void RemoveSubtree(TDbNode* node);

private:
    // The keys of a node (THashList::FKind).
    enum TKeyKind : std::uint8_t {
        kPathKey,        // its path
        kDisplayPathKey, // its display path, where a segment differs
        kNameKey,        // a variable's or table's name
        kDisplayNameKey, // a plain node's display name
        kTextKey,        // a text given to AddKey
    };
    // TIndexedNode::Flags.
    static constexpr std::uint8_t kBranchStart = 1; // its paths are kept whole, in FStarts
    static constexpr std::uint8_t kGivenText = 2;   // an AddKey: Display holds the key
    // A walk from its parent reaches it by its name (kReachByName) or by its
    // display segment (kReachByDisplay), or finds no node at all by them
    // (kNoneByName, kNoneByDisplay): see TSegmentReach.
    static constexpr std::uint8_t kReachByName = 4;
    static constexpr std::uint8_t kReachByDisplay = 8;
    static constexpr std::uint8_t kNoneByName = 16;
    static constexpr std::uint8_t kNoneByDisplay = 32;
    // The four, from TSegmentReach's bits in their order.
    static constexpr int kReachShift = 2;
    static_assert(TSegmentReach::kByName << kReachShift == kReachByName &&
                  TSegmentReach::kByDisplay << kReachShift == kReachByDisplay &&
                  TSegmentReach::kNameFindsNone << kReachShift == kNoneByName &&
                  TSegmentReach::kDisplayFindsNone << kReachShift == kNoneByDisplay);
    // Its path does not answer Lookup (a walk of it leads to another node).
    static constexpr std::uint8_t kNoPathEntry = 64;
    // THashList::FKind: an entry that FindFirst and FindNext list (nodes
    // that share a path are listed by it) but that answers no Lookup.
    static constexpr std::uint8_t kLookupSkips = 0x80;
    // How a walk of a path from the root goes, down to a node: it reaches
    // the node, it has found nothing on the way, or it has gone into another
    // node. Only a path that leads a walk elsewhere is not entered: where the
    // walk finds nothing the index may still answer (a display path below a
    // table, whose walk matches names only).
    enum TWalk : std::uint8_t { kWalkReaches, kWalkFindsNone, kWalkElsewhere };
    static TWalk WalkOn(TWalk above, bool reaches, bool findsNone)
    {
        if (above != kWalkReaches)
            return above;
        return reaches ? kWalkReaches : findsNone ? kWalkFindsNone : kWalkElsewhere;
    }

    // The start of an entered branch: its paths whole, and whether it is a
    // root (whose own name is no part of the paths below it).
    struct TBranchStart {
        const TIndexedNode* Record;
        std::string_view Path;
        std::string_view DisplayPath;
        bool Root;
    };

    int FSize;
    // The chains' heads: a power of two of them, at least Size and, once a
    // large tree is entered, about twice as many as it has entries, so that
    // a look-up mostly finds its chain one entry long. Entries with equal
    // keys share one chain whatever the count, and keep their order in it.
    std::vector<TIndexRef, TBulkAllocator<TIndexRef>> FHeads;
    std::uint32_t FMask = 0;
    // Every entry made since the last Clear, in blocks (addresses stay put).
    // A dropped entry stays in its chain until Clear, its node marked gone:
    // chains never hold more than they held when entered.
    TGrowingBlocks<THashList> FEntries;
    // What is kept of each entered node, in blocks as well.
    TGrowingBlocks<TIndexedNode> FRecords;
    // The texts the index copies (display names, given keys, the paths of
    // a branch's start), in blocks as well.
    std::vector<std::unique_ptr<char[]>> FTextBlocks;
    // The texts kept with records (TIndexedNode::Display).
    TGrowingBlocks<std::string_view> FKeptTexts;
    std::vector<std::unique_ptr<char[]>> FLongTexts;
    // Long display names, shared with their nodes rather than copied (a
    // kept text of FKeptTexts refers to the shared bytes, which stay where
    // they are as this list grows).
    std::vector<TDbText> FSharedTexts;
    std::size_t FTextBlockUsed = 0;
    std::size_t FTextBlockHeld = 0;
    std::vector<TBranchStart> FStarts;
    // Where a Build running keeps the reach of each node's children.
    TReachCache* FReachKept = nullptr;
    TDbNode* FRoot = nullptr;
    std::string FSearchKey;
    THashList* FCursor = nullptr;
    std::uint32_t FSearchHash = 0;
    std::size_t FEntryCount = 0;
    std::size_t FLongestDataPath = 0;
    // The records of each node: open addressing over the node's address
    // (a node entered twice has a slot for each). Only removals need it, and
    // a tree is mostly indexed and looked up without ever losing a node: it
    // is made at the first removal, not while a tree is entered.
    class TNodeRecords {
    public:
        void Reserve(std::size_t count);
        void Insert(const TDbNode* node, TIndexedNode* record);
        // Removes one record of the node and returns it; null when it has none.
        TIndexedNode* Take(const TDbNode* node);
        void Clear();
        std::size_t HeldBytes() const { return FSlots.capacity() * sizeof(TSlot); }

    private:
        struct TSlot {
            const TDbNode* Node = nullptr;
            TIndexedNode* Record = nullptr;
        };
        std::vector<TSlot> FSlots; // a power of two, at most half full
        std::size_t FCount = 0;

        std::size_t Home(const TDbNode* node) const;
        void Rehash(std::size_t slotCount);
    };
    TNodeRecords FNodeRecords;
    bool FNodeRecordsMade = false;

    // A copy of the text in the text blocks.
    std::string_view StoreText(std::string_view text);
    // A copy of the text, as a record keeps it (TIndexedNode::Display).
    std::uint32_t KeepText(std::string_view text);
    std::string_view KeptText(std::uint32_t kept) const { return FKeptTexts.At(kept - 1); }
    // A new record; its reference is FRecords.Count().
    TIndexedNode* NewRecord(TDbNode* node, TIndexRef parent);
    TIndexedNode* RecordAt(TIndexRef ref) { return &FRecords.At(ref - 1); }
    const TIndexedNode* RecordAt(TIndexRef ref) const { return &FRecords.At(ref - 1); }
    THashList* EntryAt(TIndexRef ref) { return &FEntries.At(ref - 1); }
    const THashList* EntryAt(TIndexRef ref) const { return &FEntries.At(ref - 1); }
    // Keeps the node's display name with the record when it is not its name.
    void KeepDisplayName(TIndexedNode* record);
    // A new entry, not yet linked; returns its reference.
    TIndexRef NewEntry(TIndexRef owner, TKeyKind kind, std::uint32_t hash);
    TIndexRef& Head(std::uint32_t hash) { return FHeads[hash & FMask]; }
    void PushFront(TIndexRef entry);
    // At least `count` heads; the chains are linked again in their order.
    void GrowHeads(std::size_t count);
    // Links every entry made from the `first`-th on, in the order made.
    void LinkEntriesFrom(std::size_t first);
    // Makes the node's entries, not yet linked. Its path and display path
    // answer Lookup only where a walk of them from the root does not lead to
    // another node (pathWalks, displayWalks): the index never answers a path
    // with another node than the walk gives.
    void EnterKeys(TIndexRef record, std::uint32_t pathHash, std::uint32_t displayPathHash, bool displayDiffers,
                   bool pathWalks, bool displayWalks);
    // Makes the list of nodes from every record still in use.
    void MakeNodeRecords();

    // ---- Matching an entry against a key ----
    static std::string_view NameOf(const TIndexedNode* record);
    std::string_view DisplaySegmentOf(const TIndexedNode* record) const;
    const TBranchStart& StartOf(const TIndexedNode* record) const;
    // Whether the key is the record's path (or display path), walking up
    // from it and comparing each segment with the key from its end.
    bool PathIs(const TIndexedNode* record, std::string_view key, bool display) const;
    // Whether the entry, of a node still in the tree, has exactly this key.
    bool EntryIs(const THashList* entry, std::string_view key, bool lookup) const;
    // The first entry from `e` on, along its chain, with this key and hash.
    // With lookup, only the entries that answer Lookup count (and for a key
    // starting with "/", only those of paths and display paths).
    const THashList* FirstMatch(TIndexRef e, std::string_view key, std::uint32_t hash, bool lookup = false) const;
};
