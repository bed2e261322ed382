// One control module as the program works with it: the module's database
// tree together with its script engines, its connection state and its
// caption. Every action against a module is a command text handed to the
// command runner (RunCommand), which either expands a service of the
// database ("/SERVICES") or calls a function of the module's scripts.
//
// Modules are shared by reference count: the network's module list and the
// documents attached to a module hold it with AddRef and let it go with
// Release; the last Release destroys it. A document's own offline module is
// deleted directly.
#pragma once

#include "modules/DbEcu.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class TCppScript;
class TEcuScript;
class TScriptList;

class TECU : public TDbEcu {
public:
    // Shows a dashboard page of a module modally (main thread); set by the
    // window layer. Unset: pages are not shown.
    using TCanvasViewer = std::function<void(TECU* module, TDbNode* page)>;
    static void SetCanvasViewer(TCanvasViewer viewer);

    TECU();
    ~TECU() override;

    // ---- Fields ------------------------------------------------------------
    std::atomic<int> RefCount{0};
    // Set while the runner expands a service: every command that reaches the
    // runner meanwhile (from any thread) goes to the scripts.
    std::atomic<bool> ServiceRunning{false};
    std::atomic<bool> Connected{false};
    std::atomic<bool> Locked{false};
    // The module's data have been read into a document window.
    std::atomic<bool> Opened{false};
    bool Visible = true;
    // Display name; "ECU[" + index + "]" is shown when it is empty.
    std::string Caption;
    // Copy of the module's entry of the network configuration.
    std::unique_ptr<TDbNode> ConfigNode;
    // Copies of the script nodes the two engines were loaded from.
    std::unique_ptr<TDbNode> CfgScriptsNode;
    std::unique_ptr<TDbNode> DbScriptsNode;
    // Engine 0 the module engine ("Ecu"), engine 1 the database engine
    // ("Db", child of engine 0), then the engines NewThread added.
    std::unique_ptr<TScriptList> Scripts;
    TEcuScript* CfgScript = nullptr;
    TCppScript* DbScript = nullptr;

    // ---- Reference count -----------------------------------------------------
    int AddRef();
    // Decrements a count above 0; destroys the module when the count is then
    // 0 (also when it was 0 already) and returns 0.
    int Release();

    // ---- Operations ------------------------------------------------------------
    // The database's Clear; Connected, Locked and Opened false; both script
    // node copies emptied; every engine reset (the NewThread engines too, so
    // that none keeps pointers into the cleared tree). ConfigNode stays.
    void Clear() override;
    // Runs "Close", deletes the NewThread engines, empties DbScriptsNode and
    // resets the "Db" engine; Opened false. The module engine keeps its scripts.
    virtual void Close();
    virtual bool Test();
    virtual bool Connect();
    virtual bool CheckCompatibility();

    // The command runner. False with the reason in ErrorText().
    bool RunCommand(const std::string& cmdLine);
    // threadIndex 2 or more: the command in that engine only; 0, 1 or
    // negative: RunCommand. "Invalid Thread Index" beyond the engines.
    bool Call(const std::string& cmdLine, int threadIndex);
    // Loads and compiles the module engine from a copy of cfgNode and the
    // "Db" engine from a copy of dbNode (each only when given).
    bool LoadScripts(const TDbNode* cfgNode, const TDbNode* dbNode);
    // A further engine loaded from the node at scriptsPath, with its own timer
    // thread; initCmd runs in it at once. Refused with "Too many script
    // threads" when the list is full.
    bool NewThread(const std::string& scriptsPath, const std::string& initCmd);
    // Shows the dashboard page at path (nothing for an unknown path).
    void ShowCanvas(const std::string& path);
    // Exchanges the info variables with the scripts' shared variables:
    // "HWSN" in; "Caption", "Connected" and "Locked" out.
    void SyncVariables(const std::string& hwsn);
    // False for "HWSN", "Caption", "Connected" and "Locked" (exact case).
    static bool IsCustomVariable(const std::string& name);

    // Binds the database operations of an engine to this module.
    void BindDatabase(TEcuScript* engine);

    // The database's loads, which clear only the tree: the module engine and
    // the "Db" engine keep their scripts (a script may be loading the
    // database right now); engines NewThread added are reset.
    bool LoadDatabase(const std::string& name, bool latest);
    bool LoadDatabaseFromStream(TStream& stream);

protected:
    // The script list's error text into the module's.
    void TakeScriptError();

private:
    bool RunService(TDbNode* service, const std::string& arguments);

    // Set while a database load clears the tree.
    std::atomic<int> FTreeLoads{0};
};

// The caption shown for a module: its Caption, else "ECU[" + index + "]".
std::string EcuCaption(const TECU& module, int index);
