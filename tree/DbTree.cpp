#include "tree/DbTree.h"

#include "tree/DbNumbers.h"

TDbTree::TDbTree(const std::string& name, int hashSize) : TDbNode(name), FHashSize(hashSize) {}

TDbTree::~TDbTree()
{
    // The node part runs only its own operations from here on; nothing may
    // reach the index or the handler while the children are destroyed.
    FOnChange = nullptr;
    FHashIndex.reset();
    FChildLookup.reset();
}

void TDbTree::Reindex()
{
    ReindexSize(FHashSize);
}

void TDbTree::ReindexSize(int size)
{
    FHashIndex.reset();
    if (size <= 0)
        return;
    FHashSize = size;
    auto index = std::make_unique<TDbHashing>(size);
    index->Build(this);
    FHashIndex = std::move(index);
}

void TDbTree::Changed(TDbNode* node, int code)
{
    ++FChangeCount;
    if (code == ccDataChanged)
        ++FDataChangeCount;
    if (code == ccChildRemoved)
        FStructureGeneration.fetch_add(1, std::memory_order_acq_rel);
    if (FHashIndex) {
        if (code == ccChildRemoved)
            FHashIndex->RemoveSubtree(node);
        else if (code == ccNameChanged)
            ReindexSize(FHashSize);
    }
    // What a walk may find changes with the children, their order, their
    // names and the values of "NAME" children (display names); data does not
    // change it.
    if (FChildLookup && code != ccDataChanged && code != ccDataLoaded && code != ccEditPending)
        FChildLookup->Clear();
    if (FOnChange)
        FOnChange(node, code);
}

void TDbTree::Clear()
{
    // Nobody can look a node up while the children go unless a change
    // handler runs: without one the index goes first, and the nodes do not
    // leave it one by one.
    if (!FOnChange)
        FHashIndex.reset();
    TDbNode::Clear();
    FStructureGeneration.fetch_add(1, std::memory_order_acq_rel);
    FHashIndex.reset();
    if (FChildLookup)
        FChildLookup->Clear();
    FChangeCount = 0;
    FDataChangeCount = 0;
}

TDbNode* TDbTree::Find(const std::string& path, bool create)
{
    if (FHashIndex)
        if (TDbNode* hit = FHashIndex->Lookup(path))
            return hit;
    if (path.empty())
        return nullptr;
    const std::size_t from = path.front() == '/' ? 1 : 0;
    if (!create && FChildLookupThread.load(std::memory_order_relaxed) == std::this_thread::get_id() && FChildLookup)
        return FChildLookup->Walk(this, std::string_view(path).substr(from));
    return FindRelative(path.substr(from), create);
}

TDbTree::TManyFinds::TManyFinds(TDbTree& tree)
{
    if (tree.FChildLookup)
        return;
    FTree = &tree;
    tree.FChildLookup = std::make_unique<TChildLookup>();
    tree.FChildLookupThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

TDbTree::TManyFinds::~TManyFinds()
{
    if (!FTree)
        return;
    FTree->FChildLookupThread.store(std::thread::id(), std::memory_order_relaxed);
    FTree->FChildLookup.reset();
}

TDbNode* TDbTree::FindFirst(const std::string& key)
{
    if (FHashIndex)
        return FHashIndex->FindFirst(key);
    // The tree's own path walk: a derived Find that falls back on scoped
    // lookups would otherwise come back here without end.
    return TDbTree::Find(key, false);
}

TDbNode* TDbTree::FindNext()
{
    if (FHashIndex)
        return FHashIndex->FindNext();
    return nullptr;
}

namespace {

// Takes a leading "[scope]" off the key; false (key unchanged) when the key
// does not start with one.
bool TakeScope(std::string& key, std::string& scope)
{
    if (key.empty() || key.front() != '[')
        return false;
    const std::size_t close = key.find(']');
    if (close == std::string::npos)
        return false;
    scope = key.substr(1, close - 1);
    key.erase(0, close + 1);
    return true;
}

// Whether the node or one of its ancestors below the root has this name.
bool InScope(TDbNode* node, const std::string& scope)
{
    for (TDbNode* n = node; !n->IsRoot(); n = n->Parent())
        if (n->Name() == scope)
            return true;
    return false;
}

} // namespace

TDbNode* TDbTree::FindScoped(const std::string& key, int& index)
{
    index = -1;
    std::string rest = key;
    std::string scope1;
    std::string scope2;
    const bool hasScope1 = TakeScope(rest, scope1);
    const bool hasScope2 = hasScope1 && TakeScope(rest, scope2);
    if (!rest.empty() && rest.back() == ']') {
        const std::size_t open = rest.rfind('[');
        if (open != std::string::npos) {
            index = StrToIntDef(std::string_view(rest).substr(open + 1, rest.size() - open - 2), -1);
            rest.erase(open);
        }
    }
    for (TDbNode* node = FindFirst(rest); node; node = FindNext()) {
        if (hasScope1 && !InScope(node, scope1))
            continue;
        if (hasScope2 && !InScope(node, scope2))
            continue;
        if (index >= 0 && node->Kind() != KindVar && index < node->Count()) {
            TDbNode* child = node->Items(index);
            index = -1;
            return child;
        }
        return node;
    }
    return nullptr;
}
