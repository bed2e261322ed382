#include "tree/DbTreeDocument.h"

#include "tree/ChildLookup.h"
#include "tree/DbTable.h"
#include "tree/DbVar.h"
#include "tree/DbXml.h"
#include "tree/Document.h"
#include "tree/SectionNames.h"
#include "tree/TextCodec.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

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
            const std::size_t childLength = length + 1 + TSegmentReach::DisplaySegment(child).size();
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

// A fresh index of the tree a save stores, made at the first section whose
// name only an index finds (a text holding "/"), to tell whether a load
// finds that node by it. A tree's own index may be older than its display
// names.
class TFreshIndex {
public:
    explicit TFreshIndex(TDbNode* root) : FRoot(root) {}

    // Whether a load's index answers the section with the node; throws
    // naming both when it does not.
    void CheckFinds(const TDbNode* node, const std::string& section)
    {
        if (!FIndex) {
            FIndex = std::make_unique<TDbHashing>(64);
            FIndex->Build(FRoot);
        }
        const TDbNode* found = FIndex->Lookup(section);
        if (found != node)
            throw EWriteError(SharedPathText(node, found, section));
    }

private:
    TDbNode* FRoot;
    std::unique_ptr<TDbHashing> FIndex;
};

// The node of each section of a document saved from a tree of this shape,
// found by following the walk of a save (TSectionNames) instead of looking
// each name up: a section whose name is that of one of the next sections
// the walk comes to, by a path that leads a walk back to its node, is that
// node, the one a look-up finds. The sections of variables without data
// were not saved and are passed over; a section the walk does not foresee
// (a document of another version of the tree, nodes named out of order)
// is looked up, and the walk goes on from its node where that comes soon.
class TSectionsAhead {
public:
    TSectionsAhead(TDbNode* root, const TReachCache* kept) : FNames(root, kept) {}

    // The node of the section named `name`, when the walk foresees it; null
    // when the name must be looked up.
    TDbNode* Take(const std::string& name)
    {
        for (std::size_t k = 0; k < kMatchAhead && Have(k); ++k) {
            const TAhead& ahead = At(k);
            if (ahead.LeadsBack && ahead.Name == name) {
                Drop(k + 1);
                return ahead.Node;
            }
        }
        return nullptr;
    }

    // A section looked up led to `node`: the walk goes on after it when it
    // comes soon.
    void Passed(const TDbNode* node)
    {
        if (!node)
            return;
        for (std::size_t k = 0; k < kFindAhead && Have(k); ++k)
            if (At(k).Node == node) {
                Drop(k + 1);
                return;
            }
    }

private:
    // How far ahead a name is compared; how far a node looked up is sought.
    static constexpr std::size_t kMatchAhead = 8;
    static constexpr std::size_t kFindAhead = 64;
    struct TAhead {
        TDbNode* Node = nullptr;
        std::string Name;
        bool LeadsBack = false;
    };
    TSectionNames FNames;
    // The sections walked and not yet passed: a ring of kFindAhead, whose
    // names keep their room.
    std::vector<TAhead> FRing = std::vector<TAhead>(kFindAhead);
    std::size_t FFirst = 0;
    std::size_t FCount = 0;
    bool FEnded = false;

    TAhead& At(std::size_t k) { return FRing[(FFirst + k) % kFindAhead]; }
    // Whether the walk has a k-th section ahead, walked to it.
    bool Have(std::size_t k)
    {
        while (FCount <= k && !FEnded) {
            if (!FNames.Next()) {
                FEnded = true;
                break;
            }
            TAhead& ahead = FRing[(FFirst + FCount) % kFindAhead];
            ahead.Node = FNames.Node();
            ahead.Name.assign(FNames.Name());
            ahead.LeadsBack = FNames.LeadsBack();
            ++FCount;
        }
        return k < FCount;
    }
    void Drop(std::size_t count)
    {
        FFirst = (FFirst + count) % kFindAhead;
        FCount -= count;
    }
};

} // namespace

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
            std::int64_t held = 0;
            for (TDocumentSection* data : sections) {
                const std::int64_t size = data->Stream().Size();
                held += size;
                if (withData && !IsTreeSection(*data))
                    carried += size;
            }
            if (withData)
                FDocumentBytes = held;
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
            // A document saved from this tree names its sections in the order
            // of the tree's walk: each is found by following it. The walk's
            // names hold only while the index shows the tree as it is.
            std::optional<TSectionsAhead> ahead;
            if (IndexShowsTheTree())
                ahead.emplace(this, &KeptReach());
            // Nothing changes the tree while sections are matched: a name
            // that repeats the one before finds the same node.
            const std::string* previousName = nullptr;
            TDbNode* previous = nullptr;
            for (int i = 0; i < static_cast<int>(sections.size()); ++i) {
                TDocumentSection& section = *sections[static_cast<std::size_t>(i)];
                if (IsTreeSection(section))
                    continue;
                TDbNode* node = nullptr;
                if (previousName && *previousName == section.Name()) {
                    node = previous;
                } else if (!ahead || !(node = ahead->Take(section.Name()))) {
                    node = Find(section.Name(), false);
                    if (ahead)
                        ahead->Passed(node);
                }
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
    TMemoryStream& data = document.DataStream();
    const std::int64_t start = data.Size();
    const bool whole = node == this && withTree && withData;
    if (whole && FDocumentBytes > 0)
        data.Reserve(start + FDocumentBytes + FDocumentBytes / 16);
    if (withTree) {
        // Written in place at the end of the document's data: the text is
        // not made twice.
        const std::int64_t offset = data.Size();
        data.Seek(0, soEnd);
        SaveToStream(data, false);
        document.AddSectionStream("XML", std::make_unique<TVirtualStream>(&data, false, data.Size() - offset, offset));
    }
    if (!withData || !node)
        return;
    TDbNode* root = node;
    while (!root->IsRoot())
        root = root->Parent();
    TFreshIndex index(root);
    // Each section named by texts that lead a walk back to its node.
    TSectionNames sections(node, root == this ? &KeptReach() : nullptr);
    while (sections.Next()) {
        TDbNode* stored = sections.Node();
        if (!sections.IsImage() && static_cast<const TDbVar*>(stored)->Undefined())
            continue;
        if (sections.Blocked())
            throw EWriteError(UnreachableText(stored, sections.Blocked()));
        if (sections.Slashed())
            index.CheckFinds(stored, sections.Name());
        if (sections.IsImage()) {
            TMemoryStream image;
            static_cast<TDbTable*>(stored)->SaveImage(image);
            document.AddSection(sections.Name(), image);
        } else {
            const auto* var = static_cast<const TDbVar*>(stored);
            document.AddSectionData(sections.Name(), var->Data(), var->Size());
        }
    }
    if (whole)
        FDocumentBytes = data.Size() - start;
}
