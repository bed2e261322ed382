// Script modules for module tests: a variable holding a script's text
// plainly, as the script loaders of the module engines read it.
#pragma once

#include "tree/DbVar.h"

#include <cstdint>
#include <string>

inline TDbVar* AddScript(TDbNode& node, const std::string& name, const std::string& text)
{
    auto* var = new TDbVar(name);
    node.Add(var);
    var->SetType("UINT8");
    var->SetCount(static_cast<std::int64_t>(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i)
        var->SetByte(static_cast<int>(i), static_cast<std::uint8_t>(text[i]));
    var->SetUndefined(text.empty());
    return var;
}
