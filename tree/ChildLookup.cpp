#include "tree/ChildLookup.h"

#include "tree/DbNode.h"

#include <cstring>
#include <functional>

TDbNode* TChildLookup::Walk(TDbNode* from, std::string_view path)
{
    // Segment by segment as FindRelative splits the path: an empty segment
    // finds a child with an empty name.
    TDbNode* node = from;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view segment =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        node = Child(node, segment);
        if (!node || slash == std::string_view::npos)
            return node;
        start = slash + 1;
    }
}

TDbNode* TChildLookup::Child(TDbNode* parent, std::string_view segment)
{
    const int count = parent->Count();
    const bool plain = parent->Kind() == TDbNode::KindPlain;
    if (count <= kComparedUpTo) {
        for (int i = 0; i < count; ++i) {
            TDbNode::CountPathWalk(1);
            TDbNode* child = parent->Items(i);
            if (child->Name() == segment)
                return child;
            if (plain && !child->DisplayName().empty() && child->DisplayName() == segment)
                return child;
        }
        return nullptr;
    }
    if (FEntered.insert(parent).second)
        Enter(parent);
    TDbNode::CountPathWalk(1);
    return SlotFor(parent, segment, HashOf(parent, segment)).Child;
}

void TChildLookup::Enter(TDbNode* parent)
{
    // In child order, each key taken by the first child that has it: the
    // earliest child that matches by either name wins, as in a walk.
    const int count = parent->Count();
    const bool plain = parent->Kind() == TDbNode::KindPlain;
    Reserve(static_cast<std::size_t>(count));
    TDbNode::CountPathWalk(static_cast<std::size_t>(count));
    const auto enter = [this, parent](TDbNode* child, std::string_view key, std::uint32_t byDisplay) {
        Reserve(1);
        const std::uint32_t hash = HashOf(parent, key);
        TSlot& slot = SlotFor(parent, key, hash);
        if (slot.Parent)
            return; // an earlier child has the key
        slot = TSlot{parent, child, hash, byDisplay};
        ++FUsed;
    };
    for (int i = 0; i < count; ++i) {
        TDbNode* child = parent->Items(i);
        enter(child, child->Name(), 0);
        if (plain && !child->DisplayName().empty())
            enter(child, child->DisplayName(), 1);
    }
}

std::uint32_t TChildLookup::HashOf(const TDbNode* parent, std::string_view segment)
{
    // The text's hash and the parent's address, mixed so that the high bits
    // of the product, which are taken, depend on all of them.
    const std::uint64_t mixed =
        (std::hash<std::string_view>()(segment) ^ reinterpret_cast<std::uintptr_t>(parent)) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::uint32_t>(mixed >> 32);
}

std::string_view TChildLookup::KeyOf(const TSlot& slot)
{
    return slot.ByDisplay ? std::string_view(slot.Child->DisplayName()) : std::string_view(slot.Child->Name());
}

TChildLookup::TSlot& TChildLookup::SlotFor(const TDbNode* parent, std::string_view segment, std::uint32_t hash)
{
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        TSlot& slot = FSlots[i];
        if (!slot.Parent || (slot.Hash == hash && slot.Parent == parent && KeyOf(slot) == segment))
            return slot;
    }
}

void TChildLookup::Reserve(std::size_t count)
{
    std::size_t size = FSlots.empty() ? 64 : FSlots.size();
    while ((FUsed + count) * 2 > size)
        size *= 2;
    if (size == FSlots.size())
        return;
    std::vector<TSlot> old(size);
    old.swap(FSlots);
    const std::size_t mask = size - 1;
    for (const TSlot& slot : old) {
        if (!slot.Parent)
            continue;
        std::size_t i = slot.Hash & mask;
        while (FSlots[i].Parent)
            i = (i + 1) & mask;
        FSlots[i] = slot;
    }
}

void TChildLookup::Clear()
{
    // Trees change often while nothing is entered: an empty lookup is left
    // as it is rather than swept.
    if (FEntered.empty())
        return;
    std::vector<TSlot>().swap(FSlots);
    FUsed = 0;
    FEntered.clear();
}

// ---- Reach of a node's children ---------------------------------------------

const TDbNode* TSegmentReach::FirstMatch(const TDbNode* parent, std::string_view segment)
{
    const bool plain = parent->Kind() == TDbNode::KindPlain;
    for (int i = 0; i < parent->Count(); ++i) {
        const TDbNode* child = const_cast<TDbNode*>(parent)->Items(i);
        if (child->Name() == segment || (plain && !child->DisplayName().empty() && child->DisplayName() == segment))
            return child;
    }
    return nullptr;
}

namespace {

// A hash of the text, eight bytes at a time, that also tells whether the
// text holds "/": the reach of every child of every node of a tree is
// worked out at each index build and save, one text after the other.
std::uint32_t TextHash(std::string_view text, bool& slash)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    constexpr std::uint64_t kSlashes = kOnes * '/';
    std::uint64_t hash = text.size() * 0x9E3779B97F4A7C15ull;
    std::uint64_t found = 0;
    const char* p = text.data();
    std::size_t left = text.size();
    const auto mix = [&](std::uint64_t word, std::uint64_t valid) {
        const std::uint64_t x = word ^ kSlashes;
        // A zero byte of x (a "/" in the word) sets its high bit here; only
        // bytes of the text count.
        found |= (x - kOnes) & ~x & kHighs & valid;
        hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
        hash ^= hash >> 32;
    };
    for (; left >= 8; p += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        mix(word, ~0ull);
    }
    if (left > 0) {
        // The last bytes as one word: read with the bytes before them when
        // the text is long enough (no call for a copy of a few bytes).
        std::uint64_t word = 0;
        if (text.size() >= 8) {
            std::memcpy(&word, p + left - 8, 8);
            word >>= 8 * (8 - left);
        } else {
            for (std::size_t k = 0; k < left; ++k)
                word |= std::uint64_t{static_cast<unsigned char>(p[k])} << (8 * k);
        }
        mix(word, (1ull << (8 * left)) - 1);
    }
    slash = slash || found != 0;
    // Every bit of the text reaches the low bits, which pick the slot.
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 33;
    return static_cast<std::uint32_t>(hash);
}

} // namespace

void TSegmentReach::Of(const TDbNode* parent)
{
    FParent = parent;
    if (!OfPlainTexts(parent))
        OfSlashedTexts(parent);
}

bool TSegmentReach::OfPlainTexts(const TDbNode* parent)
{
    auto* node = const_cast<TDbNode*>(parent);
    const auto count = static_cast<std::size_t>(node->Count());
    const bool plain = node->Kind() == TDbNode::KindPlain;
    FChildren.resize(count);
    FReach.resize(count);
    // Room for a name and a display name of every child, at most half full:
    // the texts are entered as they are hashed, in one pass.
    std::size_t slotCount = 16;
    while (slotCount < 4 * count)
        slotCount *= 2;
    FWalks.assign(slotCount, 0);
    std::uint64_t* const walks = FWalks.data();
    const std::size_t mask = slotCount - 1;
    // The first child that walks by the text; with `enter`, child `i` (by its
    // display name when `byDisplay`) becomes it when there is none, else -1.
    const auto walkFirst = [&](std::string_view text, std::uint32_t hash, std::size_t i, bool byDisplay,
                               bool enter) __attribute__((always_inline)) -> std::ptrdiff_t {
        for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
            const std::uint64_t slot = walks[s];
            if (slot == 0) {
                if (!enter)
                    return -1;
                walks[s] = std::uint64_t{hash} << 32 | ((i << 1 | (byDisplay ? 1 : 0)) + 1);
                return static_cast<std::ptrdiff_t>(i);
            }
            if (static_cast<std::uint32_t>(slot >> 32) != hash)
                continue;
            const std::uint32_t held = static_cast<std::uint32_t>(slot) - 1;
            const TDbNode* other = FChildren[held >> 1];
            if (((held & 1) ? std::string_view(other->DisplayName()) : std::string_view(other->Name())) == text)
                return static_cast<std::ptrdiff_t>(held >> 1);
        }
    };
    // Below a plain node a walk step takes the first child whose name or
    // display name is the segment: child by child, each text the first time
    // it is met belongs to that child. Below a variable or table only names
    // lead somewhere, and a later sibling's name may take a display name.
    bool slashes = false;
    bool displays = false;
    for (std::size_t i = 0; i < count; ++i) {
        const TDbNode* child = node->Items(static_cast<int>(i));
        FChildren[i] = child;
        const bool byName =
            walkFirst(child->Name(), TextHash(child->Name(), slashes), i, false, true) == static_cast<std::ptrdiff_t>(i);
        std::uint8_t reach = byName ? kByName : 0;
        const std::string& display = child->DisplayName();
        if (display.empty()) {
            if (byName)
                reach |= kByDisplay;
        } else if (!plain) {
            displays = true;
        } else if (walkFirst(display, TextHash(display, slashes), i, true, true) == static_cast<std::ptrdiff_t>(i)) {
            reach |= kByDisplay;
        }
        FReach[i] = reach;
        // A text with "/" is split by a walk: what was entered says nothing
        // of where it goes.
        if (slashes) {
            FSlashes = true;
            return false;
        }
    }
    if (displays) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::string& display = FChildren[i]->DisplayName();
            if (display.empty())
                continue;
            const std::ptrdiff_t first = walkFirst(display, TextHash(display, slashes), i, true, false);
            if (slashes) {
                FSlashes = true;
                return false;
            }
            FReach[i] |= first < 0                                      ? kDisplayFindsNone
                         : first == static_cast<std::ptrdiff_t>(i) ? kByDisplay
                                                                    : 0;
        }
    }
    FSlashes = false;
    // A large table is not kept for the many small lists that may follow.
    if (slotCount > 4096)
        std::vector<std::uint64_t>().swap(FWalks);
    return true;
}

void TSegmentReach::OfSlashedTexts(const TDbNode* parent)
{
    auto* node = const_cast<TDbNode*>(parent);
    const int count = node->Count();
    const bool plain = node->Kind() == TDbNode::KindPlain;
    FReach.assign(static_cast<std::size_t>(count), 0);
    FSlotOf.resize(2 * static_cast<std::size_t>(count));
    // Every name and display name of the children, once each, in a table
    // of slots kept from call to call (no block of memory for each text).
    std::size_t texts = static_cast<std::size_t>(count);
    for (int i = 0; i < count; ++i)
        if (!node->Items(i)->DisplayName().empty())
            ++texts;
    std::size_t slotCount = 16;
    while (slotCount < 2 * texts)
        slotCount *= 2;
    FTexts.assign(slotCount, TText());
    const std::size_t mask = slotCount - 1;
    const auto textOf = [node](const TText& t) -> std::string_view {
        const TDbNode* child = node->Items(t.Child);
        return t.ByDisplay ? std::string_view(child->DisplayName()) : std::string_view(child->Name());
    };
    bool slashes = false;
    const auto find = [&](std::string_view text) -> std::uint32_t {
        const std::uint32_t hash = TextHash(text, slashes);
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            TText& t = FTexts[i];
            if (t.Child < 0 || (t.Hash == hash && textOf(t) == text)) {
                t.Hash = hash;
                return static_cast<std::uint32_t>(i);
            }
        }
    };
    // A walk step takes the first child whose name, or (below a plain node)
    // display name, is the segment.
    const auto enter = [&](int i, std::string_view text, bool byDisplay, bool walks) {
        const std::uint32_t slot = find(text);
        TText& t = FTexts[slot];
        if (t.Child < 0) {
            t.Child = i;
            t.ByDisplay = byDisplay;
        }
        if (walks && t.WalkFirst < 0)
            t.WalkFirst = i;
        if (t.LastChild != i) {
            ++t.Children;
            t.LastChild = i;
        }
        return slot;
    };
    for (int i = 0; i < count; ++i) {
        const TDbNode* child = node->Items(i);
        const std::string& name = child->Name();
        const std::string& display = child->DisplayName();
        const std::uint32_t nameSlot = enter(i, name, false, true);
        FSlotOf[2 * static_cast<std::size_t>(i)] = nameSlot;
        FSlotOf[2 * static_cast<std::size_t>(i) + 1] = display.empty() ? nameSlot : enter(i, display, true, plain);
    }
    // Whether a walk by the text ends with no child: its first segment
    // finds none.
    const auto findsNone = [&](std::string_view text) {
        const TText& t = FTexts[find(text.substr(0, text.find('/')))];
        return t.Child < 0 || t.WalkFirst < 0;
    };
    // Whether the text leads back to child i: a walk takes it there, or,
    // for a text holding "/" (which a walk splits, finding nothing), the
    // index does: no other child has that text.
    const auto leads = [&](int i, std::string_view text, std::uint32_t slot) {
        const TText& t = FTexts[slot];
        if (text.find('/') == std::string_view::npos)
            return t.WalkFirst == i;
        return findsNone(text) && t.Children == 1;
    };
    for (int i = 0; i < count; ++i) {
        const std::uint32_t nameSlot = FSlotOf[2 * static_cast<std::size_t>(i)];
        const std::uint32_t displaySlot = FSlotOf[2 * static_cast<std::size_t>(i) + 1];
        std::uint8_t reach = 0;
        if (!slashes) {
            // Each text was entered whole: its own slot tells where a walk
            // by it goes.
            if (FTexts[nameSlot].WalkFirst == i)
                reach |= kByName;
            if (FTexts[nameSlot].WalkFirst < 0)
                reach |= kNameFindsNone;
            if (FTexts[displaySlot].WalkFirst == i)
                reach |= kByDisplay;
            if (FTexts[displaySlot].WalkFirst < 0)
                reach |= kDisplayFindsNone;
        } else {
            const TDbNode* child = node->Items(i);
            if (leads(i, child->Name(), nameSlot))
                reach |= kByName;
            if (findsNone(child->Name()))
                reach |= kNameFindsNone;
            const std::string_view display = DisplaySegment(child);
            if (leads(i, display, displaySlot))
                reach |= kByDisplay;
            if (findsNone(display))
                reach |= kDisplayFindsNone;
        }
        FReach[static_cast<std::size_t>(i)] = reach;
    }
    FSlashes = slashes;
    // A large table is not kept for the many small lists that may follow.
    if (slotCount > 2048)
        std::vector<TText>().swap(FTexts);
}

bool TSegmentReach::From(const TReachCache& cache, const TDbNode* parent)
{
    const TReachCache::TSlot* slot = cache.Find(parent);
    const int count = const_cast<TDbNode*>(parent)->Count();
    if (!slot || slot->Count != count)
        return false;
    FParent = parent;
    const std::uint8_t* bytes = cache.FBytes.data() + slot->Offset;
    FReach.assign(bytes, bytes + count);
    FSlashes = slot->Slashes;
    return true;
}

bool TSegmentReach::SlashedSegment(std::uint8_t reach, const TDbNode* child, std::string_view& segment) const
{
    const std::string_view display = DisplaySegment(child);
    const std::string_view name = child->Name();
    const bool byDisplay = (reach & kByDisplay) != 0;
    const bool byName = (reach & kByName) != 0;
    if (byDisplay && display.find('/') == std::string_view::npos)
        segment = display;
    else if (byName && name.find('/') == std::string_view::npos)
        segment = name;
    else if (byDisplay)
        segment = display;
    else if (byName)
        segment = name;
    else {
        segment = display;
        return false;
    }
    return true;
}

// ---- Reach kept from an index build -----------------------------------------

std::size_t TReachCache::Home(const TDbNode* parent, std::size_t mask)
{
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(parent) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

void TReachCache::Keep(const TSegmentReach& reach)
{
    const TDbNode* parent = reach.FParent;
    const auto count = static_cast<std::int32_t>(reach.FReach.size());
    if (!parent || FBytes.size() + reach.FReach.size() > UINT32_MAX)
        return;
    if ((FUsed + 1) * 2 > FSlots.size()) {
        std::vector<TSlot> old(FSlots.empty() ? 64 : 2 * FSlots.size());
        old.swap(FSlots);
        const std::size_t mask = FSlots.size() - 1;
        for (const TSlot& s : old) {
            if (!s.Parent)
                continue;
            std::size_t i = Home(s.Parent, mask);
            while (FSlots[i].Parent)
                i = (i + 1) & mask;
            FSlots[i] = s;
        }
    }
    const std::size_t mask = FSlots.size() - 1;
    std::size_t i = Home(parent, mask);
    while (FSlots[i].Parent && FSlots[i].Parent != parent)
        i = (i + 1) & mask;
    TSlot& slot = FSlots[i];
    if (!slot.Parent)
        ++FUsed;
    // A parent entered again (a branch indexed twice) takes its latest reach.
    slot = TSlot{parent, static_cast<std::uint32_t>(FBytes.size()), count, reach.FSlashes};
    FBytes.insert(FBytes.end(), reach.FReach.begin(), reach.FReach.end());
}

const TReachCache::TSlot* TReachCache::Find(const TDbNode* parent) const
{
    if (FUsed == 0)
        return nullptr;
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t i = Home(parent, mask);; i = (i + 1) & mask) {
        const TSlot& slot = FSlots[i];
        if (!slot.Parent)
            return nullptr;
        if (slot.Parent == parent)
            return &slot;
    }
}

void TReachCache::Drop()
{
    std::vector<TSlot>().swap(FSlots);
    std::vector<std::uint8_t>().swap(FBytes);
    FUsed = 0;
}
