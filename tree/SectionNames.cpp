/*
 * Walks a tree depth-first without recursion, keeping one frame for each node whose children are
 * being walked. Each section's path is built in one shared string; every frame cuts it back to its
 * own prefix length before appending a child's segment. The constructor works out the start node's
 * path by climbing to the root and then lets Enter push the first frame. Each Next pops finished
 * frames and takes the next child. It stops at a table stored as an image or at a variable outside
 * any packed table. The blocked and slashed marks pass from each frame down to everything below
 * it.
 */
#include "tree/SectionNames.h"

#include "tree/DbNode.h"
#include "tree/DbTable.h"

#include <set>
#include <string_view>

// A repeated name makes insert fail on its second occurrence, so children a, b, a return true at
// index 2; non-tables and undefined tables are never images.
bool TSectionNames::StoredAsImage(TDbNode* node)
{
    if (node->Kind() != TDbNode::KindTable)
        return false;
    auto* table = dynamic_cast<TDbTable*>(node);
    if (!table || table->IsUndefined())
        return false;
    std::set<std::string> names;
    for (int i = 0; i < node->Count(); ++i)
        if (!names.insert(node->Items(i)->Name()).second)
            return true;
    return false;
}

TSectionNames::TSectionNames(TDbNode* node, const TReachCache* kept) : FKept(kept)
{
    // The node's own path, from the root down.
    const TDbNode* blocked = nullptr;
    bool slashed = false;
    if (!node->IsRoot()) {
        std::vector<std::string_view> segments;
        TSegmentReach reach;
        // Segments are gathered from the node upwards and appended in reverse below; climbing
        // overwrites blocked, so it ends as the topmost node on the way that no walk reaches.
        for (TDbNode* n = node; !n->IsRoot(); n = n->Parent()) {
            reach.Of(n->Parent());
            std::string_view segment;
            if (!reach.Segment(n->Index(), n, segment))
                blocked = n;
            slashed = slashed || segment.find('/') != std::string_view::npos;
            segments.push_back(segment);
        }
        for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
            FPath.push_back('/');
            FPath.append(*it);
        }
    }
    FStartImage = Enter(node, node->Count(), blocked, false, slashed);
}

bool TSectionNames::Enter(TDbNode* node, int count, const TDbNode* blocked, bool packed, bool slashed)
{
    bool image = false;
    if (!packed && StoredAsImage(node)) {
        FNode = node;
        FBlocked = blocked;
        FSlashed = slashed;
        FImage = true;
        image = true;
        // The image holds the table's variables and nested tables; what lies
        // below its plain nodes has sections of its own.
        packed = true;
    }
    if (FDepth == FFrames.size())
        FFrames.emplace_back();
    TFrame& frame = FFrames[FDepth++];
    frame.Node = node;
    frame.Count = count;
    // A root's own name is no part of the paths below it.
    frame.Prefix = node->IsRoot() ? 0 : FPath.size();
    frame.Blocked = blocked;
    frame.Packed = packed;
    frame.Slashed = slashed;
    frame.Child = 0;
    // Which text of each child names its section, worked out for the whole
    // list at once.
    if (count > 0 && !(FKept && frame.Reach.From(*FKept, node)))
        frame.Reach.Of(node);
    return image;
}

bool TSectionNames::Next()
{
    if (FStartImage) {
        FStartImage = false;
        return true;
    }
    while (FDepth > 0) {
        TFrame& frame = FFrames[FDepth - 1];
        if (frame.Child >= frame.Count) {
            --FDepth;
            continue;
        }
        const int i = frame.Child++;
        TDbNode* child = frame.Node->Items(i);
        std::string_view segment;
        const TDbNode* blocked = frame.Blocked;
        if (!frame.Reach.Segment(i, child, segment) && !blocked)
            blocked = child;
        const bool slashed =
            frame.Slashed || (frame.Reach.Slashes() && segment.find('/') != std::string_view::npos);
        // Cutting back to the frame's prefix drops the previous sibling's segment before this
        // child's is appended.
        FPath.resize(frame.Prefix);
        FPath.push_back('/');
        FPath.append(segment);
        const bool packed = frame.Packed;
        // Entering may add a frame, and so move this one.
        const int count = child->Count();
        const bool image =
            count > 0 && Enter(child, count, blocked, packed && child->Kind() == TDbNode::KindTable, slashed);
        if (image)
            return true;
        if (child->Kind() == TDbNode::KindVar && !packed) {
            FNode = child;
            FBlocked = blocked;
            FSlashed = slashed;
            FImage = false;
            return true;
        }
    }
    return false;
}
