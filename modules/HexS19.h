// Memory images: sections of bytes at addresses, read from Motorola S-record
// text or from blocks of bytes, written as Motorola S-records (S1/S2/S3, or S3
// only) or as Intel hex (32-bit addressing with extended linear address
// records). Used by the calibration export and by the module scripts that
// load firmware files.
#pragma once

#include "tree/Stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A run of bytes at a start address.
class TDataSection {
public:
    TDataSection();
    ~TDataSection();
    TDataSection(const TDataSection&) = delete;
    TDataSection& operator=(const TDataSection&) = delete;

    // The section's bytes (owned).
    TMemoryStream* Data() const { return FData.get(); }
    // Address of the first byte.
    std::uint32_t Address = 0;

    std::int64_t Size() const { return FData->Size(); }
    // Address of the last byte (Address for an empty section). Worked out in
    // 64 bits: a section that reaches past the 32-bit address space reports
    // its true end.
    std::uint64_t EndAddress() const;

private:
    friend class THexS19;
    std::unique_ptr<TMemoryStream> FData;
};

class THexS19 {
public:
    THexS19();
    ~THexS19();
    THexS19(const THexS19&) = delete;
    THexS19& operator=(const THexS19&) = delete;

    int SectionCount() const { return static_cast<int>(FSections.size()); }
    // Section i (0 <= i < SectionCount()).
    TDataSection& Sections(int i) const { return *FSections.at(static_cast<std::size_t>(i)); }

    // Frees every section; FileName becomes empty and the load report is reset.
    void Clear();
    // Frees section i; an index outside the list is ignored.
    void DeleteSection(int i);

    // Merges the whole source (from its start) into the image at `address`:
    // into the first section (in list order) that the block overlaps or
    // touches, which also takes in every further section the block reaches,
    // so that no two sections ever overlap or touch; else as a new section at
    // the end of the list. The block's bytes win where it overlaps.
    // A block that runs past address 0xFFFFFFFF is refused whole (false,
    // nothing added): written out, its addresses would wrap to 0.
    bool AddData(std::uint32_t address, TStream& source);
    bool AddBytes(std::uint32_t address, const void* data, std::int64_t count);

    // Removes the addresses from..to (inclusive) and sorts the sections by
    // address. True when any section overlapped the range.
    bool DeleteRange(std::uint32_t from, std::uint32_t to);
    // Ascending by address; sections of equal address keep their order.
    void SortSections();

    // Reads S-record text (S1, S2 and S3 records; an S5 or S6 count record
    // is compared with the data records read before it; header and
    // termination records are checked for their form and skipped). Blanks
    // and UTF-8 byte-order marks before a record and blanks after it are
    // passed over, and the record letter may be "S" or "s". A line that then
    // does not begin with "S" or "s" is no record and is skipped; one that
    // does but cannot be read as a record (no known type, digits that are no
    // hex pairs or end early, characters after the checksum, a header or
    // termination record of the wrong length, a data record whose count
    // leaves no room for its address and checksum) is a fault.
    // The records join the image as AddData would join them one by one, in
    // the order of the lines, but the sections are built once the last
    // record is read: the cost stays in proportion to the text, whatever the
    // order of its records.
    // The result is false when a data record or damaged line after the last
    // good non-data record had a fault; such a record sets it back to true,
    // so a bad record followed by a termination record still reports true.
    // The load report below keeps every fault regardless.
    bool LoadFromStream(TStream& stream, bool clear);
    bool LoadFromLines(const std::vector<std::string>& lines, bool clear);

    // Load report of the last LoadFromLines/LoadFromStream. Unlike the result,
    // these are never set back by a later line, so callers that must not take
    // a damaged image as good (firmware loading) check them.
    enum class TLoadFault { None, Checksum, ShortLine, DamagedLine, Range, CountMismatch, Truncated };
    int ChecksumErrors() const { return FChecksumErrors; } // data records with a bad checksum
    int ShortLines() const { return FShortLines; }         // data records whose digits end early
    int DamagedLines() const { return FDamagedLines; }     // begin like a record, cannot be read as one
    bool Truncated() const { return FTruncated; }          // reading stopped at an over-long line
    int FirstErrorLine() const { return FFirstErrorLine; } // 1-based; 0 when none
    TLoadFault FirstFault() const { return FFirstFault; }  // what is wrong on FirstErrorLine
    int RangeErrors() const { return FRangeErrors; }       // data records running past 0xFFFFFFFF
    bool CountMismatch() const { return FCountMismatch; }  // an S5/S6 count differs from the records read
    bool LoadFaulty() const
    {
        return FChecksumErrors > 0 || FShortLines > 0 || FDamagedLines > 0 || FTruncated || FRangeErrors > 0 ||
               FCountMismatch;
    }

    // Writes the image as S-records to `path` (a Windows-1252 file name).
    // True on success, with FileName = path; false and an empty FileName on
    // any failure (the old file is then left as it was).
    bool SaveS19(const std::string& path, bool allS3);
    // Writes the image as Intel hex; success and failure as for SaveS19.
    bool SaveHex(const std::string& path);

    const std::string& FileName() const { return FFileName; }

    // Bytes copied into the sections' storage since the image was made or
    // last cleared (a load with clearing starts it again): what building the
    // image cost, for tests that a load stays in proportion to its text.
    std::int64_t BytesCopied() const { return FBytesCopied; }

    // Low byte of the sum of the bytes.
    static std::uint8_t Checksum(const void* data, std::int64_t count);

    // Longest line LoadFromLines reads; a longer one ends the reading.
    static constexpr std::size_t kMaxLineLength = 4096;
    // Data bytes per written record.
    static constexpr int kRecordBytes = 32;

private:
    struct TLoadedRecords;

    bool SaveLines(const std::string& path, const std::string& text);
    void ResetLoadReport();
    // Joins the records of a load to the sections there before it.
    void MergeLoaded(const TLoadedRecords& records);

    std::vector<std::unique_ptr<TDataSection>> FSections;
    std::string FFileName;
    int FChecksumErrors = 0;
    int FShortLines = 0;
    int FDamagedLines = 0;
    bool FTruncated = false;
    int FFirstErrorLine = 0;
    TLoadFault FFirstFault = TLoadFault::None;
    int FRangeErrors = 0;
    bool FCountMismatch = false;
    std::int64_t FBytesCopied = 0;
};
