#include "tree/DbTreeDocument.h"

#include "tree/DbTable.h"
#include "tree/DbVar.h"
#include "tree/DbXml.h"
#include "tree/Document.h"
#include "tree/TextCodec.h"

#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <set>
#include <string_view>
#include <unordered_set>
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
    // been done with it.
    if (ok) {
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
                for (int i = 0; i < document.SectionCount(); ++i)
                    if (!IsTreeSection(document.Sections(i)))
                        carried += document.Sections(i).Stream().Size();
            LoadFromStream(section, document.Version != 0, carried);
            Reindex();
        }
    }
    // Bytes of the data sections that fill a node (each node once, at most its
    // size): what the tree text's claims are measured against once the
    // sections are matched, so that sections no node takes pay for nothing
    // and the tree saved again loads again.
    std::int64_t paid = 0;
    std::unordered_set<const TDbNode*> filled;
    const bool count = parsed && LoadUnpaidBytes() > kXmlClaimCeiling;
    if (withData) {
        // Thousands of sections may name nodes among thousands of siblings,
        // or nodes that are not there (which the index does not answer).
        const TManyFinds many(*this);
        for (int i = 0; i < document.SectionCount(); ++i) {
            TDocumentSection& section = document.Sections(i);
            if (IsTreeSection(section))
                continue;
            TDbNode* node = Find(section.Name(), false);
            if (!node)
                continue;
            // The kind tells the class (variables and tables are made only
            // with theirs): no dynamic_cast for each section.
            if (node->Kind() == KindVar) {
                auto* var = static_cast<TDbVar*>(node);
                if (count && filled.insert(var).second)
                    paid += std::min<std::int64_t>(section.Stream().Size(), var->Size());
                if ((var->Editable() & mask) != 0 || var->Undefined()) {
                    section.Stream().SetPosition(0);
                    var->LoadData(section.Stream());
                }
            } else if (node->Kind() == KindTable) {
                auto* table = static_cast<TDbTable*>(node);
                if (count && filled.insert(table).second)
                    paid += std::min<std::int64_t>(section.Stream().Size(), table->ByteSize());
                section.Stream().SetPosition(0);
                table->LoadData(section.Stream());
            }
        }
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
    std::string displayPath = node->DisplayPath();
    SaveDataBelow(document, node, displayPath);
}

void TDbTreeDocument::SaveDataBelow(TDocument& document, TDbNode* node, std::string& displayPath)
{
    if (StoredAsImage(node)) {
        TMemoryStream image;
        static_cast<TDbTable*>(node)->SaveData(image);
        document.AddSection(displayPath, image);
        return;
    }
    // A child's display path is this node's and its own segment (a root's
    // own name is no part of the paths below it). One text grows and shrinks
    // along the walk: a deep tree does not copy its paths at every level.
    std::string rootPath;
    if (node->IsRoot())
        rootPath.swap(displayPath);
    const std::size_t prefix = displayPath.size();
    for (int i = 0; i < node->Count(); ++i) {
        TDbNode* child = node->Items(i);
        displayPath.resize(prefix);
        displayPath.push_back('/');
        displayPath.append(SectionSegment(child));
        if (child->Kind() == KindVar) {
            const auto* var = static_cast<const TDbVar*>(child);
            if (!var->Undefined())
                document.AddSectionData(displayPath, var->Data(), var->Size());
        }
        // A node without children has nothing below it to store.
        if (child->Count() > 0)
            SaveDataBelow(document, child, displayPath);
    }
    displayPath.resize(prefix);
    if (node->IsRoot())
        rootPath.swap(displayPath);
}
