// The reach of a node's children (which of their texts lead a path walk back
// to them) against a plain reading of the walk: for every list of siblings
// of a small random alphabet, below a plain node and below a table, each bit
// is what looking child by child gives.
#include "tree/ChildLookup.h"
#include "tree/DbNode.h"
#include "tree/DbTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The first child whose name or (below a plain node) non-empty display name
// is the text, as a walk step takes it.
const TDbNode* WalkStep(TDbNode& parent, std::string_view text)
{
    const bool plain = parent.Kind() == TDbNode::KindPlain;
    for (int i = 0; i < parent.Count(); ++i) {
        const TDbNode* child = parent.Items(i);
        if (child->Name() == text || (plain && !child->DisplayName().empty() && child->DisplayName() == text))
            return child;
    }
    return nullptr;
}

// Children holding the text as their name or display name.
int Holders(TDbNode& parent, std::string_view text)
{
    int holders = 0;
    for (int i = 0; i < parent.Count(); ++i) {
        const TDbNode* child = parent.Items(i);
        holders += child->Name() == text || (!child->DisplayName().empty() && child->DisplayName() == text) ? 1 : 0;
    }
    return holders;
}

bool FindsNone(TDbNode& parent, std::string_view text)
{
    return WalkStep(parent, text.substr(0, text.find('/'))) == nullptr;
}

// A text leads back to the child when a walk takes it there; one holding "/"
// (split by a walk) when the walk finds nothing and no other child holds it.
bool Leads(TDbNode& parent, const TDbNode* child, std::string_view text)
{
    if (text.find('/') == std::string_view::npos)
        return WalkStep(parent, text) == child;
    return FindsNone(parent, text) && Holders(parent, text) == 1;
}

std::uint8_t ExpectedReach(TDbNode& parent, int i)
{
    const TDbNode* child = parent.Items(i);
    const std::string_view name = child->Name();
    const std::string_view display = TSegmentReach::DisplaySegment(child);
    return static_cast<std::uint8_t>((Leads(parent, child, name) ? TSegmentReach::kByName : 0) |
                                     (Leads(parent, child, display) ? TSegmentReach::kByDisplay : 0) |
                                     (FindsNone(parent, name) ? TSegmentReach::kNameFindsNone : 0) |
                                     (FindsNone(parent, display) ? TSegmentReach::kDisplayFindsNone : 0));
}

TEST(SegmentReach, EveryBitIsWhatAWalkGivesForRandomSiblings)
{
    // Few texts, so that siblings share names, display names and each
    // other's texts; some with "/", some empty.
    const std::vector<std::string> texts{"a", "b", "c", "", "a/b", "b/", "Group 1", "Group 10"};
    std::mt19937 random(20261214);
    TSegmentReach reach;
    int lists = 0, slashed = 0, plain = 0;
    for (int round = 0; round < 3000; ++round) {
        std::unique_ptr<TDbNode> parent;
        if (round % 3 == 2)
            parent = std::make_unique<TDbTable>("T");
        else
            parent = std::make_unique<TDbNode>("P");
        // Lists past the size where the texts are entered in a table of
        // their own, and single children.
        const int count = round % 50 == 0 ? 200 + static_cast<int>(random() % 300) : 1 + static_cast<int>(random() % 12);
        // Most rounds without "/" anywhere: the usual road.
        const bool allowSlash = round % 2 == 0;
        const auto pick = [&] {
            for (;;) {
                const std::string& t = texts[random() % texts.size()];
                if (allowSlash || t.find('/') == std::string::npos)
                    return t;
            }
        };
        for (int i = 0; i < count; ++i) {
            TDbNode* child = parent->AddNode(round % 50 == 0 ? pick() + std::to_string(random() % 150) : pick());
            if (random() % 2 == 0)
                child->AddNode("NAME", pick());
        }
        reach.Of(parent.get());
        bool anySlash = false;
        for (int i = 0; i < count; ++i) {
            const TDbNode* child = parent->Items(i);
            anySlash = anySlash || child->Name().find('/') != std::string::npos ||
                       child->DisplayName().find('/') != std::string::npos;
            ASSERT_EQ(reach.At(i), ExpectedReach(*parent, i))
                << "round " << round << ", child " << i << " named \"" << child->Name() << "\" shown as \""
                << child->DisplayName() << "\" below a " << (round % 3 == 2 ? "table" : "plain node");
            // The segment a save names it by leads back to it whenever one does.
            std::string_view segment;
            const bool found = reach.Segment(i, child, segment);
            EXPECT_EQ(found, (reach.At(i) & (TSegmentReach::kByName | TSegmentReach::kByDisplay)) != 0);
            if (found && segment.find('/') == std::string_view::npos)
                EXPECT_EQ(WalkStep(*parent, segment), child) << "round " << round << ", child " << i;
        }
        EXPECT_EQ(reach.Slashes(), anySlash) << "round " << round;
        ++lists;
        slashed += anySlash ? 1 : 0;
        plain += parent->Kind() == TDbNode::KindPlain ? 1 : 0;
    }
    // Both roads and both kinds of parent were taken often.
    EXPECT_GT(slashed, lists / 5);
    EXPECT_GT(lists - slashed, lists / 2);
    EXPECT_GT(plain, lists / 2);
    EXPECT_GT(lists - plain, lists / 5);
}

} // namespace
