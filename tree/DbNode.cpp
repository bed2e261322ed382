#include "tree/DbNode.h"

#include "tree/DbNumbers.h"

#include <algorithm>

TDbNode EmptyNode;

namespace {

const std::string kNameTag = "NAME";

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
        const std::unique_ptr<std::vector<TDbNode*>> children = std::move(FChildren);
        for (TDbNode* child : *children) {
            child->FParent = child;
            delete child;
        }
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
    if (FParent != this)
        FParent->Changed(node, code);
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
    // touches the children cannot leave a dangling entry behind.
    while (FChildren && !FChildren->empty()) {
        TDbNode* child = FChildren->front();
        Changed(child, ccChildRemoved);
        if (!FChildren)
            break;
        auto it = std::find(FChildren->begin(), FChildren->end(), child);
        if (it == FChildren->end())
            continue; // the handler took it away itself
        FChildren->erase(it);
        child->FParent = child;
        delete child;
    }
    FChildren.reset();
}

void TDbNode::Invalidate()
{
    for (int i = 0; i < Count(); ++i)
        (*FChildren)[static_cast<std::size_t>(i)]->Invalidate();
}

TDbNode* TDbNode::Clone() const
{
    auto* copy = new TDbNode(FName);
    copy->SetValue(FValue);
    for (int i = 0; i < Count(); ++i)
        copy->Add((*FChildren)[static_cast<std::size_t>(i)]->Clone());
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
    if (FValue != text) {
        FValue = text;
        Notify(ccValueSet);
    }
    if (FKind == KindPlain && FParent != this && FName == kNameTag)
        FParent->FDisplayName = FValue;
}

void TDbNode::SetValue(std::string&& text)
{
    if (FValue != text) {
        FValue = std::move(text);
        Notify(ccValueSet);
    }
    if (FKind == KindPlain && FParent != this && FName == kNameTag)
        FParent->FDisplayName = FValue;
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
    return FDisplayName.empty() ? FName : FDisplayName;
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
    return FChildren ? static_cast<int>(FChildren->size()) : 0;
}

TDbNode* TDbNode::Items(int i) const
{
    if (!FChildren || i < 0 || i >= static_cast<int>(FChildren->size()))
        return nullptr;
    return (*FChildren)[static_cast<std::size_t>(i)];
}

int TDbNode::Index() const
{
    return FParent->IndexOf(this);
}

int TDbNode::IndexOf(const TDbNode* node) const
{
    if (!FChildren)
        return 0;
    auto it = std::find(FChildren->begin(), FChildren->end(), node);
    return it == FChildren->end() ? -1 : static_cast<int>(it - FChildren->begin());
}

TDbNode* TDbNode::Add(TDbNode* node)
{
    if (!node || this == &EmptyNode)
        return nullptr;
    // A node may not become a child of itself or of one of its descendants.
    for (TDbNode* n = this;; n = n->FParent) {
        if (n == node)
            return nullptr;
        if (n->FParent == n)
            break;
    }
    // Taken from the old parent first: when that parent is this node, its
    // Remove would otherwise clear the display name set below.
    if (node->FParent != node)
        node->FParent->Remove(node);
    if (FKind == KindPlain && node->FName == kNameTag)
        FDisplayName = node->FValue;
    node->FParent = this;
    if (!FChildren)
        FChildren = std::make_unique<std::vector<TDbNode*>>();
    FChildren->push_back(node);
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
    if (!FChildren || !node)
        return false;
    if (std::find(FChildren->begin(), FChildren->end(), node) == FChildren->end())
        return false;
    Changed(node, ccChildRemoved);
    node->FParent = node;
    // Looked up again: the change handler may have reordered the children.
    if (FChildren) {
        auto it = std::find(FChildren->begin(), FChildren->end(), node);
        if (it != FChildren->end())
            FChildren->erase(it);
    }
    if (FKind == KindPlain && node->FName == kNameTag)
        FDisplayName.clear();
    return true;
}

void TDbNode::Detach()
{
    if (FParent != this)
        FParent->Remove(this);
}

void TDbNode::Delete()
{
    Detach();
    delete this;
}

bool TDbNode::Move(int from, int to)
{
    const int n = Count();
    if (from < 0 || from >= n || to < 0 || to >= n)
        return false;
    auto& list = *FChildren;
    TDbNode* node = list[static_cast<std::size_t>(from)];
    list.erase(list.begin() + from);
    list.insert(list.begin() + to, node);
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
    const std::string value = source->FValue;
    std::vector<std::unique_ptr<TDbNode>> copies;
    copies.reserve(static_cast<std::size_t>(source->Count()));
    for (int i = 0; i < source->Count(); ++i)
        copies.emplace_back(source->Items(i)->Clone());
    Clear();
    SetValue(value);
    for (auto& copy : copies)
        if (Add(copy.get()))
            copy.release();
}

TDbNode* TDbNode::FindSegment(const std::string& segment, bool create)
{
    if (FChildren) {
        const bool plain = FKind == KindPlain;
        for (TDbNode* child : *FChildren) {
            if (child->FName == segment)
                return child;
            if (plain && !child->FDisplayName.empty() && child->FDisplayName == segment)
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
    if (!node || node->FValue.empty())
        return def;
    return node->FValue;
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
