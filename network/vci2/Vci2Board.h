// A VCI 2 interface as a board (kind 1) and its channels. The board keeps
// the registry's configuration record of the interface, the board handle
// while prepared (-1 otherwise), the controller in use and the driver's
// transmit and receive queues. All channels of a board carry the identifier
// length of the board's last SetCan (initially 11).
#pragma once

#include "network/Board.h"
#include "network/Channel.h"
#include "platform/vci11/Vci2Api.h"

#include <atomic>
#include <string>

namespace netlib {

class TVCI2;

class TBoardVci2 : public TBoard {
public:
    TBoardVci2(TVCI2& binding, std::uint32_t hwKey, const vci2::TXatConfig& config);
    ~TBoardVci2() override;

    std::uint16_t BoardNumber() const { return config_.boardNumber; }
    std::uint32_t HwKey() const { return hwKey_; }
    int Controller() const { return controller_.load(); }
    TVCI2& Binding() { return binding_; }

    // Serial and "HW[..]-FW[..]-DD[..]-SW[..]" from the driver.
    bool RefreshInfo() override;
    bool Reset() override;
    // Prepares the board; when it has several CAN controllers the user picks
    // one (see ChooseController).
    bool Acquire() override;
    bool Release() override;
    bool ResetTimeStamp() override;
    void Poll() override;
    // Initialises and starts the controller with a transmit queue of 128 and
    // a receive queue of 1024 that takes every identifier.
    bool SetCan(int bitRateKbit, int idBits) override;
    std::int16_t OpenChannel(std::uint32_t txId, std::uint32_t rxId, int idBits, std::uint32_t rxMask) override;

    // "1A05" for 0x1A05, "102" for 0x0102: the high byte in hexadecimal, the
    // low byte in two hexadecimal digits.
    static std::string VersionPart(std::uint16_t version);

private:
    friend class TChannelVci2;

    TVCI2& binding_;
    const std::uint32_t hwKey_;
    const vci2::TXatConfig config_;
    // Guarded by the binding lock.
    int handle_ = -1;
    std::uint16_t txQueue_ = 0, rxQueue_ = 0;
    std::atomic<int> controller_{0};
};

class TChannelVci2 : public TChannel {
public:
    TChannelVci2(TBoardVci2& board, int handle, std::uint8_t controller, std::uint16_t txQueue);

    // The length goes to the driver unchanged; it refuses more than 8.
    bool Send(const std::uint8_t* data, std::uint8_t len) override;
    // After a time-out, a controller found in bus-off is restarted and the
    // text is "VCI2: Bus off".
    bool ReceiveWithin(std::uint8_t* data, std::uint8_t& dlc, std::uint32_t& timestamp, std::uint32_t& id,
                       int timeOutMs) override;

private:
    TBoardVci2& board_;
    int handle_;
    std::uint8_t controller_;
    std::uint16_t txQueue_;
};

} // namespace netlib
