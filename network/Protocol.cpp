/*
 * Implements raw CAN over the bound channel: each send hands one frame to the channel, and each
 * receive returns one frame, with its identifier in front when the prefix is on. The Channel
 * helpers forward to the channel; while no channel is bound they answer true (or a fixed time-out
 * and byte count) and do nothing.
 */
#include "network/Protocol.h"

#include "network/Channel.h"

namespace netlib {

bool TProtocol::ChannelFlush() { return channel_ ? channel_->Flush() : true; }

bool TProtocol::ChannelSend(const std::uint8_t* data, std::uint8_t len)
{
    return channel_ ? channel_->Send(data, len) : true;
}

bool TProtocol::ChannelReceive(std::uint8_t* data, std::uint8_t& dlc, std::uint32_t& timestamp, std::uint32_t& id)
{
    return channel_ ? channel_->Receive(data, dlc, timestamp, id) : true;
}

bool TProtocol::ChannelReceive(std::uint8_t* data, std::uint8_t& dlc, std::uint32_t& timestamp, std::uint32_t& id,
                               int timeOutMs)
{
    return channel_ ? channel_->ReceiveWithin(data, dlc, timestamp, id, timeOutMs) : true;
}

int TProtocol::ChannelTimeOut() const { return channel_ ? channel_->ReceiveTimeOut() : 0; }

int TProtocol::ChannelCarried() const { return channel_ ? channel_->LastCarried() : 8; }

bool TProtocol::Send(const std::uint8_t* data, std::uint16_t len)
{
    // A len of 300 (0x12C) goes out as 44 (0x2C).
    return ChannelSend(data, static_cast<std::uint8_t>(len & 0xFF));
}

bool TProtocol::Receive(std::uint8_t* data, std::uint16_t& len, std::uint32_t& timestamp)
{
    std::uint8_t dlc = 0;
    std::uint32_t id = 0;
    if (!IdPrefix()) {
        if (!ChannelReceive(data, dlc, timestamp, id)) return false;
        len = dlc;
        return true;
    }
    // The data land 4 bytes in to leave room for the identifier: id 0x18DAF110 is written 10 F1 DA
    // 18, and a dlc of 8 gives len 12.
    if (!ChannelReceive(data + 4, dlc, timestamp, id)) return false;
    data[0] = static_cast<std::uint8_t>(id);
    data[1] = static_cast<std::uint8_t>(id >> 8);
    data[2] = static_cast<std::uint8_t>(id >> 16);
    data[3] = static_cast<std::uint8_t>(id >> 24);
    len = static_cast<std::uint16_t>(dlc + 4);
    return true;
}

bool TProtocol::SendReceive(const std::uint8_t* txData, std::uint16_t txLen, std::uint8_t* rxData,
                            std::uint16_t& rxLen, std::uint32_t& timestamp)
{
    if (!Send(txData, txLen)) return false;
    // A failed send skips the receive, leaving rxLen and timestamp as the caller set them.
    return Receive(rxData, rxLen, timestamp);
}

} // namespace netlib
