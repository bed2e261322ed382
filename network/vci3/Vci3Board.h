// A VCI 3 device as a board (kind 2) and its channels. The board owns the
// device, controller and channel handles of the library (0 when closed); all
// channels of the board share the one library channel and each keeps its
// own queue. Frames are dispatched by identifier, mask and identifier length.
#pragma once

#include "network/Board.h"
#include "network/Channel.h"
#include "platform/vcinpl/Vci3Api.h"

namespace netlib {

class TVCI3;

class TBoardVci3 : public TBoard {
public:
    TBoardVci3(TVCI3& binding, const vci3::TDeviceInfo& info);
    ~TBoardVci3() override;

    std::uint64_t ObjectId() const { return info_.objectId; }
    const vci3::TDeviceInfo& DeviceInfo() const { return info_; }
    TVCI3& Binding() { return binding_; }

    // The device gives no further information.
    bool RefreshInfo() override { return true; }
    // Closes the channels and resets the controller.
    bool Reset() override;
    // Opens the device; a board already acquired is released first.
    bool Acquire() override;
    // Closes channel, controller and device.
    bool Release() override;
    // The adapter is not asked.
    bool ResetTimeStamp() override;
    void Poll() override;
    // The library's wait for a received message on the board's channel,
    // called without the binding lock (it blocks); sleeps when the board has
    // no channel or the wait fails.
    void WaitForFrame(int ms) override;
    // Opens controller 0 for standard and extended frames at the bit rate,
    // and one shared, non-exclusive library channel.
    bool SetCan(int bitRateKbit, int idBits) override;
    std::int16_t OpenChannel(std::uint32_t txId, std::uint32_t rxId, int idBits, std::uint32_t rxMask) override;

    static constexpr std::uint32_t kController = 0;

private:
    // Closes the library channel and the controller; under the binding lock.
    void CloseCan();

    TVCI3& binding_;
    vci3::TDeviceInfo info_;
    // Guarded by the binding lock.
    vci3::THandle device_ = 0;
    vci3::THandle control_ = 0;
    vci3::THandle channel_ = 0;
};

class TChannelVci3 : public TChannel {
public:
    TChannelVci3(TBoardVci3& board, vci3::THandle channel);

    // One message of at most 8 data bytes, with the extended flag on a
    // 29-bit channel.
    bool Send(const std::uint8_t* data, std::uint8_t len) override;

private:
    TBoardVci3& board_;
    vci3::THandle channel_;
};

} // namespace netlib
