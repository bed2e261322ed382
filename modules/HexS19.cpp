// Memory images: the sections and their merging, and the S-record and Intel
// hex writers. Reading S-record text is in HexS19Load.cpp.
#include "modules/HexS19.h"

#include "tree/FileSave.h"
#include "tree/StreamHelpers.h"
#include "tree/TextCodec.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// High nibble first, as upper-case digits: 0x3A gives "3A".
void AppendHexByte(std::string& out, std::uint8_t value)
{
    out += kHexDigits[value >> 4];
    out += kHexDigits[value & 0x0F];
}

// Whether the block blockStart..blockEnd overlaps the section or touches it
// (ends on the byte just before it or begins on the byte just after it), on
// plain 64-bit addresses: nothing wraps at the top of the address space.
bool Touches(const TDataSection& section, std::uint64_t blockStart, std::uint64_t blockEnd)
{
    const std::uint64_t start = section.Address;
    const std::uint64_t after = start + std::uint64_t(section.Size());
    // Example: a section at 0x100 of 0x10 bytes has after = 0x110. The block 0x110..0x11F touches
    // it; a block from 0x111 does not; a block ending at 0xFF touches, since 0x100 is not below
    // the start.
    return !(blockStart > after || blockEnd + 1 < start);
}

// The file name without its folder ("/" and "\" both separate).
std::string BareFileName(const std::string& path)
{
    // Either separator counts, so "C:\dir/a.s19" gives "a.s19"; a path without one is returned
    // whole.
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
    // Example: Address 0xFFFFFFF0 with 0x20 bytes ends at 0x10000000F.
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
    // BytesCopied starts again from 0 here.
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
    // Later sections move down one index.
    FSections.erase(FSections.begin() + i);
}

bool THexS19::AddData(std::uint32_t address, TStream& source)
{
    const std::int64_t size = source.Size();
    if (size <= 0)
        return true;
    // Plain 64-bit addresses: no wrap-around at the top of the address space.
    const std::uint64_t blockStart = address;
    // Computed in 64 bits. Example: address 0xFFFFFFF0 with 0x20 bytes ends at 0x10000000F, which
    // is refused.
    const std::uint64_t blockEnd = blockStart + std::uint64_t(size) - 1;
    if (blockEnd > 0xFFFFFFFFu)
        return false;

    std::vector<std::size_t> touched;
    // Every touching section is collected in ascending list order, so touched.front() is the first
    // in list order; each call costs a pass over all sections.
    for (std::size_t i = 0; i < FSections.size(); ++i)
        if (Touches(*FSections[i], blockStart, blockEnd))
            touched.push_back(i);

    // The new section goes at the end of the list unsorted. Positions are reset to 0 around the
    // copy so that later reads of the section start at its first byte.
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
    // Example: a section at 0x100 of 0x10 bytes and a block at 0x108 of 0x10 bytes. The block is
    // written at offset 8, and the section ends at 0x117.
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
    // Example: block 0xF0..0x10F, section A at 0x100 of 0x10 bytes and section B at 0x110 of 8
    // bytes, which touches because 0x10F + 1 = 0x110. Then start = 0xF0 and after = 0x118, so the
    // joined run holds 0x28 bytes.
    std::uint64_t after = blockEnd + 1;
    for (std::size_t i : touched) {
        const TDataSection& section = *FSections[i];
        start = std::min<std::uint64_t>(start, section.Address);
        after = std::max<std::uint64_t>(after, std::uint64_t(section.Address) + std::uint64_t(section.Size()));
    }
    auto joined = std::make_unique<TMemoryStream>();
    // Each taken-in section overlaps or touches the one block, so their union with it has no gaps:
    // every byte of the run is written below.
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
    // The first touched section keeps its list position and takes the joined bytes; its old stream
    // is freed.
    first.FData = std::move(joined);
    first.Address = std::uint32_t(start);
    // The other touched sections are erased from the highest index down, so the indexes not yet
    // erased stay valid; touched[0] is skipped.
    for (std::size_t k = touched.size(); k-- > 1;)
        FSections.erase(FSections.begin() + std::ptrdiff_t(touched[k]));
    return true;
}

bool THexS19::AddBytes(std::uint32_t address, const void* data, std::int64_t count)
{
    if (!data || count <= 0)
        return true;
    // AddData only reads from the source, so the const is cast away just to wrap the caller's
    // bytes; they must stay valid for the call.
    TVirtualStream window(static_cast<std::uint8_t*>(const_cast<void*>(data)), false, count);
    return AddData(address, window);
}

bool THexS19::DeleteRange(std::uint32_t from, std::uint32_t to)
{
    bool any = false;
    // With from > to nothing is removed, but the sections are still sorted and the result is
    // false.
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
            // Empty sections are skipped before end is used; for them end would lie below start.
            if (size <= 0 || start > to || end < from) {
                ++i;
                continue;
            }
            any = true;
            std::unique_ptr<TDataSection> taken = std::move(FSections[i]);
            // The next section moves into index i, so i is not advanced.
            FSections.erase(FSections.begin() + std::ptrdiff_t(i));
            --remaining;
            // The bytes stay owned by taken until this iteration ends, while AddBytes copies the
            // remnants out of them.
            const std::uint8_t* bytes = taken->FData->Memory();
            if (start < from)
                AddBytes(taken->Address, bytes, std::int64_t(from - start));
            if (end > to) {
                const std::uint64_t skip = std::uint64_t(to) + 1 - start;
                // Example: a section at 0x100 of 0x20 bytes, with 0x108..0x10F deleted. The left
                // part is 8 bytes at 0x100; skip = 0x10, and the right part is 0x10 bytes at
                // 0x110.
                AddBytes(to + 1, bytes + skip, std::int64_t(end - to));
            }
        }
    }
    // Remnants were appended at the end, so the list is put back in address order.
    SortSections();
    return any;
}

void THexS19::SortSections()
{
    std::stable_sort(FSections.begin(), FSections.end(),
                     [](const auto& a, const auto& b) { return a->Address < b->Address; });
}

bool THexS19::SaveS19(const std::string& path, bool allS3)
{
    std::string text;
    // Header: the file's name up to its first dot, 10 bytes padded with zeros.
    std::string name = BareFileName(path);
    // Without a dot, find gives npos and the whole name is kept.
    name = name.substr(0, name.find('.'));
    std::uint8_t header[12] = {};
    for (std::size_t i = 0; i < 10 && i < name.size(); ++i)
        header[i] = static_cast<std::uint8_t>(name[i]);
    // S0 record with count 0x0F (2 address bytes + 12 data bytes + 1 checksum) and address 0000,
    // so the checksum sums only the count and the header.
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
            // The type is chosen per record from its own address. For example, 0xFFF0 gives S1,
            // 0x10000 gives S2 and 0x1000000 gives S3, so one section may mix types.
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
            // The address goes most significant byte first.
            for (int i = addressBytes - 1; i >= 0; --i)
                record[length++] = static_cast<std::uint8_t>(address >> (8 * i));
            std::copy(data + offset, data + offset + n, record + length);
            length += n;
            // Address bytes + data + checksum; at most 4 + 32 + 1 = 37.
            const std::uint8_t count = static_cast<std::uint8_t>(length + 1);
            AppendHexByte(text, count);
            for (int i = 0; i < length; ++i)
                AppendHexByte(text, record[i]);
            // The checksum is the ones' complement of the low byte of count + address + data.
            // Example: count 05, address 0010, data 01 02 sum to 0x18, written as E7.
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
        // The checksum is the two's complement of the sum; a sum of 0 gives 0x100, which the cast
        // makes 00.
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
            // The difference is unsigned, so an address below base also wraps to a large value and
            // opens a new window. Example: base 0x10000 and b 0x20000 emit :020000040002F8.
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
            // Length, 16-bit offset within the window (high byte first), then type 00 for data.
            record[0] = std::uint8_t(n);
            record[1] = std::uint8_t(low >> 8);
            record[2] = std::uint8_t(low);
            record[3] = 0x00;
            std::copy(data + offset, data + offset + n, record + 4);
            appendRecord(record, int(4 + n));
            offset += n;
        }
    }
    // End-of-file record: type 01 with no data; its checksum is FF.
    text += ":00000001FF\r\n";
    return SaveLines(path, text);
}

bool THexS19::SaveLines(const std::string& path, const std::string& text)
{
    bool ok = false;
    try {
        // An empty path fails without writing anything, and an exception from the conversion or
        // the save counts as failure.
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
    // The sum is taken in unsigned arithmetic; wrapping keeps the low byte correct. A count of 0
    // or less gives 0.
    for (std::int64_t i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<std::uint8_t>(sum);
}
