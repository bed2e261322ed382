/*
 * Fake adapters for the network tests. TBoardFake holds injected frames as pending until Poll
 * passes each due frame to Dispatch under BindingLock, which is the binding's lock. It records
 * what its TChannelFake channels send under its own lock, so tests can read sent frames while
 * other threads send. TFakeRp1210Entry creates its board on a probe only when allowed and plugged,
 * and TFakeVci3 writes a vendor error text into a caller's buffer. MakeFakeBindings builds a full
 * set of bindings and keeps raw pointers to each fake for tests to steer.
 */
#include "FakeFamily.h"

#include "network/BoardList.h"
#include "network/ErrorTexts.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace fake {

TChannelFake::TChannelFake(TBoardFake& board) : TChannel(board), fakeBoard_(board) {}

bool TChannelFake::Send(const std::uint8_t* data, std::uint8_t len)
{
    // The frame is built before the refusal check, but a refused frame is never recorded. Its data
    // is cut to 8 bytes.
    TSentFrame frame;
    frame.id = txId;
    frame.idBits = idBits;
    frame.data.assign(data, data + std::min<int>(len, 8));
    frame.when = TClock::now();
    if (fakeBoard_.refuseSend) {
        netlib::SetLastErrorText("Fake: refused");
        return false;
    }
    fakeBoard_.RecordSent(frame);
    // module, when set, sees each accepted frame after it has been recorded.
    if (fakeBoard_.module) fakeBoard_.module(fakeBoard_, frame);
    return true;
}

bool TChannelFake::ReceiveWithin(std::uint8_t* data, std::uint8_t& dlc, std::uint32_t& timestamp, std::uint32_t& id,
                                 int timeOutMs)
{
    // The delay comes before the base receive, so the time-out counted there starts only after it.
    if (const int delay = fakeBoard_.readerDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return TChannel::ReceiveWithin(data, dlc, timestamp, id, timeOutMs);
}

// The board uses the binding's lock as its own, so injection and polling lock the same mutex.
TBoardFake::TBoardFake(int kind, netlib::TBinding& binding, bool present) : TBoard(kind, binding.Lock())
{
    SetPresent(present);
    SetText(netlib::TBoardText::Vendor, "Fake vendor");
    SetText(netlib::TBoardText::Name, "Fake board");
    SetText(netlib::TBoardText::Extra, "Fake extra");
}

// Release closes the channels before the board goes away.
TBoardFake::~TBoardFake() { Release(); }

void TBoardFake::Inject(std::uint32_t id, const TBytes& data, int idBits, std::uint32_t timestamp, int delayMs)
{
    TPending p;
    p.msg.id = id;
    p.msg.idBits = static_cast<std::uint8_t>(idBits);
    p.msg.timestamp = timestamp;
    // More than 8 bytes are cut to 8; carried equals dlc.
    p.msg.dlc = static_cast<std::uint8_t>(std::min<std::size_t>(data.size(), 8));
    p.msg.carried = p.msg.dlc;
    if (p.msg.dlc > 0) std::memcpy(p.msg.data, data.data(), p.msg.dlc);
    p.due = TClock::now() + std::chrono::milliseconds(delayMs);
    // Same lock as Poll, so injecting from another thread does not race a dispatch.
    std::lock_guard guard(BindingLock());
    pending_.push_back(p);
}

std::vector<TSentFrame> TBoardFake::Sent() const
{
    // Returns a copy, so the caller can read it while channels keep sending.
    std::lock_guard guard(sentLock_);
    return sent_;
}

void TBoardFake::ClearSent()
{
    std::lock_guard guard(sentLock_);
    sent_.clear();
}

void TBoardFake::RecordSent(const TSentFrame& frame)
{
    std::lock_guard guard(sentLock_);
    sent_.push_back(frame);
}

// The serial and version are only set here, not in the constructor.
bool TBoardFake::RefreshInfo()
{
    SetText(netlib::TBoardText::Serial, "SN-0001");
    SetText(netlib::TBoardText::Version, "1.0");
    return true;
}

bool TBoardFake::Reset()
{
    CloseChannels();
    return true;
}

bool TBoardFake::Acquire()
{
    // Acquiring succeeds only while present; otherwise the text is "Invalid Handle".
    SetAcquired(Present());
    if (!Acquired()) netlib::SetInvalidHandle();
    return Acquired();
}

bool TBoardFake::Release()
{
    CloseChannels();
    SetAcquired(false);
    return true;
}

void TBoardFake::Poll()
{
    std::lock_guard guard(BindingLock());
    ++polls;
    const auto now = TClock::now();
    // In the order they were injected, up to the first that is not due yet.
    const int batch = pollBatch;
    auto it = pending_.begin();
    // pollBatch 0 means no limit. A frame not yet due stops the loop even when later ones are due:
    // with dues now, +50 ms, now, only the first is dispatched.
    for (int n = 0; it != pending_.end() && it->due <= now && (batch == 0 || n < batch); ++it, ++n)
        Dispatch(it->msg);
    // Only the dispatched frames are removed, so the rest keep their order.
    pending_.erase(pending_.begin(), it);
}

bool TBoardFake::SetCan(int bitRateKbit, int idBits)
{
    if (!Acquired()) {
        netlib::SetInvalidHandle();
        return false;
    }
    // The channels are closed and the rate and identifier length are set even when the fake then
    // refuses.
    CloseChannels();
    SetBitRate(bitRateKbit);
    SetIdBits(idBits);
    if (!acceptSetCan) netlib::SetLastErrorText("Fake: bit rate refused");
    return acceptSetCan;
}

std::int16_t TBoardFake::OpenChannel(std::uint32_t txId, std::uint32_t rxId, int idBits, std::uint32_t rxMask)
{
    if (!Acquired()) {
        netlib::SetInvalidHandle();
        return -1;
    }
    // Opening a channel also sets the board's identifier length to the channel's.
    SetIdBits(idBits);
    auto channel = std::make_shared<TChannelFake>(*this);
    channel->txId = txId;
    channel->rxId = rxId;
    channel->idBits = idBits;
    channel->rxMask = rxMask;
    return AppendChannel(std::move(channel));
}

bool TFakeRp1210Entry::Probe(bool mayCreate)
{
    ++probes;
    if (mayCreate) ++createProbes;
    // board_ is read atomically, as another thread may be setting it.
    if (TBoardFake* board = board_.load()) {
        // A board not connected stays present; a lost one comes back when the
        // adapter answers again.
        if (!board->Present() && plugged) board->SetPresent(true);
        return board->Present();
    }
    if (!mayCreate || !plugged) return false;
    auto board = std::make_unique<TBoardFake>(netlib::kBoardRP1210, *this);
    TBoardFake* raw = board.get();
    // If AddBoard fails, board_ stays empty and a later probe may try again.
    if (netlib::AddBoard(std::move(board)) < 0) return false;
    board_ = raw;
    return true;
}

bool TFakeVci3::FormatError(std::int32_t, char* text, std::size_t size)
{
    std::lock_guard guard(Lock());
    // With size 10 and message "abc", the buffer gets "abc", a terminator and 6 'x'.
    std::memset(text, 'x', size);  // no terminator: the caller must bound it
    std::memcpy(text, message.data(), std::min(message.size(), size));
    if (message.size() < size) text[message.size()] = '\0';
    return true;
}

TFakeBindings MakeFakeBindings()
{
    TFakeBindings f{};
    auto vci2 = std::make_unique<TFakeVci2>();
    auto vci3 = std::make_unique<TFakeVci3>();
    auto cp = std::make_unique<TFakeCp210x>();
    // Raw pointers are taken before ownership moves into f.bindings; they stay valid as long as
    // those bindings hold the fakes.
    f.vci2 = vci2.get();
    f.vci3 = vci3.get();
    f.cp210x = cp.get();
    f.bindings.vci2 = std::move(vci2);
    f.bindings.vci3 = std::move(vci3);
    f.bindings.cp210x = std::move(cp);
    for (int i = 0; i < 4; ++i) {
        auto entry = std::make_unique<TFakeRp1210Entry>();
        f.rp1210[i] = entry.get();
        f.bindings.rp1210[static_cast<std::size_t>(i)] = std::move(entry);
    }
    return f;
}

} // namespace fake
