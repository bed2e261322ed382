// The node pool: nodes of every kind and size keep their bytes in its slots,
// the memory of a freed tree goes back, threads make and free nodes at once,
// and a large tree costs a few heap blocks, not one for each node.
#include "tree/NodePool.h"

#include "tree/BulkMemory.h"
#include "tree/DbNode.h"
#include "tree/DbTable.h"
#include "tree/DbTree.h"
#include "tree/DbTreeDocument.h"
#include "tree/DbVar.h"
#include "tree/Stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KESTRUNE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRUNE_TEST_ASAN 1
#endif
#endif

#ifdef KESTRUNE_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

namespace {

std::size_t LiveSlots()
{
    return nodepool::Figures().LiveSlots;
}

// A node kind of a size of its own, filled with its mark, so that a slot
// shared with another node or with the pool's own bookkeeping shows.
template <std::size_t Extra>
class TPaddedNode : public TDbNode {
public:
    explicit TPaddedNode(unsigned char mark) : TDbNode("P" + std::to_string(Extra)), FMark(mark)
    {
        std::memset(FPad, mark, Extra);
    }
    bool Intact() const
    {
        return std::all_of(FPad, FPad + Extra, [this](unsigned char c) { return c == FMark; });
    }

private:
    unsigned char FMark;
    unsigned char FPad[Extra];
};

// A node kind that needs 16-byte alignment.
class TAlignedNode : public TDbNode {
public:
    TAlignedNode() : TDbNode("A") {}
    alignas(16) long double Value = 1.5L;
};

// One node kind of the table: how to make one with a mark and how to tell
// that it kept its bytes.
struct TKind {
    const char* Name;
    std::size_t Size;
    std::function<TDbNode*(unsigned char)> Make;
    std::function<bool(const TDbNode*, unsigned char)> Intact;
};

template <std::size_t Extra>
TKind Padded(const char* name)
{
    return {name, sizeof(TPaddedNode<Extra>), [](unsigned char mark) { return new TPaddedNode<Extra>(mark); },
            [](const TDbNode* node, unsigned char) {
                return static_cast<const TPaddedNode<Extra>*>(node)->Intact();
            }};
}

const std::vector<TKind>& Kinds()
{
    const auto valueIs = [](const TDbNode* node, unsigned char mark) {
        return node->Value() == std::string(40, static_cast<char>('a' + mark % 26));
    };
    const auto withValue = [](TDbNode* node, unsigned char mark) {
        node->SetValue(std::string(40, static_cast<char>('a' + mark % 26)));
        return node;
    };
    static const std::vector<TKind> kinds = {
        {"plain", sizeof(TDbNode), [=](unsigned char m) { return withValue(new TDbNode("N"), m); }, valueIs},
        {"variable", sizeof(TDbVar), [=](unsigned char m) { return withValue(new TDbVar("V"), m); }, valueIs},
        {"table", sizeof(TDbTable), [=](unsigned char m) { return withValue(new TDbTable("T"), m); }, valueIs},
        {"tree", sizeof(TDbTree), [=](unsigned char m) { return withValue(new TDbTree("R", 16), m); }, valueIs},
        {"document", sizeof(TDbTreeDocument),
         [=](unsigned char m) { return withValue(new TDbTreeDocument("D", 16), m); }, valueIs},
        {"aligned", sizeof(TAlignedNode), [](unsigned char) { return new TAlignedNode; },
         [](const TDbNode* node, unsigned char) {
             const auto* aligned = static_cast<const TAlignedNode*>(node);
             return reinterpret_cast<std::uintptr_t>(&aligned->Value) % 16 == 0 && aligned->Value == 1.5L;
         }},
        Padded<1>("padded 1"),
        Padded<9>("padded 9"),
        Padded<100>("padded 100"),
        Padded<nodepool::kLargestSlot - sizeof(TDbNode) - 8>("padded to the largest slot"),
        Padded<nodepool::kLargestSlot>("larger than a slot"),
    };
    return kinds;
}

TEST(NodePool, EveryKindOfNodeKeepsItsBytesInItsSlot)
{
    const std::size_t before = LiveSlots();
    std::size_t pooled = 0;
    {
        TDbNode root("ROOT");
        std::vector<std::pair<const TKind*, unsigned char>> made;
        // The kinds made in turn, so that neighbouring slots and chunks of
        // every size are in use at once.
        const auto makeRound = [&](int rounds) {
            for (int r = 0; r < rounds; ++r)
                for (const TKind& kind : Kinds()) {
                    const auto mark = static_cast<unsigned char>(made.size() * 7 + 1);
                    root.Add(kind.Make(mark));
                    made.emplace_back(&kind, mark);
                }
        };
        const auto allIntact = [&] {
            for (int i = 0; i < root.Count(); ++i)
                if (!made[static_cast<std::size_t>(i)].first->Intact(root.Items(i), made[static_cast<std::size_t>(i)].second)) {
                    ADD_FAILURE() << made[static_cast<std::size_t>(i)].first->Name << " #" << i << " lost its bytes";
                    return false;
                }
            return true;
        };
        makeRound(700);
        for (const TKind& kind : Kinds())
            if (kind.Size <= nodepool::kLargestSlot)
                pooled += 700;
        EXPECT_EQ(LiveSlots(), before + pooled);
        EXPECT_TRUE(allIntact());

        // Every other node freed, then as many made again into the slots.
        // Asked child by child, in order.
        std::size_t asked = 0;
        root.DeleteChildren([&](const TDbNode&) { return asked++ % 2 == 1; });
        std::vector<std::pair<const TKind*, unsigned char>> kept;
        for (std::size_t i = 0; i < made.size(); i += 2)
            kept.push_back(made[i]);
        made = kept;
        makeRound(350);
        EXPECT_TRUE(allIntact());
    }
    EXPECT_EQ(LiveSlots(), before);
}

TEST(NodePool, AFreedLargeTreeGivesItsMemoryBackAndTheNextReusesIt)
{
    constexpr int kNodes = 300000;
    const nodepool::TFigures before = nodepool::Figures();
    std::size_t heldAfterFirst = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto root = std::make_unique<TDbNode>("ROOT");
        for (int i = 0; i < kNodes; ++i) {
            TDbNode* node = root->AddNode("N");
            if (i % 100 == 0)
                node->Add(new TDbVar("V"));
        }
        const nodepool::TFigures full = nodepool::Figures();
        EXPECT_GE(full.HeldBytes, before.HeldBytes + kNodes * sizeof(TDbNode));
        // No more than a few percent on top of the nodes themselves.
        EXPECT_LE(full.HeldBytes, before.HeldBytes + (kNodes + kNodes / 50) * sizeof(TDbNode) +
                                      (kNodes / 100) * sizeof(TDbVar) + (std::size_t{1} << 20));
        // A tree made again takes the memory the last one gave back.
        if (round == 0)
            heldAfterFirst = full.HeldBytes;
        else
            EXPECT_LE(full.HeldBytes, heldAfterFirst);
        root.reset();
        const nodepool::TFigures freed = nodepool::Figures();
        EXPECT_EQ(freed.LiveSlots, before.LiveSlots);
        // An empty chunk of each size in use is kept, and the bulk blocks
        // they were cut from.
        EXPECT_LE(freed.HeldBytes, before.HeldBytes + (std::size_t{256} << 10));
        EXPECT_LE(freed.BulkBytes, before.BulkBytes + 2 * kBulkBlockMinimum);
    }
}

TEST(NodePool, FreedSlotsAreReusedSoMemoryStaysFlatOverRounds)
{
    // A chunk that was full when a slot of it was freed must take nodes
    // again: otherwise every slot freed from a full chunk is lost while a
    // node of that chunk lives on, and the memory grows with every document
    // opened and closed (found only at exit by a leak check, if at all).
    // Measured by the chunks the pool holds, with no help from a leak check.
    constexpr int kNodes = 5000;
    constexpr int kRounds = 40;
    constexpr std::size_t kChunk = std::size_t{64} << 10;
    struct TPattern {
        const char* What;
        // One round; `kept` holds the nodes that outlive it. Returns the
        // bytes the pool held at the round's peak.
        std::function<std::size_t(std::vector<std::unique_ptr<TDbNode>>& kept)> Round;
    };
    const TPattern patterns[] = {
        {"a document opened and closed while a node made meanwhile stays",
         [](std::vector<std::unique_ptr<TDbNode>>& kept) {
             auto document = std::make_unique<TDbNode>("DOCUMENT");
             for (int i = 0; i < kNodes; ++i) {
                 document->AddNode("N");
                 if (i == kNodes / 2)
                     kept.push_back(std::make_unique<TDbNode>("KEPT"));
             }
             return nodepool::Figures().HeldBytes;
         }},
        {"every other node freed, then as many made again",
         [](std::vector<std::unique_ptr<TDbNode>>& kept) {
             if (kept.empty()) {
                 kept.push_back(std::make_unique<TDbNode>("TREE"));
                 for (int i = 0; i < kNodes; ++i)
                     kept.back()->AddNode("N");
             }
             TDbNode& tree = *kept.back();
             std::size_t asked = 0;
             tree.DeleteChildren([&](const TDbNode&) { return asked++ % 2 == 0; });
             while (tree.Count() < kNodes)
                 tree.AddNode("N");
             return nodepool::Figures().HeldBytes;
         }},
    };
    for (const TPattern& pattern : patterns) {
        SCOPED_TRACE(pattern.What);
        const std::size_t before = LiveSlots();
        std::vector<std::unique_ptr<TDbNode>> kept;
        const std::size_t first = pattern.Round(kept);
        std::size_t last = first;
        for (int round = 1; round < kRounds; ++round)
            last = pattern.Round(kept);
        // A chunk or two of slack, not one for each round.
        EXPECT_LE(last, first + 2 * kChunk);
        kept.clear();
        EXPECT_EQ(LiveSlots(), before);
    }
}

TEST(NodePool, ThreadsMakeAndFreeTreesAtOnceAndFreeEachOthersNodes)
{
    constexpr int kRounds = 30;
    constexpr int kNodes = 3000;
    const std::size_t before = LiveSlots();
    // Trees made on one thread and freed on the other.
    std::mutex lock;
    std::condition_variable handed;
    std::vector<std::unique_ptr<TDbNode>> passed;
    bool done = false;
    std::atomic<int> broken{0};

    const auto makeTree = [&](unsigned char seed) {
        auto root = std::make_unique<TDbNode>("ROOT");
        for (int i = 0; i < kNodes; ++i) {
            const TKind& kind = Kinds()[static_cast<std::size_t>(i) % Kinds().size()];
            root->Add(kind.Make(static_cast<unsigned char>(seed + i)));
        }
        return root;
    };
    const auto check = [&](const TDbNode& root, unsigned char seed) {
        for (int i = 0; i < root.Count(); ++i) {
            const TKind& kind = Kinds()[static_cast<std::size_t>(i) % Kinds().size()];
            if (!kind.Intact(root.Items(i), static_cast<unsigned char>(seed + i)))
                ++broken;
        }
    };
    std::thread maker([&] {
        for (int round = 0; round < kRounds; ++round) {
            auto own = makeTree(3);
            auto given = makeTree(5);
            check(*own, 3);
            own.reset();
            const std::lock_guard<std::mutex> guard(lock);
            passed.push_back(std::move(given));
            handed.notify_one();
        }
        const std::lock_guard<std::mutex> guard(lock);
        done = true;
        handed.notify_one();
    });
    int freedHere = 0;
    for (;;) {
        auto own = makeTree(11);
        std::vector<std::unique_ptr<TDbNode>> taken;
        bool finished = false;
        {
            std::unique_lock<std::mutex> guard(lock);
            handed.wait(guard, [&] { return done || !passed.empty(); });
            taken.swap(passed);
            finished = done;
        }
        for (auto& tree : taken) {
            check(*tree, 5);
            tree.reset();
            ++freedHere;
        }
        check(*own, 11);
        if (finished)
            break;
    }
    maker.join();
    EXPECT_EQ(freedHere, kRounds);
    EXPECT_EQ(broken.load(), 0);
    EXPECT_EQ(LiveSlots(), before);
}

// ---- Heap blocks of a large load ----

#ifdef KESTRUNE_TEST_ASAN
std::atomic<bool> gCounting{false};
std::atomic<std::size_t> gHeapBlocks{0};

void CountBlock(const volatile void*, std::size_t)
{
    if (gCounting.load(std::memory_order_relaxed))
        gHeapBlocks.fetch_add(1, std::memory_order_relaxed);
}

void CountNothing(const volatile void*) {}
#endif

// The heap blocks made by run (under the address sanitizer) or else the
// bytes the heap has handed out more after it than before.
std::size_t HeapUse(const std::function<void()>& run)
{
#ifdef KESTRUNE_TEST_ASAN
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(CountBlock, CountNothing) != 0;
    EXPECT_TRUE(installed);
    gHeapBlocks = 0;
    gCounting = true;
    run();
    gCounting = false;
    return gHeapBlocks.load();
#else
    const std::size_t before = mallinfo2().uordblks;
    run();
    const std::size_t after = mallinfo2().uordblks;
    return after > before ? after - before : 0;
#endif
}

TEST(NodePool, ALargeLoadCostsNoHeapBlockForEachNode)
{
    constexpr int kSiblings = 100000;
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ROOT><LEVEL>";
    for (int i = 0; i < kSiblings; ++i)
        text += "<N" + std::to_string(i) + "></>";
    text += "</LEVEL></ROOT>";
    TMemoryStream stream;
    stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));

    TDbTree tree("ROOT", 1024);
    // Read and entered in the index, as a loader does.
    const std::size_t use = HeapUse([&] {
        tree.ReindexSize(0);
        tree.LoadFromStream(stream, true);
        tree.Reindex();
    });
    ASSERT_NE(tree.HashIndex(), nullptr);
    TDbNode* level = tree.Items(0);
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->Count(), kSiblings);
    // One heap block for each node (and more for its index entries) was
    // the cost; a node costs a share of a block now.
#ifdef KESTRUNE_TEST_ASAN
    EXPECT_LT(use, std::size_t{kSiblings} / 20);
#else
    EXPECT_LT(use, std::size_t{kSiblings} * 80);
#endif
    // The index finds the nodes it entered in its later, larger blocks, and
    // drops the one that leaves.
    for (const int i : {0, 65535, 65536, 70000, kSiblings - 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tree.HashIndex()->Lookup("/LEVEL/N" + std::to_string(i)), level->Items(i));
    }
    level->Items(70000)->Delete();
    EXPECT_EQ(tree.HashIndex()->Lookup("/LEVEL/N70000"), nullptr);
    EXPECT_EQ(tree.HashIndex()->Lookup("/LEVEL/N70001"), level->Items(70000));
}

#ifdef KESTRUNE_TEST_ASAN
// A slot given back is poisoned until it is handed out again. (A call on a
// freed node may be stopped first by the check of its type.)
TEST(NodePoolDeathTest, AFreedNodeIsStillCaughtWhenReadOrFreedAgain)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto* node = new TDbNode("GONE");
            delete node;
            volatile char byte = reinterpret_cast<const volatile char*>(node)[sizeof(TDbNode) / 2];
            (void)byte;
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            auto* node = new TDbVar("TWICE");
            delete node;
            delete node;
        },
        "use-after-poison|invalid vptr");
}
#endif

} // namespace
