// The program's byte streams: an abstract stream with position and size, a
// stream in memory and a stream on a file.
//
// Read and Write transfer what they can and return the count; ReadBuffer and
// WriteBuffer throw when less than asked for was transferred. The file stream
// throws from Write itself when the file system takes fewer bytes than given
// (disk full, I/O error), so no caller can mistake a failed save for success.
#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
// A file that cannot be opened or created.
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// Origins of Seek.
enum TSeekOrigin : int {
    soBeginning = 0,
    soCurrent = 1,
    soEnd = 2,
};

class TStream {
public:
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;
    virtual ~TStream();

    // Up to count bytes from the position on; returns the bytes read.
    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    // Up to count bytes at the position; returns the bytes written.
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    // Moves the position (origin 0 from the start, 1 from the position, 2
    // from the end) and returns the new position.
    virtual std::int64_t Seek(std::int64_t offset, int origin) = 0;

    // By default found through Seek, leaving the position where it was.
    virtual std::int64_t Size();
    // Streams that cannot change their size throw EStreamError.
    virtual void SetSize(std::int64_t newSize);

    std::int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(std::int64_t position) { Seek(position, soBeginning); }

    // Exactly count bytes, or EReadError / EWriteError.
    void ReadBuffer(void* buffer, std::int64_t count);
    void WriteBuffer(const void* buffer, std::int64_t count);

    // Copies count bytes from the source's position on; count 0 copies the
    // whole source from its start. Throws when the source has fewer bytes or
    // this stream takes fewer. Returns the bytes copied.
    std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

// A stream in a growing block of memory. Seeking beyond the end is allowed;
// writing there fills the gap with zeros.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, int origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(FData.size()); }
    // New bytes are zero; the position is cut back to a smaller size.
    void SetSize(std::int64_t newSize) override;

    // The bytes; valid until the next change of the size.
    std::uint8_t* Memory() { return FData.data(); }
    const std::uint8_t* Memory() const { return FData.data(); }
    const std::vector<std::uint8_t>& Bytes() const { return FData; }

    // Room for `capacity` bytes in all, size and content unchanged: appending
    // up to it moves nothing. Room that is never written costs no memory
    // pages on this platform.
    void Reserve(std::int64_t capacity);
    // Empties the stream.
    void Clear();
    // Replaces the content by the whole of the source (from its start);
    // position 0 afterwards.
    void LoadFromStream(TStream& source);
    // Exchanges content and position with the other stream (no copy).
    void Swap(TMemoryStream& other) noexcept;
    // Writes the whole content to the destination at its position.
    void SaveToStream(TStream& destination);
    // Replaces the content by the file's bytes (EFOpenError, EReadError).
    void LoadFromFile(const std::string& fileName);

private:
    std::vector<std::uint8_t> FData;
    std::int64_t FPosition = 0;
};

// Open modes of TFileStream.
enum TFileMode : unsigned {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmCreate = 0xFF00, // create or truncate, then read and write
    // Sharing flags, accepted for callers written against them; files are
    // not locked against other processes here.
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyNone = 0x0040,
};

// A stream on a file. Names are Windows-1252 texts (or a QString).
// Write throws EWriteError when not every byte reached the file.
class TFileStream : public TStream {
public:
    // Throws EFOpenError with the file name and the system's reason.
    TFileStream(const std::string& fileName, unsigned mode);
    TFileStream(const QString& fileName, unsigned mode);
    ~TFileStream() override;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, int origin) override;
    std::int64_t Size() override;
    void SetSize(std::int64_t newSize) override;

    const QString& FileName() const { return FFileName; }
    // Flushes to the device (fsync); throws EWriteError on failure.
    void Flush();

private:
    QString FFileName;
    int FHandle = -1;
};
