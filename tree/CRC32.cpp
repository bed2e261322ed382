/*
 * Computes the reflected CRC-32 from a 256-entry table built at construction. Update can be called
 * on successive pieces of data, and CalcStream resets and then runs it over a whole stream from
 * its start.
 */
#include "tree/CRC32.h"

#include "tree/Stream.h"

TCRC32::TCRC32()
{
    BuildTable();
}

std::uint32_t TCRC32::Reflect(std::uint32_t value, int bits)
{
    std::uint32_t out = 0;
    for (int i = 0; i < bits; ++i) {
        out = (out << 1) | (value & 1);
        value >>= 1;
    }
    return out;
}

void TCRC32::BuildTable()
{
    for (std::uint32_t i = 0; i < 256; ++i) {
        // Each entry is made the MSB-first way on the reflected index and then reflected back,
        // which yields the table of the reflected algorithm.
        std::uint32_t v = Reflect(i, 8) << 24;
        for (int bit = 0; bit < 8; ++bit)
            v = (v & 0x80000000u) ? (v << 1) ^ 0x04C11DB7u : (v << 1);
        FTable[i] = Reflect(v, 32);
    }
}

std::uint32_t TCRC32::Update(const void* data, std::int64_t length)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    // FValue is kept already inverted, so the reset value 0 starts the register at all ones and
    // each call ends with the final inversion.
    std::uint32_t v = ~FValue;
    for (std::int64_t i = 0; i < length; ++i)
        v = (v >> 8) ^ FTable[(v ^ p[i]) & 0xFF];
    FValue = ~v;
    return FValue;
}

std::uint32_t TCRC32::CalcStream(TStream& stream)
{
    Reset();
    stream.Seek(0, soBeginning);
    std::uint8_t buffer[4096];
    for (;;) {
        const std::int64_t n = stream.Read(buffer, sizeof buffer);
        // Stops at the first read that returns zero or less.
        if (n <= 0)
            break;
        Update(buffer, n);
    }
    return FValue;
}
