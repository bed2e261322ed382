/*
 * Runs the simulated CAN bus that processes share through the mapped TShmHeader. TCanBus guards
 * the header's mutex and reads and writes the adapter table (presence, time stamps). CurrentBus
 * keeps one bus per process, opened lazily from the definition. A TBusParticipant sends by
 * reserving bus time under the mutex and writing a frame into a ring of kSlots slots, each stamped
 * with the time its last bit passes. It reads with its own cursor, checking each slot's sequence
 * number before and after copying. To sleep, PrepareWait must come before Wait, on the futex word
 * chosen by Listen.
 */
#include "platform/canbus/CanBus.h"

#include "platform/canbus/BusLayout.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>

namespace simbus {

std::int64_t NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Monotonic nanoseconds; slot times and busFreeAt compare on this clock across processes.
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

namespace {

// FUTEX_WAIT takes a relative timeout and returns at once when the word no longer equals expected.
// The result is ignored, so callers re-check whatever they wait for.
void FutexWait(std::atomic<std::uint32_t>* word, std::uint32_t expected, std::int64_t timeoutNs)
{
    timespec ts;
    ts.tv_sec = timeoutNs / 1'000'000'000;
    ts.tv_nsec = timeoutNs % 1'000'000'000;
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT, expected, &ts, nullptr, 0);
}

void FutexWakeAll(std::atomic<std::uint32_t>* word)
{
    // INT_MAX wakes every sleeper on the word.
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Changes the word, waking those who sleep on it; a word nobody sleeps on
// costs no call into the kernel.
void Wake(TShmWake& wake)
{
    // The word changes before waiters is read. PrepareWait counts itself as a waiter before
    // reading the word, so either the waiter count is seen here or the waiter already holds the
    // new word and its futex wait returns at once.
    wake.word.fetch_add(1);
    if (wake.waiters.load() > 0) FutexWakeAll(&wake.word);
}

void SleepUntil(std::int64_t deadlineNs)
{
    // The deadline is absolute, and clock_nanosleep returns its error rather than setting errno,
    // so a signal only restarts the same sleep.
    timespec ts;
    ts.tv_sec = deadlineNs / 1'000'000'000;
    ts.tv_nsec = deadlineNs % 1'000'000'000;
    // The wait for a frame's last bit is a fraction of a millisecond: the
    // thread's usual 50 us of timer slack would add a fifth to it. Put back
    // afterwards, since the thread is the caller's.
    const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    // 1000 ns is 1 us of slack; a thread that already has less is left alone.
    if (slack > 1000) prctl(PR_SET_TIMERSLACK, 1000, 0, 0, 0);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
    if (slack > 1000) prctl(PR_SET_TIMERSLACK, slack, 0, 0, 0);
}

void CopyKey(char (&dst)[kMaxAdapterKey + 1], const std::string& key)
{
    // Zero-filled first, so a key's unused bytes compare equal under memcmp; at most 47 characters
    // are copied and the last byte stays 0.
    std::memset(dst, 0, sizeof dst);
    std::memcpy(dst, key.data(), key.size() < sizeof dst - 1 ? key.size() : sizeof dst - 1);
}

} // namespace

TCanBus::~TCanBus()
{
    if (shm_) munmap(shm_, size_);
    if (fd_ >= 0) close(fd_); // lets go of the bus
}

void TCanBus::Lock()
{
    // EOWNERDEAD still returns with the mutex held by this thread; pthread_mutex_consistent makes
    // it usable again.
    int rc = pthread_mutex_lock(&shm_->mutex);
    if (rc == EOWNERDEAD) {
        // Its owner died while sending; the half-written slot carries no
        // frame number and is written again by the next sender.
        pthread_mutex_consistent(&shm_->mutex);
    }
}

void TCanBus::Unlock()
{
    pthread_mutex_unlock(&shm_->mutex);
}

void TCanBus::LockAndAbandon()
{
    // Returns with the mutex still held by this thread; nothing here releases it.
    Lock();
}

void TCanBus::LeaveAsIfFrom(const std::string& bootId, std::int64_t aheadNs)
{
    // An empty bootId leaves the header's boot id as it is.
    if (!bootId.empty()) {
        std::memset(shm_->bootId, 0, sizeof shm_->bootId);
        std::memcpy(shm_->bootId, bootId.data(), std::min(bootId.size(), sizeof shm_->bootId - 1));
    }
    Lock();
    // Moves the bus's free time and every adapter's stamp base aheadNs forward.
    shm_->busFreeAt = NowNs() + aheadNs;
    // adapterCount comes from shared memory, so it is also bounded by the table size.
    for (std::uint32_t i = 0; i < shm_->adapterCount && i < kAdapters; ++i)
        shm_->adapters[i].stampBaseNs.store(shm_->adapters[i].stampBaseNs.load() + aheadNs);
    Unlock();
}

int TCanBus::AdapterSlot(const std::string& key) const
{
    // A longer key than the slot holds names no adapter (the definition
    // refuses such keys), rather than one whose first characters it shares.
    if (key.size() > kMaxAdapterKey) return -1;
    char k[kMaxAdapterKey + 1];
    CopyKey(k, key);
    // The count is clamped to the table so a bad count cannot index past it.
    std::uint32_t n = shm_->adapterCount;
    if (n > kAdapters) n = kAdapters;
    for (std::uint32_t i = 0; i < n; ++i)
        if (std::memcmp(shm_->adapters[i].key, k, sizeof k) == 0) return static_cast<int>(i);
    return -1;
}

bool TCanBus::AdapterPresent(const std::string& key) const
{
    int i = AdapterSlot(key);
    return i >= 0 && shm_->adapters[i].present.load() != 0;
}

bool TCanBus::SetAdapterPresent(const std::string& key, bool present)
{
    int i = AdapterSlot(key);
    if (i < 0) return false;
    shm_->adapters[i].present.store(present ? 1 : 0);
    return true;
}

std::uint32_t TCanBus::AdapterTimeStamp(const std::string& key, std::int64_t atNs) const
{
    int i = AdapterSlot(key);
    if (i < 0) return 0;
    const TShmAdapter& a = shm_->adapters[i];
    // Microseconds since the preset, added to the preset value and wrapped to 32 bits: a preset of
    // 1000 read 2.5 ms later gives 3500. An atNs of 0 means now.
    std::int64_t us = ((atNs ? atNs : NowNs()) - a.stampBaseNs.load()) / 1000;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(us) + a.stampPreset.load());
}

bool TCanBus::PresetAdapterTimeStamp(const std::string& key, std::uint32_t value)
{
    int i = AdapterSlot(key);
    if (i < 0) return false;
    TShmAdapter& a = shm_->adapters[i];
    a.stampBaseNs.store(NowNs());
    a.stampPreset.store(value);
    return true;
}

std::uint64_t TCanBus::FrameCount() const
{
    // Frames placed since the bus was made, not the number still held in the ring.
    return shm_->nextSeq.load();
}

void TCanBus::WakeWaiters()
{
    // Wakes all 1025 words; a word without sleepers costs no kernel call.
    Wake(shm_->everyFrame);
    for (TShmWake& w : shm_->byKey) Wake(w);
}

// ---------------------------------------------------------------------------

namespace {
std::mutex gCurrentMutex;
std::shared_ptr<TCanBus> gCurrent;
std::string gOverride;
} // namespace

std::shared_ptr<TCanBus> CurrentBus(std::string* error)
{
    // Held across loading and opening, so threads that call first together open the bus once.
    std::lock_guard<std::mutex> lock(gCurrentMutex);
    if (gCurrent) return gCurrent;
    std::string path = gOverride.empty() ? DefinitionPath() : gOverride;
    TBusDefinition def;
    std::string why;
    // A failure leaves gCurrent empty, so the next call tries again; the reason goes out only when
    // error is given.
    if (def.Load(path, why)) gCurrent = TCanBus::Open(def, why);
    if (!gCurrent && error) *error = why;
    return gCurrent;
}

void UseDefinition(const std::string& path)
{
    std::lock_guard<std::mutex> lock(gCurrentMutex);
    gOverride = path;
    // Only the cached pointer is dropped: participants still holding the old bus keep it mapped.
    gCurrent.reset();
}

// ---------------------------------------------------------------------------

TBusParticipant::TBusParticipant(std::shared_ptr<TCanBus> bus, int bitRateKbit)
    : bus_(std::move(bus)), bitRate_(bitRateKbit)
{
    // The shared counter gives each participant a distinct number across processes. The cursor
    // starts at nextSeq, so only frames placed later are read.
    self_ = bus_->shm_->nextParticipant.fetch_add(1);
    cursor_ = bus_->shm_->nextSeq.load();
}

TBusParticipant::~TBusParticipant() = default;

void TBusParticipant::Listen(std::uint32_t id, bool extended, int firstByte)
{
    // Masked as Send masks slot.id, so the words match: standard id 0x18DA10F1 listens as 0x0F1. A
    // firstByte outside 0 to 255 listens to the whole identifier. The key only chooses which word
    // to sleep on; Peek still returns frames of every identifier.
    const std::uint32_t masked = id & (extended ? 0x1FFFFFFFu : 0x7FFu);
    listenKey_ = static_cast<int>(WakeKey(masked, extended, firstByte >= 0 && firstByte <= 255 ? firstByte : -1));
}

TShmWake& TBusParticipant::WakeOf() const
{
    return listenKey_ < 0 ? bus_->shm_->everyFrame : bus_->shm_->byKey[listenKey_];
}

TBusParticipant::TSendResult TBusParticipant::Send(const TSimFrame& frame, std::int64_t* doneAtNs)
{
    TShmHeader* shm = bus_->shm_;
    std::int64_t now = NowNs();
    bus_->Lock();
    // Frames follow one another: if the bus is busy until now + 0.3 ms, this frame starts then and
    // ends one frame time later. More than 200 ms of queued time is refused without placing
    // anything.
    std::int64_t start = shm->busFreeAt > now ? shm->busFreeAt : now;
    if (start - now > kMaxBacklogNs) {
        bus_->Unlock();
        return TSendResult::Backlog;
    }
    std::int64_t done = start + FrameTimeNs(frame, bitRate_);
    // Relaxed, since only senders holding the mutex change nextSeq.
    std::uint64_t seq = shm->nextSeq.load(std::memory_order_relaxed);
    TShmSlot& slot = shm->slots[seq % kSlots];
    // A seq of 0 marks the slot as being written; the release fence keeps that store ahead of the
    // data writes, so a reader's second look at seq sees the overwrite.
    slot.seq.store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    slot.doneAt = done;
    slot.sender = self_;
    slot.bitRate = static_cast<std::uint32_t>(bitRate_);
    slot.id = frame.id & (frame.extended ? 0x1FFFFFFFu : 0x7FFu);
    slot.extended = frame.extended ? 1 : 0;
    // dlc is capped at 8, while all 8 data bytes are always copied.
    slot.dlc = frame.dlc > 8 ? 8 : frame.dlc;
    std::memcpy(slot.data, frame.data, 8);
    // The slot is published before nextSeq, so a reader that sees the new nextSeq finds a complete
    // slot.
    slot.seq.store(seq + 1, std::memory_order_release);
    shm->busFreeAt = done;
    shm->nextSeq.store(seq + 1, std::memory_order_release);
    // Taken while locked, since the slot may be overwritten once the mutex is released.
    const std::uint32_t id = slot.id;
    bus_->Unlock();
    // Those who listen to every frame, to this identifier, and to this
    // identifier with this first byte (an address, for extended addressing).
    Wake(shm->everyFrame);
    Wake(shm->byKey[WakeKey(id, frame.extended)]);
    // The first-byte word is woken only when the frame has a first byte.
    if (frame.dlc > 0) Wake(shm->byKey[WakeKey(id, frame.extended, frame.data[0])]);
    if (doneAtNs) *doneAtNs = done;
    return TSendResult::Ok;
}

TBusParticipant::TPeek TBusParticipant::Peek(TSimFrame& frame, std::int64_t& atNs)
{
    TShmHeader* shm = bus_->shm_;
    for (;;) {
        std::uint64_t next = shm->nextSeq.load(std::memory_order_acquire);
        if (cursor_ >= next) return TPeek::Empty;
        // A reader more than kSlots behind loses the frames already overwritten: next 10000 and
        // cursor 1000 add 808 to lost_ and move the cursor to 1808.
        if (next - cursor_ > kSlots) {
            lost_ += next - kSlots - cursor_;
            cursor_ = next - kSlots;
        }
        TShmSlot& slot = shm->slots[cursor_ % kSlots];
        std::uint64_t s1 = slot.seq.load(std::memory_order_acquire);
        // A larger seq means a later lap overwrote the slot, and the next pass jumps ahead; a
        // smaller one, including 0, means the slot is still being written.
        if (s1 != cursor_ + 1) {
            if (s1 > cursor_ + 1) continue; // overwritten meanwhile: catch up
            return TPeek::Empty;            // being written
        }
        std::int64_t done = slot.doneAt;
        std::uint32_t sender = slot.sender, rate = slot.bitRate, id = slot.id;
        std::uint8_t ext = slot.extended, dlc = slot.dlc;
        std::uint8_t data[8];
        std::memcpy(data, slot.data, 8);
        std::atomic_thread_fence(std::memory_order_acquire);
        // If seq changed during the copy, a sender overwrote the slot; the copy is dropped and the
        // slot looked at again.
        if (slot.seq.load(std::memory_order_relaxed) != s1) continue;
        // A frame this node never sees is passed over at once: waiting for
        // its last bit would wake a sender once more for each of its frames.
        if ((sender == self_ && !echo_) || rate != static_cast<std::uint32_t>(bitRate_)) {
            ++cursor_;
            continue;
        }
        // The cursor stays on the frame, and atNs tells the caller when its last bit passes.
        if (done > NowNs()) {
            atNs = done;
            return TPeek::NotYet;
        }
        ++cursor_;
        frame.id = id;
        frame.extended = ext != 0;
        frame.dlc = dlc;
        std::memcpy(frame.data, data, 8);
        atNs = done;
        return TPeek::Frame;
    }
}

bool TBusParticipant::TryRead(TSimFrame& frame, std::int64_t* atNs)
{
    std::int64_t at = 0;
    if (Peek(frame, at) != TPeek::Frame) return false;
    if (atNs) *atNs = at;
    return true;
}

void TBusParticipant::WaitUntil(std::int64_t deadlineNs)
{
    Wait(PrepareWait(), deadlineNs);
}

TBusParticipant::TWaitTicket TBusParticipant::PrepareWait()
{
    // The waiter is counted before the word is read, which pairs with the order in Wake. The Peek
    // only looks: cursor and lost count are put back, so nothing is consumed.
    TShmHeader* shm = bus_->shm_;
    TShmWake& wake = WakeOf();
    wake.waiters.fetch_add(1);
    TWaitTicket ticket;
    // Taken before looking: a frame sent after the look changes the word, so
    // the futex wait below returns at once.
    ticket.word = wake.word.load();
    ticket.nextSeq = shm->nextSeq.load(std::memory_order_acquire);
    TSimFrame f;
    std::int64_t at = 0;
    std::uint64_t keep = cursor_, lost = lost_;
    TPeek p = Peek(f, at);
    cursor_ = keep; // only looking
    lost_ = lost;
    ticket.pending = p == TPeek::Frame;
    if (p == TPeek::NotYet) ticket.passesAtNs = at;
    return ticket;
}

void TBusParticipant::Wait(const TWaitTicket& ticket, std::int64_t deadlineNs)
{
    TShmWake& wake = WakeOf();
    std::int64_t now = NowNs();
    // A frame already readable means no sleep. A frame still on the wire means sleeping until it
    // passes or the deadline. Otherwise the wait is on the word. Every path ends by dropping the
    // waiter count that PrepareWait added, so each PrepareWait needs its Wait.
    if (!ticket.pending && ticket.passesAtNs != 0)
        SleepUntil(ticket.passesAtNs < deadlineNs ? ticket.passesAtNs : deadlineNs);
    else if (!ticket.pending && deadlineNs > now) {
        FutexWait(&wake.word, ticket.word, deadlineNs - now);
        // The wake-up comes as the frame goes on the wire; it is readable
        // only once its last bit has passed, so the wait goes on until then.
        const std::int64_t passes = PassesAt(ticket.nextSeq);
        if (passes > NowNs())
            SleepUntil(passes < deadlineNs ? passes : deadlineNs);
    }
    wake.waiters.fetch_sub(1);
}

std::int64_t TBusParticipant::PassesAt(std::uint64_t seq) const
{
    TShmHeader* shm = bus_->shm_;
    // 0 means there is nothing to wait for: the frame is not placed yet, is overwritten, or
    // changed during the read.
    if (shm->nextSeq.load(std::memory_order_acquire) <= seq)
        return 0;
    TShmSlot& slot = shm->slots[seq % kSlots];
    const std::uint64_t s1 = slot.seq.load(std::memory_order_acquire);
    if (s1 != seq + 1)
        return 0; // already overwritten: long past
    const std::int64_t done = slot.doneAt;
    std::atomic_thread_fence(std::memory_order_acquire);
    return slot.seq.load(std::memory_order_relaxed) == s1 ? done : 0;
}

bool TBusParticipant::Read(TSimFrame& frame, int timeoutMs, std::int64_t* atNs)
{
    // A negative timeout never ends, yet the wait below wakes each second to look again; 20 ms
    // gives a deadline of now plus 20,000,000 ns.
    std::int64_t deadline = timeoutMs < 0 ? INT64_MAX : NowNs() + std::int64_t(timeoutMs) * 1'000'000;
    for (;;) {
        if (TryRead(frame, atNs)) return true;
        std::int64_t now = NowNs();
        if (now >= deadline) return false;
        WaitUntil(timeoutMs < 0 ? now + 1'000'000'000 : deadline);
    }
}

void TBusParticipant::Skip()
{
    // Drops every frame placed so far, including those still on the wire; lost_ is left unchanged.
    cursor_ = bus_->shm_->nextSeq.load();
}

} // namespace simbus
