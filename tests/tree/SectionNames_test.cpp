// The walk that names a tree's data sections, and a load that follows it:
// random trees whose siblings share names and display names (some holding
// "/"), tables stored as images and variables without data.
#include "tree/DbTable.h"
#include "tree/DbTreeDocument.h"
#include "tree/DbVar.h"
#include "tree/Document.h"
#include "tree/SectionNames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// A document tree that shows what its index build kept.
class TShownTree : public TDbTreeDocument {
public:
    using TDbTreeDocument::TDbTreeDocument;
    using TDbTree::IndexShowsTheTree;
    using TDbTree::KeptReach;
};

bool Below(const TDbNode* node, const TDbNode* ancestor)
{
    while (!node->IsRoot()) {
        node = const_cast<TDbNode*>(node)->Parent();
        if (node == ancestor)
            return true;
    }
    return false;
}

// Builds the same tree for the same seed.
class TRandomTree {
public:
    TRandomTree(std::uint32_t seed, bool slashes, bool tables) : FRandom(seed), FSlashes(slashes), FTables(tables) {}

    std::unique_ptr<TShownTree> Make()
    {
        auto tree = std::make_unique<TShownTree>("ECU", 64);
        Grow(*tree, 0);
        tree->Reindex();
        return tree;
    }

private:
    std::mt19937 FRandom;
    bool FSlashes;
    bool FTables;

    std::string Pick()
    {
        static const std::vector<std::string> texts{"a", "b", "c", "Group 1", "", "a/b", "b/"};
        for (;;) {
            const std::string& text = texts[FRandom() % texts.size()];
            if (FSlashes || text.find('/') == std::string::npos)
                return text;
        }
    }

    TDbVar* NewVar(const std::string& name)
    {
        auto* var = new TDbVar(name);
        var->SetType("UINT8");
        var->SetCount(2);
        // Some never read: a save passes them over.
        if (FRandom() % 4 != 0) {
            var->SetByte(0, static_cast<std::uint8_t>(FRandom()));
            var->SetByte(1, static_cast<std::uint8_t>(FRandom()));
            var->SetUndefined(false);
        }
        return var;
    }

    void Grow(TDbNode& node, int depth)
    {
        const int count = 1 + static_cast<int>(FRandom() % 6);
        for (int i = 0; i < count; ++i) {
            const unsigned kind = FRandom() % 6;
            if (kind < 3 || depth >= 3) {
                node.Add(NewVar(Pick()));
            } else if (kind == 3 && FTables) {
                // Children of few names: two sharing one store the table as
                // an image.
                auto* table = new TDbTable(Pick());
                const int vars = 1 + static_cast<int>(FRandom() % 3);
                for (int v = 0; v < vars; ++v)
                    table->Add(NewVar(FRandom() % 2 ? "x" : "y"));
                node.Add(table);
            } else {
                TDbNode* child = node.AddNode(Pick());
                if (FRandom() % 2 == 0)
                    child->AddNode("NAME", Pick());
                Grow(*child, depth + 1);
            }
        }
    }
};

struct TSection {
    TDbNode* Node;
    std::string Name;
    const TDbNode* Blocked;
    bool Slashed;
    bool Image;
};

std::vector<TSection> Walk(TSectionNames names)
{
    std::vector<TSection> sections;
    while (names.Next())
        sections.push_back({names.Node(), names.Name(), names.Blocked(), names.Slashed(), names.IsImage()});
    return sections;
}

void ExpectSame(const std::vector<TSection>& got, const std::vector<TSection>& expected, int round)
{
    ASSERT_EQ(got.size(), expected.size()) << "round " << round;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].Node, expected[i].Node) << "round " << round << ", section " << i;
        EXPECT_EQ(got[i].Name, expected[i].Name) << "round " << round << ", section " << i;
        EXPECT_EQ(got[i].Blocked, expected[i].Blocked) << "round " << round << ", section " << i;
        EXPECT_EQ(got[i].Slashed, expected[i].Slashed) << "round " << round << ", section " << i;
        EXPECT_EQ(got[i].Image, expected[i].Image) << "round " << round << ", section " << i;
    }
}

// Variables outside tables stored as images: each has one section.
int VariablesWithSections(TDbNode& node, bool packed)
{
    int count = 0;
    for (int i = 0; i < node.Count(); ++i) {
        TDbNode* child = node.Items(i);
        const bool image = !packed && TSectionNames::StoredAsImage(child);
        count += child->Kind() == TDbNode::KindVar && !packed ? 1 : 0;
        count += image ? 1 : 0;
        count += VariablesWithSections(*child, packed || image);
    }
    return count;
}

TEST(SectionNames, EachSectionThatLeadsBackIsTheNodeALookUpFinds)
{
    int leading = 0, blocked = 0, slashed = 0, images = 0, starts = 0;
    for (int round = 0; round < 600; ++round) {
        auto tree = TRandomTree(static_cast<std::uint32_t>(round), round % 2 == 0, round % 3 != 0).Make();
        ASSERT_TRUE(tree->IndexShowsTheTree());
        const std::vector<TSection> all = Walk(TSectionNames(tree.get(), &tree->KeptReach()));
        // The reach kept by the index build names every section as working
        // it out afresh does.
        ExpectSame(Walk(TSectionNames(tree.get(), nullptr)), all, round);
        EXPECT_EQ(static_cast<int>(all.size()), VariablesWithSections(*tree, false)) << "round " << round;
        for (const TSection& section : all) {
            if (!section.Blocked && !section.Slashed) {
                EXPECT_EQ(tree->Find(section.Name, false), section.Node)
                    << "round " << round << ", section " << section.Name;
                ++leading;
            }
            blocked += section.Blocked ? 1 : 0;
            slashed += section.Slashed ? 1 : 0;
            images += section.Image ? 1 : 0;
        }
        // A walk from a node below the root gives what the whole walk gives
        // there: its path, and the node no walk reaches on the way to it.
        for (std::size_t i = 0; i < all.size(); ++i) {
            TDbNode* parent = all[i].Node->Parent();
            if (parent->IsRoot() || parent->Kind() == TDbNode::KindTable)
                continue;
            std::size_t first = i, last = i;
            while (first > 0 && Below(all[first - 1].Node, parent))
                --first;
            while (last + 1 < all.size() && Below(all[last + 1].Node, parent))
                ++last;
            ExpectSame(Walk(TSectionNames(parent, nullptr)),
                       std::vector<TSection>(all.begin() + static_cast<std::ptrdiff_t>(first),
                                             all.begin() + static_cast<std::ptrdiff_t>(last) + 1),
                       round);
            ++starts;
            break;
        }
    }
    // Every kind of section was met often.
    EXPECT_GT(leading, 3000);
    EXPECT_GT(blocked, 300);
    EXPECT_GT(slashed, 300);
    EXPECT_GT(images, 100);
    EXPECT_GT(starts, 300);
}

// The variables of a tree in walk order, with their places (child indexes
// from the root), so that two trees of one shape can be compared.
void Variables(TDbNode& node, std::vector<TDbVar*>& vars)
{
    for (int i = 0; i < node.Count(); ++i) {
        TDbNode* child = node.Items(i);
        if (child->Kind() == TDbNode::KindVar)
            vars.push_back(static_cast<TDbVar*>(child));
        Variables(*child, vars);
    }
}

TEST(SectionNames, ADocumentLoadsIntoTheNodesItsNamesFind)
{
    // A document as a save names it, then edited: sections left out,
    // named twice, swapped, moved far and named by paths of no node. Each
    // variable ends with the bytes of the last section whose name a look-up
    // finds it by.
    int predictedOrder = 0, edited = 0, sections = 0;
    for (int round = 0; round < 400; ++round) {
        const auto seed = static_cast<std::uint32_t>(1000 + round);
        const bool slashes = round % 2 == 0;
        // The names a save gives the variables with data, also where a save
        // refuses them (a name no walk takes back, which a look-up may still
        // find elsewhere).
        auto source = TRandomTree(seed, slashes, false).Make();
        std::vector<std::string> names;
        for (TSectionNames walk(source.get(), nullptr); walk.Next();)
            if (!static_cast<TDbVar*>(walk.Node())->Undefined())
                names.push_back(walk.Name());
        sections += static_cast<int>(names.size());

        std::mt19937 random(seed);
        if (round % 4 != 0) {
            std::vector<std::string> changed;
            for (std::size_t i = 0; i < names.size(); ++i) {
                const unsigned what = random() % 12;
                if (what == 0)
                    continue; // left out
                changed.push_back(names[i]);
                if (what == 1)
                    changed.push_back(names[i]); // named twice
                if (what == 2 && i + 1 < names.size())
                    std::swap(changed.back(), names[i + 1]);
                if (what == 3)
                    changed.push_back("/no/such/" + std::to_string(i));
                if (what == 4)
                    changed.push_back(names[random() % names.size()]); // from anywhere
            }
            names.swap(changed);
            ++edited;
        } else {
            ++predictedOrder;
        }
        TDocument document;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)};
            document.AddSectionData(names[i], bytes, 2);
        }

        auto loaded = TRandomTree(seed, slashes, false).Make();
        auto expected = TRandomTree(seed, slashes, false).Make();
        ASSERT_TRUE(loaded->LoadFromDocument(document, false, true, -1));
        std::map<const TDbNode*, std::size_t> last;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (const TDbNode* node = expected->Find(names[i], false))
                last[node] = i;
        std::vector<TDbVar*> got, reference;
        Variables(*loaded, got);
        Variables(*expected, reference);
        ASSERT_EQ(got.size(), reference.size());
        for (std::size_t v = 0; v < got.size(); ++v) {
            const auto found = last.find(reference[v]);
            const std::string what = "round " + std::to_string(round) + ", variable " + reference[v]->DisplayPath();
            if (found == last.end()) {
                EXPECT_EQ(got[v]->Undefined(), reference[v]->Undefined()) << what;
                EXPECT_EQ(got[v]->GetByte(0), reference[v]->GetByte(0)) << what;
                EXPECT_EQ(got[v]->GetByte(1), reference[v]->GetByte(1)) << what;
            } else {
                EXPECT_FALSE(got[v]->Undefined()) << what;
                EXPECT_EQ(got[v]->GetByte(0), static_cast<std::uint8_t>(found->second)) << what;
                EXPECT_EQ(got[v]->GetByte(1), static_cast<std::uint8_t>(found->second >> 8)) << what;
            }
        }
    }
    EXPECT_GT(predictedOrder, 50);
    EXPECT_GT(edited, 200);
    EXPECT_GT(sections, 2000);
}

} // namespace
