// A script engine loaded from a node of a data tree: each variable child is a
// module (its name the module name, its bytes the text, plain or enciphered),
// and the child "ILCode" holds the compiled code.
#pragma once

#include "modules/ScriptEngine.h"

#include <string>
#include <vector>

class TDbNode;
class TDbVar;

class TDbScriptEngine : public TScriptEngine {
public:
    explicit TDbScriptEngine(const std::string& syntaxType = "C++Script");
    ~TDbScriptEngine() override;

    // Forgets the node and its variables, then the base reset.
    void Reset() override;

    TDbNode* Node() const { return FNode; }

protected:
    TDbNode* FNode = nullptr;
    TDbVar* FILCodeVar = nullptr;
    std::vector<TDbVar*> FModuleVars;
    bool FAllLoaded = false;
};
