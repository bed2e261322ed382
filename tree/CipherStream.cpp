/*
 * The enciphered file stream: TCipherBuf serves Read, Write and Seek from one cached page of plain
 * bytes and calls the virtual ReadPage and WritePage whenever another page is needed.
 * TCipherStream supplies those two with CBC encipherment, one chain per page, each started from
 * the enciphered page offset. The header is read by Open, changed in memory by SetKey and the
 * setters, and written back by Flush together with the plain size and, with the CRC flag set, a
 * CRC-32 over all plain bytes. Pages loaded before a key is accepted hold only zeros, so SetKey
 * drops the cached page once a key matches.
 */
#include "tree/CipherStream.h"

#include "tree/CRC32.h"

#include <algorithm>
#include <cstring>

namespace {

// Clears the low 12 bits, mapping any offset to the start of its page: 5000 & kPageMask = 4096.
constexpr std::uint64_t kPageMask = ~std::uint64_t{TCipherBuf::kPageSize - 1};

// Bytes written for a page whose plain bytes end at `extent`: whole 16-byte
// units, always at least one byte more than the extent.
int StoredLength(int extent, int pageLength)
{
    // Worked: extent 100 gives (6 + 1) * 16 = 112; extent 96 also gives 112; extent 4090 gives
    // 4096, the page length capping it. Being a multiple of 16, the result is always whole 8-byte
    // cipher blocks.
    return std::min((extent / 16 + 1) * 16, pageLength);
}

// Lowest byte first: value 0x0102 with 2 bytes stores 02 01.
void PutLE(std::uint8_t* at, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t GetLE(const std::uint8_t* at, int bytes)
{
    std::uint64_t v = 0;
    // Walks from the most significant byte down, so the byte at `at` ends lowest; the inverse of
    // PutLE.
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | at[i];
    return v;
}

// Reads until count bytes are in or the stream has no more.
std::int64_t ReadFully(TStream& stream, std::uint8_t* buffer, std::int64_t count)
{
    std::int64_t done = 0;
    while (done < count) {
        // Read may return fewer bytes than asked, hence the loop; zero or a negative result ends
        // it.
        const std::int64_t n = stream.Read(buffer + done, count - done);
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

} // namespace

// ---- TCipherBuf -------------------------------------------------------------------

int TCipherBuf::ReadPage(std::uint8_t*, int, std::uint64_t)
{
    // Returning 0 leaves a page loaded for reading empty, so Read stops there.
    return 0;
}

int TCipherBuf::WritePage(const std::uint8_t*, int, std::uint64_t)
{
    return 0;
}

std::int64_t TCipherBuf::CopyFromPage(std::uint8_t* out, std::int64_t count)
{
    // A result of 0 tells the caller to load the page that holds the position.
    if (FPageLength <= 0 || FPosition < FPageOffset || FPosition >= FPageOffset + FPageLength)
        return 0;
    const auto inPage = static_cast<std::int64_t>(FPosition - FPageOffset);
    // Copies no further than the page's end: at in-page offset 4090 of a 4096-byte page, at most 6
    // bytes.
    const std::int64_t n = std::min<std::int64_t>(count, FPageLength - inPage);
    std::memcpy(out, FPage.data() + inPage, static_cast<std::size_t>(n));
    FPosition += static_cast<std::uint64_t>(n);
    return n;
}

std::int64_t TCipherBuf::CopyToPage(const std::uint8_t* in, std::int64_t count)
{
    if (FPageLength <= 0 || FPosition < FPageOffset || FPosition >= FPageOffset + FPageLength)
        return 0;
    const auto inPage = static_cast<std::int64_t>(FPosition - FPageOffset);
    const std::int64_t n = std::min<std::int64_t>(count, FPageLength - inPage);
    std::memcpy(FPage.data() + inPage, in, static_cast<std::size_t>(n));
    FPosition += static_cast<std::uint64_t>(n);
    FDirty = true;
    // The highest changed in-page offset, which WriteOutPage uses to decide how much of the page
    // to store.
    FDirtyExtent = std::max(FDirtyExtent, static_cast<int>(inPage + n));
    return n;
}

void TCipherBuf::LoadPageAt(std::uint64_t position, bool forWrite)
{
    // The previous page is written out before its buffer is reused.
    WriteOutPage();
    FPageOffset = position & kPageMask;
    FPageLength = 0;
    FDirtyExtent = 0;
    // A page is filled with zeros first, so nothing stale can ever be read.
    FPage.fill(0);
    // Clamped so that an odd ReadPage result can never make the page length exceed the buffer.
    const int stored = std::clamp(ReadPage(FPage.data(), kPageSize, FPageOffset), 0, kPageSize);
    // A page loaded for writing is open to its full length, so writes can go past what was stored;
    // for reading only stored bytes count.
    FPageLength = forWrite ? kPageSize : stored;
}

void TCipherBuf::WriteOutPage()
{
    if (!FDirty)
        return;
    int extent = FDirtyExtent;
    // The chain of a page runs through all of it: bytes stored after the
    // changed ones must be written again, or they would no longer decipher.
    if (FDataSize > FPageOffset)
        extent = std::max<int>(extent, static_cast<int>(std::min<std::uint64_t>(FDataSize - FPageOffset, FPageLength)));
    const int length = StoredLength(extent, FPageLength);
    const std::uint64_t offset = FPageOffset;
    // Forget the page first: a failed write must not leave it half written.
    FDirty = false;
    FDirtyExtent = 0;
    const int pageLength = FPageLength;
    FPageLength = 0;
    // Nothing is stored when the page neither changed bytes nor holds data.
    if (extent > 0 && pageLength > 0)
        WritePage(FPage.data(), length, offset);
}

void TCipherBuf::DropPage()
{
    FDirty = false;
    FDirtyExtent = 0;
    // FPageOffset is kept, but with length 0 both copy functions return 0, so the next access
    // reloads.
    FPageLength = 0;
}

std::int64_t TCipherBuf::Read(void* buffer, std::int64_t count)
{
    // Reading ends at the data size, whatever the underlying stream holds beyond it.
    if (count <= 0 || FPosition >= FDataSize)
        return 0;
    count = static_cast<std::int64_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(count), FDataSize - FPosition));
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t done = CopyFromPage(out, count);
    while (done < count) {
        // CopyFromPage has moved FPosition past the previous page, so each pass loads the next
        // page.
        LoadPageAt(FPosition, false);
        const std::int64_t n = CopyFromPage(out + done, count - done);
        // An empty page (as the base ReadPage gives) ends the read short.
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

std::int64_t TCipherBuf::Write(const void* buffer, std::int64_t count)
{
    if (count <= 0)
        return 0;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::int64_t done = CopyToPage(in, count);
    while (done < count) {
        // A page loaded for writing has its full length, so each pass fills up to the page's end.
        LoadPageAt(FPosition, true);
        const std::int64_t n = CopyToPage(in + done, count - done);
        if (n == 0)
            break;
        done += n;
    }
    // The data size only grows; overwriting inside the data leaves it as it is.
    FDataSize = std::max(FDataSize, FPosition);
    return done;
}

std::int64_t TCipherBuf::Seek(std::int64_t offset, int origin)
{
    std::int64_t base = 0;
    switch (origin) {
    case soBeginning: base = 0; break;
    case soCurrent: base = static_cast<std::int64_t>(FPosition); break;
    case soEnd: base = static_cast<std::int64_t>(FDataSize); break;
    default: return static_cast<std::int64_t>(FPosition);
    }
    // Worked with data size 100: Seek(-10, soBeginning) gives 0, Seek(50, soEnd) gives 100; an
    // unknown origin leaves the position as it was.
    const std::int64_t target = std::max<std::int64_t>(0, base + offset);
    FPosition = std::min<std::uint64_t>(static_cast<std::uint64_t>(target), FDataSize);
    return static_cast<std::int64_t>(FPosition);
}

// ---- TCipherStream --------------------------------------------------------------

TCipherStream::TCipherStream() : FOwnedStream(std::make_unique<TMemoryStream>())
{
    FStream = FOwnedStream.get();
    // Layout "1" with every other header byte zero: size 0, no key check, CRC flag off.
    std::memcpy(FHeader.data(), "EF1.1", 5);
    FStream->SetPosition(0);
    FStream->WriteBuffer(FHeader.data(), kHeaderSize);
    FDataStart = kHeaderSize;
    // Makes SetKey record its key check in the header instead of testing it.
    FCreatedNew = true;
}

TCipherStream::TCipherStream(TStream& stream) : FStream(&stream)
{
    Open();
}

TCipherStream::TCipherStream(std::unique_ptr<TStream> stream) : FOwnedStream(std::move(stream))
{
    FStream = FOwnedStream.get();
    Open();
}

TCipherStream::TCipherStream(TStream* stream, bool /*writable*/, bool ownsStream)
{
    // Taken before Open runs, so the member frees the stream if Open throws.
    if (ownsStream)
        FOwnedStream.reset(stream);
    FStream = stream;
    Open();
}

TCipherStream::~TCipherStream()
{
    try {
        Flush();
    } catch (...) {
        // A destructor must not throw; writers flush explicitly.
    }
}

void TCipherStream::Open()
{
    if (!FStream)
        throw ECipherStreamError("Data Format error");
    FStream->SetPosition(0);
    // A short stream leaves the remaining header bytes as they were, and the check below then
    // fails.
    ReadFully(*FStream, FHeader.data(), kHeaderSize);
    if (std::memcmp(FHeader.data(), "EF1.", 4) != 0 || (FHeader[4] != '0' && FHeader[4] != '1'))
        throw ECipherStreamError("Data Format error");
    // Layout "0" puts the cipher text at 512, layout "1" straight after the 32-byte header.
    FDataStart = FHeader[4] == '0' ? 512 : kHeaderSize;
    const std::uint64_t stored = GetLE(FHeader.data() + 5, 8);
    // What is really there after the data start; nothing when the stream is
    // shorter than that.
    const std::int64_t underlying = FStream->Size();
    const std::uint64_t present = underlying > FDataStart ? static_cast<std::uint64_t>(underlying - FDataStart) : 0;
    // The stored size counts only when it fits in 32 bits and the bytes are present: stored 5000
    // with 4000 bytes after the data start gives 4000.
    FDataSize = ((stored >> 32) != 0 || stored > present) ? present : stored;
    FPosition = 0;
}

void TCipherStream::MakeVector(std::uint64_t pageOffset, std::uint8_t* iv) const
{
    // Enciphering the little-endian page offset gives each page its own vector, and every page
    // deciphers without its neighbours.
    PutLE(iv, pageOffset, 8);
    FCipher->EncryptBlock(iv);
}

bool TCipherStream::SetKey(const std::uint8_t* key)
{
    // A key once accepted keeps its cipher; a repeated call goes straight to the CRC test.
    if (!FKeyAccepted) {
        FCipher = std::make_unique<TCipher>(key);
        std::uint8_t check[8] = {};
        // The key check is the encipherment of eight zero bytes; only its first two bytes go in
        // the header, at 13 and 14.
        FCipher->EncryptBlock(check);
        if (FCreatedNew) {
            FHeader[13] = check[0];
            FHeader[14] = check[1];
            FKeyAccepted = true;
            FHeaderDirty = true;
        } else {
            FKeyAccepted = FHeader[13] == check[0] && FHeader[14] == check[1];
            // Anything read before the key was taken is zeros; read it again.
            if (FKeyAccepted)
                DropPage();
        }
    }
    if (FKeyAccepted && CrcEnabled()) {
        TCRC32 crc;
        // The CRC reads this stream itself through the new key; the position is set back to 0
        // afterwards.
        const std::uint32_t value = crc.CalcStream(*this);
        FKeyAccepted = value == static_cast<std::uint32_t>(GetLE(FHeader.data() + 15, 4));
        FPosition = 0;
    }
    return FKeyAccepted;
}

void TCipherStream::SetHeaderByte(int offset, std::uint8_t value)
{
    // Only a real change marks the header dirty, so repeating a value costs no header write.
    if (FHeader[offset] != value) {
        FHeader[offset] = value;
        FHeaderDirty = true;
    }
}

void TCipherStream::SetCrcEnabled(bool enabled)
{
    SetHeaderByte(19, enabled ? 1 : 0);
}

void TCipherStream::SetDocType(std::uint8_t type)
{
    SetHeaderByte(20, type);
}

void TCipherStream::SetVersion(std::uint8_t version)
{
    SetHeaderByte(21, version);
}

void TCipherStream::SetFlags(std::uint8_t flags)
{
    SetHeaderByte(22, flags);
}

int TCipherStream::ReadPage(std::uint8_t* buffer, int count, std::uint64_t pageOffset)
{
    if (!FKeyAccepted) {
        // No key, no data: the caller gets zeros, never stale bytes.
        std::memset(buffer, 0, static_cast<std::size_t>(count));
        return count;
    }
    // Page offsets count from the data start of the underlying stream.
    FStream->SetPosition(FDataStart + static_cast<std::int64_t>(pageOffset));
    const int got = static_cast<int>(std::clamp<std::int64_t>(ReadFully(*FStream, buffer, count), 0, count));
    // Bytes missing at the stream's end are zeros before deciphering.
    if (got < count)
        std::memset(buffer + got, 0, static_cast<std::size_t>(count) - static_cast<std::size_t>(got));

    // CBC: every block is deciphered on its own and then mixed with the
    // cipher block before it (the page's vector for the first), so the
    // blocks of a page are deciphered together from a copy of the cipher
    // text (kept before them in the scratch page, one block later).
    std::uint8_t previous[8];
    MakeVector(pageOffset, previous);
    // Rounded up to whole blocks: 100 bytes read give 104 deciphered.
    std::size_t left = static_cast<std::size_t>((got + 7) / 8) * 8;
    for (std::uint8_t* at = buffer; left > 0;) {
        const std::size_t length = std::min<std::size_t>(left, kPageSize);
        std::memcpy(FScratch.data(), previous, 8);
        std::memcpy(FScratch.data() + 8, at, length - 8);
        // Kept before DecryptBlocks overwrites the cipher text, as the vector of a following
        // chunk.
        std::memcpy(previous, at + length - 8, 8);
        FCipher->DecryptBlocks(at, length / 8);
        for (std::size_t i = 0; i < length; ++i)
            at[i] ^= FScratch[i];
        at += length;
        left -= length;
    }
    // The bytes really read, not the rounded length.
    return got;
}

int TCipherStream::WritePage(const std::uint8_t* buffer, int count, std::uint64_t pageOffset)
{
    // Without a key the page is reported written but nothing is stored.
    if (!FKeyAccepted)
        return count;
    count = std::clamp(count, 0, kPageSize);
    std::memcpy(FScratch.data(), buffer, static_cast<std::size_t>(count));
    std::uint8_t iv[8];
    MakeVector(pageOffset, iv);
    // Each block is mixed with the previous cipher block (the page's vector for the first) and
    // then enciphered: the chain ReadPage undoes.
    for (int b = 0; b + 8 <= count; b += 8) {
        std::uint8_t* block = FScratch.data() + b;
        for (int i = 0; i < 8; ++i)
            block[i] ^= iv[i];
        FCipher->EncryptBlock(block);
        std::memcpy(iv, block, 8);
    }
    FStream->SetPosition(FDataStart + static_cast<std::int64_t>(pageOffset));
    const auto written = static_cast<int>(FStream->Write(FScratch.data(), count));
    // Stored bytes changed, so the header's size and CRC must be written again at Flush.
    if (written > 0)
        FHeaderDirty = true;
    return written;
}

std::int64_t TCipherStream::Write(const void* buffer, std::int64_t count)
{
    // A page written whole is stored exactly as the page cache would store
    // it (all 4096 bytes, its own chain); two such pages go through the
    // cipher side by side, which takes little longer than one.
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::int64_t done = 0;
    // Worked: position 8192, count 10000: one pass stores 8192 bytes as two chains, and the
    // remaining 1808 bytes go through the page cache.
    if (FKeyAccepted && FPosition % kPageSize == 0 && count >= 2 * kPageSize) {
        // What the cache holds goes out first; it is then loaded again if
        // it is needed.
        WriteOutPage();
        // A later access then reloads from the stored bytes rather than use a copy the fast path
        // has passed over.
        DropPage();
        while (count - done >= 2 * kPageSize) {
            const std::uint64_t pageOffset = FPosition;
            std::memcpy(FScratch.data(), in + done, 2 * kPageSize);
            std::uint8_t vector[8];
            std::uint8_t vector2[8];
            MakeVector(pageOffset, vector);
            MakeVector(pageOffset + kPageSize, vector2);
            // kPageSize / 8 = 512 blocks per chain.
            FCipher->EncryptChains(FScratch.data(), vector, FScratch.data() + kPageSize, vector2, kPageSize / 8);
            FStream->SetPosition(FDataStart + static_cast<std::int64_t>(pageOffset));
            if (FStream->Write(FScratch.data(), 2 * kPageSize) > 0)
                FHeaderDirty = true;
            done += 2 * kPageSize;
            FPosition += 2 * kPageSize;
            FDataSize = std::max(FDataSize, FPosition);
        }
    }
    return done + TCipherBuf::Write(in + done, count - done);
}

void TCipherStream::Flush()
{
    try {
        WriteOutPage();
        // With no header change only the cached page is written.
        if (!FHeaderDirty)
            return;
        if (CrcEnabled()) {
            const std::uint64_t position = FPosition;
            TCRC32 crc;
            PutLE(FHeader.data() + 15, crc.CalcStream(*this), 4);
            // The CRC read moves the position, which is put back.
            FPosition = position;
        }
        PutLE(FHeader.data() + 5, FDataSize, 8);
        FStream->SetPosition(0);
        if (FStream->Write(FHeader.data(), kHeaderSize) != kHeaderSize)
            throw ECipherStreamError("short write");
        FHeaderDirty = false;
    } catch (...) {
        // Any failure, from the page, the CRC or the header write, becomes this one error.
        throw ECipherStreamError("Cannot write file header!!!");
    }
}

TStream& TCipherStream::UnderlyingStream()
{
    Flush();
    return *FStream;
}

bool TCipherStream::SaveToStream(TStream& destination)
{
    Flush();
    destination.CopyFrom(*FStream, 0);
    return true;
}

void TCipherStream::SetDataSize(std::uint64_t size)
{
    WriteOutPage();
    DropPage();
    FDataSize = size;
    // Stored bytes are cut or extended like StoredLength: size 100 keeps the data start plus 112
    // bytes.
    FStream->SetSize(FDataStart + static_cast<std::int64_t>((size / 16 + 1) * 16));
    if (FPosition > FDataSize)
        FPosition = FDataSize;
    FHeaderDirty = true;
}

void TCipherStream::SetSize(std::int64_t newSize)
{
    // A negative size becomes 0.
    SetDataSize(static_cast<std::uint64_t>(std::max<std::int64_t>(0, newSize)));
}
