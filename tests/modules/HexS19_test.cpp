/*
 * Tests the memory image class THexS19: exact S-record and Intel HEX output for golden files,
 * failed saves, save-and-reload round trips, and how added blocks merge into, grow or join
 * sections. It also checks the top of the 32-bit address space, count records, deleting ranges and
 * sections, and the load report for bad checksums, damaged, short and over-long lines. Each test
 * builds images through AddBytes, LoadFromLines or LoadFromStream and compares section spans and
 * bytes. The later tests check that loading S3 records gives the same sections, in the same list
 * order, as adding the same blocks one by one.
 */
#include "modules/HexS19.h"

#include "tree/Stream.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Returns count bytes counting up from first; the uint8_t cast wraps past 0xFF, so Bytes(0xF0,
// 0x20) runs 0xF0..0xFF and then 0x00..0x0F.
std::vector<std::uint8_t> Bytes(std::uint8_t first, int count)
{
    std::vector<std::uint8_t> v(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        v[std::size_t(i)] = std::uint8_t(first + i);
    return v;
}

// Copies a section's bytes into a vector so that a whole section can be compared with EXPECT_EQ
// against Bytes(...).
std::vector<std::uint8_t> SectionBytes(const TDataSection& s)
{
    const auto& b = s.Data()->Bytes();
    return {b.begin(), b.end()};
}

// Reads a written file whole; a file that cannot be opened gives "<missing>", which then fails the
// golden comparison with a readable value.
std::string ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll().toStdString();
}

// Each test of the fixture gets its own temporary folder, removed with the fixture, and PathOf
// names files inside it.
class HexS19Files : public ::testing::Test {
protected:
    std::string PathOf(const char* name) const { return QDir(dir.path()).filePath(name).toStdString(); }
    QTemporaryDir dir;
};

// 40 bytes 0x00..0x27 at 0xFFF0: a section that crosses the 64 KB boundary.
void FillCrossing(THexS19& image)
{
    const auto bytes = Bytes(0, 40);
    image.AddBytes(0xFFF0, bytes.data(), 40);
}

} // namespace

TEST_F(HexS19Files, SRecordsMatchTheGoldenLinesAndSwitchRecordTypeAtSixtyFourK)
{
    THexS19 image;
    FillCrossing(image);
    const std::string path = PathOf("calib.s19");
    // With false, each record's start address picks its record type.
    ASSERT_TRUE(image.SaveS19(path, false));
    EXPECT_EQ(image.FileName(), path);
    // The first record starts at 0xFFF0, below 64 KB, so it is S1 with two address bytes, even
    // though its 32 bytes (count 0x23 = 2 + 32 + 1) run on to 0x1000F. The second starts at
    // 0x10010 and so is S2 with three address bytes. The header carries "calib" padded with zeros.
    EXPECT_EQ(ReadFile(QString::fromStdString(path)),
              "S00F000063616C696200000000000000F5\r\n"
              "S123FFF0000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1FFD\r\n"
              "S20C0100102021222324252627C6\r\n");
}

TEST_F(HexS19Files, IntelHexMatchesTheGoldenLinesWithExtendedAddressesAndCuts)
{
    THexS19 image;
    FillCrossing(image);
    const std::string path = PathOf("calib.hex");
    ASSERT_TRUE(image.SaveHex(path));
    // Unlike the S-records, Intel HEX data is cut at the 64 KB window: 16 bytes end at 0xFFFF,
    // then a type-04 record sets the upper address to 0x0001 and the remaining 24 bytes (0x18)
    // follow at offset 0. Intel checksums are two's complements: 02+00+00+04+00+01 = 7, and 0x100
    // - 7 = 0xF9.
    EXPECT_EQ(ReadFile(QString::fromStdString(path)),
              ":020000040000FA\r\n"
              ":10FFF000000102030405060708090A0B0C0D0E0F89\r\n"
              ":020000040001F9\r\n"
              ":18000000101112131415161718191A1B1C1D1E1F202122232425262754\r\n"
              ":00000001FF\r\n");
}

TEST_F(HexS19Files, IntelHexWritesAnAddressRecordOnlyWhenALaterSectionLeavesTheWindow)
{
    THexS19 image;
    const auto a = Bytes(0xA0, 2);
    image.AddBytes(0x00020000, a.data(), 2);
    image.AddBytes(0x00020100, a.data(), 2); // same 64 KB window: no new address record
    image.AddBytes(0x00010000, a.data(), 2); // below the base: a new window
    const std::string path = PathOf("w.hex");
    ASSERT_TRUE(image.SaveHex(path));
    // The window opens at 0x0002 for the first section and 0x20100 lies in it, so only the section
    // at 0x10000, below that base, makes a second type-04 record.
    EXPECT_EQ(ReadFile(QString::fromStdString(path)),
              ":020000040002F8\r\n"
              ":02000000A0A1BD\r\n"
              ":02010000A0A1BC\r\n"
              ":020000040001F9\r\n"
              ":02000000A0A1BD\r\n"
              ":00000001FF\r\n");
}

TEST_F(HexS19Files, HeaderNameIsCutAtTheFirstDotAndS3IsUsedWhenAskedOrAboveTwentyFourBits)
{
    THexS19 image;
    const auto one = Bytes(0x55, 1);
    image.AddBytes(0x10, one.data(), 1);
    image.AddBytes(0x01000000, one.data(), 1);
    const std::string path = PathOf("fw.v2.s19");
    // Address 0x10 fits in 16 bits and gives S1; 0x01000000 needs four address bytes and gives S3.
    ASSERT_TRUE(image.SaveS19(path, false));
    // "fw" padded with zeros to 10 bytes; checksum ~(0x0F + 'f' + 'w').
    EXPECT_EQ(ReadFile(QString::fromStdString(path)),
              "S00F000066770000000000000000000013\r\n"
              "S10400105596\r\n"
              "S3060100000055A3\r\n");
    // With allS3 true the low byte is written as S3 too: count 06, address 00000010 and data 55
    // sum to 0x6B, and ~0x6B = 0x94.
    ASSERT_TRUE(image.SaveS19(path, true));
    EXPECT_EQ(ReadFile(QString::fromStdString(path)),
              "S00F000066770000000000000000000013\r\n"
              "S306000000105594\r\n"
              "S3060100000055A3\r\n");
}

TEST_F(HexS19Files, AFailedSaveReportsFalseClearsFileNameAndKeepsNothingBehind)
{
    THexS19 image;
    FillCrossing(image);
    // A successful save comes first, so the FileName checks below show that a failed save empties
    // a name that was set.
    ASSERT_TRUE(image.SaveS19(PathOf("ok.s19"), false));
    EXPECT_FALSE(image.SaveS19(PathOf("missing/folder/x.s19"), false));
    EXPECT_EQ(image.FileName(), "");
    EXPECT_FALSE(image.SaveHex(PathOf("missing/folder/x.hex")));
    EXPECT_EQ(image.FileName(), "");
    // A failing save does not create the missing folders on its way.
    EXPECT_FALSE(QDir(dir.path()).exists("missing"));
}

TEST_F(HexS19Files, SavedRecordsLoadBackToTheSameImage)
{
    THexS19 image;
    const auto big = Bytes(1, 200);
    // 0xFFFFA0 + 200 passes 0x01000000 after 96 bytes, so the records below it carry three address
    // bytes and those from it on carry four. The loader must join them back into one section.
    image.AddBytes(0x00FFFFA0, big.data(), 200); // S2 then S3 records
    image.AddBytes(0x100, big.data(), 5);
    const std::string path = PathOf("round.s19");
    ASSERT_TRUE(image.SaveS19(path, false));

    TMemoryStream stream;
    stream.LoadFromFile(path);
    THexS19 loaded;
    EXPECT_TRUE(loaded.LoadFromStream(stream, true));
    EXPECT_FALSE(loaded.LoadFaulty());
    // The section added first comes back first, although its address is the higher one.
    ASSERT_EQ(loaded.SectionCount(), 2);
    EXPECT_EQ(loaded.Sections(0).Address, 0x00FFFFA0u);
    EXPECT_EQ(SectionBytes(loaded.Sections(0)), big);
    EXPECT_EQ(loaded.Sections(1).Address, 0x100u);
    EXPECT_EQ(SectionBytes(loaded.Sections(1)), Bytes(1, 5));
}

TEST(HexS19, MergesIntoTheFirstSectionItOverlapsOrTouches)
{
    struct Case {
        const char* what;
        std::uint32_t address;
        int count;
        std::uint32_t wantStart;
        std::uint64_t wantEnd;
        int wantSections;
    };
    // Each case starts from one section 0x1000..0x103F of bytes 0x00..0x3F.
    const Case cases[] = {
        {"touching the end", 0x1040, 0x20, 0x1000, 0x105F, 1},
        {"touching the start", 0x0FE0, 0x20, 0x0FE0, 0x103F, 1},
        {"overlapping the end", 0x1030, 0x20, 0x1000, 0x104F, 1},
        {"overlapping the start", 0x0FF0, 0x20, 0x0FF0, 0x103F, 1},
        {"inside", 0x1010, 0x10, 0x1000, 0x103F, 1},
        {"covering it", 0x0F00, 0x200, 0x0F00, 0x10FF, 1},
        {"one byte apart", 0x1041, 0x10, 0x1000, 0x103F, 2},
    };
    // Each case starts from a fresh image, so no case sees another's sections.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        THexS19 image;
        const auto base = Bytes(0, 0x40);
        image.AddBytes(0x1000, base.data(), 0x40);
        const auto block = Bytes(0x80, c.count);
        image.AddBytes(c.address, block.data(), c.count);
        // In "one byte apart", 0x1041 leaves 0x1040 uncovered, so the block stays a section of its
        // own.
        ASSERT_EQ(image.SectionCount(), c.wantSections);
        const TDataSection& s = image.Sections(0);
        EXPECT_EQ(s.Address, c.wantStart);
        EXPECT_EQ(s.EndAddress(), c.wantEnd);
        // The block's bytes win where they overlap, the old bytes stay elsewhere.
        if (c.wantSections == 1) {
            const auto bytes = SectionBytes(s);
            for (std::uint32_t a = c.wantStart; a <= c.wantEnd; ++a) {
                // A byte belongs to the block when it lies in address..address+count-1; elsewhere
                // it keeps the base value a - 0x1000, since the base held 0x00..0x3F from 0x1000.
                const bool inBlock = a >= c.address && a < c.address + std::uint32_t(c.count);
                const std::uint8_t want = inBlock ? std::uint8_t(0x80 + (a - c.address)) : std::uint8_t(a - 0x1000);
                ASSERT_EQ(bytes[a - c.wantStart], want) << "at " << a;
            }
        }
    }
}

TEST(HexS19, SuccessiveBlocksGrowOneSectionAndABlockBridgingTwoJoinsThem)
{
    THexS19 image;
    const auto b = Bytes(0, 0x20);
    image.AddBytes(0x1000, b.data(), 0x20);
    image.AddBytes(0x1020, b.data(), 0x20);
    ASSERT_EQ(image.SectionCount(), 1);
    EXPECT_EQ(image.Sections(0).EndAddress(), 0x103Fu);
    // 0x0FE0..0x0FFF ends right before 0x1000, so the section grows downwards and its address
    // moves.
    image.AddBytes(0x0FE0, b.data(), 0x20);
    ASSERT_EQ(image.SectionCount(), 1);
    EXPECT_EQ(image.Sections(0).Address, 0x0FE0u);

    // A block that bridges two sections joins them into the first one.
    image.AddBytes(0x2000, b.data(), 0x10);
    const auto bridge = Bytes(0x40, 0x1000);
    // Only 0xFD0 of the 0x1000 bytes are added: 0x1040 + 0xFD0 - 1 = 0x200F, so the block meets
    // the end of the first section and covers the whole of the one at 0x2000.
    image.AddBytes(0x1040, bridge.data(), 0xFD0);
    ASSERT_EQ(image.SectionCount(), 1);
    EXPECT_EQ(image.Sections(0).Address, 0x0FE0u);
    EXPECT_EQ(image.Sections(0).EndAddress(), 0x200Fu);
}

TEST(HexS19, AddressesDoNotWrapAroundTheTopOfTheAddressSpace)
{
    THexS19 image;
    const auto b = Bytes(0, 0x10);
    image.AddBytes(0xFFFFFFF0, b.data(), 0x10); // ends on 0xFFFFFFFF
    image.AddBytes(0x00000000, b.data(), 0x10); // would "touch" only with wrap-around
    // EndAddress is 64-bit: the top section ends at 0xFFFFFFFF and end + 1 = 0x100000000 is not 0,
    // so the section at 0 does not touch it.
    ASSERT_EQ(image.SectionCount(), 2);
    EXPECT_EQ(image.Sections(0).EndAddress(), 0xFFFFFFFFull);
    image.AddBytes(0x00000010, b.data(), 0x10); // right after the section at 0
    ASSERT_EQ(image.SectionCount(), 2);
    EXPECT_EQ(image.Sections(1).EndAddress(), 0x1Full);
}

TEST(HexS19, ABlockRunningPastTheTopOfTheAddressSpaceIsRefusedWhole)
{
    THexS19 image;
    const auto b = Bytes(0, 0x30);
    // 0xFFFFFFF0 + 0x30 = 0x100000020, so no part of the block is kept.
    EXPECT_FALSE(image.AddBytes(0xFFFFFFF0, b.data(), 0x30)); // 0x20 bytes past the top
    EXPECT_EQ(image.SectionCount(), 0);
    EXPECT_TRUE(image.AddBytes(0xFFFFFFF0, b.data(), 0x10));
    // Growing an existing section past the top is refused too; the section stays.
    EXPECT_FALSE(image.AddBytes(0xFFFFFFF8, b.data(), 0x10));
    ASSERT_EQ(image.SectionCount(), 1);
    EXPECT_EQ(SectionBytes(image.Sections(0)), Bytes(0, 0x10));

    // A record that would run past the top flags the load as faulty.
    // S3, count 0x09: address FFFFFFFE, four data bytes, checksum.
    std::vector<std::uint8_t> record = {0x09, 0xFF, 0xFF, 0xFF, 0xFE, 1, 2, 3, 4};
    // Builds the S3 line by hand from the nine bytes, then appends the ones' complement of their
    // checksum.
    std::string line = "S3";
    for (std::uint8_t v : record) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", v);
        line += digits;
    }
    char sum[3];
    std::snprintf(sum, sizeof sum, "%02X", unsigned(std::uint8_t(~THexS19::Checksum(record.data(), 9))));
    line += sum;
    // FFFFFFFE plus four data bytes would end at 0x100000001. The clear drops the earlier section,
    // and the refused record adds none.
    EXPECT_FALSE(image.LoadFromLines({line}, true));
    EXPECT_EQ(image.RangeErrors(), 1);
    EXPECT_TRUE(image.LoadFaulty());
    EXPECT_EQ(image.FirstErrorLine(), 1);
    EXPECT_EQ(image.SectionCount(), 0);
}

TEST(HexS19, ACountRecordThatDisagreesWithTheDataRecordsFlagsTheImage)
{
    // r1 and r2 are two S1 data records of three bytes each, at 0..2 and 3..5, so a count record
    // must give 2.
    const std::string r1 = "S1060000010203F3", r2 = "S1060003040506E7";
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        bool faulty;
    };
    // S5030002FA has count 3, value 0x0002 and checksum ~(03+00+02) = 0xFA; S604000002F9 carries
    // the same value in three bytes. A count of 3 against two data records, or a count record with
    // a bad checksum of its own, flags the image. A file with no count record is not checked.
    const Case cases[] = {
        {"S5 count matches", {"S0030000FC", r1, r2, "S5030002FA", "S9030000FC"}, false},
        {"a data line was deleted", {"S0030000FC", r1, "S5030002FA", "S9030000FC"}, true},
        {"S6 count matches", {r1, r2, "S604000002F9", "S9030000FC"}, false},
        {"S6 count too high", {r1, r2, "S604000003F8", "S9030000FC"}, true},
        {"count record with a bad checksum", {r1, r2, "S5030002FB"}, true},
        {"no count record", {r1, "S9030000FC"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        THexS19 image;
        // The result of the load is not checked here, only the count report.
        image.LoadFromLines(c.lines, true);
        EXPECT_EQ(image.CountMismatch(), c.faulty);
        EXPECT_EQ(image.LoadFaulty(), c.faulty);
    }
}

TEST(HexS19, DeleteRangeSplitsSectionsAndSortsThem)
{
    THexS19 image;
    const auto b = Bytes(0, 0x40);
    image.AddBytes(0x5000, b.data(), 0x10);
    image.AddBytes(0x1000, b.data(), 0x40);
    // Cutting 0x1010..0x101F out of the middle splits the section at 0x1000 in two. The list is
    // then sorted by address, so the section at 0x5000, added first, moves to the end.
    EXPECT_TRUE(image.DeleteRange(0x1010, 0x101F));
    ASSERT_EQ(image.SectionCount(), 3);
    EXPECT_EQ(image.Sections(0).Address, 0x1000u);
    EXPECT_EQ(image.Sections(0).EndAddress(), 0x100Fu);
    EXPECT_EQ(image.Sections(1).Address, 0x1020u);
    EXPECT_EQ(image.Sections(1).EndAddress(), 0x103Fu);
    EXPECT_EQ(SectionBytes(image.Sections(1)), Bytes(0x20, 0x20));
    EXPECT_EQ(image.Sections(2).Address, 0x5000u);

    // No section holds any of 0x2000..0x2FFF, so nothing changes and the result is false.
    EXPECT_FALSE(image.DeleteRange(0x2000, 0x2FFF));
    // 0x0000..0x100F covers the whole lower section, which is removed rather than left empty.
    EXPECT_TRUE(image.DeleteRange(0x0000, 0x100F)); // a whole section goes
    ASSERT_EQ(image.SectionCount(), 2);
    EXPECT_EQ(image.Sections(0).Address, 0x1020u);
    EXPECT_FALSE(image.DeleteRange(0x5008, 0x5000)); // from above to: nothing
    EXPECT_EQ(image.SectionCount(), 2);

    // Index 7 lies past the end of the list.
    image.DeleteSection(7); // ignored
    image.DeleteSection(0);
    ASSERT_EQ(image.SectionCount(), 1);
    EXPECT_EQ(image.Sections(0).Address, 0x5000u);
}

TEST(HexS19, LoadingConsecutiveRecordsFromAddressZeroGivesOneSection)
{
    THexS19 image;
    // The line without an S is skipped. The records at 0 and 3 touch, so 0..5 becomes one section
    // holding 1..6.
    EXPECT_TRUE(image.LoadFromLines({"S0030000FC", "S1060000010203F3", "; no record", "S1060003040506E7",
                                     "S9030000FC"},
                                    true));
    EXPECT_FALSE(image.LoadFaulty());
    ASSERT_EQ(image.SectionCount(), 1);
    EXPECT_EQ(image.Sections(0).Address, 0u);
    EXPECT_EQ(SectionBytes(image.Sections(0)), Bytes(1, 6));
}

TEST(HexS19, ABadDataChecksumIsResetByALaterNonDataLineButStaysInTheLoadReport)
{
    const std::string bad = "S1060000010203F4"; // checksum off by one
    THexS19 image;
    // The record is taken despite its checksum. The S9 after it sets the result back to true, but
    // ChecksumErrors and FirstErrorLine keep the fault.
    EXPECT_TRUE(image.LoadFromLines({bad, "S9030000FC"}, true));
    EXPECT_EQ(image.ChecksumErrors(), 1);
    EXPECT_EQ(image.FirstErrorLine(), 1);
    EXPECT_TRUE(image.LoadFaulty());
    EXPECT_EQ(image.SectionCount(), 1); // the record is used all the same

    // Here the bad record is the last line, so nothing sets the result back.
    EXPECT_FALSE(image.LoadFromLines({"S0030000FC", bad}, true));
    EXPECT_EQ(image.FirstErrorLine(), 2);

    // A clean load after a faulty one reports nothing.
    EXPECT_TRUE(image.LoadFromLines({"S1060000010203F3"}, true));
    EXPECT_FALSE(image.LoadFaulty());
    EXPECT_EQ(image.FirstErrorLine(), 0);
}

TEST(HexS19, MalformedDataLinesNeverReadPastTheLine)
{
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        bool result;
        int shortLines;
        int sections;
    };
    const Case cases[] = {
        // Count says 0x13 bytes, the line holds 3 of them: missing bytes read as 0.
        {"digits end early", {"S113000001"}, false, 1, 1},
        {"no count at all", {"S1"}, false, 1, 0},
        {"odd digit at the end", {"S1060000010203F"}, false, 1, 1},
        {"not hex digits", {"S106ZZ00010203F3"}, false, 1, 1},
        // Count 2: fewer than the address and checksum bytes; a damaged
        // line that adds nothing.
        {"count below address and checksum", {"S10200FD"}, false, 0, 0},
        {"S3 with count 5 has no data", {"S30500000000FA"}, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        THexS19 image;
        // "S106ZZ..." still gives a section, so unreadable digits do not drop the record, while
        // "S1" has no count to go by and adds none.
        EXPECT_EQ(image.LoadFromLines(c.lines, true), c.result);
        EXPECT_EQ(image.ShortLines(), c.shortLines);
        EXPECT_EQ(image.SectionCount(), c.sections);
    }
}

TEST(HexS19, AnOverLongLineEndsTheReadingAndIsReported)
{
    THexS19 image;
    // "S1" plus kMaxLineLength zeros is two characters over the limit.
    const std::string longLine = "S1" + std::string(THexS19::kMaxLineLength, '0');
    // The reading stops at the long line, so the third record is never read, yet the result is
    // true; Truncated and FirstErrorLine carry the report.
    EXPECT_TRUE(image.LoadFromLines({"S1060000010203F3", longLine, "S1061000010203E3"}, true));
    EXPECT_TRUE(image.Truncated());
    EXPECT_EQ(image.FirstErrorLine(), 2);
    EXPECT_EQ(image.SectionCount(), 1);

    // Exactly the limit is still read.
    const std::string atLimit = "S1060000010203F3" + std::string(THexS19::kMaxLineLength - 16, ' ');
    // The sixteen-character record plus kMaxLineLength - 16 blanks is exactly kMaxLineLength long,
    // and blanks after the checksum are allowed.
    EXPECT_TRUE(image.LoadFromLines({atLimit}, true));
    EXPECT_FALSE(image.Truncated());
    EXPECT_EQ(image.SectionCount(), 1);
}

TEST(HexS19, StreamTextSplitsOnAnyLineEndAndClearIsOptional)
{
    TMemoryStream stream;
    // Records end with CR, LF and CR LF, an empty CR LF line follows, and the last record has no
    // line end at all.
    const std::string text = "S1060000010203F3\rS1061000010203E3\nS1062000010203D3\r\n\r\nS9030000FC";
    stream.WriteBuffer(text.data(), std::int64_t(text.size()));
    THexS19 image;
    const auto keep = Bytes(9, 1);
    image.AddBytes(0x9000, keep.data(), 1);
    // Without clear the section at 0x9000 stays, so 1 + 3 = 4 sections.
    EXPECT_TRUE(image.LoadFromStream(stream, false));
    EXPECT_EQ(image.SectionCount(), 4);
    // Loading the same stream again with clear yields the three records again without the older
    // section, listed in file order with the third at 0x2000.
    EXPECT_TRUE(image.LoadFromStream(stream, true));
    EXPECT_EQ(image.SectionCount(), 3);
    EXPECT_EQ(image.Sections(2).Address, 0x2000u);
}

TEST(HexS19, ChecksumIsTheLowByteOfTheSum)
{
    const std::uint8_t bytes[] = {0xFF, 0x02, 0x10};
    // 0xFF + 0x02 + 0x10 = 0x111, whose low byte is 0x11; no bytes sum to 0.
    EXPECT_EQ(THexS19::Checksum(bytes, 3), 0x11);
    EXPECT_EQ(THexS19::Checksum(bytes, 0), 0x00);
}

namespace {

// An S3 record of `count` bytes at `address`, each byte `fill` plus its offset.
std::string S3Record(std::uint32_t address, int count, std::uint8_t fill)
{
    // The count covers four address bytes, count data bytes and the checksum.
    std::vector<std::uint8_t> record = {std::uint8_t(count + 5), std::uint8_t(address >> 24), std::uint8_t(address >> 16),
                                        std::uint8_t(address >> 8), std::uint8_t(address)};
    for (int i = 0; i < count; ++i)
        record.push_back(std::uint8_t(fill + i));
    // The checksum is the ones' complement of the low byte of the sum of count, address and data.
    record.push_back(std::uint8_t(~THexS19::Checksum(record.data(), std::int64_t(record.size()))));
    std::string line = "S3";
    for (std::uint8_t v : record) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", v);
        line += digits;
    }
    return line;
}

// A record's place and length; its bytes are chosen by the test.
struct TBlock {
    std::uint32_t address;
    int count;
};

struct TSpan {
    std::uint32_t start;
    std::uint64_t end;
    bool operator==(const TSpan&) const = default;
};

// Sections as first..last address, in list order, so that whole images can be compared.
std::vector<TSpan> Spans(const THexS19& image)
{
    std::vector<TSpan> spans;
    for (int i = 0; i < image.SectionCount(); ++i)
        spans.push_back({image.Sections(i).Address, image.Sections(i).EndAddress()});
    return spans;
}

// gtest calls this to print a TSpan in hex when a comparison fails.
void PrintTo(const TSpan& s, std::ostream* os)
{
    *os << std::hex << s.start << ".." << s.end;
}

} // namespace

// Records read from a file follow the same merging rule as blocks added one
// by one: into the first section in list order that a record overlaps or
// touches, taking in the other sections it reaches.
TEST(HexS19, LoadedRecordsMergeIntoTheFirstSectionInListOrder)
{
    struct TCase {
        const char* what;
        std::vector<TBlock> records;
        std::vector<TSpan> want;  // in list order
    };
    // In "out of order", 0x104 touches the section at 0x100, which is second in the list, so the
    // joined section stays second. At the top, 0xFFFFFFE0..0xFFFFFFEF touches 0xFFFFFFF0 from
    // below, while 0x0 stays apart.
    const TCase cases[] = {
        {"adjacent, ascending", {{0x100, 16}, {0x110, 16}}, {{0x100, 0x11F}}},
        {"adjacent, descending", {{0x110, 16}, {0x100, 16}}, {{0x100, 0x11F}}},
        {"overlapping the end", {{0x100, 16}, {0x108, 16}}, {{0x100, 0x117}}},
        {"overlapping the start", {{0x108, 16}, {0x100, 16}}, {{0x100, 0x117}}},
        {"inside", {{0x100, 32}, {0x108, 4}}, {{0x100, 0x11F}}},
        {"one byte apart", {{0x100, 4}, {0x105, 4}}, {{0x100, 0x103}, {0x105, 0x108}}},
        {"filling a gap joins both sections", {{0x100, 4}, {0x108, 4}, {0x104, 4}}, {{0x100, 0x10B}}},
        {"the joined section keeps the earlier listed one's place", {{0x208, 8}, {0x200, 4}, {0x204, 4}},
         {{0x200, 0x20F}}},
        {"out of order, lower section listed later", {{0x200, 4}, {0x100, 4}, {0x104, 4}},
         {{0x200, 0x203}, {0x100, 0x107}}},
        // A record that bridges two sections joins them.
        {"after a bridge",
         {{0x100, 16}, {0x120, 16}, {0x108, 32}, {0x130, 4}, {0x128, 2}, {0x4000, 4}, {0xFC, 4}},
         {{0xFC, 0x133}, {0x4000, 0x4003}}},
        {"at the top of the address space", {{0xFFFFFFF0, 16}, {0x0, 16}, {0xFFFFFFE0, 16}},
         {{0xFFFFFFE0, 0xFFFFFFFF}, {0x0, 0xF}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines;
        THexS19 oneByOne;
        // Each record's fill moves on by 0x40, so the bytes of different records differ and the
        // byte comparison shows which record won each address.
        std::uint8_t fill = 0;
        for (const TBlock& r : c.records) {
            lines.push_back(S3Record(r.address, r.count, fill));
            const auto bytes = Bytes(fill, r.count);
            oneByOne.AddBytes(r.address, bytes.data(), r.count);
            fill = std::uint8_t(fill + 0x40);
        }
        THexS19 loaded;
        // The loaded and the added image must agree on spans and, section by section, on bytes.
        EXPECT_TRUE(loaded.LoadFromLines(lines, true));
        EXPECT_EQ(Spans(loaded), c.want);
        ASSERT_EQ(Spans(oneByOne), c.want);
        for (int i = 0; i < loaded.SectionCount(); ++i)
            EXPECT_EQ(SectionBytes(loaded.Sections(i)), SectionBytes(oneByOne.Sections(i))) << "section " << i;
    }
}

// Many short records in a scattered order, some touching, some overlapping,
// some bridging: the load gives the same image as adding them one by one.
TEST(HexS19, ScatteredRecordsLoadToTheSameImageAsBlocksAddedOneByOne)
{
    // A fixed seed and the linear congruential step make the same 3000 records on every run; the
    // shift by 8 drops the low bits.
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    std::vector<std::string> lines;
    THexS19 oneByOne;
    for (int n = 0; n < 3000; ++n) {
        // Mostly short records with gaps between them, now and then a long
        // one that bridges several sections.
        const std::uint32_t address = 0x10000 + next(0x8000);
        // About one record in 40 is 100..249 bytes long and the rest are 1..8; every record starts
        // in 0x10000..0x17FFF.
        const int count = next(40) == 0 ? 100 + int(next(150)) : 1 + int(next(8));
        const auto fill = std::uint8_t(n);
        lines.push_back(S3Record(address, count, fill));
        const auto bytes = Bytes(fill, count);
        oneByOne.AddBytes(address, bytes.data(), count);
    }
    THexS19 loaded;
    EXPECT_TRUE(loaded.LoadFromLines(lines, true));
    ASSERT_EQ(Spans(loaded), Spans(oneByOne));
    // The records left many sections, none of which overlap or touch.
    auto spans = Spans(loaded);
    // More than 100 sections show that the records left gaps, so merging was exercised across many
    // sections.
    EXPECT_GT(spans.size(), 100u);
    std::sort(spans.begin(), spans.end(), [](const TSpan& a, const TSpan& b) { return a.start < b.start; });
    // Sorted by address, each start must lie at least two past the previous end, which leaves a
    // gap of at least one byte.
    for (std::size_t i = 1; i < spans.size(); ++i)
        EXPECT_GT(spans[i].start, spans[i - 1].end + 1) << "sections at " << spans[i - 1].start << " and "
                                                        << spans[i].start;
    for (int i = 0; i < loaded.SectionCount(); ++i)
        ASSERT_EQ(SectionBytes(loaded.Sections(i)), SectionBytes(oneByOne.Sections(i))) << "section " << i;
}
