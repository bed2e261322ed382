/*
 * Maps each option key to its default and reads option booleans from a module tree; the
 * two-argument ReadOption takes its fallback from OptionDefault, so callers name only the key.
 */
#include "modules/EcuLayout.h"

#include "tree/DbNode.h"

namespace EcuLayout {

bool OptionDefault(const std::string& key)
{
    struct TOption {
        const char* Key;
        bool Default;
    };
    static constexpr TOption kOptions[] = {
        {kOptUpdateChecksum, kDefUpdateChecksum},     {kOptShowImportWarning, kDefShowImportWarning},
        {kOptCheckValuesRange, kDefCheckValuesRange}, {kOptCompareFunction, kDefCompareFunction},
        {kOptShowPrint, kDefShowPrint},               {kOptShowExtOptions, kDefShowExtOptions},
        {kOptDownAfterUpdate, kDefDownAfterUpdate},   {kOptShowFaultsFilter, kDefShowFaultsFilter},
    };
    // Linear scan with an exact, case-sensitive match on the key; a key not in the table gets
    // false.
    for (const TOption& option : kOptions)
        if (key == option.Key)
            return option.Default;
    return false;
}

} // namespace EcuLayout

bool ReadOption(const TDbNode& tree, const std::string& key, bool def)
{
    // For key "UpdateChecksum" the path read is "/OPTIONS/UpdateChecksum".
    return tree.ReadBool(std::string(EcuLayout::kOptions) + "/" + key, def);
}

bool ReadOption(const TDbNode& tree, const std::string& key)
{
    return ReadOption(tree, key, EcuLayout::OptionDefault(key));
}
