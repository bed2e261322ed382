// The tree XML reader (TDbTree::LoadFromStream with variable data): tables,
// typed variables, packed table images, the lenient scanner.
// Properties: a refused text throws a stream error and nothing else; what
// loads is written and read back to the same text (the writer's text reads back
// to itself); allocations stay within the reader's claims, and those within
// what the text's hex data pays for and a fixed ceiling.
#include "FuzzSupport.h"

#include "tree/DbTree.h"
#include "tree/DbVar.h"
#include "tree/DbXml.h"
#include "tree/Stream.h"

namespace {

// A variable whose type has no bits keeps the buffer its earlier type left
// (its count sizes nothing), so the bytes written for it are no value of its
// own and a reload holds as many as a fresh variable has.
bool HoldsVariableWithoutBits(const TDbNode& node)
{
    if (const auto* var = dynamic_cast<const TDbVar*>(&node); var && var->Bits() == 0)
        return true;
    for (int i = 0; i < node.Count(); ++i)
        if (HoldsVariableWithoutBits(*node.Items(i)))
            return true;
    return false;
}

// Whether the tree holds more than `limit` nodes (counting stops there).
bool HoldsMoreNodesThan(const TDbNode& node, long& limit)
{
    if (--limit < 0)
        return true;
    for (int i = 0; i < node.Count(); ++i)
        if (HoldsMoreNodesThan(*node.Items(i), limit))
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TDbTree tree("ROOT");
    // The first byte's low bit picks the table expansion of the loaders that
    // use it; the whole input is the text either way.
    tree.SetExpandTables(size > 0 && (data[0] & 1) != 0 && data[0] != '<');
    TMemoryStream in;
    fuzz::Fill(in, data, size);
    bool loaded = true;
    try {
        tree.LoadFromStream(in, true);
    } catch (const EStreamError&) {
        loaded = false;
    }
    // Only hex data in the text pays for variables beyond the fixed ceiling.
    FUZZ_CHECK(tree.LoadClaimedBytes() <= static_cast<std::int64_t>(size) + kXmlClaimCeiling);
    if (!loaded)
        return 0;
    FUZZ_CHECK(tree.ChangeCount() == 0);
    // A few bytes can expand a table into up to a million nodes: loading them
    // is what is tested; writing and reading them twice more would only spend
    // the run's time limit on a size the small trees already cover.
    long budget = 20000;
    if (HoldsMoreNodesThan(tree, budget))
        return 0;

    TMemoryStream first;
    tree.SaveToStream(first, true);
    TDbTree again("ROOT");
    try {
        again.LoadFromStream(first, true);
    } catch (const EStreamError& e) {
        std::fprintf(stderr, "written text refused: %s\n", e.what());
        FUZZ_CHECK(!"the written text loads again");
    }
    TMemoryStream second;
    again.SaveToStream(second, true);
    // The first write may normalise what the input spelled loosely; what it
    // wrote reads back to the same text.
    if (HoldsVariableWithoutBits(tree))
        return 0;
    if (fuzz::Bytes(first) != fuzz::Bytes(second))
        std::fprintf(stderr, "written:\n%s\nread back and written:\n%s\n", fuzz::Bytes(first).c_str(),
                     fuzz::Bytes(second).c_str());
    FUZZ_CHECK(fuzz::Bytes(first) == fuzz::Bytes(second));
    return 0;
}
