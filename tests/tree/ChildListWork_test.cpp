// Lists of many children: clearing, thinning, expanding tables and keeping
// the entries of a list cost work in proportion to the list, counted by
// TDbNode::ChildListWork (slots read or shifted), not timed. A search of the
// list for each child taken out would cost about n * n / 2 slots; every case
// here allows a small multiple of n.
#include "tree/DbNode.h"
#include "tree/DbTree.h"
#include "tree/DbTreeConfig.h"
#include "tree/DbTreeDocument.h"
#include "tree/ProgramFolder.h"
#include "tree/Stream.h"
#include "support/ProgramFolderGuard.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Large enough that n * n / 2 is hundreds of times any linear bound below.
constexpr int kMany = 20000;

// The work the calls made on this thread.
std::uint64_t WorkOf(const std::function<void()>& run)
{
    const std::uint64_t before = TDbNode::ChildListWork();
    run();
    return TDbNode::ChildListWork() - before;
}

void LoadText(TDbTree& tree, const std::string& text)
{
    TMemoryStream stream;
    stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
    tree.LoadFromStream(stream, true);
}

std::string Repeated(const std::string& part, int times)
{
    std::string text;
    text.reserve(part.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i)
        text += part;
    return text;
}

const std::string kProlog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// A root that records every change reaching it, with the parent the node
// had then and the root's child count.
class TRecordingRoot : public TDbNode {
public:
    using TDbNode::TDbNode;
    struct TSeen {
        TDbNode* Node;
        int Code;
        TDbNode* Parent;
        int Count;
        bool operator==(const TSeen&) const = default;
    };
    std::vector<TSeen> Seen;
    std::function<void(TDbNode*, int)> Handler;

    void Changed(TDbNode* node, int code) override
    {
        Seen.push_back({node, code, node->Parent(), Count()});
        if (Handler)
            Handler(node, code);
    }
};

std::vector<TDbNode*> Children(const TDbNode& node)
{
    std::vector<TDbNode*> children;
    for (int i = 0; i < node.Count(); ++i)
        children.push_back(node.Items(i));
    return children;
}

} // namespace

TEST(ChildListWork, TakingChildrenFromAnyEndOrAllAtOnceIsLinear)
{
    struct TCase {
        const char* What;
        std::function<void(TDbNode&)> Take;
        int Left;
    };
    const std::vector<TCase> cases{
        {"clear", [](TDbNode& root) { root.Clear(); }, 0},
        {"delete from the front",
         [](TDbNode& root) {
             while (root.Count() > 0)
                 root.Items(0)->Delete();
         },
         0},
        {"delete from the back",
         [](TDbNode& root) {
             while (root.Count() > 0)
                 root.Items(root.Count() - 1)->Delete();
         },
         0},
        {"delete every other child in one pass",
         [](TDbNode& root) { root.DeleteChildren([](const TDbNode& child) { return child.Value() == "odd"; }); },
         kMany / 2},
        {"take the first and add one, again and again",
         [](TDbNode& root) {
             for (int i = 0; i < kMany; ++i) {
                 root.Items(0)->Delete();
                 root.AddNode("LATER");
             }
         },
         kMany},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TDbTree root("ROOT", 64);
        for (int i = 0; i < kMany; ++i)
            root.AddNode("N", i % 2 ? "odd" : "even");
        root.Reindex();
        const std::uint64_t work = WorkOf([&] { c.Take(root); });
        EXPECT_EQ(root.Count(), c.Left);
        EXPECT_LE(work, 8u * kMany);
    }
}

TEST(ChildListWork, AListTakenFromBothEndsStaysInOrder)
{
    // Removals from the front, the back and the middle, moves and additions
    // in a random mix, against a plain vector doing the same.
    TDbNode root("ROOT");
    std::vector<TDbNode*> model;
    std::mt19937 random(42);
    int made = 0;
    for (int step = 0; step < 4000; ++step) {
        const int count = static_cast<int>(model.size());
        const unsigned what = random() % 8;
        if (count == 0 || what < 3) {
            model.push_back(root.AddNode("N" + std::to_string(made++)));
        } else if (what == 3) {
            model.front()->Delete();
            model.erase(model.begin());
        } else if (what == 4) {
            const int i = static_cast<int>(random() % static_cast<unsigned>(count));
            TDbNode* child = model[static_cast<std::size_t>(i)];
            ASSERT_EQ(root.IndexOf(child), i);
            ASSERT_TRUE(root.Remove(child));
            delete child;
            model.erase(model.begin() + i);
        } else if (what == 5) {
            const int from = static_cast<int>(random() % static_cast<unsigned>(count));
            const int to = static_cast<int>(random() % static_cast<unsigned>(count));
            ASSERT_TRUE(root.Move(from, to));
            TDbNode* moved = model[static_cast<std::size_t>(from)];
            model.erase(model.begin() + from);
            model.insert(model.begin() + to, moved);
        } else if (what == 6) {
            model.back()->Delete();
            model.pop_back();
        } else {
            const unsigned every = 2 + random() % 5;
            std::vector<TDbNode*> doomed;
            for (std::size_t i = 0; i < model.size(); i += every)
                doomed.push_back(model[i]);
            root.DeleteChildren([&](const TDbNode& child) {
                return std::find(doomed.begin(), doomed.end(), &child) != doomed.end();
            });
            std::erase_if(model, [&](TDbNode* n) { return std::find(doomed.begin(), doomed.end(), n) != doomed.end(); });
        }
        ASSERT_EQ(Children(root), model) << "step " << step;
    }
}

TEST(ChildListWork, DeletingChildrenReportsEachWhileAttached)
{
    TRecordingRoot root("R");
    TDbNode* a = root.AddNode("A");
    TDbNode* name = root.AddNode("NAME", "Shown");
    TDbNode* b = root.AddNode("B");
    TDbNode* c = root.AddNode("C");
    ASSERT_EQ(root.DisplayName(), "Shown");
    root.Seen.clear();
    root.DeleteChildren([](const TDbNode& child) { return child.Name() != "B"; });
    const std::vector<TRecordingRoot::TSeen> expected{{a, ccChildRemoved, &root, 4},
                                                      {name, ccChildRemoved, &root, 4},
                                                      {c, ccChildRemoved, &root, 4}};
    EXPECT_EQ(root.Seen, expected);
    EXPECT_EQ(Children(root), std::vector<TDbNode*>{b});
    EXPECT_EQ(root.DisplayName(), ""); // its NAME went
    EXPECT_EQ(root.IndexOf(b), 0);
    root.DeleteChildren([](const TDbNode&) { return false; });
    EXPECT_EQ(root.Count(), 1);
}

TEST(ChildListWork, AHandlerThatChangesTheListMeanwhileIsFollowed)
{
    // The handler adds two children, then deletes a later victim and a child
    // that stays: nothing destroyed is reported or touched again
    // (AddressSanitizer would see it), and every victim still there goes.
    TRecordingRoot root("R");
    std::vector<TDbNode*> nodes;
    for (int i = 0; i < 8; ++i)
        nodes.push_back(root.AddNode(i % 2 ? "X" : "K"));
    root.Seen.clear();
    bool once = false;
    root.Handler = [&](TDbNode* node, int code) {
        if (code != ccChildRemoved || node != nodes[1] || once)
            return;
        once = true;
        root.AddNode("K");
        root.AddNode("X");  // added after the victims were chosen: it stays
        nodes[5]->Delete(); // a victim not yet reported
        nodes[2]->Delete(); // one that stays
    };
    root.DeleteChildren([](const TDbNode& child) { return child.Name() == "X"; });
    std::vector<std::string> names;
    for (TDbNode* child : Children(root))
        names.push_back(child->Name());
    EXPECT_EQ(names, (std::vector<std::string>{"K", "K", "K", "K", "X"}));
    std::vector<TDbNode*> reported;
    for (const auto& seen : root.Seen)
        if (seen.Code == ccChildRemoved)
            reported.push_back(seen.Node);
    // 1, then those the handler deleted, then 3 and 7, each while attached.
    EXPECT_EQ(reported, (std::vector<TDbNode*>{nodes[1], nodes[5], nodes[2], nodes[3], nodes[7]}));
    for (const auto& seen : root.Seen)
        if (seen.Code == ccChildRemoved)
            EXPECT_EQ(seen.Parent, &root);
}

TEST(ChildListWork, ExpandedTablesSideBySideLoadAndClearInLinearWork)
{
    // Each table read is replaced by its copies, then deleted from behind
    // them: with a search from the front, each of those costs the whole list.
    TDbTree tree("DB", 8192);
    tree.SetExpandTables(true);
    const std::string text =
        kProlog + "<DB>" + Repeated("<TABLE><NAME>T</NAME><ARRAY>2</ARRAY></TABLE>", kMany) + "</DB>";
    const std::uint64_t load = WorkOf([&] { LoadText(tree, text); });
    ASSERT_EQ(tree.Count(), 2 * kMany);
    EXPECT_EQ(tree.Items(0)->Name(), "T[0]");
    EXPECT_EQ(tree.Items(2 * kMany - 1)->Name(), "T[1]");
    EXPECT_LE(load, 16u * kMany);
    tree.Reindex();
    const std::uint64_t clear = WorkOf([&] { tree.Clear(); });
    EXPECT_LE(clear, 8u * kMany);
}

TEST(ChildListWork, ARefusedTextIsClearedInLinearWork)
{
    // Many empty children, then a variable that claims far too much: the
    // text is refused with what was read in the tree, which is then cleared
    // (as a module database does with a file it refuses).
    TDbTreeDocument tree("DB", 8192);
    const std::string text = kProlog + "<DB>" + Repeated("<A></A>", kMany) +
                             "<VAR><NAME>V</NAME><TYPE>UINT8</TYPE><ARRAY>2000000000</ARRAY></VAR></DB>";
    EXPECT_THROW(LoadText(tree, text), EReadError);
    EXPECT_GE(tree.Count(), kMany);
    tree.Reindex();
    const std::uint64_t clear = WorkOf([&] { tree.Clear(); });
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_LE(clear, 8u * kMany);
}

TEST(ChildListWork, AListFileOfManyForeignElementsKeepsItsEntriesInLinearWork)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const TProgramFolderGuard guard(folder.path());
    {
        // Entries among many foreign elements, some at each end.
        TDbTreeDocument file("USERS", 0);
        std::vector<std::string> expected;
        for (int i = 0; i < kMany; ++i) {
            if (i % 4000 == 0 || i == kMany - 1) {
                const std::string name = "user" + std::to_string(i);
                file.AddNode("USER")->WriteString("NAME", name, true);
                expected.push_back(name);
            }
            file.AddNode(i % 2 ? "JUNK" : "OPTIONS", "x");
        }
        ASSERT_TRUE(file.SaveToFile(folder.filePath("users.dat").toStdString(), true, false));

        std::unique_ptr<TDbTreeConfig> list;
        const std::uint64_t work =
            WorkOf([&] { list = std::make_unique<TDbTreeConfig>("USERS", "USER", std::string("users.dat")); });
        std::vector<std::string> names;
        for (int i = 0; i < list->Count(); ++i)
            names.push_back(list->Items(i)->DisplayName());
        EXPECT_EQ(names, expected);
        // Reading the file's children, keeping the entries, cloning them.
        EXPECT_LE(work, 16u * kMany);

        // The same list given as a node.
        const std::uint64_t fromNode = WorkOf([&] { TDbTreeConfig again("USERS", "USER", &file); });
        EXPECT_LE(fromNode, 16u * kMany);
    }
}
