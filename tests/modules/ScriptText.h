// Script sources for engine tests: texts split into lines, one-module loads
// and the integers of a script array.
#pragma once

#include "modules/ScriptEngine.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Loads the text as the module "Main" with the closing "{}" line, then compiles.
inline bool Load(TScriptEngine& engine, const std::string& text)
{
    engine.Reset();
    engine.AddModule("Main", Lines(text));
    engine.GetScript()->Lines().push_back("{}");
    return engine.Compile();
}

inline std::vector<int> ArrayInts(const cscript::Variant& v)
{
    std::vector<int> out;
    for (std::int64_t i = v.LowBound(); i <= v.HighBound(); ++i)
        out.push_back(v.At(i).ToInt32());
    return out;
}
