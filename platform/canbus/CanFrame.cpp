#include "platform/canbus/CanFrame.h"

#include <vector>

namespace simbus {
namespace {

void PushBits(std::vector<std::uint8_t>& bits, std::uint32_t value, int count)
{
    for (int i = count - 1; i >= 0; --i) bits.push_back((value >> i) & 1u);
}

std::uint32_t Crc15(const std::vector<std::uint8_t>& bits)
{
    std::uint32_t crc = 0;
    for (std::uint8_t bit : bits) {
        std::uint32_t next = bit ^ ((crc >> 14) & 1u);
        crc = (crc << 1) & 0x7FFFu;
        if (next) crc ^= 0x4599u;
    }
    return crc;
}

} // namespace

int FrameBits(const TSimFrame& frame)
{
    int dlc = frame.dlc > 8 ? 8 : frame.dlc;
    std::vector<std::uint8_t> bits;
    bits.reserve(160);
    bits.push_back(0); // start of frame
    if (frame.extended) {
        std::uint32_t id = frame.id & 0x1FFFFFFFu;
        PushBits(bits, id >> 18, 11);
        bits.push_back(1); // substitute remote request
        bits.push_back(1); // identifier extension
        PushBits(bits, id & 0x3FFFFu, 18);
        bits.push_back(0); // remote request: data frame
        bits.push_back(0); // reserved r1
        bits.push_back(0); // reserved r0
    } else {
        PushBits(bits, frame.id & 0x7FFu, 11);
        bits.push_back(0); // remote request: data frame
        bits.push_back(0); // identifier extension
        bits.push_back(0); // reserved r0
    }
    PushBits(bits, static_cast<std::uint32_t>(dlc), 4);
    for (int i = 0; i < dlc; ++i) PushBits(bits, frame.data[i], 8);
    PushBits(bits, Crc15(bits), 15);

    // Stuff bits: after five equal bits the sender inserts the complement,
    // which itself starts the next run.
    int stuffed = 0, run = 0;
    std::uint8_t last = 2;
    for (std::uint8_t bit : bits) {
        if (bit == last) {
            ++run;
        } else {
            last = bit;
            run = 1;
        }
        if (run == 5) {
            ++stuffed;
            last = static_cast<std::uint8_t>(bit ^ 1u);
            run = 1;
        }
    }
    // CRC delimiter, acknowledge slot and delimiter, end of frame, interframe space.
    return static_cast<int>(bits.size()) + stuffed + 1 + 2 + 7 + 3;
}

std::int64_t FrameTimeNs(const TSimFrame& frame, int bitRateKbit)
{
    if (bitRateKbit <= 0) return 0;
    return static_cast<std::int64_t>(FrameBits(frame)) * 1000000 / bitRateKbit;
}

} // namespace simbus
