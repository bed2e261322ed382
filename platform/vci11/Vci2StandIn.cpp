// Stand-in for the IXXAT VCI 2 driver library "vci11un6.dll", attached to
// the simulated CAN bus. It serves the VCI 2 interfaces of the bus
// definition (Vci2Devices.h): a board is prepared by type and number while
// its adapter is present; each CAN controller, once initialised and started,
// is a node of its own on the bus at the bit rate of its timing registers,
// in 11-bit (mode 0) or 29-bit (mode 1) operation, and fills its receive
// queue with the frames of its identifier length. Tests can put a controller
// into bus-off (it then neither sends nor receives until reset and started)
// and inject received objects. One lock guards every table, so any thread
// may call. Every call except empty queue reads goes to the call log.
#include "platform/canbus/CanBus.h"
#include "platform/canbus/SimControl.h"
#include "platform/vci11/Vci2Api.h"
#include "platform/vci11/Vci2Devices.h"


#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Gives each VCI and Sim function C linkage and default visibility, so it can be looked up by its
// plain name.
#define VCI2_EXPORT extern "C" __attribute__((visibility("default")))

using namespace vci2;

namespace {

// One per CAN controller of a prepared board. VCI_InitCan initialises it, VCI_ConfigQueue and
// VCI_AssignRxQueObj give it queues, VCI_StartCan puts it on the bus, and VCI_ResetCan or
// VCI_ResetBoard take it off.
struct TController {
    // VCI_StartCan answers kErr until this is set.
    bool initialised = false;
    // Also decides which frames VCI_ReadQueObj accepts and how VCI_TransmitObj masks the
    // identifier.
    std::uint8_t mode = 0;  // 0: 11-bit, 1: 29-bit
    // The rate from BitRateOf; it is never 0 once initialised.
    int bitRate = 0;
    bool started = false;
    // Set only through SimVci2SetBusOff and cleared by either reset. While it is set, sends answer
    // kTxErr and frames from the bus are read and discarded.
    bool busOff = false;
    // Queue handles from the board's nextQueue, so they are unique within a board; 0 means none.
    std::uint16_t txQueue = 0, rxQueue = 0;
    // Reading from the bus needs VCI_AssignRxQueObj after the latest receive VCI_ConfigQueue.
    // Injected objects do not need it.
    bool rxAssigned = false;
    std::unique_ptr<simbus::TBusParticipant> node;
    // VCI_ReadQueObj delivers these before any bus frame.
    std::deque<TCanObject> injected;
};

// Holds a copy of the interface taken when the board was prepared; later changes to the bus
// definition do not reach it.
struct TBoard {
    vci2sim::TInterface interface;
    std::vector<TController> controllers;
    // Starting at 1 keeps 0 free to mean "no queue".
    std::uint16_t nextQueue = 1;
};

struct TState {
    std::mutex mutex;
    // Board handles start at 0 and only grow, so cancelled numbers are not reused. The same
    // interface can be prepared more than once, and each preparation is its own board.
    std::uint16_t nextBoard = 0;
    std::map<std::uint16_t, TBoard> boards;
};

TState& State()
{
    static TState state;
    return state;
}

const std::string& MyName()
{
    static const std::string name = simbus::LibraryFileName(reinterpret_cast<const void*>(&MyName), "vci11un6.dll");
    return name;
}

TResult Logged(const std::string& call, TResult result)
{
    simbus::LogCall(MyName(), call, result);
    return result;
}

std::string N(std::int64_t v) { return std::to_string(v); }

std::string Hex2(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFFu);
    return buf;
}

int BitRateOf(std::uint8_t btr0, std::uint8_t btr1)
{
    // Each pair of timing bytes must match a row exactly. For example, 0x00 with 0x1C gives 500
    // kbit/s.
    static const struct { std::uint8_t b0, b1; int kbit; } kTable[] = {
        {0x31, 0x1C, 10}, {0x18, 0x1C, 20}, {0x09, 0x1C, 50}, {0x04, 0x1C, 100}, {0x03, 0x1C, 125},
        {0x01, 0x1C, 250}, {0x00, 0x1C, 500}, {0x00, 0x16, 800}, {0x00, 0x14, 1000},
    };
    for (const auto& row : kTable)
        if (row.b0 == btr0 && row.b1 == btr1) return row.kbit;
    // Any pair not in the table gives 0, which VCI_InitCan refuses as kParaErr.
    return 0;
}

// Board and controller of a call, or null; caller holds the lock.
TBoard* BoardOf(TState& s, std::uint16_t board)
{
    auto it = s.boards.find(board);
    return it == s.boards.end() ? nullptr : &it->second;
}

TController* ControllerOf(TState& s, std::uint16_t board, std::uint8_t can)
{
    TBoard* b = BoardOf(s, board);
    // The controller index must be below the number of controllers the board was given.
    if (!b || can >= b->controllers.size()) return nullptr;
    return &b->controllers[can];
}

bool Present(const TBoard& b)
{
    // With no current bus the board counts as absent.
    auto bus = simbus::CurrentBus();
    return bus && bus->AdapterPresent(b.interface.key);
}

} // namespace

VCI2_EXPORT TResult VCI2_PrepareBoard(std::uint16_t boardType, std::uint16_t boardNumber, const char* additionalInfo,
                                      std::uint8_t additionalInfoLength, void*, void*, void*)
{
    // The additional information is taken as exactly additionalInfoLength bytes for the log,
    // including any zero bytes within them.
    std::string call = "VCI2_PrepareBoard(" + N(boardType) + ", " + N(boardNumber) + ", \"" +
                       std::string(additionalInfo ? additionalInfo : "", additionalInfo ? additionalInfoLength : 0) +
                       "\", " + N(additionalInfoLength) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "VCI2_PrepareBoard")) return Logged(call, TResult(*forced));
    auto bus = simbus::CurrentBus();
    if (!bus) return Logged(call, kHwErr);
    // The interfaces are re-read from the bus definition on every call, and the first one matching
    // both type and number wins.
    for (const auto& i : vci2sim::Interfaces(*bus)) {
        if (i.type != boardType || i.number != boardNumber) continue;
        // If the matching interface is absent, the call answers kHwErr and creates no board.
        if (!bus->AdapterPresent(i.key)) return Logged(call, kHwErr);
        TState& s = State();
        std::lock_guard lock(s.mutex);
        // The result is the new board's handle rather than kOk, and the first board gets handle 0.
        const std::uint16_t handle = s.nextBoard++;
        TBoard& b = s.boards[handle];
        b.interface = i;
        // At least one controller is made even when the controllers setting is 0 or negative.
        b.controllers.resize(static_cast<std::size_t>(std::max(1, i.controllers)));
        return Logged(call, handle);
    }
    // No interface with that type and number gives kParaErr.
    return Logged(call, kParaErr);
}

VCI2_EXPORT TResult VCI_CancelBoard(std::uint16_t board)
{
    std::string call = "VCI_CancelBoard(" + N(board) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "VCI_CancelBoard")) return Logged(call, TResult(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    // Erasing the board destroys its controllers and their bus nodes; an unknown handle gives
    // kParaErr.
    if (!s.boards.erase(board)) return Logged(call, kParaErr);
    return Logged(call, kOk);
}

VCI2_EXPORT TResult VCI_ReadBoardInfo(std::uint16_t board, TBoardInfo* info)
{
    std::string call = "VCI_ReadBoardInfo(" + N(board) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "VCI_ReadBoardInfo")) return Logged(call, TResult(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    TBoard* b = BoardOf(s, board);
    if (!b || !info) return Logged(call, kParaErr);
    *info = TBoardInfo{};
    info->hwVersion = b->interface.versions[0];
    info->fwVersion = b->interface.versions[1];
    info->ddVersion = b->interface.versions[2];
    info->swVersion = b->interface.versions[3];
    info->canCount = static_cast<std::uint8_t>(b->controllers.size());
    std::snprintf(info->serial, sizeof info->serial, "%s", b->interface.serial.c_str());
    return Logged(call, kOk);
}

VCI2_EXPORT TResult VCI_InitCan(std::uint16_t board, std::uint8_t can, std::uint8_t btr0, std::uint8_t btr1,
                                std::uint8_t mode)
{
    std::string call = "VCI_InitCan(" + N(board) + ", " + N(can) + ", " + Hex2(btr0) + ", " + Hex2(btr1) + ", " +
                       N(mode) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "VCI_InitCan")) return Logged(call, TResult(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    TController* c = ControllerOf(s, board, can);
    // The rate is computed before the controller check, so a bad controller, bad timing bytes and
    // a mode above 1 all answer kParaErr.
    const int rate = BitRateOf(btr0, btr1);
    if (!c || rate == 0 || mode > 1) return Logged(call, kParaErr);
    c->initialised = true;
    c->mode = mode;
    c->bitRate = rate;
    // Re-initialising stops the controller and drops its node, so VCI_StartCan is needed again.
    // The queue handles are kept.
    c->started = false;
    c->node.reset();
    return Logged(call, kOk);
}

VCI2_EXPORT TResult VCI_ConfigQueue(std::uint16_t board, std::uint8_t can, std::uint8_t type, std::uint16_t size,
                                    std::uint16_t limit, std::uint16_t time, std::uint16_t timeStampResolution,
                                    std::uint16_t* queue)
{
    std::string call = "VCI_ConfigQueue(" + N(board) + ", " + N(can) + ", " + N(type) + ", " + N(size) + ", " +
                       N(limit) + ", " + N(time) + ", " + N(timeStampResolution) + ", &que)";
    if (auto forced = simbus::TakeFailure(MyName(), "VCI_ConfigQueue")) return Logged(call, TResult(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    TBoard* b = BoardOf(s, board);
    // A controller is found only when its board is, so b is valid wherever c is non-null.
    TController* c = ControllerOf(s, board, can);
    // Queue types above kReceiveQueue and a size of 0 are refused.
    if (!c || !queue || size == 0 || type > kReceiveQueue) return Logged(call, kParaErr);
    const std::uint16_t handle = b->nextQueue++;
    // A new queue replaces the controller's earlier queue of the same type, and the old handle no
    // longer matches anything.
    if (type == kTransmitQueue) c->txQueue = handle;
    else {
        c->rxQueue = handle;
        // A new receive queue must be assigned again before bus frames reach it.
        c->rxAssigned = false;
    }
    *queue = handle;
    return Logged(call + " -> " + N(handle), kOk);
}

VCI2_EXPORT TResult VCI_AssignRxQueObj(std::uint16_t board, std::uint16_t queue, std::uint8_t mode, std::uint32_t id,
                                       std::uint32_t mask)
{
    std::string call = "VCI_AssignRxQueObj(" + N(board) + ", " + N(queue) + ", " + N(mode) + ", " + N(id) + ", " +
                       N(mask) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "VCI_AssignRxQueObj")) return Logged(call, TResult(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    TBoard* b = BoardOf(s, board);
    if (!b) return Logged(call, kParaErr);
    // Any controller of the board owning that receive queue is marked. The mode, id and mask are
    // only logged, so no filtering happens.
    for (TController& c : b->controllers)
        if (c.rxQueue == queue && queue != 0) {
            c.rxAssigned = true;
            return Logged(call, kOk);
        }
    return Logged(call, kQueErr);
}

VCI2_EXPORT TResult VCI_StartCan(std::uint16_t board, std::uint8_t can)
{
    std::string call = "VCI_StartCan(" + N(board) + ", " + N(can) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "VCI_StartCan")) return Logged(call, TResult(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    TController* c = ControllerOf(s, board, can);
    if (!c) return Logged(call, kParaErr);
    // A controller that was never initialised answers kErr rather than kParaErr.
    if (!c->initialised) return Logged(call, kErr);
    auto bus = simbus::CurrentBus();
    if (!bus) return Logged(call, kHwErr);
    // A new node: what passed while stopped is not seen.
    c->node = std::make_unique<simbus::TBusParticipant>(bus, c->bitRate);
    c->started = true;
    return Logged(call, kOk);
}

VCI2_EXPORT TResult VCI_ResetCan(std::uint16_t board, std::uint8_t can)
{
    std::string call = "VCI_ResetCan(" + N(board) + ", " + N(can) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "VCI_ResetCan")) return Logged(call, TResult(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    TController* c = ControllerOf(s, board, can);
    if (!c) return Logged(call, kParaErr);
    // Initialisation, mode, rate and queues are kept, so VCI_StartCan can follow at once. Bus-off
    // and injected objects are cleared.
    c->started = false;
    c->busOff = false;
    c->node.reset();
    c->injected.clear();
    return Logged(call, kOk);
}

VCI2_EXPORT TResult VCI_ResetBoard(std::uint16_t board)
{
    std::string call = "VCI_ResetBoard(" + N(board) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "VCI_ResetBoard")) return Logged(call, TResult(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    TBoard* b = BoardOf(s, board);
    if (!b) return Logged(call, kParaErr);
    // Every controller returns to its defaults, including its queue handles, but nextQueue is not
    // reset, so later queues get fresh numbers.
    for (TController& c : b->controllers) c = TController{};
    return Logged(call, kOk);
}

VCI2_EXPORT TResult VCI_ResetTimeStamp(std::uint16_t board)
{
    std::string call = "VCI_ResetTimeStamp(" + N(board) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "VCI_ResetTimeStamp")) return Logged(call, TResult(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    TBoard* b = BoardOf(s, board);
    if (!b) return Logged(call, kParaErr);
    // With no current bus nothing is preset, and the call still answers kOk.
    if (auto bus = simbus::CurrentBus()) bus->PresetAdapterTimeStamp(b->interface.key, 0);
    return Logged(call, kOk);
}

VCI2_EXPORT TResult VCI_ReadBufData(std::uint16_t board, std::uint16_t buffer, std::uint8_t*, std::uint8_t*)
{
    // Unsupported for any board.
    return Logged("VCI_ReadBufData(" + N(board) + ", " + N(buffer) + ")", kSuppErr);
}

VCI2_EXPORT TResult VCI_ReadQueStatus(std::uint16_t board, std::uint16_t queue)
{
    // Unsupported for any board.
    return Logged("VCI_ReadQueStatus(" + N(board) + ", " + N(queue) + ")", kSuppErr);
}

// 1 and one object when one was waiting; 0 when none.
VCI2_EXPORT TResult VCI_ReadQueObj(std::uint16_t board, std::uint16_t queue, std::uint16_t count, TCanObject* objects)
{
    std::string call = "VCI_ReadQueObj(" + N(board) + ", " + N(queue) + ", " + N(count) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "VCI_ReadQueObj")) return Logged(call, TResult(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    TBoard* b = BoardOf(s, board);
    // A count of at least 1 is required, but at most one object is ever written.
    if (!b || !objects || count == 0) return Logged(call, kParaErr);
    TController* c = nullptr;
    for (TController& k : b->controllers)
        if (k.rxQueue == queue && queue != 0) c = &k;
    if (!c) return Logged(call, kQueErr);
    // Injected objects come first, even when the controller is stopped, bus-off or unassigned.
    if (!c->injected.empty()) {
        *objects = c->injected.front();
        c->injected.pop_front();
        return Logged(call + " -> " + N(objects->id) + " " + Hex2(objects->info), 1);
    }
    // An empty read returns 0 without logging.
    if (!c->started || !c->rxAssigned || !c->node || !Present(*b)) return 0;
    simbus::TSimFrame f;
    std::int64_t at = 0;
    // Frames of the other identifier length, and every frame while bus-off, are consumed and
    // dropped until one fits. For a mode 0 controller, an extended frame followed by a standard
    // one returns the standard one.
    while (c->node->TryRead(f, &at)) {
        if (c->busOff || f.extended != (c->mode == 1)) continue;
        *objects = TCanObject{};
        // The time stamp is taken from the bus relative to this adapter, which VCI_ResetTimeStamp
        // presets.
        objects->timeStamp = c->node->Bus()->AdapterTimeStamp(b->interface.key, at);
        objects->id = f.id;
        // The data length fills the low nibble of info and leaves the other bits zero.
        objects->info = f.dlc;
        std::memcpy(objects->data, f.data, f.dlc);
        return Logged(call + " -> " + N(f.id) + " " + simbus::HexList(f.data, f.dlc), 1);
    }
    return 0;
}

VCI2_EXPORT TResult VCI_TransmitObj(std::uint16_t board, std::uint16_t queue, std::uint32_t id, std::uint8_t len,
                                    const std::uint8_t* data)
{
    // More than 8 bytes are refused before anything is read.
    std::string call = "VCI_TransmitObj(" + N(board) + ", " + N(queue) + ", " + N(id) + ", " + N(len) + ", " +
                       simbus::HexList(data, len <= 8 && data ? len : 0) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "VCI_TransmitObj")) return Logged(call, TResult(*forced));
    // These argument checks come after the forced-failure check but before the lock.
    if (len > 8 || (len > 0 && !data)) return Logged(call, kParaErr);
    TState& s = State();
    std::lock_guard lock(s.mutex);
    TBoard* b = BoardOf(s, board);
    if (!b) return Logged(call, kParaErr);
    TController* c = nullptr;
    for (TController& k : b->controllers)
        if (k.txQueue == queue && queue != 0) c = &k;
    if (!c) return Logged(call, kQueErr);
    // A controller that is not started answers kErr, which is checked before presence and bus-off.
    if (!c->started || !c->node) return Logged(call, kErr);
    if (!Present(*b)) return Logged(call, kHwErr);
    if (c->busOff) return Logged(call, kTxErr);
    simbus::TSimFrame f;
    f.extended = c->mode == 1;
    // The identifier is masked to 11 or 29 bits. In mode 0, 0x923 is sent as 0x123.
    f.id = id & (f.extended ? 0x1FFFFFFFu : 0x7FFu);
    f.dlc = len;
    if (len) std::memcpy(f.data, data, len);
    // A send whose result is not Ok answers kTxErr.
    if (c->node->Send(f) != simbus::TBusParticipant::TSendResult::Ok) return Logged(call, kTxErr);
    return Logged(call, kOk);
}

VCI2_EXPORT TResult VCI_ReadCanStatus(std::uint16_t board, std::uint8_t can, TCanStatus* status)
{
    std::string call = "VCI_ReadCanStatus(" + N(board) + ", " + N(can) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "VCI_ReadCanStatus")) return Logged(call, TResult(*forced));
    TState& s = State();
    std::lock_guard lock(s.mutex);
    TController* c = ControllerOf(s, board, can);
    if (!c || !status) return Logged(call, kParaErr);
    *status = TCanStatus{};
    // Only the bus-off bit is ever set in the status.
    if (c->busOff) status->status |= kStatusBusOff;
    return Logged(call + " -> " + Hex2(status->status), kOk);
}

// --- Test controls --------------------------------------------------------

VCI2_EXPORT bool SimVci2SetBusOff(const char* adapterKey, std::uint8_t can, bool on)
{
    if (!adapterKey) return false;
    TState& s = State();
    std::lock_guard lock(s.mutex);
    bool any = false;
    // Applies to every board prepared for that key. The result is false when no such board has the
    // controller.
    for (auto& [h, b] : s.boards)
        if (b.interface.key == adapterKey && can < b.controllers.size()) {
            b.controllers[can].busOff = on;
            any = true;
        }
    return any;
}

VCI2_EXPORT bool SimVci2InjectObject(const char* adapterKey, std::uint8_t can, const TCanObject* object)
{
    if (!adapterKey || !object) return false;
    TState& s = State();
    std::lock_guard lock(s.mutex);
    bool any = false;
    for (auto& [h, b] : s.boards)
        if (b.interface.key == adapterKey && can < b.controllers.size()) {
            // Each matching board gets its own copy of the object.
            b.controllers[can].injected.push_back(*object);
            any = true;
        }
    return any;
}
