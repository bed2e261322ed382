// The version block that the build places in the programs (the platform has
// no version resource of its own) and the reading of such a block.
//
// A block is a header followed by entries:
//   header  16 bytes "KESTRUNE-VERINFO", payload length (u32), CRC-32 of
//           the payload (u32); numbers little-endian
//   entry   key length (u16), key, value length (u32), value
// Keys are paths as a version resource knows them: "\" holds the fixed part
// (signature 0xFEEF04BD, structure version, file version high and low words,
// product version high and low words: six u32), "\VarFileInfo\Translation"
// the translation table (pairs of u16: language, code page), and
// "\StringFileInfo\" + language and code page as eight hexadecimal digits +
// "\" + name the string values, Windows-1252, each with a terminating zero.
// Keys are compared without regard to case.
//
// The builder is constexpr: the generated source of a program computes its
// block at compile time, so the program carries it as constant data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct TVersionString {
    std::string_view Key;   // "CompanyName", ...
    std::string_view Value; // UTF-8 as the build gives it; stored as Windows-1252
};

struct TVersionInfoSource {
    std::uint16_t FileVersion[4] = {0, 0, 0, 0};
    std::uint16_t Language = 0x0409;
    std::uint16_t CodePage = 0x04E4;
    bool HasTranslation = true; // write "\VarFileInfo\Translation"
    bool HasRoot = true;        // write the fixed part "\"
    const TVersionString* Strings = nullptr;
    std::size_t StringCount = 0;
};

namespace versionblock {

inline constexpr char kMagic[] = {'K', 'E', 'S', 'T', 'R', 'U', 'N', 'E', '-', 'V', 'E', 'R', 'I', 'N', 'F', 'O'};
inline constexpr std::size_t kMagicSize = sizeof kMagic;
inline constexpr std::size_t kHeaderSize = kMagicSize + 8;
inline constexpr std::uint32_t kFixedSignature = 0xFEEF04BDu;
// Larger payloads are not version blocks.
inline constexpr std::uint32_t kMaxPayload = 1u << 20;

constexpr std::uint32_t Crc32(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Collects bytes into a fixed array (compile time) or only counts them.
template <std::size_t N>
struct TArraySink {
    std::array<std::uint8_t, N> Data{};
    std::size_t Size = 0;
    constexpr void Put(std::uint8_t byte)
    {
        if (Size < N)
            Data[Size] = byte;
        ++Size;
    }
    constexpr void Set(std::size_t at, std::uint8_t byte) { Data[at] = byte; }
    constexpr const std::uint8_t* At(std::size_t at) const { return Data.data() + at; }
};

struct TCountSink {
    std::size_t Size = 0;
    constexpr void Put(std::uint8_t) { ++Size; }
    constexpr void Set(std::size_t, std::uint8_t) {}
    constexpr const std::uint8_t* At(std::size_t) const { return nullptr; }
};

template <class Sink>
constexpr void PutU16(Sink& out, std::uint32_t v)
{
    out.Put(std::uint8_t(v & 0xFF));
    out.Put(std::uint8_t((v >> 8) & 0xFF));
}

template <class Sink>
constexpr void PutU32(Sink& out, std::uint32_t v)
{
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

constexpr char HexDigit(unsigned v)
{
    return char(v < 10 ? '0' + v : 'A' + (v - 10));
}

// UTF-8 to Windows-1252: the Latin-1 range and the euro sign; any other
// character becomes "?". Counts or writes the bytes.
template <class Sink>
constexpr void PutCp1252(Sink& out, std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = std::uint8_t(text[i]);
        if (c < 0x80) {
            out.Put(c);
            ++i;
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
            out.Put(std::uint8_t((c == 0xC2 ? 0x00 : 0x40) + std::uint8_t(text[i + 1])));
            i += 2;
        } else {
            std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (length == 3 && i + 2 < text.size() && std::uint8_t(text[i + 1]) == 0x82 && std::uint8_t(text[i + 2]) == 0xAC)
                out.Put(std::uint8_t(0x80));
            else
                out.Put(std::uint8_t('?'));
            i += length;
        }
    }
}

template <class Sink>
constexpr void PutEntryKey(Sink& out, std::string_view prefix, std::string_view name)
{
    PutU16(out, std::uint32_t(prefix.size() + name.size()));
    for (char c : prefix)
        out.Put(std::uint8_t(c));
    for (char c : name)
        out.Put(std::uint8_t(c));
}

template <class Sink>
constexpr void Write(const TVersionInfoSource& source, Sink& out)
{
    for (char c : kMagic)
        out.Put(std::uint8_t(c));
    const std::size_t lengthAt = out.Size;
    PutU32(out, 0);
    PutU32(out, 0);
    const std::size_t start = out.Size;

    if (source.HasRoot) {
        PutEntryKey(out, "\\", "");
        PutU32(out, 24);
        const auto* v = source.FileVersion;
        PutU32(out, kFixedSignature);
        PutU32(out, 0x00010000u);
        PutU32(out, (std::uint32_t(v[0]) << 16) | v[1]);
        PutU32(out, (std::uint32_t(v[2]) << 16) | v[3]);
        PutU32(out, (std::uint32_t(v[0]) << 16) | v[1]);
        PutU32(out, (std::uint32_t(v[2]) << 16) | v[3]);
    }
    if (source.HasTranslation) {
        PutEntryKey(out, "\\VarFileInfo\\Translation", "");
        PutU32(out, 4);
        PutU16(out, source.Language);
        PutU16(out, source.CodePage);
    }
    char table[8] = {};
    const std::uint32_t code = (std::uint32_t(source.Language) << 16) | source.CodePage;
    for (int i = 0; i < 8; ++i)
        table[i] = HexDigit((code >> (28 - 4 * i)) & 0xF);
    for (std::size_t s = 0; s < source.StringCount; ++s) {
        const TVersionString& entry = source.Strings[s];
        PutU16(out, std::uint32_t(16 + 8 + 1 + entry.Key.size()));
        for (char c : std::string_view("\\StringFileInfo\\"))
            out.Put(std::uint8_t(c));
        for (char c : table)
            out.Put(std::uint8_t(c));
        out.Put(std::uint8_t('\\'));
        for (char c : entry.Key)
            out.Put(std::uint8_t(c));
        TCountSink length;
        PutCp1252(length, entry.Value);
        PutU32(out, std::uint32_t(length.Size + 1));
        PutCp1252(out, entry.Value);
        out.Put(0);
    }

    const std::uint32_t payload = std::uint32_t(out.Size - start);
    const std::uint32_t crc = out.At(start) ? Crc32(out.At(start), payload) : 0;
    for (int i = 0; i < 4; ++i) {
        out.Set(lengthAt + i, std::uint8_t((payload >> (8 * i)) & 0xFF));
        out.Set(lengthAt + 4 + i, std::uint8_t((crc >> (8 * i)) & 0xFF));
    }
}

} // namespace versionblock

// The size of the whole block (header included).
constexpr std::size_t VersionBlockSize(const TVersionInfoSource& source)
{
    versionblock::TCountSink count;
    versionblock::Write(source, count);
    return count.Size;
}

// The whole block, at compile time.
template <std::size_t N>
constexpr std::array<std::uint8_t, N> BuildVersionBlock(const TVersionInfoSource& source)
{
    versionblock::TArraySink<N> sink;
    versionblock::Write(source, sink);
    return sink.Data;
}

// The whole block, at run time (tests write such blocks into files).
std::vector<std::uint8_t> MakeVersionBlock(const TVersionInfoSource& source);

// Finds the first valid block in a file's bytes and returns its payload
// (entries only). False when there is none: a stretch that starts like a
// block but whose length, checksum or entries do not hold is skipped.
bool FindVersionBlock(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& payload);

// The value of `key` in a payload (compared without regard to case); false
// when the payload has no such entry.
bool QueryVersionValue(const std::vector<std::uint8_t>& payload, std::string_view key, const std::uint8_t*& value,
                       std::size_t& length);
