/*
 * Adapts a VCI 2 interface to the generic board and channel model. Acquire prepares the interface
 * through the driver and keeps the returned handle. SetCan sets up one controller with a transmit
 * queue and a receive queue. Poll drains the receive queue into Dispatch, and channels send
 * through the shared transmit queue. Reads and writes of handle_ and the queue numbers take place
 * under the binding lock. CloseChannels runs with that lock released, so Reset, Release and SetCan
 * check the handle, close the channels, then lock again and check once more.
 */
#include "network/vci2/Vci2Board.h"

#include "network/ErrorTexts.h"
#include "network/vci2/ControllerChoice.h"
#include "network/vci2/Vci2Binding.h"
#include "network/vci3/BitTiming.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace netlib {
namespace {

// Error text set by ReceiveWithin after it restarts a controller it found in bus-off.
constexpr const char* kBusOff = "VCI2: Bus off";

// The registry and driver fields may be filled to their last byte with no terminating zero;
// strnlen stops at the first zero or at `size`, so such a field yields exactly `size` characters
// and nothing past it is read.
std::string Bounded(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

} // namespace

// The board takes the binding's lock as its own, so its state changes and driver calls are
// serialised with every other VCI 2 board.
TBoardVci2::TBoardVci2(TVCI2& binding, std::uint32_t hwKey, const vci2::TXatConfig& config)
    : TBoard(kBoardVci2, binding.Lock()), binding_(binding), hwKey_(hwKey), config_(config)
{
    SetText(TBoardText::Vendor, "IXXAT");
    SetText(TBoardText::Name, Bounded(config.name, sizeof config.name));
    SetText(TBoardText::Extra, Bounded(config.info, sizeof config.info));
}

// The handle is sampled under the lock and the lock is released before Release runs, because
// Release locks again itself after closing the channels. A board that was never prepared (-1) is
// not cancelled.
TBoardVci2::~TBoardVci2()
{
    std::unique_lock guard(BindingLock());
    const bool prepared = handle_ >= 0;
    guard.unlock();
    if (prepared) Release();
}

std::string TBoardVci2::VersionPart(std::uint16_t version)
{
    char text[8];
    // For example, 0x0210 gives "2" for the high byte and "10" for the low one, so the result is
    // "210". The longest result, "FFFF", still fits the 8-byte buffer.
    std::snprintf(text, sizeof text, "%X%02X", unsigned(version >> 8), unsigned(version & 0xFF));
    return text;
}

bool TBoardVci2::RefreshInfo()
{
    std::lock_guard guard(BindingLock());
    if (handle_ < 0 || !Acquired() || !binding_.Available()) {
        SetInvalidHandle();
        return false;
    }
    // The version is cleared first, so if the read fails the version text is empty rather than
    // left over from earlier; the serial keeps its old value in that case.
    SetText(TBoardText::Version, "");
    vci2::TBoardInfo info{};
    if (binding_.Api().VCI_ReadBoardInfo(static_cast<std::uint16_t>(handle_), &info) != vci2::kOk) return false;
    SetText(TBoardText::Serial, Bounded(info.serial, sizeof info.serial));
    SetText(TBoardText::Version, "HW[" + VersionPart(info.hwVersion) + "]-FW[" + VersionPart(info.fwVersion) + "]-DD[" +
                                     VersionPart(info.ddVersion) + "]-SW[" + VersionPart(info.swVersion) + "]");
    return true;
}

bool TBoardVci2::Reset()
{
    {
        std::lock_guard guard(BindingLock());
        if (handle_ < 0) {
            SetInvalidHandle();
            return false;
        }
    }
    // The handle is checked again after the unlocked CloseChannels, because another thread may
    // have released the board in between.
    CloseChannels();
    std::lock_guard guard(BindingLock());
    if (handle_ < 0 || !binding_.Available()) {
        SetInvalidHandle();
        return false;
    }
    const vci2::TResult result = binding_.Api().VCI_ResetBoard(static_cast<std::uint16_t>(handle_));
    SetVci2Error(result);
    return result == vci2::kOk;
}

bool TBoardVci2::Acquire()
{
    if (!binding_.Available()) {
        SetInvalidHandle();
        return false;
    }
    // An acquired board is released first, so its old handle is cancelled before a new one is
    // prepared; if that release fails, Acquire fails too.
    if (Acquired() && !Release()) return false;
    int controllers = 0;
    {
        std::lock_guard guard(BindingLock());
        // A result of 0 or more is the board handle; a negative result is kept as the error. The
        // length is clamped to the field's size, so a record that claims more never has the driver
        // read past additionalInfo.
        const vci2::TResult handle = binding_.Api().VCI2_PrepareBoard(
            config_.boardType, config_.boardNumber, config_.additionalInfo,
            static_cast<std::uint8_t>(std::min<std::uint32_t>(config_.additionalInfoLength, sizeof config_.additionalInfo)),
            nullptr, nullptr, nullptr);
        if (handle >= 0) {
            handle_ = handle;
            SetAcquired(true);
            vci2::TBoardInfo info{};
            // If this read fails, controllers stays 0, no choice is offered and controller_ keeps
            // its earlier value.
            if (binding_.Api().VCI_ReadBoardInfo(static_cast<std::uint16_t>(handle_), &info) == vci2::kOk)
                controllers = info.canCount;
        } else {
            SetVci2Error(handle);
        }
    }
    // Asked without any lock held: the poll thread and the other families
    // go on while the user chooses.
    if (Acquired() && controllers > 1) controller_ = ChooseController(controllers);
    return Acquired();
}

bool TBoardVci2::Release()
{
    {
        std::lock_guard guard(BindingLock());
        if (handle_ < 0) {
            SetInvalidHandle();
            return false;
        }
    }
    CloseChannels();
    // Under the lock: the poll thread may be reading this board's queue.
    std::lock_guard guard(BindingLock());
    vci2::TResult result = vci2::kOk;
    // If the binding is no longer available, the handle is still dropped and result stays kOk, so
    // Release reports success.
    if (handle_ >= 0 && binding_.Available()) result = binding_.Api().VCI_CancelBoard(static_cast<std::uint16_t>(handle_));
    handle_ = -1;
    // Zero queue numbers stop Poll from reading until SetCan configures new queues.
    txQueue_ = rxQueue_ = 0;
    SetAcquired(false);
    SetVci2Error(result);
    return result == vci2::kOk;
}

bool TBoardVci2::ResetTimeStamp()
{
    std::lock_guard guard(BindingLock());
    if (handle_ < 0 || !Acquired() || !binding_.Available()) {
        SetInvalidHandle();
        return false;
    }
    const vci2::TResult result = binding_.Api().VCI_ResetTimeStamp(static_cast<std::uint16_t>(handle_));
    SetVci2Error(result);
    return result == vci2::kOk;
}

void TBoardVci2::Poll()
{
    std::lock_guard guard(BindingLock());
    if (handle_ < 0 || rxQueue_ == 0 || !binding_.Available()) return;
    vci2::TCanObject object{};
    // Objects are read one at a time until the driver answers anything but kOk. Each frame is
    // labelled with the board's current identifier length, since this family carries one length at
    // a time.
    while (binding_.Api().VCI_ReadQueObj(static_cast<std::uint16_t>(handle_), rxQueue_, 1, &object) == vci2::kOk) {
        TCanMsg msg;
        msg.timestamp = object.timeStamp;
        msg.id = object.id;
        msg.idBits = static_cast<std::uint8_t>(IdBits());
        // A length code of 9 to 15 still means 8 data bytes.
        msg.dlc = static_cast<std::uint8_t>(std::min(object.info & 0x0F, 8));
        msg.carried = msg.dlc;
        // All data bytes are copied whatever the length code; carried equals dlc.
        std::memcpy(msg.data, object.data, sizeof msg.data);
        Dispatch(msg);
        // The object is cleared before each read, so fields the driver leaves unwritten are zero
        // rather than left over from the previous frame.
        object = vci2::TCanObject{};
    }
}

bool TBoardVci2::SetCan(int bitRateKbit, int idBits)
{
    {
        std::lock_guard guard(BindingLock());
        if (handle_ < 0 || !Acquired()) {
            SetInvalidHandle();
            return false;
        }
    }
    // The identifier length and bit rate are stored before the driver is touched, so they hold
    // even when initialisation then fails.
    CloseChannels();
    SetIdBits(idBits);
    SetBitRate(bitRateKbit);
    std::lock_guard guard(BindingLock());
    if (handle_ < 0 || !binding_.Available()) {
        SetInvalidHandle();
        return false;
    }
    const TVci2Api& api = binding_.Api();
    const auto board = static_cast<std::uint16_t>(handle_);
    const auto can = static_cast<std::uint8_t>(controller_.load());
    // The stored bit rate and the register values can differ: for 33 kbit/s, SetBitRate keeps 33
    // while the registers come from the default row.
    const TBitTiming timing = BitTiming(bitRateKbit);
    // 29 selects extended identifiers (1); every other value, 11 included, passes 0. Each later
    // step runs only after kOk, and the first failing code is the one recorded.
    vci2::TResult result = api.VCI_InitCan(board, can, timing.btr0, timing.btr1, idBits == 29 ? 1 : 0);
    if (result == vci2::kOk) result = api.VCI_ConfigQueue(board, can, vci2::kTransmitQueue, 128, 0, 0, 100, &txQueue_);
    if (result == vci2::kOk) result = api.VCI_ConfigQueue(board, can, vci2::kReceiveQueue, 1024, 20, 0, 100, &rxQueue_);
    if (result == vci2::kOk) result = api.VCI_AssignRxQueObj(board, rxQueue_, 1, 0, 0);
    if (result == vci2::kOk) result = api.VCI_StartCan(board, can);
    SetVci2Error(result);
    return result == vci2::kOk;
}

std::int16_t TBoardVci2::OpenChannel(std::uint32_t txId, std::uint32_t rxId, int idBits, std::uint32_t rxMask)
{
    // The caller holds the board lock; the binding lock keeps Release from
    // cancelling the board until the new channel is listed.
    std::lock_guard guard(BindingLock());
    if (handle_ < 0 || !Acquired()) {
        SetInvalidHandle();
        return -1;
    }
    // A board set to 11 bits refuses a 29-bit channel with kOneIdLength and returns -1.
    if (idBits != IdBits()) {
        SetLastErrorText(kOneIdLength);
        return -1;
    }
    auto created =
        std::make_shared<TChannelVci2>(*this, handle_, static_cast<std::uint8_t>(controller_.load()), txQueue_);
    created->txId = txId;
    created->rxId = rxId;
    created->idBits = idBits;
    created->rxMask = rxMask;
    return AppendChannel(std::move(created));
}

TChannelVci2::TChannelVci2(TBoardVci2& board, int handle, std::uint8_t controller, std::uint16_t txQueue)
    : TChannel(board), board_(board), handle_(handle), controller_(controller), txQueue_(txQueue)
{
}

bool TChannelVci2::Send(const std::uint8_t* data, std::uint8_t len)
{
    TVCI2& binding = board_.Binding();
    std::lock_guard guard(BindingLock());
    if (!binding.Available()) {
        SetInvalidHandle();
        return false;
    }
    // Uses the handle and transmit queue captured when the channel was opened, with txId as the
    // identifier.
    const vci2::TResult result =
        binding.Api().VCI_TransmitObj(static_cast<std::uint16_t>(handle_), txQueue_, txId, len, data);
    SetVci2Error(result);
    return result == vci2::kOk;
}

bool TChannelVci2::ReceiveWithin(std::uint8_t* data, std::uint8_t& dlc, std::uint32_t& timestamp, std::uint32_t& id,
                                 int timeOutMs)
{
    // The channel's own received queue is tried first for the whole time-out; the controller is
    // only checked after that time-out.
    if (ReceiveQueued(data, dlc, timestamp, id, timeOutMs)) return true;
    TVCI2& binding = board_.Binding();
    std::lock_guard guard(BindingLock());
    if (!binding.Available()) return false;
    const auto board = static_cast<std::uint16_t>(handle_);
    vci2::TCanStatus status{};
    // A controller in bus-off is reset, started again and the error text set; false is returned
    // either way.
    if (binding.Api().VCI_ReadCanStatus(board, controller_, &status) == vci2::kOk &&
        (status.status & vci2::kStatusBusOff) != 0) {
        binding.Api().VCI_ResetCan(board, controller_);
        binding.Api().VCI_StartCan(board, controller_);
        SetLastErrorText(kBusOff);
    }
    return false;
}

} // namespace netlib
