// Start-up shared by the dashboard benchmarks: the item kinds, the global
// lock and a module whose tree is read from a page's tree text.
#pragma once

#include "modules/Ecu.h"
#include "modules/TreeText.h"
#include "tree/DbNumbers.h"
#include "tree/ThreadSafe.h"
#include "views/dashboard/DashboardKinds.h"

#include <string>

// A referenced module holding every top-level node of the text.
inline TECU* DashboardBenchModule(const std::string& treeText)
{
    SetDecimalSeparator('.');
    RegisterDashboardKinds();
    GlobalThreadSafe = new TThreadSafe;
    auto* module = new TECU;
    module->AddRef();
    auto source = TreeFromText(treeText);
    while (source->Count() > 0)
        module->Add(source->Items(0));
    module->Reindex();
    return module;
}
