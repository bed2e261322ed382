// Bus-timing register values (BTR0/BTR1) of the IXXAT CAN controllers per
// bit rate, shared by both IXXAT families. A bit rate not in the table gets
// the 250 kbit/s values.
#pragma once

#include <cstdint>

namespace netlib {

struct TBitTiming {
    int kbit;
    std::uint8_t btr0;
    std::uint8_t btr1;
};

inline constexpr TBitTiming kBitTimings[] = {
    {10, 0x31, 0x1C},  {20, 0x18, 0x1C},  {50, 0x09, 0x1C},  {100, 0x04, 0x1C}, {125, 0x03, 0x1C},
    {250, 0x01, 0x1C}, {500, 0x00, 0x1C}, {800, 0x00, 0x16}, {1000, 0x00, 0x14},
};

constexpr TBitTiming BitTiming(int kbit)
{
    for (const TBitTiming& row : kBitTimings)
        if (row.kbit == kbit) return row;
    return {250, 0x01, 0x1C};
}

} // namespace netlib
