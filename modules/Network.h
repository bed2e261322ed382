// The vehicle network as the program sees it: the library binding with its
// current board, the chosen network configuration, the network script engine
// and the modules built from the configuration (or by the network script).
// One instance, GlobalNetwork, created after the application object and
// destroyed before it.
//
// The configuration is applied only while a board is current: without one
// it is remembered, and the 500 ms tick applies it once a board is acquired;
// a board that disappears is released and the configuration is applied again
// when a board is back.
//
// Threads: Tick, Load, Clear and the destructor run on the main thread.
// NewECU, SetECU and Execute are script functions and run on script threads;
// the module list is appended and read under the global lock, never held
// while scripts run.
//
// Known risk: two modules whose scripts call Execute on each other at the
// same moment each hold their own engine chain and wait for the other's, and
// neither returns.
#pragma once

#include "modules/NetworkDll.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TDbNode;
class TECU;
class TNetworkScript;

class TNetwork : public TNetworkDll {
public:
    static constexpr int kMaxModules = 128;
    // The test command's period.
    static constexpr int kTestPeriodMs = 1000;

    using TChangeEvent = std::function<void(bool boardsChanged, bool modulesChanged)>;
    using TErrorEvent = std::function<void(const std::string& text)>;
    // Shows (text not empty) or removes the top message window.
    using TTopMessage = std::function<void(const std::string& text)>;
    static void SetTopMessage(TTopMessage message);

    // Loads the library from the program folder, or from the path given.
    TNetwork();
    explicit TNetwork(const QString& libraryPath);
    ~TNetwork() override;

    // ---- Fields ------------------------------------------------------------
    int ModuleCountSeen = 0;
    std::array<std::uint8_t, kMaxModules> ConnectedSeen{};
    std::unique_ptr<TDbNode> NetworkScriptsNode;
    std::unique_ptr<TDbNode> EcuScriptsNode;
    // The current configuration entry (not owned); the global empty node
    // when there is none.
    TDbNode* Config;
    std::unique_ptr<TNetworkScript> Script;
    bool Started = false;
    bool ReloadPending = true;
    bool AutoAcquire = false;
    std::string BoardName;
    TChangeEvent OnChange;
    TErrorEvent OnError;
    // Called by Clear before the modules are let go, so that holders of a
    // module outside the documents (the program's selection) let go first.
    std::function<void()> OnModulesClearing;

    // The modules (under the global lock).
    int Count() const;
    TECU* Items(int index) const;
    // A copy of the module list, taken under the global lock.
    std::vector<TECU*> Modules() const;

    // ---- Operations ----------------------------------------------------------
    // Makes configNode the current configuration and applies it when a board
    // is current.
    void Load(TDbNode* configNode);
    // Ends the current network: timers off, "Destroy" in every module, the
    // modules released; warns once when a document still holds one.
    void Clear();
    // The tick hook: works on every fifth 100 ms tick.
    void Tick();
    // "KW2000" makes a KWP2000 module, any other type a CAN module. The new
    // index, or -1 when 128 modules exist.
    int NewECU(const std::string& type, const std::string& hint, bool visible);
    // Opens the channel of a module; always -1.
    int SetECU(int index, std::uint32_t txCanId, std::uint32_t rxCanId, std::uint32_t rxMask, int source, int target);
    // -1 for an index outside the list, else the module's RunCommand (1 or 0).
    int Execute(int index, const std::string& cmdLine);
    // (Re)starts one module, or every module when index < 0: channel,
    // engine functions, module scripts, "Create" and "Init".
    void StartECU(int index);
    // Copies the given script nodes and loads the network engine.
    bool LoadScripts(const TDbNode* networkNode, const TDbNode* ecuNode);

private:
    void Construct();
    void BindNetworkEngine();
    void BindModuleEngine(TECU* module);
    void Work();

    int FCount = 0;
    std::array<TECU*, kMaxModules> FItems{};
    unsigned FTickCount = 0;
};

// The program's network object; null while none exists.
extern TNetwork* GlobalNetwork;
