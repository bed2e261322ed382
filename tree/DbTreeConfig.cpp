/*
 * Keeps the entries of one element name in a tree document, taken either from the matching files
 * of the program folder or from a copy of a node, with every foreign child removed. The current
 * entry points into the document. While an edit copy exists, List() sends Count, Items, IndexOf,
 * Add, Delete and Move to the copy, and ApplyEdit assigns the copy back to the document. ApplyEdit
 * does nothing until Edit(true) has made a copy.
 */
#include "tree/DbTreeConfig.h"

#include "tree/FileList.h"
#include "tree/ProgramFolder.h"
#include "tree/TextCodec.h"

#include <algorithm>

namespace {
// Bucket count of the index of every document these constructors make.
constexpr int kBuckets = 1024;
}

TDbTreeConfig::TDbTreeConfig(const std::string& name, const std::string& entryTag, const std::string& fileMask)
    : FDocument(std::make_unique<TDbTreeDocument>(name, kBuckets)), FEntryTag(entryTag)
{
    LoadFromFiles(fileMask);
}

TDbTreeConfig::TDbTreeConfig(const std::string& name, const std::string& entryTag, const TDbNode* node)
    : FDocument(std::make_unique<TDbTreeDocument>(name, kBuckets)), FEntryTag(entryTag)
{
    if (node)
        FDocument->Assign(node);
    FDocument->SetName(name);
    KeepEntries(FDocument.get());
}

TDbTreeConfig::~TDbTreeConfig() = default;

void TDbTreeConfig::LoadFromFiles(const std::string& fileMask)
{
    FDocument->Clear();
    // Clear has destroyed the old entries, so the current entry falls back to EmptyNode instead of
    // pointing at a freed node.
    FCurrent = &EmptyNode;
    TFileList files;
    files.Search(std::string(), fileMask);
    for (int i = 0; i < files.Count; ++i) {
        TDbTreeDocument file;
        // A file that fails to load adds nothing, and its error text stays on this temporary
        // document.
        if (!file.LoadFromFile(files.FileName(i, true)))
            continue;
        KeepEntries(&file);
        // Clones are stored because `file` and its nodes are destroyed at the end of each turn.
        for (int j = 0; j < file.Count(); ++j)
            FDocument->Add(file.Items(j)->Clone());
    }
    // Each Add counted as a change; zeroing makes a freshly loaded list read as unchanged.
    FDocument->SetChangeCount(0);
    FDocument->SetDataChangeCount(0);
}

void TDbTreeConfig::KeepEntries(TDbNode* node) const
{
    // In one pass: a file of many foreign elements would otherwise cost a
    // search of the list for each one.
    node->DeleteChildren([this](const TDbNode& child) { return child.Name() != FEntryTag; });
}

bool TDbTreeConfig::SaveToFile(const std::string& name)
{
    return FDocument->SaveToFile(FromQt(ProgramPath(ToQt(name))), true, false);
}

TDbNode* TDbTreeConfig::List() const
{
    return FEditCopy ? FEditCopy.get() : static_cast<TDbNode*>(FDocument.get());
}

int TDbTreeConfig::Count() const
{
    return List()->Count();
}

TDbNode* TDbTreeConfig::Items(int i) const
{
    const int count = Count();
    if (count == 0)
        return &EmptyNode;
    // With 3 entries, Items(-2) gives entry 0 and Items(7) gives entry 2.
    return List()->Items(std::clamp(i, 0, count - 1));
}

int TDbTreeConfig::IndexOf(const TDbNode* entry) const
{
    if (!entry || List()->Count() == 0)
        return -1;
    return List()->IndexOf(entry);
}

void TDbTreeConfig::Select(int i)
{
    FCurrent = Items(i);
    FCurrentIndex = i;
}

int TDbTreeConfig::ChangeCount() const
{
    return FDocument->ChangeCount();
}

TDbNode* TDbTreeConfig::Add(const std::string& name)
{
    TDbNode* entry = List()->AddNode(FEntryTag, std::string());
    if (entry)
        entry->WriteString("NAME", name, true);
    return entry;
}

void TDbTreeConfig::Delete(int i)
{
    // Delete(0) and out-of-range indices return without deleting anything.
    if (i <= 0 || i >= Count())
        return;
    TDbNode* entry = List()->Items(i);
    const bool wasCurrent = entry == FCurrent;
    entry->Delete();
    // The current entry must never point at a destroyed node.
    if (wasCurrent)
        FCurrent = FDocument->Count() > 0 ? FDocument->Items(0) : &EmptyNode;
}

bool TDbTreeConfig::Move(int from, int to)
{
    return List()->Move(from, to);
}

void TDbTreeConfig::Edit(bool start)
{
    if (start) {
        if (FEditCopy)
            return;
        // The index is read before cloning, because FCurrent belongs to the document and not to
        // the copy.
        const int current = FDocument->IndexOf(FCurrent);
        FEditCopy.reset(FDocument->Clone());
        if (FCurrent != &EmptyNode && current > 0)
            FEditCopy->Move(current, 0);
    } else if (FEditCopy) {
        FEditCopy.reset();
        // With the copy gone, Items(0) reads the document again.
        FCurrent = Items(0);
    }
}

void TDbTreeConfig::ApplyEdit()
{
    if (!FEditCopy)
        return;
    FDocument->Assign(FEditCopy.get());
    // The old entries are gone; the copy's first entry is the one that was
    // current when editing began.
    FCurrent = FDocument->Count() > 0 ? FDocument->Items(0) : &EmptyNode;
}
