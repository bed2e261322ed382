#include "modules/DbScriptEngine.h"

TDbScriptEngine::TDbScriptEngine(const std::string& syntaxType) : TScriptEngine(syntaxType)
{
}

TDbScriptEngine::~TDbScriptEngine() = default;

void TDbScriptEngine::Reset()
{
    {
        TChainLock lock = Lock(true);
        FNode = nullptr;
        FILCodeVar = nullptr;
        FModuleVars.clear();
        FAllLoaded = false;
    }
    TScriptEngine::Reset();
}
