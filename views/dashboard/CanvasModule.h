// The one way from dashboard items to their module: run a command through the
// module's command runner, and call a script function up the chain of the
// module's database engine (engine 1). Items never call the module's runner
// or its script list themselves, so that tests can put a recorder here
// (SetCanvasModuleLink) and see the exact command texts.
//
// Main thread; both calls may run nested event loops (a script showing a box).
#pragma once

#include "platform/script/Variant.h"

#include <string>

class TECU;

class TCanvasModuleLink {
public:
    virtual ~TCanvasModuleLink() = default;
    // The module's command runner; false with the reason in `error`.
    virtual bool RunCommand(TECU* module, const std::string& command, std::string& error) = 0;
    // A script call from engine 1 up its chain; `result` is what the function
    // returned (empty when it returned nothing). False with the reason in
    // `error`.
    virtual bool CallScript(TECU* module, const std::string& command, cscript::Variant& result,
                            std::string& error) = 0;
};

// Through the link in place: the module itself unless a test replaced it.
// A null module fails with "No module".
bool CanvasRunCommand(TECU* module, const std::string& command, std::string& error);
bool CanvasCallScript(TECU* module, const std::string& command, cscript::Variant& result, std::string& error);

// Puts a link in place (null: the module's own again); returns the previous
// one. The caller keeps ownership.
TCanvasModuleLink* SetCanvasModuleLink(TCanvasModuleLink* link);
