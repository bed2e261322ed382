// The hash index of a data tree: every node entered under its path, its
// display path (when that differs) and its short name, in djb2 buckets.
//
// Entries with equal keys are found newest first: the tree is entered parent
// before children, each entry at the front of its chain, so the node that
// comes last in the tree is found first and FindNext walks back from there.
//
// The index never owns nodes. When a node leaves the tree, RemoveSubtree drops
// the entries of the node and of everything below it, so a lookup never hands
// out a node that is gone; nodes added after Build are simply not in it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TDbNode;

// One entry of a bucket chain. The entries and their keys live in blocks of
// their index, which drops them all at once with itself or at Clear.
class THashList {
public:
    THashList() = default;
    THashList(const THashList&) = delete;
    THashList& operator=(const THashList&) = delete;

    // What a walk along a chain reads comes first, so that it mostly finds
    // it in one cache line of each entry.
    THashList* Next = nullptr;

private:
    friend class TDbHashing;
    // HashKey of the key: a chain is walked comparing these, and only an
    // equal one leads to comparing the texts.
    std::uint32_t FHash = 0;

public:
    TDbNode* Node = nullptr; // not owned
    // Kept in the index's key blocks.
    std::string_view Key;

private:
    // The link that points at this entry: its bucket's head or the Next of
    // the entry before it; null when the entry is in no chain. Kept only
    // once the index has listed its entries by node (at the first removal).
    THashList** FLink = nullptr;
    // The next entry of the same node (entries of one node are kept together
    // so that they can be dropped without a search).
    THashList* FNodeNext = nullptr;

    void Unlink();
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

    // Destroys every entry; the walk ends.
    void Clear();
    // djb2 over the bytes in unsigned 32-bit arithmetic, modulo Size.
    static std::uint32_t HashKey(std::string_view key);
    // djb2 carried on over more bytes: HashOn(HashKey(a), b) == HashKey(a + b).
    static std::uint32_t HashOn(std::uint32_t hash, std::string_view bytes);
    int Hash(std::string_view key) const;

    // Remembers the root and enters it and everything below it.
    void Build(TDbNode* root);
    // Enters the node's keys, then those of every node below it, parents
    // before children, children in order.
    void IndexNode(TDbNode* node);
    // A new entry at the front of the key's chain.
    void AddKey(TDbNode* node, const std::string& key);

    // The node of the first entry with exactly this key; null when none.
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
    int FSize;
    // The chains' heads: a power of two of them, at least Size and, once a
    // large tree is entered, about twice as many as it has nodes, so that a
    // look-up mostly finds its chain one entry long. Entries with equal keys
    // share one chain whatever the count, and keep their order in it.
    std::vector<THashList*> FHeads;
    std::uint32_t FMask = 0;
    // Every entry made since the last Clear, in blocks (addresses stay put);
    // a dropped entry is unlinked from its chain and stays until Clear.
    // A large tree thus costs a few allocations, not one or two per key.
    std::vector<std::unique_ptr<THashList[]>> FEntryBlocks;
    std::size_t FEntryBlockUsed = 0;
    std::size_t FEntryBlockSize = 0;
    // The keys' bytes, in blocks as well.
    std::vector<std::unique_ptr<char[]>> FKeyBlocks;
    std::size_t FKeyBlockUsed = 0;
    std::size_t FKeyBlockSize = 0;
    TDbNode* FRoot = nullptr;
    std::string FSearchKey;
    THashList* FCursor = nullptr;
    std::size_t FEntryCount = 0;
    // First entry of each indexed node: open addressing over the node's
    // address, so that indexing a large tree allocates nothing per node.
    // Only removals need it, and a tree is mostly indexed and looked up
    // without ever losing a node: it is made at the first removal from the
    // entries themselves, not while a tree is entered (a random access per
    // node that cost a quarter of indexing a large tree).
    class TNodeEntries {
    public:
        void Reserve(std::size_t count);
        // The node's first entry, made null when the node is new.
        THashList*& Slot(const TDbNode* node);
        // Removes the node; its first entry, null when it had none.
        THashList* Take(const TDbNode* node);
        void Clear();
        bool Empty() const { return FCount == 0; }

    private:
        struct TSlot {
            const TDbNode* Node = nullptr;
            THashList* First = nullptr;
        };
        std::vector<TSlot> FSlots; // a power of two, at most half full
        std::size_t FCount = 0;

        std::size_t Home(const TDbNode* node) const;
        void Rehash(std::size_t slotCount);
    };
    TNodeEntries FNodeEntries;
    bool FNodeEntriesMade = false;

    std::uint32_t FSearchHash = 0;

    // Room for a key of `size` bytes that stays put until Clear.
    char* KeySpace(std::size_t size);
    // Gives back the room KeySpace handed out last.
    void ReturnKeySpace(std::size_t size) { FKeyBlockUsed -= size; }
    // A copy of the text in the key blocks.
    std::string_view StoreKey(std::string_view text);
    // prefix "/" segment in the key blocks.
    std::string_view StoreJoined(std::string_view prefix, std::string_view segment);
    THashList* NewEntry();
    THashList*& Head(std::uint32_t hash) { return FHeads[hash & FMask]; }
    // To the front of its hash's chain. The links back (FLink) are kept only
    // once removals need them.
    void PushFront(THashList* entry);
    // At least `count` heads; the chains are linked again in their order.
    void GrowHeads(std::size_t count);
    // A new entry in no chain yet. The key must be one of the index's own.
    THashList* MakeEntry(TDbNode* node, std::string_view key, std::uint32_t hash);
    // A new entry at the front of its chain, not yet listed with its node.
    // The key must be one of the index's own.
    THashList* LinkEntry(TDbNode* node, std::string_view key);
    // Links every entry made from this place in the entry blocks on, in the
    // order made, and lists each with its node.
    void LinkEntriesFrom(std::size_t block, std::size_t offset);
    // A path in the key blocks with its hash.
    struct TKeyedPath {
        std::string_view Key;
        std::uint32_t Hash;
    };
    // Makes the node's entries, not yet linked.
    void EnterKeys(TDbNode* node, const TKeyedPath& path, const TKeyedPath& displayPath);
    // Lists the entry with its node, once the list of nodes is made.
    void ListWithNode(THashList* entry);
    // Makes the list of nodes from every entry still in a chain.
    void MakeNodeEntries();
    void RemoveNode(const TDbNode* node);
};
