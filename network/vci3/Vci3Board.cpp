/*
 * Adapts a VCI 3 device to the board and channel model. Acquire opens the device. SetCan opens and
 * starts controller kController in standard and extended mode and opens one library channel on it,
 * which all board channels share. Poll peeks frames from that channel and dispatches them, taking
 * 29 or 11 bits from each frame's flag, and Send posts frames into it. The device, control and
 * channel handles are 0 while closed and are used under the binding lock; SetCan and Release close
 * the board channels first, with the lock released.
 */
#include "network/vci3/Vci3Board.h"

#include "network/ErrorTexts.h"
#include "network/Tick.h"
#include "network/vci3/BitTiming.h"
#include "network/vci3/Vci3Binding.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

namespace netlib {

TBoardVci3::TBoardVci3(TVCI3& binding, const vci3::TDeviceInfo& info)
    : TBoard(kBoardVci3, binding.Lock()), binding_(binding), info_(info)
{
    SetText(TBoardText::Vendor, "IXXAT V3.0");
    SetText(TBoardText::Name, std::string(info.description, strnlen(info.description, sizeof info.description)));
    SetText(TBoardText::Serial,
            std::string(info.uniqueHardwareId, strnlen(info.uniqueHardwareId, sizeof info.uniqueHardwareId)));
}

// Release copes with a board that was never opened, because zero handles are skipped.
TBoardVci3::~TBoardVci3() { Release(); }

bool TBoardVci3::Reset()
{
    {
        std::lock_guard guard(BindingLock());
        // Reset needs an open controller, not just an open device.
        if (device_ == 0 || control_ == 0) {
            SetInvalidHandle();
            return false;
        }
    }
    CloseChannels();
    std::lock_guard guard(BindingLock());
    if (!binding_.Available() || control_ == 0) {
        SetInvalidHandle();
        return false;
    }
    const vci3::TResult result = binding_.Api().canControlReset(control_);
    SetVci3Error(binding_, result);
    return result == vci3::kOk;
}

bool TBoardVci3::Acquire()
{
    if (!binding_.Available()) {
        SetInvalidHandle();
        return false;
    }
    // A second open would leave the first device handle behind, with the
    // controller and channel still pointing into it.
    if (Acquired() && !Release()) return false;
    std::lock_guard guard(BindingLock());
    vci3::THandle device = 0;
    // On failure device_ stays 0 (Release cleared it) and the board is not acquired.
    const vci3::TResult result = binding_.Api().vciDeviceOpen(info_.objectId, &device);
    if (result == vci3::kOk) device_ = device;
    SetAcquired(result == vci3::kOk);
    SetVci3Error(binding_, result);
    return Acquired();
}

// The caller holds the binding lock. The library channel is closed before its controller, and both
// handles are zeroed even when the library is gone.
void TBoardVci3::CloseCan()
{
    if (!binding_.Available()) {
        channel_ = control_ = 0;
        return;
    }
    if (channel_ != 0) binding_.Api().canChannelClose(channel_);
    channel_ = 0;
    if (control_ != 0) binding_.Api().canControlClose(control_);
    control_ = 0;
}

bool TBoardVci3::Release()
{
    CloseChannels();
    std::lock_guard guard(BindingLock());
    CloseCan();
    // Release reports success in every case, including a board that was never opened.
    if (device_ != 0 && binding_.Available()) binding_.Api().vciDeviceClose(device_);
    device_ = 0;
    SetAcquired(false);
    return true;
}

bool TBoardVci3::ResetTimeStamp()
{
    std::lock_guard guard(BindingLock());
    // No library call is made: the call succeeds whenever the device is open and acquired.
    if (device_ != 0 && Acquired()) return true;
    SetInvalidHandle();
    return false;
}

void TBoardVci3::Poll()
{
    std::lock_guard guard(BindingLock());
    // Nothing is read until SetCan has opened a library channel.
    if (channel_ == 0 || !binding_.Available()) return;
    vci3::TCanMessage message{};
    while (binding_.Api().canChannelPeekMessage(channel_, &message) == vci3::kOk) {
        TCanMsg msg;
        msg.timestamp = message.time;
        msg.id = message.id;
        msg.idBits = (message.flags & vci3::kFlagExtended) ? 29 : 11;
        // A length code of 9 to 15 still means 8 data bytes.
        msg.dlc = static_cast<std::uint8_t>(std::min(message.flags & vci3::kFlagLengthMask, 8));
        msg.carried = msg.dlc;
        std::memcpy(msg.data, message.data, sizeof msg.data);
        Dispatch(msg);
        message = vci3::TCanMessage{};
    }
}

void TBoardVci3::WaitForFrame(int ms)
{
    vci3::THandle channel = 0;
    {
        std::lock_guard guard(BindingLock());
        // Only the handle is copied under the lock; the wait below runs unlocked, so calls for
        // other boards go on meanwhile.
        if (binding_.Available()) channel = channel_;
    }
    const auto start = std::chrono::steady_clock::now();
    if (channel != 0) {
        const vci3::TResult result = binding_.Api().canChannelWaitRxEvent(channel, static_cast<std::uint32_t>(ms));
        // Returns at once when a frame arrives or the queue is reported empty; any other answer
        // falls through to the sleep.
        if (result == vci3::kOk || result == vci3::kErrRxQueueEmpty) return;
    }
    // A channel closed meanwhile answers at once: the rest of the time is
    // slept, so a caller's loop never spins on it.
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // With ms = 50, a wait that failed after 5 ms sleeps 45 more; with no channel, the full 50 is
    // slept.
    if (spent.count() < ms) SleepMs(static_cast<int>(ms - spent.count()));
}

bool TBoardVci3::SetCan(int bitRateKbit, int idBits)
{
    {
        std::lock_guard guard(BindingLock());
        if (device_ == 0 || !Acquired()) {
            SetInvalidHandle();
            return false;
        }
    }
    CloseChannels();
    std::lock_guard guard(BindingLock());
    if (device_ == 0 || !binding_.Available()) {
        SetInvalidHandle();
        return false;
    }
    // Any earlier controller and library channel are closed before new ones are opened.
    CloseCan();
    const TVci3Api& api = binding_.Api();
    const TBitTiming timing = BitTiming(bitRateKbit);
    vci3::TResult result = api.canControlOpen(device_, kController, &control_);
    if (result == vci3::kOk) {
        vci3::TLineStatus status{};
        // The status is read and then discarded; it only has to answer kOk for setup to go on.
        result = api.canControlGetStatus(control_, &status);
    }
    if (result == vci3::kOk)
        result = api.canControlInitialize(control_, vci3::kModeStandard | vci3::kModeExtended, timing.btr0, timing.btr1);
    if (result == vci3::kOk) result = api.canControlStart(control_, 1);
    if (result == vci3::kOk) result = api.canChannelOpen(device_, kController, 0, &channel_);
    if (result == vci3::kOk) result = api.canChannelInitialize(channel_, 1024, 1, 1024, 1);
    if (result == vci3::kOk) result = api.canChannelActivate(channel_, 1);
    // The identifier length and bit rate are stored whether or not setup succeeded.
    SetIdBits(idBits);
    SetBitRate(bitRateKbit);
    SetVci3Error(binding_, result);
    return result == vci3::kOk;
}

std::int16_t TBoardVci3::OpenChannel(std::uint32_t txId, std::uint32_t rxId, int idBits, std::uint32_t rxMask)
{
    // The caller holds the board lock; the binding lock keeps SetCan from
    // changing the library channel until the new channel is listed.
    std::lock_guard guard(BindingLock());
    // Needs the controller and library channel from a successful SetCan; unlike VCI 2, any
    // identifier length is accepted.
    if (control_ == 0 || channel_ == 0 || !Acquired()) {
        SetInvalidHandle();
        return -1;
    }
    auto created = std::make_shared<TChannelVci3>(*this, channel_);
    created->txId = txId;
    created->rxId = rxId;
    created->idBits = idBits;
    created->rxMask = rxMask;
    return AppendChannel(std::move(created));
}

TChannelVci3::TChannelVci3(TBoardVci3& board, vci3::THandle channel) : TChannel(board), board_(board), channel_(channel)
{
}

bool TChannelVci3::Send(const std::uint8_t* data, std::uint8_t len)
{
    // A length of 12 sends 8 bytes. The flags hold the byte count, with the extended flag added
    // for 29-bit channels.
    const std::uint8_t n = std::min<std::uint8_t>(len, 8);
    vci3::TCanMessage message{};
    message.id = txId;
    message.type = 0;
    message.flags = static_cast<std::uint8_t>(n | (idBits == 29 ? vci3::kFlagExtended : 0));
    // With no data pointer, n zero bytes are sent.
    if (n > 0 && data) std::memcpy(message.data, data, n);
    TVCI3& binding = board_.Binding();
    std::lock_guard guard(BindingLock());
    if (!binding.Available()) {
        SetInvalidHandle();
        return false;
    }
    const vci3::TResult result = binding.Api().canChannelPostMessage(channel_, &message);
    // On success the last error is left as it was.
    if (result == vci3::kOk) return true;
    SetVci3Error(binding, result);
    return false;
}

} // namespace netlib
