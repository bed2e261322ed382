/*
 * Runs the header's writer into a growable vector, finds blocks in raw file bytes, and looks up
 * entries by key. WalkEntries is the shared parser: it checks each key and value length against
 * the bytes left, and a visitor returning true ends the walk early. FindVersionBlock accepts the
 * first magic whose length, CRC-32 and entry layout all hold, walking with a visitor that never
 * stops, so only the layout is checked. QueryVersionValue walks again to match keys.
 */
#include "tree/VersionBlock.h"

#include <algorithm>
#include <functional>

namespace {

// Offers the Put, Set, At and Size that versionblock::Write needs; At returns real bytes, so Write
// computes the CRC here, unlike with the counting sink.
struct TVectorSink {
    std::vector<std::uint8_t> Data;
    std::size_t Size = 0;
    void Put(std::uint8_t byte)
    {
        Data.push_back(byte);
        ++Size;
    }
    void Set(std::size_t at, std::uint8_t byte) { Data[at] = byte; }
    const std::uint8_t* At(std::size_t at) const { return Data.data() + at; }
};

std::uint32_t ReadU32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

std::uint16_t ReadU16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

// Walks the entries; false when they do not end exactly at the payload's end.
template <class Visit>
bool WalkEntries(const std::uint8_t* data, std::size_t size, Visit visit)
{
    std::size_t at = 0;
    while (at < size) {
        if (size - at < 2)
            return false;
        const std::size_t keyLength = ReadU16(data + at);
        at += 2;
        // The key plus its four-byte value length must fit: with 5 bytes left and keyLength 2, 6
        // are needed and the walk fails.
        if (size - at < keyLength + 4)
            return false;
        const std::string_view key(reinterpret_cast<const char*>(data + at), keyLength);
        at += keyLength;
        const std::size_t valueLength = ReadU32(data + at);
        at += 4;
        if (size - at < valueLength)
            return false;
        // An early stop reports success without checking the entries that follow.
        if (visit(key, data + at, valueLength))
            return true;
        at += valueLength;
    }
    return true;
}

// Only ASCII A to Z are folded; other bytes must match exactly.
bool SameNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

std::vector<std::uint8_t> MakeVersionBlock(const TVersionInfoSource& source)
{
    TVectorSink sink;
    versionblock::Write(source, sink);
    return sink.Data;
}

bool FindVersionBlock(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& payload)
{
    using namespace versionblock;
    payload.clear();
    if (!data || size < kHeaderSize)
        return false;
    const std::boyer_moore_horspool_searcher searcher(std::begin(kMagic), std::end(kMagic));
    const auto* const end = data + size;
    for (const std::uint8_t* at = data;;) {
        at = std::search(at, end, searcher);
        if (at == end)
            return false;
        const std::size_t left = std::size_t(end - at);
        if (left >= kHeaderSize) {
            const std::uint32_t length = ReadU32(at + kMagicSize);
            const std::uint32_t crc = ReadU32(at + kMagicSize + 4);
            const std::uint8_t* body = at + kHeaderSize;
            // left - kHeaderSize cannot underflow, since left >= kHeaderSize was checked just
            // above.
            if (length <= kMaxPayload && length <= left - kHeaderSize && Crc32(body, length) == crc &&
                WalkEntries(body, length, [](std::string_view, const std::uint8_t*, std::size_t) { return false; })) {
                payload.assign(body, body + length);
                return true;
            }
        }
        // A rejected candidate moves on by one byte, so a later or overlapping copy of the magic
        // is still found.
        ++at;
    }
}

bool QueryVersionValue(const std::vector<std::uint8_t>& payload, std::string_view key, const std::uint8_t*& value,
                       std::size_t& length)
{
    bool found = false;
    // found is set only when a matching entry was visited; entries before a malformed stretch are
    // still matched.
    WalkEntries(payload.data(), payload.size(), [&](std::string_view entryKey, const std::uint8_t* data, std::size_t size) {
        if (!SameNoCase(entryKey, key))
            return false;
        value = data;
        length = size;
        found = true;
        return true;
    });
    return found;
}
