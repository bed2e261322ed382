#include "modules/HexS19.h"

#include "tree/FileSave.h"
#include "tree/StreamHelpers.h"
#include "tree/TextCodec.h"
#include "tree/TextUtils.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHexByte(std::string& out, std::uint8_t value)
{
    out += kHexDigits[value >> 4];
    out += kHexDigits[value & 0x0F];
}

// The byte whose two hex digits start at pos; 0 and ok = false when the text
// ends first or the pair is not two hex digits.
std::uint8_t HexByteAt(std::string_view text, std::size_t pos, bool& ok)
{
    if (pos + 1 >= text.size()) {
        ok = false;
        return 0;
    }
    const int high = HexDigitValue(text[pos]);
    const int low = HexDigitValue(text[pos + 1]);
    if (high < 0 || low < 0) {
        ok = false;
        return 0;
    }
    return static_cast<std::uint8_t>(high * 16 + low);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The part of a line that holds its record: from the "S" (or "s") to the last
// character that is not a blank. Blanks and UTF-8 byte-order marks before it
// are passed over: an editor saves a mark in front of the first line, and a
// record skipped for it would leave a hole in the image. Empty when the line
// does not begin like a record (no record at all).
std::string_view RecordText(const std::string& line)
{
    static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    std::string_view text(line);
    for (;;) {
        if (!text.empty() && IsBlank(text.front()))
            text.remove_prefix(1);
        else if (text.starts_with(kByteOrderMark))
            text.remove_prefix(kByteOrderMark.size());
        else
            break;
    }
    if (text.empty() || (text.front() != 'S' && text.front() != 's'))
        return {};
    while (IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Address bytes of a data record type ('1' to '3'); 0 for any other type.
int DataAddressBytes(std::string_view record)
{
    if (record.size() < 2 || record[1] < '1' || record[1] > '3')
        return 0;
    return record[1] - '0' + 1;
}

// Whether the count byte fits a header, count or termination record of the
// type; false for types that no record has ("S4", or not a digit).
bool CountFitsType(char type, std::uint8_t count)
{
    switch (type) {
    case '0': // two address bytes, a name of any length, the checksum
        return count >= 3;
    case '5': // record counts: checked against the records read
    case '6':
        return true;
    case '7': // start address of 32, 24 or 16 bits, then the checksum
        return count == 5;
    case '8':
        return count == 4;
    case '9':
        return count == 3;
    default:
        return false;
    }
}

// Whether the block blockStart..blockEnd overlaps the section or touches it
// (ends on the byte just before it or begins on the byte just after it), on
// plain 64-bit addresses: nothing wraps at the top of the address space.
bool Touches(const TDataSection& section, std::uint64_t blockStart, std::uint64_t blockEnd)
{
    const std::uint64_t start = section.Address;
    const std::uint64_t after = start + std::uint64_t(section.Size());
    return !(blockStart > after || blockEnd + 1 < start);
}

// The file name without its folder ("/" and "\" both separate).
std::string BareFileName(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// ---- TDataSection ---------------------------------------------------------------

TDataSection::TDataSection() : FData(std::make_unique<TMemoryStream>()) {}

TDataSection::~TDataSection() = default;

std::uint64_t TDataSection::EndAddress() const
{
    const std::int64_t size = Size();
    return size > 0 ? std::uint64_t(Address) + std::uint64_t(size) - 1 : Address;
}

// ---- THexS19 ---------------------------------------------------------------------

THexS19::THexS19() = default;

THexS19::~THexS19()
{
    Clear();
}

void THexS19::Clear()
{
    FSections.clear();
    FFileName.clear();
    FBytesCopied = 0;
    ResetLoadReport();
}

void THexS19::ResetLoadReport()
{
    FChecksumErrors = 0;
    FShortLines = 0;
    FDamagedLines = 0;
    FTruncated = false;
    FFirstErrorLine = 0;
    FFirstFault = TLoadFault::None;
    FRangeErrors = 0;
    FCountMismatch = false;
}

void THexS19::DeleteSection(int i)
{
    if (i < 0 || i >= SectionCount())
        return;
    FSections.erase(FSections.begin() + i);
}

bool THexS19::AddData(std::uint32_t address, TStream& source)
{
    const std::int64_t size = source.Size();
    if (size <= 0)
        return true;
    // Plain 64-bit addresses: no wrap-around at the top of the address space.
    const std::uint64_t blockStart = address;
    const std::uint64_t blockEnd = blockStart + std::uint64_t(size) - 1;
    if (blockEnd > 0xFFFFFFFFu)
        return false;

    std::vector<std::size_t> touched;
    for (std::size_t i = 0; i < FSections.size(); ++i)
        if (Touches(*FSections[i], blockStart, blockEnd))
            touched.push_back(i);

    if (touched.empty()) {
        auto section = std::make_unique<TDataSection>();
        section->Address = address;
        source.SetPosition(0);
        section->FData->CopyFrom(source, 0);
        section->FData->SetPosition(0);
        FBytesCopied += size;
        FSections.push_back(std::move(section));
        return true;
    }

    TDataSection& first = *FSections[touched.front()];
    if (touched.size() == 1 && blockStart >= first.Address) {
        // Over the section and past its end: written in place.
        first.FData->SetPosition(std::int64_t(blockStart - first.Address));
        source.SetPosition(0);
        first.FData->CopyFrom(source, 0);
        first.FData->SetPosition(0);
        FBytesCopied += size;
        return true;
    }

    // The block begins before the section or reaches further ones: one run
    // from the lowest start to the highest end takes in them all, the block
    // written last so that its bytes win. The sections taken in give their
    // place up to the first one.
    std::uint64_t start = blockStart;
    std::uint64_t after = blockEnd + 1;
    for (std::size_t i : touched) {
        const TDataSection& section = *FSections[i];
        start = std::min<std::uint64_t>(start, section.Address);
        after = std::max<std::uint64_t>(after, std::uint64_t(section.Address) + std::uint64_t(section.Size()));
    }
    auto joined = std::make_unique<TMemoryStream>();
    joined->SetSize(std::int64_t(after - start));
    std::uint8_t* out = joined->Memory();
    for (std::size_t i : touched) {
        const TDataSection& section = *FSections[i];
        if (section.Size() > 0)
            std::memcpy(out + (section.Address - start), section.FData->Memory(), std::size_t(section.Size()));
        FBytesCopied += section.Size();
    }
    source.SetPosition(0);
    source.ReadBuffer(out + (blockStart - start), size);
    FBytesCopied += size;
    first.FData = std::move(joined);
    first.Address = std::uint32_t(start);
    for (std::size_t k = touched.size(); k-- > 1;)
        FSections.erase(FSections.begin() + std::ptrdiff_t(touched[k]));
    return true;
}

bool THexS19::AddBytes(std::uint32_t address, const void* data, std::int64_t count)
{
    if (!data || count <= 0)
        return true;
    TVirtualStream window(static_cast<std::uint8_t*>(const_cast<void*>(data)), false, count);
    return AddData(address, window);
}

bool THexS19::DeleteRange(std::uint32_t from, std::uint32_t to)
{
    bool any = false;
    if (from <= to) {
        // Only the sections present at the start are visited; the parts added
        // back lie outside the range.
        std::size_t remaining = FSections.size();
        std::size_t i = 0;
        while (i < remaining) {
            TDataSection& section = *FSections[i];
            const std::uint64_t start = section.Address;
            const std::int64_t size = section.Size();
            const std::uint64_t end = start + std::uint64_t(size) - 1;
            if (size <= 0 || start > to || end < from) {
                ++i;
                continue;
            }
            any = true;
            std::unique_ptr<TDataSection> taken = std::move(FSections[i]);
            FSections.erase(FSections.begin() + std::ptrdiff_t(i));
            --remaining;
            const std::uint8_t* bytes = taken->FData->Memory();
            if (start < from)
                AddBytes(taken->Address, bytes, std::int64_t(from - start));
            if (end > to) {
                const std::uint64_t skip = std::uint64_t(to) + 1 - start;
                AddBytes(to + 1, bytes + skip, std::int64_t(end - to));
            }
        }
    }
    SortSections();
    return any;
}

void THexS19::SortSections()
{
    std::stable_sort(FSections.begin(), FSections.end(),
                     [](const auto& a, const auto& b) { return a->Address < b->Address; });
}

bool THexS19::LoadFromStream(TStream& stream, bool clear)
{
    std::string text;
    const std::int64_t size = stream.Size();
    if (size > 0) {
        text.resize(static_cast<std::size_t>(size));
        stream.SetPosition(0);
        text.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, stream.Read(text.data(), size))));
    }
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", begin);
        if (end == std::string::npos) {
            lines.push_back(text.substr(begin));
            break;
        }
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
        if (text[end] == '\r' && begin < text.size() && text[begin] == '\n')
            ++begin;
    }
    return LoadFromLines(lines, clear);
}

// The data records of a load in the order of their lines, their bytes one
// after the other.
struct THexS19::TLoadedRecords {
    struct TRecord {
        std::uint32_t Address;
        std::uint32_t Size;
        std::size_t Offset; // of its bytes in Bytes
    };
    std::vector<TRecord> Records;
    std::vector<std::uint8_t> Bytes;
};

void THexS19::MergeLoaded(const TLoadedRecords& records)
{
    if (records.Records.empty())
        return;
    // The sections there before are apart already (AddData and the load keep
    // them so); should a caller have moved one onto another through
    // Sections(i), the records that reach them join them all.
    // The pieces of the image in the order they were written: the sections
    // there before, in list order, then the records.
    struct TPiece {
        std::uint64_t Start;
        std::uint64_t After; // the address just after its last byte
        const std::uint8_t* Bytes;
        std::size_t Order;
    };
    const std::size_t before = FSections.size();
    const std::size_t pieceCount = before + records.Records.size();
    std::vector<TPiece> pieces;
    pieces.reserve(pieceCount);
    for (std::size_t i = 0; i < before; ++i) {
        const TDataSection& section = *FSections[i];
        pieces.push_back({section.Address, std::uint64_t(section.Address) + std::uint64_t(section.Size()),
                          section.FData->Memory(), i});
    }
    for (std::size_t r = 0; r < records.Records.size(); ++r) {
        const auto& record = records.Records[r];
        pieces.push_back({record.Address, std::uint64_t(record.Address) + record.Size,
                          records.Bytes.data() + record.Offset, before + r});
    }

    // Runs of pieces that overlap or touch, by address: each run that a
    // record reaches becomes one section.
    struct TRun {
        std::uint64_t Start;
        std::uint64_t After;
        std::size_t FirstOrder; // of the first piece of it written
        bool HasRecord;
        std::unique_ptr<TMemoryStream> Data;
    };
    std::vector<TPiece> byAddress = pieces;
    std::sort(byAddress.begin(), byAddress.end(),
              [](const TPiece& a, const TPiece& b) { return a.Start < b.Start; });
    std::vector<TRun> runs;
    std::vector<std::size_t> runOf(pieceCount);
    for (const TPiece& piece : byAddress) {
        if (runs.empty() || piece.Start > runs.back().After)
            runs.push_back({piece.Start, piece.After, piece.Order, false, nullptr});
        TRun& run = runs.back();
        run.After = std::max(run.After, piece.After);
        run.FirstOrder = std::min(run.FirstOrder, piece.Order);
        run.HasRecord = run.HasRecord || piece.Order >= before;
        runOf[piece.Order] = runs.size() - 1;
    }

    // Each such run is written piece by piece in the order the pieces were
    // written, so that the last byte written at an address wins.
    for (TRun& run : runs) {
        if (!run.HasRecord)
            continue;
        run.Data = std::make_unique<TMemoryStream>();
        run.Data->SetSize(std::int64_t(run.After - run.Start));
    }
    for (const TPiece& piece : pieces) {
        TRun& run = runs[runOf[piece.Order]];
        if (!run.HasRecord)
            continue;
        const std::size_t size = std::size_t(piece.After - piece.Start);
        if (size > 0)
            std::memcpy(run.Data->Memory() + (piece.Start - run.Start), piece.Bytes, size);
        FBytesCopied += std::int64_t(size);
    }

    // The list: sections no record reached stay as they were; a run takes the
    // place, and the section object, of its first piece written, as a record
    // merged into the first section it reaches keeps that section's place.
    std::vector<std::pair<std::size_t, std::unique_ptr<TDataSection>>> placed;
    for (TRun& run : runs) {
        if (!run.HasRecord)
            continue;
        auto section = run.FirstOrder < before ? std::move(FSections[run.FirstOrder]) : std::make_unique<TDataSection>();
        section->Address = std::uint32_t(run.Start);
        section->FData = std::move(run.Data);
        placed.emplace_back(run.FirstOrder, std::move(section));
    }
    for (std::size_t i = 0; i < before; ++i)
        if (FSections[i] && !runs[runOf[i]].HasRecord)
            placed.emplace_back(i, std::move(FSections[i]));
    std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    FSections.clear();
    for (auto& [order, section] : placed)
        FSections.push_back(std::move(section));
}

bool THexS19::LoadFromLines(const std::vector<std::string>& lines, bool clear)
{
    if (clear)
        Clear();
    ResetLoadReport();
    const auto noteFault = [this](std::size_t lineIndex, TLoadFault fault) {
        if (FFirstErrorLine == 0) {
            FFirstErrorLine = int(lineIndex) + 1;
            FFirstFault = fault;
        }
    };

    bool result = true;
    TLoadedRecords loaded;
    std::vector<std::uint8_t> bytes;
    // Data records read so far, the figure an S5/S6 count record gives.
    std::uint32_t dataRecords = 0;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        if (line.size() > kMaxLineLength) {
            FTruncated = true;
            noteFault(n, TLoadFault::Truncated);
            break;
        }
        const std::string_view record = RecordText(line);
        if (record.empty())
            continue; // text, blanks or an empty line: no record at all
        const char type = record.size() >= 2 ? record[1] : '\0';

        // The count byte and the bytes it counts (address, data, checksum);
        // only blanks may follow them.
        bool complete = true;
        const std::uint8_t count = HexByteAt(record, 2, complete);
        bytes.assign(count, 0);
        unsigned sum = count;
        for (unsigned i = 0; i < count; ++i) {
            bytes[i] = HexByteAt(record, 4 + 2 * std::size_t(i), complete);
            sum += bytes[i];
        }
        const bool trailing = complete && record.size() != 4 + 2 * std::size_t(count);

        const int addressBytes = DataAddressBytes(record);
        if (addressBytes == 0) {
            // Header, count and termination records. A count record that
            // disagrees with the data records read means lines were lost: the
            // image has a hole. So does a line that begins like a record but
            // is none: it may have been a data record whose type letter was
            // damaged (a data record typed "S9" has the wrong length for one).
            result = true;
            if (type == '5' || type == '6') {
                const int countBytes = type == '5' ? 2 : 3;
                std::uint32_t counted = 0;
                for (int i = 0; i < countBytes && i < int(count); ++i)
                    counted = (counted << 8) | bytes[std::size_t(i)];
                if (!complete || count != countBytes + 1 || (sum & 0xFF) != 0xFF || counted != dataRecords) {
                    FCountMismatch = true;
                    result = false;
                    noteFault(n, TLoadFault::CountMismatch);
                    continue;
                }
            }
            if (!complete || trailing || !CountFitsType(type, count)) {
                ++FDamagedLines;
                result = false;
                noteFault(n, TLoadFault::DamagedLine);
            }
            continue;
        }
        ++dataRecords;

        // The count covers the address bytes and the checksum byte at least;
        // a record that covers just those holds no data and is whole. One
        // that covers less is damaged, whatever its checksum says.
        const int dataBytes = int(count) - addressBytes - 1;
        if (!complete) {
            ++FShortLines;
            noteFault(n, TLoadFault::ShortLine);
        } else if (trailing || dataBytes < 0) {
            ++FDamagedLines;
            noteFault(n, TLoadFault::DamagedLine);
        } else if ((sum & 0xFF) != 0xFF) {
            ++FChecksumErrors;
            noteFault(n, TLoadFault::Checksum);
        }
        if (!complete || trailing || dataBytes < 0 || (sum & 0xFF) != 0xFF)
            result = false;
        if (dataBytes <= 0)
            continue;
        std::uint32_t address = 0;
        for (int i = 0; i < addressBytes; ++i)
            address = (address << 8) | bytes[std::size_t(i)];
        // Refused whole, as AddData refuses it.
        if (std::uint64_t(address) + std::uint64_t(dataBytes) - 1 > 0xFFFFFFFFu) {
            ++FRangeErrors;
            result = false;
            noteFault(n, TLoadFault::Range);
            continue;
        }
        loaded.Records.push_back({address, std::uint32_t(dataBytes), loaded.Bytes.size()});
        loaded.Bytes.insert(loaded.Bytes.end(), bytes.begin() + addressBytes, bytes.begin() + addressBytes + dataBytes);
    }
    MergeLoaded(loaded);
    return result;
}

bool THexS19::SaveS19(const std::string& path, bool allS3)
{
    std::string text;
    // Header: the file's name up to its first dot, 10 bytes padded with zeros.
    std::string name = BareFileName(path);
    name = name.substr(0, name.find('.'));
    std::uint8_t header[12] = {};
    for (std::size_t i = 0; i < 10 && i < name.size(); ++i)
        header[i] = static_cast<std::uint8_t>(name[i]);
    text += "S00F0000";
    for (std::uint8_t b : header)
        AppendHexByte(text, b);
    AppendHexByte(text, static_cast<std::uint8_t>(~(0x0F + Checksum(header, sizeof header))));
    text += "\r\n";

    for (const auto& section : FSections) {
        const std::int64_t size = section->Size();
        const std::uint8_t* data = section->FData->Memory();
        for (std::int64_t offset = 0; offset < size; offset += kRecordBytes) {
            const int n = int(std::min<std::int64_t>(kRecordBytes, size - offset));
            const std::uint64_t address = std::uint64_t(section->Address) + std::uint64_t(offset);
            int addressBytes;
            if (allS3 || address > 0xFFFFFF) {
                text += "S3";
                addressBytes = 4;
            } else if (address < 0x10000) {
                text += "S1";
                addressBytes = 2;
            } else {
                text += "S2";
                addressBytes = 3;
            }
            std::uint8_t record[4 + kRecordBytes];
            int length = 0;
            for (int i = addressBytes - 1; i >= 0; --i)
                record[length++] = static_cast<std::uint8_t>(address >> (8 * i));
            std::copy(data + offset, data + offset + n, record + length);
            length += n;
            const std::uint8_t count = static_cast<std::uint8_t>(length + 1);
            AppendHexByte(text, count);
            for (int i = 0; i < length; ++i)
                AppendHexByte(text, record[i]);
            AppendHexByte(text, static_cast<std::uint8_t>(~(count + Checksum(record, length))));
            text += "\r\n";
        }
    }
    return SaveLines(path, text);
}

bool THexS19::SaveHex(const std::string& path)
{
    std::string text;
    const auto appendRecord = [&text](const std::uint8_t* record, int length) {
        text += ':';
        for (int i = 0; i < length; ++i)
            AppendHexByte(text, record[i]);
        AppendHexByte(text, static_cast<std::uint8_t>(0x100 - Checksum(record, length)));
        text += "\r\n";
    };

    std::uint32_t base = 0;
    for (std::size_t s = 0; s < FSections.size(); ++s) {
        const TDataSection& section = *FSections[s];
        const std::int64_t size = section.Size();
        const std::uint8_t* data = section.FData->Memory();
        std::int64_t offset = 0;
        while (offset < size) {
            const std::uint32_t b = section.Address + std::uint32_t(offset);
            if (s == 0 || std::uint32_t(b - base) > 0xFFFF) {
                base = b & 0xFFFF0000u;
                const std::uint8_t ext[6] = {0x02, 0x00, 0x00, 0x04, std::uint8_t(b >> 24), std::uint8_t(b >> 16)};
                appendRecord(ext, 6);
            }
            std::uint32_t n = std::uint32_t(std::min<std::int64_t>(kRecordBytes, size - offset));
            // A record never runs past the 64 KB window of its base.
            const std::uint32_t room = 0x10000u - (b - base);
            n = std::min(n, room);
            const std::uint32_t low = b - base;
            std::uint8_t record[4 + kRecordBytes];
            record[0] = std::uint8_t(n);
            record[1] = std::uint8_t(low >> 8);
            record[2] = std::uint8_t(low);
            record[3] = 0x00;
            std::copy(data + offset, data + offset + n, record + 4);
            appendRecord(record, int(4 + n));
            offset += n;
        }
    }
    text += ":00000001FF\r\n";
    return SaveLines(path, text);
}

bool THexS19::SaveLines(const std::string& path, const std::string& text)
{
    bool ok = false;
    try {
        ok = !path.empty() &&
             SaveFileAtomic(ToQt(path), QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    } catch (const std::exception&) {
        ok = false;
    }
    FFileName = ok ? path : std::string();
    return ok;
}

std::uint8_t THexS19::Checksum(const void* data, std::int64_t count)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    unsigned sum = 0;
    for (std::int64_t i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<std::uint8_t>(sum);
}
