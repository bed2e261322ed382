// Node of a data tree: element name, text value, owned children, parent, and
// the path lookup and typed access by path that the whole program uses.
//
// Texts are Windows-1252 bytes. Nodes take no lock: callers that share a tree
// between threads hold the global lock around lookups and structural changes.
//
// Ownership: a node owns its children. Add() takes ownership of the node it is
// given (detaching it from any previous parent); Remove()/Detach() hand it
// back to the caller; Clone() returns a new node the caller owns.
#pragma once

#include "tree/BulkMemory.h"
#include "tree/DbText.h"
#include "tree/NodePool.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Codes passed up the tree by Changed().
enum TDbChangeCode : int {
    ccChildAdded = 0,   // Add, on the new parent, node = the child
    ccChildRemoved = 1, // Remove and Clear, on the parent, node = the child (still attached)
    ccReordered = 2,    // Move, on the parent, node = the parent
    ccDataChanged = 3,  // variable and table bytes changed or invalidated
    ccDataLoaded = 4,   // variable and table bytes read from a stream
    ccValueSet = 5,     // SetValue with a different text
    ccNameChanged = 6,  // SetName with a different name
    ccEditPending = 7,  // an edit in a view not yet written back
};

class TDbNode {
public:
    // Values of Kind().
    static constexpr std::uint8_t KindPlain = 0;
    static constexpr std::uint8_t KindVar = 1;   // TDbVar, element "VAR"
    static constexpr std::uint8_t KindTable = 2; // TDbTable, element "TABLE"

    TDbNode();
    explicit TDbNode(std::string name);
    TDbNode(const TDbNode&) = delete;
    TDbNode& operator=(const TDbNode&) = delete;

    // Nodes of every kind live in the node pool (tree/NodePool.h): a large
    // tree is then neither a heap block per node nor scattered fresh pages.
    // The size given to delete is the one of the node's own class (the
    // destructor is virtual).
    static void* operator new(std::size_t bytes) { return nodepool::Take(bytes); }
    static void operator delete(void* node, std::size_t bytes) noexcept { nodepool::GiveBack(node, bytes); }

    // ---- Virtual operations, in slot order -------------------------------

    // Passes a change up to the parent; a root (its own parent) stops.
    // Derived classes count what they need and call the base to forward.
    virtual void Changed(TDbNode* node, int code);
    // Destroys every child (each reported with code 1 first) and detaches
    // this node from its parent.
    //
    // C++ runs only TDbNode's own operations from here, never a derived
    // class's overrides: a derived class whose Changed or Clear must not run
    // on a half-destroyed object (an index, a change handler) drops that state
    // in its own destructor. Prefer Delete() for attached nodes, so that the
    // parent is told while the node is still whole.
    virtual ~TDbNode();
    // For each child in order: Changed(child, 1) on this node, make it its own
    // parent, destroy it. Then the child list is dropped.
    virtual void Clear();
    // Invalidate() of every child (variables mark their data undefined).
    virtual void Invalidate();
    // A deep copy; the caller owns it. Plain nodes: name, value, children.
    virtual TDbNode* Clone() const;
    // From the root when the path starts with "/", else from this node.
    virtual TDbNode* Find(const std::string& path, bool create);

    // ---- Fields ------------------------------------------------------------

    std::uint8_t Kind() const { return FKind; }
    const std::string& Name() const { return FName; }
    // A long value is held in a block that copies of the node and a parent's
    // display name share: the reference holds until the value changes.
    const std::string& Value() const { return FTexts && FTexts->Value.IsShared() ? FTexts->Value.Str() : FValue; }
    // The value of the child named "NAME"; empty when there is none. A long
    // one is that child's value itself, not a copy of it.
    const std::string& DisplayName() const { return FTexts ? FTexts->Display.Str() : NoDisplayName(); }
    // The same as the text that holds it, for holders that share it (the
    // index keeps the display name a node had when it was entered).
    const TDbText& SharedDisplayName() const { return FTexts ? FTexts->Display : NoText(); }
    // Bytes of texts that this node alone holds (its name, a short value, a
    // short display name): what a copy of it takes again.
    std::size_t OwnTextBytes() const
    {
        return FName.size() + FValue.size() + (FTexts ? FTexts->Display.OwnBytes() : 0);
    }
    // The parent; the node itself for a root or a detached node.
    TDbNode* Parent() const { return FParent; }
    bool IsRoot() const { return FParent == this; }
    // The top of the tree this node belongs to (itself when it is a root).
    TDbNode* Root();

    // ---- Text and notification ---------------------------------------------

    // Stores the value; Notify(5) when it differs. A plain child named "NAME"
    // also sets its parent's DisplayName (even when the text is the same).
    void SetValue(const std::string& text);
    // The same, taking the text over (a large value read from a document is
    // not copied once more).
    void SetValue(std::string&& text);
    // Stores the name; Notify(6) when it differs.
    void SetName(std::string_view name);
    // Changed(this, code) on this node.
    void Notify(int code);

    // "/DATA/MONITORING": the names from the child of the root down to this
    // node; a root's path is "/" and its own name.
    std::string Path() const;
    // As Path, with each node's display name where it has one.
    std::string DisplayPath() const;
    // As DisplayPath, but only the segments below `ancestor`; DisplayPath()
    // when `ancestor` is not above this node ("/" when it is this node).
    std::string DisplayPathFrom(const TDbNode* ancestor) const;

    // ---- Children ------------------------------------------------------------

    int Count() const;
    // Child i; null without a child list or when i is outside 0..Count-1.
    TDbNode* Items(int i) const;
    // Index in the parent (the parent's IndexOf of this node).
    int Index() const;
    // Index of a child, -1 when it is not a child; 0 on a node that has no
    // child list at all.
    int IndexOf(const TDbNode* node) const;
    // Appends the node as the last child, taking it from its old parent first
    // (code 1 there, code 0 here); returns it. Refuses (returns null, nothing
    // changes, the caller keeps the node) a null node, this node itself or one
    // of its ancestors (that would make a cycle), and any node given to the
    // global EmptyNode.
    TDbNode* Add(TDbNode* node);
    // A new plain child with that name and value (null only on EmptyNode).
    TDbNode* AddNode(const std::string& name, const std::string& value = std::string());
    // Detaches a child without destroying it (the caller owns it then);
    // false when it is not a child. The child is sought from both ends of the
    // list at once and the shorter side moves up: taking one near either end
    // costs a few steps whatever the list's length.
    bool Remove(TDbNode* node);
    // Destroys every child for which `doomed` holds, the others keeping their
    // order, in one pass over the list: each is reported with code 1 while
    // still attached, as Remove reports it, first all of them in order, then
    // all go at once. Should a change handler alter a child list meanwhile,
    // the rest go one by one as Delete would take them.
    void DeleteChildren(const std::function<bool(const TDbNode&)>& doomed);
    // Removes this node from its parent; nothing for a root.
    void Detach();
    // Detaches and destroys this node.
    void Delete();
    // Moves child `from` to index `to`; false unless both lie in 0..Count-1.
    // Raises code 2 on success (also when from == to).
    bool Move(int from, int to);
    bool MoveNodeTo(TDbNode* node, int index);
    // Moves child `node` to the index child `target` has.
    bool MoveNode(TDbNode* node, TDbNode* target);
    // Replaces value and children by copies of the source's; the node's own
    // name and kind stay. Safe when the source is this node or lies below it.
    void Assign(const TDbNode* source);

    // ---- Lookup ----------------------------------------------------------------

    // Path walk below this node. Segments are separated by "/"; each one
    // matches, child by child, the first child whose name equals it or (below
    // a plain node) whose non-empty display name equals it, case-sensitively.
    // With create, a missing segment becomes a new plain child.
    TDbNode* FindRelative(const std::string& path, bool create);

    // ---- Typed access by path (through the virtual Find) ------------------------

    // The value at path; def when there is no node or its value is empty.
    std::string ReadString(const std::string& path, const std::string& def) const;
    // Decimal, or "$"/"0x" hexadecimal; def when empty or not an integer.
    std::int32_t ReadInteger(const std::string& path, std::int32_t def) const;
    // StrToFloatAny of the value ("." or ","); def (single precision) otherwise.
    double ReadFloat(const std::string& path, float def) const;
    // "true"/"false" in any case; anything else gives def.
    bool ReadBool(const std::string& path, bool def) const;
    // SetValue on the node at path (created with create); false when there is none.
    bool WriteString(const std::string& path, const std::string& value, bool create);
    bool WriteBool(const std::string& path, bool value, bool create);

    // ---- Diagnostics -------------------------------------------------------------

    // Child-list slots that searches, removals, moves and clears read or
    // shifted on the calling thread since it started (one for each child
    // added as well). It grows with the work those operations do, so tests
    // can tell linear from quadratic without a clock.
    static std::uint64_t ChildListWork();
    // Children that path walks compared with a segment on the calling thread
    // since it started (and nodes that scoped look-ups compared with a
    // scope, TDbTree::FindScoped). Kept apart from ChildListWork, which also tells
    // DeleteChildren whether a change handler touched a list: a look-up by a
    // handler changes nothing.
    static std::uint64_t PathWalkWork();

protected:
    // For derived node kinds (variables, tables).
    TDbNode(std::string name, std::uint8_t kind);
    // SetValue with the value of `source`, a long one shared rather than
    // copied (what Clone does).
    void ShareValueOf(const TDbNode& source);

private:
    // Walks through a lookup of children count their steps with the walks',
    // and so do the tests of scoped look-ups (ancestors compared with a scope).
    friend class TChildLookup;
    friend class TDbTree;
    static void CountPathWalk(std::size_t steps);

    // Absent until the first child. The children are the slots from FFirst
    // on: those before it were taken from the front and are reused once they
    // are as many as the children (a clear thus takes each child from the
    // front without shifting the others).
    // A node may have a million children: a long list is bulk memory.
    using TChildList = std::vector<TDbNode*, TBulkAllocator<TDbNode*>>;
    std::unique_ptr<TChildList> FChildren;
    std::uint8_t FKind = KindPlain;
    std::uint32_t FFirst = 0;
    // Where a change goes on from here: the nearest ancestor that is not a
    // plain TDbNode (those only pass changes on) or, failing that, the root;
    // valid while FForwardStamp is the stamp of the ancestries (see
    // DbNode.cpp). A change at the bottom of a deep chain of plain nodes so
    // costs one step, not one per level.
    mutable std::atomic<TDbNode*> FForwardTo{nullptr};
    mutable std::atomic<std::uint64_t> FForwardStamp{0};
    std::string FName;
    // A value shorter than TDbText::kSharedFrom; a longer one is in FTexts.
    std::string FValue;
    // Texts few nodes have: the display name, which shares the NAME child's
    // text when it is long, and a long value, which copies of the node and
    // their parents' display names share. Made at the first of them (most
    // nodes have neither, and two texts kept in every node would make it
    // much larger).
    struct TNodeTexts {
        TDbText Display;
        TDbText Value; // only long texts
    };
    std::unique_ptr<TNodeTexts> FTexts;
    TDbNode* FParent;

    void ClearChildren();
    static const std::string& NoDisplayName();
    static const TDbText& NoText();
    TNodeTexts& Texts();
    // SetValue with a long text held already, shared.
    void SetSharedValue(const TDbText& text);
    // Stores a value that differs from the one held.
    void StoreValue(std::string_view text);
    void StoreValue(std::string&& text);
    // The display name becomes the value of `child`, sharing a long one.
    void TakeDisplayNameOf(const TDbNode& child);
    void ClearDisplayName();
    // The ancestor Changed goes on to from this node; null for a root.
    TDbNode* ForwardTarget() const;
    // Whether `node` is this node or one of its ancestors.
    bool IsSelfOrAncestor(const TDbNode* node) const;
    // Remove, with `dying` for a node destroyed right after (nothing below it
    // is left to carry a stale forward target).
    bool RemoveChild(TDbNode* node, bool dying);
    // The slot of a child in FChildren, sought from both ends; -1 when it is
    // not a child.
    std::ptrdiff_t SlotOf(const TDbNode* node) const;
    // Takes the child in this slot out of the list, shifting the shorter side.
    void TakeSlot(std::size_t slot);
    const std::string& DisplaySegment() const;
    TDbNode* FindSegment(const std::string& segment, bool create);
};

// The global empty plain node, returned where a list has no entry. Nothing is
// ever added to it.
extern TDbNode EmptyNode;
