/*
 * Runs each simulated module on a thread of its own, which takes frames from its bus node into
 * OnFrame, calls OnTimer once NextTimerNs is due, and otherwise sleeps on the bus until a frame,
 * that time or a stop. TKwpModule puts together requests sent as single, first and consecutive
 * frames behind an address byte, answers them from scripted answers or its own service table, and
 * sends long answers in pieces as the tester's flow control allows. TCanModule answers raw frames
 * by prefix and sends periodic frames from its timer. Every loop that waits or retries checks
 * stop_, so RequestStop, a bus wake-up and Join end a module in that order.
 */
#include "platform/ecusim/SimModule.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

namespace ecusim {

namespace {
// Each module thread reserves this much; two thousand modules take about 1000 MiB of address
// space.
constexpr std::size_t kThreadStackBytes = 512 * 1024;
} // namespace

// inject_ and node_ read def_ after it is moved in, so def_ must be declared before them; startNs_
// is the zero point of LiveValue's curve, and a bit rate of 0 takes the bus's.
TSimModule::TSimModule(TModuleDefinition definition, std::shared_ptr<simbus::TCanBus> bus)
    : def_(std::move(definition)),
      inject_(def_.inject),
      startNs_(simbus::NowNs()),
      node_(bus, def_.bitRateKbit > 0 ? def_.bitRateKbit : bus->Definition().bitRateKbit)
{
    // A module takes only the frames of its own identifier and, with
    // extended addressing, of its own address: the rest of the traffic need
    // not wake it (256 modules would otherwise all wake for every frame).
    if (def_.kwp)
        node_.Listen(def_.rxId, def_.extended, def_.address);
    else
        node_.Listen(def_.rxId, def_.extended);
}

TSimModule::~TSimModule()
{
    // Joins the thread here, so it never runs on after the object is gone.
    Stop();
}

bool TSimModule::Start(std::string* error)
{
    // A second Start while running does nothing; stop_ is cleared so a module stopped before can
    // run again.
    if (running_) return true;
    stop_ = false;
    node_.Skip();
    // A small stack: the thread's calls are shallow, and a file of a few
    // thousand modules must not take gigabytes of address space.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kThreadStackBytes);
    // The lambda captures nothing, so it converts to the plain function pointer pthread_create
    // takes, and this comes back as its argument.
    const int rc = pthread_create(
        &thread_, &attr,
        [](void* self) -> void* {
            static_cast<TSimModule*>(self)->Run();
            return nullptr;
        },
        this);
    // The attributes are only read while the thread is made, so they go in either outcome.
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // pthread_create gives its error as the return value rather than in errno, so rc goes to
        // strerror.
        if (error) *error = "Cannot start module " + def_.name + ": " + std::strerror(rc);
        return false;
    }
    // Set only on success, so Join never waits on a thread that was never made.
    running_ = true;
    return true;
}

void TSimModule::RequestStop()
{
    {
        // stop_ is set under the mutex Pause waits with, so a Pause between its check and its wait
        // cannot miss the notify.
        std::lock_guard<std::mutex> lock(pauseMutex_);
        stop_ = true;
    }
    pauseEnd_.notify_all();
}

void TSimModule::Stop()
{
    RequestStop();
    // RequestStop runs even when not running, so the flag is set either way; the bus wake-up makes
    // a WaitForFrame return.
    if (!running_) return;
    node_.Bus()->WakeWaiters();
    Join();
}

void TSimModule::Join()
{
    // running_ cleared after the join makes a second Join or Stop do nothing.
    if (!running_) return;
    pthread_join(thread_, nullptr);
    running_ = false;
}

void TSimModule::Pause(int ms)
{
    // Zero or negative delays return without taking the lock; a stop ends any pause early, so long
    // pending delays do not hold up shutdown.
    if (ms <= 0) return;
    std::unique_lock<std::mutex> lock(pauseMutex_);
    pauseEnd_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
}

void TSimModule::WaitForFrame(std::int64_t deadlineNs)
{
    // The look at stop_ comes after the ticket: a stop that wakes the bus's
    // waiters after it changes the ticket's word, so the wait returns at
    // once; a stop before it is seen here.
    const simbus::TBusParticipant::TWaitTicket ticket = node_.PrepareWait();
    node_.Wait(ticket, stop_ ? 0 : deadlineNs);
}

void TSimModule::OnTimer(std::int64_t) {}

std::int64_t TSimModule::NextTimerNs() const
{
    // No timer: INT64_MAX is never reached, so Run never calls OnTimer for a module that does not
    // override this.
    return INT64_MAX;
}

void TSimModule::Run()
{
    // Each turn takes one waiting frame before looking at the timer, so a steady stream of frames
    // delays periodic frames.
    while (!stop_) {
        simbus::TSimFrame f;
        if (node_.TryRead(f)) {
            OnFrame(f);
            continue;
        }
        std::int64_t now = simbus::NowNs();
        std::int64_t timer = NextTimerNs();
        if (timer <= now) {
            OnTimer(now);
            continue;
        }
        // No time-out of its own: the wait ends with a frame, the next
        // periodic frame or a stop (the hour only bounds the futex's wait).
        WaitForFrame(std::min(timer, now + 3'600'000'000'000));
    }
}

// The frame is offered again every 5 ms until the node takes it or a stop comes; meanwhile the
// thread reads nothing.
void TSimModule::SendFrame(const simbus::TSimFrame& frame)
{
    while (!stop_ && node_.Send(frame) != simbus::TBusParticipant::TSendResult::Ok) Pause(5);
}

bool TSimModule::ReadFrame(simbus::TSimFrame& frame, int timeoutMs)
{
    // A timeout of 1000 ms gives a deadline 1 000 000 000 ns on; false on that deadline or on a
    // stop, and any frame read here is consumed.
    std::int64_t deadline = simbus::NowNs() + std::int64_t(timeoutMs) * 1'000'000;
    while (!stop_) {
        if (node_.TryRead(frame)) return true;
        std::int64_t now = simbus::NowNs();
        if (now >= deadline) return false;
        WaitForFrame(deadline);
    }
    return false;
}

// ---------------------------------------------------------------------------
// KWP2000 on CAN, extended addressing: byte 0 of every frame is an address.

simbus::TSimFrame TKwpModule::Frame(std::uint8_t address) const
{
    // Every frame is 8 bytes long with the address in byte 0; callers fill bytes 1 to 7.
    simbus::TSimFrame f;
    f.id = def_.txId;
    f.extended = def_.extended;
    f.dlc = 8;
    f.data[0] = address;
    return f;
}

void TKwpModule::SendFlowControl(std::uint8_t status)
{
    simbus::TSimFrame f = Frame(def_.tester);
    // Status 0 lets the tester go on, 1 tells it to wait; block size and separation come from the
    // definition, cast to a byte each.
    f.data[1] = static_cast<std::uint8_t>(0x30 | status);
    f.data[2] = static_cast<std::uint8_t>(def_.blockSize);
    f.data[3] = static_cast<std::uint8_t>(def_.separationMs);
    SendFrame(f);
}

void TKwpModule::OnFrame(const simbus::TSimFrame& frame)
{
    HandleFrame(frame);
    // A request that came in while an answer waited for flow control is handled after it, and
    // again if that one defers another.
    while (deferred_) {
        simbus::TSimFrame next = *deferred_;
        deferred_.reset();
        HandleFrame(next);
    }
}

void TKwpModule::HandleFrame(const simbus::TSimFrame& f)
{
    // dlc of at least 2 is needed because byte 1 decides the frame type.
    if (f.id != def_.rxId || f.extended != def_.extended || f.dlc < 2 || f.data[0] != def_.address) return;
    switch (f.data[1] >> 4) {
    case 0: { // single frame
        int n = f.data[1] & 0x0F;
        // Byte 0 is the address and byte 1 the type and length, so at most 6 bytes fit, and no
        // more than the frame holds: a dlc of 5 allows 3. A single frame drops any long request
        // under way.
        if (n == 0 || n > 6 || n > f.dlc - 2) return;
        receiving_ = false;
        Respond(TBytes(f.data + 2, f.data + 2 + n));
        return;
    }
    case 1: { // first frame of a long request
        if (f.dlc < 8) return;
        // 12-bit length from the low nibble of byte 1 and byte 2: 0x10 0x14 announce 20 bytes.
        // Shorter than 7 would fit a single frame; the first frame brings 5 bytes.
        std::size_t length = (std::size_t(f.data[1] & 0x0F) << 8) | f.data[2];
        if (length < 7) return;
        rx_.assign(f.data + 3, f.data + 8);
        rxLength_ = length;
        rxSequence_ = 0;
        rxBlock_ = 0;
        receiving_ = true;
        TInject inject = inject_;
        // Silent sends no flow control, so the tester times out; Wait sends the wait status and
        // stops taking consecutive frames, so the request is never finished.
        if (inject == TInject::Silent) {
            receiving_ = false;
        } else if (inject == TInject::Wait) {
            receiving_ = false;
            SendFlowControl(1);
        } else {
            SendFlowControl(0);
        }
        return;
    }
    case 2: { // consecutive frame
        if (!receiving_) return;
        // Numbers run 1 to 15 and wrap to 0; the first consecutive frame must carry 1.
        std::uint8_t expected = static_cast<std::uint8_t>((rxSequence_ + 1) & 0x0F);
        if ((f.data[1] & 0x0F) != expected) {
            receiving_ = false; // the request is dropped
            return;
        }
        rxSequence_ = expected;
        // For 20 bytes: 5 in the first frame, then 6, 6 and 3, the last capped by what is still
        // missing.
        std::size_t n = std::min<std::size_t>({rxLength_ - rx_.size(), 6, std::size_t(f.dlc - 2)});
        rx_.insert(rx_.end(), f.data + 2, f.data + 2 + n);
        if (rx_.size() >= rxLength_) {
            receiving_ = false;
            Respond(rx_);
        } else if (def_.blockSize > 0 && ++rxBlock_ == def_.blockSize) {
            rxBlock_ = 0;
            SendFlowControl(0);
        }
        return;
    }
    default:
        return; // flow control while not sending, or no frame type
    }
}

void TKwpModule::Respond(const TBytes& request)
{
    // Counted before any injection, so silent modules still count requests.
    ++requests_;
    int pending = def_.pending;
    TInject inject = inject_;
    TBytes answer = Answer(request, pending, inject);
    if (inject == TInject::Silent || answer.empty()) return;
    // Requests reaching here always hold a byte: a single frame carries 1 to 6, a long one at
    // least 7.
    std::uint8_t pendingService = request[0];
    // The first scripted answer with an equal request is the same one Answer took, so its
    // PENDING-SERVICE belongs to the answer sent.
    for (const TScriptedAnswer& a : def_.answers)
        if (a.request == request) {
            if (a.pendingService >= 0) pendingService = static_cast<std::uint8_t>(a.pendingService);
            break;
        }
    for (int i = 0; i < pending && !Stopping(); ++i) {
        // Each "response pending" is followed by pendingDelayMs; only the wrong-address injection
        // reaches these, the others touch the final answer alone.
        SendMessage({0x7F, pendingService, 0x78}, inject == TInject::WrongAddress ? inject : TInject::None);
        Pause(def_.pendingDelayMs);
    }
    SendMessage(answer, inject);
}

void TKwpModule::SendMessage(const TBytes& answer, TInject inject)
{
    // WrongAddress names the next address up: 0xF1 becomes 0xF2, 0xFF wraps to 0x00.
    std::uint8_t address = inject == TInject::WrongAddress ? static_cast<std::uint8_t>(def_.tester + 1) : def_.tester;
    simbus::TSimFrame f = Frame(address);
    std::size_t length = answer.size();
    // The last frame of the answer, cut short when told: its length fields
    // still count the bytes left out.
    auto last = [inject](simbus::TSimFrame& frame, std::size_t dataBytes) {
        if (inject != TInject::ShortFrame) return;
        // Drops the last two data bytes: a 4-byte single answer leaves with dlc 4 while its length
        // byte still says 4; the rest is zeroed.
        frame.dlc = static_cast<std::uint8_t>(2 + (dataBytes > 2 ? dataBytes - 2 : 0));
        std::fill(frame.data + frame.dlc, frame.data + 8, std::uint8_t(0));
    };
    // Up to 6 bytes go as one frame, unless a first-frame injection needs a first frame.
    if (length <= 6 && inject != TInject::LongFirstFrame && inject != TInject::ShortFirstFrame) {
        f.data[1] = static_cast<std::uint8_t>(length);
        std::copy(answer.begin(), answer.end(), f.data + 2);
        last(f, length);
        SendFrame(f);
        return;
    }
    // The first frame takes five answer bytes, zero-padded when the answer is shorter, as a 2-byte
    // answer under ShortFirstFrame is.
    std::size_t announced = inject == TInject::LongFirstFrame ? 1025 : inject == TInject::ShortFirstFrame ? 3 : length;
    f.data[1] = static_cast<std::uint8_t>(0x10 | ((announced >> 8) & 0x0F));
    f.data[2] = static_cast<std::uint8_t>(announced & 0xFF);
    for (std::size_t i = 0; i < 5; ++i) f.data[3 + i] = i < length ? answer[i] : 0;
    SendFrame(f);
    if (announced != length) return; // the broken first frame is all there is

    std::size_t pos = 5;
    std::uint8_t sequence = 0;
    int sent = 0;
    while (pos < length) {
        // The tester's flow control: continue (with block size and pause), or wait.
        int blockSize = 0, separation = 0;
        for (;;) {
            simbus::TSimFrame fc;
            // Each flow control, and each wait status, gets a second; a timeout or stop drops the
            // rest of the answer.
            if (!ReadFrame(fc, 1000)) return; // tester gone: the answer is dropped
            if (fc.id != def_.rxId || fc.extended != def_.extended || fc.data[0] != def_.address) continue;
            // Anything but flow control from the tester is a new request: it is kept in deferred_
            // for OnFrame and this answer ends here.
            if ((fc.data[1] >> 4) != 3) {
                deferred_ = fc; // a new request ends this answer
                return;
            }
            std::uint8_t status = fc.data[1] & 0x0F;
            // Wait: read the next flow control; any status other than 0 or 1 ends the answer.
            if (status == 1) continue;
            if (status != 0) return;
            blockSize = fc.data[2];
            // Separation values 0 to 127 are milliseconds; anything above is taken as 1 ms.
            separation = fc.data[3] <= 127 ? fc.data[3] : 1;
            break;
        }
        int inBlock = 0;
        // Sends one block, then goes back for the next flow control; a block size of 0 sends all
        // that is left.
        while (pos < length && (blockSize == 0 || inBlock < blockSize)) {
            // The pause comes before every consecutive frame, the first included, and is the
            // longer of the tester's separation and the module's own delay.
            Pause(std::max(separation, def_.answerFrameDelayMs));
            sequence = static_cast<std::uint8_t>((sequence + 1) & 0x0F);
            ++sent;
            std::uint8_t number = sequence;
            // The second consecutive frame carries 3 instead of 2; later frames go back to the
            // right numbers.
            if (inject == TInject::BadSequence && sent == 2) number = static_cast<std::uint8_t>((sequence + 1) & 0x0F);
            simbus::TSimFrame cf = Frame(address);
            cf.data[1] = static_cast<std::uint8_t>(0x20 | number);
            // A 20-byte answer goes as 5 in the first frame, then 6, 6 and 3.
            std::size_t n = std::min<std::size_t>(6, length - pos);
            std::copy(answer.begin() + static_cast<long>(pos), answer.begin() + static_cast<long>(pos + n), cf.data + 2);
            pos += n;
            if (pos == length) last(cf, n);
            SendFrame(cf);
            ++inBlock;
        }
    }
}

TBytes TKwpModule::Answer(const TBytes& request, int& pending, TInject& inject)
{
    // The first scripted answer with an exactly equal request wins; its PENDING of 0 or more and
    // any injection override the module's, and an empty RESPONSE means no answer.
    for (const TScriptedAnswer& a : def_.answers) {
        if (a.request != request) continue;
        if (a.pending >= 0) pending = a.pending;
        if (a.inject != TInject::None) inject = a.inject;
        return a.response;
    }
    return Service(request);
}

std::int64_t TSimModule::LiveValue(const TLiveValue& live, std::int64_t nowNs) const
{
    // A rise from min to max and back per period, timed from startNs_; periodMs must be at least
    // 2, as half divides. With 0 to 1000 over 2000 ms: 500 at 500 ms, 1000 at 1000 ms, 500 at 1500
    // ms.
    std::int64_t ms = (nowNs - startNs_) / 1'000'000;
    std::int64_t period = live.periodMs;
    std::int64_t phase = ms % period;
    std::int64_t half = period / 2;
    std::int64_t span = live.max - live.min;
    std::int64_t up = phase < half ? phase : period - phase;
    return live.min + span * up / half;
}

TBytes TKwpModule::Service(const TBytes& r)
{
    if (r.empty()) return {};
    const std::uint8_t sid = r[0];
    auto neg = [sid](std::uint8_t code) { return TBytes{0x7F, sid, code}; };
    auto be = [](std::uint64_t v, int n) {
        TBytes b;
        for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return b;
    };
    auto append = [](TBytes a, const TBytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Locked only while security is on and no key has been accepted.
    const bool locked = def_.security && !unlocked_;
    // Needs at least one byte, all inside the memory block; the sum is taken in 64 bits so it
    // cannot wrap. With a block at 0 of 65536 bytes, address 0xFFFF passes for 1 byte and fails
    // for 2.
    auto memoryRange = [this](std::uint32_t address, std::size_t n) {
        return n > 0 && address >= def_.memory.address &&
               std::uint64_t(address) + n <= std::uint64_t(def_.memory.address) + def_.memory.bytes.size();
    };

    switch (sid) {
    case 0x10: // start diagnostic session
        if (r.size() != 2) return neg(0x12);
        session_ = r[1];
        return {0x50, r[1]};
    case 0x11: // module reset
        if (r.size() != 2) return neg(0x12);
        // Reset clears unlock, seed and download state but leaves failedKeys_.
        session_ = 0x81;
        unlocked_ = seedSent_ = downloading_ = false;
        return {0x51, r[1]};
    case 0x3E: // tester present
        return append({0x7E}, TBytes(r.begin() + 1, r.end()));
    case 0x27: { // security access
        if (r.size() < 2) return neg(0x12);
        std::uint8_t level = r[1];
        // An odd level asks for the seed, an even one sends the key; the seed reads 0 once
        // unlocked or without security.
        if (level & 1) {
            // failedKeys_ falls back to 0 only when a key is accepted.
            if (failedKeys_ >= def_.attempts) return neg(0x36);
            seedSent_ = true;
            return append({0x67, level}, be(locked ? def_.seed : 0, 2));
        }
        if (r.size() != 4) return neg(0x12);
        if (failedKeys_ >= def_.attempts) return neg(0x36);
        // Each seed allows one key: a key without a fresh seed gets 0x22.
        if (!seedSent_) return neg(0x22);
        seedSent_ = false;
        std::uint16_t key = static_cast<std::uint16_t>((r[2] << 8) | r[3]);
        // With seed 0x1234 and KEY-XOR 0x5AA5 the key is 0x4891; without security any key unlocks.
        if (!def_.security || key == (def_.seed ^ def_.keyXor)) {
            unlocked_ = true;
            failedKeys_ = 0;
            return {0x67, level, 0x34};
        }
        ++failedKeys_;
        // The failure that reaches the limit answers 0x36: with 3 attempts, the third wrong key.
        return neg(failedKeys_ >= def_.attempts ? 0x36 : 0x35);
    }
    case 0x1A: // read identification
        if (r.size() != 2) return neg(0x12);
        for (const TIdData& e : def_.identification)
            if (e.id == r[1]) return append({0x5A, r[1]}, e.data);
        return neg(0x12);
    case 0x22: { // read data by common identifier
        if (r.size() != 3) return neg(0x12);
        std::uint32_t id = (std::uint32_t(r[1]) << 8) | r[2];
        for (const TIdData& e : def_.commonIds)
            if (e.id == id) return append({0x62, r[1], r[2]}, e.data);
        return neg(0x31);
    }
    case 0x21: // read data by local identifier
        if (r.size() != 2) return neg(0x12);
        // Live values come before stored local data, so an id in both answers live; the value
        // keeps v.size low bytes, big-endian.
        for (const TLiveValue& v : def_.live)
            if (v.id == r[1]) return append({0x61, r[1]}, be(static_cast<std::uint64_t>(LiveValue(v, simbus::NowNs())), v.size));
        for (const TIdData& e : def_.localIds)
            if (e.id == r[1]) return append({0x61, r[1]}, e.data);
        return neg(0x31);
    case 0x3B: // write data by local identifier
        if (r.size() < 3) return neg(0x12);
        for (TIdData& e : def_.localIds)
            if (e.id == r[1]) {
                // Only protected entries need unlocking; the new data may have any length.
                if (e.isProtected && locked) return neg(0x33);
                e.data.assign(r.begin() + 2, r.end());
                return {0x7B, r[1]};
            }
        return neg(0x31);
    case 0x23: { // read memory by address
        if (r.size() != 5) return neg(0x12);
        // Three address bytes, then a length of 1 to 255; 0 fails memoryRange.
        std::uint32_t address = (std::uint32_t(r[1]) << 16) | (std::uint32_t(r[2]) << 8) | r[3];
        if (!memoryRange(address, r[4])) return neg(0x31);
        auto from = def_.memory.bytes.begin() + (address - def_.memory.address);
        return append({0x63}, TBytes(from, from + r[4]));
    }
    case 0x3D: { // write memory by address
        // The request must hold exactly its length byte's count of data, at least one.
        if (r.size() < 6 || r.size() != 5u + r[4]) return neg(0x12);
        if (locked) return neg(0x33);
        std::uint32_t address = (std::uint32_t(r[1]) << 16) | (std::uint32_t(r[2]) << 8) | r[3];
        if (!memoryRange(address, r[4])) return neg(0x31);
        std::copy(r.begin() + 5, r.end(), def_.memory.bytes.begin() + (address - def_.memory.address));
        return {0x7D, r[1], r[2], r[3]};
    }
    case 0x18: { // read fault codes by status
        if (r.size() != 4) return neg(0x12);
        std::uint16_t group = static_cast<std::uint16_t>((r[2] << 8) | r[3]);
        // A status mask of 0 takes every fault; group 0xFF00 or 0xFFFF takes every code, any other
        // only that code. The count byte stops at 255.
        bool all = group == 0xFF00 || group == 0xFFFF;
        TBytes out{0x58, 0};
        for (const TDtc& d : def_.dtcs) {
            if ((r[1] != 0 && !(d.status & r[1])) || (!all && d.code != group)) continue;
            if (out[1] == 255) break;
            ++out[1];
            out.insert(out.end(), {static_cast<std::uint8_t>(d.code >> 8), static_cast<std::uint8_t>(d.code), d.status});
        }
        return out;
    }
    case 0x14: { // clear fault codes
        if (r.size() != 3) return neg(0x12);
        std::uint16_t group = static_cast<std::uint16_t>((r[1] << 8) | r[2]);
        bool all = group == 0xFF00 || group == 0xFFFF;
        // A fault whose condition lasts is stored again at once.
        std::erase_if(def_.dtcs, [&](const TDtc& d) { return (all || d.code == group) && !d.condition; });
        return {0x54, r[1], r[2]};
    }
    case 0x34: { // request download
        if (r.size() != 8) return neg(0x12);
        if (locked) return neg(0x33);
        std::uint32_t address = (std::uint32_t(r[1]) << 16) | (std::uint32_t(r[2]) << 8) | r[3];
        // Byte 4 is not read; the whole range is checked here, so transfers within downloadLeft_
        // stay inside memory.
        std::uint32_t size = (std::uint32_t(r[5]) << 16) | (std::uint32_t(r[6]) << 8) | r[7];
        if (!memoryRange(address, size)) return neg(0x31);
        downloading_ = true;
        downloadAt_ = address;
        downloadLeft_ = size;
        return {0x74, 0xFF};
    }
    case 0x36: { // transfer data
        if (!downloading_) return neg(0x22);
        if (r.size() < 2) return neg(0x12);
        std::size_t n = r.size() - 1;
        // Data beyond what the download announced is refused and nothing of it is written.
        if (n > downloadLeft_) return neg(0x31);
        std::copy(r.begin() + 1, r.end(), def_.memory.bytes.begin() + (downloadAt_ - def_.memory.address));
        downloadAt_ += static_cast<std::uint32_t>(n);
        downloadLeft_ -= static_cast<std::uint32_t>(n);
        return {0x76};
    }
    case 0x37: // transfer exit
        if (!downloading_) return neg(0x22);
        // Ends the download whether or not every announced byte came.
        downloading_ = false;
        return {0x77};
    default:
        return neg(0x11);
    }
}

// ---------------------------------------------------------------------------

TBytes TCanModule::Answer(const TBytes& frame) const
{
    // A scripted request matches when it starts the frame's data, so an empty REQUEST matches
    // every frame; the first match wins.
    for (const TScriptedAnswer& a : def_.answers)
        if (a.request.size() <= frame.size() && std::equal(a.request.begin(), a.request.end(), frame.begin()))
            return a.response;
    if (!frame.empty())
        for (const TLiveValue& v : def_.live)
            if (v.id == frame[0]) {
                const std::uint64_t value = static_cast<std::uint64_t>(LiveValue(v, simbus::NowNs()));
                // Answers a live id with id + 0x40 and at most 7 value bytes, big-endian, so it
                // fits one frame.
                TBytes out{static_cast<std::uint8_t>(v.id + 0x40)};
                for (int i = std::min(v.size, 7) - 1; i >= 0; --i)
                    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
                return out;
            }
    return {};
}

void TCanModule::OnFrame(const simbus::TSimFrame& f)
{
    if (f.id != def_.rxId || f.extended != def_.extended) return;
    // Only identifier and format are checked; counted even when silent.
    ++requests_;
    if (inject_ == TInject::Silent) return;
    const TBytes answer = Answer(TBytes(f.data, f.data + f.dlc));
    // Longer answers go as several frames of 8 bytes.
    for (std::size_t pos = 0; pos < answer.size(); pos += 8) {
        simbus::TSimFrame out;
        out.id = def_.txId;
        out.extended = def_.extended;
        out.dlc = static_cast<std::uint8_t>(std::min<std::size_t>(8, answer.size() - pos));
        std::copy(answer.begin() + static_cast<long>(pos), answer.begin() + static_cast<long>(pos + out.dlc), out.data);
        SendFrame(out);
    }
}

std::int64_t TCanModule::NextTimerNs() const
{
    // Before the first OnTimer, startNs_ is already past, so Run calls it at once to build the
    // schedule; without periodic frames there is no timer.
    if (due_.empty()) return def_.periodic.empty() ? INT64_MAX : startNs_;
    return *std::min_element(due_.begin(), due_.end());
}

void TCanModule::OnTimer(std::int64_t nowNs)
{
    if (due_.empty()) {
        // On the first call every frame is due now and every counter starts at 0.
        due_.assign(def_.periodic.size(), nowNs);
        counters_.assign(def_.periodic.size(), 0);
    }
    for (std::size_t i = 0; i < def_.periodic.size(); ++i) {
        if (due_[i] > nowNs) continue;
        const TPeriodicFrame& p = def_.periodic[i];
        due_[i] += std::int64_t(p.periodMs) * 1'000'000;
        // Catching up frame by frame is skipped: with a 100 ms period, due at 1000 ms and now 1250
        // ms, 1100 is still past, so the next is 1350.
        if (due_[i] <= nowNs) due_[i] = nowNs + std::int64_t(p.periodMs) * 1'000'000; // fell behind
        // Silent keeps the schedule running but sends nothing and leaves the counter where it is.
        if (inject_ == TInject::Silent) continue;
        simbus::TSimFrame out;
        out.id = p.id;
        out.extended = p.extended;
        out.dlc = static_cast<std::uint8_t>(p.data.size());
        std::copy(p.data.begin(), p.data.end(), out.data);
        if (p.counterByte >= 0) out.data[p.counterByte] = counters_[i]++;
        SendFrame(out);
    }
}

std::unique_ptr<TSimModule> MakeModule(TModuleDefinition definition, std::shared_ptr<simbus::TCanBus> bus)
{
    // The definition's kind alone picks the class.
    if (definition.kwp) return std::make_unique<TKwpModule>(std::move(definition), std::move(bus));
    return std::make_unique<TCanModule>(std::move(definition), std::move(bus));
}

} // namespace ecusim
