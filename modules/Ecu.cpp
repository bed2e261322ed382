/*
 * Holds one module's script engines and state, and routes every command text: RunCommand first
 * looks for a matching service under the services node and expands its command children, each
 * passing through RunCommand again; otherwise it runs the text in engine 1 of the script list. The
 * constructor creates the module engine and the "Db" engine with database operations bound to this
 * module, and NewThread appends further engines from index 2. FTreeLoads marks a running database
 * load, so that Clear then resets only the engines from index 2 and keeps the scripts that may be
 * driving the load. The canvas viewer is a single callback shared by all modules behind
 * ViewerLock.
 */
#include "modules/Ecu.h"

#include "modules/EcuLayout.h"
#include "modules/EcuScript.h"
#include "modules/ScriptList.h"
#include "tree/ThreadSafe.h"

#include <mutex>
#include <vector>

namespace {

// Guards CanvasViewer; readers copy it under the lock and call the copy after releasing it, so a
// modal viewer never holds the mutex.
std::mutex ViewerLock;
TECU::TCanvasViewer CanvasViewer;

// Clears a flag when the scope ends, whatever way it ends.
class TFlagGuard {
public:
    explicit TFlagGuard(std::atomic<bool>& flag) : FFlag(flag) {}
    ~TFlagGuard() { FFlag = false; }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;

private:
    std::atomic<bool>& FFlag;
};

} // namespace

void TECU::SetCanvasViewer(TCanvasViewer viewer)
{
    std::lock_guard<std::mutex> lock(ViewerLock);
    CanvasViewer = std::move(viewer);
}

TECU::TECU()
    : TDbEcu(true),
      ConfigNode(std::make_unique<TDbNode>("ECU")),
      CfgScriptsNode(std::make_unique<TDbNode>("SCRIPTS")),
      DbScriptsNode(std::make_unique<TDbNode>("SCRIPTS")),
      Scripts(std::make_unique<TScriptList>())
{
    TypeName = "TECU";
    // An index always: the scoped lookup of a tree without one would find
    // its way back to itself.
    Reindex();
    // Each engine stays in a unique_ptr until the list accepts it; if Add refuses, the engine is
    // destroyed here and its pointer field stays null.
    auto cfg = std::make_unique<TEcuScript>();
    BindDatabase(cfg.get());
    if (Scripts->Add(cfg.get(), -1))
        CfgScript = cfg.release();
    auto db = std::make_unique<TCppScript>();
    db->Name = "Db";
    if (Scripts->Add(db.get(), 0))
        DbScript = db.release();
}

TECU::~TECU()
{
    // The engines go first: they run on threads of their own and point into
    // the node copies and the tree.
    Scripts.reset();
    CfgScript = nullptr;
    DbScript = nullptr;
}

int TECU::AddRef() { return ++RefCount; }

int TECU::Release()
{
    // On failure compare_exchange_weak reloads count, so the loop retries with the current value
    // and count ends as the value before the decrement. Example: 2 becomes 1 and 1 is returned; 1
    // becomes 0 and the module is deleted; at 0 nothing is decremented and it is deleted as well.
    int count = RefCount.load();
    while (count > 0 && !RefCount.compare_exchange_weak(count, count - 1)) {
    }
    if (count > 1)
        return count - 1;
    delete this;
    return 0;
}

void TECU::Clear()
{
    if (FTreeLoads.load() > 0) {
        // A database load: the tree only. Engines loaded from the tree let go
        // of it first (not one that is running the load itself).
        for (int i = 2; i < Scripts->Count(); ++i)
            if (!Scripts->Items(i)->Running)
                Scripts->Items(i)->Reset();
        TDbEcu::Clear();
        Reindex();
        return;
    }
    // Every engine lets go of the nodes before they go.
    for (int i = 0; i < Scripts->Count(); ++i)
        Scripts->Items(i)->Reset();
    TDbEcu::Clear();
    Reindex();
    Connected = false;
    Locked = false;
    Opened = false;
    CfgScriptsNode->Clear();
    DbScriptsNode->Clear();
}

void TECU::Close()
{
    RunCommand(EcuLayout::kCmdClose);
    // The close command runs first, while the scripts are still loaded; the engines above index 1
    // are then deleted from the end of the list.
    while (Scripts->Count() > 2)
        Scripts->Delete(Scripts->Count() - 1);
    DbScript->Reset();
    DbScriptsNode->Clear();
    Opened = false;
}

bool TECU::Test() { return RunCommand(EcuLayout::kCmdTest); }

bool TECU::Connect() { return RunCommand(EcuLayout::kCmdConnect); }

bool TECU::CheckCompatibility() { return RunCommand(EcuLayout::kCmdCheckCompatibility); }

void TECU::TakeScriptError() { SetErrorText(Scripts->ErrorText); }

bool TECU::RunCommand(const std::string& cmdLine)
{
    // "Name(args)tail": the name before the first "(", the arguments after it
    // with the first ")" that follows removed. The blank form stays whole.
    const std::size_t open = cmdLine.find('(');
    // Example: "Read(12)x" gives the name "Read" and the arguments "12x"; "Read" alone keeps the
    // whole text as the name, with empty arguments.
    std::string name = cmdLine;
    std::string arguments;
    if (open != std::string::npos) {
        name = cmdLine.substr(0, open);
        arguments = cmdLine.substr(open + 1);
        const std::size_t close = arguments.find(')');
        if (close != std::string::npos)
            arguments.erase(close, 1);
    }

    // The whole text below "/SERVICES", then (parenthesised form) the name
    // through the module's own lookup, which searches the whole tree: a
    // variable named like the command is taken as the service.
    TDbNode* service = nullptr;
    // No service lookup happens while a service is expanding, so its commands reach the scripts
    // and a service cannot expand itself.
    if (!ServiceRunning.load()) {
        if (TDbNode* services = Find(EcuLayout::kServices, false)) {
            {
                TGlobalLock lock;
                service = services->FindRelative(cmdLine, false);
            }
            if (!service && open != std::string::npos)
                service = Find(name, false);
        }
    }
    // exchange claims the flag atomically: if another thread started a service since the check
    // above, this command falls through to the scripts instead. The guard clears the flag however
    // RunService ends.
    if (service && !ServiceRunning.exchange(true)) {
        TFlagGuard guard(ServiceRunning);
        return RunService(service, arguments);
    }

    // Cleared first so that only an error raised by this run is taken; a zero result with no text
    // leaves the module's error unchanged.
    Scripts->ErrorText.clear();
    const int result = Scripts->Run(1, cmdLine);
    if (result == 0 && !Scripts->ErrorText.empty())
        TakeScriptError();
    return result != 0;
}

bool TECU::RunService(TDbNode* service, const std::string& arguments)
{
    std::vector<std::string> commands;
    {
        TGlobalLock lock;
        // The command texts are copied under the global lock, and they run only after it is
        // released.
        for (int i = 0; i < service->Count(); ++i)
            if (TDbNode* child = service->Items(i); child && child->Name() == EcuLayout::kServiceCommand)
                commands.push_back(child->Value());
    }
    if (commands.empty()) {
        SetErrorText("Service does not contains commands.");
        return false;
    }
    // Every command runs; the service's result is the last one's.
    bool result = false;
    for (std::string command : commands) {
        // Only the first "*" takes the arguments: with arguments "12", "Read(*)" becomes
        // "Read(12)". The loop works on a copy, so the collected list is left unchanged.
        if (const std::size_t star = command.find('*'); star != std::string::npos)
            command.replace(star, 1, arguments);
        result = RunCommand(command);
    }
    return result;
}

bool TECU::Call(const std::string& cmdLine, int threadIndex)
{
    if (threadIndex >= Scripts->Count()) {
        SetErrorText("Invalid Thread Index");
        return false;
    }
    if (threadIndex >= 2) {
        Scripts->ErrorText.clear();
        const int result = Scripts->Run(threadIndex, cmdLine);
        if (result == 0 && !Scripts->ErrorText.empty())
            TakeScriptError();
        return result != 0;
    }
    return RunCommand(cmdLine);
}

bool TECU::LoadScripts(const TDbNode* cfgNode, const TDbNode* dbNode)
{
    bool result = true;
    if (cfgNode) {
        CfgScript->Reset(); // lets go of the old copy before it is replaced
        CfgScriptsNode->Assign(cfgNode);
        result = CfgScript->LoadFromNode(CfgScriptsNode.get()) && CfgScript->Compile();
        if (!result)
            SetErrorText(TScriptEngine::GetLastError());
    }
    if (dbNode) {
        DbScript->Reset();
        DbScriptsNode->Assign(dbNode);
        // The Db engine's node copy is replaced even when the module engine failed, but it is
        // loaded only when everything before it succeeded; otherwise it stays reset.
        if (result)
            result = DbScript->LoadFromNode(DbScriptsNode.get()) && DbScript->Compile();
        if (!result)
            SetErrorText(TScriptEngine::GetLastError());
    }
    return result;
}

bool TECU::NewThread(const std::string& scriptsPath, const std::string& initCmd)
{
    TDbNode* node = Find(scriptsPath, false);
    if (!node) {
        SetErrorText("Scripts not found: " + scriptsPath);
        return false;
    }
    auto created = std::make_unique<TEcuScript>();
    BindDatabase(created.get());
    // On refusal the unique_ptr destroys the engine the list did not take.
    if (!Scripts->Add(created.get(), -1)) {
        // A ninth engine would overrun the list.
        SetErrorText(Scripts->ErrorText);
        return false;
    }
    TEcuScript* engine = created.release();
    const bool result = engine->LoadFromNode(node) && engine->Compile();
    // The engine's last error is copied on success as well.
    SetErrorText(TScriptEngine::GetLastError());
    if (result)
        engine->Run(initCmd);
    return result;
}

void TECU::ShowCanvas(const std::string& path)
{
    TDbNode* page = Find(path, false);
    if (!page)
        return;
    TCanvasViewer viewer;
    {
        std::lock_guard<std::mutex> lock(ViewerLock);
        viewer = CanvasViewer;
    }
    if (viewer)
        viewer(this, page);
}

void TECU::SyncVariables(const std::string& hwsn)
{
    {
        TGlobalLock lock;
        TDbTree* variables = Scripts->Variables();
        // Connected and Locked keep their current values when the shared variables lack them;
        // Caption changes only when a "Caption" node exists.
        variables->WriteString("HWSN", hwsn, true);
        if (TDbNode* caption = variables->FindRelative("Caption", false))
            Caption = caption->Value();
        Connected = variables->ReadBool("Connected", Connected.load());
        Locked = variables->ReadBool("Locked", Locked.load());
    }
    CfgScript->SyncFlag = true;
}

bool TECU::IsCustomVariable(const std::string& name)
{
    return name != "HWSN" && name != "Caption" && name != "Connected" && name != "Locked";
}

void TECU::BindDatabase(TEcuScript* engine)
{
    // Every callback captures this, so an engine must not outlive the module; the destructor
    // destroys the script list before anything else.
    engine->DataSizeOp = [this](const std::string& table, int index) { return GetDataSize(table, index); };
    engine->VarOffsetOp = [this](const std::string& table, const std::string& var) {
        return GetVarOffset(table, var);
    };
    engine->ReadCounterOp = [this](const std::string& var) { return GetReadCounter(var); };
    engine->ChangeCounterOp = [this](const std::string& var) { return GetChangeCounter(var); };
    engine->DataFromStreamOp = [this](TStream& stream, const std::string& path, int index) {
        return SetData(stream, path, index);
    };
    engine->DataToStreamOp = [this](TStream& stream, const std::string& path, int index) {
        return GetData(stream, path, index);
    };
    engine->ValueTextOp = [this](const std::string& var) { return GetText(var); };
    engine->ValueOp = [this](const std::string& var) { return GetFloat(var); };
    engine->SetValueTextOp = [this](const std::string& var, const std::string& text) { SetText(var, text); };
    engine->SetValueOp = [this](const std::string& var, double value) { SetFloat(var, value); };
    engine->NameOp = [this](const std::string& var) { return GetName(var); };
    engine->NodeTextOp = [this](const std::string& var) { return GetNodeText(var); };
    engine->RefreshOp = [this](bool all) { Refresh(all); };
}

bool TECU::LoadDatabase(const std::string& name, bool latest)
{
    // A counter rather than a flag, so overlapping loads keep Clear in its tree-only mode until
    // the last one returns.
    ++FTreeLoads;
    const bool ok = TDbEcu::LoadDatabase(name, latest);
    --FTreeLoads;
    return ok;
}

bool TECU::LoadDatabaseFromStream(TStream& stream)
{
    ++FTreeLoads;
    const bool ok = TDbEcu::LoadDatabaseFromStream(stream);
    --FTreeLoads;
    return ok;
}

std::string EcuCaption(const TECU& module, int index)
{
    // Example: an empty caption at index 3 gives "ECU[3]".
    return module.Caption.empty() ? "ECU[" + std::to_string(index) + "]" : module.Caption;
}
