#include "tree/DbTree.h"

#include "tree/DbNumbers.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct TDbTree::TScopedMemo {
    // The nodes found under one short name, in the order FindFirst/FindNext
    // give them, and for each name of them or their ancestors (below the
    // root) the places in that list of the nodes it scopes, in order.
    struct TCandidates {
        std::vector<TDbNode*> Nodes;
        std::unordered_map<std::string_view, std::vector<int>> ByScope;
    };
    std::unordered_map<std::string, TCandidates> ByName;
    // Whole keys answered: the node and the index that went with it.
    std::unordered_map<std::string, std::pair<TDbNode*, int>> Answers;

    void Clear()
    {
        ByName.clear();
        Answers.clear();
    }
};

TDbTree::TDbTree(const std::string& name, int hashSize) : TDbNode(name), FHashSize(hashSize) {}

TDbTree::~TDbTree()
{
    // The node part runs only its own operations from here on; nothing may
    // reach the index or the handler while the children are destroyed.
    FOnChange = nullptr;
    FHashIndex.reset();
    FChildLookup.reset();
    FScopedMemo.reset();
}

void TDbTree::Reindex()
{
    ReindexSize(FHashSize);
}

void TDbTree::ReindexSize(int size)
{
    FHashIndex.reset();
    // Loaders drop the index before they add nodes: what was kept with it
    // goes as well.
    FReachKept.Clear();
    if (size <= 0)
        return;
    FHashSize = size;
    auto index = std::make_unique<TDbHashing>(size);
    ++FIndexBuilds;
    index->Build(this, &FReachKept);
    FHashIndex = std::move(index);
}

void TDbTree::Changed(TDbNode* node, int code)
{
    // What a walk may find changes with the children, their order, their
    // names and the values of "NAME" children (display names); data does not
    // change it.
    const bool shapeChanged = code != ccDataChanged && code != ccDataLoaded && code != ccEditPending;
    if (shapeChanged)
        FReachKept.Clear();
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
    if (FChildLookup && shapeChanged) {
        FChildLookup->Clear();
        FScopedMemo->Clear();
    }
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
    FReachKept.Clear();
    if (FChildLookup) {
        FChildLookup->Clear();
        FScopedMemo->Clear();
    }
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
    if (!create && ManyFindsHere())
        return FChildLookup->Walk(this, std::string_view(path).substr(from));
    return FindRelative(path.substr(from), create);
}

bool TDbTree::ManyFindsHere() const
{
    return FChildLookupThread.load(std::memory_order_relaxed) == std::this_thread::get_id() && FChildLookup;
}

TDbTree::TManyFinds::TManyFinds(TDbTree& tree)
{
    if (tree.FChildLookup)
        return;
    FTree = &tree;
    tree.FChildLookup = std::make_unique<TChildLookup>();
    tree.FScopedMemo = std::make_unique<TScopedMemo>();
    tree.FChildLookupThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

TDbTree::TManyFinds::~TManyFinds()
{
    if (!FTree)
        return;
    FTree->FChildLookupThread.store(std::thread::id(), std::memory_order_relaxed);
    FTree->FChildLookup.reset();
    FTree->FScopedMemo.reset();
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

// Whether the node or one of its ancestors below the root has this name;
// `steps` counts the nodes compared.
bool InScope(TDbNode* node, const std::string& scope, std::size_t& steps)
{
    for (TDbNode* n = node; !n->IsRoot(); n = n->Parent()) {
        ++steps;
        if (n->Name() == scope)
            return true;
    }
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
    // Only the whole key can be answered from what was kept: the element
    // index goes with the node.
    const bool many = ManyFindsHere();
    if (many) {
        const auto kept = FScopedMemo->Answers.find(key);
        if (kept != FScopedMemo->Answers.end()) {
            index = kept->second.second;
            return kept->second.first;
        }
    }
    TDbNode* node = nullptr;
    if (many && hasScope1) {
        node = ScopedCandidate(rest, hasScope1, scope1, hasScope2, scope2);
    } else {
        std::size_t steps = 0;
        for (node = FindFirst(rest); node; node = FindNext())
            if ((!hasScope1 || InScope(node, scope1, steps)) && (!hasScope2 || InScope(node, scope2, steps)))
                break;
        CountPathWalk(steps);
    }
    if (node && index >= 0 && node->Kind() != KindVar && index < node->Count()) {
        node = node->Items(index);
        index = -1;
    }
    if (many)
        FScopedMemo->Answers.emplace(key, std::make_pair(node, index));
    return node;
}

TDbNode* TDbTree::ScopedCandidate(const std::string& rest, bool hasScope1, const std::string& scope1,
                                  bool hasScope2, const std::string& scope2)
{
    auto [at, fresh] = FScopedMemo->ByName.try_emplace(rest);
    TScopedMemo::TCandidates& candidates = at->second;
    if (fresh) {
        // Each node found under the name is walked up once, whatever the
        // number of keys that name it.
        for (TDbNode* node = FindFirst(rest); node; node = FindNext()) {
            const int place = static_cast<int>(candidates.Nodes.size());
            candidates.Nodes.push_back(node);
            for (TDbNode* n = node; !n->IsRoot(); n = n->Parent()) {
                CountPathWalk(1);
                std::vector<int>& scoped = candidates.ByScope[n->Name()];
                if (scoped.empty() || scoped.back() != place)
                    scoped.push_back(place);
            }
        }
    }
    const auto list = [&candidates](const std::string& scope) -> const std::vector<int>* {
        const auto found = candidates.ByScope.find(scope);
        return found == candidates.ByScope.end() ? nullptr : &found->second;
    };
    const std::vector<int>* first = hasScope1 ? list(scope1) : nullptr;
    if (!first)
        return nullptr;
    if (!hasScope2)
        return candidates.Nodes[static_cast<std::size_t>(first->front())];
    const std::vector<int>* second = list(scope2);
    if (!second)
        return nullptr;
    // The earliest node in both lists: the shorter one walked in order, the
    // other searched.
    const std::vector<int>& shorter = first->size() <= second->size() ? *first : *second;
    const std::vector<int>& longer = first->size() <= second->size() ? *second : *first;
    for (const int place : shorter)
        if (CountPathWalk(1), std::binary_search(longer.begin(), longer.end(), place))
            return candidates.Nodes[static_cast<std::size_t>(place)];
    return nullptr;
}
