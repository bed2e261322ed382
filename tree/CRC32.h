// CRC-32 as used by zlib and Ethernet: reflected polynomial 0x04C11DB7,
// initial value all ones, final inversion. "123456789" gives 0xCBF43926.
#pragma once

#include <array>
#include <cstdint>

class TStream;

class TCRC32 {
public:
    TCRC32();

    // Starts a new CRC (value 0).
    void Reset() { FValue = 0; }
    void BuildTable();
    // The low `bits` bits of value in reverse order.
    static std::uint32_t Reflect(std::uint32_t value, int bits);
    // Continues the CRC over the bytes and returns the new value.
    std::uint32_t Update(const void* data, std::int64_t length);
    // Reset, then the CRC of the whole stream, read from its start.
    std::uint32_t CalcStream(TStream& stream);

    std::uint32_t Value() const { return FValue; }

private:
    std::array<std::uint32_t, 256> FTable{};
    std::uint32_t FValue = 0;
};
