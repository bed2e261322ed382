// What turns a caller's message into frames on a channel and back. The base
// is raw CAN: one message is one frame.
#pragma once

#include <atomic>
#include <cstdint>

namespace netlib {

class TChannel;

class TProtocol {
public:
    TProtocol() = default;
    virtual ~TProtocol() = default;
    TProtocol(const TProtocol&) = delete;
    TProtocol& operator=(const TProtocol&) = delete;

    // With the prefix, a received frame is returned as its identifier (4 bytes,
    // least significant first) followed by its 8 data bytes.
    bool IdPrefix() const { return idPrefix_.load(std::memory_order_relaxed); }
    void SetIdPrefix(bool on) { idPrefix_.store(on, std::memory_order_relaxed); }

    // The channel's Send with len reduced to its low 8 bits.
    virtual bool Send(const std::uint8_t* data, std::uint16_t len);
    // The channel's Receive: len = dlc (+ 4 with the prefix). The caller's
    // buffer holds 8 bytes (12 with the prefix); len on entry is not used.
    virtual bool Receive(std::uint8_t* data, std::uint16_t& len, std::uint32_t& timestamp);
    // Send, then, when it succeeded, Receive.
    virtual bool SendReceive(const std::uint8_t* txData, std::uint16_t txLen, std::uint8_t* rxData,
                             std::uint16_t& rxLen, std::uint32_t& timestamp);

    // Frames the channel's queue must hold at least. A protocol that lets
    // many frames come at once (a segmented answer after one flow control)
    // raises it, so that a reader that falls behind loses none of them.
    virtual int QueueFrames() const { return 0; }

    // Binds the protocol to its channel (TChannel::SetProtocol does it).
    // Unbound, the channel operations answer true and do nothing.
    void Bind(TChannel* channel) { channel_ = channel; }

protected:
    bool ChannelFlush();
    bool ChannelSend(const std::uint8_t* data, std::uint8_t len);
    bool ChannelReceive(std::uint8_t* data, std::uint8_t& dlc, std::uint32_t& timestamp, std::uint32_t& id);
    // The channel's receive waiting up to timeOutMs instead of its time-out.
    bool ChannelReceive(std::uint8_t* data, std::uint8_t& dlc, std::uint32_t& timestamp, std::uint32_t& id,
                        int timeOutMs);
    // The channel's receive time-out (0 unbound).
    int ChannelTimeOut() const;
    // The data bytes the frame last received really brought (8 unbound).
    int ChannelCarried() const;

private:
    TChannel* channel_ = nullptr;
    std::atomic<bool> idPrefix_{false};
};

} // namespace netlib
