// One frame on the simulated CAN bus and the time it occupies the wire.
#pragma once

#include <cstdint>

namespace simbus {

struct TSimFrame {
    std::uint32_t id = 0;       // 11 or 29 bits
    bool extended = false;      // 29-bit identifier
    std::uint8_t dlc = 0;       // 0 to 8
    std::uint8_t data[8] = {};
};

// Number of bits the data frame occupies on the bus: start of frame up to and
// including the interframe space, with the stuff bits the frame's content
// really needs (the CRC is computed), so two frames of equal length may differ.
int FrameBits(const TSimFrame& frame);

// Nanoseconds the frame occupies the bus at the given bit rate.
std::int64_t FrameTimeNs(const TSimFrame& frame, int bitRateKbit);

} // namespace simbus
