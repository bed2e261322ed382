#include "tree/DbNode.h"

#include "tree/DbNumbers.h"

#include <algorithm>
#include <typeinfo>

TDbNode EmptyNode;

namespace {

const std::string kNameTag = "NAME";

// See TDbNode::ChildListWork. Per thread: no thread waits on another for it.
thread_local std::uint64_t tChildListWork = 0;
// See TDbNode::PathWalkWork.
thread_local std::uint64_t tPathWalkWork = 0;

void CountListWork(std::size_t steps)
{
    tChildListWork += steps;
}

// The stamp of the ancestries of every node: it moves on whenever a node that
// has children changes its parent, which may change the ancestors of nodes
// below it, and with it every forward target kept so far is stale. A leaf
// that changes its parent only drops its own. It moves after the change, so
// that a target worked out by a change handler during it is stale too.
std::atomic<std::uint64_t> gAncestryStamp{1};

void NewAncestries()
{
    gAncestryStamp.fetch_add(1, std::memory_order_acq_rel);
}

std::string LowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

} // namespace

TDbNode::TDbNode() : FParent(this) {}

TDbNode::TDbNode(std::string name) : FName(std::move(name)), FParent(this) {}

TDbNode::TDbNode(std::string name, std::uint8_t kind) : FKind(kind), FName(std::move(name)), FParent(this) {}

TDbNode::~TDbNode()
{
    if (FParent == this && FChildren) {
        // A detached node tells nobody of its children's removal (Changed
        // goes no further than a root, and only the base operations run
        // here): they go in one pass, without a search for each.
        const std::unique_ptr<TChildList> children = std::move(FChildren);
        CountListWork(children->size() - FFirst);
        for (std::size_t i = FFirst; i < children->size(); ++i) {
            TDbNode* child = (*children)[i];
            child->FParent = child;
            delete child;
        }
        FFirst = 0;
    }
    // Only the base operations run here (see the header).
    ClearChildren();
    // The derived part is gone: whoever hears of the removal below must not
    // take this for a variable or a table any more.
    FKind = KindPlain;
    if (FParent != this)
        FParent->Remove(this);
}

void TDbNode::Changed(TDbNode* node, int code)
{
    // Straight to the first ancestor that does more than pass it on.
    if (TDbNode* target = ForwardTarget())
        target->Changed(node, code);
}

TDbNode* TDbNode::ForwardTarget() const
{
    if (FParent == this)
        return nullptr;
    const std::uint64_t stamp = gAncestryStamp.load(std::memory_order_acquire);
    if (FForwardStamp.load(std::memory_order_acquire) == stamp)
        return FForwardTo.load(std::memory_order_relaxed);
    // The target a parent gives its children at once: itself when it does
    // more than pass changes on (or is the root), else its own target when
    // that is known; null when it has to be worked out.
    const auto given = [stamp](TDbNode* parent) -> TDbNode* {
        if (parent->FParent == parent || typeid(*parent) != typeid(TDbNode))
            return parent;
        if (parent->FForwardStamp.load(std::memory_order_acquire) == stamp)
            return parent->FForwardTo.load(std::memory_order_relaxed);
        return nullptr;
    };
    const auto keep = [stamp](const TDbNode* node, TDbNode* target) {
        node->FForwardTo.store(target, std::memory_order_relaxed);
        node->FForwardStamp.store(stamp, std::memory_order_release);
    };
    // Most often the parent tells: a node added to a tree learns its target
    // when it first passes a change on.
    TDbNode* target = given(FParent);
    if (target) {
        keep(this, target);
        return target;
    }
    // Up to the first ancestor that tells, then the same target for every
    // plain node on the way (without recursion: chains may be deeper than
    // the stack).
    std::vector<const TDbNode*> way{this};
    for (const TDbNode* n = FParent;; n = n->FParent) {
        way.push_back(n);
        target = given(n->FParent);
        if (target)
            break;
    }
    for (const TDbNode* w : way)
        keep(w, target);
    return target;
}

bool TDbNode::IsSelfOrAncestor(const TDbNode* node) const
{
    if (node == this)
        return true;
    // A node without children is nobody's ancestor.
    if (node->Count() == 0)
        return false;
    // A root of its own tree is an ancestor exactly when it is this node's
    // root, which the forward targets reach in a few steps.
    if (node->FParent == node) {
        const TDbNode* n = this;
        while (const TDbNode* next = n->ForwardTarget())
            n = next;
        return n == node;
    }
    for (const TDbNode* n = this; n->FParent != n; n = n->FParent)
        if (n->FParent == node)
            return true;
    return false;
}

void TDbNode::Clear()
{
    ClearChildren();
}

void TDbNode::ClearChildren()
{
    if (!FChildren)
        return;
    // Front to back; the list is re-read each round, so a change handler that
    // touches the children cannot leave a dangling entry behind. A child
    // taken from the front shifts none of the others: a clear costs one step
    // per child, not one per child left behind it.
    while (FChildren && Count() > 0) {
        TDbNode* child = (*FChildren)[FFirst];
        Changed(child, ccChildRemoved);
        if (!FChildren)
            break;
        const std::ptrdiff_t slot = SlotOf(child);
        if (slot < 0)
            continue; // the handler took it away itself
        TakeSlot(static_cast<std::size_t>(slot));
        child->FParent = child;
        delete child;
    }
    FChildren.reset();
    FFirst = 0;
}

std::ptrdiff_t TDbNode::SlotOf(const TDbNode* node) const
{
    if (!FChildren)
        return -1;
    const TChildList& list = *FChildren;
    std::size_t low = FFirst;
    std::size_t high = list.size();
    std::size_t steps = 0;
    std::ptrdiff_t found = -1;
    // From both ends at once: the children that leave most often (the first,
    // the last, one just added) are found in a step or two.
    while (low < high) {
        ++steps;
        if (list[low] == node) {
            found = static_cast<std::ptrdiff_t>(low);
            break;
        }
        --high;
        if (high > low) {
            ++steps;
            if (list[high] == node) {
                found = static_cast<std::ptrdiff_t>(high);
                break;
            }
        }
        ++low;
    }
    CountListWork(steps);
    return found;
}

void TDbNode::TakeSlot(std::size_t slot)
{
    TChildList& list = *FChildren;
    const std::size_t before = slot - FFirst;
    const std::size_t after = list.size() - slot - 1;
    if (before < after) {
        // The children in front move up one slot and the front moves on.
        std::move_backward(list.begin() + FFirst, list.begin() + static_cast<std::ptrdiff_t>(slot),
                           list.begin() + static_cast<std::ptrdiff_t>(slot) + 1);
        list[FFirst] = nullptr;
        ++FFirst;
        CountListWork(before + 1);
    } else {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(slot));
        CountListWork(after + 1);
    }
    if (FFirst == list.size()) {
        list.clear();
        FFirst = 0;
    }
}

void TDbNode::Invalidate()
{
    for (int i = 0; i < Count(); ++i)
        Items(i)->Invalidate();
}

TDbNode* TDbNode::Clone() const
{
    auto* copy = new TDbNode(FName);
    copy->ShareValueOf(*this);
    for (int i = 0; i < Count(); ++i)
        copy->Add(Items(i)->Clone());
    return copy;
}

TDbNode* TDbNode::Find(const std::string& path, bool create)
{
    if (!path.empty() && path.front() == '/')
        return Root()->FindRelative(path.substr(1), create);
    return FindRelative(path, create);
}

TDbNode* TDbNode::Root()
{
    TDbNode* n = this;
    while (n->FParent != n)
        n = n->FParent;
    return n;
}

void TDbNode::SetValue(const std::string& text)
{
    if (Value() != text) {
        StoreValue(std::string_view(text));
        Notify(ccValueSet);
    }
    if (FKind == KindPlain && FParent != this && FName == kNameTag)
        FParent->TakeDisplayNameOf(*this);
}

void TDbNode::SetValue(std::string&& text)
{
    if (Value() != text) {
        StoreValue(std::move(text));
        Notify(ccValueSet);
    }
    if (FKind == KindPlain && FParent != this && FName == kNameTag)
        FParent->TakeDisplayNameOf(*this);
}

void TDbNode::ShareValueOf(const TDbNode& source)
{
    if (source.FTexts && source.FTexts->Value.IsShared())
        SetSharedValue(source.FTexts->Value);
    else
        SetValue(source.FValue);
}

void TDbNode::SetSharedValue(const TDbText& text)
{
    if (Value() != text.Str()) {
        // A copy first: `text` may be this node's own.
        TDbText kept = text;
        Texts().Value = std::move(kept);
        std::string().swap(FValue);
        Notify(ccValueSet);
    }
    if (FKind == KindPlain && FParent != this && FName == kNameTag)
        FParent->TakeDisplayNameOf(*this);
}

// The text passed in may be this node's own value: it is copied before the
// old one goes.
void TDbNode::StoreValue(std::string_view text)
{
    if (text.size() >= TDbText::kSharedFrom) {
        Texts().Value.Assign(text);
        std::string().swap(FValue);
    } else {
        FValue.assign(text);
        if (FTexts)
            FTexts->Value.Reset();
    }
}

void TDbNode::StoreValue(std::string&& text)
{
    if (text.size() >= TDbText::kSharedFrom) {
        Texts().Value.Assign(std::move(text));
        std::string().swap(FValue);
    } else {
        FValue = std::move(text);
        if (FTexts)
            FTexts->Value.Reset();
    }
}

const std::string& TDbNode::NoDisplayName()
{
    static const std::string none;
    return none;
}

const TDbText& TDbNode::NoText()
{
    static const TDbText none;
    return none;
}

TDbNode::TNodeTexts& TDbNode::Texts()
{
    if (!FTexts)
        FTexts = std::make_unique<TNodeTexts>();
    return *FTexts;
}

void TDbNode::TakeDisplayNameOf(const TDbNode& child)
{
    if (child.FTexts && child.FTexts->Value.IsShared())
        Texts().Display = child.FTexts->Value;
    else if (FTexts)
        FTexts->Display.Assign(std::string_view(child.FValue));
    else if (!child.FValue.empty())
        Texts().Display.Assign(std::string_view(child.FValue));
}

void TDbNode::ClearDisplayName()
{
    if (FTexts)
        FTexts->Display.Reset();
}

void TDbNode::SetName(std::string_view name)
{
    if (FName != name) {
        FName = name;
        Notify(ccNameChanged);
    }
}

void TDbNode::Notify(int code)
{
    Changed(this, code);
}

namespace {

// "/" before each segment; the segments were collected from the node upward.
std::string JoinUpward(const std::vector<const std::string*>& segments)
{
    std::string result;
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        result.push_back('/');
        result.append(**it);
    }
    return result;
}

} // namespace

const std::string& TDbNode::DisplaySegment() const
{
    return FTexts && !FTexts->Display.IsEmpty() ? FTexts->Display.Str() : FName;
}

std::string TDbNode::Path() const
{
    std::vector<const std::string*> segments;
    if (FParent == this)
        segments.push_back(&FName);
    for (const TDbNode* n = this; n->FParent != n; n = n->FParent)
        segments.push_back(&n->FName);
    return JoinUpward(segments);
}

std::string TDbNode::DisplayPath() const
{
    std::vector<const std::string*> segments;
    if (FParent == this)
        segments.push_back(&DisplaySegment());
    for (const TDbNode* n = this; n->FParent != n; n = n->FParent)
        segments.push_back(&n->DisplaySegment());
    return JoinUpward(segments);
}

std::string TDbNode::DisplayPathFrom(const TDbNode* ancestor) const
{
    std::vector<const std::string*> segments;
    for (const TDbNode* n = this; n != ancestor; n = n->FParent) {
        if (n->FParent == n)
            return DisplayPath(); // the ancestor is not above this node
        segments.push_back(&n->DisplaySegment());
    }
    if (segments.empty())
        return "/";
    return JoinUpward(segments);
}

int TDbNode::Count() const
{
    return FChildren ? static_cast<int>(FChildren->size() - FFirst) : 0;
}

TDbNode* TDbNode::Items(int i) const
{
    if (!FChildren || i < 0 || i >= static_cast<int>(FChildren->size() - FFirst))
        return nullptr;
    return (*FChildren)[FFirst + static_cast<std::size_t>(i)];
}

int TDbNode::Index() const
{
    return FParent->IndexOf(this);
}

int TDbNode::IndexOf(const TDbNode* node) const
{
    if (!FChildren)
        return 0;
    // Nodes stand once in a list: the slot found from either end is the one.
    const std::ptrdiff_t slot = SlotOf(node);
    return slot < 0 ? -1 : static_cast<int>(slot - FFirst);
}

TDbNode* TDbNode::Add(TDbNode* node)
{
    if (!node || this == &EmptyNode)
        return nullptr;
    // A node may not become a child of itself or of one of its descendants.
    if (IsSelfOrAncestor(node))
        return nullptr;
    // Taken from the old parent first: when that parent is this node, its
    // Remove would otherwise clear the display name set below.
    if (node->FParent != node)
        node->FParent->Remove(node);
    if (FKind == KindPlain && node->FName == kNameTag)
        TakeDisplayNameOf(*node);
    node->FParent = this;
    if (node->Count() > 0)
        NewAncestries();
    else
        node->FForwardStamp.store(0, std::memory_order_release);
    if (!FChildren)
        FChildren = std::make_unique<TChildList>();
    if (FFirst > 0 && FFirst >= FChildren->size() - FFirst) {
        // The slots freed at the front are as many as the children: taken
        // back now, at a cost the removals that freed them have paid for.
        CountListWork(FChildren->size() - FFirst);
        FChildren->erase(FChildren->begin(), FChildren->begin() + FFirst);
        FFirst = 0;
    }
    FChildren->push_back(node);
    CountListWork(1);
    Changed(node, ccChildAdded);
    return node;
}

TDbNode* TDbNode::AddNode(const std::string& name, const std::string& value)
{
    auto* node = new TDbNode(name);
    node->SetValue(value);
    if (!Add(node)) {
        delete node;
        return nullptr;
    }
    return node;
}

bool TDbNode::Remove(TDbNode* node)
{
    return RemoveChild(node, false);
}

bool TDbNode::RemoveChild(TDbNode* node, bool dying)
{
    if (!FChildren || !node)
        return false;
    const std::ptrdiff_t slot = SlotOf(node);
    if (slot < 0)
        return false;
    Changed(node, ccChildRemoved);
    node->FParent = node;
    if (dying || node->Count() == 0)
        node->FForwardStamp.store(0, std::memory_order_release);
    else
        NewAncestries();
    // Looked up again when it is no longer where it was: the change handler
    // may have reordered the children.
    if (FChildren) {
        const auto at = static_cast<std::size_t>(slot);
        const bool stayed = at >= FFirst && at < FChildren->size() && (*FChildren)[at] == node;
        const std::ptrdiff_t now = stayed ? slot : SlotOf(node);
        if (now >= 0)
            TakeSlot(static_cast<std::size_t>(now));
    }
    if (FKind == KindPlain && node->FName == kNameTag)
        ClearDisplayName();
    return true;
}

void TDbNode::DeleteChildren(const std::function<bool(const TDbNode&)>& doomed)
{
    if (!FChildren)
        return;
    std::vector<TDbNode*> victims;
    for (int i = 0; i < Count(); ++i)
        if (doomed(*Items(i)))
            victims.push_back(Items(i));
    CountListWork(static_cast<std::size_t>(Count()));
    // Each is reported while the list is as it was: a handler sees every one
    // of them still attached and no slot of a destroyed node.
    std::size_t reported = 0;
    const std::uint64_t before = tChildListWork;
    for (; reported < victims.size() && tChildListWork == before && FChildren; ++reported)
        Changed(victims[reported], ccChildRemoved);
    if (tChildListWork != before || !FChildren) {
        // A handler changed a list: the victims are known by their address
        // only from here on (one may be gone), and each is looked for.
        for (std::size_t i = 0; i < victims.size(); ++i) {
            const std::ptrdiff_t slot = SlotOf(victims[i]);
            if (slot < 0)
                continue;
            TDbNode* victim = victims[i];
            if (i >= reported) {
                Remove(victim);
            } else {
                victim->FParent = victim;
                TakeSlot(static_cast<std::size_t>(slot));
                if (FKind == KindPlain && victim->FName == kNameTag)
                    ClearDisplayName();
            }
            delete victim;
        }
        return;
    }
    // The list is unchanged: the victims stand in it in the order found.
    TChildList& list = *FChildren;
    std::size_t next = 0;
    std::size_t kept = FFirst;
    bool nameChild = false;
    for (std::size_t i = FFirst; i < list.size(); ++i) {
        TDbNode* child = list[i];
        if (next < victims.size() && child == victims[next]) {
            ++next;
            child->FParent = child;
            nameChild = nameChild || child->FName == kNameTag;
        } else {
            list[kept++] = child;
        }
    }
    CountListWork(list.size() - FFirst);
    list.resize(kept);
    if (FFirst == list.size()) {
        list.clear();
        FFirst = 0;
    }
    if (FKind == KindPlain && nameChild)
        ClearDisplayName();
    for (TDbNode* victim : victims)
        delete victim;
}

void TDbNode::Detach()
{
    if (FParent != this)
        FParent->Remove(this);
}

void TDbNode::Delete()
{
    if (FParent != this)
        FParent->RemoveChild(this, true);
    delete this;
}

bool TDbNode::Move(int from, int to)
{
    const int n = Count();
    if (from < 0 || from >= n || to < 0 || to >= n)
        return false;
    auto& list = *FChildren;
    const auto first = list.begin() + FFirst;
    // The nodes between the two places shift by one.
    if (from < to)
        std::rotate(first + from, first + from + 1, first + to + 1);
    else if (to < from)
        std::rotate(first + to, first + from, first + from + 1);
    CountListWork(static_cast<std::size_t>(from < to ? to - from : from - to) + 1);
    Notify(ccReordered);
    return true;
}

bool TDbNode::MoveNodeTo(TDbNode* node, int index)
{
    return Move(IndexOf(node), index);
}

bool TDbNode::MoveNode(TDbNode* node, TDbNode* target)
{
    return Move(IndexOf(node), IndexOf(target));
}

void TDbNode::Assign(const TDbNode* source)
{
    if (!source)
        return;
    // Copies first: the source may be this node or lie below it, and Clear
    // would destroy it.
    const bool longValue = source->FTexts && source->FTexts->Value.IsShared();
    const TDbText sharedValue = longValue ? source->FTexts->Value : TDbText();
    const std::string shortValue = longValue ? std::string() : source->FValue;
    std::vector<std::unique_ptr<TDbNode>> copies;
    copies.reserve(static_cast<std::size_t>(source->Count()));
    for (int i = 0; i < source->Count(); ++i)
        copies.emplace_back(source->Items(i)->Clone());
    Clear();
    if (longValue)
        SetSharedValue(sharedValue);
    else
        SetValue(shortValue);
    for (auto& copy : copies)
        if (Add(copy.get()))
            copy.release();
}

TDbNode* TDbNode::FindSegment(const std::string& segment, bool create)
{
    if (FChildren) {
        const bool plain = FKind == KindPlain;
        for (std::size_t i = FFirst; i < FChildren->size(); ++i) {
            ++tPathWalkWork;
            TDbNode* child = (*FChildren)[i];
            if (child->FName == segment)
                return child;
            if (plain && child->FTexts && !child->FTexts->Display.IsEmpty() &&
                child->FTexts->Display.Str() == segment)
                return child;
        }
    }
    if (!create)
        return nullptr;
    return AddNode(segment);
}

TDbNode* TDbNode::FindRelative(const std::string& path, bool create)
{
    TDbNode* node = this;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string segment =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        node = node->FindSegment(segment, create);
        if (!node || slash == std::string::npos)
            return node;
        start = slash + 1;
    }
}

std::string TDbNode::ReadString(const std::string& path, const std::string& def) const
{
    const TDbNode* node = const_cast<TDbNode*>(this)->Find(path, false);
    if (!node || node->Value().empty())
        return def;
    return node->Value();
}

std::int32_t TDbNode::ReadInteger(const std::string& path, std::int32_t def) const
{
    return StrToIntDef(ReadString(path, std::string()), def);
}

double TDbNode::ReadFloat(const std::string& path, float def) const
{
    return StrToFloatAny(ReadString(path, std::string()), def);
}

bool TDbNode::ReadBool(const std::string& path, bool def) const
{
    const std::string text = LowerAscii(ReadString(path, std::string()));
    if (text == "true")
        return true;
    if (text == "false")
        return false;
    return def;
}

bool TDbNode::WriteString(const std::string& path, const std::string& value, bool create)
{
    TDbNode* node = Find(path, create);
    if (!node)
        return false;
    node->SetValue(value);
    return true;
}

bool TDbNode::WriteBool(const std::string& path, bool value, bool create)
{
    return WriteString(path, value ? "true" : "false", create);
}

std::uint64_t TDbNode::ChildListWork()
{
    return tChildListWork;
}

std::uint64_t TDbNode::PathWalkWork()
{
    return tPathWalkWork;
}

void TDbNode::CountPathWalk(std::size_t steps)
{
    tPathWalkWork += steps;
}
