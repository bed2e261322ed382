// A script engine loaded from a node of a data tree: each variable child is a
// module (its name the module name, its bytes the text with CR LF line ends,
// stored plain or enciphered), and the child "ILCode" holds the compiled code.
// The tree keeps owning the variables; the owner resets the engine before the
// tree lets them go.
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

    // Resets the engine (the virtual reset), then takes every variable child
    // as a module in child order and "ILCode" as the stored code, and appends
    // the closing "{}" line. A module that cannot be read stops the loading
    // of the later ones (and the "{}" line): a compile from source then fails
    // with "Module <name> cannot be read" (stored code still loads). Creates an empty "ILCode" when the node has none. False only
    // without a node.
    bool LoadFromNode(TDbNode* node);
    // The module's text as lines; false when it cannot be read.
    bool GetModuleText(int index, std::vector<std::string>& lines);
    // Stores the lines plain (each ended by CR LF) in the module's variable;
    // the engine is left not compiled. False for an unknown module and for a
    // module whose stored text could not be read (it is never overwritten).
    bool SetModuleText(int index, const std::vector<std::string>& lines);
    // Rebuilds the source from the module variables, compiles it and stores
    // the code in "ILCode" (emptied when the compile fails). The engine is
    // left not compiled.
    bool SaveILCode();
    // Empties the stored code (the variable's data becomes undefined).
    void ClearILCode();

    TDbNode* Node() const { return FNode; }
    TDbVar* ILCodeVar() const { return FILCodeVar; }
    int ModuleVarCount() const { return static_cast<int>(FModuleVars.size()); }
    TDbVar* ModuleVar(int index) const;
    bool AllLoaded() const { return FAllLoaded; }

    // Text <-> lines as the store keeps them: lines end with CR LF (a lone LF
    // or CR also ends one); a final line end adds no empty line.
    static std::vector<std::string> SplitLines(const std::string& text);
    static std::string JoinLines(const std::vector<std::string>& lines);

protected:
    TDbNode* FNode = nullptr;
    TDbVar* FILCodeVar = nullptr;
    std::vector<TDbVar*> FModuleVars;
    std::vector<bool> FUnreadable; // per module: its text could not be read
    bool FAllLoaded = false;
};
