// The data sections of a tree in the order a document holds them, each with
// its name: the walk a save takes to store them, and a load follows to find
// the node of each section without looking its name up.
//
// A section is named by the path of its node from the root down, each
// segment the text that leads a walk back to the node (TSegmentReach): its
// display name where that does, else its name. A variable has a section of
// its own unless it lies in a table stored as one packed image; such a table
// has one section, its image, named as a variable would be.
//
// The walk holds pointers to the nodes: the tree must keep its shape while
// it runs.
#pragma once

#include "tree/ChildLookup.h"

#include <cstddef>
#include <string>
#include <vector>

class TDbNode;

class TSectionNames {
public:
    // The sections of `node` and of everything below it. The node's own
    // path is worked out from its ancestors (none for a root). `kept`: the
    // reach the tree's last index build worked out (TDbTree::KeptReach), or
    // null to work each parent's out as it is reached.
    TSectionNames(TDbNode* node, const TReachCache* kept);

    // A table is stored as one packed image when two of its children share a
    // name (their own sections could not be told apart) and something below
    // it holds data.
    static bool StoredAsImage(TDbNode* node);

    // On to the next section; false when there is none left.
    bool Next();
    // The node of the section: a variable, or a table stored as an image.
    TDbNode* Node() const { return FNode; }
    bool IsImage() const { return FImage; }
    // The section's name; valid until the next Next().
    const std::string& Name() const { return FPath; }
    // The node on the way (the section's own or an ancestor) that no walk
    // reaches: null when the walk of Name() leads to Node().
    const TDbNode* Blocked() const { return FBlocked; }
    // Whether a segment of Name() holds "/", which a walk splits: only an
    // index may find the node by it.
    bool Slashed() const { return FSlashed; }
    // Whether a load that looks Name() up finds Node(): the walk of the name
    // leads there and no segment is split.
    bool LeadsBack() const { return !FBlocked && !FSlashed; }

private:
    // A node whose children are being walked.
    struct TFrame {
        TDbNode* Node = nullptr;
        int Count = 0;          // of its children
        std::size_t Prefix = 0; // length of its path
        const TDbNode* Blocked = nullptr;
        bool Packed = false;
        bool Slashed = false;
        int Child = 0; // the next child to take
        TSegmentReach Reach;
    };

    const TReachCache* FKept;
    // Frames are kept for reuse: the reach of each depth keeps its room.
    std::vector<TFrame> FFrames;
    std::size_t FDepth = 0;
    std::string FPath;
    TDbNode* FNode = nullptr;
    const TDbNode* FBlocked = nullptr;
    bool FSlashed = false;
    bool FImage = false;
    // The first node, when it is itself stored as an image: not yet given.
    bool FStartImage = false;

    // Starts walking the `count` children of `node`, whose path FPath holds;
    // true when the node is itself a section (an image), set as the current
    // one.
    bool Enter(TDbNode* node, int count, const TDbNode* blocked, bool packed, bool slashed);
};
