#include "updater/DocumentDate.h"

#include "tree/CipherStream.h"
#include "tree/DbTreeDocument.h"
#include "tree/DbXml.h"
#include "tree/Document.h"
#include "tree/KeySettings.h"
#include "tree/Stream.h"
#include "tree/TextCodec.h"
#include "tree/XmlScanner.h"
#include "tree/Zlib.h"
#include "updater/FileOps.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

// An opened file read as a stream, never written.
class TReadOnlyFileStream : public TStream {
public:
    explicit TReadOnlyFileStream(int fd) : FFd(fd) {}

    std::int64_t Read(void* buffer, std::int64_t count) override
    {
        std::int64_t done = 0;
        while (done < count) {
            const ssize_t got = ::read(FFd, static_cast<char*>(buffer) + done, static_cast<std::size_t>(count - done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw EReadError("Cannot read the file.");
            if (got == 0)
                break;
            done += got;
        }
        return done;
    }
    std::int64_t Write(const void*, std::int64_t) override { throw EWriteError("The file is open for reading."); }
    std::int64_t Seek(std::int64_t offset, int origin) override
    {
        const int whence = origin == soCurrent ? SEEK_CUR : origin == soEnd ? SEEK_END : SEEK_SET;
        const off_t at = ::lseek(FFd, static_cast<off_t>(offset), whence);
        if (at < 0)
            throw EStreamError("Cannot seek in the file.");
        return at;
    }

private:
    int FFd;
};

// Where the tree text may be cut for the date: just past the end tag of the
// first element "FILE-INFO" right below the root, read as the tree's reader
// reads it (each end tag closes one element, whatever its name). The text
// may still be arriving: only a complete end tag makes a cut, and a part cut
// short at its end ends the scan. npos when there is no such place (yet);
// `root` is the root's tag name.
std::size_t DateCut(std::string_view text, std::string& root)
{
    TXmlScanner scanner(text);
    int depth = 0;
    bool inside = false;
    while (scanner.Scan()) {
        switch (scanner.Part()) {
        case TXmlPart::StartTag:
            ++depth;
            if (depth > kXmlMaxDepth)
                return std::string_view::npos; // refused by the reader whole: read whole
            if (depth == 1)
                root = std::string(scanner.Name());
            if (depth == 2 && scanner.Name() == "FILE-INFO")
                inside = true;
            break;
        case TXmlPart::EndTag: {
            if (depth == 2 && inside) {
                const std::size_t close = text.find('>', scanner.Offset());
                return close == std::string_view::npos ? std::string_view::npos : close + 1;
            }
            --depth;
            if (depth <= 0)
                return std::string_view::npos; // the root is closed: nothing comes after it
            break;
        }
        default:
            break;
        }
    }
    return std::string_view::npos;
}

// Gathers tree text and tells when enough of it is there for the date.
class TDateText {
public:
    // Appends bytes; true when the text holds what the date needs (a cut)
    // or has passed the bound.
    bool Append(const char* data, std::size_t size)
    {
        FText.append(data, size);
        if (static_cast<std::int64_t>(FText.size()) > kDateTextBound) {
            // What lies within the bound is looked through once more: the
            // date may be there, past the last look.
            FText.resize(static_cast<std::size_t>(kDateTextBound));
            FBounded = !Look();
            return true;
        }
        // The text is looked through again each time it has doubled: the
        // looks cost twice the text at most.
        if (FText.size() < FNextLook)
            return false;
        FNextLook = FText.size() * 2;
        return Look();
    }
    // The text is all there.
    void Finish()
    {
        if (!FBounded)
            Look();
    }

    bool Bounded() const { return FBounded; }
    // The text the date is read from: up to the cut and the root's end tag,
    // or the whole text.
    std::string Needed() const
    {
        if (FCut == std::string::npos)
            return FText;
        return FText.substr(0, FCut) + "</" + FRoot + ">";
    }

private:
    bool Look()
    {
        FCut = DateCut(FText, FRoot);
        return FCut != std::string::npos;
    }

    std::string FText;
    std::string FRoot;
    std::size_t FCut = std::string::npos;
    std::size_t FNextLook = 4096;
    bool FBounded = false;
};

// Thrown to end the inflation once the date's text is there.
struct TEnoughRead {};

// Receives a container's plain records in order and keeps the text of its
// first "XML" section: the other sections are passed over as they go by.
class TXmlSectionSink : public TStream {
public:
    explicit TXmlSectionSink(TDateText& text) : FText(text) {}

    std::int64_t Read(void*, std::int64_t) override { throw EReadError("The records are only written."); }
    std::int64_t Seek(std::int64_t offset, int origin) override
    {
        if (origin == soCurrent && offset == 0)
            return FWritten;
        throw EStreamError("The records are only written.");
    }
    std::int64_t Write(const void* buffer, std::int64_t count) override
    {
        FWritten += count;
        if (FWritten > TDocument::kMaxContentBytes)
            throw EWriteError("The content is too large.");
        const char* in = static_cast<const char*>(buffer);
        std::int64_t left = count;
        while (left > 0) {
            if (FHeaderHave < TDocument::kRecordHeaderSize) {
                const std::int64_t take = std::min<std::int64_t>(left, TDocument::kRecordHeaderSize - FHeaderHave);
                std::memcpy(FHeader + FHeaderHave, in, static_cast<std::size_t>(take));
                FHeaderHave += static_cast<int>(take);
                in += take;
                left -= take;
                if (FHeaderHave == TDocument::kRecordHeaderSize)
                    StartRecord();
                continue;
            }
            if (static_cast<std::int64_t>(FName.size()) < FNameLength) {
                const std::int64_t take = std::min<std::int64_t>(left, FNameLength - static_cast<std::int64_t>(FName.size()));
                FName.append(in, static_cast<std::size_t>(take));
                in += take;
                left -= take;
                if (static_cast<std::int64_t>(FName.size()) == FNameLength)
                    FTaking = FName == "XML";
                if (FDataLeft == 0 && static_cast<std::int64_t>(FName.size()) == FNameLength)
                    EndRecord();
                continue;
            }
            const std::int64_t take = std::min(left, FDataLeft);
            if (FTaking && FText.Append(in, static_cast<std::size_t>(take)))
                throw TEnoughRead{};
            in += take;
            left -= take;
            FDataLeft -= take;
            if (FDataLeft == 0)
                EndRecord();
        }
        return count;
    }

    // The first "XML" section was read to its end.
    bool XmlRead() const { return FXmlRead; }

private:
    void StartRecord()
    {
        std::uint32_t magic = 0;
        std::uint16_t nameLength = 0;
        std::uint32_t dataLength = 0;
        std::memcpy(&magic, FHeader, 4);
        std::memcpy(&nameLength, FHeader + 4, 2);
        std::memcpy(&dataLength, FHeader + 6, 4);
        if (magic != TDocument::kSectionMagic || nameLength > TDocument::kMaxNameLength)
            throw EReadError("File Is Corrupted");
        FNameLength = nameLength;
        FDataLeft = dataLength;
        FName.clear();
        FTaking = false;
        if (FNameLength == 0 && FDataLeft == 0)
            EndRecord();
    }
    void EndRecord()
    {
        if (FTaking) {
            FXmlRead = true;
            throw TEnoughRead{};
        }
        FHeaderHave = 0;
    }

    TDateText& FText;
    std::int64_t FWritten = 0;
    unsigned char FHeader[TDocument::kRecordHeaderSize] = {};
    int FHeaderHave = 0;
    std::int64_t FNameLength = 0;
    std::int64_t FDataLeft = 0;
    std::string FName;
    bool FTaking = false;
    bool FXmlRead = false;
};

// The date of the tree text `text` read as the document's own load reads it.
QString DateOfText(const std::string& text, bool xml)
{
    TDbTreeDocument document;
    if (xml) {
        TMemoryStream stream;
        stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
        stream.SetPosition(0);
        document.ReindexSize(0);
        document.LoadFromStream(stream, true);
        document.Reindex();
    } else {
        TDocument container;
        container.AddSectionData("XML", text.data(), static_cast<std::int64_t>(text.size()));
        document.LoadFromDocument(container, true, true, -1);
    }
    return ToQt(document.ReadString("/FILE-INFO/DATE", std::string()));
}

TDocumentDate ReadPlainXml(int fd)
{
    TDateText text;
    TReadOnlyFileStream stream(fd);
    char buffer[65536];
    for (;;) {
        const std::int64_t got = stream.Read(buffer, sizeof buffer);
        if (got <= 0)
            break;
        if (text.Append(buffer, static_cast<std::size_t>(got)))
            break;
    }
    text.Finish();
    if (text.Bounded())
        return {QString(), true};
    return {DateOfText(text.Needed(), true), false};
}

TDocumentDate ReadContainer(int fd)
{
    TReadOnlyFileStream file(fd);
    TCipherStream cipher(file);
    if (!cipher.SetKey(Keys::DocumentKey().data()))
        return {};
    // Only the documents a tree document's load takes.
    if (cipher.DocType() != 0 || cipher.Version() > 1)
        return {};
    TDateText text;
    TXmlSectionSink sink(text);
    try {
        cipher.SetPosition(0);
        if ((cipher.Flags() & TCipherStream::kFlagCompressed) != 0) {
            TZlib zlib;
            if (zlib.Decompress(cipher, sink) != 0)
                return {};
        } else {
            char buffer[65536];
            std::int64_t got = 0;
            while ((got = cipher.Read(buffer, sizeof buffer)) > 0)
                sink.WriteBuffer(buffer, got);
        }
        // The content ended without an "XML" section: no tree, no date.
        return {};
    } catch (const TEnoughRead&) {
    }
    if (text.Bounded())
        return {QString(), true};
    if (sink.XmlRead())
        text.Finish();
    return {DateOfText(text.Needed(), false), false};
}

} // namespace

TDocumentDate ReadDocumentDate(int fd, bool xml)
{
    if (fd < 0)
        return {};
    try {
        if (::lseek(fd, 0, SEEK_SET) != 0)
            return {};
        return xml ? ReadPlainXml(fd) : ReadContainer(fd);
    } catch (const std::exception&) {
        return {};
    }
}

QString DocumentDate(const QString& path)
{
    // An installed entry may be a link, but never a FIFO that holds the run.
    const TFileDescriptor file(OpenRegularFile(path, true));
    if (file.Get() < 0)
        return QString();
    return ReadDocumentDate(file.Get(), TDbTreeDocument::IsXmlPath(FromQt(path))).Date;
}

QString DateBoundLine(const QString& path)
{
    return QStringLiteral("     Date not read: ") + path + QStringLiteral(" holds more than %1 MiB of tree text before it")
                                                             .arg(kDateTextBound >> 20);
}
