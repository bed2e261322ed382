/*
 * Implements the script engine whose host functions reach the bus and the other modules. Each
 * script function forwards to a std::function operation that the owner sets. When the operation is
 * unset, the function returns a fixed value, or records "Working offline" where the code says so.
 * BindBoard fills the Comm operations from one board proxy. Channels acquired by a script are kept
 * in a fixed table of 16 places, freed by AfterRun once the run ends. Send, Receive and
 * SendReceive reuse the FTransmit and FReceive member streams and copy their contents to the
 * traffic log.
 */
#include "modules/NetworkScript.h"

#include "modules/ScriptArgs.h"
#include "modules/BoardProxy.h"
#include "modules/ScriptBytes.h"
#include "tree/StreamHelpers.h"

#include <exception>

using cscript::Variant;

namespace {

using namespace ScriptArgs;

// Identifiers and masks: unsigned 32-bit, so 0x98DAF1F9 arrives unchanged.
std::uint32_t ArgId(std::span<Variant> args, std::size_t i)
{
    return ArgUInt32(args, i);
}

void Empty(TMemoryStream& stream)
{
    // The buffers are reused across calls, so each transfer clears them first.
    stream.Clear();
}

} // namespace

TNetworkScript::TNetworkScript() : TCppScript("C++Script")
{
    // The call is qualified because a constructor never dispatches to an override. The call also
    // fills FAcquired with -1: the array starts as all zeros, which would read as channel 0 being
    // held.
    TNetworkScript::ResetCallbacks();
    Name = "Network";
    TChainLock lock = Lock(true);
    // Registration happens while the lock from Lock(true) is held.
    RegisterFunctions();
}

TNetworkScript::~TNetworkScript()
{
    // The timer thread outlives this part: no timer may reach our functions.
    if (TimerThread())
        TimerThread()->Clear();
    // Reset runs once the timer thread holds nothing that points here.
    Reset();
}

void TNetworkScript::ResetNetworkCallbacks()
{
    NewEcuOp = nullptr;
    SetEcuOp = nullptr;
    ChannelResolver = nullptr;
    ExecuteOp = nullptr;
    SetBusOp = nullptr;
    OpenCanOp = nullptr;
    OpenKwpOp = nullptr;
    SetChannelOp = nullptr;
    AcquireOp = nullptr;
    ReleaseOp = nullptr;
    SendOp = nullptr;
    ReceiveOp = nullptr;
    SendReceiveOp = nullptr;
    // Places are only marked free; no held channel is released here.
    FAcquired.fill(-1);
}

void TNetworkScript::ResetCallbacks()
{
    // A virtual hook, so a derived engine can clear its own operations as well.
    ResetNetworkCallbacks();
}

void TNetworkScript::BindBoard(TBoard* board)
{
    if (!board) {
        // A null board clears only the Comm operations. NewEcuOp, SetEcuOp, ExecuteOp and
        // ChannelResolver keep their values.
        SetBusOp = nullptr;
        OpenCanOp = nullptr;
        OpenKwpOp = nullptr;
        SetChannelOp = nullptr;
        AcquireOp = nullptr;
        ReleaseOp = nullptr;
        SendOp = nullptr;
        ReceiveOp = nullptr;
        SendReceiveOp = nullptr;
        return;
    }
    // Each lambda captures the raw pointer, so the board must stay alive until BindBoard(nullptr)
    // or ResetCallbacks.
    SetBusOp = [board](int bitRate, int idMode) { return board->SetCan(bitRate, idMode); };
    OpenCanOp = [board](std::uint32_t tx, std::uint32_t rx, std::uint32_t mask, int idMode) {
        return board->OpenCanChannel(tx, rx, mask, idMode);
    };
    OpenKwpOp = [board](std::uint32_t tx, std::uint32_t rx, int source, int target) {
        return board->OpenKwpChannel(tx, rx, source, target);
    };
    SetChannelOp = [board](int channel, int timeOut, int queue, bool inc) {
        board->SetChannel(channel, timeOut, queue, inc);
    };
    AcquireOp = [board](int channel) { return board->AcquireChannel(channel); };
    ReleaseOp = [board](int channel) { board->ReleaseChannel(channel); };
    SendOp = [board](int channel, TStream& request, std::string& error) {
        return board->Send(channel, request, error);
    };
    ReceiveOp = [board](int channel, TStream& answer, std::string& error) {
        return board->Receive(channel, answer, error);
    };
    SendReceiveOp = [board](int channel, TStream& request, TStream& answer, std::string& error) {
        // The board takes the error text before the answer stream, so the arguments are reordered
        // here.
        return board->SendReceive(channel, request, error, answer);
    };
}

void TNetworkScript::AfterRun()
{
    TCppScript::AfterRun();
    // A held place is freed even when ReleaseOp is unset.
    for (int& channel : FAcquired) {
        if (channel < 0)
            continue;
        if (ReleaseOp)
            ReleaseOp(channel);
        channel = -1;
    }
}

void TNetworkScript::RegisterFunctions()
{
    TCppScript::RegisterFunctions();
    RegisterNetworkFunctions();
    RegisterCommFunctions();
}

void TNetworkScript::RegisterNetworkFunctions()
{
    cscript::Interpreter* s = GetScript();
    const std::string network = kCategoryNetwork;
    s->AddMethod("function NewECU(Type:string; Hint:string; Visible:boolean=true):integer",
                 [this](const std::string&, std::span<Variant> a) {
                     if (!NewEcuOp)
                         return Variant(-1);
                     // Returns -1 when the operation is unset; Visible defaults to true.
                     return Variant(NewEcuOp(ArgText(a, 0), ArgText(a, 1), ArgBool(a, 2, true)));
                 },
                 network, "");
    s->AddMethod("function SetECU(EcuIndex:integer; TxCanId:integer; RxCanId:integer; RxMask:integer; "
                 "Source:integer=0; Target:integer=0):integer",
                 [this](const std::string&, std::span<Variant> a) {
                     if (!SetEcuOp)
                         return Variant(-1);
                     // Identifiers go through ArgId so that values above 0x7FFFFFFF keep their
                     // bits.
                     return Variant(SetEcuOp(ArgInt(a, 0), ArgId(a, 1), ArgId(a, 2), ArgId(a, 3), ArgInt(a, 4),
                                             ArgInt(a, 5)));
                 },
                 network, "");
}

void TNetworkScript::RegisterCommFunctions()
{
    cscript::Interpreter* s = GetScript();
    const std::string network = kCategoryNetwork;
    const std::string comm = kCategoryComm;
    s->AddMethod("function  Execute(EcuIndex:integer; Cmd:string):integer",
                 [this](const std::string&, std::span<Variant> a) {
                     if (!ExecuteOp)
                         return Variant(0);
                     return Variant(ExecuteOp(ArgInt(a, 0), ArgText(a, 1)));
                 },
                 network, "");
    s->AddMethod("function  SetCan(BaudRate: integer; CanIdMode: integer):integer",
                 [this](const std::string&, std::span<Variant> a) {
                     if (!SetBusOp)
                         return Variant(0);
                     return Variant(SetBusOp(ArgInt(a, 0), ArgInt(a, 1)));
                 },
                 comm, "");
    s->AddMethod("function  OpenCanChannel(TxCanId: integer; RxCanId: integer; RxMask: integer; "
                 "CanIdMode: integer=-1):integer",
                 [this](const std::string&, std::span<Variant> a) {
                     if (!OpenCanOp)
                         return Variant(-1);
                     // A missing CanIdMode arrives as -1.
                     return Variant(OpenCanOp(ArgId(a, 0), ArgId(a, 1), ArgId(a, 2), ArgInt(a, 3, -1)));
                 },
                 comm, "");
    // The third argument carries the source address and the fourth the
    // target address; the fifth is not used (stored scripts rely on this).
    s->AddMethod("function  OpenKwpChannel(TxCanId: integer; RxCanId: integer; RxMask: integer; "
                 "Source: integer; Target: integer):integer",
                 [this](const std::string&, std::span<Variant> a) {
                     if (!OpenKwpOp)
                         return Variant(-1);
                     // Through ArgId and the int cast, a Source of 0xF1 reaches the board as 241.
                     return Variant(OpenKwpOp(ArgId(a, 0), ArgId(a, 1), int(ArgId(a, 2)), int(ArgId(a, 3))));
                 },
                 comm, "");
    s->AddMethod("procedure SetChannel(Channel: integer; TimeOut: integer; IncRxCanId: boolean; "
                 "RxQueueSize: integer=-1)",
                 [this](const std::string&, std::span<Variant> a) {
                     if (SetChannelOp)
                         SetChannelOp(Resolve(ArgInt(a, 0)), ArgInt(a, 1), ArgInt(a, 3, -1), ArgBool(a, 2, false));
                     return Variant(0);
                 },
                 comm, "");
    s->AddMethod("procedure AcquireChannel(Channel: integer)",
                 [this](const std::string&, std::span<Variant> a) {
                     // Every channel argument goes through Resolve, so with a resolver set a
                     // negative channel becomes the module's own.
                     DoAcquireChannel(Resolve(ArgInt(a, 0)));
                     return Variant(0);
                 },
                 comm, "");
    s->AddMethod("procedure ReleaseChannel(Channel: integer)",
                 [this](const std::string&, std::span<Variant> a) {
                     DoReleaseChannel(Resolve(ArgInt(a, 0)));
                     return Variant(0);
                 },
                 comm, "");
    s->AddMethod("function  Send(Channel: integer; BufferOut: array):boolean",
                 [this](const std::string&, std::span<Variant> a) {
                     return DoSend(Resolve(ArgInt(a, 0)), Arg(a, 1));
                 },
                 comm, "");
    s->AddMethod("function  Receive(Channel: integer):array",
                 [this](const std::string&, std::span<Variant> a) { return DoReceive(Resolve(ArgInt(a, 0))); },
                 comm, "");
    s->AddMethod("function  SendReceive(Channel: integer; BufferOut: array):array",
                 [this](const std::string&, std::span<Variant> a) {
                     return DoSendReceive(Resolve(ArgInt(a, 0)), Arg(a, 1));
                 },
                 comm, "");
}

void TNetworkScript::CommError(const std::string& text)
{
    SetLastError(text);
    if (OnError)
        OnError(text);
}

void TNetworkScript::LogStream(TStream& stream, bool transmit)
{
    if (!OnLog)
        return;
    const std::int64_t size = stream.Size();
    std::int64_t pos = 0;
    bool first = true;
    while (pos < size) {
        const char* prefix = first ? (transmit ? "Out:  \t" : "In:   \t") : "      \t";
        first = false;
        // The loop relies on HexDumpLine moving pos forward. Only the first line carries the
        // "Out:" or "In:" prefix, and an empty stream logs nothing.
        Log(prefix + HexDumpLine(stream, pos));
    }
}

Variant TNetworkScript::DoSend(int channel, const Variant& bytes)
{
    // Unlike Receive, an offline Send sets no LastError.
    if (!SendOp)
        return Variant(true); // offline: nothing sent, no error
    Empty(FTransmit);
    if (!ScriptBytes::ArrayToStream(bytes, FTransmit)) {
        CommError(ScriptBytes::kInvalidByteArray);
        return Variant(false);
    }
    std::string error;
    const bool ok = SendOp(channel, FTransmit, error);
    // The request is logged after the call, whether or not it succeeded.
    LogStream(FTransmit, true);
    if (!ok) {
        CommError(error);
        return Variant(false);
    }
    return Variant(true);
}

Variant TNetworkScript::DoReceive(int channel)
{
    Empty(FReceive);
    if (ReceiveOp) {
        std::string error;
        const bool ok = ReceiveOp(channel, FReceive, error);
        LogStream(FReceive, false);
        // On failure, whatever the board placed in FReceive is still returned; the buffer is not
        // emptied as it is in SendReceive.
        if (!ok)
            CommError(error);
    } else {
        // Offline sets only LastError; OnError is not called, and the script receives an empty
        // array.
        SetLastError(kWorkingOffline);
    }
    return ScriptBytes::WholeStreamToArray(FReceive);
}

Variant TNetworkScript::DoSendReceive(int channel, const Variant& bytes)
{
    Empty(FTransmit);
    Empty(FReceive);
    if (!ScriptBytes::ArrayToStream(bytes, FTransmit)) {
        CommError(ScriptBytes::kInvalidByteArray);
        // FReceive was just cleared, so an invalid request returns an empty array.
        return ScriptBytes::WholeStreamToArray(FReceive);
    }
    if (!SendReceiveOp) {
        SetLastError(kWorkingOffline);
        return ScriptBytes::WholeStreamToArray(FReceive);
    }
    // The request is logged before the call, so it shows in the log even when no answer comes.
    LogStream(FTransmit, true);
    std::string error;
    const bool ok = SendReceiveOp(channel, FTransmit, FReceive, error);
    LogStream(FReceive, false);
    if (!ok) {
        CommError(error);
        // The failed answer is logged first, then emptied, so the script sees an empty array.
        Empty(FReceive);
    }
    return ScriptBytes::WholeStreamToArray(FReceive);
}

void TNetworkScript::DoAcquireChannel(int channel)
{
    // A channel already held is not acquired twice.
    for (int held : FAcquired)
        if (held == channel)
            return;
    if (!AcquireOp)
        return;
    // When all 16 places are taken, the channel is not acquired and no error is raised.
    for (int& place : FAcquired) {
        if (place < 0) {
            // Recorded only when the board gave it: releasing a channel lock
            // that was never taken would be wrong.
            if (AcquireOp(channel))
                place = channel;
            return;
        }
    }
}

void TNetworkScript::DoReleaseChannel(int channel)
{
    if (!ReleaseOp)
        return;
    for (int& place : FAcquired) {
        // Only recorded channels are released. The channel >= 0 test stops -1 from matching a free
        // place.
        if (place == channel && channel >= 0) {
            ReleaseOp(channel);
            place = -1;
            return;
        }
    }
}
