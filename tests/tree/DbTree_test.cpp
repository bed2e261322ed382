#include "tree/DbTree.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <utility>
#include <vector>

namespace {

// Stands in for a variable or a table: only the kind matters to the index.
class TKindNode : public TDbNode {
public:
    TKindNode(const std::string& name, std::uint8_t kind) : TDbNode(name, kind) {}
    TDbNode* Clone() const override { return new TKindNode(Name(), Kind()); }
};

TDbNode* AddVar(TDbNode* parent, const std::string& name)
{
    return parent->Add(new TKindNode(name, TDbNode::KindVar));
}

// A plain node with a "NAME" child giving it a display name.
TDbNode* AddNamed(TDbNode* parent, const std::string& tag, const std::string& displayName)
{
    TDbNode* node = parent->AddNode(tag);
    node->AddNode("NAME", displayName);
    return node;
}

std::vector<TDbNode*> AllFound(TDbTree& tree, const std::string& key)
{
    std::vector<TDbNode*> found;
    for (TDbNode* n = tree.FindFirst(key); n; n = tree.FindNext())
        found.push_back(n);
    return found;
}

// /DATA/MONITORING with a variable Speed, /DATA/CALIBRATION (display name
// "Calibration") with a variable Speed and a table MAP holding Speed.
class DbTreeIndex : public ::testing::Test {
protected:
    TDbTree tree{"ECU", 64};
    TDbNode* data = nullptr;
    TDbNode* monitoring = nullptr;
    TDbNode* calibration = nullptr;
    TDbNode* monSpeed = nullptr;
    TDbNode* calSpeed = nullptr;
    TDbNode* map = nullptr;
    TDbNode* mapSpeed = nullptr;

    void SetUp() override
    {
        data = tree.AddNode("DATA");
        monitoring = data->AddNode("MONITORING");
        monSpeed = AddVar(monitoring, "Speed");
        calibration = AddNamed(data, "CALIBRATION", "Calibration");
        calSpeed = AddVar(calibration, "Speed");
        map = calibration->Add(new TKindNode("MAP", TDbNode::KindTable));
        mapSpeed = AddVar(map, "Speed");
        tree.Reindex();
    }
};

} // namespace

TEST(DbHashing, Djb2OverBytesModuloSize)
{
    EXPECT_EQ(TDbHashing::HashKey(""), 5381u);
    EXPECT_EQ(TDbHashing::HashKey("a"), 5381u * 33u + 97u);
    // Bytes count unsigned, and the sum wraps in 32 bits.
    EXPECT_EQ(TDbHashing::HashKey("\xB0"), 5381u * 33u + 0xB0u);
    std::uint32_t h = 5381;
    for (char c : std::string(40, 'z'))
        h = h * 33u + static_cast<unsigned char>(c);
    EXPECT_EQ(TDbHashing::HashKey(std::string(40, 'z')), h);
    TDbHashing index(1024);
    EXPECT_EQ(index.Hash("a"), static_cast<int>((5381u * 33u + 97u) % 1024u));
}

TEST(DbHashing, EqualKeysKeepTheirOrderWhenALargeTreeJoinsASmallIndex)
{
    // Keys entered one by one into an index of 4 buckets, then a branch of
    // thousands of nodes, for which the index spreads its chains: the keys
    // entered first are still found, newest first, and can still be dropped.
    TDbHashing index(4);
    TDbNode first("K"), second("K"), third("K"), other("L");
    index.AddKey(&first, "K");
    index.AddKey(&other, "L");
    index.AddKey(&second, "K");
    index.AddKey(&third, "K");
    index.AddKey(&second, "Second");
    TDbNode branch("BRANCH");
    for (int i = 0; i < 3000; ++i)
        AddVar(&branch, i % 2 ? "K" : "N" + std::to_string(i));
    index.IndexNode(&branch);
    EXPECT_EQ(index.Size(), 4);
    // Each variable by its path and its name, the branch by its path.
    EXPECT_EQ(index.EntryCount(), 5u + 1u + 2u * 3000u);

    // The branch's own "K" children come last in the chain's order of entry:
    // they are found first, the last of them first.
    std::vector<TDbNode*> found;
    for (TDbNode* n = index.FindFirst("K"); n; n = index.FindNext())
        found.push_back(n);
    ASSERT_EQ(found.size(), 1500u + 3u);
    EXPECT_EQ(found.front(), branch.Items(2999));
    EXPECT_EQ(found[1499], branch.Items(1));
    EXPECT_EQ(std::vector<TDbNode*>(found.end() - 3, found.end()), (std::vector<TDbNode*>{&third, &second, &first}));
    EXPECT_EQ(index.Lookup("L"), &other);
    EXPECT_EQ(index.Lookup("/N2998"), branch.Items(2998)); // below a root, without its name

    index.RemoveSubtree(&second);
    index.RemoveSubtree(&other);
    EXPECT_EQ(index.Lookup("Second"), nullptr);
    EXPECT_EQ(index.Lookup("L"), nullptr);
    found.clear();
    for (TDbNode* n = index.FindFirst("K"); n; n = index.FindNext())
        found.push_back(n);
    ASSERT_EQ(found.size(), 1500u + 2u);
    EXPECT_EQ(std::vector<TDbNode*>(found.end() - 2, found.end()), (std::vector<TDbNode*>{&third, &first}));
    EXPECT_EQ(index.EntryCount(), 6006u - 3u);
}

TEST(DbHashing, NodesEnteredAfterARemovalAreRemovedToo)
{
    // The entries of each node are listed at the first removal: what is
    // entered after it is listed as it comes, and a node removed twice or
    // never entered changes nothing.
    TDbNode root("ROOT");
    TDbNode* a = AddVar(&root, "A");
    TDbNode* b = AddVar(&root, "B");
    TDbHashing index(16);
    index.Build(&root);
    const std::size_t entered = index.EntryCount();
    index.RemoveSubtree(a);
    EXPECT_EQ(index.Lookup("A"), nullptr);
    EXPECT_EQ(index.EntryCount(), entered - 2);

    TDbNode late("LATE");
    TDbNode* c = AddVar(&late, "C");
    index.IndexNode(&late);
    index.AddKey(b, "Other name");
    EXPECT_EQ(index.Lookup("C"), c);
    index.RemoveSubtree(&late);
    index.RemoveSubtree(b);
    index.RemoveSubtree(a);
    TDbNode stranger("STRANGER");
    index.RemoveSubtree(&stranger);
    for (const std::string& key : {std::string("C"), std::string("/C"), late.Path(), std::string("B"),
                                   std::string("/B"), std::string("Other name")})
        EXPECT_EQ(index.Lookup(key), nullptr) << key;
    EXPECT_EQ(index.Lookup(root.Path()), &root);
    EXPECT_EQ(index.EntryCount(), entered - 4);
}

namespace {

// The entries a tree's walk should make, one AddKey each, parents before
// children: the path, the display path where it differs, and the name of a
// variable or table or the display name of a plain node.
void AddKeysOneByOne(TDbHashing& index, TDbNode* node)
{
    const std::string path = node->Path();
    const std::string display = node->DisplayPath();
    index.AddKey(node, path);
    if (display != path)
        index.AddKey(node, display);
    if (node->Kind() != TDbNode::KindPlain)
        index.AddKey(node, node->Name());
    else if (!node->DisplayName().empty())
        index.AddKey(node, node->DisplayName());
    for (int i = 0; i < node->Count(); ++i)
        AddKeysOneByOne(index, node->Items(i));
}

std::vector<TDbNode*> AllFound(TDbHashing& index, const std::string& key)
{
    std::vector<TDbNode*> found;
    for (TDbNode* n = index.FindFirst(key); n; n = index.FindNext())
        found.push_back(n);
    return found;
}

// How a walk of a node's path (or display path) from the root goes, told
// child by child with plain scans: it reaches the node, finds nothing on the
// way, or goes into another node. A segment holding "/" (which a walk
// splits) leads to its node where its first part finds no child and no other
// child has the same text, since the index answers it whole.
enum class TWalkTo { Reaches, None, Elsewhere };

bool AnswersTo(const TDbNode* parent, const TDbNode* child, const std::string& text)
{
    return child->Name() == text ||
           (parent->Kind() == TDbNode::KindPlain && !child->DisplayName().empty() && child->DisplayName() == text);
}

TWalkTo StepTo(TDbNode* parent, const TDbNode* child, const std::string& text)
{
    const std::size_t slash = text.find('/');
    const std::string first = text.substr(0, slash);
    const TDbNode* taken = nullptr;
    for (int i = 0; i < parent->Count() && !taken; ++i)
        if (AnswersTo(parent, parent->Items(i), first))
            taken = parent->Items(i);
    if (slash == std::string::npos)
        return taken == child ? TWalkTo::Reaches : taken ? TWalkTo::Elsewhere : TWalkTo::None;
    if (taken)
        return TWalkTo::Elsewhere;
    int same = 0;
    for (int i = 0; i < parent->Count(); ++i)
        same += parent->Items(i)->Name() == text || parent->Items(i)->DisplayName() == text;
    return same == 1 ? TWalkTo::Reaches : TWalkTo::None;
}

TWalkTo WalkTo(TDbNode* node, const TDbNode* start, bool display)
{
    if (node == start) {
        TDbNode* top = node;
        while (!top->IsRoot())
            top = top->Parent();
        const std::string key = display ? node->DisplayPath() : node->Path();
        const TDbNode* found = top->FindRelative(key.substr(1), false);
        if (node == top)
            return found ? TWalkTo::Elsewhere : TWalkTo::Reaches;
        return found == node ? TWalkTo::Reaches : found ? TWalkTo::Elsewhere : TWalkTo::None;
    }
    const TWalkTo above = WalkTo(node->Parent(), start, display);
    if (above != TWalkTo::Reaches && !(node->Parent() == start && start->IsRoot()))
        return above;
    const std::string text = display && !node->DisplayName().empty() ? node->DisplayName() : node->Name();
    return StepTo(node->Parent(), node, text);
}

// What Lookup should answer, from the nodes an index of the keys as texts
// lists for the key (newest first): the first whose key it is and answers
// it. A path or display path answers where a walk of it does not lead to
// another node; a name or display name answers a key that is no path.
// (Walks are told from the tree as it is now: the index was built from it.)
TDbNode* LookupOf(TDbHashing& texts, const std::string& key, TDbNode* start)
{
    for (TDbNode* n : AllFound(texts, key)) {
        if (!start) {
            start = n;
            while (!start->IsRoot())
                start = start->Parent();
        }
        const bool pathKept = WalkTo(n, start, false) != TWalkTo::Elsewhere;
        const bool displayKept = WalkTo(n, start, true) != TWalkTo::Elsewhere;
        if (key == n->Path() && (pathKept || (key == n->DisplayPath() && displayKept)))
            return n;
        if (key != n->Path() && key == n->DisplayPath() && displayKept)
            return n;
        // Every path starts with "/": any other key is a name or a display
        // name (as it was when entered).
        if (!key.empty() && key.front() != '/')
            return n;
    }
    return nullptr;
}

} // namespace

TEST(DbHashing, CarriedOnHashIsTheHashOfTheWhole)
{
    // Every length up to a few steps of the hash, every byte value among them.
    std::string text;
    for (int i = 0; i < 300; ++i) {
        std::uint32_t h = 5381;
        for (char c : text)
            h = h * 33u + static_cast<unsigned char>(c);
        ASSERT_EQ(TDbHashing::HashKey(text), h) << text.size();
        text.push_back(static_cast<char>(i * 37 + 11));
    }
    for (const auto& [head, tail] : std::vector<std::pair<std::string, std::string>>{
             {"", ""}, {"", "/DATA"}, {"/DATA", "/GROUP"}, {"/DATA/GROUP", ""}, {"°", "C ÿ"}}) {
        EXPECT_EQ(TDbHashing::HashOn(TDbHashing::HashKey(head), tail), TDbHashing::HashKey(head + tail))
            << head << tail;
    }
}

TEST(DbHashing, IndexingATreeMakesTheEntriesOfOneAddKeyPerKey)
{
    // Trees whose paths and display paths part and meet again, with equal
    // names, names that end their parents' and a start below the root: the
    // walk finds every key's nodes in the same order as keys added one by
    // one, before and after a removal.
    struct TCase {
        const char* What;
        std::function<void(TDbNode&)> Fill;
        int Start; // the child of the root the walk starts at; -1: the root
    };
    const std::vector<TCase> cases{
        {"variables under plain nodes",
         [](TDbNode& root) {
             for (int g = 0; g < 3; ++g) {
                 TDbNode* group = root.AddNode("GROUP");
                 for (int v = 0; v < 4; ++v)
                     AddVar(group, "P" + std::to_string(v % 3));
             }
         },
         -1},
        {"display names down several levels",
         [](TDbNode& root) {
             TDbNode* a = AddNamed(&root, "A", "Alpha");
             TDbNode* b = AddNamed(a, "B", "B");
             AddVar(b, "X");
             TDbNode* c = b->AddNode("C");
             AddVar(c, "Y");
             TDbNode* table = c->Add(new TKindNode("MAP", TDbNode::KindTable));
             AddVar(table, "MAP");
             AddVar(&root, "Alpha");
         },
         -1},
        {"a branch below the root",
         [](TDbNode& root) {
             TDbNode* data = AddNamed(&root, "DATA", "Data");
             TDbNode* group = AddNamed(data, "GROUP", "Group 1");
             AddVar(group, "Speed");
             AddVar(AddNamed(group, "SUB", "GROUP"), "Speed");
         },
         0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TDbTree tree("ECU", 0);
        c.Fill(tree);
        TDbNode* start = c.Start < 0 ? static_cast<TDbNode*>(&tree) : tree.Items(c.Start);
        TDbHashing walked(8);
        walked.IndexNode(start);
        TDbHashing oneByOne(8);
        AddKeysOneByOne(oneByOne, start);
        EXPECT_EQ(walked.EntryCount(), oneByOne.EntryCount());

        std::vector<std::string> keys;
        std::vector<TDbNode*> pending{start};
        while (!pending.empty()) {
            TDbNode* node = pending.back();
            pending.pop_back();
            for (const std::string& key : {node->Path(), node->DisplayPath(), node->Name(), node->DisplayName()})
                keys.push_back(key);
            for (int i = 0; i < node->Count(); ++i)
                pending.push_back(node->Items(i));
        }
        const auto compare = [&] {
            for (const std::string& key : keys) {
                EXPECT_EQ(AllFound(walked, key), AllFound(oneByOne, key)) << key;
                EXPECT_EQ(walked.Lookup(key), LookupOf(oneByOne, key, start)) << key;
            }
        };
        compare();
        TDbNode* removed = start->Items(start->Count() - 1);
        walked.RemoveSubtree(removed);
        oneByOne.RemoveSubtree(removed);
        EXPECT_EQ(walked.EntryCount(), oneByOne.EntryCount());
        compare();
    }
}

TEST(DbTree, NewTreeHasNoIndexAndCountersAtZero)
{
    TDbTree tree("ECU", 8192);
    EXPECT_EQ(tree.Name(), "ECU");
    EXPECT_EQ(tree.HashSize(), 8192);
    EXPECT_EQ(tree.HashIndex(), nullptr);
    EXPECT_EQ(tree.ChangeCount(), 0);
    EXPECT_EQ(tree.DataChangeCount(), 0);
    EXPECT_FALSE(tree.ExpandTables());
    EXPECT_FALSE(tree.OnChange());
    tree.Reindex();
    ASSERT_NE(tree.HashIndex(), nullptr);
    EXPECT_EQ(tree.HashIndex()->Size(), 8192);
    EXPECT_EQ(tree.HashIndex()->Root(), &tree);
}

TEST(DbTree, ReindexSizeZeroDropsTheIndexAndKeepsTheSize)
{
    TDbTree tree("T", 128);
    tree.Reindex();
    tree.ReindexSize(0);
    EXPECT_EQ(tree.HashIndex(), nullptr);
    EXPECT_EQ(tree.HashSize(), 128);
    tree.ReindexSize(16);
    EXPECT_EQ(tree.HashSize(), 16);
    EXPECT_EQ(tree.HashIndex()->Size(), 16);
}

TEST_F(DbTreeIndex, FindsByPathDisplayPathAndShortName)
{
    const std::vector<std::pair<std::string, TDbNode*>> cases = {
        {"/DATA/MONITORING", monitoring},
        {"/DATA/CALIBRATION", calibration},
        {"/DATA/Calibration", calibration},          // display path
        {"Calibration", calibration},                // display name of a plain node
        {"MAP", map},                                // a table by its name
        {"Speed", mapSpeed},                         // the last one entered wins
        {"/DATA/Calibration/MAP/Speed", mapSpeed},   // display path through a named node
        {"/DATA/CALIBRATION/Speed", calSpeed},       // path
        {"/ECU", &tree},                             // the root under its own path
        {"DATA/MONITORING", monitoring},             // no key: walked from the root
        {"DATA", data},                              // a child of the root by the walk
        {"MONITORING", nullptr},                     // plain, no NAME, not below the root
        {"/DATA/NOPE", nullptr},
        {"", nullptr},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(tree.Find(path, false), expected) << path;
}

TEST_F(DbTreeIndex, RelativePathsResolveFromTheRootWithCreate)
{
    TDbNode* created = tree.Find("DATA/NEW/LEAF", true);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->Path(), "/DATA/NEW/LEAF");
    // Not in the index, found by the walk.
    EXPECT_EQ(tree.Find("/DATA/NEW/LEAF", false), created);
    // The bare name of a node added after the build is not known.
    AddVar(monitoring, "Late");
    EXPECT_EQ(tree.Find("Late", false), nullptr);
    tree.Reindex();
    EXPECT_NE(tree.Find("Late", false), nullptr);
}

TEST(DbTree, EqualKeysComeNewestFirst)
{
    TDbTree tree("T", 8); // few buckets: chains share unrelated keys
    TDbNode* n1 = AddNamed(&tree, "A", "Reset");
    TDbNode* n2 = AddNamed(n1, "B", "Reset");
    TDbNode* n3 = AddNamed(&tree, "C", "Reset");
    for (int i = 0; i < 40; ++i)
        tree.AddNode("X" + std::to_string(i));
    tree.Reindex();
    EXPECT_EQ(AllFound(tree, "Reset"), (std::vector<TDbNode*>{n3, n2, n1}));
    EXPECT_EQ(tree.FindNext(), nullptr);
    EXPECT_EQ(tree.Find("Reset", false), n3);
}

TEST(DbTree, WithoutIndexFindFirstIsFindAndFindNextIsNull)
{
    TDbTree tree("T", 0);
    TDbNode* data = tree.AddNode("DATA");
    AddVar(data, "Speed");
    EXPECT_EQ(tree.FindFirst("/DATA"), data);
    EXPECT_EQ(tree.FindFirst("DATA"), data);
    EXPECT_EQ(tree.FindNext(), nullptr);
    EXPECT_EQ(tree.FindFirst("Speed"), nullptr); // short names need the index
    tree.Reindex();                              // size 0: still none
    EXPECT_EQ(tree.HashIndex(), nullptr);
}

TEST(DbTree, FindScoped)
{
    TDbTree tree("CALIBRATION", 32);
    TDbNode* cal = tree.AddNode("CALIBRATION");
    TDbNode* mapA = cal->AddNode("A");
    TDbNode* mapB = mapA->AddNode("B");
    TDbNode* arr = AddVar(mapB, "Arr");
    TDbNode* other = tree.AddNode("OTHER");
    TDbNode* outside = AddVar(other, "Speed");
    TDbNode* inside = AddVar(cal, "Speed");
    TDbNode* five = AddNamed(other, "GROUP5", "Five");
    for (int i = 0; i < 4; ++i)
        five->AddNode("C" + std::to_string(i));
    TDbNode* two = AddNamed(other, "GROUP2", "Two");
    two->AddNode("C0");
    TDbNode* bOnly = tree.AddNode("B");
    TDbNode* bx = AddVar(bOnly, "X");
    TDbNode* ab = AddVar(mapB, "X");
    AddVar(other, "Arr");
    tree.Reindex();

    struct TCase {
        std::string Key;
        TDbNode* Node;
        int Index;
    };
    const std::vector<TCase> cases = {
        {"Arr[2]", AllFound(tree, "Arr")[0], 2},   // element of a variable (the newest "Arr")
        {"[A]Arr[2]", arr, 2},                     // scope picks the older one
        {"Five[2]", five->Items(2), -1},           // 5 children: child number 2 (NAME is child 0)
        {"Two[2]", two, 2},                        // 2 children: the node itself
        {"Two[x]", two, -1},                       // not a number
        {"[CALIBRATION]Speed", inside, -1},        // skips Speed outside CALIBRATION
        {"Speed", outside, -1},                    // the newest in tree order
        {"[OTHER]Speed", outside, -1},
        {"[A][B]X", ab, -1},                       // both scopes needed
        {"[B]X", bx, -1},                          // the newest with an ancestor B
        {"[B][A]X", ab, -1},                       // order of scopes does not matter
        {"[NOPE]Speed", nullptr, -1},
        {"[A][NOPE]X", nullptr, -1},
        {"[CALIBRATION]X", ab, -1},
        {"[CALIBRATION]Five", nullptr, -1},        // the root's own name never counts
        {"Nothing[1]", nullptr, 1},
    };
    for (const auto& c : cases) {
        int index = 99;
        EXPECT_EQ(tree.FindScoped(c.Key, index), c.Node) << c.Key;
        EXPECT_EQ(index, c.Index) << c.Key;
    }
}

TEST_F(DbTreeIndex, RenameRebuildsButDisplayNameChangeDoesNot)
{
    monitoring->SetName("LIVE");
    EXPECT_NE(tree.HashIndex(), nullptr);
    EXPECT_EQ(tree.Find("/DATA/LIVE", false), monitoring);
    EXPECT_EQ(tree.Find("/DATA/MONITORING", false), nullptr);
    // A variable renamed is found under its new short name only.
    calSpeed->SetName("Rpm");
    EXPECT_EQ(tree.Find("Rpm", false), calSpeed);
    EXPECT_EQ(AllFound(tree, "Speed"), (std::vector<TDbNode*>{mapSpeed, monSpeed}));

    const TDbHashing* rebuilt = tree.HashIndex();
    calibration->Find("NAME", false)->SetValue("Cal2");
    EXPECT_EQ(tree.HashIndex(), rebuilt);
    EXPECT_EQ(tree.Find("/DATA/Calibration", false), calibration); // old entry stays
    EXPECT_EQ(tree.Find("Calibration", false), calibration);
    EXPECT_EQ(tree.Find("Cal2", false), nullptr);
    tree.Reindex();
    EXPECT_EQ(tree.Find("Cal2", false), calibration);
    EXPECT_EQ(tree.Find("/DATA/Cal2", false), calibration);
}

// Every way a node can leave the tree: its entries and those of everything
// below it go at once, without a rebuild. Run under AddressSanitizer, a
// stale pointer handed out here is a use after free.
TEST_F(DbTreeIndex, DepartingNodesAreNeverHandedOut)
{
    const TDbHashing* index = tree.HashIndex();
    const std::size_t entries = index->EntryCount();

    // CALIBRATION has 3 keys (path, display path, display name), its NAME 2,
    // each of Speed, MAP and MAP's Speed 3 (path, display path, name).
    calibration->Delete();
    EXPECT_EQ(tree.HashIndex(), index); // not rebuilt
    EXPECT_EQ(index->EntryCount(), entries - 14);
    EXPECT_EQ(tree.Find("/DATA/CALIBRATION", false), nullptr);
    EXPECT_EQ(tree.Find("Calibration", false), nullptr);
    EXPECT_EQ(tree.Find("MAP", false), nullptr);
    EXPECT_EQ(AllFound(tree, "Speed"), std::vector<TDbNode*>{monSpeed});

    // Detach: the node lives on with the caller but is no part of the tree.
    monitoring->Detach();
    EXPECT_EQ(tree.Find("Speed", false), nullptr);
    EXPECT_EQ(tree.Find("/DATA/MONITORING", false), nullptr);
    delete monitoring;

    // Destroying an attached node directly, and clearing a branch.
    TDbNode* a = AddVar(data, "A");
    TDbNode* b = data->AddNode("B");
    AddVar(b, "C");
    tree.Reindex();
    delete a;
    EXPECT_EQ(tree.Find("A", false), nullptr);
    b->Clear();
    EXPECT_EQ(tree.Find("C", false), nullptr);
    EXPECT_EQ(tree.Find("/DATA/B", false), b);
}

TEST_F(DbTreeIndex, WalkEndsWhenItsEntryGoesOrTheIndexIsRebuilt)
{
    EXPECT_EQ(tree.FindFirst("Speed"), mapSpeed);
    mapSpeed->Delete();
    EXPECT_EQ(tree.FindNext(), nullptr);

    EXPECT_EQ(tree.FindFirst("Speed"), calSpeed);
    monSpeed->Delete(); // another entry of the walk goes: the walk skips it
    EXPECT_EQ(tree.FindNext(), nullptr);

    AddVar(monitoring, "Speed");
    tree.Reindex();
    ASSERT_NE(tree.FindFirst("Speed"), nullptr);
    data->SetName("DATA2"); // rebuild during the walk
    EXPECT_EQ(tree.FindNext(), nullptr);
}

TEST(DbTree, ClearingALargeIndexedTreeDropsEntriesOneByOne)
{
    // With a rebuild per removal this would be 100,000 rebuilds.
    TDbTree tree("DB", 8192);
    TDbNode* data = tree.AddNode("DATA");
    for (int g = 0; g < 100; ++g) {
        TDbNode* group = data->AddNode("G" + std::to_string(g));
        for (int i = 0; i < 1000; ++i)
            AddVar(group, "V" + std::to_string(g * 1000 + i));
    }
    tree.Reindex();
    const TDbHashing* index = tree.HashIndex();
    ASSERT_EQ(index->EntryCount(), 2u + 100u + 2u * 100000u);
    EXPECT_EQ(tree.Find("V99999", false), data->Items(99)->Items(999));
    int removals = 0;
    tree.SetOnChange([&](TDbNode*, int code) {
        if (code == ccChildRemoved) {
            ++removals;
            // Still the same index, one variable lighter each time.
            EXPECT_EQ(tree.HashIndex(), index);
        }
    });
    for (int g = 0; g < 100; ++g)
        data->Items(g)->Clear();
    EXPECT_EQ(removals, 100000);
    EXPECT_EQ(index->EntryCount(), 102u);
    EXPECT_EQ(tree.Find("V5", false), nullptr);
    EXPECT_EQ(tree.Find("/DATA/G7/V7000", false), nullptr);
    tree.Clear();
    EXPECT_EQ(removals, 100001);
}

TEST(DbTree, CountersAndChangeHandler)
{
    TDbTree tree("T", 16);
    std::vector<std::pair<TDbNode*, int>> seen;
    tree.SetOnChange([&](TDbNode* node, int code) { seen.emplace_back(node, code); });
    TDbNode* a = tree.AddNode("A");                   // 0
    a->SetValue("x");                                 // 5
    TDbNode* v = AddVar(a, "V");                      // 0
    v->Notify(ccDataChanged);                         // 3
    v->Notify(ccDataLoaded);                          // 4
    v->Notify(ccEditPending);                         // 7
    tree.Move(0, 0);                                  // 2
    a->SetName("B");                                  // 6
    v->Notify(ccDataChanged);                         // 3
    const std::vector<std::pair<TDbNode*, int>> expected = {
        {a, 0}, {a, 5}, {v, 0}, {v, 3}, {v, 4}, {v, 7}, {&tree, 2}, {a, 6}, {v, 3}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(tree.ChangeCount(), 9);
    EXPECT_EQ(tree.DataChangeCount(), 2);

    tree.Reindex();
    tree.Clear();
    EXPECT_EQ(seen.back(), (std::pair<TDbNode*, int>{a, 1}));
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_EQ(tree.ChangeCount(), 0);
    EXPECT_EQ(tree.DataChangeCount(), 0);
    EXPECT_EQ(tree.HashIndex(), nullptr);
    EXPECT_EQ(tree.HashSize(), 16);
}

TEST(DbTree, DestroyingTheTreeCallsNoHandlerAndTouchesNoIndex)
{
    int calls = 0;
    {
        auto* tree = new TDbTree("T", 16);
        TDbNode* a = tree->AddNode("A");
        AddVar(a, "V");
        tree->Reindex();
        // A handler that uses the tree: it must not run on a half-destroyed one.
        tree->SetOnChange([&calls, tree](TDbNode*, int) {
            ++calls;
            tree->Find("V", false);
        });
        a->SetValue("y");
        EXPECT_EQ(calls, 1);
        delete tree;
    }
    EXPECT_EQ(calls, 1);
}

// Holders of node pointers learn from the generation whether a node of the
// tree may be gone; additions, value changes and moves leave it alone.
TEST(DbTree, StructureGenerationMovesOnRemovalAndClearOnly)
{
    TDbTree tree("ROOT");
    TDbNode* data = tree.AddNode("DATA");
    TDbNode* a = data->AddNode("A", "1");
    data->AddNode("B", "2");
    const std::uint64_t start = tree.StructureGeneration();

    a->SetValue("3");
    data->AddNode("C");
    data->Move(0, 2);
    EXPECT_EQ(tree.StructureGeneration(), start);

    data->Items(0)->Delete();
    const std::uint64_t afterDelete = tree.StructureGeneration();
    EXPECT_GT(afterDelete, start);

    // Zeroing the change counters does not take it back.
    tree.Clear();
    EXPECT_GT(tree.StructureGeneration(), afterDelete);
    EXPECT_EQ(tree.ChangeCount(), 0);
    const std::uint64_t afterClear = tree.StructureGeneration();
    tree.Clear(); // nothing left to free, still a clear
    EXPECT_GT(tree.StructureGeneration(), afterClear);
}

TEST(DbTree, IndexKeepsFindingTheRestAfterScatteredRemovals)
{
    // Many nodes, removed here and there: every node that stays is still
    // found by path and short name, none that went is.
    TDbTree tree("DB", 97);
    TDbNode* data = tree.AddNode("DATA");
    std::vector<TDbNode*> groups;
    for (int g = 0; g < 40; ++g) {
        groups.push_back(data->AddNode("G" + std::to_string(g)));
        for (int i = 0; i < 60; ++i)
            AddVar(groups.back(), "V" + std::to_string(g * 60 + i));
    }
    tree.Reindex();
    std::vector<bool> gone(40 * 60, false);
    for (int g = 0; g < 40; ++g) {
        if (g % 7 == 3) {
            groups[static_cast<std::size_t>(g)]->Delete();
            for (int i = 0; i < 60; ++i)
                gone[static_cast<std::size_t>(g * 60 + i)] = true;
            continue;
        }
        // Every third variable, from the back so that the indices stay valid.
        for (int i = 59; i >= 0; --i)
            if ((g + i) % 3 == 0) {
                groups[static_cast<std::size_t>(g)]->Items(i)->Delete();
                gone[static_cast<std::size_t>(g * 60 + i)] = true;
            }
    }
    std::size_t kept = 0;
    for (int g = 0; g < 40; ++g)
        for (int i = 0; i < 60; ++i) {
            const std::string name = "V" + std::to_string(g * 60 + i);
            const std::string path = "/DATA/G" + std::to_string(g) + "/" + name;
            const std::vector<TDbNode*> found = AllFound(tree, name);
            if (gone[static_cast<std::size_t>(g * 60 + i)]) {
                EXPECT_TRUE(found.empty()) << name;
                EXPECT_EQ(tree.HashIndex()->Lookup(path), nullptr) << path;
                continue;
            }
            ++kept;
            ASSERT_EQ(found.size(), 1u) << name;
            EXPECT_EQ(found[0]->Name(), name);
            EXPECT_EQ(tree.HashIndex()->Lookup(path), found[0]) << path;
        }
    // Root, DATA and the groups left: path only; variables: path and name.
    EXPECT_EQ(tree.HashIndex()->EntryCount(), 2u + 2u * kept + (40u - 6u));
}

namespace {

// A chain of `depth` plain nodes below the root, each named with `nameSize`
// bytes, and `siblings` variables side by side at its bottom.
void FillDeep(TDbNode& root, int depth, std::size_t nameSize, int siblings)
{
    TDbNode* node = &root;
    for (int level = 0; level < depth; ++level) {
        std::string name(nameSize, static_cast<char>('A' + level % 26));
        name += std::to_string(level);
        node = node->AddNode(name);
    }
    for (int i = 0; i < siblings; ++i)
        AddVar(node, std::string(nameSize, 'v') + std::to_string(i));
}

} // namespace

TEST(DbHashing, HeldBytesOfALargeTreeStayUnderSixtyFourPerNode)
{
    // What the index keeps of each node of a large tree: its record, its
    // entry and its share of the chains' heads. Three pointers' worth of
    // each came to more than 80 bytes a node.
    constexpr int kSiblings = 300000;
    TDbTree tree("T", 8192);
    TDbNode* group = tree.AddNode("G");
    for (int i = 0; i < kSiblings; ++i)
        group->AddNode("N" + std::to_string(i));
    tree.Reindex();
    const std::size_t nodes = kSiblings + 2;
    ASSERT_EQ(tree.HashIndex()->EntryCount(), nodes);
    EXPECT_LT(tree.HashIndex()->HeldBytes(), 64 * nodes);
    for (const int i : {0, kSiblings / 2, kSiblings - 1})
        EXPECT_EQ(tree.HashIndex()->Lookup("/G/N" + std::to_string(i)), group->Items(i)) << i;
}

TEST(DbHashing, HeldBytesGrowWithTheNodesNotWithTheirDepthTimesTheirNames)
{
    // Paths kept as text would take depth * name bytes for every node below
    // the chain: some 60 MB here. The index holds the same whatever the depth
    // and the names' length, and still finds everything.
    constexpr int kDepth = 300;
    constexpr int kSiblings = 1000;
    TDbTree deep("DEEP", 8192);
    FillDeep(deep, kDepth, 200, kSiblings);
    deep.Reindex();
    // As many nodes of each kind, all near the root, with short names.
    TDbTree flat("FLAT", 8192);
    for (int i = 0; i < kDepth; ++i)
        flat.AddNode("N" + std::to_string(i));
    for (int i = 0; i < kSiblings; ++i)
        AddVar(flat.Items(0), "v" + std::to_string(i));
    flat.Reindex();
    ASSERT_EQ(deep.HashIndex()->EntryCount(), flat.HashIndex()->EntryCount());
    EXPECT_LE(deep.HashIndex()->HeldBytes(), flat.HashIndex()->HeldBytes() + 4096);

    TDbNode* bottom = deep.Items(0);
    while (bottom->Count() > 0 && bottom->Items(0)->Kind() == TDbNode::KindPlain)
        bottom = bottom->Items(0);
    const TDbNode* last = bottom->Items(kSiblings - 1);
    EXPECT_EQ(deep.Find(last->Path(), false), last);
    EXPECT_EQ(deep.Find(last->Name(), false), last);
    EXPECT_EQ(deep.Find(bottom->Path(), false), bottom);
    // The same path one segment shorter or with one byte changed finds
    // nothing in the index (the walk then finds nothing either).
    std::string changed = last->Path();
    changed[changed.size() / 2] = '#';
    EXPECT_EQ(deep.HashIndex()->Lookup(changed), nullptr);
    EXPECT_EQ(deep.HashIndex()->Lookup(last->Path().substr(last->Path().find('/', 1))), nullptr);
}

TEST(DbHashing, LookupsAnswerAsKeysKeptAsText)
{
    // Every key of every node, and near misses of them, looked up in the
    // index of a tree and in an index of the same keys given as texts: both
    // answer alike, in the same order, also after a display name changes
    // without a rebuild and after a removal. The tree holds display names
    // equal to names, display names with "/" (so that a display path may
    // read like another path), variables whose names hold "/", equal names
    // and a root with a display name of its own.
    TDbTree tree("ECU", 0);
    tree.AddNode("NAME", "Module");
    TDbNode* data = AddNamed(&tree, "DATA", "DATA");
    TDbNode* io = AddNamed(data, "IO", "In/Out");
    AddVar(io, "Speed");
    TDbNode* in = data->AddNode("In");
    TDbNode* out = in->AddNode("Out");
    AddVar(out, "Speed");
    TDbNode* split = AddNamed(data, "A", "In/Out/B"); // its display path reads as /DATA/In/Out/B
    TDbNode* b = AddNamed(out, "B", "B/C");
    AddVar(split, "x/y");
    AddVar(b, "x");
    // Segments that differ but join into the same text: one key, not two.
    TDbNode* joined = AddNamed(AddNamed(data, "a/b", "a"), "c", "b/c");
    TDbNode* table = data->Add(new TKindNode("MAP", TDbNode::KindTable));
    table->WriteString("NAME", "Map", true); // a table's display name
    AddVar(table, "Speed");
    AddNamed(table, "ROW", "Row 1");
    TDbNode* deep = data;
    for (int i = 0; i < 30; ++i)
        deep = AddNamed(deep, "L", i % 3 ? "L" : "Level " + std::to_string(i));
    AddVar(deep, "Speed");

    std::vector<std::string> keys{"", "/", "/ECU", "/Module", "ECU", "Module", "/DATA/In/Out/B", "DATA",
                                  "/data", "speed", "/DATA/IO/", "//DATA", "/DATA//IO", "In/Out", "x/y", "B/C"};
    std::vector<TDbNode*> pending{&tree};
    while (!pending.empty()) {
        TDbNode* node = pending.back();
        pending.pop_back();
        for (const std::string& key : {node->Path(), node->DisplayPath(), node->Name(), node->DisplayName()}) {
            keys.push_back(key);
            keys.push_back(key + "/");
            keys.push_back("/ECU" + key);
            if (key.size() > 1) {
                keys.push_back(key.substr(1));
                keys.push_back(key.substr(0, key.size() - 1));
            }
        }
        for (int i = 0; i < node->Count(); ++i)
            pending.push_back(node->Items(i));
    }

    TDbHashing index(16);
    index.Build(&tree);
    TDbHashing texts(16);
    AddKeysOneByOne(texts, &tree);
    const auto compare = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const std::string& key : keys) {
            EXPECT_EQ(AllFound(index, key), AllFound(texts, key)) << key;
            EXPECT_EQ(index.Lookup(key), LookupOf(texts, key, &tree)) << key;
        }
    };
    compare("as built");
    // Spot checks of what the comparison covers.
    // The display path of A, entered after Out's B, whose path it is: both
    // are listed, and a look-up answers as a walk of it, with Out's B.
    EXPECT_EQ(index.Lookup("/DATA/In/Out/B"), b);
    EXPECT_EQ(AllFound(index, "/DATA/In/Out/B"), (std::vector<TDbNode*>{split, b}));
    EXPECT_EQ(index.Lookup("/Module"), &tree);
    EXPECT_EQ(index.Lookup("/DATA/Map/Speed"), table->Items(1));
    EXPECT_EQ(index.Lookup("x/y"), split->Items(1));
    EXPECT_EQ(index.Lookup("/data/io"), nullptr);
    EXPECT_EQ(AllFound(index, "/DATA/a/b/c"), std::vector<TDbNode*>{joined});

    io->Find("NAME", false)->SetValue("Inputs");
    split->Find("NAME", false)->SetValue("Other");
    compare("after display names changed");
    // The old display path still finds IO's Speed, after the Speed below
    // In/Out whose path it is.
    EXPECT_EQ(AllFound(index, "/DATA/In/Out/Speed"), (std::vector<TDbNode*>{out->Items(0), io->Items(1)}));
    EXPECT_EQ(index.Lookup("/DATA/Inputs/Speed"), nullptr);

    index.RemoveSubtree(in);
    texts.RemoveSubtree(in);
    compare("after a removal");
    // A's display path is still no path a look-up answers with A.
    EXPECT_EQ(AllFound(index, "/DATA/In/Out/B"), (std::vector<TDbNode*>{split}));
    EXPECT_EQ(index.Lookup("/DATA/In/Out/B"), nullptr);
}
