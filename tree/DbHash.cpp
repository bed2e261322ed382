#include "tree/DbHash.h"

#include "tree/ChildLookup.h"
#include "tree/DbNode.h"

#include <algorithm>
#include <cstring>

TDbHashing::TDbHashing(int size) : FSize(std::max(size, 1))
{
    GrowHeads(static_cast<std::size_t>(FSize));
}

TDbHashing::~TDbHashing()
{
    Clear();
}

void TDbHashing::GrowHeads(std::size_t count)
{
    std::size_t heads = 1;
    while (heads < count)
        heads *= 2;
    if (heads <= FHeads.size())
        return;
    std::vector<TIndexRef, TBulkAllocator<TIndexRef>> old(heads, 0);
    old.swap(FHeads);
    FMask = static_cast<std::uint32_t>(heads - 1);
    // Each old chain from its end to its start, every entry to the front of
    // its new chain: entries that meet again keep their order.
    std::vector<TIndexRef> chain;
    for (const TIndexRef first : old) {
        chain.clear();
        for (TIndexRef e = first; e; e = EntryAt(e)->Next)
            chain.push_back(e);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            PushFront(*it);
    }
}

void TDbHashing::PushFront(TIndexRef entry)
{
    THashList* e = EntryAt(entry);
    TIndexRef& head = Head(e->FHash);
    e->Next = head;
    head = entry;
}

void TDbHashing::Clear()
{
    // Every chain goes at once: no entry needs to unlink itself.
    std::fill(FHeads.begin(), FHeads.end(), 0);
    FEntries.Clear();
    FRecords.Clear();
    FKeptTexts.Clear();
    FTextBlocks.clear();
    FLongTexts.clear();
    FSharedTexts.clear();
    FTextBlockUsed = FTextBlockHeld = 0;
    FLongestDataPath = 0;
    FStarts.clear();
    FNodeRecords.Clear();
    FNodeRecordsMade = false;
    FEntryCount = 0;
    FCursor = nullptr;
}

std::size_t TDbHashing::HeldBytes() const
{
    return sizeof(*this) + FHeads.capacity() * sizeof(TIndexRef) + FEntries.HeldBytes() + FRecords.HeldBytes() +
           FKeptTexts.HeldBytes() + FTextBlockHeld + FSharedTexts.capacity() * sizeof(TDbText) +
           FStarts.capacity() * sizeof(TBranchStart) + FNodeRecords.HeldBytes();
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

// ---- Blocks -----------------------------------------------------------------------

std::string_view TDbHashing::StoreText(std::string_view text)
{
    if (text.empty())
        return {};
    constexpr std::size_t kTextBlock = std::size_t(1) << 16;
    // A long text gets a block of its own; the block being filled stays the
    // one filled.
    if (text.size() > kTextBlock / 4) {
        FLongTexts.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
        std::memcpy(FLongTexts.back().get(), text.data(), text.size());
        FTextBlockHeld += text.size();
        return {FLongTexts.back().get(), text.size()};
    }
    if (FTextBlocks.empty() || kTextBlock - FTextBlockUsed < text.size()) {
        FTextBlocks.push_back(std::make_unique_for_overwrite<char[]>(kTextBlock));
        FTextBlockHeld += kTextBlock;
        FTextBlockUsed = 0;
    }
    char* space = FTextBlocks.back().get() + FTextBlockUsed;
    std::memcpy(space, text.data(), text.size());
    FTextBlockUsed += text.size();
    return {space, text.size()};
}

std::uint32_t TDbHashing::KeepText(std::string_view text)
{
    *FKeptTexts.Add() = StoreText(text);
    return static_cast<std::uint32_t>(FKeptTexts.Count());
}

TIndexedNode* TDbHashing::NewRecord(TDbNode* node, TIndexRef parent)
{
    TIndexedNode* record = FRecords.Add();
    record->Node = node;
    record->Parent = parent;
    // Once removals list the records by node, a new one joins the list.
    if (FNodeRecordsMade)
        FNodeRecords.Insert(node, record);
    return record;
}

void TDbHashing::KeepDisplayName(TIndexedNode* record)
{
    const TDbText& display = record->Node->SharedDisplayName();
    if (display.IsEmpty() || display.Str() == record->Node->Name())
        return;
    if (!display.IsShared()) {
        record->Display = KeepText(display.Str());
        return;
    }
    // A long one is held with the node and its NAME child: the index shares
    // it, and keeps it as it is should the node take another display name.
    FSharedTexts.push_back(display);
    *FKeptTexts.Add() = FSharedTexts.back().Str();
    record->Display = static_cast<std::uint32_t>(FKeptTexts.Count());
}

TIndexRef TDbHashing::NewEntry(TIndexRef owner, TKeyKind kind, std::uint32_t hash)
{
    THashList* entry = FEntries.Add();
    entry->FOwner = owner;
    entry->FKind = kind;
    entry->FHash = hash;
    ++RecordAt(owner)->Entries;
    return static_cast<TIndexRef>(FEntries.Count());
}

void TDbHashing::LinkEntriesFrom(std::size_t first)
{
    for (std::size_t i = first; i < FEntries.Count(); ++i) {
        PushFront(static_cast<TIndexRef>(i + 1));
        ++FEntryCount;
    }
}

// ---- Entering nodes ---------------------------------------------------------------

void TDbHashing::MakeNodeRecords()
{
    if (FNodeRecordsMade)
        return;
    FNodeRecordsMade = true;
    FNodeRecords.Reserve(FRecords.Count());
    FRecords.ForEachFrom(0, [this](TIndexedNode& record) {
        // A record of a node that left before has no node.
        if (record.Node)
            FNodeRecords.Insert(record.Node, &record);
    });
}

void TDbHashing::AddKey(TDbNode* node, const std::string& key)
{
    TIndexedNode* record = NewRecord(node, 0);
    record->Flags = kGivenText;
    record->Display = KeepText(key);
    PushFront(NewEntry(static_cast<TIndexRef>(FRecords.Count()), kTextKey, HashKey(key)));
    ++FEntryCount;
}

void TDbHashing::EnterKeys(TIndexRef record, std::uint32_t pathHash, std::uint32_t displayPathHash,
                           bool displayDiffers, bool pathWalks, bool displayWalks)
{
    // The same entries in the same order as one AddKey for each key.
    const TDbNode* node = RecordAt(record)->Node;
    NewEntry(record, static_cast<TKeyKind>(kPathKey | (pathWalks ? 0 : kLookupSkips)), pathHash);
    if (!pathWalks)
        RecordAt(record)->Flags |= kNoPathEntry;
    if (displayDiffers)
        NewEntry(record, static_cast<TKeyKind>(kDisplayPathKey | (displayWalks ? 0 : kLookupSkips)),
                 displayPathHash);
    if (node->Kind() != TDbNode::KindPlain)
        NewEntry(record, kNameKey, HashKey(node->Name()));
    else if (!node->DisplayName().empty())
        NewEntry(record, kDisplayNameKey, HashKey(node->DisplayName()));
}

void TDbHashing::Build(TDbNode* root, TReachCache* reach)
{
    FRoot = root;
    if (!root)
        return;
    // Only this build keeps its reach: branches entered later are not told.
    struct TKeeping {
        TReachCache*& Kept;
        ~TKeeping() { Kept = nullptr; }
    } keeping{FReachKept};
    FReachKept = reach;
    IndexNode(root);
}

void TDbHashing::IndexNode(TDbNode* node)
{
    if (!node)
        return;
    // The entries are made in one walk over the nodes and join their chains
    // in a second one over the entries: the number of chains then follows
    // the entry count without a walk of its own to count them first.
    const std::size_t firstEntry = FEntries.Count();

    // The start's paths are kept whole (they are made once); every path below
    // is its parent's and one segment, and so is its hash.
    TIndexedNode* start = NewRecord(node, 0);
    const auto startRef = static_cast<TIndexRef>(FRecords.Count());
    start->Flags = kBranchStart;
    KeepDisplayName(start);
    const std::string path = node->Path();
    const std::string display = node->DisplayPath();
    const std::string_view keptPath = StoreText(path);
    FStarts.push_back({start, keptPath, display == path ? keptPath : StoreText(display), node->IsRoot()});
    // Whether a walk of the start's own paths from the root comes back to
    // it. A root's own path is no path a walk takes (its children's come
    // first); it stands for the root where no child answers to it.
    TDbNode* top = node;
    while (!top->IsRoot())
        top = top->Parent();
    const auto walksTo = [node, top](const std::string& key) {
        const TDbNode* found = top->FindRelative(key.substr(1), false);
        if (node == top)
            return found ? kWalkElsewhere : kWalkReaches;
        return found == node ? kWalkReaches : found ? kWalkElsewhere : kWalkFindsNone;
    };
    const TWalk startPathWalks = walksTo(path);
    const TWalk startDisplayWalks = display == path ? startPathWalks : walksTo(display);

    // Depth first without recursion; a node's record is made when its
    // parent is visited (the children's all at once, the last first), its
    // entries when it is visited itself, so that they come parents before
    // children, children in order. The walk keeps one frame per level, not
    // one item per child waiting: a node with a million children would
    // otherwise hold a stack of a million items, grown copy by copy.
    struct TFrame {
        // Index (over all records made) of the record of the last child;
        // child i's record is Count - 1 - i records on from it.
        std::size_t FirstRecord;
        int Count;
        int Next;
        std::uint32_t PrefixHash;
        std::uint32_t DisplayPrefixHash;
        // Some segment of the display path above the children differs.
        bool Differs;
        // How a walk of the path (display path) above the children goes.
        TWalk PathWalks;
        TWalk DisplayWalks;
        // Bytes of the display path above the children, with its "/".
        std::size_t DisplayLength;
    };
    std::vector<TFrame> frames;
    TSegmentReach reach;
    const auto visit = [&](TIndexRef ref, std::uint32_t pathHash, std::uint32_t displayPathHash,
                           bool displayDiffers, TWalk pathWalks, TWalk displayWalks, std::size_t displayLength) {
        TDbNode* current = RecordAt(ref)->Node;
        if (current->Kind() != TDbNode::KindPlain)
            FLongestDataPath = std::max(FLongestDataPath, displayLength);
        // The root's own name is no part of the paths below it.
        const bool isRoot = ref == startRef && current->IsRoot();
        const int count = current->Count();
        const std::size_t firstRecord = FRecords.Count();
        if (count > 0) {
            reach.Of(current);
            if (FReachKept)
                FReachKept->Keep(reach);
        }
        for (int i = count - 1; i >= 0; --i) {
            TIndexedNode* child = NewRecord(current->Items(i), ref);
            KeepDisplayName(child);
            child->Flags |= static_cast<std::uint8_t>(reach.At(i) << kReachShift);
        }
        EnterKeys(ref, pathHash, displayPathHash, displayDiffers, pathWalks != kWalkElsewhere,
                  displayWalks != kWalkElsewhere);
        if (count > 0)
            frames.push_back({firstRecord, count, 0,
                              HashOn(isRoot ? HashKey({}) : pathHash, "/"),
                              HashOn(isRoot ? HashKey({}) : displayPathHash, "/"),
                              !isRoot && displayDiffers,
                              isRoot ? kWalkReaches : pathWalks,
                              isRoot ? kWalkReaches : displayWalks,
                              (isRoot ? 0 : displayLength) + 1});
    };
    visit(startRef, HashKey(path), HashKey(display), display != path, startPathWalks, startDisplayWalks,
          node->IsRoot() ? 0 : display.size());
    while (!frames.empty()) {
        TFrame& frame = frames.back();
        if (frame.Next == frame.Count) {
            frames.pop_back();
            continue;
        }
        const auto ref =
            static_cast<TIndexRef>(frame.FirstRecord + static_cast<std::size_t>(frame.Count - 1 - frame.Next) + 1);
        const TIndexedNode* record = RecordAt(ref);
        ++frame.Next;
        // The frame may move once the visit stacks the next one.
        const std::uint32_t pathHash = HashOn(frame.PrefixHash, NameOf(record));
        const std::uint32_t displayPathHash = HashOn(frame.DisplayPrefixHash, DisplaySegmentOf(record));
        const bool differs = frame.Differs || record->Display != 0;
        const TWalk pathWalks =
            WalkOn(frame.PathWalks, (record->Flags & kReachByName) != 0, (record->Flags & kNoneByName) != 0);
        const TWalk displayWalks = WalkOn(frame.DisplayWalks, (record->Flags & kReachByDisplay) != 0,
                                          (record->Flags & kNoneByDisplay) != 0);
        visit(ref, pathHash, displayPathHash, differs, pathWalks, displayWalks,
              frame.DisplayLength + DisplaySegmentOf(record).size());
    }
    GrowHeads(2 * (FEntryCount + FEntries.Count() - firstEntry));
    LinkEntriesFrom(firstEntry);
}

// ---- Matching ---------------------------------------------------------------------

std::string_view TDbHashing::NameOf(const TIndexedNode* record)
{
    // A name does not change while its node is entered: a rename rebuilds
    // the index of the tree.
    return record->Node->Name();
}

std::string_view TDbHashing::DisplaySegmentOf(const TIndexedNode* record) const
{
    return record->Display ? KeptText(record->Display) : NameOf(record);
}

const TDbHashing::TBranchStart& TDbHashing::StartOf(const TIndexedNode* record) const
{
    // Branches are entered a handful of times (a tree once): the newest first.
    for (auto it = FStarts.rbegin(); it != FStarts.rend(); ++it)
        if (it->Record == record)
            return *it;
    return FStarts.front(); // not reached: every branch start is listed
}

bool TDbHashing::PathIs(const TIndexedNode* record, std::string_view key, bool display) const
{
    std::size_t end = key.size();
    for (const TIndexedNode* n = record;; n = RecordAt(n->Parent)) {
        if (n->Flags & kBranchStart) {
            const TBranchStart& start = StartOf(n);
            std::string_view whole = display ? start.DisplayPath : start.Path;
            if (n != record && start.Root)
                whole = {};
            return key.substr(0, end) == whole;
        }
        const std::string_view segment = display ? DisplaySegmentOf(n) : NameOf(n);
        if (end < segment.size() + 1)
            return false;
        const std::size_t from = end - segment.size();
        if (key[from - 1] != '/' || key.compare(from, segment.size(), segment) != 0)
            return false;
        end = from - 1;
    }
}

bool TDbHashing::EntryIs(const THashList* entry, std::string_view key, bool lookup) const
{
    const TIndexedNode* owner = RecordAt(entry->FOwner);
    switch (entry->FKind & ~kLookupSkips) {
    case kPathKey:
        return PathIs(owner, key, false);
    case kDisplayPathKey:
        // Segments that differ may still join into the path's very text: the
        // node then has one key there, its path, which comes right after
        // (unless that path answers no Lookup).
        return PathIs(owner, key, true) &&
               ((lookup && (owner->Flags & kNoPathEntry)) || !PathIs(owner, key, false));
    case kNameKey:
        return NameOf(owner) == key;
    case kDisplayNameKey:
        return DisplaySegmentOf(owner) == key;
    case kTextKey:
        return KeptText(owner->Display) == key;
    default:
        return false;
    }
}

const THashList* TDbHashing::FirstMatch(TIndexRef ref, std::string_view key, std::uint32_t hash,
                                        bool lookup) const
{
    const bool path = lookup && !key.empty() && key.front() == '/';
    for (const THashList* e; ref; ref = e->Next) {
        e = EntryAt(ref);
        if (lookup && (e->FKind & kLookupSkips))
            continue;
        if (path && (e->FKind == kNameKey || e->FKind == kDisplayNameKey))
            continue;
        if (e->FHash == hash && RecordAt(e->FOwner)->Node && EntryIs(e, key, lookup))
            return e;
    }
    return nullptr;
}

TDbNode* TDbHashing::Lookup(std::string_view key) const
{
    const std::uint32_t hash = HashKey(key);
    const THashList* e = FirstMatch(FHeads[hash & FMask], key, hash, true);
    return e ? RecordAt(e->FOwner)->Node : nullptr;
}

TDbNode* TDbHashing::FindFirst(const std::string& key)
{
    FSearchKey = key;
    FSearchHash = HashKey(key);
    FCursor = const_cast<THashList*>(FirstMatch(Head(FSearchHash), key, FSearchHash));
    return FCursor ? RecordAt(FCursor->FOwner)->Node : nullptr;
}

TDbNode* TDbHashing::FindNext()
{
    if (!FCursor)
        return nullptr;
    FCursor = const_cast<THashList*>(FirstMatch(FCursor->Next, FSearchKey, FSearchHash));
    return FCursor ? RecordAt(FCursor->FOwner)->Node : nullptr;
}

// ---- Removal ----------------------------------------------------------------------

void TDbHashing::RemoveSubtree(TDbNode* node)
{
    if (!node || FEntryCount == 0)
        return;
    MakeNodeRecords();
    std::vector<TDbNode*> stack{node};
    while (!stack.empty()) {
        TDbNode* n = stack.back();
        stack.pop_back();
        while (TIndexedNode* record = FNodeRecords.Take(n)) {
            if (FCursor && RecordAt(FCursor->FOwner) == record)
                FCursor = nullptr;
            FEntryCount -= record->Entries;
            record->Entries = 0;
            // Its entries stay in their chains, passed over from now on.
            record->Node = nullptr;
        }
        for (int i = 0; i < n->Count(); ++i)
            stack.push_back(n->Items(i));
    }
}

// ---- Records by node --------------------------------------------------------------

std::size_t TDbHashing::TNodeRecords::Home(const TDbNode* node) const
{
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(node));
    return static_cast<std::size_t>((bits >> 4) * 0x9E3779B97F4A7C15ull >> 20) & (FSlots.size() - 1);
}

void TDbHashing::TNodeRecords::Rehash(std::size_t slotCount)
{
    std::vector<TSlot> old(slotCount);
    old.swap(FSlots);
    FCount = 0;
    for (const TSlot& slot : old)
        if (slot.Node)
            Insert(slot.Node, slot.Record);
}

void TDbHashing::TNodeRecords::Reserve(std::size_t count)
{
    std::size_t slotCount = 16;
    while (slotCount < 2 * (FCount + count))
        slotCount *= 2;
    if (slotCount > FSlots.size())
        Rehash(slotCount);
}

void TDbHashing::TNodeRecords::Insert(const TDbNode* node, TIndexedNode* record)
{
    if (2 * (FCount + 1) > FSlots.size())
        Rehash(std::max<std::size_t>(16, 2 * FSlots.size()));
    const std::size_t mask = FSlots.size() - 1;
    std::size_t i = Home(node);
    while (FSlots[i].Node)
        i = (i + 1) & mask;
    FSlots[i] = {node, record};
    ++FCount;
}

TIndexedNode* TDbHashing::TNodeRecords::Take(const TDbNode* node)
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
    TIndexedNode* record = FSlots[i].Record;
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
    return record;
}

void TDbHashing::TNodeRecords::Clear()
{
    FSlots.clear();
    FCount = 0;
}
