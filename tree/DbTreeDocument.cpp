#include "tree/DbTreeDocument.h"

#include "tree/ChildLookup.h"
#include "tree/DbTable.h"
#include "tree/DbVar.h"
#include "tree/DbXml.h"
#include "tree/Document.h"
#include "tree/TextCodec.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// A table is stored as one packed image when two of its children share a
// name (their own sections could not be told apart) and something below it
// holds data.
bool StoredAsImage(TDbNode* node)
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

// The last part of the section name under which a child's data is stored:
// its display name, else its name.
const std::string& SectionSegment(const TDbNode* child)
{
    return child->DisplayName().empty() ? child->Name() : child->DisplayName();
}

// A variable or table whose data would be stored under a section name longer
// than a document can hold (such a tree could never be saved); null when
// there is none. Names are measured, not built.
const TDbNode* NodeBeyondSectionNames(const TDbNode& root)
{
    std::vector<std::pair<const TDbNode*, std::size_t>> stack{{&root, 0}};
    while (!stack.empty()) {
        const auto [node, length] = stack.back();
        stack.pop_back();
        for (int i = 0; i < node->Count(); ++i) {
            const TDbNode* child = node->Items(i);
            const std::size_t childLength = length + 1 + SectionSegment(child).size();
            const bool stored = child->Kind() == TDbNode::KindVar || child->Kind() == TDbNode::KindTable;
            if (stored && childLength > static_cast<std::size_t>(TDocument::kMaxNameLength))
                return child;
            if (child->Count() > 0)
                stack.emplace_back(child, childLength);
        }
    }
    return nullptr;
}

std::string SectionNameRefusal(const TDbNode& node)
{
    const std::string path = node.DisplayPath();
    return std::string(node.Kind() == TDbNode::KindVar ? "Variable " : "Table ") + path.substr(0, 64) +
           "... has a path of " + std::to_string(path.size()) + " bytes; a document stores at most " +
           std::to_string(TDocument::kMaxNameLength) + ".";
}

// The section of the tree text. Its name is compared by length first: the
// names of thousands of data sections are then never read for it.
bool IsTreeSection(const TDocumentSection& section)
{
    return std::string_view(section.Name()) == "XML";
}

// A node as a message names it: its path, and its display path where that
// differs.
std::string Describe(const TDbNode* node)
{
    auto* n = const_cast<TDbNode*>(node);
    const std::string path = n->Path();
    const std::string display = n->DisplayPath();
    return display == path ? path : path + " (shown as " + display + ")";
}

// Why the data of `node` cannot be saved: `blocked` (the node or an
// ancestor) is reached by no walk.
std::string UnreachableText(const TDbNode* node, const TDbNode* blocked)
{
    const std::string_view display = TSegmentReach::DisplaySegment(blocked);
    const TDbNode* parent = const_cast<TDbNode*>(blocked)->Parent();
    const TDbNode* first = TSegmentReach::FirstMatch(parent, display);
    if (!first || first == blocked)
        first = TSegmentReach::FirstMatch(parent, blocked->Name());
    const std::string what = "Cannot save the data of " + Describe(node) + ": ";
    if (!first || first == blocked)
        return what + "no path leads to " + Describe(blocked) + " (a name holding \"/\").";
    const std::string earlier = Describe(first);
    const std::string later = Describe(blocked);
    if (earlier == later)
        return what + "two nodes " + later + " share one name, and a saved document cannot tell them apart.";
    return what + earlier + " comes before " + later +
           " under the same name, and a saved document cannot tell them apart.";
}

// Why the data of `node` cannot be saved: its section's name, which holds a
// text with "/" that only an index finds, is what the index answers with
// `other` (null: with nothing).
std::string SharedPathText(const TDbNode* node, const TDbNode* other, const std::string& section)
{
    const std::string what = "Cannot save the data of " + Describe(node) + ": ";
    if (!other)
        return what + "no path leads to it (a name holding \"/\").";
    return what + Describe(other) + " answers to the same path " + section +
           ", and a saved document cannot tell them apart.";
}

} // namespace

// What one save walks with: the document, and an index of the tree made
// afresh at the first section whose name only an index finds (a text
// holding "/"), to tell whether a load finds that node by it. A tree's own
// index may be older than its display names.
struct TDbTreeDocument::TSectionWalk {
    TDocument& Document;
    TDbNode* Root;
    // The reach the tree's last index build worked out, where the tree saved
    // is this one; null otherwise.
    const TReachCache* Kept;
    std::unique_ptr<TDbHashing> Index;

    // Whether a load's index answers the section with the node; throws
    // naming both when it does not.
    void CheckIndexFinds(const TDbNode* node, const std::string& section)
    {
        if (!Index) {
            Index = std::make_unique<TDbHashing>(64);
            Index->Build(Root);
        }
        const TDbNode* found = Index->Lookup(section);
        if (found != node)
            throw EWriteError(SharedPathText(node, found, section));
    }
};

TDbTreeDocument::TDbTreeDocument(const std::string& name, int hashSize) : TDbTree(name, hashSize) {}

bool TDbTreeDocument::IsXmlPath(const std::string& path)
{
    return QFileInfo(ToQt(path)).suffix().compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0;
}

bool TDbTreeDocument::LoadFromFile(const std::string& path)
{
    bool ok = LoadTreeFile(path);
    // A tree whose data could never be saved is refused while nothing has
    // been done with it. The index just built has measured every path: the
    // tree is walked for the node only when one may be too long.
    const bool measured = IndexShowsTheTree() &&
                          HashIndex()->LongestDataPath() <= static_cast<std::size_t>(TDocument::kMaxNameLength);
    if (ok && !measured) {
        if (const TDbNode* node = NodeBeyondSectionNames(*this)) {
            SetErrorText("Cannot open " + path + ". " + SectionNameRefusal(*node));
            ok = false;
        }
    }
    SetChangeCount(0);
    SetDataChangeCount(0);
    return ok;
}

bool TDbTreeDocument::LoadTreeFile(const std::string& path)
{
    if (IsXmlPath(path))
        return LoadFromXmlFile(path);

    bool ok = false;
    TDocument document;
    if (!document.LoadFromFile(path)) {
        SetErrorText(document.ErrorText);
    } else {
        try {
            LoadFromDocument(document, true, true, -1);
            if (document.DocType != 0 || document.Version > 1)
                SetErrorText("Unknown document type/version");
            else
                ok = true;
        } catch (const std::exception& e) {
            // The tree XML could not be read: the reader says why.
            if (!HashIndex())
                Reindex();
            SetErrorText("Cannot open " + path + ". " + e.what());
        }
    }
    SetChangeCount(0);
    SetDataChangeCount(0);
    return ok;
}

bool TDbTreeDocument::SaveToFile(const std::string& path, bool withTree, bool withData)
{
    if (IsXmlPath(path))
        return SaveToXmlFile(path, withData);

    bool ok = false;
    std::string reason;
    try {
        TDocument document;
        document.DocType = 0;
        document.Version = 0;
        SaveToDocument(document, withTree, withData);
        ok = document.SaveToFile(path, true);
        if (!ok)
            reason = document.ErrorText;
    } catch (const std::exception& e) {
        reason = "Cannot create file " + path + ". " + e.what();
    }
    if (ok) {
        SetChangeCount(0);
        SetDataChangeCount(0);
    } else {
        SetErrorText(reason.empty() ? "Cannot create file " + path + "." : reason);
        SetChangeCount(1);
    }
    return ok;
}

bool TDbTreeDocument::LoadFromDocument(TDocument& document, bool withTree, bool withData, int mask)
{
    FNotFilled.clear();
    // The sections, each looked up once: a load walks them more than once.
    std::vector<TDocumentSection*> sections;
    sections.reserve(static_cast<std::size_t>(document.SectionCount()));
    for (int i = 0; i < document.SectionCount(); ++i)
        sections.push_back(&document.Sections(i));
    bool parsed = false;
    if (withTree) {
        const int xml = document.IndexOf("XML");
        if (xml >= 0) {
            parsed = true;
            ReindexSize(0);
            TVirtualStream& section = document.Sections(xml).Stream();
            section.SetPosition(0);
            // The data sections pay for the variables that take them: what
            // the tree text claims beyond them is bounded on its own.
            std::int64_t carried = 0;
            if (withData)
                for (TDocumentSection* data : sections)
                    if (!IsTreeSection(*data))
                        carried += data->Stream().Size();
            LoadFromStream(section, document.Version != 0, carried);
            Reindex();
        }
    }
    // Bytes of the data sections that fill a node (each node once, at most its
    // size): what the tree text's claims are measured against once the
    // sections are matched, so that sections no node takes pay for nothing
    // and the tree saved again loads again.
    std::int64_t paid = 0;
    const bool count = parsed && LoadUnpaidBytes() > kXmlClaimCeiling;
    if (withData) {
        // Sections are matched first and each node is filled once, from the
        // section that loading them all in turn would leave in it: the last
        // one naming it, or for a variable that keeps its bytes once it has
        // some (EDITABLE without a bit of the mask) the first. A load costs
        // what the document carries, however many sections name one large
        // node. What one node's section leaves in another (a table's image
        // in its variables) is kept by filling in section order.
        struct TFill {
            TDbNode* Node;
            int First;
            int Last;
        };
        std::vector<TFill> fills;
        fills.reserve(sections.size());
        bool repeated = false;
        {
            // The fill of each node found: open addressing over the node's
            // address, at most half full (one look-up of a slot or two for
            // each section, and no block of memory for each node). A slot
            // holds the place of its fill plus one (0: free), four bytes.
            // Nodes are mostly made in the order a document names them, at
            // rising addresses: while each one found lies above the last,
            // none can have been found before, and the table is made only
            // once one does not.
            std::size_t slotCount = 64;
            while (slotCount < 2 * sections.size())
                slotCount *= 2;
            std::vector<std::uint32_t> filled;
            std::uintptr_t highest = 0;
            const auto placeOf = [&filled, &fills, slotCount](const TDbNode* node) -> std::uint32_t& {
                const std::size_t mask = slotCount - 1;
                std::size_t i = static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(node) >> 4) *
                                                         0x9E3779B97F4A7C15ull >> 32) & mask;
                while (filled[i] != 0 && fills[filled[i] - 1].Node != node)
                    i = (i + 1) & mask;
                return filled[i];
            };
            // Thousands of sections may name nodes among thousands of
            // siblings, or nodes that are not there (which the index does not
            // answer).
            const TManyFinds many(*this);
            // Nothing changes the tree while sections are matched: a name
            // that repeats the one before finds the same node.
            const std::string* previousName = nullptr;
            TDbNode* previous = nullptr;
            for (int i = 0; i < static_cast<int>(sections.size()); ++i) {
                TDocumentSection& section = *sections[static_cast<std::size_t>(i)];
                if (IsTreeSection(section))
                    continue;
                TDbNode* node =
                    previousName && *previousName == section.Name() ? previous : Find(section.Name(), false);
                previousName = &section.Name();
                previous = node;
                // The kind tells the class (variables and tables are made
                // only with theirs): no dynamic_cast for each section.
                if (!node || (node->Kind() != KindVar && node->Kind() != KindTable))
                    continue;
                std::uint32_t* place = nullptr;
                const auto address = reinterpret_cast<std::uintptr_t>(node);
                if (filled.empty() && address > highest) {
                    highest = address;
                } else {
                    if (filled.empty()) {
                        filled.assign(slotCount, 0);
                        for (std::size_t k = 0; k < fills.size(); ++k)
                            placeOf(fills[k].Node) = static_cast<std::uint32_t>(k + 1);
                    }
                    place = &placeOf(node);
                    if (*place != 0) {
                        fills[*place - 1].Last = i;
                        repeated = true;
                        continue;
                    }
                }
                fills.push_back({node, i, i});
                if (place)
                    *place = static_cast<std::uint32_t>(fills.size());
                if (count) {
                    const std::int64_t size = node->Kind() == KindVar ? static_cast<TDbVar*>(node)->Size()
                                                                      : static_cast<TDbTable*>(node)->ByteSize();
                    paid += std::min<std::int64_t>(section.Stream().Size(), size);
                }
            }
        }
        const auto keepsBytes = [mask](const TDbNode* node) {
            return node->Kind() == KindVar && (static_cast<const TDbVar*>(node)->Editable() & mask) == 0;
        };
        const auto sectionOf = [&keepsBytes](const TFill& fill) { return keepsBytes(fill.Node) ? fill.First : fill.Last; };
        // Fills are made in the order of their first sections: only a node
        // named again moves.
        if (repeated)
            std::sort(fills.begin(), fills.end(),
                      [&sectionOf](const TFill& a, const TFill& b) { return sectionOf(a) < sectionOf(b); });
        // A section shorter than its node (a document saved before its
        // database grew, or cut short) fills what it holds whole; the rest
        // keeps its bytes and is listed, not filled with zeros as if read.
        std::vector<TDbVar*> notHeld;
        for (const TFill& fill : fills) {
            TVirtualStream& stream = sections[static_cast<std::size_t>(sectionOf(fill))]->Stream();
            if (fill.Node->Kind() == KindVar) {
                auto* var = static_cast<TDbVar*>(fill.Node);
                if (keepsBytes(var) && !var->Undefined())
                    continue;
                if (!var->LoadElements(stream))
                    notHeld.push_back(var);
            } else {
                static_cast<TDbTable*>(fill.Node)->LoadImage(stream, notHeld);
            }
        }
        FNotFilled.reserve(notHeld.size());
        for (const TDbVar* var : notHeld)
            FNotFilled.push_back(var->DisplayPath());
    }
    if (count && LoadUnpaidBytes() - paid > kXmlClaimCeiling)
        throw EReadError(XmlClaimRefusal());
    SetChangeCount(0);
    SetDataChangeCount(0);
    return true;
}

void TDbTreeDocument::SaveToDocument(TDocument& document, bool withTree, bool withData)
{
    SaveNodeToDocument(document, this, withTree, withData);
}

void TDbTreeDocument::SaveNodeToDocument(TDocument& document, TDbNode* node, bool withTree, bool withData)
{
    if (withTree) {
        // Written in place at the end of the document's data: the text is
        // not made twice.
        TMemoryStream& data = document.DataStream();
        const std::int64_t offset = data.Size();
        data.Seek(0, soEnd);
        SaveToStream(data, false);
        document.AddSectionStream("XML", std::make_unique<TVirtualStream>(&data, false, data.Size() - offset, offset));
    }
    if (!withData || !node)
        return;
    // The node's own path, from the root down, each segment one that leads
    // a walk to it.
    std::string path;
    const TDbNode* blocked = nullptr;
    bool slashed = false;
    if (!node->IsRoot()) {
        std::vector<std::string_view> segments;
        TSegmentReach reach;
        for (TDbNode* n = node; !n->IsRoot(); n = n->Parent()) {
            reach.Of(n->Parent());
            std::string_view segment;
            if (!reach.Segment(n->Index(), n, segment))
                blocked = n;
            slashed = slashed || segment.find('/') != std::string_view::npos;
            segments.push_back(segment);
        }
        for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
            path.push_back('/');
            path.append(*it);
        }
    }
    TDbNode* root = node;
    while (!root->IsRoot())
        root = root->Parent();
    TSectionWalk walk{document, root, root == this ? &KeptReach() : nullptr, nullptr};
    SaveDataBelow(walk, node, path, blocked, false, slashed);
}

void TDbTreeDocument::SaveDataBelow(TSectionWalk& walk, TDbNode* node, std::string& displayPath,
                                    const TDbNode* blocked, bool packed, bool slashed)
{
    if (!packed && StoredAsImage(node)) {
        if (blocked)
            throw EWriteError(UnreachableText(node, blocked));
        if (slashed)
            walk.CheckIndexFinds(node, displayPath);
        TMemoryStream image;
        static_cast<TDbTable*>(node)->SaveImage(image);
        walk.Document.AddSection(displayPath, image);
        // The image holds the table's variables and nested tables; what lies
        // below its plain nodes is stored on its own.
        packed = true;
    }
    // A child's display path is this node's and its own segment (a root's
    // own name is no part of the paths below it). One text grows and shrinks
    // along the walk: a deep tree does not copy its paths at every level.
    std::string rootPath;
    if (node->IsRoot())
        rootPath.swap(displayPath);
    const std::size_t prefix = displayPath.size();
    // Which text of each child names its section (worked out for the whole
    // list at once, not sibling by sibling for each child).
    TSegmentReach reach;
    if (node->Count() > 0 && !(walk.Kept && reach.From(*walk.Kept, node)))
        reach.Of(node);
    for (int i = 0; i < node->Count(); ++i) {
        TDbNode* child = node->Items(i);
        std::string_view segment;
        const TDbNode* childBlocked = blocked;
        if (!reach.Segment(i, child, segment) && !childBlocked)
            childBlocked = child;
        const bool childSlashed = slashed || (reach.Slashes() && segment.find('/') != std::string_view::npos);
        displayPath.resize(prefix);
        displayPath.push_back('/');
        displayPath.append(segment);
        if (child->Kind() == KindVar && !packed) {
            const auto* var = static_cast<const TDbVar*>(child);
            if (!var->Undefined()) {
                if (childBlocked)
                    throw EWriteError(UnreachableText(child, childBlocked));
                if (childSlashed)
                    walk.CheckIndexFinds(child, displayPath);
                walk.Document.AddSectionData(displayPath, var->Data(), var->Size());
            }
        }
        // A node without children has nothing below it to store.
        if (child->Count() > 0)
            SaveDataBelow(walk, child, displayPath, childBlocked, packed && child->Kind() == KindTable, childSlashed);
    }
    displayPath.resize(prefix);
    if (node->IsRoot())
        rootPath.swap(displayPath);
}
