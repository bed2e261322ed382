// Stand-in for an RP1210 adapter maker's library, attached to the simulated
// CAN bus. The same source is built under each maker's file name; a copy
// serves the adapters of the bus definition whose "library" is its own file
// name. Every client has its own bus node, filters and echo switch; calls are
// serialised per client and the client table is guarded, so any thread may
// call. Every call is written to the call log with its arguments.
#include "platform/canbus/CanBus.h"
#include "platform/canbus/SimControl.h"
#include "platform/rp1210/RP1210Api.h"

#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Exports each function under its plain C name with default visibility, so the loader finds it by
// name.
#define RP1210_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace rp1210;

// Client ids are indexes into this table, so they run from 0 to 126.
constexpr int kMaxClients = 127;

// A frame passes when its identifier width matches and its identifier agrees with id on every bit
// set in mask.
struct TFilter {
    bool extended;
    std::uint32_t mask;
    std::uint32_t id;
};

// Held by shared pointer, so a call that fetched the client keeps it alive after a disconnect
// empties its slot.
struct TClient {
    std::mutex mutex;
    std::string adapter;
    int deviceId = 0;
    std::shared_ptr<simbus::TCanBus> bus;
    std::unique_ptr<simbus::TBusParticipant> node;
    std::vector<TFilter> filters; // none: every frame passes
};

// Held only while a slot is looked up, filled or emptied, never together with a client's mutex.
std::mutex gTableMutex;
std::array<std::shared_ptr<TClient>, kMaxClients> gClients;

const std::string& MyName()
{
    // Found once from the address of this function; it selects this copy's adapters in the bus
    // definition and names it in the log.
    static const std::string name = simbus::LibraryFileName(reinterpret_cast<const void*>(&MyName), "RP1210");
    return name;
}

long Logged(const std::string& call, long result)
{
    simbus::LogCall(MyName(), call, result);
    return result;
}

std::string Quoted(const char* s)
{
    if (!s) return "null";
    std::string q(1, '"');
    q += s;
    q += '"';
    return q;
}

// Null when id is out of range or the slot is empty; the returned shared pointer holds the client
// after the lock is released.
std::shared_ptr<TClient> Client(int id)
{
    if (id < 0 || id >= kMaxClients) return nullptr;
    std::lock_guard<std::mutex> lock(gTableMutex);
    return gClients[static_cast<std::size_t>(id)];
}

// No filters pass everything; otherwise any one match lets the frame through, e.g. mask 0x7F0 with
// id 0x120 passes standard identifiers 0x120 to 0x12F.
bool Passes(const TClient& c, const simbus::TSimFrame& f)
{
    if (c.filters.empty()) return true;
    for (const TFilter& flt : c.filters)
        if (flt.extended == f.extended && (f.id & flt.mask) == (flt.id & flt.mask)) return true;
    return false;
}

std::uint32_t Be32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

} // namespace

RP1210_EXPORT std::int16_t RP1210_ClientConnect(void* window, std::int16_t deviceId, const char* protocol,
                                                std::int32_t txBufferSize, std::int32_t rxBufferSize,
                                                std::int16_t appPacketizing)
{
    std::string call = "RP1210_ClientConnect(" + std::to_string(reinterpret_cast<std::uintptr_t>(window)) + ", " +
                       std::to_string(deviceId) + ", " + Quoted(protocol) + ", " + std::to_string(txBufferSize) +
                       ", " + std::to_string(rxBufferSize) + ", " + std::to_string(appPacketizing) + ")";
    // A forced failure handed out for this call is logged and returned before any checks.
    if (auto forced = simbus::TakeFailure(MyName(), "RP1210_ClientConnect")) return std::int16_t(Logged(call, *forced));

    auto bus = simbus::CurrentBus();
    // Without a current bus the library counts as not initialised.
    if (!bus) return std::int16_t(Logged(call, kErrDllNotInitialized));
    // Accepts "CAN" alone or "CAN:" with anything after it; "CANX" or "J1939" is refused.
    if (!protocol || std::strncmp(protocol, "CAN", 3) != 0 || (protocol[3] != 0 && protocol[3] != ':'))
        return std::int16_t(Logged(call, kErrInvalidProtocol));
    const simbus::TAdapterDefinition* adapter = nullptr;
    int bitRate = 0;
    // Searches every adapter of this library for the device id; if several carry it, the last one
    // found is used, with its device's bit rate.
    for (const auto& a : bus->Definition().adapters) {
        if (!simbus::SameFileName(a.library, MyName())) continue;
        for (const auto& d : a.devices)
            if (d.id == deviceId) {
                adapter = &a;
                bitRate = d.bitRateKbit;
            }
    }
    if (!adapter) return std::int16_t(Logged(call, kErrInvalidDevice));
    if (!bus->AdapterPresent(adapter->key)) return std::int16_t(Logged(call, kErrHardwareNotResponding));

    auto client = std::make_shared<TClient>();
    client->adapter = adapter->key;
    client->deviceId = deviceId;
    client->bus = bus;
    client->node = std::make_unique<simbus::TBusParticipant>(bus, bitRate);
    // The client and its own bus node are built before the table lock is taken; under it the
    // lowest free slot becomes the client id.
    std::lock_guard<std::mutex> lock(gTableMutex);
    for (int i = 0; i < kMaxClients; ++i) {
        if (!gClients[static_cast<std::size_t>(i)]) {
            gClients[static_cast<std::size_t>(i)] = client;
            return std::int16_t(Logged(call, i));
        }
    }
    return std::int16_t(Logged(call, kErrClientAreaFull));
}

RP1210_EXPORT std::int16_t RP1210_ClientDisconnect(std::int16_t clientId)
{
    std::string call = "RP1210_ClientDisconnect(" + std::to_string(clientId) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "RP1210_ClientDisconnect")) return std::int16_t(Logged(call, *forced));
    std::shared_ptr<TClient> gone;
    {
        std::lock_guard<std::mutex> lock(gTableMutex);
        // Checking and emptying the slot under one lock lets only one of two disconnects of the
        // same id succeed.
        if (clientId < 0 || clientId >= kMaxClients || !gClients[static_cast<std::size_t>(clientId)])
            return std::int16_t(Logged(call, kErrInvalidClient));
        gone.swap(gClients[static_cast<std::size_t>(clientId)]);
    }
    // A call still running on another thread keeps the client until it ends.
    return std::int16_t(Logged(call, 0));
}

RP1210_EXPORT std::int16_t RP1210_SendMessage(std::int16_t clientId, const char* message, std::int16_t length,
                                              std::int16_t notify, std::int16_t block)
{
    const auto* m = reinterpret_cast<const std::uint8_t*>(message);
    // A negative length or a null message counts as zero bytes, both for logging and for the size
    // checks.
    int n = length < 0 || !m ? 0 : length;
    std::string call = "RP1210_SendMessage(" + std::to_string(clientId) + ", " + simbus::HexList(m, n) + ", " +
                       std::to_string(length) + ", " + std::to_string(notify) + ", " + std::to_string(block) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "RP1210_SendMessage")) return std::int16_t(Logged(call, *forced));
    auto c = Client(clientId);
    if (!c) return std::int16_t(Logged(call, kErrInvalidClient));
    simbus::TSimFrame f;
    int header = 0;
    // A first byte of 1 marks an extended frame with a 4-byte identifier, any other value a
    // standard frame with a 2-byte one; the header is that byte plus the identifier.
    if (n >= 1 && m[0] == 1) {
        header = 5;
        f.extended = true;
        // Only 29 bits are kept: 01 FF FF FF FF gives 0x1FFFFFFF.
        if (n >= 5) f.id = Be32(m + 1) & 0x1FFFFFFFu;
    } else {
        header = 3;
        // Only 11 bits are kept: 00 0F FF gives 0x7FF.
        if (n >= 3) f.id = ((std::uint32_t(m[1]) << 8) | m[2]) & 0x7FFu;
    }
    // Fewer bytes than the header or more than 8 data bytes fail; a 12-byte standard message
    // carries 9 data bytes and is refused.
    if (n < header || n - header > 8) return std::int16_t(Logged(call, kErrMessageTooLong));
    f.dlc = static_cast<std::uint8_t>(n - header);
    std::memcpy(f.data, m + header, f.dlc);
    // The adapter check and the send run under the client lock, so one client's sends keep their
    // call order.
    std::lock_guard<std::mutex> lock(c->mutex);
    if (!c->bus->AdapterPresent(c->adapter)) return std::int16_t(Logged(call, kErrHardwareNotResponding));
    if (c->node->Send(f) != simbus::TBusParticipant::TSendResult::Ok)
        return std::int16_t(Logged(call, kErrTxQueueFull));
    return std::int16_t(Logged(call, 0));
}

// Gives the next frame that passes the filters as a record of time stamp, flag, identifier and
// data bytes, returning its length, or 0 when there is none and the call does not block.
RP1210_EXPORT std::int16_t RP1210_ReadMessage(std::int16_t clientId, char* message, std::int16_t bufferSize,
                                              std::int16_t block)
{
    std::string call = "RP1210_ReadMessage(" + std::to_string(clientId) + ", ";
    auto tail = [&](const std::uint8_t* data, int n) {
        return call + simbus::HexList(data, n) + ", " + std::to_string(bufferSize) + ", " + std::to_string(block) + ")";
    };
    if (auto forced = simbus::TakeFailure(MyName(), "RP1210_ReadMessage"))
        return std::int16_t(Logged(tail(nullptr, 0), *forced));
    auto c = Client(clientId);
    if (!c) return std::int16_t(Logged(tail(nullptr, 0), kErrInvalidClient));
    if (!message) return std::int16_t(Logged(tail(nullptr, 0), kErrMessageTooLong));
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(c->mutex);
            simbus::TSimFrame f;
            std::int64_t at = 0;
            // A pulled-out adapter hears nothing, then or later.
            if (!c->bus->AdapterPresent(c->adapter)) c->node->Skip();
            // Frames that fail the filters are consumed, so a later filter change does not bring
            // them back.
            while (c->node->TryRead(f, &at)) {
                if (!Passes(*c, f)) continue;
                // Largest record: 4 time stamp bytes, 1 flag byte, 4 identifier bytes and 8 data
                // bytes, 17 in all.
                std::uint8_t out[4 + 1 + 4 + 8];
                std::uint32_t stamp = c->bus->AdapterTimeStamp(c->adapter, at);
                out[0] = std::uint8_t(stamp >> 24);
                out[1] = std::uint8_t(stamp >> 16);
                out[2] = std::uint8_t(stamp >> 8);
                out[3] = std::uint8_t(stamp);
                // Identifier bytes start at 5, after the flag at 4; a standard frame with 3 data
                // bytes makes a 4+1+2+3 = 10-byte record.
                int pos = 5;
                if (f.extended) {
                    out[4] = 1;
                    out[pos++] = std::uint8_t(f.id >> 24);
                    out[pos++] = std::uint8_t(f.id >> 16);
                } else {
                    out[4] = 0;
                }
                out[pos++] = std::uint8_t(f.id >> 8);
                out[pos++] = std::uint8_t(f.id);
                std::memcpy(out + pos, f.data, f.dlc);
                pos += f.dlc;
                // A buffer smaller than the record gets the too-long error and no bytes.
                if (pos > bufferSize) return std::int16_t(Logged(tail(nullptr, 0), kErrMessageTooLong));
                std::memcpy(message, out, static_cast<std::size_t>(pos));
                return std::int16_t(Logged(tail(out, pos), pos));
            }
        }
        // Blocking reads poll every half millisecond, with the client lock released between rounds
        // so other calls on the client can run meanwhile.
        if (!block) return std::int16_t(Logged(tail(nullptr, 0), 0));
        usleep(500);
    }
}

// Left out of the call log: a receive loop calls it every millisecond while
// it waits, and it changes nothing the log is there to show.
RP1210_EXPORT std::int16_t RP1210_WaitForMessage(std::int16_t clientId, std::int16_t timeoutMs)
{
    auto c = Client(clientId);
    if (!c) return kErrInvalidClient;
    // Nanoseconds on the NowNs clock; a zero or negative timeout counts as 0 ms, and 5 ms gives
    // now plus 5,000,000.
    const std::int64_t deadline = simbus::NowNs() + std::int64_t(timeoutMs > 0 ? timeoutMs : 0) * 1'000'000;
    simbus::TBusParticipant::TWaitTicket ticket;
    {
        // The node's read position is the client's; sends and reads on other
        // threads go on while this one waits.
        std::lock_guard<std::mutex> lock(c->mutex);
        ticket = c->node->PrepareWait();
    }
    c->node->Wait(ticket, deadline);
    return 0;
}

RP1210_EXPORT std::int16_t RP1210_SendCommand(std::int16_t command, std::int16_t clientId, char* data,
                                              std::int16_t size)
{
    const auto* d = reinterpret_cast<const std::uint8_t*>(data);
    int n = size < 0 || !d ? 0 : size;
    std::string call = "RP1210_SendCommand(" + std::to_string(command) + ", " + std::to_string(clientId) + ", " +
                       simbus::HexList(d, n) + ", " + std::to_string(size) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "RP1210_SendCommand")) return std::int16_t(Logged(call, *forced));
    auto c = Client(clientId);
    if (!c) return std::int16_t(Logged(call, kErrInvalidClient));
    std::lock_guard<std::mutex> lock(c->mutex);
    switch (command) {
    case kCommandSetAllFiltersToPass:
        c->filters.clear();
        return std::int16_t(Logged(call, 0));
    case kCommandSetCanFilter: {
        // A filter takes 9 bytes: the flag byte (1 for extended), a 4-byte big-endian mask, then a
        // 4-byte big-endian identifier.
        if (n < 9) return std::int16_t(Logged(call, kErrInvalidCommand));
        bool ext = d[0] == 1;
        // Each call adds a filter; only the all-pass command clears them.
        c->filters.push_back({ext, Be32(d + 1), Be32(d + 5)});
        // The 16-bit form some adapters take: mask in bytes 1-2, identifier in bytes 5-6.
        if (!ext && d[3] == 0 && d[4] == 0 && d[7] == 0 && d[8] == 0 && (d[1] || d[2]))
            c->filters.push_back({false, ((std::uint32_t(d[1]) << 8) | d[2]) & 0x7FFu,
                                  (std::uint32_t(d[5]) << 8) | d[6]});
        return std::int16_t(Logged(call, 0));
    }
    case kCommandEcho:
        if (n < 1) return std::int16_t(Logged(call, kErrInvalidCommand));
        // Any nonzero byte turns echo on for this client's node, and zero turns it off.
        c->node->SetEcho(d[0] != 0);
        return std::int16_t(Logged(call, 0));
    default:
        // Every command other than these three answers not supported.
        return std::int16_t(Logged(call, kErrCommandNotSupported));
    }
}

// Versions come from the first adapter of this library in the bus definition, else 1.0 for both;
// this call takes no forced failure.
RP1210_EXPORT void RP1210_ReadVersion(char* dllMajor, char* dllMinor, char* apiMajor, char* apiMinor)
{
    std::string dll = "1.0", api = "1.0";
    if (auto bus = simbus::CurrentBus()) {
        for (const auto& a : bus->Definition().adapters)
            if (simbus::SameFileName(a.library, MyName())) {
                dll = a.dllVersion;
                api = a.apiVersion;
                break;
            }
    }
    auto put = [](char* out, const std::string& version, bool major) {
        if (!out) return;
        std::size_t dot = version.find('.');
        // Major is the text before the first dot; minor is the rest after it, or "0" when there is
        // no dot: "2.10.1" gives "2" and "10.1".
        std::string part = major ? version.substr(0, dot) : (dot == std::string::npos ? "0" : version.substr(dot + 1));
        std::strcpy(out, part.substr(0, 15).c_str());
    };
    put(dllMajor, dll, true);
    put(dllMinor, dll, false);
    put(apiMajor, api, true);
    put(apiMinor, api, false);
    Logged("RP1210_ReadVersion(" + dll + ", " + api + ")", 0);
}

#ifndef RP1210_STANDIN_WITHOUT_ERROR_MSG // a broken library for tests lacks this one
RP1210_EXPORT std::int16_t RP1210_GetErrorMsg(std::int16_t code, char* text)
{
    static const struct { int code; const char* text; } kTexts[] = {
        {128, "Library not initialised"}, {129, "Invalid client id"}, {131, "No free client"},
        {134, "Invalid device"}, {136, "Invalid protocol"}, {137, "Transmit queue full"},
        {141, "Message too long or too short"}, {142, "Adapter not responding"},
        {143, "Command not supported"}, {144, "Invalid command"}, {148, "Client disconnected"},
    };
    std::string call = "RP1210_GetErrorMsg(" + std::to_string(code) + ")";
    // Any code outside the table, the not-found code included, empties text and answers not found;
    // forced failures do not apply here.
    for (const auto& t : kTexts)
        if (t.code == code) {
            if (text) std::strcpy(text, t.text);
            return std::int16_t(Logged(call, 0));
        }
    if (text) text[0] = 0;
    return std::int16_t(Logged(call, kErrCodeNotFound));
}
#endif

RP1210_EXPORT std::int16_t RP1210_GetHardwareStatus(std::int16_t clientId, char* info, std::int16_t size,
                                                    std::int16_t block)
{
    std::string call = "RP1210_GetHardwareStatus(" + std::to_string(clientId) + ", " + std::to_string(size) + ", " +
                       std::to_string(block) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "RP1210_GetHardwareStatus"))
        return std::int16_t(Logged(call, *forced));
    auto c = Client(clientId);
    if (!c) return std::int16_t(Logged(call, kErrInvalidClient));
    if (!info || size < 1) return std::int16_t(Logged(call, kErrMessageTooLong));
    // Zeroes all size bytes, then sets byte 0 to 1 while the client's adapter is present, else 0.
    std::memset(info, 0, static_cast<std::size_t>(size));
    info[0] = c->bus->AdapterPresent(c->adapter) ? 1 : 0;
    return std::int16_t(Logged(call, 0));
}
