/*
 * Keeps the network's modules and wires the script engines to them. Load clears the old network,
 * copies the configuration's script nodes, sets the board's CAN rate and ID length, and makes one
 * module per ECU entry; Clear stops timers, destroys and releases every module. Each module enters
 * through NewECU, which stores it in the fixed array under the global lock, then StartECU, which
 * opens its channel and binds its engine hooks before Create and Init run. Tick drives Work, which
 * polls the boards, reports board and module changes through OnChange, and reloads the
 * configuration when a board is current again.
 */
#include "modules/Network.h"

#include "modules/ConfigurationScripts.h"
#include "modules/EcuCan.h"
#include "modules/EcuLayout.h"
#include "modules/EcuScript.h"
#include "modules/NetworkConfig.h"
#include "modules/ScriptList.h"
#include "tree/WidgetUtils.h"
#include "tree/DbTreeDocument.h"
#include "tree/Dialogs.h"
#include "tree/ThreadSafe.h"

#include <QGuiApplication>

#include <mutex>

// Set by each constructor to the newest instance; cleared only by the destructor of that same
// instance.
TNetwork* GlobalNetwork = nullptr;

namespace {

// Guards TopMessage, which SetTopMessage may replace while another thread shows a message.
std::mutex TopMessageLock;
TNetwork::TTopMessage TopMessage;

void ShowTopMessage(const std::string& text)
{
    TNetwork::TTopMessage message;
    {
        std::lock_guard<std::mutex> lock(TopMessageLock);
        // The callback is copied under the lock and called outside it, so a callback that calls
        // SetTopMessage does not block on this non-recursive mutex.
        message = TopMessage;
    }
    // An empty function means no window is registered, and the text is dropped.
    if (message)
        message(text);
}

const char* const kReinitWarning = "The network was re-initialized. Already opened ECU documents are likely to "
                                   "get errors. You should close them.";

} // namespace

void TNetwork::SetTopMessage(TTopMessage message)
{
    std::lock_guard<std::mutex> lock(TopMessageLock);
    TopMessage = std::move(message);
}

TNetwork::TNetwork() : TNetworkDll() { Construct(); }

TNetwork::TNetwork(const QString& libraryPath) : TNetworkDll(libraryPath) { Construct(); }

// Shared by both constructors. Config starts at EmptyNode, so reads of it never meet null and
// Load's early return holds until a real node is given.
void TNetwork::Construct()
{
    NetworkScriptsNode = std::make_unique<TDbNode>("NETWORK");
    EcuScriptsNode = std::make_unique<TDbNode>("ECU");
    Config = &EmptyNode;
    Script = std::make_unique<TNetworkScript>();
    Script->Name = "Network";
    // Engine errors reach OnError under the global lock; with no OnError set they are dropped.
    Script->OnError = [this](const std::string& text) {
        TGlobalLock lock;
        if (OnError)
            OnError(text);
    };
    // The hook calls back into this object, which is why the destructor empties it before anything
    // else is torn down.
    TickHook = [this] { Tick(); };
    GlobalNetwork = this;
}

TNetwork::~TNetwork()
{
    // Both hooks are emptied before Clear, so no change event or tick reaches the network while
    // its modules are released.
    OnChange = nullptr;
    TickHook = nullptr;
    // The message stays up while Clear stops the modules and is removed by the empty text
    // afterwards.
    ShowTopMessage("Deleting threads...");
    Clear();
    Script.reset();
    ShowTopMessage(std::string());
    // A newer instance registered since keeps its place in GlobalNetwork.
    if (GlobalNetwork == this)
        GlobalNetwork = nullptr;
}

int TNetwork::Count() const
{
    TGlobalLock lock;
    return FCount;
}

TECU* TNetwork::Items(int index) const
{
    TGlobalLock lock;
    // An index outside 0 to Count()-1 gives null. Load and SetECU rely on this, for example for
    // the -1 that NewECU returns when the list is full.
    return index >= 0 && index < FCount ? FItems[std::size_t(index)] : nullptr;
}

std::vector<TECU*> TNetwork::Modules() const
{
    TGlobalLock lock;
    // A snapshot: callers loop over it without the lock, so a script adding a module meanwhile
    // does not disturb the loop, though the copy may miss that module.
    return std::vector<TECU*>(FItems.begin(), FItems.begin() + FCount);
}

bool TNetwork::LoadScripts(const TDbNode* networkNode, const TDbNode* ecuNode)
{
    Script->Reset(); // lets go of the old copy before it is replaced
    if (networkNode)
        NetworkScriptsNode->Assign(networkNode);
    if (ecuNode)
        EcuScriptsNode->Assign(ecuNode);
    // Both steps must succeed. A null node argument keeps the earlier copy, so the engine is
    // rebuilt from whatever was copied last.
    return Script->LoadFromNode(NetworkScriptsNode.get()) && Script->Compile();
}

// A network script's NewECU, SetECU and Execute calls land in the methods below, on the script's
// own thread.
void TNetwork::BindNetworkEngine()
{
    Script->BindBoard(CurrentBoard);
    Script->NewEcuOp = [this](const std::string& type, const std::string& hint, bool visible) {
        return NewECU(type, hint, visible);
    };
    Script->SetEcuOp = [this](int index, std::uint32_t tx, std::uint32_t rx, std::uint32_t mask, int source,
                              int target) { return SetECU(index, tx, rx, mask, source, target); };
    Script->ExecuteOp = [this](int index, const std::string& command) { return Execute(index, command); };
}

void TNetwork::BindModuleEngine(TECU* module)
{
    // The hooks capture the module pointer without taking a reference; they stay usable only while
    // the module lives.
    TEcuScript* engine = module->CfgScript;
    engine->BindBoard(CurrentBoard);
    engine->ExecuteOp = [this](int index, const std::string& command) { return Execute(index, command); };
    // One call function serves both the configuration and the database engine, so both reach the
    // same module Call with their thread index.
    const TThreadedScript::TCallAccess call = [module](int threadIndex, const std::string& command) {
        return module->Call(command, threadIndex);
    };
    engine->CallAccess = call;
    module->DbScript->CallAccess = call;
    engine->NewThreadOp = [module](const std::string& path, const std::string& init) {
        return module->NewThread(path, init);
    };
    engine->ShowPageOp = [module](const std::string& path) { module->ShowCanvas(path); };
    engine->ModuleErrorTextOp = [module] { return module->ErrorText(); };
    // Only TEcuCan modules get these. A negative channel stands for the module's own channel: -1
    // resolves to can->Channel, while 3 stays 3. SendReceive takes error before answer, the
    // reverse of the engine's order.
    if (auto* can = dynamic_cast<TEcuCan*>(module)) {
        engine->ChannelResolver = [can](int channel) { return channel < 0 ? can->Channel : channel; };
        engine->SendReceiveOp = [can](int channel, TStream& request, TStream& answer, std::string& error) {
            return can->SendReceive(channel, request, error, answer);
        };
    }
    engine->LoadDatabaseOp = [module](const std::string& name, bool latest) {
        return module->LoadDatabase(name, latest);
    };
    engine->LoadDatabaseFromStreamOp = [module](TStream& stream) { return module->LoadDatabaseFromStream(stream); };
    engine->ImportOp = [module](const std::string& file, const std::string& node) {
        return module->ImportData(file, node);
    };
    engine->ExportOp = [module](const std::string& file, const std::string& node) {
        return module->ExportData(file, node);
    };
    engine->FormatOp = [module](const std::string& var) { return module->GetFormat(var); };
    module->BindDatabase(engine);
}

void TNetwork::Load(TDbNode* configNode)
{
    // Config is kept even when no board is current, so Work can apply it later; a null node
    // selects EmptyNode and returns here without touching the modules.
    Config = configNode ? configNode : &EmptyNode;
    if (!CurrentBoard || Config == &EmptyNode)
        return;
    // The configuration is applied now, so any pending reload is dropped.
    ReloadPending = false;
    Clear();

    const TNetworkConfigView config(*Config);
    {
        // A missing file or script node leaves the copies as they were.
        const std::string fileName = config.FileName();
        if (const auto scripts = fileName.empty() ? nullptr : ConfigurationScripts::Of(fileName))
            LoadScripts(scripts->Network.get(), scripts->Ecu.get());
    }

    // The board is reset and set up before any module exists, because NewECU starts each module,
    // channel included, at once.
    CurrentBoard->Reset();
    CurrentBoard->SetCan(config.Baud(), config.IdLength());
    BindNetworkEngine();

    for (const TDbNode* entryNode : config.Ecus()) {
        const TEcuEntryView entry(*entryNode);
        // NewECU has already started the module once, before the addresses below were set. A -1
        // index, when the list is full, gives a null module, and the entry is skipped.
        const int index = NewECU(entry.Type(), entry.Hint(), entry.Visible());
        TECU* module = Items(index);
        if (!module)
            continue;
        // Rx comes from the source address and Tx from the target. Only KWP2000 modules also take
        // the extended addresses.
        if (auto* kwp = dynamic_cast<TEcuKwp2000*>(module)) {
            kwp->RxCanId = entry.SourceAddress();
            kwp->TxCanId = entry.TargetAddress();
            kwp->Source = entry.ExtSourceAddress();
            kwp->Target = entry.ExtTargetAddress();
        } else if (auto* can = dynamic_cast<TEcuCan*>(module)) {
            can->RxCanId = entry.SourceAddress();
            can->TxCanId = entry.TargetAddress();
        }
        {
            TGlobalLock lock;
            module->ConfigNode->Assign(entryNode);
        }
        // Started a second time, now with its channel; the test timer comes
        // after, since loading the engine clears its timers.
        StartECU(index);
        module->CfgScript->NewTimer(entry.Test(), kTestPeriodMs, -1, true);
    }

    // The network script's Init runs after every module is started. A failure is shown, but
    // OnChange still fires.
    if (!Script->Run(EcuLayout::kCmdInit))
        ShowMessage("Network init error: " + TScriptEngine::GetLastError());
    if (OnChange)
        OnChange(true, false);
}

void TNetwork::Clear()
{
    // Runs first, while the modules are still listed and still referenced.
    if (OnModulesClearing)
        OnModulesClearing();
    const std::vector<TECU*> modules = Modules();
    // Timers stop before the list is emptied, so no timer script commands a module being
    // destroyed. The timer thread is turned back on at the end for the next network.
    Script->TimerThread()->Enabled = false;
    for (TECU* module : modules)
        module->Scripts->EnableTimers(false);
    Script->DeleteTimers();
    {
        // Emptied before Destroy runs, so Items and Execute called by scripts during teardown find
        // no module.
        TGlobalLock lock;
        FCount = 0;
        FItems.fill(nullptr);
    }
    bool held = false;
    for (TECU* module : modules) {
        module->Opened = false;
        module->RunCommand(EcuLayout::kCmdDestroy);
        // A count above zero means another holder, such as an open document, still references the
        // module; one warning covers them all.
        if (module->Release() > 0)
            held = true;
    }
    // The network script's Destroy runs only when there were modules.
    if (!modules.empty())
        Script->Run(EcuLayout::kCmdDestroy);
    Script->Reset();
    if (held)
        ShowWarning(kReinitWarning);
    Script->TimerThread()->Enabled = true;
}

void TNetwork::Tick()
{
    // The counter advances on every call, loaded or not, so polls keep a fixed rhythm of one per
    // kTicksPerPoll calls.
    if (++FTickCount % kTicksPerPoll != 0)
        return;
    if (!Loaded() || !Started)
        return;
    Work();
}

void TNetwork::Work()
{
    // Polled first, so Present and the board list are current for the checks below.
    PollBoards();

    bool modulesChanged = false;
    const std::vector<TECU*> modules = Modules();
    if (int(modules.size()) != ModuleCountSeen) {
        ModuleCountSeen = int(modules.size());
        modulesChanged = true;
    }
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const std::uint8_t connected = modules[i]->Connected.load() ? 1 : 0;
        // ConnectedSeen keeps one byte per slot. For example, the module at index 2 turning
        // connected sets slot 2 to 1 and raises modulesChanged for this poll only.
        if (connected != ConnectedSeen[i]) {
            ConnectedSeen[i] = connected;
            modulesChanged = true;
        }
    }

    if (CurrentBoard) {
        // A pending reload is applied while a board is current. The same poll may then find that
        // board gone.
        if (ReloadPending) {
            Load(Config);
            ReloadPending = false;
        }
        // ReloadPending stays set while CurrentBoard is null, because the branch above is skipped;
        // the next poll with a board calls Load.
        if (!CurrentBoard->Present) {
            CurrentBoard->Release();
            CurrentBoard = nullptr;
            BoardsChanged = true;
            ReloadPending = true;
        }
    }

    // A present, free board whose name equals BoardName is preferred; failing that,
    // AcquireFirstBoard is used.
    if (AutoAcquire && !IsOnline() && AnyBoardPresent()) {
        TWaitCursor cursor;
        for (int i = 0; i < BoardCount(); ++i) {
            TBoard* board = Boards(i);
            if (board->Present && !board->Acquired && board->Name == BoardName && board->Acquire()) {
                BoardsChanged = true;
                break;
            }
        }
        SelectAcquiredBoard();
        if (!IsOnline()) {
            AcquireFirstBoard();
            BoardsChanged = true;
        }
    }
    SelectAcquiredBoard();

    // BoardsChanged is cleared only after OnChange has seen it, so a change found while no handler
    // is set is reported once one is.
    if ((BoardsChanged || modulesChanged) && OnChange) {
        OnChange(BoardsChanged, modulesChanged);
        BoardsChanged = false;
    }
}

int TNetwork::NewECU(const std::string& type, const std::string& hint, bool visible)
{
    // A quick check without the lock avoids building a module. The check under the lock is the one
    // that counts, since another script thread may take the last slot meanwhile.
    if (Count() >= kMaxModules)
        return -1;
    // Only an exact match with kTypeKwp2000 makes a KWP2000 module; any other text, empty
    // included, makes a CAN module.
    TECU* module = type == NetworkConfig::kTypeKwp2000 ? static_cast<TECU*>(new TEcuKwp2000)
                                                       : static_cast<TECU*>(new TEcuCan);
    // The list's reference, which Clear gives back through Release.
    module->AddRef();
    module->Visible = visible;
    module->Caption = hint;
    int index = -1;
    {
        TGlobalLock lock;
        if (FCount < kMaxModules) {
            index = FCount;
            // Names carry the slot: index 5 gives "ECU[5] Cfg" and "ECU[5] Db".
            module->CfgScript->Name = "ECU[" + std::to_string(index) + "] Cfg";
            module->DbScript->Name = "ECU[" + std::to_string(index) + "] Db";
            FItems[std::size_t(index)] = module;
            ++FCount;
        }
    }
    if (index < 0) {
        // The module lost the race for the last slot, so its only reference is given back.
        module->Release();
        return -1;
    }
    // Started outside the lock, since StartECU runs module scripts.
    StartECU(index);
    return index;
}

int TNetwork::SetECU(int index, std::uint32_t txCanId, std::uint32_t rxCanId, std::uint32_t rxMask, int source,
                     int target)
{
    TECU* module = Items(index);
    if (!CurrentBoard || !module)
        return -1;
    if (auto* kwp = dynamic_cast<TEcuKwp2000*>(module)) {
        // For KWP2000, a zero rx ID leaves the channel and the stored addresses untouched.
        if (rxCanId != 0) {
            kwp->Channel = CurrentBoard->OpenKwpChannel(txCanId, rxCanId, source, target);
            kwp->TxCanId = int(txCanId);
            kwp->RxCanId = int(rxCanId);
            kwp->RxMask = int(rxMask);
            kwp->Source = source;
            kwp->Target = target;
        }
    } else if (auto* can = dynamic_cast<TEcuCan*>(module)) {
        // For CAN, a zero rx ID opens a channel only with a zero mask: rx 0 with mask 0 opens one,
        // rx 0 with mask 0x7FF does not.
        if (rxCanId != 0 || rxMask == 0) {
            can->Channel = CurrentBoard->OpenCanChannel(txCanId, rxCanId, rxMask, -1);
            can->TxCanId = int(txCanId);
            can->RxCanId = int(rxCanId);
            can->RxMask = int(rxMask);
        }
    }
    // The result is -1 whether or not a channel was opened.
    return -1;
}

int TNetwork::Execute(int index, const std::string& cmdLine)
{
    TECU* module = Items(index);
    if (!module)
        return -1;
    return module->RunCommand(cmdLine) ? 1 : 0;
}

void TNetwork::StartECU(int index)
{
    if (!CurrentBoard)
        return;
    const std::vector<TECU*> modules = Modules();
    for (int i = 0; i < int(modules.size()); ++i) {
        // A negative index matches every slot; an index past the list matches none.
        if (index >= 0 && i != index)
            continue;
        TECU* module = modules[std::size_t(i)];
        // An RxCanId of -1 leaves the module without a channel. Other modules reopen theirs from
        // the stored IDs: KWP2000 with its extended addresses, CAN with an all-ones mask.
        if (auto* can = dynamic_cast<TEcuCan*>(module); can && can->RxCanId != -1) {
            if (auto* kwp = dynamic_cast<TEcuKwp2000*>(can))
                can->Channel = CurrentBoard->OpenKwpChannel(std::uint32_t(kwp->TxCanId), std::uint32_t(kwp->RxCanId),
                                                            kwp->Source, kwp->Target);
            else
                can->Channel = CurrentBoard->OpenCanChannel(std::uint32_t(can->TxCanId), std::uint32_t(can->RxCanId),
                                                            0xFFFFFFFFu, -1);
        }
        // Hooks are bound before the module scripts load, so Create and then Init can already call
        // back into the network.
        BindModuleEngine(module);
        module->LoadScripts(EcuScriptsNode.get(), nullptr);
        module->CfgScript->Run(EcuLayout::kCmdCreate);
        module->CfgScript->Run(EcuLayout::kCmdInit);
    }
}
