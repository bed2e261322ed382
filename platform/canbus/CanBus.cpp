#include "platform/canbus/CanBus.h"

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
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>

namespace simbus {

namespace {
constexpr std::uint64_t kMagic = 0x3153554254534B00ull; // layout tag
constexpr std::uint32_t kLayout = 1;
constexpr std::uint32_t kSlots = 8192;
constexpr std::uint32_t kAdapters = kMaxAdapters;
constexpr std::int64_t kMaxBacklogNs = 200'000'000;
} // namespace

struct TShmSlot {
    std::atomic<std::uint64_t> seq; // frame number + 1 once written, 0 while written
    std::int64_t doneAt;
    std::uint32_t sender;
    std::uint32_t bitRate;
    std::uint32_t id;
    std::uint8_t extended;
    std::uint8_t dlc;
    std::uint8_t pad[2];
    std::uint8_t data[8];
};

struct TShmAdapter {
    char key[kMaxAdapterKey + 1];
    std::atomic<std::uint32_t> present;
    std::atomic<std::uint32_t> stampPreset;
    std::atomic<std::int64_t> stampBaseNs;
};

struct TShmHeader {
    std::uint64_t magic;
    std::uint32_t layout;
    std::uint32_t slotCount;
    pthread_mutex_t mutex;
    std::int64_t busFreeAt;                // guarded by the mutex
    std::atomic<std::uint64_t> nextSeq;    // frames placed so far
    std::atomic<std::uint32_t> wakeWord;   // changes with every frame
    std::atomic<std::uint32_t> waiters;
    std::atomic<std::uint32_t> nextParticipant;
    std::uint32_t adapterCount;            // guarded by the mutex
    TShmAdapter adapters[kAdapters];
    TShmSlot slots[kSlots];
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

std::int64_t NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

namespace {

void FutexWait(std::atomic<std::uint32_t>* word, std::uint32_t expected, std::int64_t timeoutNs)
{
    timespec ts;
    ts.tv_sec = timeoutNs / 1'000'000'000;
    ts.tv_nsec = timeoutNs % 1'000'000'000;
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT, expected, &ts, nullptr, 0);
}

void FutexWakeAll(std::atomic<std::uint32_t>* word)
{
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void SleepUntil(std::int64_t deadlineNs)
{
    timespec ts;
    ts.tv_sec = deadlineNs / 1'000'000'000;
    ts.tv_nsec = deadlineNs % 1'000'000'000;
    // The wait for a frame's last bit is a fraction of a millisecond: the
    // thread's usual 50 us of timer slack would add a fifth to it. Put back
    // afterwards, since the thread is the caller's.
    const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    if (slack > 1000) prctl(PR_SET_TIMERSLACK, 1000, 0, 0, 0);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
    if (slack > 1000) prctl(PR_SET_TIMERSLACK, slack, 0, 0, 0);
}

void CopyKey(char (&dst)[kMaxAdapterKey + 1], const std::string& key)
{
    std::memset(dst, 0, sizeof dst);
    std::memcpy(dst, key.data(), key.size() < sizeof dst - 1 ? key.size() : sizeof dst - 1);
}

} // namespace

std::shared_ptr<TCanBus> TCanBus::Open(const TBusDefinition& definition, std::string& error)
{
    if (mkdir(definition.folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "Cannot create bus folder " + definition.folder + ": " + std::strerror(errno);
        return nullptr;
    }
    std::string file = definition.folder + "/bus.shm";
    int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "Cannot open bus file " + file + ": " + std::strerror(errno);
        return nullptr;
    }
    // Whoever comes first initialises the mapping; the others wait on the file lock.
    flock(fd, LOCK_EX);
    std::size_t size = sizeof(TShmHeader);
    struct stat st {};
    fstat(fd, &st);
    if (static_cast<std::size_t>(st.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0) {
        error = "Cannot size bus file " + file + ": " + std::strerror(errno);
        flock(fd, LOCK_UN);
        close(fd);
        return nullptr;
    }
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        error = "Cannot map bus file " + file + ": " + std::strerror(errno);
        flock(fd, LOCK_UN);
        close(fd);
        return nullptr;
    }
    auto* shm = static_cast<TShmHeader*>(p);
    if (shm->magic != kMagic || shm->layout != kLayout || shm->slotCount != kSlots) {
        std::memset(static_cast<void*>(shm), 0, size);
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        pthread_mutex_init(&shm->mutex, &attr);
        pthread_mutexattr_destroy(&attr);
        shm->slotCount = kSlots;
        shm->layout = kLayout;
        shm->nextParticipant.store(1);
        shm->magic = kMagic;
    }
    auto bus = std::shared_ptr<TCanBus>(new TCanBus);
    bus->definition_ = definition;
    bus->shm_ = shm;
    bus->size_ = size;
    // Adapters of this definition that the shared table does not know yet.
    // Another definition may have filled the table of a bus folder they share.
    bus->Lock();
    std::int64_t now = NowNs();
    for (const auto& a : definition.adapters) {
        if (bus->AdapterSlot(a.key) >= 0) continue;
        if (shm->adapterCount >= kAdapters || a.key.size() > kMaxAdapterKey) {
            bus->Unlock();
            flock(fd, LOCK_UN);
            close(fd);
            error = a.key.size() > kMaxAdapterKey
                        ? "Adapter name " + a.key + " is longer than " + std::to_string(kMaxAdapterKey) + " characters."
                        : "The bus in " + definition.folder + " holds " + std::to_string(kAdapters) +
                              " adapters already: adapter " + a.key + " of " + definition.path + " does not fit.";
            return nullptr; // unmaps
        }
        TShmAdapter& s = shm->adapters[shm->adapterCount];
        CopyKey(s.key, a.key);
        s.present.store(a.present ? 1 : 0);
        s.stampPreset.store(0);
        s.stampBaseNs.store(now);
        ++shm->adapterCount;
    }
    bus->Unlock();
    flock(fd, LOCK_UN);
    close(fd);
    return bus;
}

TCanBus::~TCanBus()
{
    if (shm_) munmap(shm_, size_);
}

void TCanBus::Lock()
{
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
    Lock();
}

int TCanBus::AdapterSlot(const std::string& key) const
{
    // A longer key than the slot holds names no adapter (the definition
    // refuses such keys), rather than one whose first characters it shares.
    if (key.size() > kMaxAdapterKey) return -1;
    char k[kMaxAdapterKey + 1];
    CopyKey(k, key);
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
    return shm_->nextSeq.load();
}

void TCanBus::WakeWaiters()
{
    shm_->wakeWord.fetch_add(1);
    FutexWakeAll(&shm_->wakeWord);
}

// ---------------------------------------------------------------------------

namespace {
std::mutex gCurrentMutex;
std::shared_ptr<TCanBus> gCurrent;
std::string gOverride;
} // namespace

std::shared_ptr<TCanBus> CurrentBus(std::string* error)
{
    std::lock_guard<std::mutex> lock(gCurrentMutex);
    if (gCurrent) return gCurrent;
    std::string path = gOverride.empty() ? DefinitionPath() : gOverride;
    TBusDefinition def;
    std::string why;
    if (def.Load(path, why)) gCurrent = TCanBus::Open(def, why);
    if (!gCurrent && error) *error = why;
    return gCurrent;
}

void UseDefinition(const std::string& path)
{
    std::lock_guard<std::mutex> lock(gCurrentMutex);
    gOverride = path;
    gCurrent.reset();
}

// ---------------------------------------------------------------------------

TBusParticipant::TBusParticipant(std::shared_ptr<TCanBus> bus, int bitRateKbit)
    : bus_(std::move(bus)), bitRate_(bitRateKbit)
{
    self_ = bus_->shm_->nextParticipant.fetch_add(1);
    cursor_ = bus_->shm_->nextSeq.load();
}

TBusParticipant::~TBusParticipant() = default;

TBusParticipant::TSendResult TBusParticipant::Send(const TSimFrame& frame, std::int64_t* doneAtNs)
{
    TShmHeader* shm = bus_->shm_;
    std::int64_t now = NowNs();
    bus_->Lock();
    std::int64_t start = shm->busFreeAt > now ? shm->busFreeAt : now;
    if (start - now > kMaxBacklogNs) {
        bus_->Unlock();
        return TSendResult::Backlog;
    }
    std::int64_t done = start + FrameTimeNs(frame, bitRate_);
    std::uint64_t seq = shm->nextSeq.load(std::memory_order_relaxed);
    TShmSlot& slot = shm->slots[seq % kSlots];
    slot.seq.store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    slot.doneAt = done;
    slot.sender = self_;
    slot.bitRate = static_cast<std::uint32_t>(bitRate_);
    slot.id = frame.id & (frame.extended ? 0x1FFFFFFFu : 0x7FFu);
    slot.extended = frame.extended ? 1 : 0;
    slot.dlc = frame.dlc > 8 ? 8 : frame.dlc;
    std::memcpy(slot.data, frame.data, 8);
    slot.seq.store(seq + 1, std::memory_order_release);
    shm->busFreeAt = done;
    shm->nextSeq.store(seq + 1, std::memory_order_release);
    bus_->Unlock();
    shm->wakeWord.fetch_add(1);
    if (shm->waiters.load() > 0) FutexWakeAll(&shm->wakeWord);
    if (doneAtNs) *doneAtNs = done;
    return TSendResult::Ok;
}

TBusParticipant::TPeek TBusParticipant::Peek(TSimFrame& frame, std::int64_t& atNs)
{
    TShmHeader* shm = bus_->shm_;
    for (;;) {
        std::uint64_t next = shm->nextSeq.load(std::memory_order_acquire);
        if (cursor_ >= next) return TPeek::Empty;
        if (next - cursor_ > kSlots) {
            lost_ += next - kSlots - cursor_;
            cursor_ = next - kSlots;
        }
        TShmSlot& slot = shm->slots[cursor_ % kSlots];
        std::uint64_t s1 = slot.seq.load(std::memory_order_acquire);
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
        if (slot.seq.load(std::memory_order_relaxed) != s1) continue;
        if (done > NowNs()) {
            atNs = done;
            return TPeek::NotYet;
        }
        ++cursor_;
        if ((sender == self_ && !echo_) || rate != static_cast<std::uint32_t>(bitRate_)) continue;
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
    TShmHeader* shm = bus_->shm_;
    shm->waiters.fetch_add(1);
    TWaitTicket ticket;
    // Taken before looking: a frame sent after the look changes the word, so
    // the futex wait below returns at once.
    ticket.word = shm->wakeWord.load();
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
    TShmHeader* shm = bus_->shm_;
    std::int64_t now = NowNs();
    if (!ticket.pending && ticket.passesAtNs != 0)
        SleepUntil(ticket.passesAtNs < deadlineNs ? ticket.passesAtNs : deadlineNs);
    else if (!ticket.pending && deadlineNs > now) {
        FutexWait(&shm->wakeWord, ticket.word, deadlineNs - now);
        // The wake-up comes as the frame goes on the wire; it is readable
        // only once its last bit has passed, so the wait goes on until then.
        const std::int64_t passes = PassesAt(ticket.nextSeq);
        if (passes > NowNs())
            SleepUntil(passes < deadlineNs ? passes : deadlineNs);
    }
    shm->waiters.fetch_sub(1);
}

std::int64_t TBusParticipant::PassesAt(std::uint64_t seq) const
{
    TShmHeader* shm = bus_->shm_;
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
    cursor_ = bus_->shm_->nextSeq.load();
}

} // namespace simbus
