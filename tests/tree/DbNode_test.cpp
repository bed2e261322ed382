/*
 * Exercises TDbNode, a tree in which each parent owns its children and a detached node is its own
 * parent. Changes are reported upward through Changed to the node's ancestors. A "NAME" child
 * supplies a display name, and paths are resolved by Find, optionally creating what is missing.
 * The tests also cover typed reads and writes by path, Clone, Assign and Invalidate. Helper
 * classes record the reports that reach a node, count destructions, build nodes of a non-plain
 * kind, and restore the decimal separator.
 */
#include "tree/DbNode.h"
#include "tree/DbNumbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

// A root that records every change that reaches it.
class TRecordingRoot : public TDbNode {
public:
    using TDbNode::TDbNode;
    // One reported change. Equality lets whole logs be compared with EXPECT_EQ.
    struct Entry {
        TDbNode* node;
        int code;
        bool operator==(const Entry& o) const { return node == o.node && code == o.code; }
    };
    // Reports in arrival order, including those that bubble up from descendants.
    std::vector<Entry> Log;
    // The parent each reported node had at the time of the report.
    std::vector<TDbNode*> Parents;
    // Runs on every change, after it is logged.
    std::function<void(TDbNode*, int)> Handler;

    // Records before forwarding. Calling the base afterwards keeps the report travelling upward,
    // so a nested recorder and the root above it see the same entries.
    void Changed(TDbNode* node, int code) override
    {
        Log.push_back({node, code});
        Parents.push_back(node->Parent());
        // Any report the handler sends is logged after the entry that triggered it.
        if (Handler)
            Handler(node, code);
        TDbNode::Changed(node, code);
    }
};

// Counts destructions, to check ownership.
class TCountedNode : public TDbNode {
public:
    // The counter is held by reference and must outlive the node.
    explicit TCountedNode(const std::string& name, int& counter) : TDbNode(name), FCounter(counter) {}
    ~TCountedNode() override { ++FCounter; }

private:
    int& FCounter;
};

// A stand-in for a variable or table kind, to test kind-dependent rules.
class TKindNode : public TDbNode {
public:
    // Passes the kind to the base constructor, which is the only way these tests make a non-plain
    // node.
    TKindNode(const std::string& name, std::uint8_t kind) : TDbNode(name, kind) {}
};

// Restores the process-wide decimal separator when a test that has no fixture changes it.
class DecimalSeparatorGuard {
public:
    DecimalSeparatorGuard() : FSaved(DecimalSeparator()) {}
    ~DecimalSeparatorGuard() { SetDecimalSeparator(FSaved); }

private:
    char FSaved;
};

} // namespace

// A fresh node is its own parent. Items answers nullptr outside the range of children.
TEST(DbNode, NewNodeIsADetachedPlainRoot)
{
    TDbNode n("X");
    EXPECT_EQ(n.Kind(), TDbNode::KindPlain);
    EXPECT_EQ(n.Name(), "X");
    EXPECT_EQ(n.Value(), "");
    EXPECT_EQ(n.DisplayName(), "");
    EXPECT_EQ(n.Parent(), &n);
    EXPECT_TRUE(n.IsRoot());
    EXPECT_EQ(n.Count(), 0);
    EXPECT_EQ(n.Items(0), nullptr);
    // Without a child list IndexOf answers 0, not -1.
    TDbNode other;
    EXPECT_EQ(n.IndexOf(&other), 0);
    // A default-constructed node has an empty name.
    EXPECT_EQ(TDbNode().Name(), "");
}

// Add on a node that already has a parent first removes it from that parent, reporting the removal
// while the old parent is still set, and then reports the addition. The display name follows the
// NAME child from a to b.
TEST(DbNode, ReparentingMovesNameAndReportsRemovalThenAddition)
{
    TRecordingRoot root("ROOT");
    TDbNode* a = root.AddNode("A");
    TDbNode* b = root.AddNode("B");
    TDbNode* name = a->AddNode("NAME", "Foo");
    EXPECT_EQ(a->DisplayName(), "Foo");
    // Clearing both logs leaves only the reports caused by the move.
    root.Log.clear();
    root.Parents.clear();

    EXPECT_EQ(b->Add(name), name);

    ASSERT_EQ(root.Log.size(), 2u);
    EXPECT_EQ(root.Log[0], (TRecordingRoot::Entry{name, ccChildRemoved}));
    EXPECT_EQ(root.Parents[0], a); // still attached when reported
    EXPECT_EQ(root.Log[1], (TRecordingRoot::Entry{name, ccChildAdded}));
    EXPECT_EQ(root.Parents[1], b);
    EXPECT_EQ(a->DisplayName(), "");
    EXPECT_EQ(b->DisplayName(), "Foo");
    EXPECT_EQ(a->Count(), 0);
    EXPECT_EQ(b->Items(0), name);
    EXPECT_EQ(name->Parent(), b);
}

// Re-adding an existing child moves it to the end instead of duplicating it, and the parent keeps
// the display name it takes from that child.
TEST(DbNode, ReaddingTheOwnNameChildKeepsTheDisplayName)
{
    TDbNode n("N");
    TDbNode* name = n.AddNode("NAME", "Shown");
    n.AddNode("OTHER");
    n.Add(name); // moves it to the end
    EXPECT_EQ(n.Items(1), name);
    EXPECT_EQ(n.Count(), 2);
    EXPECT_EQ(n.DisplayName(), "Shown");
}

// The display name is read from the NAME child's current value, so SetValue on the child changes
// it. Remove detaches the child without destroying it, which leaves ownership with the caller.
TEST(DbNode, DisplayNameFollowsTheNameChild)
{
    TDbNode n("N");
    TDbNode* name = n.AddNode("NAME", "One");
    EXPECT_EQ(n.DisplayName(), "One");
    name->SetValue("Two");
    EXPECT_EQ(n.DisplayName(), "Two");
    EXPECT_TRUE(n.Remove(name));
    EXPECT_EQ(n.DisplayName(), "");
    EXPECT_EQ(name->Parent(), name);
    delete name;

    // Below a variable or table Add does not set the display name.
    TKindNode table("T", TDbNode::KindTable);
    table.AddNode("NAME", "Label");
    EXPECT_EQ(table.DisplayName(), "");
}

// Setting the same value or name reports nothing, and each real change sends one report. After the
// value changes, the root's display name shows the new value.
TEST(DbNode, SetValueReportsOnlyRealChangesButAlwaysUpdatesDisplayName)
{
    TRecordingRoot root("R");
    TDbNode* n = root.AddNode("NAME", "x");
    root.Log.clear();
    n->SetValue("x");
    EXPECT_TRUE(root.Log.empty());
    n->SetValue("y");
    ASSERT_EQ(root.Log.size(), 1u);
    EXPECT_EQ(root.Log[0], (TRecordingRoot::Entry{n, ccValueSet}));
    EXPECT_EQ(root.DisplayName(), "y");

    root.Log.clear();
    n->SetName("NAME");
    EXPECT_TRUE(root.Log.empty());
    n->SetName("LABEL");
    ASSERT_EQ(root.Log.size(), 1u);
    EXPECT_EQ(root.Log[0], (TRecordingRoot::Entry{n, ccNameChanged}));
}

// A moved string gets the same rule: an equal value reports nothing. For a 100000-character value,
// comparing data pointers shows the buffer was taken over rather than copied.
TEST(DbNode, AValueGivenToKeepIsTakenOverAndReportedAlike)
{
    TRecordingRoot root("R");
    TDbNode* n = root.AddNode("NAME", "x");
    root.Log.clear();
    std::string same = "x";
    n->SetValue(std::move(same));
    EXPECT_TRUE(root.Log.empty());

    std::string large(100000, 'v');
    const char* bytes = large.data();
    n->SetValue(std::move(large));
    EXPECT_EQ(n->Value().data(), bytes) << "copied";
    EXPECT_EQ(n->Value(), std::string(100000, 'v'));
    ASSERT_EQ(root.Log.size(), 1u);
    EXPECT_EQ(root.Log[0], (TRecordingRoot::Entry{n, ccValueSet}));
    EXPECT_EQ(root.DisplayName(), n->Value());
}

TEST(DbNode, ChangesTravelUpEveryLevelAndStopAtTheRoot)
{
    TRecordingRoot root("R");
    // Once added, middle is owned by root, so it is not deleted here.
    TRecordingRoot* middle = new TRecordingRoot("M");
    root.Add(middle);
    TDbNode* leaf = middle->AddNode("L");
    root.Log.clear();
    middle->Log.clear();
    // Both logs must match because middle's Changed forwards each report on to root.
    leaf->Notify(ccEditPending);
    leaf->Notify(ccDataChanged);
    const std::vector<TRecordingRoot::Entry> expected{{leaf, ccEditPending}, {leaf, ccDataChanged}};
    EXPECT_EQ(middle->Log, expected);
    EXPECT_EQ(root.Log, expected);

    // A detached node notifies nobody.
    middle->Remove(leaf);
    root.Log.clear();
    leaf->Notify(ccDataChanged);
    EXPECT_TRUE(root.Log.empty());
    // After Remove the test owns the leaf.
    delete leaf;
}

TEST(DbNode, ChangesFollowEveryMoveOfTheNodesAbove)
{
    // Below long chains of plain nodes a change goes straight to the first
    // ancestor of another kind; after each move of a branch (or of a leaf)
    // it reaches the ancestors the node has then, and only those.
    TRecordingRoot first("FIRST");
    TRecordingRoot second("SECOND");
    TDbNode* chain = &first;
    for (int i = 0; i < 50; ++i)
        chain = chain->AddNode("P" + std::to_string(i));
    auto* watcher = new TRecordingRoot("WATCHER"); // not a plain node: it hears changes
    chain->Add(watcher);
    TDbNode* below = watcher;
    for (int i = 0; i < 50; ++i)
        below = below->AddNode("Q" + std::to_string(i));
    TDbNode* leaf = below->AddNode("LEAF");
    // Everything below P1, including the watcher and the leaf, moves with it.
    TDbNode* branch = first.Items(0)->Items(0); // P1, with everything below it

    // Clears every log, sends one change from the leaf, and expects exactly one report at each
    // recorder named and none at the others. The plain chain nodes are not recorders, so first
    // hears only through propagation.
    const auto heard = [&](const char* what, std::vector<TRecordingRoot*> expected) {
        for (TRecordingRoot* r : {&first, &second, watcher})
            r->Log.clear();
        leaf->Notify(ccDataChanged);
        for (TRecordingRoot* r : {&first, &second, watcher}) {
            const bool should = std::find(expected.begin(), expected.end(), r) != expected.end();
            EXPECT_EQ(r->Log.size(), should ? 1u : 0u) << what << ": " << r->Name();
        }
    };
    heard("as built", {watcher, &first});
    second.Add(branch);
    heard("branch moved to another root", {watcher, &second});
    ASSERT_TRUE(second.Remove(branch));
    heard("branch on its own", {watcher});
    first.Items(0)->Add(branch);
    heard("branch back", {watcher, &first});
    // Moving the leaf alone leaves the watcher out of its ancestry, so only second hears it.
    second.Add(leaf);
    heard("leaf moved alone", {&second});
    below->Add(leaf);
    heard("leaf back", {watcher, &first});
    // Detaching the watcher makes it a root carrying the Q chain and the leaf, so first stops
    // hearing.
    watcher->Detach();
    heard("the watcher detached", {watcher});
    chain->Add(watcher);
    heard("the watcher back", {watcher, &first});
    // Ancestors found through those targets still refuse to go below.
    EXPECT_EQ(leaf->Add(&first), nullptr);
    EXPECT_EQ(leaf->Add(watcher), nullptr);
    EXPECT_EQ(leaf->Add(branch), nullptr);
    heard("after refused adds", {watcher, &first});

    // A handler that sends a change from the branch while it is leaving: a
    // target worked out then is not kept for later.
    first.Handler = [&](TDbNode* node, int code) {
        if (code == ccChildRemoved && node == branch)
            leaf->Notify(ccEditPending);
    };
    ASSERT_TRUE(first.Items(0)->Remove(branch));
    // Reset before heard so that the handler does not fire again during the check.
    first.Handler = nullptr;
    heard("branch removed under a handler", {watcher});
    // The removed branch belongs to the test now, and deleting it also destroys the watcher and
    // the leaf below it.
    delete branch;
}

// Adding a node to itself, to one of its descendants, or passing null returns nullptr and leaves
// the tree unchanged. Paths leave out the root's name, as in "/A".
TEST(DbNode, AddRefusesCycles)
{
    TDbNode root("R");
    TDbNode* a = root.AddNode("A");
    TDbNode* b = a->AddNode("B");
    EXPECT_EQ(a->Add(a), nullptr);
    EXPECT_EQ(b->Add(a), nullptr);
    EXPECT_EQ(b->Add(&root), nullptr);
    EXPECT_EQ(b->Add(nullptr), nullptr);
    // Nothing moved.
    EXPECT_EQ(a->Parent(), &root);
    EXPECT_EQ(b->Parent(), a);
    EXPECT_EQ(b->Count(), 0);
    EXPECT_EQ(a->Path(), "/A");
    EXPECT_EQ(b->Path(), "/A/B");
    // Moving a node further down its own branch is refused, across is fine.
    TDbNode* c = root.AddNode("C");
    // c is not below a, so a moves together with b.
    EXPECT_EQ(c->Add(a), a);
    EXPECT_EQ(b->Path(), "/C/A/B");
}

// EmptyNode refuses to take children, create nodes or write. Reads return the default that was
// passed in.
TEST(DbNode, EmptyNodeStaysEmpty)
{
    EXPECT_EQ(EmptyNode.Name(), "");
    EXPECT_TRUE(EmptyNode.IsRoot());
    TDbNode n("N");
    EXPECT_EQ(EmptyNode.Add(&n), nullptr);
    EXPECT_EQ(n.Parent(), &n);
    EXPECT_EQ(EmptyNode.AddNode("X", "1"), nullptr);
    EXPECT_EQ(EmptyNode.Find("A/B", true), nullptr);
    EXPECT_FALSE(EmptyNode.WriteString("A", "1", true));
    EXPECT_EQ(EmptyNode.Count(), 0);
    EXPECT_EQ(EmptyNode.ReadString("A", "def"), "def");
}

// Clear reports each direct child as removed while root is still its parent, then destroys it. The
// count of 3 includes the grandchild A1, whose destruction reaches root with no report of its own.
TEST(DbNode, ClearReportsEveryChildWhileAttachedAndDestroysIt)
{
    int destroyed = 0;
    TRecordingRoot root("R");
    auto* a = new TCountedNode("A", destroyed);
    auto* b = new TCountedNode("B", destroyed);
    root.Add(a);
    root.Add(b);
    a->Add(new TCountedNode("A1", destroyed));
    root.Log.clear();
    root.Parents.clear();

    root.Clear();
    const std::vector<TRecordingRoot::Entry> expected{{a, ccChildRemoved}, {b, ccChildRemoved}};
    EXPECT_EQ(root.Log, expected);
    EXPECT_EQ(root.Parents, (std::vector<TDbNode*>{&root, &root}));
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(root.Count(), 0);
    // The child list is gone again: IndexOf answers 0.
    EXPECT_EQ(root.IndexOf(&root), 0);
}

// Delete detaches the node with one report and then destroys it.
TEST(DbNode, DeleteAndDestructorDetachFromTheParent)
{
    int destroyed = 0;
    TRecordingRoot root("R");
    auto* a = new TCountedNode("A", destroyed);
    root.Add(a);
    root.AddNode("B");
    root.Log.clear();
    a->Delete();
    EXPECT_EQ(destroyed, 1);
    ASSERT_EQ(root.Log.size(), 1u);
    EXPECT_EQ(root.Log[0].code, ccChildRemoved);
    EXPECT_EQ(root.Count(), 1);
    EXPECT_EQ(root.Items(0)->Name(), "B");

    // Plain delete of an attached node leaves no dangling child behind.
    delete root.Items(0);
    EXPECT_EQ(root.Count(), 0);
}

TEST(DbNode, DestroyedVariableIsReportedAsAPlainNode)
{
    // A handler that sees code 1 from a destructor must not treat the node as
    // the derived kind it was: that part is already gone.
    struct TKindRoot : TDbNode {
        std::vector<std::pair<int, int>> seen; // code, kind
        TKindRoot() : TDbNode("R") {}
        // Records the kind as it is seen at the moment of the report.
        void Changed(TDbNode* node, int code) override { seen.emplace_back(code, node->Kind()); }
    } root;
    auto* var = new TKindNode("V", TDbNode::KindVar);
    root.Add(var);
    root.seen.clear();
    var->Delete(); // detached while whole
    ASSERT_EQ(root.seen.size(), 1u);
    // Both checks expect code 1. Here the node reports its own kind, because Delete detaches it
    // before destruction begins.
    EXPECT_EQ(root.seen[0], std::make_pair(1, int(TDbNode::KindVar)));

    var = new TKindNode("V", TDbNode::KindVar);
    root.Add(var);
    root.seen.clear();
    delete var; // detached by the base destructor
    ASSERT_EQ(root.seen.size(), 1u);
    EXPECT_EQ(root.seen[0], std::make_pair(1, int(TDbNode::KindPlain)));
}

// Remove and IndexOf give negative answers for strangers and null once a child list exists. Items
// answers nullptr for indexes outside [0, Count).
TEST(DbNode, RemoveAndIndexOfOfNonChildren)
{
    TDbNode p("P");
    TDbNode stranger("S");
    EXPECT_FALSE(p.Remove(&stranger)); // no child list yet
    p.AddNode("A");
    TDbNode* b = p.AddNode("B");
    EXPECT_FALSE(p.Remove(&stranger));
    EXPECT_FALSE(p.Remove(nullptr));
    EXPECT_EQ(p.IndexOf(&stranger), -1);
    EXPECT_EQ(p.IndexOf(b), 1);
    EXPECT_EQ(b->Index(), 1);
    EXPECT_EQ(p.Items(-1), nullptr);
    EXPECT_EQ(p.Items(2), nullptr);
    b->Detach();
    EXPECT_EQ(p.Count(), 1);
    EXPECT_TRUE(b->IsRoot());
    // Detach on a root does nothing. The test owns b and deletes it.
    b->Detach(); // nothing for a root
    delete b;
}

// Both indexes must lie in [0, Count). An invalid move returns false and sends no report, while a
// valid one sends ccReordered from the parent even when nothing moves. Move(0, 2) turns A B C into
// B C A. MoveNode puts c at a's index, giving C A B. Nodes that are not children are refused.
TEST(DbNode, MoveChecksBothIndexesAndAlwaysReportsReorder)
{
    TRecordingRoot p("P");
    TDbNode* a = p.AddNode("A");
    TDbNode* b = p.AddNode("B");
    TDbNode* c = p.AddNode("C");
    p.Log.clear();

    EXPECT_FALSE(p.Move(0, p.Count()));
    EXPECT_FALSE(p.Move(-1, 0));
    EXPECT_FALSE(p.Move(3, 0));
    EXPECT_TRUE(p.Log.empty());

    EXPECT_TRUE(p.Move(1, 1));
    ASSERT_EQ(p.Log.size(), 1u);
    EXPECT_EQ(p.Log[0], (TRecordingRoot::Entry{&p, ccReordered}));

    EXPECT_TRUE(p.Move(0, 2));
    EXPECT_EQ(p.Items(0), b);
    EXPECT_EQ(p.Items(1), c);
    EXPECT_EQ(p.Items(2), a);

    EXPECT_TRUE(p.MoveNodeTo(a, 0)); // A B C
    EXPECT_EQ(p.Items(0), a);
    EXPECT_TRUE(p.MoveNode(c, a)); // C A B
    EXPECT_EQ(p.Items(0), c);
    EXPECT_EQ(p.Items(1), a);
    EXPECT_EQ(p.Items(2), b);

    TDbNode stranger;
    EXPECT_FALSE(p.MoveNodeTo(&stranger, 0));
    EXPECT_FALSE(p.MoveNode(a, &stranger));
}

// DisplayPath replaces each name with that node's display name where one is set, as GROUP becomes
// Engine. DisplayPathFrom starts after the given ancestor, answers "/" for the node itself, and
// answers the full display path for a non-ancestor or null.
TEST(DbNode, PathsAndDisplayPaths)
{
    TDbNode root("ECU");
    EXPECT_EQ(root.Path(), "/ECU");
    EXPECT_EQ(root.DisplayPath(), "/ECU");

    TDbNode* data = root.AddNode("DATA");
    TDbNode* mon = data->AddNode("MONITORING");
    TDbNode* group = mon->AddNode("GROUP");
    group->AddNode("NAME", "Engine");
    TDbNode* speed = group->AddNode("VALUE");

    EXPECT_EQ(data->Path(), "/DATA");
    EXPECT_EQ(mon->Path(), "/DATA/MONITORING");
    EXPECT_EQ(speed->Path(), "/DATA/MONITORING/GROUP/VALUE");
    EXPECT_EQ(speed->DisplayPath(), "/DATA/MONITORING/Engine/VALUE");
    EXPECT_EQ(group->DisplayPath(), "/DATA/MONITORING/Engine");

    EXPECT_EQ(speed->DisplayPathFrom(mon), "/Engine/VALUE");
    EXPECT_EQ(speed->DisplayPathFrom(&root), speed->DisplayPath());
    EXPECT_EQ(speed->DisplayPathFrom(speed), "/");
    TDbNode elsewhere("X");
    EXPECT_EQ(speed->DisplayPathFrom(&elsewhere), speed->DisplayPath());
    EXPECT_EQ(speed->DisplayPathFrom(nullptr), speed->DisplayPath());

    // The root's display name counts only for its own display path.
    root.AddNode("NAME", "Front module");
    EXPECT_EQ(root.DisplayPath(), "/Front module");
    EXPECT_EQ(data->DisplayPath(), "/DATA");
}

// Find with create makes every missing segment as a plain node with an empty value, reporting each
// addition in order: DATA first, MONITORING last. A second call returns the same node.
TEST(DbNode, FindWithAndWithoutCreate)
{
    TRecordingRoot root("ECU");
    EXPECT_EQ(root.Find("/DATA/MONITORING", false), nullptr);
    EXPECT_EQ(root.Count(), 0);

    TDbNode* mon = root.Find("/DATA/MONITORING", true);
    ASSERT_NE(mon, nullptr);
    EXPECT_EQ(mon->Path(), "/DATA/MONITORING");
    EXPECT_EQ(mon->Kind(), TDbNode::KindPlain);
    EXPECT_EQ(mon->Value(), "");
    ASSERT_EQ(root.Count(), 1);
    EXPECT_EQ(root.Items(0)->Name(), "DATA");
    EXPECT_EQ(root.Items(0)->Path(), "/DATA");
    // Two additions were reported.
    ASSERT_EQ(root.Log.size(), 2u);
    EXPECT_EQ(root.Log[0].code, ccChildAdded);
    EXPECT_EQ(root.Log[1].node, mon);

    // Found again, nothing new made.
    EXPECT_EQ(root.Find("/DATA/MONITORING", true), mon);
    EXPECT_EQ(root.Count(), 1);

    // Absolute from anywhere in the tree, relative from the node itself.
    TDbNode* data = root.Items(0);
    // A leading '/' resolves from the root even when called on a deeper node. Without it the path
    // is taken relative to the node Find is called on.
    EXPECT_EQ(mon->Find("/DATA", false), data);
    EXPECT_EQ(data->Find("MONITORING", false), mon);
    EXPECT_EQ(mon->Find("MONITORING", false), nullptr);
    // A missing first segment stops the walk.
    EXPECT_EQ(root.Find("NOPE/MONITORING", false), nullptr);
    // Case matters.
    EXPECT_EQ(root.Find("/data/monitoring", false), nullptr);
}

// A segment can match a child's display name only when the parent is plain. Below a table, only
// the node's name matches.
TEST(DbNode, DisplayNamesMatchOnlyBelowPlainParents)
{
    TDbNode root("R");
    TDbNode* plain = root.AddNode("PLAIN");
    TDbNode* x1 = plain->AddNode("ITEM");
    x1->AddNode("NAME", "X");

    auto* table = new TKindNode("T", TDbNode::KindTable);
    root.Add(table);
    TDbNode* x2 = table->AddNode("ITEM");
    x2->AddNode("NAME", "X");

    EXPECT_EQ(plain->Find("X", false), x1);
    EXPECT_EQ(root.Find("/PLAIN/X", false), x1);
    EXPECT_EQ(table->Find("X", false), nullptr);
    EXPECT_EQ(table->Find("ITEM", false), x2);
}

// The first child in order wins, whether it matched by name or by display name.
TEST(DbNode, EarliestChildWinsWhicheverWayItMatches)
{
    TDbNode p("P");
    TDbNode* first = p.AddNode("ENTRY");
    first->AddNode("NAME", "Foo");
    TDbNode* second = p.AddNode("Foo");
    EXPECT_EQ(p.Find("Foo", false), first);
    // And the other way round.
    TDbNode q("Q");
    TDbNode* named = q.AddNode("Bar");
    TDbNode* shown = q.AddNode("ENTRY");
    shown->AddNode("NAME", "Bar");
    EXPECT_EQ(q.Find("Bar", false), named);
    (void)second;
}

// An empty segment matches only a node whose name is empty, not one that merely has no display
// name.
TEST(DbNode, EmptySegmentDoesNotMatchNodesWithoutADisplayName)
{
    TDbNode p("P");
    p.AddNode("A");
    EXPECT_EQ(p.Find("", false), nullptr);
    TDbNode* unnamed = p.AddNode("");
    EXPECT_EQ(p.Find("", false), unnamed);
}

TEST(DbNode, ReadsByPath)
{
    DecimalSeparatorGuard guard;
    SetDecimalSeparator('.');
    TDbNode root("R");
    // The final true creates each path, so all the values exist before they are read.
    root.WriteString("S/EMPTY", "", true);
    root.WriteString("S/TEXT", "hello", true);
    root.WriteString("B/T", "TRUE", true);
    root.WriteString("B/F", "False", true);
    root.WriteString("B/ONE", "1", true);
    root.WriteString("I/HEX1", "$1F", true);
    root.WriteString("I/HEX2", "0x1F", true);
    root.WriteString("I/BAD", "12a", true);
    root.WriteString("I/NEG", "-5", true);
    root.WriteString("F/POINT", "2.5", true);
    root.WriteString("F/COMMA", "2,5", true);
    root.WriteString("F/BAD", "2.5.1", true);

    // An empty value reads as missing and gives the default.
    EXPECT_EQ(root.ReadString("S/EMPTY", "def"), "def");
    EXPECT_EQ(root.ReadString("S/TEXT", "def"), "hello");
    EXPECT_EQ(root.ReadString("S/MISSING", "def"), "def");

    // Booleans are read without regard to case. "1" counts as neither true nor false, so each
    // default passes through unchanged.
    EXPECT_TRUE(root.ReadBool("B/T", false));
    EXPECT_FALSE(root.ReadBool("B/F", true));
    EXPECT_TRUE(root.ReadBool("B/ONE", true));
    EXPECT_FALSE(root.ReadBool("B/ONE", false));
    EXPECT_TRUE(root.ReadBool("B/MISSING", true));

    // Both the '$' and "0x" prefixes mark hex, so 1F gives 31. Trailing characters make the read
    // fail, and the default is returned.
    EXPECT_EQ(root.ReadInteger("I/HEX1", -1), 31);
    EXPECT_EQ(root.ReadInteger("I/HEX2", -1), 31);
    EXPECT_EQ(root.ReadInteger("I/BAD", -1), -1);
    EXPECT_EQ(root.ReadInteger("I/NEG", 0), -5);
    EXPECT_EQ(root.ReadInteger("S/EMPTY", 9), 9);

    // Both '.' and ',' are accepted whatever the process separator is. A second point makes the
    // read fail.
    EXPECT_EQ(root.ReadFloat("F/POINT", 0), 2.5);
    EXPECT_EQ(root.ReadFloat("F/COMMA", 0), 2.5);
    EXPECT_EQ(root.ReadFloat("F/BAD", 1.5f), 1.5);
    // The default is a widened float, so it is compared with the same widening.
    EXPECT_EQ(root.ReadFloat("F/MISSING", 0.1f), static_cast<double>(0.1f));
}

TEST(DbNode, WritesByPath)
{
    TRecordingRoot root("R");
    // Without create, writing to a missing path fails and creates nothing.
    EXPECT_FALSE(root.WriteString("OPTION/IMPERIAL", "x", false));
    EXPECT_EQ(root.Count(), 0);
    // Booleans are stored as lowercase "true" and "false".
    EXPECT_TRUE(root.WriteBool("OPTION/IMPERIAL", true, true));
    EXPECT_EQ(root.ReadString("/OPTION/IMPERIAL", ""), "true");
    root.Log.clear();
    // The path exists by now, so writing without create overwrites it with a single ccValueSet
    // report.
    EXPECT_TRUE(root.WriteBool("OPTION/IMPERIAL", false, false));
    EXPECT_EQ(root.ReadString("OPTION/IMPERIAL", ""), "false");
    ASSERT_EQ(root.Log.size(), 1u);
    EXPECT_EQ(root.Log[0].code, ccValueSet);
}

// The clone is a detached root with separate nodes throughout, so a later write to the source does
// not show in the copy.
TEST(DbNode, CloneIsDeepAndIndependent)
{
    TDbNode src("SRC");
    src.SetValue("v");
    src.AddNode("NAME", "Shown");
    src.AddNode("A", "1")->AddNode("B", "2");

    std::unique_ptr<TDbNode> copy(src.Clone());
    EXPECT_EQ(copy->Name(), "SRC");
    EXPECT_EQ(copy->Value(), "v");
    EXPECT_EQ(copy->DisplayName(), "Shown");
    EXPECT_TRUE(copy->IsRoot());
    ASSERT_EQ(copy->Count(), 2);
    EXPECT_EQ(copy->ReadString("A/B", ""), "2");
    EXPECT_NE(copy->Find("A/B", false), src.Find("A/B", false));

    src.WriteString("A/B", "changed", false);
    EXPECT_EQ(copy->ReadString("A/B", ""), "2");
}

// Assign keeps the target's name and kind, takes the source's value, and replaces its children
// with copies of the source's children, leaving the source as it was.
TEST(DbNode, AssignKeepsNameAndReplacesValueAndChildren)
{
    TDbNode target("TARGET");
    target.SetValue("old");
    target.AddNode("OLD");
    TDbNode src("SRC");
    src.SetValue("new");
    src.AddNode("X", "1");
    src.AddNode("Y", "2");

    target.Assign(&src);
    EXPECT_EQ(target.Name(), "TARGET");
    EXPECT_EQ(target.Value(), "new");
    ASSERT_EQ(target.Count(), 2);
    EXPECT_EQ(target.Items(0)->Name(), "X");
    EXPECT_EQ(target.Items(1)->Value(), "2");
    EXPECT_EQ(target.Find("OLD", false), nullptr);
    EXPECT_EQ(src.Count(), 2); // the source is untouched

    TKindNode table("T", TDbNode::KindTable);
    table.Assign(&src);
    EXPECT_EQ(table.Kind(), TDbNode::KindTable);
    EXPECT_EQ(table.Name(), "T");
}

// The result must equal the child's contents even though clearing the target destroys that child.
// Assigning from the target itself leaves it unchanged, and null is ignored.
TEST(DbNode, AssignFromADescendantOrItselfIsSafe)
{
    TDbNode target("T");
    TDbNode* child = target.AddNode("CHILD", "cv");
    child->AddNode("G1", "a");
    child->AddNode("G2", "b");
    target.Assign(child); // child is destroyed by the clear
    EXPECT_EQ(target.Name(), "T");
    EXPECT_EQ(target.Value(), "cv");
    ASSERT_EQ(target.Count(), 2);
    EXPECT_EQ(target.Items(0)->Name(), "G1");
    EXPECT_EQ(target.Items(1)->Value(), "b");

    target.Assign(&target);
    ASSERT_EQ(target.Count(), 2);
    EXPECT_EQ(target.Items(0)->Name(), "G1");
    target.Assign(nullptr);
    EXPECT_EQ(target.Count(), 2);
}

// Each override calls the base, which carries the call on to its children. So the nested node
// below another TInvalidNode is reached too, giving 3 calls.
TEST(DbNode, InvalidateReachesEveryNode)
{
    struct TInvalidNode : TDbNode {
        int& calls;
        TInvalidNode(int& c) : TDbNode("V"), calls(c) {}
        void Invalidate() override
        {
            ++calls;
            TDbNode::Invalidate();
        }
    };
    int calls = 0;
    TDbNode root("R");
    root.AddNode("A")->Add(new TInvalidNode(calls));
    root.Add(new TInvalidNode(calls))->Add(new TInvalidNode(calls));
    root.Invalidate();
    EXPECT_EQ(calls, 3);
}
