// A window onto part of another stream or of a memory block, and the small
// byte helpers the module transport and the scripts use on their buffers.
#pragma once

#include "tree/Stream.h"

#include <cstdint>
#include <string>

// Shows `size` bytes of a stream (from `offset`) or of a memory block as a
// stream of its own. Positions are clamped into the window, and the window
// never grows: a write past its end writes only what fits. A stream window
// restores the source's position after every read and write.
class TVirtualStream : public TStream {
public:
    // Window onto a stream; with owns, the window destroys the source.
    TVirtualStream(TStream* source, bool owns, std::int64_t size, std::int64_t offset);
    // Window onto a memory block; with owns, the block (allocated with
    // new std::uint8_t[]) is freed with the window.
    TVirtualStream(std::uint8_t* memory, bool owns, std::int64_t size);
    ~TVirtualStream() override;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, int origin) override;
    std::int64_t Size() override { return FWindowSize; }
    // The window has a fixed size: throws EStreamError.
    void SetSize(std::int64_t newSize) override;

    TStream* Source() const { return FSource; }
    std::uint8_t* Memory() const { return FMemory; }
    std::int64_t WindowOffset() const { return FWindowOffset; }
    std::int64_t WindowSize() const { return FWindowSize; }

private:
    TStream* FSource = nullptr;
    std::uint8_t* FMemory = nullptr;
    std::int64_t FPosition = 0;
    bool FOwnsSource = false;
    std::int64_t FWindowOffset = 0;
    std::int64_t FWindowSize = 0;
};

// Passes writes on to another stream until `limit` bytes have gone through
// it; a write that would pass the limit takes nothing (so WriteBuffer throws
// EWriteError). What a few stored bytes inflate to is bounded this way:
// deflate packs up to about 1000:1. Reads take nothing; seeks are the target's.
class TLimitedWriter : public TStream {
public:
    TLimitedWriter(TStream& target, std::int64_t limit) : FTarget(target), FLimit(limit) {}

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, int origin) override;

private:
    TStream& FTarget;
    std::int64_t FLimit;
    std::int64_t FWritten = 0;
};

// The byte at pos (at the current position when pos is negative); 0 when no
// byte could be read.
std::uint8_t ReadStreamByte(TStream& stream, std::int64_t pos);

// Blanks and commas are dropped from hexText, the rest is read as pairs of
// hex digits (either case), at most 256 bytes, up to the first pair that is
// not two hex digits. The bytes go to pos (to the current position when pos is
// negative). Returns the bytes written.
int WriteStreamHex(TStream& stream, const std::string& hexText, std::int64_t pos);

// One 73-character dump line of the 16 bytes at pos: "41 42 00 " and three
// blanks for each byte past the end, seven blanks, then the bytes between
// double quotes with everything but letters and digits shown as a blank.
// pos advances by 16.
std::string HexDumpLine(TStream& stream, std::int64_t& pos);
