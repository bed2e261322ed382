// The root of a data tree: a hash index that finds nodes by path, display
// path or short name in one step, change counters, the error text of the last
// file operation and a change handler.
//
// The tree takes no lock itself; owners that share it between threads hold the
// global lock around lookups and structural changes.
#pragma once

#include "tree/ChildLookup.h"
#include "tree/DbHash.h"
#include "tree/DbNode.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class TStream;

class TDbTree : public TDbNode {
public:
    using TChangeHandler = std::function<void(TDbNode* node, int code)>;

    // A root named `name`. hashSize is the bucket count of the index once it
    // is built (0: the tree keeps no index); no index is built yet.
    explicit TDbTree(const std::string& name = std::string(), int hashSize = 0);
    // Drops the index and the change handler before the nodes go, so that
    // nothing of the tree runs on a half-destroyed object.
    ~TDbTree() override;

    // ---- Fields ------------------------------------------------------------

    // The index; null when none is built.
    const TDbHashing* HashIndex() const { return FHashIndex.get(); }
    int HashSize() const { return FHashSize; }
    // When set, the XML reader turns a TABLE with ARRAY n > 1 into n tables.
    bool ExpandTables() const { return FExpandTables; }
    void SetExpandTables(bool expand) { FExpandTables = expand; }
    // Changes of any kind since the last load, save or clear.
    int ChangeCount() const { return FChangeCount; }
    void SetChangeCount(int count) { FChangeCount = count; }
    // Data changes (code 3) since then.
    int DataChangeCount() const { return FDataChangeCount; }
    void SetDataChangeCount(int count) { FDataChangeCount = count; }
    // The message of the last failed file operation.
    const std::string& ErrorText() const { return FErrorText; }
    void SetErrorText(const std::string& text) { FErrorText = text; }
    // Moves on whenever a node of the tree may have been freed (a child
    // removed anywhere below, or the tree cleared) and never goes back, also
    // not when the other counters are zeroed: holders of node pointers
    // compare it with the value they saw when they took them.
    std::uint64_t StructureGeneration() const { return FStructureGeneration.load(std::memory_order_acquire); }
    // Called after every change that reaches the tree, with (node, code).
    const TChangeHandler& OnChange() const { return FOnChange; }
    void SetOnChange(TChangeHandler handler) { FOnChange = std::move(handler); }

    // ---- Index -------------------------------------------------------------

    // ReindexSize(HashSize()).
    void Reindex();
    // Drops the index; with size > 0 builds a new one of `size` buckets over
    // the whole tree and HashSize becomes size (with size <= 0 HashSize stays).
    // Loaders call ReindexSize(0) before reading and Reindex() after.
    void ReindexSize(int size);
    // How often an index of the whole tree was built: what a load costs
    // beyond its nodes shows in it.
    std::uint64_t IndexBuilds() const { return FIndexBuilds; }

    // ---- Node operations ---------------------------------------------------

    // Counts the change (ChangeCount; DataChangeCount for code 3; a removal
    // moves StructureGeneration), keeps the
    // index in step (a departing node's entries are dropped; a rename rebuilds
    // it) and calls OnChange. Does not forward further.
    void Changed(TDbNode* node, int code) override;
    // Destroys every child, drops the index (HashSize stays), zeroes both
    // counters and moves StructureGeneration.
    void Clear() override;
    // With an index the path is first looked up as a key exactly as given;
    // otherwise (or on a miss) it is walked from this root, a path without a
    // leading "/" as well. An empty path gives null.
    TDbNode* Find(const std::string& path, bool create) override;

    // While one is held, on the thread that holds it, Find walks what the
    // index does not answer (without create) through a lookup of the
    // children of each node it passes (see ChildLookup.h), made at the first
    // walk through that node: a loader looking up a path for each of
    // thousands of data sections holds one, so that each costs the steps of
    // its path whether the tree has an index or not, and whether the path is
    // found or not. Results are the walk's. Any change to the tree's shape,
    // names or values drops what was entered. Scopes may nest; the outermost
    // one counts.
    class TManyFinds {
    public:
        explicit TManyFinds(TDbTree& tree);
        ~TManyFinds();
        TManyFinds(const TManyFinds&) = delete;
        TManyFinds& operator=(const TManyFinds&) = delete;

    private:
        TDbTree* FTree = nullptr; // null when an outer scope holds the lookup
    };

    // A key of the form [SCOPE1][SCOPE2]Name[index] (scopes and index are
    // optional). Among the nodes found under Name, the first whose own name or
    // an ancestor's (below the root) equals each scope. When an index is given,
    // that node is not a variable and it has more than `index` children, its
    // child number `index` is returned and index becomes -1; otherwise the node
    // itself, with the element index in `index` (-1 when none was given).
    // Scope brackets are understood here only, never by Find. While a
    // TManyFinds is held, the answers are kept (and the nodes under each name
    // listed by the names of their ancestors): many keys cost what their
    // texts and the nodes they name cost, not a scan of every node of a name
    // for each key.
    virtual TDbNode* FindScoped(const std::string& key, int& index);
    // The newest node entered under the key; FindNext walks on to older ones.
    // Without an index: Find(key, false), and FindNext gives null.
    virtual TDbNode* FindFirst(const std::string& key);
    virtual TDbNode* FindNext();

    // ---- Text form (see DbXml.h) ---------------------------------------------

    // Writes the prolog and the whole tree at the stream's position; with
    // withData the bytes of every defined variable (their value texts
    // otherwise). Both counters become 0.
    void SaveToStream(TStream& stream, bool withData);
    // Reads the whole stream (from position 0) as a text form into the tree:
    // clears it (which drops the index), renames it after the first element,
    // reads the elements below, and zeroes both counters. No index is built;
    // loaders call ReindexSize(0) before and Reindex() after. Returns true.
    // Throws EStreamError when the stream cannot be read (the tree stays as it
    // was) and EReadError when tables would expand beyond
    // kXmlMaxExpandedNodes, or the variables, repeats and expanded copies
    // claim more than kXmlClaimCeiling beyond the data that comes with them
    // (the tree holds what was read until then).
    bool LoadFromStream(TStream& stream, bool withData);
    // The same for a text whose variables are given `carriedBytes` bytes of
    // data from elsewhere (a document's data sections): what they may claim
    // beyond kXmlClaimCeiling and the hex data in the text.
    bool LoadFromStream(TStream& stream, bool withData, std::int64_t carriedBytes);
    // Bytes the variables and table repeats of the last text read claimed
    // (also when it was refused): what loading made the tree allocate for
    // data, whatever of it was filled.
    std::int64_t LoadClaimedBytes() const { return FLoadClaimed; }
    // Of those, the bytes no hex data in the text paid for.
    std::int64_t LoadUnpaidBytes() const { return FLoadUnpaid; }
    // Loads an ".xml" file with data and rebuilds the index. On failure
    // false and ErrorText "Cannot open file <path>."; a file that cannot be
    // opened leaves the tree as it was. The counters end at 0 either way.
    bool LoadFromXmlFile(const std::string& path);
    // Saves through a temporary file and a rename, so a failed save leaves the
    // old file intact. Success: counters 0, true. Failure: ChangeCount 1,
    // ErrorText "Cannot create file <path>.", false.
    bool SaveToXmlFile(const std::string& path, bool withData);

protected:
    // The reach of the children of each node as the last index build of the
    // whole tree worked it out; empty once the tree's shape, its names or
    // display names may have changed since.
    const TReachCache& KeptReach() const { return FReachKept; }
    // Whether the index was built from the tree as it is: no child, order,
    // name or display name changed since (what the build kept of the
    // children's reach is still there; a tree without children tells none).
    bool IndexShowsTheTree() const { return FHashIndex && !FReachKept.Empty(); }

private:
    std::unique_ptr<TDbHashing> FHashIndex;
    TReachCache FReachKept;
    int FHashSize = 0;
    std::uint64_t FIndexBuilds = 0;
    bool FExpandTables = false;
    int FChangeCount = 0;
    int FDataChangeCount = 0;
    std::atomic<std::uint64_t> FStructureGeneration{0};
    std::string FErrorText;
    TChangeHandler FOnChange;
    std::int64_t FLoadClaimed = 0;
    std::int64_t FLoadUnpaid = 0;
    // Held while a TManyFinds is, for its thread alone: Find on any other
    // thread tells by the thread's id that it is not for it, without reading
    // the lookup.
    std::unique_ptr<TChildLookup> FChildLookup;
    std::atomic<std::thread::id> FChildLookupThread{};
    // Held with the child lookup: the scoped keys answered meanwhile, and
    // for each short name the nodes found under it with the names of their
    // ancestors, so that a scope that matches none of them is told at once.
    struct TScopedMemo;
    std::unique_ptr<TScopedMemo> FScopedMemo;
    // Whether the child lookup (and the memo) is held for this thread.
    bool ManyFindsHere() const;
    // FindScoped's search among the nodes found under `rest`.
    TDbNode* ScopedCandidate(const std::string& rest, bool hasScope1, const std::string& scope1, bool hasScope2,
                             const std::string& scope2);
};
