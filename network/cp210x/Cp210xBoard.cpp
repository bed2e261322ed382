/*
 * Drives one CP210x bridge as a CAN board. Acquire opens the device at its index and configures
 * the serial link, Poll turns whole frames from its receive queue into CAN messages, and each
 * channel writes frames through the handle it copied. Library calls run under the binding lock
 * after Available is checked, and device_ equal to 0 means no device is open. Release closes the
 * channels before the handle.
 */
#include "network/cp210x/Cp210xBoard.h"

#include "network/ErrorTexts.h"
#include "network/Tick.h"
#include "network/cp210x/Cp210xBinding.h"

#include <algorithm>
#include <cstring>

namespace netlib {
namespace {

constexpr int kPartialFrameTries = 5;

// Four 16-bit parts of a 64-bit version, high first, joined by ".".
std::string VersionText(std::uint32_t high, std::uint32_t low)
{
    return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." + std::to_string(low >> 16) + "." +
           std::to_string(low & 0xFFFF);
}

} // namespace

TBoardCP210X::TBoardCP210X(TCP210X& binding, int deviceIndex, const std::string& description,
                           const std::string& linkName, const std::string& key)
    : TBoard(kBoardCP210X, binding.Lock()), binding_(binding), deviceIndex_(deviceIndex)
{
    SetText(TBoardText::Vendor, "Silicon Labs");
    SetText(TBoardText::Name, description);
    SetText(TBoardText::Extra, linkName);
    SetText(TBoardText::Serial, key);
}

TBoardCP210X::~TBoardCP210X()
{
    std::unique_lock guard(BindingLock());
    // The lock is let go before calling Release, which takes the binding lock itself.
    const bool open = device_ != 0;
    guard.unlock();
    if (open) Release();
}

bool TBoardCP210X::RefreshInfo()
{
    std::lock_guard guard(BindingLock());
    // Without an open, acquired device, or once the library is gone, the handle error is set; a
    // failed version query below also leaves the text as it was.
    if (device_ == 0 || !Acquired() || !binding_.Available()) {
        SetInvalidHandle();
        return false;
    }
    std::uint32_t dllHigh = 0, dllLow = 0, driverHigh = 0, driverLow = 0;
    if (binding_.Api().SI_GetDLLVersion(&dllHigh, &dllLow) != usbxp::kSuccess) return false;
    if (binding_.Api().SI_GetDriverVersion(&driverHigh, &driverLow) != usbxp::kSuccess) return false;
    SetText(TBoardText::Version,
            "DLL[" + VersionText(dllHigh, dllLow) + "] - Driver[" + VersionText(driverHigh, driverLow) + "]");
    return true;
}

bool TBoardCP210X::Reset()
{
    {
        std::lock_guard guard(BindingLock());
        if (device_ == 0) {
            SetInvalidHandle();
            return false;
        }
    }
    // Only the channels are closed; the device stays open.
    CloseChannels();
    return true;
}

bool TBoardCP210X::Acquire()
{
    if (!binding_.Available()) {
        SetInvalidHandle();
        return false;
    }
    // A board that is already acquired is released first, so the device is reopened; a failed
    // release ends the call.
    if (Acquired() && !Release()) return false;
    std::lock_guard guard(BindingLock());
    const TUsbXpressApi& api = binding_.Api();
    usbxp::THandle device = 0;
    usbxp::TStatus result = api.SI_Open(static_cast<std::uint32_t>(deviceIndex_), &device);
    if (result == usbxp::kSuccess) {
        // Each setup step runs only after the previous one succeeded; on any failure the device
        // just opened is closed, so device_ only ever holds a fully configured device.
        result = api.SI_FlushBuffers(device, 1, 1);
        if (result == usbxp::kSuccess) result = api.SI_SetTimeouts(100, 100);
        if (result == usbxp::kSuccess) result = api.SI_SetBaudRate(device, kBaudRate);
        if (result == usbxp::kSuccess) result = api.SI_SetLineControl(device, kLineControl);
        if (result == usbxp::kSuccess) result = api.SI_SetFlowControl(device, 1, 0, 0, 0, 0, 0);
        if (result == usbxp::kSuccess) device_ = device;
        else api.SI_Close(device);
    }
    // The status of the first failing step, or success, is recorded, and Acquired follows it.
    SetAcquired(result == usbxp::kSuccess);
    SetCp210xError(result);
    return Acquired();
}

bool TBoardCP210X::Release()
{
    {
        std::lock_guard guard(BindingLock());
        if (device_ == 0) {
            SetInvalidHandle();
            return false;
        }
    }
    // No channel may keep the handle once it is closed: the library can give
    // the same value to the next device opened.
    CloseChannels();
    std::lock_guard guard(BindingLock());
    usbxp::TStatus result = usbxp::kSuccess;
    // device_ is checked again because the lock was let go while the channels closed; without the
    // library the close is skipped, but the handle is still dropped.
    if (device_ != 0 && binding_.Available()) result = binding_.Api().SI_Close(device_);
    device_ = 0;
    SetAcquired(false);
    SetCp210xError(result);
    return result == usbxp::kSuccess;
}

void TBoardCP210X::Poll()
{
    std::lock_guard guard(BindingLock());
    if (device_ == 0 || !binding_.Available()) return;
    const TUsbXpressApi& api = binding_.Api();
    std::uint32_t count = 0, status = 0;
    usbxp::TStatus result = api.SI_CheckRXQueue(device_, &count, &status);
    while (result == usbxp::kSuccess && count > 0 && status == usbxp::kRxReady) {
        if (count >= kFrameSize) {
            std::uint8_t frame[kFrameSize] = {};
            std::uint32_t read = 0;
            // A failed or short read flushes the buffers and ends the poll, since the frame
            // boundary is lost.
            if (api.SI_Read(device_, frame, kFrameSize, &read, nullptr) != usbxp::kSuccess || read < kFrameSize) {
                api.SI_FlushBuffers(device_, 0, 1);
                return;
            }
            TCanMsg msg;
            msg.timestamp = 0;
            // Only the identifier's low 8 bits travel, so id is 0 to 255.
            msg.id = frame[0];
            msg.idBits = static_cast<std::uint8_t>(IdBits());
            // The bridge's frames carry no length: all 8 bytes count.
            msg.dlc = 8;
            std::memcpy(msg.data, frame + 1, 8);
            Dispatch(msg);
        }
        result = api.SI_CheckRXQueue(device_, &count, &status);
        // Example: 4 bytes left means up to 5 checks 1 ms apart; reaching a whole frame lets the
        // loop read it, otherwise the buffers are flushed.
        if (result == usbxp::kSuccess && count > 0 && count < kFrameSize) {
            // Part of a frame: give the rest a few milliseconds to come.
            for (int i = 0; i < kPartialFrameTries && result == usbxp::kSuccess && count < kFrameSize; ++i) {
                SleepMs(1);
                result = api.SI_CheckRXQueue(device_, &count, &status);
            }
            if (result == usbxp::kSuccess && count < kFrameSize) {
                api.SI_FlushBuffers(device_, 0, 1);
                return;
            }
        }
    }
}

// Always false: the bit rate and identifier length cannot be set from here.
bool TBoardCP210X::SetCan(int /*bitRateKbit*/, int /*idBits*/) { return false; }

std::int16_t TBoardCP210X::OpenChannel(std::uint32_t txId, std::uint32_t rxId, int idBits, std::uint32_t rxMask)
{
    // The caller holds the board lock; the binding lock keeps Release from
    // closing the handle until the new channel is listed.
    std::lock_guard guard(BindingLock());
    if (device_ == 0 || !Acquired()) {
        SetInvalidHandle();
        return -1;
    }
    // A channel is accepted only with the board's own identifier length.
    if (idBits != IdBits()) {
        SetLastErrorText(kOneIdLength);
        return -1;
    }
    // The channel copies the current handle, which is safe because Release closes every channel
    // before closing it.
    auto created = std::make_shared<TChannelCP210X>(*this, device_);
    created->txId = txId;
    created->rxId = rxId;
    created->idBits = idBits;
    created->rxMask = rxMask;
    return AppendChannel(std::move(created));
}

TChannelCP210X::TChannelCP210X(TBoardCP210X& board, usbxp::THandle device)
    : TChannel(board), board_(board), device_(device)
{
}

bool TChannelCP210X::Flush()
{
    // Polling first moves frames still waiting in the bridge into the queues, which are then
    // cleared, so nothing received before the flush survives.
    board_.Poll();
    TCP210X& binding = board_.Binding();
    std::lock_guard guard(BindingLock());
    Queue().Clear();
    if (!binding.Available()) {
        SetInvalidHandle();
        return false;
    }
    const usbxp::TStatus result = binding.Api().SI_FlushBuffers(device_, 1, 1);
    SetCp210xError(result);
    return result == usbxp::kSuccess;
}

bool TChannelCP210X::Send(const std::uint8_t* data, std::uint8_t len)
{
    std::uint8_t frame[TBoardCP210X::kFrameSize] = {};
    frame[0] = static_cast<std::uint8_t>(txId);
    // Bytes beyond 8 are dropped, and a null pointer sends zeros; len 3 gives the id, 3 bytes and
    // 5 zeros.
    const std::uint8_t n = std::min<std::uint8_t>(len, 8);
    if (n > 0 && data) std::memcpy(frame + 1, data, n);
    TCP210X& binding = board_.Binding();
    std::lock_guard guard(BindingLock());
    if (!binding.Available()) {
        SetInvalidHandle();
        return false;
    }
    std::uint32_t written = 0;
    const usbxp::TStatus result = binding.Api().SI_Write(device_, frame, TBoardCP210X::kFrameSize, &written, nullptr);
    SetCp210xError(result);
    return result == usbxp::kSuccess && written == TBoardCP210X::kFrameSize;
}

} // namespace netlib
