// Stand-in for the USB bridge library "SiUSBXp.dll", attached to the
// simulated CAN bus. Every adapter of the bus definition whose "library" is
// this file's name is one bridge with CAN adapter firmware behind it:
//
//   [adapter bridge1]
//   family = CP210X
//   library = SiUSBXp.dll
//   name = CAN bridge        ; product description
//   extra = USB\VID_1234     ; link name
//   vid = 1234
//   pid = ABCD               ; empty: the PID cannot be read
//   bitrate = 500            ; CAN side, the bus's when left out
//
// The firmware turns every 9 bytes written into an 11-bit CAN frame (byte 0
// the identifier, bytes 1-8 the data, length 8), and every 11-bit frame on
// the bus whose identifier fits 8 bits into 9 bytes (the identifier, then the
// data padded with zeros). A frame with a larger identifier does not cross
// the bridge: folded onto 8 bits it would pass for another node's. Device
// indexes count the present bridges in definition order.
// One lock guards every table, so any thread may call; every call except the
// empty receive checks goes to the call log.
#include "platform/canbus/CanBus.h"
#include "platform/canbus/SimControl.h"
#include "platform/siusbxp/UsbXpressApi.h"


#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#define USBXP_EXPORT extern "C" __attribute__((visibility("default")))

using namespace usbxp;

namespace {

// Version words that SI_GetDLLVersion reports, returned unchanged.
constexpr std::uint32_t kDllHigh = 0x00030001, kDllLow = 0x00020000;
// Version words that SI_GetDriverVersion reports, returned unchanged.
constexpr std::uint32_t kDriverHigh = 0x00060000, kDriverLow = 0x00000000;

// There is one TBridge per adapter key, kept in TState::bridges across sessions. SI_Open
// overwrites it wholesale, so nothing from an earlier session survives except the map slot itself.
struct TBridge {
    std::string key;
    // BridgeOf finds only an open bridge. SI_Close clears this flag, and after that the same
    // adapter can be opened again.
    bool open = false;
    // The CAN-side bit rate in kbit/s that the bus participant is created with.
    int bitRate = 0;
    // Created by SI_Open and destroyed by SI_Close. The I/O calls dereference it without checking,
    // which relies on BridgeOf returning only open bridges.
    std::unique_ptr<simbus::TBusParticipant> node;
    // Holds 9-byte groups made by Receive, plus any raw bytes that SimUsbXpPushBytes appends.
    std::deque<std::uint8_t> rx;       // from the bridge to the PC
    // SI_Write leaves fewer than 9 bytes here. For example, writing 13 bytes sends one frame and
    // keeps 4 bytes for the next write.
    std::vector<std::uint8_t> tx;      // written, not yet a whole frame
    // Set by SI_SetBaudRate. No other code reads it, so it does not affect framing.
    std::uint32_t baud = 0;
    // Set by SI_SetLineControl and read nowhere else.
    std::uint16_t lineControl = 0;
};

// Maps handle numbers to adapter keys. SI_Open refuses a bridge that is already open, so at most
// one live handle points at any bridge.
struct TState {
    std::mutex mutex;
    // Handles start at 1 and only grow, so handle 0 is never issued and a closed number is not
    // reused.
    THandle nextHandle = 1;
    std::map<THandle, std::string> handles;
    std::map<std::string, TBridge> bridges;
    // These timeouts are global rather than per device. SI_GetTimeouts reports them, but neither
    // SI_Read nor SI_Write waits on them.
    std::uint32_t readTimeout = 0, writeTimeout = 0;
};

TState& State()
{
    // Built on first use, so every exported call shares one instance.
    static TState state;
    return state;
}

const std::string& MyName()
{
    // Computed once and cached. This name is matched against each adapter's library setting, and
    // it keys both forced failures and the call log.
    static const std::string name = simbus::LibraryFileName(reinterpret_cast<const void*>(&MyName), "SiUSBXp.dll");
    return name;
}

// Logs the call text with its status and passes the status through, so each return can be written
// as a single expression.
TStatus Logged(const std::string& call, TStatus result)
{
    simbus::LogCall(MyName(), call, result);
    return result;
}

std::string N(std::uint64_t v) { return std::to_string(v); }

std::string Hex4(unsigned v)
{
    char buf[8];
    // The value is masked to 16 bits and printed with four digits, for example 0x0800 becomes
    // "0x0800".
    std::snprintf(buf, sizeof buf, "0x%04X", v & 0xFFFFu);
    return buf;
}

// The present bridges in definition order.
std::vector<const simbus::TAdapterDefinition*> PresentBridges(simbus::TCanBus& bus)
{
    // A device index is a position in this list, so an absent adapter shifts the indexes of those
    // after it. With bridges A, B and C where B is absent, index 1 is C.
    std::vector<const simbus::TAdapterDefinition*> out;
    for (const auto& a : bus.Definition().adapters)
        if (simbus::SameFileName(a.library, MyName()) && bus.AdapterPresent(a.key)) out.push_back(&a);
    return out;
}

// The bridge of an open handle, or null; caller holds the lock.
TBridge* BridgeOf(TState& s, THandle h)
{
    // An unknown handle gives null. So does a closed one, because SI_Close erases it.
    auto it = s.handles.find(h);
    if (it == s.handles.end()) return nullptr;
    auto b = s.bridges.find(it->second);
    // Null is also returned when the key's bridge exists but is not open.
    return b == s.bridges.end() || !b->second.open ? nullptr : &b->second;
}

// Moves the frames the bridge received from the bus into its byte queue.
void Receive(TBridge& b)
{
    // While the adapter is absent, no frames are taken from the participant.
    if (!b.node || !b.node->Bus()->AdapterPresent(b.key)) return;
    simbus::TSimFrame f;
    while (b.node->TryRead(f)) {
        // Extended frames and identifiers above 0xFF are dropped, because folded onto one byte
        // they would pass for another node's frame.
        if (f.extended || f.id > 0xFF) continue;
        b.rx.push_back(static_cast<std::uint8_t>(f.id));
        // Short frames are padded with zeros. For example, id 0x12 with dlc 2 and data AA BB
        // becomes 12 AA BB 00 00 00 00 00 00.
        for (int i = 0; i < 8; ++i) b.rx.push_back(i < f.dlc ? f.data[i] : 0);
    }
}

} // namespace

USBXP_EXPORT TStatus SI_GetNumDevices(std::uint32_t* count)
{
    // A forced failure is checked before any argument check, so a test can fail the call whatever
    // the input.
    if (auto forced = simbus::TakeFailure(MyName(), "SI_GetNumDevices")) return Logged("SI_GetNumDevices()", TStatus(*forced));
    if (!count) return Logged("SI_GetNumDevices(null)", kInvalidParameter);
    auto bus = simbus::CurrentBus();
    // With no current bus the call answers kGlobalDataError rather than a count of zero.
    if (!bus) return Logged("SI_GetNumDevices()", kGlobalDataError);
    *count = static_cast<std::uint32_t>(PresentBridges(*bus).size());
    return Logged("SI_GetNumDevices() -> " + N(*count), kSuccess);
}

USBXP_EXPORT TStatus SI_GetProductString(std::uint32_t index, void* text, std::uint32_t option)
{
    // The log text is built before any check, so every exit logs the same call string.
    std::string call = "SI_GetProductString(" + N(index) + ", " + N(option) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "SI_GetProductString")) return Logged(call, TStatus(*forced));
    auto bus = simbus::CurrentBus();
    if (!bus) return Logged(call, kGlobalDataError);
    if (!text) return Logged(call, kInvalidParameter);
    auto bridges = PresentBridges(*bus);
    // The index is checked against the present bridges only.
    if (index >= bridges.size()) return Logged(call, kDeviceNotFound);
    const simbus::TAdapterDefinition& a = *bridges[index];
    std::string value;
    switch (option) {
    case kDescription: value = a.name; break;
    case kLinkName: value = a.extra; break;
    case kVid: value = a.Value("vid"); break;
    case kPid: value = a.Value("pid"); break;
    default: return Logged(call, kInvalidParameter);
    }
    // An empty vid or pid setting is reported as kDeviceIoFailed, meaning the value cannot be
    // read. An empty name or link name still succeeds with an empty string.
    if ((option == kVid || option == kPid) && value.empty()) return Logged(call, kDeviceIoFailed);
    // The value is truncated to kProductStringSize - 1 bytes and always zero-terminated. The log
    // shows the truncated text.
    const std::size_t n = std::min<std::size_t>(value.size(), kProductStringSize - 1);
    std::memcpy(text, value.data(), n);
    static_cast<char*>(text)[n] = 0;
    return Logged(call + " -> " + value.substr(0, n), kSuccess);
}

USBXP_EXPORT TStatus SI_Open(std::uint32_t index, THandle* device)
{
    std::string call = "SI_Open(" + N(index) + ", &h)";
    if (auto forced = simbus::TakeFailure(MyName(), "SI_Open")) return Logged(call, TStatus(*forced));
    if (!device) return Logged(call, kInvalidParameter);
    auto bus = simbus::CurrentBus();
    if (!bus) return Logged(call, kGlobalDataError);
    auto bridges = PresentBridges(*bus);
    if (index >= bridges.size()) return Logged(call, kDeviceNotFound);
    const simbus::TAdapterDefinition& a = *bridges[index];
    TState& s = State();
    // The index is resolved against the bus before the lock is taken. Only the bridge table is
    // touched under the lock.
    std::lock_guard lock(s.mutex);
    // operator[] creates the slot the first time this adapter is opened.
    TBridge& b = s.bridges[a.key];
    // A second open of the same bridge answers kDeviceNotFound and leaves the first session
    // untouched.
    if (b.open) return Logged(call, kDeviceNotFound);  // one user at a time
    // Resetting the whole record clears both byte queues and the stored baud rate and line
    // control.
    b = TBridge{};
    b.key = a.key;
    b.open = true;
    // The bitrate setting is parsed with atoi and defaults to the bus's rate. Text like "abc"
    // parses to 0, which the next line replaces with the bus rate.
    b.bitRate = std::atoi(a.Value("bitrate", std::to_string(bus->Definition().bitRateKbit)).c_str());
    if (b.bitRate <= 0) b.bitRate = bus->Definition().bitRateKbit;
    // Each open creates a fresh participant, so frames sent before the open are not received.
    b.node = std::make_unique<simbus::TBusParticipant>(bus, b.bitRate);
    THandle h = s.nextHandle++;
    s.handles[h] = a.key;
    *device = h;
    return Logged(call + " -> " + N(h), kSuccess);
}

USBXP_EXPORT TStatus SI_Close(THandle device)
{
    std::string call = "SI_Close(" + N(device) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "SI_Close")) return Logged(call, TStatus(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    TBridge* b = BridgeOf(s, device);
    if (!b) return Logged(call, kInvalidHandle);
    // Only the open flag and the node are cleared. The rx and tx bytes stay in the slot until the
    // next SI_Open resets it.
    b->open = false;
    b->node.reset();
    s.handles.erase(device);
    return Logged(call, kSuccess);
}

USBXP_EXPORT TStatus SI_Read(THandle device, void* buffer, std::uint32_t toRead, std::uint32_t* read, void*)
{
    std::string call = "SI_Read(" + N(device) + ", " + N(toRead) + ")";
    // *read is zeroed first, so every failure path reports zero bytes read.
    if (read) *read = 0;
    if (auto forced = simbus::TakeFailure(MyName(), "SI_Read")) return Logged(call, TStatus(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    TBridge* b = BridgeOf(s, device);
    if (!b) return Logged(call, kInvalidHandle);
    // The handle is checked before the arguments, so a bad handle with a null buffer answers
    // kInvalidHandle.
    if (!buffer || !read) return Logged(call, kInvalidParameter);
    // When the adapter has left the bus the call answers kReadError, and the queued bytes stay.
    if (!b->node->Bus()->AdapterPresent(b->key)) return Logged(call, kReadError);
    // Frames that arrived since the last call are pulled in first, so they count toward this read.
    Receive(*b);
    // The call never waits. It hands over what is queued and answers kReadTimedOut when that is
    // less than asked for, but the bytes are still delivered. Asking for 18 with 9 queued gives 9
    // bytes and kReadTimedOut.
    const std::uint32_t n = std::min<std::uint32_t>(toRead, static_cast<std::uint32_t>(b->rx.size()));
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::uint32_t i = 0; i < n; ++i) {
        out[i] = b->rx.front();
        b->rx.pop_front();
    }
    *read = n;
    return Logged(call + " -> " + simbus::HexList(out, static_cast<int>(n)), n < toRead ? kReadTimedOut : kSuccess);
}

USBXP_EXPORT TStatus SI_Write(THandle device, const void* buffer, std::uint32_t toWrite, std::uint32_t* written, void*)
{
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    // The log text reads toWrite bytes from the buffer before any check is made; only a null
    // buffer is logged as no bytes.
    std::string call = "SI_Write(" + N(device) + ", " + simbus::HexList(in, in ? static_cast<int>(toWrite) : 0) + ", " +
                       N(toWrite) + ")";
    // *written stays 0 on every failure path.
    if (written) *written = 0;
    if (auto forced = simbus::TakeFailure(MyName(), "SI_Write")) return Logged(call, TStatus(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    TBridge* b = BridgeOf(s, device);
    if (!b) return Logged(call, kInvalidHandle);
    if (!in || !written) return Logged(call, kInvalidParameter);
    if (!b->node->Bus()->AdapterPresent(b->key)) return Logged(call, kWriteError);
    // The bytes are appended to any leftover from the last write and then cut into 9-byte frames.
    b->tx.insert(b->tx.end(), in, in + toWrite);
    while (b->tx.size() >= 9) {
        simbus::TSimFrame f;
        // Byte 0 becomes the identifier, so only identifiers 0 to 0xFF can be sent this way.
        f.id = b->tx[0];
        f.dlc = 8;
        std::memcpy(f.data, b->tx.data() + 1, 8);
        // The frame's bytes are removed before sending, so a remainder of fewer than 9 bytes stays
        // for later writes.
        b->tx.erase(b->tx.begin(), b->tx.begin() + 9);
        // A send that does not return Ok ends the call with kWriteTimedOut and leaves *written at
        // 0.
        if (b->node->Send(f) != simbus::TBusParticipant::TSendResult::Ok) return Logged(call, kWriteTimedOut);
    }
    *written = toWrite;
    return Logged(call, kSuccess);
}

USBXP_EXPORT TStatus SI_FlushBuffers(THandle device, std::uint8_t transmit, std::uint8_t receive)
{
    std::string call = "SI_FlushBuffers(" + N(device) + ", " + N(transmit) + ", " + N(receive) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "SI_FlushBuffers")) return Logged(call, TStatus(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    TBridge* b = BridgeOf(s, device);
    if (!b) return Logged(call, kInvalidHandle);
    // The transmit flush drops only the partial frame; complete frames were already sent.
    if (transmit) b->tx.clear();
    if (receive) {
        // Receive runs before the clear, so frames still waiting in the participant are discarded
        // too, not only bytes already queued.
        Receive(*b);
        b->rx.clear();
    }
    return Logged(call, kSuccess);
}

USBXP_EXPORT TStatus SI_SetTimeouts(std::uint32_t readMs, std::uint32_t writeMs)
{
    std::string call = "SI_SetTimeouts(" + N(readMs) + ", " + N(writeMs) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "SI_SetTimeouts")) return Logged(call, TStatus(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    s.readTimeout = readMs;
    s.writeTimeout = writeMs;
    return Logged(call, kSuccess);
}

USBXP_EXPORT TStatus SI_GetTimeouts(std::uint32_t* readMs, std::uint32_t* writeMs)
{
    // Unlike most calls, this one has no forced-failure check.
    TState& s = State();
    std::lock_guard lock(s.mutex);
    if (!readMs || !writeMs) return Logged("SI_GetTimeouts()", kInvalidParameter);
    *readMs = s.readTimeout;
    *writeMs = s.writeTimeout;
    return Logged("SI_GetTimeouts()", kSuccess);
}

USBXP_EXPORT TStatus SI_CheckRXQueue(THandle device, std::uint32_t* count, std::uint32_t* status)
{
    std::string call = "SI_CheckRXQueue(" + N(device) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "SI_CheckRXQueue")) return Logged(call, TStatus(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    TBridge* b = BridgeOf(s, device);
    if (!b) return Logged(call, kInvalidHandle);
    if (!count || !status) return Logged(call, kInvalidParameter);
    // Pulling frames first makes the count include newly arrived frames, in multiples of 9 unless
    // raw bytes were pushed.
    Receive(*b);
    *count = static_cast<std::uint32_t>(b->rx.size());
    *status = b->rx.empty() ? kRxEmpty : kRxReady;
    // Empty checks are not logged: the library asks all the time.
    if (*count == 0) return kSuccess;
    return Logged(call + " -> " + N(*count), kSuccess);
}

USBXP_EXPORT TStatus SI_SetBaudRate(THandle device, std::uint32_t baud)
{
    std::string call = "SI_SetBaudRate(" + N(device) + ", " + N(baud) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "SI_SetBaudRate")) return Logged(call, TStatus(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    TBridge* b = BridgeOf(s, device);
    if (!b) return Logged(call, kInvalidHandle);
    // Rates from 1 to 1000000 are accepted; 0 and anything higher answer kInvalidBaudRate.
    if (baud == 0 || baud > 1000000) return Logged(call, kInvalidBaudRate);
    b->baud = baud;
    return Logged(call, kSuccess);
}

USBXP_EXPORT TStatus SI_SetBaudDivisor(THandle device, std::uint16_t divisor)
{
    // Always unsupported, and the handle is not checked.
    return Logged("SI_SetBaudDivisor(" + N(device) + ", " + N(divisor) + ")", kFunctionNotSupported);
}

USBXP_EXPORT TStatus SI_SetLineControl(THandle device, std::uint16_t lineControl)
{
    std::string call = "SI_SetLineControl(" + N(device) + ", " + Hex4(lineControl) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "SI_SetLineControl")) return Logged(call, TStatus(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    TBridge* b = BridgeOf(s, device);
    if (!b) return Logged(call, kInvalidHandle);
    // Any value is accepted as long as the handle is open.
    b->lineControl = lineControl;
    return Logged(call, kSuccess);
}

USBXP_EXPORT TStatus SI_SetFlowControl(THandle device, std::uint8_t ctsMask, std::uint8_t rtsMask, std::uint8_t dtrMask,
                                       std::uint8_t dsrMask, std::int32_t xonLimit, std::int32_t xoffLimit)
{
    std::string call = "SI_SetFlowControl(" + N(device) + ", " + N(ctsMask) + ", " + N(rtsMask) + ", " + N(dtrMask) +
                       ", " + N(dsrMask) + ", " + std::to_string(xonLimit) + ", " + std::to_string(xoffLimit) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "SI_SetFlowControl")) return Logged(call, TStatus(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    // Only the handle is validated; the flow-control arguments are logged and otherwise ignored.
    if (!BridgeOf(s, device)) return Logged(call, kInvalidHandle);
    return Logged(call, kSuccess);
}

USBXP_EXPORT TStatus SI_GetModemStatus(THandle device, std::uint8_t* status)
{
    // The output is zeroed even though the call answers kFunctionNotSupported.
    if (status) *status = 0;
    return Logged("SI_GetModemStatus(" + N(device) + ")", kFunctionNotSupported);
}

USBXP_EXPORT TStatus SI_SetBreak(THandle device, std::uint16_t state)
{
    return Logged("SI_SetBreak(" + N(device) + ", " + N(state) + ")", kFunctionNotSupported);
}

USBXP_EXPORT TStatus SI_ReadLatch(THandle device, std::uint8_t*)
{
    return Logged("SI_ReadLatch(" + N(device) + ")", kFunctionNotSupported);
}

USBXP_EXPORT TStatus SI_WriteLatch(THandle device, std::uint8_t, std::uint8_t)
{
    return Logged("SI_WriteLatch(" + N(device) + ")", kFunctionNotSupported);
}

USBXP_EXPORT TStatus SI_GetPartNumber(THandle device, std::uint8_t* part)
{
    // Reports the fixed part number 0x02 with success for any handle, open or not.
    if (part) *part = 0x02;
    return Logged("SI_GetPartNumber(" + N(device) + ")", kSuccess);
}

USBXP_EXPORT TStatus SI_DeviceIOControl(THandle device, std::uint32_t code, void*, std::uint32_t, void*, std::uint32_t,
                                        std::uint32_t* returned)
{
    // The returned byte count is zeroed before answering kFunctionNotSupported.
    if (returned) *returned = 0;
    return Logged("SI_DeviceIOControl(" + N(device) + ", " + N(code) + ")", kFunctionNotSupported);
}

USBXP_EXPORT TStatus SI_GetDLLVersion(std::uint32_t* high, std::uint32_t* low)
{
    if (auto forced = simbus::TakeFailure(MyName(), "SI_GetDLLVersion")) return Logged("SI_GetDLLVersion()", TStatus(*forced));
    // Both pointers are required, and neither is written when one is null.
    if (!high || !low) return Logged("SI_GetDLLVersion()", kInvalidParameter);
    *high = kDllHigh;
    *low = kDllLow;
    return Logged("SI_GetDLLVersion()", kSuccess);
}

USBXP_EXPORT TStatus SI_GetDriverVersion(std::uint32_t* high, std::uint32_t* low)
{
    if (auto forced = simbus::TakeFailure(MyName(), "SI_GetDriverVersion"))
        return Logged("SI_GetDriverVersion()", TStatus(*forced));
    // Both pointers are required, and neither is written when one is null.
    if (!high || !low) return Logged("SI_GetDriverVersion()", kInvalidParameter);
    *high = kDriverHigh;
    *low = kDriverLow;
    return Logged("SI_GetDriverVersion()", kSuccess);
}

// --- Test control ---------------------------------------------------------

USBXP_EXPORT bool SimUsbXpPushBytes(const char* adapterKey, const std::uint8_t* data, std::uint32_t n)
{
    // Null data is accepted only when n is 0, which appends nothing.
    if (!adapterKey || (!data && n)) return false;
    TState& s = State();
    std::lock_guard lock(s.mutex);
    // The bridge is looked up by adapter key rather than handle. It must be open, or the bytes are
    // refused.
    auto it = s.bridges.find(adapterKey);
    if (it == s.bridges.end() || !it->second.open) return false;
    // The raw bytes bypass framing. SI_Read delivers them after whatever is already queued, so
    // they may not line up with 9-byte groups.
    it->second.rx.insert(it->second.rx.end(), data, data + n);
    return true;
}
