// A long display name is held once: the NAME child's value, its parent's
// display name and the index's record of it share one text, whichever way
// the name came into the tree.
#include "tree/DbHash.h"
#include "tree/DbTable.h"
#include "tree/DbText.h"
#include "tree/DbTree.h"
#include "tree/Stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr std::size_t kNameBytes = 2400;

// A name of kNameBytes letters that tells sibling i apart at its start.
std::string LongName(int i)
{
    std::string name = "N" + std::to_string(i) + "-";
    name.resize(kNameBytes, 'x');
    return name;
}

void LoadText(TDbTree& tree, const std::string& text)
{
    TMemoryStream stream;
    stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
    tree.ReindexSize(0);
    tree.LoadFromStream(stream, true);
    tree.Reindex();
}

// Whether the node's display name is the bytes of its NAME child's value.
bool SharesItsNameChild(const TDbNode& node)
{
    const TDbNode* name = nullptr;
    for (int i = 0; i < node.Count(); ++i)
        if (node.Items(i)->Name() == "NAME")
            name = node.Items(i);
    return name && !node.DisplayName().empty() && node.DisplayName() == name->Value() &&
           node.DisplayName().data() == name->Value().data();
}

} // namespace

TEST(DisplayNameSharing, ManyLongNamesAreHeldOnceByNodesAndIndex)
{
    constexpr int kSiblings = 2000;
    std::string text = "<R>";
    for (int i = 0; i < kSiblings; ++i)
        text += "<S><NAME>" + LongName(i) + "</NAME></S>";
    text += "</R>";
    TDbTree tree("R", 1024);
    LoadText(tree, text);
    ASSERT_EQ(tree.Count(), kSiblings);
    for (int i = 0; i < kSiblings; ++i)
        ASSERT_TRUE(SharesItsNameChild(*tree.Items(i))) << i;

    // The index finds each by its display name and display path, and holds
    // some hundred bytes for each node, not a copy of its name.
    ASSERT_NE(tree.HashIndex(), nullptr);
    for (const int i : {0, 1, kSiblings / 2, kSiblings - 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tree.Find(LongName(i), false), tree.Items(i));
        EXPECT_EQ(tree.Find("/" + LongName(i), false), tree.Items(i));
        EXPECT_EQ(tree.Find("/" + LongName(i) + "/NAME", false), tree.Items(i)->Items(0));
    }
    const std::size_t content = std::size_t{kSiblings} * kNameBytes;
    EXPECT_LT(tree.HashIndex()->HeldBytes(), content / 4);
}

TEST(DisplayNameSharing, TheNameIsSharedWhicheverWayItCameIn)
{
    const std::string name = LongName(7);
    struct TCase {
        const char* What;
        // Makes the node below the root; returns it.
        std::function<TDbNode*(TDbTree&)> Make;
        // Holders of the text: the NAME children, the nodes and the index.
        long Holders = 2;
    };
    const TCase cases[] = {
        {"AddNode", [&](TDbTree& tree) {
             TDbNode* group = tree.AddNode("G");
             group->AddNode("NAME", name);
             return group;
         }},
        {"SetValue of the NAME child", [&](TDbTree& tree) {
             TDbNode* group = tree.AddNode("G");
             group->AddNode("NAME", "short")->SetValue(name);
             return group;
         }},
        {"a NAME child added with its value", [&](TDbTree& tree) {
             TDbNode* group = tree.AddNode("G");
             auto* child = new TDbNode("NAME");
             child->SetValue(name);
             group->Add(child);
             return group;
         }},
        {"Clone", [&](TDbTree& tree) {
             TDbNode source("G");
             source.AddNode("NAME", name);
             return tree.Add(source.Clone());
         }},
        {"Assign", [&](TDbTree& tree) {
             TDbNode source("S");
             source.AddNode("NAME", name);
             TDbNode* group = tree.AddNode("G");
             group->Assign(&source);
             return group;
         }},
        {"a copy of an expanded table", [&](TDbTree& tree) {
             LoadText(tree, "<R><TABLE><NAME>T</NAME><ARRAY>3</ARRAY><G><NAME>" + name + "</NAME></G></TABLE></R>");
             return tree.Find("/T[2]/" + name, false);
         },
         3 * 2 + 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TDbTree tree("R", 64);
        tree.SetExpandTables(true);
        TDbNode* group = c.Make(tree);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->DisplayName(), name);
        EXPECT_TRUE(SharesItsNameChild(*group));
        EXPECT_EQ(group->SharedDisplayName().Holders(), c.Holders);
        EXPECT_EQ(group->OwnTextBytes(), group->Name().size());
    }
}

TEST(DisplayNameSharing, TheIndexKeepsTheNameItEnteredAfterTheNodeTakesAnother)
{
    // A display name change does not rebuild the index: the old display
    // path still finds the node, long or short, and no text the index
    // shares changes under it.
    for (const std::size_t bytes : {std::size_t{12}, kNameBytes}) {
        SCOPED_TRACE(bytes);
        std::string before = "B-";
        before.resize(bytes, 'b');
        std::string after = "A-";
        after.resize(bytes, 'a');
        TDbTree tree("R", 64);
        TDbNode* group = tree.AddNode("G");
        TDbNode* nameChild = group->AddNode("NAME", before);
        tree.Reindex();
        const std::size_t held = tree.HashIndex()->HeldBytes();
        nameChild->SetValue(after);
        EXPECT_EQ(group->DisplayName(), after);
        EXPECT_EQ(tree.Find("/" + before, false), group);
        EXPECT_EQ(tree.Find(before, false), group);
        EXPECT_EQ(tree.HashIndex()->HeldBytes(), held);
        // The node leaves: the index lets go of it and of its name.
        group->Delete();
        EXPECT_EQ(tree.Find(before, false), nullptr);
        tree.Reindex();
        EXPECT_EQ(tree.Find(after, false), nullptr);
    }
}

TEST(DisplayNameSharing, ShortAndLongValuesReadAlikeAndChangeAlike)
{
    // Values either side of the length from which they are shared: what
    // they read, their change codes and what a parent shows.
    TDbTree tree("R", 0);
    int changes = 0;
    tree.SetOnChange([&](TDbNode*, int code) {
        if (code == ccValueSet)
            ++changes;
    });
    TDbNode* group = tree.AddNode("G");
    TDbNode* nameChild = group->AddNode("NAME");
    for (const std::size_t bytes : {std::size_t{0}, std::size_t{5}, TDbText::kSharedFrom - 1, TDbText::kSharedFrom,
                                    std::size_t{5}, TDbText::kSharedFrom + 100, std::size_t{0}}) {
        SCOPED_TRACE(bytes);
        const std::string value(bytes, static_cast<char>('a' + bytes % 26));
        const int seen = changes;
        const bool differs = nameChild->Value() != value;
        nameChild->SetValue(value);
        EXPECT_EQ(changes, seen + (differs ? 1 : 0));
        EXPECT_EQ(nameChild->Value(), value);
        EXPECT_EQ(group->DisplayName(), value);
        nameChild->SetValue(std::string(value));
        EXPECT_EQ(changes, seen + (differs ? 1 : 0)) << "the same text again";
        EXPECT_EQ(tree.ReadString("/G/NAME", "def"), value.empty() ? "def" : value);
    }
    // A long value taken over whole, then set from the node's own value.
    std::string moved(TDbText::kSharedFrom * 2, 'm');
    const char* bytes = moved.data();
    nameChild->SetValue(std::move(moved));
    EXPECT_EQ(nameChild->Value().data(), bytes);
    nameChild->SetValue(nameChild->Value());
    EXPECT_EQ(nameChild->Value().data(), bytes);
    group->Remove(nameChild);
    EXPECT_EQ(group->DisplayName(), "");
    delete nameChild;
}
