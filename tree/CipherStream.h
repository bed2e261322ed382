// The enciphered stream "EF1." that wraps every tree document file and every
// enciphered script text: a 32-byte header, then the plain bytes enciphered
// page by page (4096 bytes) in CBC mode, each page with its own starting
// vector derived from its offset.
//
// Header (multi-byte fields little-endian):
//   0  "EF1."            4  layout "1" (cipher text at 32) or "0" (at 512)
//   5  plain size, u64  13  key check (first two bytes of E(0^8))
//  15  CRC-32 of the plain bytes       19  CRC flag (non-zero: CRC kept)
//  20  document type    21  document version   22  flags (0x80: compressed)
//  23  9 bytes kept as read
//
// Writing: construct new, SetKey, header setters, write, then Flush (or
// SaveToStream / UnderlyingStream), then destroy. Reading: construct over the
// stored bytes, SetKey (stop when false), read.
//
// The keys are constants that ship with the program; this hides bytes, it
// does not protect them.
#pragma once

#include "tree/Cipher.h"
#include "tree/Stream.h"

#include <array>
#include <cstdint>
#include <memory>

// "Data Format error" (not an enciphered stream) and "Cannot write file
// header!!!".
class ECipherStreamError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// A stream of plain bytes kept in pages of 4096 bytes with one page cached.
// A derived class supplies ReadPage and WritePage and writes the cached page
// out in its own destructor (the base cannot call them from its destructor).
class TCipherBuf : public TStream {
public:
    static constexpr int kPageSize = 4096;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    // A position beyond the data size is set to the data size.
    std::int64_t Seek(std::int64_t offset, int origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(FDataSize); }

    // Fill `buffer` with the plain page at pageOffset; the result is the
    // number of bytes that were stored. The base does nothing and returns 0.
    virtual int ReadPage(std::uint8_t* buffer, int count, std::uint64_t pageOffset);
    // Store the first `count` plain bytes of the page at pageOffset; returns
    // the bytes written. The base does nothing and returns 0.
    virtual int WritePage(const std::uint8_t* buffer, int count, std::uint64_t pageOffset);

protected:
    // Writes the cached page when it holds unwritten bytes; the next access
    // loads the page again.
    void WriteOutPage();
    // Forgets the cached page (it must not be dirty).
    void DropPage();

    std::uint64_t FPosition = 0;
    std::uint64_t FDataSize = 0;

private:
    std::int64_t CopyFromPage(std::uint8_t* out, std::int64_t count);
    std::int64_t CopyToPage(const std::uint8_t* in, std::int64_t count);
    void LoadPageAt(std::uint64_t position, bool forWrite);

    std::array<std::uint8_t, kPageSize> FPage{};
    std::uint64_t FPageOffset = 0;
    int FPageLength = 0;
    bool FDirty = false;
    int FDirtyExtent = 0;
};

class TCipherStream : public TCipherBuf {
public:
    static constexpr int kHeaderSize = 32;
    static constexpr std::uint8_t kFlagCompressed = 0x80;

    // A new, empty stream over a memory stream of its own; the fresh header is
    // written to it at once.
    TCipherStream();
    // Opens the enciphered bytes of `stream` (header at offset 0). The stream
    // is not owned. Throws ECipherStreamError("Data Format error").
    explicit TCipherStream(TStream& stream);
    // The same, owning the stream; it is freed also when the constructor throws.
    explicit TCipherStream(std::unique_ptr<TStream> stream);
    // The same in the classic form: `writable` has no effect here; with
    // ownsStream the stream is freed with this object, or when this
    // constructor throws.
    TCipherStream(TStream* stream, bool writable, bool ownsStream);
    // Writes unwritten bytes out but never throws: writers call Flush (or
    // SaveToStream) themselves to see a failure.
    ~TCipherStream() override;

    // key: 8 bytes. True when the key is accepted: a new stream takes it; an
    // opened stream takes it when it matches the key check and, with the CRC
    // flag set, the CRC of the plain bytes. Once taken, a key is kept; a later
    // call only repeats the CRC test.
    bool SetKey(const std::uint8_t* key);
    bool KeyAccepted() const { return FKeyAccepted; }

    void SetCrcEnabled(bool enabled);
    void SetDocType(std::uint8_t type);
    void SetVersion(std::uint8_t version);
    void SetFlags(std::uint8_t flags);
    bool CrcEnabled() const { return FHeader[19] != 0; }
    std::uint8_t DocType() const { return FHeader[20]; }
    std::uint8_t Version() const { return FHeader[21]; }
    std::uint8_t Flags() const { return FHeader[22]; }
    // The header as it is held in memory (written at the next Flush).
    const std::array<std::uint8_t, kHeaderSize>& Header() const { return FHeader; }
    // 32, or 512 for the earlier layout "0".
    int DataStart() const { return FDataStart; }

    // Writes the cached page and, when changed, the header. Throws
    // ECipherStreamError("Cannot write file header!!!") on any failure.
    void Flush();
    // Flushes and returns the stream that holds header and cipher text.
    TStream& UnderlyingStream();
    // Flushes, then copies header and cipher text to the destination at its
    // position. True (write failures throw).
    bool SaveToStream(TStream& destination);

    // As the page cache writes, with whole pages that begin at the position
    // enciphered two at a time and stored at once.
    std::int64_t Write(const void* buffer, std::int64_t count) override;

    // Sets the data size and cuts or extends the stored bytes to match.
    virtual void SetDataSize(std::uint64_t size);
    void SetSize(std::int64_t newSize) override;

    int ReadPage(std::uint8_t* buffer, int count, std::uint64_t pageOffset) override;
    int WritePage(const std::uint8_t* buffer, int count, std::uint64_t pageOffset) override;

private:
    void Open();
    void SetHeaderByte(int offset, std::uint8_t value);
    void MakeVector(std::uint64_t pageOffset, std::uint8_t* iv) const;

    std::unique_ptr<TStream> FOwnedStream;
    TStream* FStream = nullptr;
    std::array<std::uint8_t, kHeaderSize> FHeader{};
    int FDataStart = kHeaderSize;
    std::unique_ptr<TCipher> FCipher;
    bool FKeyAccepted = false;
    bool FHeaderDirty = false;
    bool FCreatedNew = false;
    std::array<std::uint8_t, 2 * kPageSize> FScratch{};
};
