/*
 * Routes every item's command runs and script calls to a module through one replaceable link. That
 * link is the one set by SetCanvasModuleLink, or else a built-in link that calls the module's
 * runner and script list. The entry functions reject a null module and turn any exception into
 * false, with its text in `error`.
 */
#include "views/dashboard/CanvasModule.h"

#include "modules/Ecu.h"
#include "modules/ScriptList.h"

namespace {

class TModuleLink final : public TCanvasModuleLink {
public:
    bool RunCommand(TECU* module, const std::string& command, std::string& error) override
    {
        const bool ok = module->RunCommand(command);
        // The error text is read only on failure, so a success always leaves `error` empty.
        error = ok ? std::string() : module->ErrorText();
        return ok;
    }
    bool CallScript(TECU* module, const std::string& command, cscript::Variant& result, std::string& error) override
    {
        TScriptList& scripts = *module->Scripts;
        // Cleared first so that a failure reports this call's text, not one left behind by an
        // earlier call.
        scripts.ErrorText.clear();
        const bool ok = scripts.Call(1, command, result);
        error = ok ? std::string() : scripts.ErrorText;
        return ok;
    }
};

TModuleLink& ModuleLink()
{
    static TModuleLink link;
    return link;
}

TCanvasModuleLink*& CurrentLink()
{
    static TCanvasModuleLink* link = nullptr;
    return link;
}

TCanvasModuleLink& Link()
{
    TCanvasModuleLink* link = CurrentLink();
    // A null pointer selects the built-in link; it is null at start and again after
    // SetCanvasModuleLink(nullptr).
    return link ? *link : ModuleLink();
}

} // namespace

bool CanvasRunCommand(TECU* module, const std::string& command, std::string& error)
{
    if (!module) {
        error = "No module";
        return false;
    }
    // No exception of a script or of the runner may cross the event loop
    // that runs the item's handler.
    try {
        return Link().RunCommand(module, command, error);
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "Unknown error";
    }
    return false;
}

bool CanvasCallScript(TECU* module, const std::string& command, cscript::Variant& result, std::string& error)
{
    // Emptied before the null check, so every failing path returns an empty result.
    result = cscript::Variant();
    if (!module) {
        error = "No module";
        return false;
    }
    try {
        return Link().CallScript(module, command, result, error);
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "Unknown error";
    }
    return false;
}

TCanvasModuleLink* SetCanvasModuleLink(TCanvasModuleLink* link)
{
    TCanvasModuleLink* previous = CurrentLink();
    CurrentLink() = link;
    return previous;
}
