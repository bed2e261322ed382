// The simulated CAN bus: a ring of frames in a shared, file-backed memory
// mapping ("bus.shm" in the bus folder) that every process on the machine
// attached to the same folder reads and writes.
//
// Sending takes a process-shared robust mutex only long enough to place the
// frame in the ring, so a participant that dies, even while sending, never
// blocks the others. Each frame occupies the bus for its length in bits at its
// sender's bit rate; it becomes visible to the other participants when its last
// bit has passed. Readers keep their own position and never block a sender;
// a reader that falls more than the ring's size behind loses the oldest frames.
// Only participants at the sender's bit rate see a frame. A participant that
// listens to one identifier sleeps through the frames of others.
//
// The shared state holds times of the machine's monotonic clock, which
// begins again at every boot, and the adapters of the definition it was made
// from: each process that opens the bus holds the file (a shared lock), and
// a state that no longer fits is made afresh once nobody holds it.
#pragma once

#include "platform/canbus/BusDefinition.h"
#include "platform/canbus/CanFrame.h"

#include <cstdint>
#include <memory>
#include <string>

namespace simbus {

struct TShmHeader;
struct TShmWake;

// Monotonic clock shared by all processes of the machine, in nanoseconds.
std::int64_t NowNs();

class TCanBus {
public:
    // Maps the bus of a definition and holds it until the object goes. The
    // shared state is valid for the boot of the machine and the adapters of
    // the definition it was made from; one made on another boot, keeping
    // times ahead of this clock or made from another version of the file is
    // made afresh when nobody else holds the bus, and refused, naming the
    // process that holds it, otherwise. Only the bus's own file is opened:
    // never through a link, never another user's or a file of other data.
    static std::shared_ptr<TCanBus> Open(const TBusDefinition& definition, std::string& error);
    ~TCanBus();
    TCanBus(const TCanBus&) = delete;
    TCanBus& operator=(const TCanBus&) = delete;

    const TBusDefinition& Definition() const { return definition_; }

    // Adapter state shared between processes, by adapter key; unknown keys
    // answer false / 0.
    bool AdapterPresent(const std::string& key) const;
    bool SetAdapterPresent(const std::string& key, bool present);
    // The adapter's free-running 32-bit time stamp in microseconds, now or
    // at the given time of the shared clock.
    std::uint32_t AdapterTimeStamp(const std::string& key, std::int64_t atNs = 0) const;
    // Sets the counter's current value (tests put it close to 2^32).
    bool PresetAdapterTimeStamp(const std::string& key, std::uint32_t value);

    // Frames ever placed on this bus (for tools and tests).
    std::uint64_t FrameCount() const;

    // Ends the waits of every participant waiting for a frame, in every
    // process (they look again and wait on), so that a thread told to stop
    // sees it at once.
    void WakeWaiters();

    // Takes the bus lock and leaves it held, as a participant that dies in
    // the middle of a send would (tests of the recovery, in a child process).
    void LockAndAbandon();

    // Leaves the shared state as a process of another boot or another clock
    // would have left it: made on the boot `bootId` (when not empty), its
    // times `aheadNs` ahead of this clock (tests of the recovery).
    void LeaveAsIfFrom(const std::string& bootId, std::int64_t aheadNs);

private:
    friend class TBusParticipant;
    TCanBus() = default;
    int AdapterSlot(const std::string& key) const;
    void Lock();
    void Unlock();

    TBusDefinition definition_;
    TShmHeader* shm_ = nullptr;
    std::size_t size_ = 0;
    int fd_ = -1; // the bus file, with its shared lock: the bus is held
};

// The bus as the definition file in use names it (see DefinitionPath), shared
// by everything in the process; null with a reason when it cannot be opened.
std::shared_ptr<TCanBus> CurrentBus(std::string* error = nullptr);
// Switches the process to another definition file (tests); an empty path goes
// back to the environment's choice. Participants already made keep their bus.
void UseDefinition(const std::string& path);

// One node on the bus: a sender with its own read position.
class TBusParticipant {
public:
    TBusParticipant(std::shared_ptr<TCanBus> bus, int bitRateKbit);
    ~TBusParticipant();
    TBusParticipant(const TBusParticipant&) = delete;
    TBusParticipant& operator=(const TBusParticipant&) = delete;

    enum class TSendResult { Ok, Backlog };
    // Places the frame on the bus behind those already queued; Backlog when
    // the bus is booked more than 200 ms ahead (a full transmit queue).
    // doneAtNs receives the time the frame's last bit has passed.
    TSendResult Send(const TSimFrame& frame, std::int64_t* doneAtNs = nullptr);

    // The next frame from another participant at this bit rate whose bus
    // time has passed; false when there is none yet. atNs receives the time
    // its last bit passed.
    bool TryRead(TSimFrame& frame, std::int64_t* atNs = nullptr);
    // As TryRead, waiting up to timeoutMs (negative: without end).
    bool Read(TSimFrame& frame, int timeoutMs, std::int64_t* atNs = nullptr);
    // Waits until a frame may be readable or deadlineNs has come; used by
    // loops that also run timers.
    void WaitUntil(std::int64_t deadlineNs);

    // WaitUntil in two steps, for a caller that guards this participant with
    // a lock of its own that it must not hold while waiting: PrepareWait
    // under that lock, then Wait after letting it go. A frame sent in between
    // still ends the wait. Every PrepareWait is followed by one Wait.
    struct TWaitTicket {
        std::uint32_t word = 0;
        std::uint64_t nextSeq = 0;   // the number the next frame sent will get
        bool pending = false;     // a frame is readable already
        std::int64_t passesAtNs = 0; // else when the next one has passed, or 0
    };
    TWaitTicket PrepareWait();
    void Wait(const TWaitTicket& ticket, std::int64_t deadlineNs);

    // Waits end only for frames of this identifier and, with a firstByte of
    // 0 to 255, whose first data byte is that one (an address of extended
    // addressing): a node that answers only such frames sleeps through the
    // rest of the traffic. Reading still gives every frame. By default every
    // frame ends a wait.
    void Listen(std::uint32_t id, bool extended, int firstByte = -1);

    // Frames sent by this participant come back to it as well (echo).
    void SetEcho(bool on) { echo_ = on; }
    // Forget every frame not read yet.
    void Skip();

    int BitRateKbit() const { return bitRate_; }
    std::uint64_t LostFrames() const { return lost_; }
    const std::shared_ptr<TCanBus>& Bus() const { return bus_; }

private:
    // When frame number seq has passed the wire; 0 when it was not sent yet
    // or is long gone.
    std::int64_t PassesAt(std::uint64_t seq) const;
    enum class TPeek { Frame, NotYet, Empty };
    TPeek Peek(TSimFrame& frame, std::int64_t& atNs);
    TShmWake& WakeOf() const;

    std::shared_ptr<TCanBus> bus_;
    int bitRate_;
    std::uint32_t self_;
    std::uint64_t cursor_;
    std::uint64_t lost_ = 0;
    bool echo_ = false;
    int listenKey_ = -1; // every frame
};

} // namespace simbus
