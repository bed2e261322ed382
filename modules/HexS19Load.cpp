// Reading S-record text into THexS19: the lines, the records on them and
// their faults, and the sections built from the records once the last one
// is read.
#include "modules/HexS19.h"

#include "tree/TextUtils.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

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

} // namespace

// ---- Loading ---------------------------------------------------------------------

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
