/*
 * Checks a freshly read module database against the bounds of DatabaseLimits. Refusal finds the
 * dashboard canvas node, counts the nodes below it with a bounded walk, and returns a text naming
 * the file and the limit, or an empty text when the count is within it.
 */
#include "modules/DatabaseLimits.h"

#include "modules/EcuLayout.h"
#include "tree/DbNode.h"
#include "tree/DbTree.h"

#include <vector>

namespace DatabaseLimits {

namespace {

// Nodes named like a dashboard item or page below `node`, counted up to
// one past `limit`.
int CountItems(TDbNode& node, int limit)
{
    static const std::string kPrefix = "TFrameCanvas";
    int count = 0;
    std::vector<TDbNode*> pending{&node};
    // The limit is tested only before each popped node's children are scanned. With limit 1024,
    // the walk stops at the first pop after the count reaches 1025, but one node's remaining
    // children may still raise the count above that.
    while (!pending.empty() && count <= limit) {
        TDbNode* n = pending.back();
        pending.pop_back();
        for (int i = 0; i < n->Count(); ++i) {
            TDbNode* child = n->Items(i);
            // Only nodes whose name starts with the prefix are counted and descended into, so
            // other nodes and everything below them are skipped.
            if (child->Name().compare(0, kPrefix.size(), kPrefix) != 0)
                continue;
            ++count;
            pending.push_back(child);
        }
    }
    return count;
}

} // namespace

std::string Refusal(TDbTree& tree, const std::string& fileName)
{
    TDbNode* canvas = tree.Find(EcuLayout::kCanvas, false);
    // A database without a canvas node passes. Because the limit is also the cutoff of the walk, a
    // huge tree costs little more than the limit before it is refused.
    if (canvas && CountItems(*canvas, kMaxDashboardItems) > kMaxDashboardItems)
        return "The database file \"" + fileName + "\" is refused: its dashboard pages hold more than " +
               std::to_string(kMaxDashboardItems) + " items.";
    return {};
}

} // namespace DatabaseLimits
