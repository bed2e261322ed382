/*
 * Implements a fixed-size window onto a stream or a memory block, a writer that stops passing
 * bytes on after a limit, and small hex helpers. For each transfer, a stream window seeks its
 * source to the window offset plus its own position. It puts the source's position back
 * afterwards, so other users of the source keep their place. A memory window copies directly.
 */
#include "tree/StreamHelpers.h"
#include "tree/TextUtils.h"

#include <algorithm>
#include <cassert>
#include <cstring>

// ---- TVirtualStream -------------------------------------------------------------

namespace {

// Puts the source's position back however the transfer ends.
class TPositionKeeper {
public:
    // The position is taken here and restored in the destructor, so it comes back even when the
    // source's Read or Write throws.
    explicit TPositionKeeper(TStream& stream) : FStream(stream), FPosition(stream.Position()) {}
    ~TPositionKeeper() { FStream.SetPosition(FPosition); }
    TPositionKeeper(const TPositionKeeper&) = delete;
    TPositionKeeper& operator=(const TPositionKeeper&) = delete;

private:
    TStream& FStream;
    std::int64_t FPosition;
};

} // namespace

TVirtualStream::TVirtualStream(TStream* source, bool owns, std::int64_t size, std::int64_t offset)
    : FSource(source), FOwnsSource(owns), FWindowOffset(std::max<std::int64_t>(0, offset)),
      FWindowSize(std::max<std::int64_t>(0, size))
{
    // Containers hand in windows they have checked; anyone else must too.
    assert(!source || offset + size <= source->Size());
}

TVirtualStream::TVirtualStream(std::uint8_t* memory, bool owns, std::int64_t size)
    : FMemory(memory), FOwnsSource(owns), FWindowSize(std::max<std::int64_t>(0, size))
{
}

TVirtualStream::~TVirtualStream()
{
    // Each constructor sets only one of the two pointers, and deleting a null pointer does
    // nothing, so owning frees whichever was given.
    if (FOwnsSource) {
        delete FSource;
        delete[] FMemory;
    }
}

std::int64_t TVirtualStream::Seek(std::int64_t offset, int origin)
{
    std::int64_t base = 0;
    switch (origin) {
    case soBeginning: base = 0; break;
    case soCurrent: base = FPosition; break;
    case soEnd: base = FWindowSize; break;
    default: return FPosition;
    }
    // In a 100-byte window, Seek(30, soEnd) gives 100 and Seek(-5, soBeginning) gives 0.
    FPosition = std::clamp<std::int64_t>(base + offset, 0, FWindowSize);
    return FPosition;
}

void TVirtualStream::SetSize(std::int64_t)
{
    throw EStreamError("Stream size cannot be changed");
}

std::int64_t TVirtualStream::Read(void* buffer, std::int64_t count)
{
    // The count is cut to what is left of the window: 50 asked for at position 90 of 100 gives 10.
    count = std::min(count, FWindowSize - FPosition);
    if (count <= 0)
        return 0;
    std::int64_t done = 0;
    if (FSource) {
        TPositionKeeper keep(*FSource);
        FSource->SetPosition(FWindowOffset + FPosition);
        // The source may transfer fewer bytes than asked for; the window's position moves only by
        // what it did.
        done = FSource->Read(buffer, count);
    } else if (FMemory) {
        std::memcpy(buffer, FMemory + FPosition, static_cast<std::size_t>(count));
        done = count;
    }
    FPosition += done;
    return done;
}

std::int64_t TVirtualStream::Write(const void* buffer, std::int64_t count)
{
    count = std::min(count, FWindowSize - FPosition);
    if (count <= 0)
        return 0;
    std::int64_t done = 0;
    if (FSource) {
        TPositionKeeper keep(*FSource);
        FSource->SetPosition(FWindowOffset + FPosition);
        done = FSource->Write(buffer, count);
    } else if (FMemory) {
        std::memcpy(FMemory + FPosition, buffer, static_cast<std::size_t>(count));
        done = count;
    }
    FPosition += done;
    return done;
}

// ---- TLimitedWriter --------------------------------------------------------------

std::int64_t TLimitedWriter::Read(void*, std::int64_t)
{
    return 0;
}

std::int64_t TLimitedWriter::Write(const void* buffer, std::int64_t count)
{
    // A write that would pass the limit is refused whole rather than cut: with limit 100 and 90
    // written, 11 bytes give 0 and nothing reaches the target.
    if (count > FLimit - FWritten)
        return 0;
    const std::int64_t n = FTarget.Write(buffer, count);
    // A negative result from the target is not counted.
    FWritten += std::max<std::int64_t>(n, 0);
    return n;
}

std::int64_t TLimitedWriter::Seek(std::int64_t offset, int origin)
{
    return FTarget.Seek(offset, origin);
}

// ---- Byte helpers ------------------------------------------------------------------

namespace {

bool IsLetterOrDigit(std::uint8_t b)
{
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
}

} // namespace

std::uint8_t ReadStreamByte(TStream& stream, std::int64_t pos)
{
    if (pos >= 0)
        stream.SetPosition(pos);
    std::uint8_t byte = 0;
    if (stream.Read(&byte, 1) != 1)
        return 0;
    return byte;
}

int WriteStreamHex(TStream& stream, const std::string& hexText, std::int64_t pos)
{
    std::string digits;
    digits.reserve(hexText.size());
    for (char c : hexText)
        if (c != ' ' && c != ',')
            digits.push_back(c);

    std::uint8_t bytes[256];
    int count = 0;
    // Stops at 256 bytes, at a trailing odd digit, or at the first bad pair; "4A 0g" yields one
    // byte.
    for (std::size_t i = 0; i + 1 < digits.size() && count < 256; i += 2) {
        const int high = HexDigitValue(digits[i]);
        const int low = HexDigitValue(digits[i + 1]);
        if (high < 0 || low < 0)
            break;
        bytes[count++] = static_cast<std::uint8_t>(high * 16 + low);
    }
    // The position moves even when no byte is written.
    if (pos >= 0)
        stream.SetPosition(pos);
    if (count == 0)
        return 0;
    return static_cast<int>(stream.Write(bytes, count));
}

std::string HexDumpLine(TStream& stream, std::int64_t& pos)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::uint8_t bytes[16] = {};
    stream.SetPosition(pos);
    // A short or failed read leaves the missing bytes blank in both halves of the line.
    const std::int64_t n = std::max<std::int64_t>(0, stream.Read(bytes, 16));

    std::string line;
    line.reserve(73);
    for (int i = 0; i < 16; ++i) {
        if (i < n) {
            line.push_back(kDigits[bytes[i] >> 4]);
            line.push_back(kDigits[bytes[i] & 0x0F]);
            line.push_back(' ');
        } else {
            line.append(3, ' ');
        }
    }
    // 48 hex columns, 7 blanks and 18 characters of quoted text make the 73 characters.
    line.append(7, ' ');
    line.push_back('"');
    for (int i = 0; i < 16; ++i)
        line.push_back(i < n && IsLetterOrDigit(bytes[i]) ? static_cast<char>(bytes[i]) : ' ');
    line.push_back('"');
    // pos advances by 16 even when fewer bytes were read, so a caller looping to the end must
    // check the size itself.
    pos += 16;
    return line;
}
