#include "modules/HexS19.h"

#include "modules/HexLoadIndex.h"

#include "tree/FileSave.h"
#include "tree/StreamHelpers.h"
#include "tree/TextCodec.h"
#include "tree/TextUtils.h"

#include <QByteArray>

#include <algorithm>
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

// The address of every S1, S2 and S3 record, read as the load reads it.
std::vector<std::uint32_t> RecordAddresses(const std::vector<std::string>& lines)
{
    std::vector<std::uint32_t> addresses;
    for (const std::string& line : lines) {
        const std::string_view record = RecordText(line);
        const int addressBytes = DataAddressBytes(record);
        if (addressBytes == 0)
            continue;
        bool ok = true;
        std::uint32_t address = 0;
        for (int i = 0; i < addressBytes; ++i)
            address = (address << 8) | HexByteAt(record, 4 + 2 * std::size_t(i), ok);
        addresses.push_back(address);
    }
    return addresses;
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

    const std::ptrdiff_t found = FLoadIndex && FLoadIndex->Valid() ? FLoadIndex->FirstTouching(blockStart, blockEnd)
                                                                   : FirstTouchingByScan(blockStart, blockEnd);
    if (found >= 0) {
        TDataSection& section = *FSections[std::size_t(found)];
        const std::uint32_t oldStart = section.Address;
        const std::uint64_t start = section.Address;
        if (blockStart < start) {
            auto merged = std::make_unique<TMemoryStream>();
            merged->SetPosition(std::int64_t(start - blockStart));
            section.FData->SetPosition(0);
            merged->CopyFrom(*section.FData, 0);
            merged->SetPosition(0);
            source.SetPosition(0);
            merged->CopyFrom(source, 0);
            section.FData = std::move(merged);
            section.Address = address;
        } else {
            section.FData->SetPosition(std::int64_t(blockStart - start));
            source.SetPosition(0);
            section.FData->CopyFrom(source, 0);
        }
        section.FData->SetPosition(0);
        if (FLoadIndex)
            FLoadIndex->Moved(std::size_t(found), oldStart);
        return true;
    }

    auto section = std::make_unique<TDataSection>();
    section->Address = address;
    source.SetPosition(0);
    section->FData->CopyFrom(source, 0);
    section->FData->SetPosition(0);
    FSections.push_back(std::move(section));
    if (FLoadIndex)
        FLoadIndex->Added(FSections.size() - 1);
    return true;
}

std::ptrdiff_t THexS19::FirstTouchingByScan(std::uint64_t blockStart, std::uint64_t blockEnd) const
{
    for (std::size_t i = 0; i < FSections.size(); ++i)
        if (THexLoadIndex::Touches(*FSections[i], blockStart, blockEnd))
            return std::ptrdiff_t(i);
    return -1;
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

bool THexS19::LoadFromLines(const std::vector<std::string>& lines, bool clear)
{
    if (clear)
        Clear();
    FLoadIndex = std::make_unique<THexLoadIndex>(FSections, RecordAddresses(lines));
    struct TDropIndex {
        std::unique_ptr<THexLoadIndex>& index;
        ~TDropIndex() { index.reset(); }
    } dropIndex{FLoadIndex};
    ResetLoadReport();
    const auto noteFault = [this](std::size_t lineIndex, TLoadFault fault) {
        if (FFirstErrorLine == 0) {
            FFirstErrorLine = int(lineIndex) + 1;
            FFirstFault = fault;
        }
    };

    bool result = true;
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

        if (!complete) {
            ++FShortLines;
            noteFault(n, TLoadFault::ShortLine);
        } else if (trailing) {
            ++FDamagedLines;
            noteFault(n, TLoadFault::DamagedLine);
        } else if ((sum & 0xFF) != 0xFF) {
            ++FChecksumErrors;
            noteFault(n, TLoadFault::Checksum);
        }
        if (!complete || trailing || (sum & 0xFF) != 0xFF)
            result = false;
        // Address bytes and the checksum byte; a shorter record adds nothing.
        const int dataBytes = int(count) - addressBytes - 1;
        if (dataBytes <= 0)
            continue;
        std::uint32_t address = 0;
        for (int i = 0; i < addressBytes; ++i)
            address = (address << 8) | bytes[std::size_t(i)];
        if (!AddBytes(address, bytes.data() + addressBytes, dataBytes)) {
            ++FRangeErrors;
            result = false;
            noteFault(n, TLoadFault::Range);
        }
    }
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
