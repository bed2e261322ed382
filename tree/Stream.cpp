/*
 * Implements the byte streams. The base class builds exact-count transfers, size lookup and
 * chunked copying on top of the three virtual primitives. The memory stream keeps its bytes in a
 * vector, with a separate position that may lie past the end. The file stream calls POSIX open,
 * read, write, lseek, ftruncate and fsync on a descriptor it owns. System calls interrupted by a
 * signal are retried, and failures become EReadError, EWriteError or EFOpenError carrying the
 * system's reason text.
 */
#include "tree/Stream.h"

#include "tree/BulkMemory.h"
#include "tree/TextCodec.h"

#include <QFile>

#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kReadError = "Stream read error";
const char* const kWriteError = "Stream write error";

std::string SystemReason(int error)
{
    return std::strerror(error);
}

} // namespace

// ---- TStream ------------------------------------------------------------------

TStream::~TStream() = default;

std::int64_t TStream::Size()
{
    // Three seeks: remember the position, seek to the end to learn the size, then go back; at
    // position 10 of a 100-byte stream this returns 100 and leaves the position at 10.
    const std::int64_t position = Seek(0, soCurrent);
    const std::int64_t size = Seek(0, soEnd);
    Seek(position, soBeginning);
    return size;
}

void TStream::SetSize(std::int64_t)
{
    throw EStreamError("Stream size cannot be changed");
}

void TStream::ReadBuffer(void* buffer, std::int64_t count)
{
    if (count <= 0)
        return;
    if (Read(buffer, count) != count)
        throw EReadError(kReadError);
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count)
{
    if (count <= 0)
        return;
    if (Write(buffer, count) != count)
        throw EWriteError(kWriteError);
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count)
{
    // A count of 0 rewinds the source and copies all of it; a negative count copies nothing.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    if (count <= 0)
        return 0;
    // The buffer holds at most 64 KiB, so a 150 KiB copy runs in chunks of 64, 64 and 22 KiB; a
    // short source throws in ReadBuffer before that chunk is written.
    constexpr std::int64_t kChunk = 64 * 1024;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(count, kChunk)));
    std::int64_t left = count;
    while (left > 0) {
        const std::int64_t n = std::min(left, kChunk);
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return count;
}

// ---- TMemoryStream ---------------------------------------------------------------

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count)
{
    const auto size = static_cast<std::int64_t>(FData.size());
    if (count <= 0 || FPosition >= size)
        return 0;
    // A position at or past the end reads nothing; otherwise only up to the end, e.g. 4 bytes of
    // 10 from position 6 when 8 are asked for.
    const std::int64_t n = std::min(count, size - FPosition);
    std::memcpy(buffer, FData.data() + FPosition, static_cast<std::size_t>(n));
    FPosition += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count)
{
    if (count <= 0)
        return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // A gap left by a seek beyond the end reads as zeros.
    if (FPosition > static_cast<std::int64_t>(FData.size()))
        SetSize(FPosition);
    // Over what is there, then appended: appending fills no zeros first.
    const std::int64_t over = std::min(count, static_cast<std::int64_t>(FData.size()) - FPosition);
    if (over > 0)
        std::memcpy(FData.data() + FPosition, bytes, static_cast<std::size_t>(over));
    const std::size_t needed = FData.size() + static_cast<std::size_t>(count - over);
    // Growth at least doubles the capacity, so many small appends reallocate only rarely.
    if (needed > FData.capacity())
        Reserve(static_cast<std::int64_t>(std::max(needed, 2 * FData.capacity())));
    FData.insert(FData.end(), bytes + over, bytes + count);
    FPosition += count;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, int origin)
{
    std::int64_t base = 0;
    switch (origin) {
    case soBeginning: base = 0; break;
    case soCurrent: base = FPosition; break;
    case soEnd: base = static_cast<std::int64_t>(FData.size()); break;
    default: return FPosition;
    }
    // Seeks before the start stop at 0; seeks past the end are kept, and the next Write fills the
    // gap with zeros.
    FPosition = std::max<std::int64_t>(0, base + offset);
    return FPosition;
}

void TMemoryStream::SetSize(std::int64_t newSize)
{
    newSize = std::max<std::int64_t>(0, newSize);
    if (static_cast<std::size_t>(newSize) > FData.capacity())
        Reserve(newSize);
    FData.resize(static_cast<std::size_t>(newSize), 0);
    // Shrinking below the position pulls it back to the new end.
    FPosition = std::min(FPosition, newSize);
}

void TMemoryStream::Reserve(std::int64_t capacity)
{
    if (capacity <= 0 || static_cast<std::size_t>(capacity) <= FData.capacity())
        return;
    // A large stream is filled soon after it is made (a document inflated, a
    // file read): large pages spare the faults of filling it page by page.
    ReserveAdvised(FData, static_cast<std::size_t>(capacity));
}

void TMemoryStream::Clear()
{
    FData.clear();
    FData.shrink_to_fit();
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& source)
{
    source.SetPosition(0);
    const std::int64_t size = source.Size();
    // The source is read into a new vector first, so a failing read leaves this stream's content
    // as it was.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(std::max<std::int64_t>(0, size)));
    source.ReadBuffer(data.data(), size);
    FData.swap(data);
    FPosition = 0;
}

void TMemoryStream::Swap(TMemoryStream& other) noexcept
{
    FData.swap(other.FData);
    std::swap(FPosition, other.FPosition);
}

void TMemoryStream::SaveToStream(TStream& destination)
{
    destination.WriteBuffer(FData.data(), static_cast<std::int64_t>(FData.size()));
}

void TMemoryStream::LoadFromFile(const std::string& fileName)
{
    TFileStream file(fileName, fmOpenRead);
    LoadFromStream(file);
}

// ---- TFileStream -------------------------------------------------------------------

TFileStream::TFileStream(const std::string& fileName, unsigned mode) : TFileStream(ToQt(fileName), mode) {}

TFileStream::TFileStream(const QString& fileName, unsigned mode) : FFileName(fileName)
{
    const QByteArray native = QFile::encodeName(fileName);
    int flags = O_CLOEXEC;
    // fmCreate fills the high byte, so it is tested before the access mode in the low two bits;
    // the share flags lie in neither and are ignored.
    const bool create = (mode & 0xFF00) == fmCreate;
    if (create)
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    else if ((mode & 3) == fmOpenWrite)
        flags |= O_WRONLY;
    else if ((mode & 3) == fmOpenReadWrite)
        flags |= O_RDWR;
    else
        flags |= O_RDONLY;
    do {
        FHandle = ::open(native.constData(), flags, 0666);
    } while (FHandle < 0 && errno == EINTR);
    if (FHandle < 0) {
        const int error = errno;
        const std::string name = FromQt(fileName);
        throw EFOpenError((create ? "Cannot create file \"" : "Cannot open file \"") + name + "\". " +
                          SystemReason(error));
    }
    struct stat st {};
    // Opening a folder read-only succeeds, so the descriptor is checked and closed before it can
    // be used as a file.
    if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(FHandle);
        FHandle = -1;
        throw EFOpenError("Cannot open file \"" + FromQt(fileName) + "\". " + SystemReason(EISDIR));
    }
}

TFileStream::~TFileStream()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count)
{
    std::int64_t done = 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    // read may return fewer bytes than asked for; the loop continues until count is reached or the
    // file ends, so a short result means end of file.
    while (done < count) {
        const ssize_t n = ::read(FHandle, out + done, static_cast<std::size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EReadError(std::string(kReadError) + ": " + SystemReason(errno));
        }
        if (n == 0)
            break; // end of file
        done += n;
    }
    return done;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count)
{
    std::int64_t done = 0;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = ::write(FHandle, in + done, static_cast<std::size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EWriteError(std::string(kWriteError) + ": " + SystemReason(errno));
        }
        // A write that takes zero bytes makes no progress and would loop forever, so it counts as
        // a failure.
        if (n == 0)
            throw EWriteError(kWriteError);
        done += n;
    }
    return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, int origin)
{
    int whence = SEEK_SET;
    switch (origin) {
    case soBeginning: whence = SEEK_SET; break;
    case soCurrent: whence = SEEK_CUR; break;
    case soEnd: whence = SEEK_END; break;
    default: return ::lseek(FHandle, 0, SEEK_CUR);
    }
    const off_t result = ::lseek(FHandle, static_cast<off_t>(offset), whence);
    if (result < 0)
        return ::lseek(FHandle, 0, SEEK_CUR); // a position before the start: unchanged
    return result;
}

std::int64_t TFileStream::Size()
{
    struct stat st {};
    // When fstat fails, the size falls back to the base class's seek-based lookup.
    if (::fstat(FHandle, &st) != 0)
        return TStream::Size();
    return st.st_size;
}

void TFileStream::SetSize(std::int64_t newSize)
{
    const std::int64_t position = Position();
    if (::ftruncate(FHandle, static_cast<off_t>(std::max<std::int64_t>(0, newSize))) != 0)
        throw EWriteError(std::string(kWriteError) + ": " + SystemReason(errno));
    // ftruncate leaves the file offset alone, so the offset is moved only when it lay beyond the
    // new end.
    if (position > newSize)
        Seek(newSize, soBeginning);
}

void TFileStream::Flush()
{
    // EINVAL and EROFS mean the descriptor cannot be synced, as for a special file or a read-only
    // file system, and are not treated as write failures.
    if (::fsync(FHandle) != 0 && errno != EINVAL && errno != EROFS)
        throw EWriteError(std::string(kWriteError) + ": " + SystemReason(errno));
}
