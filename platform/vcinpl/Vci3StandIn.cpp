// Stand-in for the IXXAT VCI 3 library "vcinpl.dll", attached to the
// simulated CAN bus. Every adapter of the bus definition whose "library" is
// this file's name is one device with one CAN controller:
//
//   [adapter ixxat1]
//   family = VCI3
//   library = vcinpl.dll
//   name = USB-to-CAN compact     ; the device description
//   serial = HW123456             ; the unique hardware id
//   objectid = 4097               ; optional, else 4096 + position
//
// Devices come and go with the adapter's presence on the bus. A device may
// be opened several times; its controller once at a time. Each open channel
// is a node of its own on the bus at the controller's bit rate, sees every
// frame of the identifier lengths the controller was initialised for and
// keeps messages injected by tests in front of them. One lock guards every
// table, so any thread may call. Every call goes to the call log.
#include "platform/canbus/CanBus.h"
#include "platform/canbus/SimControl.h"
#include "platform/vcinpl/Vci3Api.h"


#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Gives each exported function C linkage and default visibility, so the binding can look each one
// up by its plain name.
#define VCI3_EXPORT extern "C" __attribute__((visibility("default")))

using namespace vci3;

namespace {

// An adapter without an "objectid" entry gets this value plus its position among this library's
// adapters; for example, the third such adapter gets 4098.
constexpr std::uint64_t kFirstObjectId = 4096;

// Per-adapter state, held in State().devices under the adapter key. The controller fields below
// survive ReadDevices, so refreshing the table does not reset a controller that is open or
// running.
struct TDevice {
    std::string key;
    std::uint64_t objectId = 0;
    std::string description, hardwareId;
    // Controller 0.
    bool controlOpen = false;
    // The kModeStandard and kModeExtended bits given to canControlInitialize. canControlOpen sets
    // it to 0, so Accepts rejects every frame until the controller is initialised.
    std::uint8_t mode = 0;
    int bitRate = 0;  // from the bit timing; 0 before initialisation
    // Set only by canControlStart with a nonzero argument. Reset, initialise, close, open and a
    // stopping start all clear it, and no channel of the device is on the bus while it is false.
    bool started = false;
};

// State of one open channel. The channel table holds it by shared_ptr, keyed by the channel
// handle.
struct TChannelObject {
    std::string key;
    // Set by canChannelInitialize with nonzero queue sizes. Until then canChannelActivate refuses
    // with kErrNotReady.
    bool initialised = false;
    bool active = false;
    // The bit rate the current node was made for. When the controller's rate differs, Node
    // replaces the node.
    int nodeRate = 0;
    // Shared: a wait for a message holds it without the library's lock.
    std::shared_ptr<simbus::TBusParticipant> node;
    // Messages from SimVci3InjectMessage. canChannelPeekMessage hands them out in arrival order,
    // before any bus frame.
    std::deque<TCanMessage> injected;
};

// A snapshot of the devices present when vciEnumDeviceOpen ran; next is the index of the entry the
// next vciEnumDeviceNext returns.
struct TEnumerator {
    std::vector<TDeviceInfo> list;
    std::size_t next = 0;
};

// Stored with each handle, so a handle of one kind passed where another kind is expected is
// treated as unknown.
enum class TKind { Device, Control, Channel, Enumerator };

// All library state in one place. Each exported function that reads or changes a table holds mutex
// for the whole access.
struct TState {
    std::mutex mutex;
    // Handles count up from 1 and are never handed out twice, so 0 never names an object and a
    // closed handle stays invalid.
    THandle nextHandle = 1;
    // Every open handle of every kind with its device key; enumerator handles carry an empty key.
    std::map<THandle, std::pair<TKind, std::string>> handles;  // kind and device key
    std::map<THandle, std::shared_ptr<TChannelObject>> channels;
    std::map<THandle, TEnumerator> enumerators;
    std::map<std::string, TDevice> devices;  // by adapter key; state survives re-reads
    // Texts set by SimVci3SetErrorText, looked up before the built-in texts.
    std::map<TResult, std::string> customTexts;
};

TState& State()
{
    // A function-local static, created on the first call and shared by every thread.
    static TState state;
    return state;
}

const std::string& MyName()
{
    // Computed once. ReadDevices and vciEnumDeviceOpen compare each adapter's "library" entry with
    // it to pick this library's adapters.
    static const std::string name = simbus::LibraryFileName(reinterpret_cast<const void*>(&MyName), "vcinpl.dll");
    return name;
}

TResult Logged(const std::string& call, TResult result)
{
    simbus::LogCall(MyName(), call, result);
    return result;
}

// Formats the low byte only, as 0x and two upper-case hex digits; for example, 0x1C5 gives "0xC5".
std::string Hex2(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFFu);
    return buf;
}

std::string N(std::uint64_t v) { return std::to_string(v); }

// Refreshes the device table from the bus definition; the caller holds the lock.
void ReadDevices(TState& s, simbus::TCanBus& bus)
{
    // Counts only this library's adapters, present or not, so a default object id does not shift
    // when another adapter goes absent.
    std::uint64_t position = 0;
    for (const auto& a : bus.Definition().adapters) {
        if (!simbus::SameFileName(a.library, MyName())) continue;
        // operator[] creates an entry for a newly defined adapter and keeps the controller state
        // of an existing one. Entries of adapters no longer in the definition stay in the table.
        TDevice& d = s.devices[a.key];
        d.key = a.key;
        const std::string id = a.Value("objectid");
        // strtoull with base 0 accepts decimal, 0x-prefixed hex and leading-zero octal; for
        // example, "0x1001" gives 4097. A text that is not a number gives 0.
        d.objectId = id.empty() ? kFirstObjectId + position : std::strtoull(id.c_str(), nullptr, 0);
        d.description = a.name;
        d.hardwareId = a.serial;
        ++position;
    }
}

int BitRateOf(std::uint8_t btr0, std::uint8_t btr1)
{
    // Only the bit-timing pairs listed here are known. For example, btr0 0x00 with btr1 0x1C gives
    // 500 and 0x00 with 0x14 gives 1000; any other pair gives 0, which canControlInitialize
    // rejects.
    static const struct { std::uint8_t b0, b1; int kbit; } kTable[] = {
        {0x31, 0x1C, 10}, {0x18, 0x1C, 20}, {0x09, 0x1C, 50}, {0x04, 0x1C, 100}, {0x03, 0x1C, 125},
        {0x01, 0x1C, 250}, {0x00, 0x1C, 500}, {0x00, 0x16, 800}, {0x00, 0x14, 1000},
    };
    for (const auto& row : kTable)
        if (row.b0 == btr0 && row.b1 == btr1) return row.kbit;
    return 0;
}

// The device a handle of that kind belongs to, or null; caller holds the lock.
TDevice* DeviceOf(TState& s, THandle h, TKind kind)
{
    auto it = s.handles.find(h);
    // A known handle of a different kind gives null as if it were unknown.
    if (it == s.handles.end() || it->second.first != kind) return nullptr;
    auto d = s.devices.find(it->second.second);
    // Also null when the handle's device key has no entry in the device table.
    return d == s.devices.end() ? nullptr : &d->second;
}

THandle NewHandle(TState& s, TKind kind, const std::string& key)
{
    // Hands out the current counter value and advances it.
    THandle h = s.nextHandle++;
    s.handles[h] = {kind, key};
    return h;
}

bool Accepts(const TDevice& d, bool extended)
{
    // A frame passes when the mode has the bit for its identifier length. Mode 3 (both bits)
    // passes both lengths, and mode 0 passes none.
    return (d.mode & (extended ? kModeExtended : kModeStandard)) != 0;
}

const char* BuiltInText(TResult code)
{
    switch (code) {
    case kErrGeneral: return "General error";
    case kErrInvalidHandle: return "Invalid handle";
    case kErrInvalidParameter: return "Invalid parameter";
    case kErrNoMoreItems: return "No more items";
    case kErrNotPresent: return "Device not present";
    case kErrAccessDenied: return "Access denied";
    case kErrNotReady: return "Not ready";
    case kErrNotImplemented: return "Not implemented";
    case kErrTxQueueFull: return "Transmit queue full";
    case kErrRxQueueEmpty: return "Receive queue empty";
    // Any code not listed gives null, and vciFormatError then writes a generic text with the code
    // in hex.
    default: return nullptr;
    }
}

// The channel's bus node when the channel can carry frames now, made or
// remade for the controller's bit rate; null otherwise. Caller holds the lock.
simbus::TBusParticipant* Node(TChannelObject& c, const TDevice& d, simbus::TCanBus*& bus)
{
    // If any of the three conditions is missing, the node is dropped and the channel leaves the
    // bus; a later node starts afresh.
    if (!c.active || !d.started || d.bitRate == 0) {
        c.node.reset();
        return nullptr;
    }
    // A changed rate, for example re-initialising from 500 to 250 kbit, makes a new node at the
    // new rate in place of the old one.
    if (!c.node || c.nodeRate != d.bitRate) {
        auto current = simbus::CurrentBus();
        // With no current bus, no node is made and the channel cannot carry frames.
        if (!current) return nullptr;
        c.node = std::make_shared<simbus::TBusParticipant>(current, d.bitRate);
        c.nodeRate = d.bitRate;
    }
    // bus is set only on this path, so callers may use it only when the returned node is non-null.
    bus = c.node->Bus().get();
    return c.node.get();
}

// Joins (or leaves) the bus with every channel of the device as its state
// now asks: frames count from the moment a channel is active on a started
// controller. Caller holds the lock.
void UpdateNodes(TState& s, const std::string& key)
{
    // Every channel of the device is visited, active or not, so an inactive channel drops its node
    // as well.
    for (auto& [h, c] : s.channels) {
        if (c->key != key) continue;
        simbus::TCanBus* bus = nullptr;
        Node(*c, s.devices[key], bus);
    }
}

} // namespace

// --- Library --------------------------------------------------------------

VCI3_EXPORT TResult vciInitialize()
{
    // Succeeds only while a simulated bus is current; it creates no state.
    if (auto forced = simbus::TakeFailure(MyName(), "vciInitialize")) return Logged("vciInitialize()", TResult(*forced));
    auto bus = simbus::CurrentBus();
    return Logged("vciInitialize()", bus ? kOk : kErrGeneral);
}

// Writes at most `size` bytes. A text of `size` characters or more fills the
// buffer without a terminating zero, as the vendor's library does.
VCI3_EXPORT void vciFormatError(TResult code, char* text, std::uint32_t size)
{
    // The text is chosen under the lock and copied to the caller's buffer after the lock is
    // released.
    std::string value;
    {
        TState& s = State();
        std::lock_guard lock(s.mutex);
        auto custom = s.customTexts.find(code);
        if (custom != s.customTexts.end()) {
            value = custom->second;
        } else if (const char* builtIn = BuiltInText(code)) {
            value = builtIn;
        } else {
            char buf[40];
            // For example, code 0x12345678 with no custom or built-in text gives "Unknown error
            // 0x12345678".
            std::snprintf(buf, sizeof buf, "Unknown error 0x%08X", static_cast<unsigned>(code));
            value = buf;
        }
    }
    if (text && size > 0) {
        // For example, a 20-character text copies 20 bytes without the zero into size 20, and 21
        // bytes with the zero into size 21.
        std::size_t n = value.size() < size ? value.size() + 1 : size;
        std::memcpy(text, value.c_str(), n);
    }
    // Logged with kOk even though the function returns nothing.
    Logged("vciFormatError(" + std::to_string(code) + ", " + N(size) + ")", kOk);
}

VCI3_EXPORT void vciDisplayError(void*, TResult code)
{
    // Shows nothing; the call is only logged.
    Logged("vciDisplayError(" + std::to_string(code) + ")", kOk);
}

VCI3_EXPORT TResult vciGetVersion(std::uint32_t* major, std::uint32_t* minor)
{
    // Each null pointer is skipped, and the call succeeds regardless.
    if (major) *major = 3;
    if (minor) *minor = 5;
    return Logged("vciGetVersion()", kOk);
}

// --- Enumeration ----------------------------------------------------------

VCI3_EXPORT TResult vciEnumDeviceOpen(THandle* enumerator)
{
    if (auto forced = simbus::TakeFailure(MyName(), "vciEnumDeviceOpen"))
        return Logged("vciEnumDeviceOpen(&e)", TResult(*forced));
    auto bus = simbus::CurrentBus();
    // A null pointer is reported only after a bus is looked up, and before the bus's absence is
    // checked.
    if (!enumerator) return Logged("vciEnumDeviceOpen(null)", kErrInvalidParameter);
    if (!bus) return Logged("vciEnumDeviceOpen(&e)", kErrGeneral);
    TState& s = State();
    std::lock_guard lock(s.mutex);
    // Refreshing first gives adapters added to the definition since the last call their device
    // entries and object ids.
    ReadDevices(s, *bus);
    TEnumerator e;
    for (const auto& a : bus->Definition().adapters) {
        // Absent adapters are left out. Presence changes after this call do not alter an open
        // enumerator.
        if (!simbus::SameFileName(a.library, MyName()) || !bus->AdapterPresent(a.key)) continue;
        const TDevice& d = s.devices[a.key];
        TDeviceInfo info{};
        info.objectId = d.objectId;
        std::snprintf(info.description, sizeof info.description, "%s", d.description.c_str());
        // The id is copied without a terminator; an id of 32 or more characters fills the field,
        // and a shorter one leaves zeros after it.
        std::memcpy(info.uniqueHardwareId, d.hardwareId.data(),
                    std::min(d.hardwareId.size(), sizeof info.uniqueHardwareId));
        info.controllerCount = 1;
        e.list.push_back(info);
    }
    // An enumerator has no device, so its handle carries an empty key.
    THandle h = NewHandle(s, TKind::Enumerator, "");
    s.enumerators[h] = std::move(e);
    *enumerator = h;
    return Logged("vciEnumDeviceOpen(&e) -> " + N(h), kOk);
}

VCI3_EXPORT TResult vciEnumDeviceNext(THandle enumerator, TDeviceInfo* info)
{
    TState& s = State();
    std::lock_guard lock(s.mutex);
    std::string call = "vciEnumDeviceNext(" + N(enumerator) + ")";
    auto it = s.enumerators.find(enumerator);
    if (it == s.enumerators.end()) return Logged(call, kErrInvalidHandle);
    if (!info) return Logged(call, kErrInvalidParameter);
    // Once past the end, every call returns kErrNoMoreItems until vciEnumDeviceReset rewinds the
    // enumerator.
    if (it->second.next >= it->second.list.size()) return Logged(call, kErrNoMoreItems);
    *info = it->second.list[it->second.next++];
    return Logged(call + " -> " + N(info->objectId), kOk);
}

VCI3_EXPORT TResult vciEnumDeviceReset(THandle enumerator)
{
    TState& s = State();
    std::lock_guard lock(s.mutex);
    auto it = s.enumerators.find(enumerator);
    if (it == s.enumerators.end()) return Logged("vciEnumDeviceReset(" + N(enumerator) + ")", kErrInvalidHandle);
    // Rewinds over the same snapshot; the devices are not read again.
    it->second.next = 0;
    return Logged("vciEnumDeviceReset(" + N(enumerator) + ")", kOk);
}

VCI3_EXPORT TResult vciEnumDeviceClose(THandle enumerator)
{
    TState& s = State();
    std::lock_guard lock(s.mutex);
    std::string call = "vciEnumDeviceClose(" + N(enumerator) + ")";
    // A handle counts as an enumerator only if it is in the enumerator table, so another kind of
    // handle gives kErrInvalidHandle here.
    if (!s.enumerators.erase(enumerator)) return Logged(call, kErrInvalidHandle);
    s.handles.erase(enumerator);
    return Logged(call, kOk);
}

VCI3_EXPORT TResult vciEnumDeviceWaitEvent(THandle enumerator, std::uint32_t)
{
    // The timeout is ignored, and the call fails at once.
    return Logged("vciEnumDeviceWaitEvent(" + N(enumerator) + ")", kErrNotImplemented);
}

VCI3_EXPORT TResult vciSelectDeviceDlg(void*, std::uint64_t*)
{
    return Logged("vciSelectDeviceDlg()", kErrNotImplemented);
}

// --- Devices --------------------------------------------------------------

VCI3_EXPORT TResult vciDeviceOpen(std::uint64_t objectId, THandle* device)
{
    std::string call = "vciDeviceOpen(" + N(objectId) + ", &dev)";
    if (auto forced = simbus::TakeFailure(MyName(), "vciDeviceOpen")) return Logged(call, TResult(*forced));
    if (!device) return Logged(call, kErrInvalidParameter);
    auto bus = simbus::CurrentBus();
    if (!bus) return Logged(call, kErrGeneral);
    TState& s = State();
    std::lock_guard lock(s.mutex);
    ReadDevices(s, *bus);
    // Searches in key order, and the first device with the object id decides. If two adapters
    // share an objectid, the one with the smaller key is chosen, and an absent one blocks the
    // other.
    for (auto& [key, d] : s.devices) {
        if (d.objectId != objectId) continue;
        if (!bus->AdapterPresent(key)) return Logged(call, kErrNotPresent);
        *device = NewHandle(s, TKind::Device, key);
        return Logged(call + " -> " + N(*device), kOk);
    }
    return Logged(call, kErrNotPresent);
}

VCI3_EXPORT TResult vciDeviceOpenDlg(void*, THandle*)
{
    return Logged("vciDeviceOpenDlg()", kErrNotImplemented);
}

VCI3_EXPORT TResult vciDeviceClose(THandle device)
{
    TState& s = State();
    std::lock_guard lock(s.mutex);
    std::string call = "vciDeviceClose(" + N(device) + ")";
    // Only this device handle is removed; controller and channel handles opened through it stay
    // valid.
    if (!DeviceOf(s, device, TKind::Device)) return Logged(call, kErrInvalidHandle);
    s.handles.erase(device);
    return Logged(call, kOk);
}

VCI3_EXPORT TResult vciDeviceGetInfo(THandle device, TDeviceInfo* info)
{
    TState& s = State();
    std::lock_guard lock(s.mutex);
    std::string call = "vciDeviceGetInfo(" + N(device) + ")";
    TDevice* d = DeviceOf(s, device, TKind::Device);
    if (!d) return Logged(call, kErrInvalidHandle);
    if (!info) return Logged(call, kErrInvalidParameter);
    *info = TDeviceInfo{};
    info->objectId = d->objectId;
    std::snprintf(info->description, sizeof info->description, "%s", d->description.c_str());
    std::memcpy(info->uniqueHardwareId, d->hardwareId.data(), std::min(d->hardwareId.size(), sizeof info->uniqueHardwareId));
    info->controllerCount = 1;
    return Logged(call, kOk);
}

VCI3_EXPORT TResult vciDeviceGetCaps(THandle device, void*)
{
    return Logged("vciDeviceGetCaps(" + N(device) + ")", kErrNotImplemented);
}

// --- Controller -----------------------------------------------------------

VCI3_EXPORT TResult canControlOpen(THandle device, std::uint32_t controller, THandle* control)
{
    std::string call = "canControlOpen(" + N(device) + ", " + N(controller) + ", &ctrl)";
    if (auto forced = simbus::TakeFailure(MyName(), "canControlOpen")) return Logged(call, TResult(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    TDevice* d = DeviceOf(s, device, TKind::Device);
    if (!d) return Logged(call, kErrInvalidHandle);
    // Only controller 0 exists, so any other number is an invalid parameter.
    if (!control || controller != 0) return Logged(call, kErrInvalidParameter);
    // The controller has one owner at a time; a second open gets kErrAccessDenied until
    // canControlClose.
    if (d->controlOpen) return Logged(call, kErrAccessDenied);
    d->controlOpen = true;
    // Opening clears mode, bit rate and running state, so each new owner starts from an
    // uninitialised controller.
    d->mode = 0;
    d->bitRate = 0;
    d->started = false;
    *control = NewHandle(s, TKind::Control, d->key);
    return Logged(call + " -> " + N(*control), kOk);
}

VCI3_EXPORT TResult canControlClose(THandle control)
{
    TState& s = State();
    std::lock_guard lock(s.mutex);
    std::string call = "canControlClose(" + N(control) + ")";
    TDevice* d = DeviceOf(s, control, TKind::Control);
    if (!d) return Logged(call, kErrInvalidHandle);
    // Mode and bit rate are kept after closing; the next canControlOpen clears them.
    d->controlOpen = false;
    d->started = false;
    // With started false, every channel of the device drops its node and leaves the bus.
    UpdateNodes(s, d->key);
    s.handles.erase(control);
    return Logged(call, kOk);
}

VCI3_EXPORT TResult canControlGetCaps(THandle control, void*)
{
    return Logged("canControlGetCaps(" + N(control) + ")", kErrNotImplemented);
}

VCI3_EXPORT TResult canControlGetStatus(THandle control, TLineStatus* status)
{
    std::string call = "canControlGetStatus(" + N(control) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "canControlGetStatus")) return Logged(call, TResult(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    TDevice* d = DeviceOf(s, control, TKind::Control);
    if (!d) return Logged(call, kErrInvalidHandle);
    if (!status) return Logged(call, kErrInvalidParameter);
    *status = TLineStatus{};
    // Only the mode is reported; every other field stays zero.
    status->mode = d->mode;
    return Logged(call, kOk);
}

VCI3_EXPORT TResult canControlDetectBitrate(THandle control, std::uint16_t, std::uint32_t, const std::uint8_t*,
                                            const std::uint8_t*, std::int32_t*)
{
    return Logged("canControlDetectBitrate(" + N(control) + ")", kErrNotImplemented);
}

VCI3_EXPORT TResult canControlInitialize(THandle control, std::uint8_t mode, std::uint8_t btr0, std::uint8_t btr1)
{
    std::string call = "canControlInitialize(" + N(control) + ", " + N(mode) + ", " + Hex2(btr0) + ", " + Hex2(btr1) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "canControlInitialize")) return Logged(call, TResult(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    TDevice* d = DeviceOf(s, control, TKind::Control);
    if (!d) return Logged(call, kErrInvalidHandle);
    const int rate = BitRateOf(btr0, btr1);
    // The mode needs at least one of the two identifier bits; for example, mode 4 alone is
    // rejected. Extra bits in an accepted mode are stored as given.
    if (rate == 0 || (mode & (kModeStandard | kModeExtended)) == 0) return Logged(call, kErrInvalidParameter);
    d->mode = mode;
    d->bitRate = rate;
    // Initialising stops the controller. Channels leave the bus at their next peek, post or wait,
    // when Node sees the stop.
    d->started = false;
    return Logged(call, kOk);
}

VCI3_EXPORT TResult canControlReset(THandle control)
{
    std::string call = "canControlReset(" + N(control) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "canControlReset")) return Logged(call, TResult(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    TDevice* d = DeviceOf(s, control, TKind::Control);
    if (!d) return Logged(call, kErrInvalidHandle);
    // Reset keeps mode and bit rate, so canControlStart may follow without initialising again.
    d->started = false;
    UpdateNodes(s, d->key);
    return Logged(call, kOk);
}

VCI3_EXPORT TResult canControlStart(THandle control, std::int32_t start)
{
    std::string call = "canControlStart(" + N(control) + ", " + std::to_string(start) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "canControlStart")) return Logged(call, TResult(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    TDevice* d = DeviceOf(s, control, TKind::Control);
    if (!d) return Logged(call, kErrInvalidHandle);
    // Starting before a successful canControlInitialize gives kErrNotReady; stopping is always
    // allowed.
    if (start && d->bitRate == 0) return Logged(call, kErrNotReady);
    d->started = start != 0;
    UpdateNodes(s, d->key);
    return Logged(call, kOk);
}

VCI3_EXPORT TResult canControlSetAccFilter(THandle control, std::int32_t, std::uint32_t, std::uint32_t)
{
    return Logged("canControlSetAccFilter(" + N(control) + ")", kErrNotImplemented);
}

VCI3_EXPORT TResult canControlAddFilterIds(THandle control, std::int32_t, std::uint32_t, std::uint32_t)
{
    return Logged("canControlAddFilterIds(" + N(control) + ")", kErrNotImplemented);
}

VCI3_EXPORT TResult canControlRemFilterIds(THandle control, std::int32_t, std::uint32_t, std::uint32_t)
{
    return Logged("canControlRemFilterIds(" + N(control) + ")", kErrNotImplemented);
}

// --- Channels -------------------------------------------------------------

VCI3_EXPORT TResult canChannelOpen(THandle device, std::uint32_t controller, std::int32_t exclusive, THandle* channel)
{
    std::string call =
        "canChannelOpen(" + N(device) + ", " + N(controller) + ", " + std::to_string(exclusive) + ", &ch)";
    if (auto forced = simbus::TakeFailure(MyName(), "canChannelOpen")) return Logged(call, TResult(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    TDevice* d = DeviceOf(s, device, TKind::Device);
    if (!d) return Logged(call, kErrInvalidHandle);
    if (!channel || controller != 0) return Logged(call, kErrInvalidParameter);
    // Opening a channel needs no open controller, and the exclusive argument is only logged. A
    // device may have many channels, and each gets a bus node of its own.
    THandle h = NewHandle(s, TKind::Channel, d->key);
    auto object = std::make_shared<TChannelObject>();
    object->key = d->key;
    s.channels[h] = object;
    *channel = h;
    return Logged(call + " -> " + N(h), kOk);
}

VCI3_EXPORT TResult canChannelClose(THandle channel)
{
    TState& s = State();
    std::lock_guard lock(s.mutex);
    std::string call = "canChannelClose(" + N(channel) + ")";
    // Erasing drops the table's reference to the channel object; a wait already in progress keeps
    // its own reference to the node.
    if (!s.channels.erase(channel)) return Logged(call, kErrInvalidHandle);
    s.handles.erase(channel);
    return Logged(call, kOk);
}

VCI3_EXPORT TResult canChannelGetCaps(THandle channel, void*)
{
    return Logged("canChannelGetCaps(" + N(channel) + ")", kErrNotImplemented);
}

VCI3_EXPORT TResult canChannelGetStatus(THandle channel, void*)
{
    return Logged("canChannelGetStatus(" + N(channel) + ")", kErrNotImplemented);
}

VCI3_EXPORT TResult canChannelInitialize(THandle channel, std::uint16_t rxSize, std::uint16_t rxThreshold,
                                         std::uint16_t txSize, std::uint16_t txThreshold)
{
    std::string call = "canChannelInitialize(" + N(channel) + ", " + N(rxSize) + ", " + N(rxThreshold) + ", " +
                       N(txSize) + ", " + N(txThreshold) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "canChannelInitialize")) return Logged(call, TResult(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    auto it = s.channels.find(channel);
    if (it == s.channels.end()) return Logged(call, kErrInvalidHandle);
    // Only zero sizes are rejected; the sizes and thresholds are not used otherwise.
    if (rxSize == 0 || txSize == 0) return Logged(call, kErrInvalidParameter);
    it->second->initialised = true;
    return Logged(call, kOk);
}

VCI3_EXPORT TResult canChannelActivate(THandle channel, std::int32_t enable)
{
    std::string call = "canChannelActivate(" + N(channel) + ", " + std::to_string(enable) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "canChannelActivate")) return Logged(call, TResult(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    auto it = s.channels.find(channel);
    if (it == s.channels.end()) return Logged(call, kErrInvalidHandle);
    if (!it->second->initialised) return Logged(call, kErrNotReady);
    // Activation alone does not join the bus; the controller must also be started at a known bit
    // rate.
    it->second->active = enable != 0;
    UpdateNodes(s, it->second->key);
    return Logged(call, kOk);
}

VCI3_EXPORT TResult canChannelPeekMessage(THandle channel, TCanMessage* message)
{
    TState& s = State();
    std::lock_guard lock(s.mutex);
    auto it = s.channels.find(channel);
    // Not logged when nothing waits: the library polls all the time.
    if (it == s.channels.end()) return Logged("canChannelPeekMessage(" + N(channel) + ")", kErrInvalidHandle);
    if (!message) return Logged("canChannelPeekMessage(" + N(channel) + ")", kErrInvalidParameter);
    TChannelObject& c = *it->second;
    TDevice& d = s.devices[c.key];
    // Injected messages come first, even while the channel is inactive or the controller is
    // stopped.
    if (!c.injected.empty()) {
        *message = c.injected.front();
        c.injected.pop_front();
        return Logged("canChannelPeekMessage(" + N(channel) + ") -> " + N(message->id) + " " + Hex2(message->flags) +
                          " " + simbus::HexList(message->data, 8),
                      kOk);
    }
    simbus::TCanBus* bus = nullptr;
    simbus::TBusParticipant* node = Node(c, d, bus);
    // This empty result is returned without a log entry; it is also returned while the adapter is
    // absent.
    if (!node || !bus->AdapterPresent(c.key)) return kErrRxQueueEmpty;
    simbus::TSimFrame f;
    std::int64_t at = 0;
    // Frames of an identifier length the controller does not accept are consumed and dropped, so
    // one call may read several frames before it returns one.
    while (node->TryRead(f, &at)) {
        if (!Accepts(d, f.extended)) continue;
        *message = TCanMessage{};
        // The timestamp comes from the bus for this adapter and the frame's arrival time.
        message->time = bus->AdapterTimeStamp(c.key, at);
        message->id = f.id;
        // For example, an extended frame with 8 data bytes gives flags 0x88, and a standard frame
        // with 3 bytes gives 0x03.
        message->flags = static_cast<std::uint8_t>((f.dlc & kFlagLengthMask) | (f.extended ? kFlagExtended : 0));
        // Copies only dlc bytes; the rest of data stays zero from the reset above.
        std::memcpy(message->data, f.data, f.dlc);
        return Logged("canChannelPeekMessage(" + N(channel) + ") -> " + N(message->id) + " " + Hex2(message->flags) +
                          " " + simbus::HexList(message->data, f.dlc),
                      kOk);
    }
    return kErrRxQueueEmpty;
}

VCI3_EXPORT TResult canChannelPostMessage(THandle channel, const TCanMessage* message)
{
    // The message fields go into the log text before any checks, so a failing post still shows
    // what was asked.
    std::string call = "canChannelPostMessage(" + N(channel);
    if (message)
        call += ", " + N(message->time) + ", " + N(message->id) + ", " + N(message->type) + ", " + Hex2(message->flags) +
                ", " + simbus::HexList(message->data, 8);
    call += ")";
    if (auto forced = simbus::TakeFailure(MyName(), "canChannelPostMessage")) return Logged(call, TResult(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    auto it = s.channels.find(channel);
    if (it == s.channels.end()) return Logged(call, kErrInvalidHandle);
    if (!message) return Logged(call, kErrInvalidParameter);
    const int dlc = message->flags & kFlagLengthMask;
    const bool extended = (message->flags & kFlagExtended) != 0;
    // The 4-bit length field allows up to 15, so lengths 9 to 15 are rejected. A standard id above
    // 0x7FF, such as 0x800, is also rejected, and so is an extended id above 0x1FFFFFFF.
    if (dlc > 8 || message->id > (extended ? 0x1FFFFFFFu : 0x7FFu)) return Logged(call, kErrInvalidParameter);
    TChannelObject& c = *it->second;
    TDevice& d = s.devices[c.key];
    simbus::TCanBus* bus = nullptr;
    simbus::TBusParticipant* node = Node(c, d, bus);
    // kErrNotReady covers an inactive channel, a stopped or uninitialised controller, and no
    // current bus.
    if (!node) return Logged(call, kErrNotReady);
    if (!bus->AdapterPresent(c.key)) return Logged(call, kErrNotPresent);
    simbus::TSimFrame f;
    f.id = message->id;
    f.extended = extended;
    f.dlc = static_cast<std::uint8_t>(dlc);
    // All 8 data bytes are copied whatever the length; the frame's dlc says how many count.
    std::memcpy(f.data, message->data, 8);
    // Any send result other than Ok is reported as a full transmit queue.
    if (node->Send(f) != simbus::TBusParticipant::TSendResult::Ok) return Logged(call, kErrTxQueueFull);
    return Logged(call, kOk);
}

// Waits up to timeoutMs for a message to become readable on the channel and
// reads nothing: kOk when one may be there, "Receive queue empty" when the
// time ran out. Only failures are logged: a receive loop calls it every
// millisecond while it waits.
VCI3_EXPORT TResult canChannelWaitRxEvent(THandle channel, std::uint32_t timeoutMs)
{
    // The deadline is fixed before the lock is taken, so time spent waiting for the lock counts
    // against the timeout.
    const std::int64_t deadline = simbus::NowNs() + std::int64_t(timeoutMs) * 1'000'000;
    TState& s = State();
    std::shared_ptr<simbus::TBusParticipant> node;
    simbus::TBusParticipant::TWaitTicket ticket;
    {
        std::lock_guard lock(s.mutex);
        auto it = s.channels.find(channel);
        if (it == s.channels.end()) return Logged("canChannelWaitRxEvent(" + N(channel) + ")", kErrInvalidHandle);
        TChannelObject& c = *it->second;
        // A waiting injected message makes the call return at once, without a log entry.
        if (!c.injected.empty()) return kOk;
        simbus::TCanBus* bus = nullptr;
        if (Node(c, s.devices[c.key], bus) && bus->AdapterPresent(c.key)) {
            // Copying the shared_ptr keeps the node alive after the lock is released, even if the
            // channel is closed or its node replaced meanwhile.
            node = c.node;
            // The ticket is taken while the lock is still held, just before the wait.
            ticket = node->PrepareWait();
        }
    }
    if (!node) {
        // Nothing can arrive: the whole time passes.
        timespec ts{static_cast<time_t>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1'000'000};
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
        return kErrRxQueueEmpty;
    }
    node->Wait(ticket, deadline);
    // kOk when the ticket reports a pending event or the wait ended before the deadline, so a
    // return of kOk does not promise that a frame can be read.
    return ticket.pending || simbus::NowNs() < deadline ? kOk : kErrRxQueueEmpty;
}

VCI3_EXPORT TResult canChannelReadMessage(THandle channel, std::uint32_t, TCanMessage*)
{
    return Logged("canChannelReadMessage(" + N(channel) + ")", kErrNotImplemented);
}

VCI3_EXPORT TResult canChannelSendMessage(THandle channel, std::uint32_t, const TCanMessage*)
{
    return Logged("canChannelSendMessage(" + N(channel) + ")", kErrNotImplemented);
}

// --- Test controls --------------------------------------------------------

VCI3_EXPORT bool SimVci3InjectMessage(const char* adapterKey, const TCanMessage* message)
{
    // Null arguments give false without touching the tables or the log.
    if (!adapterKey || !message) return false;
    TState& s = State();
    std::lock_guard lock(s.mutex);
    bool any = false;
    for (auto& [h, c] : s.channels)
        if (c->key == adapterKey && c->active) {
            c->injected.push_back(*message);
            any = true;
        }
    return any;
}

VCI3_EXPORT void SimVci3SetErrorText(TResult code, const char* text)
{
    TState& s = State();
    std::lock_guard lock(s.mutex);
    // A new text replaces any earlier one for the code; null removes it, so the built-in or
    // generic text applies again.
    if (text) s.customTexts[code] = text;
    else s.customTexts.erase(code);
}
