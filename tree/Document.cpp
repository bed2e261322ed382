/*
 * Holds a document as an ordered list of named sections, each a window onto a stream, and reads
 * and writes it as a run of records: a little-endian header with a magic number, the name length
 * and the data length, followed by the name and then the data. Sections added from bytes, and
 * those read from a file, point into one memory stream, FData, so saving copies their bytes
 * straight from its memory. Sections given as their own windows are read through those windows,
 * with their positions put back afterwards. Loading optionally deciphers with the document key,
 * which also yields DocType, Version and the compression flag; it then optionally inflates under a
 * size limit, takes the result over as FData and cuts it into sections. Saving runs the other way,
 * with TRecordReader feeding the compressor so that the records are never gathered in one buffer.
 */
#include "tree/Document.h"

#include "tree/CipherStream.h"
#include "tree/FileLookup.h"
#include "tree/FileSave.h"
#include "tree/KeySettings.h"
#include "tree/TextCodec.h"
#include "tree/Zlib.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

// Writes the low `bytes` bytes of value, lowest first: 0x0102 with 2 bytes gives 02 01.
void PutLE(std::uint8_t* at, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Builds the value from the last byte down, so the byte at `at` ends lowest. At most 4 bytes fit,
// and the result is never negative once widened to int64.
std::uint32_t GetLE(const std::uint8_t* at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | at[i];
    return v;
}

} // namespace

namespace document_detail {

// The records of a document's sections as one stream that is read from the
// start to the end, made piece by piece while it is read: compressing a
// large document needs no second copy of all its bytes.
class TRecordReader : public TStream {
public:
    using TSections = std::deque<TDocumentSection>;

    // The total is known before any byte is made, so Seek can answer a size query at once.
    // Negative window sizes count as 0.
    TRecordReader(const TSections& sections, TMemoryStream& data) : FSections(sections), FData(data)
    {
        for (const auto& section : FSections)
            FSize += TDocument::kRecordHeaderSize + static_cast<std::int64_t>(section.Name().size()) +
                     std::max<std::int64_t>(section.Stream().Size(), 0);
    }

    std::int64_t Read(void* buffer, std::int64_t count) override
    {
        auto* out = static_cast<std::uint8_t*>(buffer);
        std::int64_t done = 0;
        while (done < count) {
            // Most records are small and our own: each is written whole, not
            // piece by piece.
            if (FPieceLeft == 0 && FStep == 0 && FSection < FSections.size()) {
                // A record that does not fit in the caller's room returns 0 here and is then
                // written piece by piece through NextPiece, starting from its header.
                const std::int64_t n = WriteWholeRecord(FSections[FSection], out + done, count - done);
                if (n > 0) {
                    ++FSection;
                    done += n;
                    continue;
                }
            }
            // At a piece's end the next one is made. False means every section is done, so a count
            // below the request marks the end of the stream.
            if (FPieceLeft == 0 && !NextPiece())
                break;
            const std::int64_t n = std::min(count - done, FPieceLeft);
            if (FPieceWindow) {
                // A window of someone else's: its position stays as it was.
                const std::int64_t position = FPieceWindow->Position();
                FPieceWindow->SetPosition(FWindowRead);
                FPieceWindow->ReadBuffer(out + done, n);
                FPieceWindow->SetPosition(position);
                // FWindowRead keeps the read point in the foreign window, since that window's own
                // position is restored after every read.
                FWindowRead += n;
            } else {
                std::memcpy(out + done, FPiece, static_cast<std::size_t>(n));
                FPiece += n;
            }
            FPieceLeft -= n;
            done += n;
        }
        FPosition += done;
        return done;
    }
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    // Only a look at the size and the position; the stream is read once.
    std::int64_t Seek(std::int64_t offset, int origin) override
    {
        if (origin == soEnd && offset == 0)
            return FSize;
        if ((origin == soBeginning && offset == FPosition) || (origin == soCurrent && offset == 0))
            return FPosition;
        // Any other move would need bytes already handed out, which this one-pass stream cannot
        // give again.
        throw EStreamError("The records are read once from the start.");
    }
    std::int64_t Size() override { return FSize; }

private:
    const TSections& FSections;
    TMemoryStream& FData;
    std::int64_t FSize = 0;
    std::int64_t FPosition = 0;
    std::size_t FSection = 0;
    // 0: the header is next, 1: the name, 2: the data.
    int FStep = 0;
    std::uint8_t FHeader[TDocument::kRecordHeaderSize] = {};
    const std::uint8_t* FPiece = nullptr;
    TVirtualStream* FPieceWindow = nullptr;
    // Bytes already taken from FPieceWindow, counted from its start.
    std::int64_t FWindowRead = 0;
    std::int64_t FPieceLeft = 0;

    // Header bytes beyond the three fields stay zero. The name length takes 2 bytes and the data
    // length 4.
    void MakeHeader(const std::string& name, std::int64_t dataSize)
    {
        // Such a record could never be read back.
        if (name.size() > static_cast<std::size_t>(TDocument::kMaxNameLength))
            throw EWriteError("Section name too long: " + name.substr(0, 64) + "...");
        std::memset(FHeader, 0, sizeof FHeader);
        PutLE(FHeader, TDocument::kSectionMagic, 4);
        PutLE(FHeader + 4, name.size(), 2);
        PutLE(FHeader + 6, static_cast<std::uint64_t>(dataSize), 4);
    }

    // The record of one of our own sections when it fits in `room` bytes:
    // the bytes written, else 0 (nothing written).
    std::int64_t WriteWholeRecord(const TDocumentSection& section, std::uint8_t* out, std::int64_t room)
    {
        const TVirtualStream& window = section.Stream();
        // Only sections inside FData can be copied straight from memory. Any other window goes
        // through the piecewise path.
        if (window.Source() != &FData)
            return 0;
        const std::string& name = section.Name();
        const std::int64_t dataSize = std::max<std::int64_t>(window.WindowSize(), 0);
        const auto nameSize = static_cast<std::int64_t>(name.size());
        const std::int64_t total = TDocument::kRecordHeaderSize + nameSize + dataSize;
        // Nothing is written when the record does not fit. FStep is still 0, so the piecewise path
        // begins with this record's header.
        if (total > room)
            return 0;
        MakeHeader(name, dataSize);
        std::memcpy(out, FHeader, TDocument::kRecordHeaderSize);
        out += TDocument::kRecordHeaderSize;
        std::memcpy(out, name.data(), static_cast<std::size_t>(nameSize));
        if (dataSize > 0)
            std::memcpy(out + nameSize, FData.Memory() + window.WindowOffset(), static_cast<std::size_t>(dataSize));
        return total;
    }

    // Steps through header, name and data of each section in turn, setting FPiece or FPieceWindow
    // and FPieceLeft. An empty name or empty data makes no piece, and the loop moves on to the
    // next step.
    bool NextPiece()
    {
        FPieceWindow = nullptr;
        while (FSection < FSections.size()) {
            const TDocumentSection& section = FSections[FSection];
            const std::string& name = section.Name();
            TVirtualStream& window = section.Stream();
            const int step = FStep;
            FStep = (FStep + 1) % 3;
            if (step == 0) {
                MakeHeader(name, window.Size());
                FPiece = FHeader;
                FPieceLeft = TDocument::kRecordHeaderSize;
                return true;
            }
            if (step == 1) {
                FPiece = reinterpret_cast<const std::uint8_t*>(name.data());
                FPieceLeft = static_cast<std::int64_t>(name.size());
            } else {
                // The section index moves on as soon as the data piece is set up; the piece itself
                // still refers to this section's bytes.
                ++FSection;
                FPieceLeft = std::max<std::int64_t>(window.Size(), 0);
                if (window.Source() == &FData) {
                    // Our own sections: straight from the data stream.
                    FPiece = FData.Memory() + window.WindowOffset();
                } else {
                    FPieceWindow = &window;
                    FWindowRead = 0;
                }
            }
            if (FPieceLeft > 0)
                return true;
        }
        return false;
    }
};

// The inflated content, growing: when it outgrows the room first made for it,
// room for the most it can reach is made at once.
class TRoomOnce : public TStream {
public:
    // room is the capacity already reserved, and most is the ceiling reserved in one step once
    // room is passed.
    TRoomOnce(TMemoryStream& target, std::int64_t room, std::int64_t most)
        : FTarget(target), FRoom(room), FMost(most)
    {
    }

    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void* buffer, std::int64_t count) override
    {
        // With room 400 and most 1000, a write taking the size from 390 to 410 reserves 1000 once.
        // Later writes pass straight through, as FRoom then equals FMost.
        if (FTarget.Size() + count > FRoom && FRoom < FMost) {
            FTarget.Reserve(FMost);
            FRoom = FMost;
        }
        return FTarget.Write(buffer, count);
    }
    std::int64_t Seek(std::int64_t offset, int origin) override { return FTarget.Seek(offset, origin); }

private:
    TMemoryStream& FTarget;
    std::int64_t FRoom;
    std::int64_t FMost;
};

} // namespace document_detail

// ---- TDocumentSection ---------------------------------------------------------------

TDocumentSection::TDocumentSection(std::string name, std::unique_ptr<TVirtualStream> window)
    : FName(std::move(name)), FGivenWindow(std::move(window)), FWindow(FGivenWindow.get())
{
}

// The section builds its own window over source and holds it in FOwnWindow. FWindow points at
// whichever window the constructor filled.
TDocumentSection::TDocumentSection(std::string name, TStream* source, std::int64_t size, std::int64_t offset)
    : FName(std::move(name)), FOwnWindow(std::in_place, source, false, size, offset), FWindow(&*FOwnWindow)
{
}

// Reads the whole window from 0 and restores its position. A short read shortens the result, and a
// negative read count gives an empty string.
std::string TDocumentSection::Bytes() const
{
    std::string bytes(static_cast<std::size_t>(FWindow->Size()), '\0');
    const std::int64_t position = FWindow->Position();
    FWindow->SetPosition(0);
    const std::int64_t n = FWindow->Read(bytes.data(), FWindow->Size());
    FWindow->SetPosition(position);
    bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, n)));
    return bytes;
}

// ---- TDocument --------------------------------------------------------------------------

TDocument::TDocument() = default;

TDocument::~TDocument()
{
    Clear();
}

// Linear search. With duplicate names the first section wins; -1 when none matches.
int TDocument::IndexOf(const std::string& name) const
{
    for (std::size_t i = 0; i < FSections.size(); ++i)
        if (FSections[i].Name() == name)
            return static_cast<int>(i);
    return -1;
}

void TDocument::Clear()
{
    // Sections go first, as their windows point into FData.
    FSections.clear();
    FData.Clear();
}

void TDocument::AddSection(const std::string& name, TStream& source)
{
    // The new window starts where FData ends now. An empty source still adds a section of size 0
    // at that offset.
    const std::int64_t offset = FData.Size();
    FData.Seek(0, soEnd);
    const std::int64_t size = source.Size();
    if (size > 0)
        FData.CopyFrom(source, 0);
    FSections.emplace_back(name, &FData, size, offset);
}

void TDocument::AddSectionData(const std::string& name, const void* data, std::int64_t size)
{
    const std::int64_t offset = FData.Size();
    FData.Seek(0, soEnd);
    if (size > 0)
        FData.WriteBuffer(data, size);
    // A negative size adds an empty section.
    FSections.emplace_back(name, &FData, std::max<std::int64_t>(0, size), offset);
}

void TDocument::AddSectionStream(const std::string& name, std::unique_ptr<TVirtualStream> window)
{
    // The window is kept as given. Its source is not FData, so saving reads it through the window.
    FSections.emplace_back(name, std::move(window));
}

bool TDocument::LoadFromStream(TStream& stream, bool enciphered, bool compressed)
{
    // Reset on every load so that LoadFromFile never reports a flag left over from an earlier
    // load.
    FTooManySections = false;
    TStream* input = &stream;
    TMemoryStream plain;
    if (enciphered) {
        TCipherStream cipher(stream);
        if (!cipher.SetKey(Keys::DocumentKey().data())) {
            ErrorText = "Invalid key or integrity check failed.";
            return false;
        }
        plain.CopyFrom(cipher, 0);
        DocType = cipher.DocType();
        Version = cipher.Version();
        // The caller's compressed argument is replaced by what the enciphered header says.
        compressed = (cipher.Flags() & TCipherStream::kFlagCompressed) != 0;
        input = &plain;
    }

    TMemoryStream inflated;
    if (compressed) {
        input->SetPosition(0);
        // Room for what the content most likely inflates to, so that it is
        // not moved while it grows; then room for the most it can reach.
        const std::int64_t packed = std::max<std::int64_t>(input->Size(), 1);
        // With 1000 packed bytes, room is kReservedInflation × 1000 and the ceiling is
        // kMostInflation × 1000, each capped at kMaxContentBytes. The floor of 1 keeps both above
        // zero for an empty input.
        const std::int64_t room = std::min(kMaxContentBytes, kReservedInflation * packed);
        inflated.Reserve(room);
        document_detail::TRoomOnce grower(inflated, room, std::min(kMaxContentBytes, kMostInflation * packed));
        // An EWriteError raised while inflating is reported below as content past
        // kMaxContentBytes.
        TLimitedWriter limited(grower, kMaxContentBytes);
        TZlib zlib;
        try {
            if (zlib.Decompress(*input, limited) != 0) {
                ErrorText = "Decompression failed";
                return false;
            }
        } catch (const EWriteError&) {
            // The shift by 20 turns bytes into MiB: 67108864 shows as 64.
            ErrorText = "Decompression failed: the content exceeds " + std::to_string(kMaxContentBytes >> 20) + " MiB";
            return false;
        }
        input = &inflated;
    }

    // Up to here the old document is untouched, so a failed decipher or inflate keeps its
    // sections. From here the new content replaces them.
    Clear();
    if (input == &plain || input == &inflated) {
        // Our own copy already: taken over, not copied again.
        FData.Swap(*static_cast<TMemoryStream*>(input));
        FData.SetPosition(0);
    } else {
        // The caller's stream is not ours, so its bytes are copied into FData.
        FData.LoadFromStream(*input);
    }
    // Releases whatever the swap left in the temporary streams.
    plain.Clear();
    inflated.Clear();

    const std::int64_t size = FData.Size();
    std::int64_t pos = 0;
    for (;;) {
        const std::int64_t left = size - pos;
        if (left < kRecordHeaderSize)
            return true; // a short tail is ignored
        const std::uint8_t* record = FData.Memory() + pos;
        if (GetLE(record, 4) != kSectionMagic) {
            ErrorText = "File Is Corrupted";
            return false;
        }
        const std::int64_t nameLength = GetLE(record + 4, 2);
        const std::int64_t dataLength = GetLE(record + 6, 4);
        const std::int64_t afterHeader = left - kRecordHeaderSize;
        // nameLength is checked against afterHeader first, so afterHeader - nameLength cannot go
        // negative. With 20 bytes after the header, a name of 5 and data of 16 need 21 bytes and
        // are refused.
        if (nameLength > kMaxNameLength || nameLength > afterHeader || dataLength > afterHeader - nameLength) {
            // A record whose lengths reach past the content: refused with a
            // reason, like any other damage.
            ErrorText = "File Is Corrupted";
            return false;
        }
        // Checked before the section is added. FTooManySections lets LoadFromFile name the file,
        // and the sections read before this point stay in place.
        if (FSections.size() >= static_cast<std::size_t>(kMaxSections)) {
            FTooManySections = true;
            ErrorText = "The document holds more than " + std::to_string(kMaxSections) + " sections.";
            return false;
        }
        std::string name(reinterpret_cast<const char*>(record + kRecordHeaderSize), static_cast<std::size_t>(nameLength));
        const std::int64_t dataOffset = pos + kRecordHeaderSize + nameLength;
        // The section is a window into FData; no bytes are copied.
        FSections.emplace_back(std::move(name), &FData, dataLength, dataOffset);
        pos = dataOffset + dataLength;
    }
}

bool TDocument::SaveToStream(TStream& stream, bool encipher, bool compress)
{
    TMemoryStream records;
    // Held here so that the reader lives until compression below has read it to the end.
    std::unique_ptr<TStream> reader;
    TStream* content = &records;
    if (compress) {
        // Compressed straight from the sections.
        reader = std::make_unique<document_detail::TRecordReader>(FSections, FData);
        content = reader.get();
    } else {
        // Without enciphering or compressing, records go straight to the caller's stream.
        TStream& out = encipher ? static_cast<TStream&>(records) : stream;
        if (encipher) {
            // One allocation for all records.
            std::int64_t total = 0;
            for (const auto& section : FSections)
                total += kRecordHeaderSize + static_cast<std::int64_t>(section.Name().size()) + section.Stream().Size();
            records.SetSize(total);
            records.SetPosition(0);
        }
        for (const auto& section : FSections) {
            const std::string& name = section.Name();
            // Such a record could never be read back.
            if (name.size() > static_cast<std::size_t>(kMaxNameLength))
                throw EWriteError("Section name too long: " + name.substr(0, 64) + "...");
            TVirtualStream& window = section.Stream();
            std::uint8_t header[kRecordHeaderSize] = {};
            PutLE(header, kSectionMagic, 4);
            PutLE(header + 4, name.size(), 2);
            PutLE(header + 6, static_cast<std::uint64_t>(window.Size()), 4);
            out.WriteBuffer(header, kRecordHeaderSize);
            out.WriteBuffer(name.data(), static_cast<std::int64_t>(name.size()));
            // Empty data ends the record after its name, with 0 in the header.
            if (window.Size() <= 0)
                continue;
            if (window.Source() == &FData) {
                // Our own sections: straight from the data stream.
                out.WriteBuffer(FData.Memory() + window.WindowOffset(), window.Size());
            } else {
                // A foreign window is read from its start and then put back at the position it
                // had.
                const std::int64_t position = window.Position();
                out.CopyFrom(window, 0);
                window.SetPosition(position);
            }
        }
        if (!encipher)
            return true;
    }

    TMemoryStream compressed;
    if (compress) {
        TZlib zlib;
        // Compression at level 9 reads the record reader once, from start to end, which is the
        // only pass that reader allows.
        if (zlib.Compress(*content, compressed, 9) != 0)
            throw EWriteError("Compression failed");
        content = &compressed;
    }

    if (encipher) {
        TCipherStream cipher;
        cipher.SetKey(Keys::DocumentKey().data());
        // The integrity check is turned on only for uncompressed content. The flag set below tells
        // LoadFromStream to inflate.
        cipher.SetCrcEnabled(!compress);
        // DocType and Version are each stored as one byte.
        cipher.SetDocType(static_cast<std::uint8_t>(DocType));
        cipher.SetVersion(static_cast<std::uint8_t>(Version));
        cipher.SetFlags(compress ? TCipherStream::kFlagCompressed : 0);
        if (content->Size() > 0)
            cipher.CopyFrom(*content, 0);
        // The enciphered bytes are taken from the cipher's underlying stream once all content has
        // gone in.
        stream.CopyFrom(cipher.UnderlyingStream(), 0);
    } else {
        stream.CopyFrom(*content, 0);
    }
    return true;
}

bool TDocument::LoadFromFile(const std::string& path)
{
    std::string shown = path;
    try {
        // The prefix is matched without regard to case: "RES:x.bin" is read from the Qt resource
        // ":/x.bin".
        if (path.size() >= 4 && QString::fromLatin1(path.substr(0, 4).c_str()).toLower() == QLatin1String("res:")) {
            shown = path.substr(4);
            QFile resource(QStringLiteral(":/") + ToQt(shown));
            if (!resource.open(QIODevice::ReadOnly))
                throw EFOpenError("resource not found");
            const QByteArray bytes = resource.readAll();
            TMemoryStream stream;
            stream.WriteBuffer(bytes.constData(), bytes.size());
            stream.SetPosition(0);
            // Resources are always read as enciphered, with compression taken from the cipher's
            // flag, and LoadFromStream's ErrorText is kept as it is.
            return LoadFromStream(stream, true, false);
        }
        // Others may not write while we read on some systems; here the file
        // is simply opened for reading.
        TFileStream file(FindPathNoCase(ToQt(path)), fmOpenRead | fmShareDenyWrite);
        const bool loaded = LoadFromStream(file, true, false);
        // Replaces LoadFromStream's message with one that names the file.
        if (FTooManySections)
            ErrorText = "Cannot open " + shown + ": it holds more than " + std::to_string(kMaxSections) + " sections.";
        return loaded;
    } catch (const std::exception&) {
        ErrorText = "Cannot open " + shown + ".";
        return false;
    }
}

bool TDocument::SaveToFile(const std::string& path, bool compress)
{
    try {
        TMemoryStream bytes;
        // Files are always enciphered; only compression is the caller's choice.
        SaveToStream(bytes, true, compress);
        // The bytes are written from where they are, not copied once more.
        const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.Memory()),
                                                        static_cast<qsizetype>(bytes.Size()));
        // The raw view refers to the memory of bytes, which lives to the end of this block.
        if (SaveFileAtomic(ToQt(path), data))
            return true;
    } catch (const std::exception& e) {
        // Why, when it is known: a section that no file can hold fails every
        // save, wherever it goes.
        ErrorText = "Cannot create file " + path + ". " + e.what();
        return false;
    }
    // Reached when SaveFileAtomic returned false without throwing, so there is no reason to add.
    ErrorText = "Cannot create file " + path + ".";
    return false;
}
