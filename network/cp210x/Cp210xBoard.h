// A CAN adapter behind a CP210x bridge as a board (kind 4) and its channels.
// The board keeps the device index it was found at and the device handle
// while acquired (0 when closed); its bit rate and identifier length stay
// 250 and 11. Received frames carry 8 data bytes, time stamp 0 and an 8-bit
// identifier.
#pragma once

#include "network/Board.h"
#include "network/Channel.h"
#include "platform/siusbxp/UsbXpressApi.h"

#include <string>

namespace netlib {

class TCP210X;

class TBoardCP210X : public TBoard {
public:
    // Serial "SL" + VID + PID, vendor "Silicon Labs".
    TBoardCP210X(TCP210X& binding, int deviceIndex, const std::string& description, const std::string& linkName,
                 const std::string& key);
    ~TBoardCP210X() override;

    int DeviceIndex() const { return deviceIndex_; }
    TCP210X& Binding() { return binding_; }

    // "DLL[a.b.c.d] - Driver[a.b.c.d]" from the library.
    bool RefreshInfo() override;
    // Closes the channels; the adapter is not asked.
    bool Reset() override;
    // Opens the bridge and sets up the serial link.
    bool Acquire() override;
    // Closes the channels and the bridge.
    bool Release() override;
    bool ResetTimeStamp() override { return true; }
    // Reads whole 9-byte frames; a partial frame that does not complete
    // within about 5 ms is flushed.
    void Poll() override;
    // The CAN side is set in the adapter: nothing changes, false.
    bool SetCan(int bitRateKbit, int idBits) override;
    std::int16_t OpenChannel(std::uint32_t txId, std::uint32_t rxId, int idBits, std::uint32_t rxMask) override;

    static constexpr std::uint32_t kBaudRate = 500000;
    static constexpr std::uint16_t kLineControl = 0x0820;  // 8 data bits, even parity, 1 stop bit
    static constexpr std::uint32_t kFrameSize = 9;

private:
    TCP210X& binding_;
    const int deviceIndex_;
    usbxp::THandle device_ = 0;  // guarded by the binding lock
};

class TChannelCP210X : public TChannel {
public:
    TChannelCP210X(TBoardCP210X& board, usbxp::THandle device);

    // Polls, empties the queue and flushes both sides of the bridge.
    bool Flush() override;
    // One 9-byte frame: the low 8 bits of txId, then at most 8 data bytes
    // padded with zeros.
    bool Send(const std::uint8_t* data, std::uint8_t len) override;

private:
    TBoardCP210X& board_;
    usbxp::THandle device_;
};

} // namespace netlib
