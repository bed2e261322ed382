#include "tree/DbHash.h"

#include "tree/DbNode.h"

#include <algorithm>
#include <cstring>

void THashList::Unlink()
{
    if (FLink)
        *FLink = Next;
    if (Next)
        Next->FLink = FLink;
    FLink = nullptr;
    Next = nullptr;
}

TDbHashing::TDbHashing(int size) : FSize(std::max(size, 1))
{
    GrowHeads(static_cast<std::size_t>(FSize));
}

void TDbHashing::GrowHeads(std::size_t count)
{
    std::size_t heads = 1;
    while (heads < count)
        heads *= 2;
    if (heads <= FHeads.size())
        return;
    std::vector<THashList*> old(heads, nullptr);
    old.swap(FHeads);
    FMask = static_cast<std::uint32_t>(heads - 1);
    // Each old chain from its end to its start, every entry to the front of
    // its new chain: entries that meet again keep their order.
    std::vector<THashList*> chain;
    for (THashList* first : old) {
        chain.clear();
        for (THashList* e = first; e; e = e->Next)
            chain.push_back(e);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            PushFront(*it);
    }
}

void TDbHashing::PushFront(THashList* entry)
{
    THashList*& head = Head(entry->FHash);
    entry->Next = head;
    if (FNodeEntriesMade) {
        if (head)
            head->FLink = &entry->Next;
        entry->FLink = &head;
    }
    head = entry;
}

TDbHashing::~TDbHashing()
{
    Clear();
}

void TDbHashing::Clear()
{
    // Every chain goes at once: no entry needs to unlink itself.
    std::fill(FHeads.begin(), FHeads.end(), nullptr);
    FEntryBlocks.clear();
    FEntryBlockUsed = FEntryBlockSize = 0;
    FKeyBlocks.clear();
    FKeyBlockUsed = FKeyBlockSize = 0;
    FNodeEntries.Clear();
    FNodeEntriesMade = false;
    FEntryCount = 0;
    FCursor = nullptr;
}

std::uint32_t TDbHashing::HashKey(std::string_view key)
{
    return HashOn(5381, key);
}

std::uint32_t TDbHashing::HashOn(std::uint32_t hash, std::string_view bytes)
{
    // Four bytes a step, h * 33^4 + c0 * 33^3 + c1 * 33^2 + c2 * 33 + c3:
    // the same sum, with the bytes' products made side by side rather than
    // each waiting for the one before.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    for (; n >= 4; p += 4, n -= 4)
        hash = hash * 1185921u + p[0] * 35937u + p[1] * 1089u + p[2] * 33u + p[3];
    for (; n > 0; ++p, --n)
        hash = hash * 33u + *p;
    return hash;
}

int TDbHashing::Hash(std::string_view key) const
{
    return static_cast<int>(HashKey(key) % static_cast<std::uint32_t>(FSize));
}

char* TDbHashing::KeySpace(std::size_t size)
{
    constexpr std::size_t kKeyBlock = std::size_t(1) << 18;
    if (FKeyBlocks.empty() || FKeyBlockSize - FKeyBlockUsed < size) {
        FKeyBlockSize = std::max(kKeyBlock, size);
        FKeyBlocks.push_back(std::make_unique_for_overwrite<char[]>(FKeyBlockSize));
        FKeyBlockUsed = 0;
    }
    char* space = FKeyBlocks.back().get() + FKeyBlockUsed;
    FKeyBlockUsed += size;
    return space;
}

std::string_view TDbHashing::StoreKey(std::string_view text)
{
    if (text.empty())
        return {};
    char* space = KeySpace(text.size());
    std::memcpy(space, text.data(), text.size());
    return {space, text.size()};
}

std::string_view TDbHashing::StoreJoined(std::string_view prefix, std::string_view segment)
{
    const std::size_t size = prefix.size() + 1 + segment.size();
    char* space = KeySpace(size);
    if (!prefix.empty())
        std::memcpy(space, prefix.data(), prefix.size());
    space[prefix.size()] = '/';
    if (!segment.empty())
        std::memcpy(space + prefix.size() + 1, segment.data(), segment.size());
    return {space, size};
}

THashList* TDbHashing::NewEntry()
{
    constexpr std::size_t kEntryBlock = 4096;
    if (FEntryBlocks.empty() || FEntryBlockUsed == FEntryBlockSize) {
        FEntryBlockSize = kEntryBlock;
        FEntryBlocks.push_back(std::make_unique<THashList[]>(FEntryBlockSize));
        FEntryBlockUsed = 0;
    }
    return &FEntryBlocks.back()[FEntryBlockUsed++];
}

THashList* TDbHashing::MakeEntry(TDbNode* node, std::string_view key, std::uint32_t hash)
{
    THashList* entry = NewEntry();
    entry->Node = node;
    entry->Key = key;
    entry->FHash = hash;
    return entry;
}

THashList* TDbHashing::LinkEntry(TDbNode* node, std::string_view key)
{
    THashList* entry = MakeEntry(node, key, HashKey(key));
    PushFront(entry);
    ++FEntryCount;
    return entry;
}

void TDbHashing::LinkEntriesFrom(std::size_t block, std::size_t offset)
{
    for (; block < FEntryBlocks.size(); ++block, offset = 0) {
        const std::size_t used = block + 1 == FEntryBlocks.size() ? FEntryBlockUsed : FEntryBlockSize;
        for (std::size_t i = offset; i < used; ++i) {
            THashList* entry = &FEntryBlocks[block][i];
            PushFront(entry);
            ++FEntryCount;
            ListWithNode(entry);
        }
    }
}

void TDbHashing::ListWithNode(THashList* entry)
{
    if (!FNodeEntriesMade)
        return;
    THashList*& first = FNodeEntries.Slot(entry->Node);
    entry->FNodeNext = first;
    first = entry;
}

void TDbHashing::MakeNodeEntries()
{
    if (FNodeEntriesMade)
        return;
    FNodeEntriesMade = true;
    // Only removals follow the links back to an entry's chain: they are made
    // here, not for every entry of every tree entered.
    for (THashList*& head : FHeads) {
        THashList** link = &head;
        for (THashList* e = head; e; e = e->Next) {
            e->FLink = link;
            link = &e->Next;
        }
    }
    for (std::size_t block = 0; block < FEntryBlocks.size(); ++block) {
        const std::size_t used = block + 1 == FEntryBlocks.size() ? FEntryBlockUsed : FEntryBlockSize;
        for (std::size_t i = 0; i < used; ++i) {
            THashList* entry = &FEntryBlocks[block][i];
            // An entry dropped before has no node and is in no chain.
            if (entry->Node)
                ListWithNode(entry);
        }
    }
}

void TDbHashing::AddKey(TDbNode* node, const std::string& key)
{
    ListWithNode(LinkEntry(node, StoreKey(key)));
}

void TDbHashing::EnterKeys(TDbNode* node, const TKeyedPath& path, const TKeyedPath& displayPath)
{
    // The same entries in the same order as one AddKey for each key, with
    // the paths and their hashes already made. They join their chains later.
    MakeEntry(node, path.Key, path.Hash);
    if (displayPath.Key != path.Key)
        MakeEntry(node, displayPath.Key, displayPath.Hash);
    // The name is the end of the path (the display name that of the display
    // path): most often it is taken from there.
    const auto tail = [this](std::string_view key, const std::string& segment) {
        return key.ends_with(segment) ? key.substr(key.size() - segment.size()) : StoreKey(segment);
    };
    std::string_view name;
    if (node->Kind() != TDbNode::KindPlain)
        name = tail(path.Key, node->Name());
    else if (!node->DisplayName().empty())
        name = tail(displayPath.Key, node->DisplayName());
    else
        return;
    MakeEntry(node, name, HashKey(name));
}

void TDbHashing::Build(TDbNode* root)
{
    FRoot = root;
    if (root)
        IndexNode(root);
}

void TDbHashing::IndexNode(TDbNode* node)
{
    if (!node)
        return;
    // The entries are made in one walk over the nodes and join their chains
    // in a second one over the entries: the number of chains then follows
    // the node count without a walk of its own to count them first, and
    // linking touches only the chains' heads.
    const std::size_t firstBlock = FEntryBlocks.empty() ? 0 : FEntryBlocks.size() - 1;
    const std::size_t firstOffset = FEntryBlocks.empty() ? 0 : FEntryBlockUsed;
    std::size_t count = 0;
    // Depth first without recursion. The paths are made once, in the key
    // blocks, each from its parent's, and so are their hashes.
    struct TItem {
        TDbNode* Node;
        TKeyedPath Path;
        TKeyedPath DisplayPath;
    };
    std::vector<TItem> stack;
    {
        const std::string_view path = StoreKey(node->Path());
        const std::string display = node->DisplayPath();
        const TKeyedPath keyed{path, HashKey(path)};
        stack.push_back({node, keyed, display == path ? keyed : TKeyedPath{StoreKey(display), HashKey(display)}});
    }
    while (!stack.empty()) {
        const TItem item = stack.back();
        stack.pop_back();
        ++count;
        // The children are stacked first (their paths grow from this node's)
        // but entered after it: they are taken off the stack only later.
        // The root's own name is no part of the paths below it.
        const bool isRoot = item.Node->IsRoot();
        const std::string_view prefix = isRoot ? std::string_view() : item.Path.Key;
        const std::string_view displayPrefix = isRoot ? std::string_view() : item.DisplayPath.Key;
        const std::uint32_t prefixHash = HashOn(isRoot ? HashKey({}) : item.Path.Hash, "/");
        const std::uint32_t displayPrefixHash = HashOn(isRoot ? HashKey({}) : item.DisplayPath.Hash, "/");
        // Where the display path has been the path all the way down, a child
        // without a display name shares its path's bytes.
        const bool sharedPrefix = prefix.data() == displayPrefix.data() && prefix.size() == displayPrefix.size();
        for (int i = item.Node->Count() - 1; i >= 0; --i) {
            TDbNode* child = item.Node->Items(i);
            const TKeyedPath path{StoreJoined(prefix, child->Name()), HashOn(prefixHash, child->Name())};
            TKeyedPath display = path;
            if (!sharedPrefix || !child->DisplayName().empty()) {
                const std::string& segment = child->DisplayName().empty() ? child->Name() : child->DisplayName();
                display.Key = StoreJoined(displayPrefix, segment);
                if (display.Key == path.Key) {
                    ReturnKeySpace(display.Key.size());
                    display = path;
                } else {
                    display.Hash = HashOn(displayPrefixHash, segment);
                }
            }
            stack.push_back({child, path, display});
        }
        EnterKeys(item.Node, item.Path, item.DisplayPath);
    }
    if (FNodeEntriesMade)
        FNodeEntries.Reserve(count);
    GrowHeads(2 * (FEntryCount + count));
    LinkEntriesFrom(firstBlock, firstOffset);
}

TDbNode* TDbHashing::Lookup(std::string_view key) const
{
    const std::uint32_t hash = HashKey(key);
    for (const THashList* e = FHeads[hash & FMask]; e; e = e->Next)
        if (e->FHash == hash && e->Key == key)
            return e->Node;
    return nullptr;
}

TDbNode* TDbHashing::FindFirst(const std::string& key)
{
    FSearchKey = key;
    FSearchHash = HashKey(key);
    FCursor = nullptr;
    for (THashList* e = Head(FSearchHash); e; e = e->Next)
        if (e->FHash == FSearchHash && e->Key == key) {
            FCursor = e;
            return e->Node;
        }
    return nullptr;
}

TDbNode* TDbHashing::FindNext()
{
    if (!FCursor)
        return nullptr;
    for (THashList* e = FCursor->Next; e; e = e->Next)
        if (e->FHash == FSearchHash && e->Key == FSearchKey) {
            FCursor = e;
            return e->Node;
        }
    FCursor = nullptr;
    return nullptr;
}

void TDbHashing::RemoveNode(const TDbNode* node)
{
    THashList* e = FNodeEntries.Take(node);
    while (e) {
        THashList* next = e->FNodeNext;
        if (e == FCursor)
            FCursor = nullptr;
        e->Unlink();
        e->Node = nullptr;
        --FEntryCount;
        e = next;
    }
}

void TDbHashing::RemoveSubtree(TDbNode* node)
{
    if (!node || FEntryCount == 0)
        return;
    MakeNodeEntries();
    std::vector<TDbNode*> stack{node};
    while (!stack.empty()) {
        TDbNode* n = stack.back();
        stack.pop_back();
        RemoveNode(n);
        for (int i = 0; i < n->Count(); ++i)
            stack.push_back(n->Items(i));
    }
}

// ---- Entries by node ------------------------------------------------------------

std::size_t TDbHashing::TNodeEntries::Home(const TDbNode* node) const
{
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(node));
    return static_cast<std::size_t>((bits >> 4) * 0x9E3779B97F4A7C15ull >> 20) & (FSlots.size() - 1);
}

void TDbHashing::TNodeEntries::Rehash(std::size_t slotCount)
{
    std::vector<TSlot> old(slotCount);
    old.swap(FSlots);
    FCount = 0;
    for (const TSlot& slot : old)
        if (slot.Node)
            Slot(slot.Node) = slot.First;
}

void TDbHashing::TNodeEntries::Reserve(std::size_t count)
{
    std::size_t slotCount = 16;
    while (slotCount < 2 * (FCount + count))
        slotCount *= 2;
    if (slotCount > FSlots.size())
        Rehash(slotCount);
}

THashList*& TDbHashing::TNodeEntries::Slot(const TDbNode* node)
{
    if (2 * (FCount + 1) > FSlots.size())
        Rehash(std::max<std::size_t>(16, 2 * FSlots.size()));
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t i = Home(node);; i = (i + 1) & mask) {
        TSlot& slot = FSlots[i];
        if (slot.Node == node)
            return slot.First;
        if (!slot.Node) {
            slot.Node = node;
            slot.First = nullptr;
            ++FCount;
            return slot.First;
        }
    }
}

THashList* TDbHashing::TNodeEntries::Take(const TDbNode* node)
{
    if (FCount == 0)
        return nullptr;
    const std::size_t mask = FSlots.size() - 1;
    std::size_t i = Home(node);
    while (FSlots[i].Node != node) {
        if (!FSlots[i].Node)
            return nullptr;
        i = (i + 1) & mask;
    }
    THashList* first = FSlots[i].First;
    // Later slots of the same run move back into the gap when their home
    // allows it, so that no search stops early at it.
    for (std::size_t j = (i + 1) & mask; FSlots[j].Node; j = (j + 1) & mask) {
        const std::size_t home = Home(FSlots[j].Node);
        const bool between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (!between) {
            FSlots[i] = FSlots[j];
            i = j;
        }
    }
    FSlots[i] = TSlot();
    --FCount;
    return first;
}

void TDbHashing::TNodeEntries::Clear()
{
    FSlots.clear();
    FCount = 0;
}
