// Saving a module's data into a document and opening it again (File > Save
// and File > Open): the tree text of the input, with its data, is saved as
// the tree and its data sections, and read back into a fresh tree.
// Properties: a save is either refused with its reason (two variables no
// path can tell apart) or reopens with every value in the variable it was
// saved from; a variable that held nothing holds nothing after the reopen
// (outside tables, whose packed images define every child). Trees with names
// holding "/" are left out where the tree that opens the document has no
// index (see OnlyAnIndexFinds).
#include "FuzzSupport.h"

#include "tree/DbTable.h"
#include "tree/DbTreeDocument.h"
#include "tree/DbVar.h"
#include "tree/Document.h"
#include "tree/Stream.h"

#include <cstring>
#include <vector>

namespace {

bool TooLarge(const TDbNode& node, long& budget)
{
    if (--budget < 0)
        return true;
    if (const auto* var = dynamic_cast<const TDbVar*>(&node); var && var->Bits() == 0)
        return true; // its bytes are left over from an earlier type
    for (int i = 0; i < node.Count(); ++i)
        if (TooLarge(*node.Items(i), budget))
            return true;
    return false;
}

// A node with a text holding "/". Where no other text of it leads a walk
// back to it (a sibling before it answers that one), only an index finds it
// again: a tree without one drops its value, a known limit this target
// leaves out.
bool OnlyAnIndexFinds(const TDbNode& node)
{
    if (node.Name().find('/') != std::string::npos || node.DisplayName().find('/') != std::string::npos)
        return true;
    for (int i = 0; i < node.Count(); ++i)
        if (OnlyAnIndexFinds(*node.Items(i)))
            return true;
    return false;
}

// A table the save stores as one image (two children of one name, something
// defined below it).
bool StoredAsImage(TDbNode& node)
{
    auto* table = dynamic_cast<TDbTable*>(&node);
    if (!table || table->IsUndefined())
        return false;
    for (int i = 0; i < node.Count(); ++i)
        for (int j = i + 1; j < node.Count(); ++j)
            if (node.Items(i)->Name() == node.Items(j)->Name())
                return true;
    return false;
}

// A table stored as one image holds each field's own bits and defines every
// field: what a variable holds beyond its width is no part of its value, and
// the tree is compared as its images hold it. What lies below a plain node
// of such a table is saved on its own.
void AsImagesHoldIt(TDbNode& node, bool packed)
{
    if (!packed && StoredAsImage(node)) {
        auto& table = static_cast<TDbTable&>(node);
        TMemoryStream image;
        table.SaveImage(image);
        std::vector<TDbVar*> notHeld;
        table.LoadImage(image, notHeld);
        FUZZ_CHECK(notHeld.empty());
        packed = true;
    }
    for (int i = 0; i < node.Count(); ++i) {
        TDbNode& child = *node.Items(i);
        AsImagesHoldIt(child, packed && dynamic_cast<TDbTable*>(&child) != nullptr);
    }
}

void Compare(const TDbNode& saved, const TDbNode& opened, bool inTable)
{
    FUZZ_CHECK(saved.Count() == opened.Count());
    FUZZ_CHECK(saved.Name() == opened.Name());
    const auto* from = dynamic_cast<const TDbVar*>(&saved);
    if (from) {
        const auto* to = dynamic_cast<const TDbVar*>(&opened);
        FUZZ_CHECK(to != nullptr);
        if (!from->Undefined()) {
            // A variable of no bytes may hold no buffer at all.
            const bool sameBytes = to->Size() == from->Size() &&
                                   (from->Size() == 0 ||
                                    std::memcmp(to->Data(), from->Data(), static_cast<std::size_t>(from->Size())) == 0);
            if (to->Undefined() || !sameBytes)
                std::fprintf(stderr, "value of %s not reopened in its variable\n", saved.Path().c_str());
            FUZZ_CHECK(!to->Undefined());
            FUZZ_CHECK(to->Size() == from->Size());
            FUZZ_CHECK(sameBytes);
        } else if (!inTable) {
            if (!to->Undefined())
                std::fprintf(stderr, "%s took a value saved from elsewhere\n", saved.Path().c_str());
            FUZZ_CHECK(to->Undefined());
        }
    }
    const bool table = inTable || dynamic_cast<const TDbTable*>(&saved) != nullptr;
    for (int i = 0; i < saved.Count(); ++i)
        Compare(*saved.Items(i), *opened.Items(i), table);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte picks the index: none, or one that answers paths.
    const int hashSize = size > 0 && (data[0] & 1) != 0 && data[0] != '<' ? 0 : 64;
    TDbTreeDocument read("", 0);
    TMemoryStream in;
    fuzz::Fill(in, data, size);
    try {
        read.LoadFromStream(in, true);
    } catch (const EStreamError&) {
        return 0;
    }
    long budget = 20000;
    if (TooLarge(read, budget))
        return 0;
    // The tree as its own writer spells it (names and forms the input spelled
    // loosely are normalised by the first write, as the tree text's target
    // shows): that is the tree a database holds.
    TMemoryStream text;
    read.SaveToStream(text, true);
    TDbTreeDocument saved("", hashSize);
    try {
        saved.LoadFromStream(text, true);
    } catch (const EStreamError&) {
        return 0; // the tree text's own target reports this
    }
    saved.Reindex();
    if (hashSize == 0 && OnlyAnIndexFinds(saved))
        return 0;
    AsImagesHoldIt(saved, false);

    TDocument document;
    try {
        saved.SaveToDocument(document, true, true);
    } catch (const EWriteError& e) {
        // Refused with the nodes it cannot tell apart.
        FUZZ_CHECK(std::strstr(e.what(), "Cannot save the data of ") != nullptr);
        return 0;
    }
    TDbTreeDocument opened("", hashSize);
    try {
        opened.LoadFromDocument(document, true, true, -1);
    } catch (const EStreamError& e) {
        std::fprintf(stderr, "saved document refused: %s\n", e.what());
        FUZZ_CHECK(!"a saved document opens again");
    }
    Compare(saved, opened, false);
    return 0;
}
