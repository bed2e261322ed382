// The network configuration reader and the module database loader: the
// fuzzer's bytes as a "config*.dat" read through the typed configuration
// views, and as a module database (".edb") loaded by TDbEcu.
// Properties: a refused database leaves the tree empty with a reason and is
// not marked loaded; every view of a configuration reads without fault and
// keeps its documented defaults (a test command is never empty).
#include "FuzzSupport.h"

#include "modules/DbEcu.h"
#include "modules/NetworkConfig.h"
#include "tree/DbTreeDocument.h"
#include "tree/Document.h"
#include "tree/Stream.h"

namespace {

void ReadConfiguration(const std::uint8_t* data, std::size_t size)
{
    TDocument document;
    TMemoryStream in;
    fuzz::Fill(in, data, size);
    TDbTreeDocument tree("CONFIGS");
    try {
        if (!document.LoadFromStream(in, true, true))
            return;
        tree.LoadFromDocument(document, true, true, -1);
    } catch (const EStreamError&) {
        return;
    }
    for (const TDbNode* node : EnabledNetworks(tree)) {
        const TNetworkConfigView network(*node);
        FUZZ_CHECK(network.Enabled());
        (void)network.Name();
        (void)network.Baud();
        (void)network.IdLength();
        (void)network.FileName();
        for (const TDbNode* ecuNode : network.Ecus()) {
            const TEcuEntryView ecu(*ecuNode);
            FUZZ_CHECK(ecu.IsKwp2000() == (ecu.Type() == NetworkConfig::kTypeKwp2000));
            (void)ecu.Hint();
            (void)ecu.Visible();
            (void)ecu.TargetAddress();
            (void)ecu.SourceAddress();
            (void)ecu.ExtSourceAddress();
            (void)ecu.ExtTargetAddress();
            FUZZ_CHECK(!ecu.Test().empty());
            (void)ecu.DbSend();
            (void)ecu.DbMask();
        }
    }
}

void LoadDatabase(const std::uint8_t* data, std::size_t size)
{
    TDbEcu database;
    TMemoryStream in;
    fuzz::Fill(in, data, size);
    const bool loaded = database.LoadDatabaseFromStream(in);
    FUZZ_CHECK(loaded == database.DatabaseLoaded.load());
    if (!loaded) {
        FUZZ_CHECK(database.Count() == 0);
        FUZZ_CHECK(!database.ErrorText().empty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t inputSize)
{
    // Regression inputs are kept as text in the "#hex" form.
    const fuzz::TInput bytes(input, inputSize);
    const std::uint8_t* data = bytes.Data;
    const std::size_t size = bytes.Size;
    ReadConfiguration(data, size);
    LoadDatabase(data, size);
    return 0;
}
