// Modules for view tests: small module trees built from their text form, with
// database scripts when a test needs them, and the demo installation's
// engine database.
#pragma once

#include "modules/ScriptVar.h"
#include "modules/Ecu.h"
#include "modules/TreeText.h"

#include "tree/DbVar.h"
#include "tree/ProgramFolder.h"

#include <QDir>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace frameviews {

// Releases the reference a test holds.
struct TModuleRelease {
    void operator()(TECU* module) const
    {
        if (module)
            module->Release();
    }
};
using TModulePtr = std::unique_ptr<TECU, TModuleRelease>;

// A module holding the elements (text form, no root element) and, when
// given, the database engine's script.
inline TModulePtr NewModule(const std::string& elements, const std::string& dbScript = {})
{
    TModulePtr module(new TECU);
    module->AddRef();
    AddNodes(*module, elements);
    if (!dbScript.empty()) {
        TDbNode db("SCRIPTS");
        AddScript(db, "Db", dbScript);
        if (!module->LoadScripts(nullptr, &db))
            return nullptr;
    }
    return module;
}

inline TDbVar* VarAt(TECU& module, const std::string& path)
{
    return AsVar(module.Find(path, false));
}

// The folder of the built program (the demo installation lives there).
inline std::string BinFolder()
{
    const char* dir = std::getenv("KESTRUNE_BIN_DIR");
    return dir ? std::string(dir) : std::string();
}

// The demo engine database loaded offline into a module; null when the demo
// installation is not there.
inline TModulePtr DemoEngineModule()
{
    const std::string bin = BinFolder();
    if (bin.empty())
        return nullptr;
    SetProgramFolder(QString::fromStdString(bin));
    TModulePtr module(new TECU);
    module->AddRef();
    const bool ok = module->LoadDatabase("CA12-ENGINE_A", true);
    SetProgramFolder(QString());
    if (!ok)
        return nullptr;
    return module;
}

// Saves a picture of the widget when KESTRUNE_VIEW_SHOTS names a folder.
inline void SaveShot(QWidget& widget, const QString& name)
{
    const QString dir = qEnvironmentVariable("KESTRUNE_VIEW_SHOTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    widget.grab().save(dir + "/" + name + ".png");
}

} // namespace frameviews
