// The engine of the network configuration ("Network") and the base of every
// module's configuration engine: the script functions that reach the bus
// (Comm) and the other modules (Network).
//
// The engine knows no board. Its owner hands it one operation per host
// function, bound to the current board and to the network object; while an
// operation is unset the engine works offline ("Error: Working offline").
// A communication error never fails the script call: the script sees false
// or an empty array, the text goes to LastError and to OnError.
#pragma once

#include "modules/ThreadedScript.h"
#include "tree/Stream.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class TBoard;

class TNetworkScript : public TCppScript {
public:
    static constexpr int kMaxAcquired = 16;
    static constexpr const char* kCategoryNetwork = "Orlix - Network";
    static constexpr const char* kCategoryComm = "Orlix - Comm";
    static constexpr const char* kWorkingOffline = "Error: Working offline";

    // ---- Host operations (unset: offline) -------------------------------------
    using TNewEcu = std::function<int(const std::string& type, const std::string& hint, bool visible)>;
    using TSetEcu = std::function<int(int index, std::uint32_t txId, std::uint32_t rxId, std::uint32_t rxMask,
                                      int source, int target)>;
    using TChannelResolver = std::function<int(int channel)>;
    using TExecute = std::function<int(int index, const std::string& command)>;
    using TSetBus = std::function<int(int bitRateKbit, int idMode)>;
    using TOpenCan = std::function<int(std::uint32_t txId, std::uint32_t rxId, std::uint32_t rxMask, int idMode)>;
    using TOpenKwp = std::function<int(std::uint32_t txId, std::uint32_t rxId, int source, int target)>;
    using TSetChannel = std::function<void(int channel, int timeOutMs, int rxQueueSize, bool incRxCanId)>;
    using TAcquire = std::function<bool(int channel)>;
    using TRelease = std::function<void(int channel)>;
    using TTransfer = std::function<bool(int channel, TStream& stream, std::string& errorText)>;
    using TSendReceive =
        std::function<bool(int channel, TStream& request, TStream& answer, std::string& errorText)>;

    TNewEcu NewEcuOp;
    TSetEcu SetEcuOp;
    TChannelResolver ChannelResolver; // module engines: a negative channel is the module's own
    TExecute ExecuteOp;
    TSetBus SetBusOp;
    TOpenCan OpenCanOp;
    TOpenKwp OpenKwpOp;
    TSetChannel SetChannelOp;
    TAcquire AcquireOp;
    TRelease ReleaseOp;
    TTransfer SendOp;
    TTransfer ReceiveOp;
    TSendReceive SendReceiveOp;

    TNetworkScript();
    ~TNetworkScript() override;

    void RegisterFunctions() override;
    // The threaded engine's after-run; then every acquired channel is released.
    void AfterRun() override;
    // Unsets every host operation and frees the acquired places.
    virtual void ResetCallbacks();

    // Binds the Comm operations (bus, channels, transfers) to a board proxy;
    // null unbinds them. The board must outlive the binding.
    void BindBoard(TBoard* board);

    // The acquired channels (-1: a free place).
    const std::array<int, kMaxAcquired>& AcquiredChannels() const { return FAcquired; }

protected:
    // NewECU and SetECU (the network engine only).
    void RegisterNetworkFunctions();
    // Execute and the Comm functions (network and module engines).
    void RegisterCommFunctions();

    int Resolve(int channel) const { return ChannelResolver ? ChannelResolver(channel) : channel; }
    // The traffic log: only when OnLog is set.
    void LogStream(TStream& stream, bool transmit);
    // LastError and OnError receive the text.
    void CommError(const std::string& text);

    cscript::Variant DoSend(int channel, const cscript::Variant& bytes);
    cscript::Variant DoReceive(int channel);
    cscript::Variant DoSendReceive(int channel, const cscript::Variant& bytes);
    void DoAcquireChannel(int channel);
    void DoReleaseChannel(int channel);
    void ResetNetworkCallbacks();

    TMemoryStream FTransmit;
    TMemoryStream FReceive;

private:
    std::array<int, kMaxAcquired> FAcquired{};
};
