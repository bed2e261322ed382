// How records that overlap or touch several sections of a memory image join
// them, loaded from S-record text as the module scripts load a firmware file
// and added as blocks one by one: the image never holds two sections that
// overlap or touch, and every address keeps the byte written last. And what
// a load costs: the bytes it copies stay in proportion to the file, whatever
// the order of its records.
#include "modules/HexS19.h"

#include "tree/Stream.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using TImageBytes = std::map<std::uint32_t, std::uint8_t>;

struct TBlock {
    std::uint32_t address;
    int count;
    std::uint8_t fill; // every byte of the block
};

struct TSpan {
    std::uint32_t start;
    std::uint64_t end;
    bool operator==(const TSpan&) const = default;
};

void PrintTo(const TSpan& s, std::ostream* os)
{
    *os << std::hex << s.start << ".." << s.end;
}

std::string S3Record(const TBlock& block)
{
    std::vector<std::uint8_t> record = {std::uint8_t(block.count + 5), std::uint8_t(block.address >> 24),
                                        std::uint8_t(block.address >> 16), std::uint8_t(block.address >> 8),
                                        std::uint8_t(block.address)};
    record.insert(record.end(), std::size_t(block.count), block.fill);
    record.push_back(std::uint8_t(~THexS19::Checksum(record.data(), std::int64_t(record.size()))));
    std::string line = "S3";
    for (std::uint8_t v : record) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", v);
        line += digits;
    }
    return line;
}

// The records as the text of a file, loaded the way LoadS19 loads it.
bool LoadText(THexS19& image, const std::vector<TBlock>& records, bool clear)
{
    std::string text = "S0030000FC\r\n";
    for (const TBlock& r : records)
        text += S3Record(r) + "\r\n";
    TMemoryStream stream;
    stream.WriteBuffer(text.data(), std::int64_t(text.size()));
    return image.LoadFromStream(stream, clear);
}

void AddOneByOne(THexS19& image, const std::vector<TBlock>& blocks)
{
    for (const TBlock& b : blocks) {
        const std::vector<std::uint8_t> bytes(std::size_t(b.count), b.fill);
        image.AddBytes(b.address, bytes.data(), b.count);
    }
}

// What a memory programmer holds after writing the blocks in order.
TImageBytes Written(const std::vector<TBlock>& blocks)
{
    TImageBytes bytes;
    for (const TBlock& b : blocks)
        for (int i = 0; i < b.count; ++i)
            bytes[b.address + std::uint32_t(i)] = b.fill;
    return bytes;
}

// The image's bytes by address, the later section's where two hold one.
TImageBytes ImageBytes(const THexS19& image)
{
    TImageBytes bytes;
    for (int i = 0; i < image.SectionCount(); ++i) {
        const TDataSection& section = image.Sections(i);
        const std::uint8_t* data = section.Data()->Memory();
        for (std::int64_t k = 0; k < section.Size(); ++k)
            bytes[section.Address + std::uint32_t(k)] = data[k];
    }
    return bytes;
}

std::vector<TSpan> Spans(const THexS19& image)
{
    std::vector<TSpan> spans;
    for (int i = 0; i < image.SectionCount(); ++i)
        spans.push_back({image.Sections(i).Address, image.Sections(i).EndAddress()});
    return spans;
}

// No two sections overlap or touch: touching ones would have been joined.
::testing::AssertionResult Apart(const THexS19& image)
{
    auto spans = Spans(image);
    std::sort(spans.begin(), spans.end(), [](const TSpan& a, const TSpan& b) { return a.start < b.start; });
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].start <= spans[i - 1].end + 1)
            return ::testing::AssertionFailure()
                   << std::hex << "sections at " << spans[i - 1].start << " and " << spans[i].start << " meet";
    return ::testing::AssertionSuccess();
}

// Saved as S-records and read back as a firmware file is read.
TImageBytes Reloaded(THexS19& image)
{
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath("again.s19").toStdString();
    EXPECT_TRUE(image.SaveS19(path, false));
    TMemoryStream text;
    text.LoadFromFile(path);
    THexS19 back;
    EXPECT_TRUE(back.LoadFromStream(text, true));
    EXPECT_FALSE(back.LoadFaulty());
    return ImageBytes(back);
}

} // namespace

TEST(HexS19Merge, ARecordReachingSeveralSectionsJoinsThemAndItsBytesWin)
{
    struct TCase {
        const char* what;
        std::vector<TBlock> before; // already in the image when the text is loaded
        std::vector<TBlock> records;
        std::vector<TSpan> want; // in list order
    };
    const TCase cases[] = {
        {"a record bridging two sections", {}, {{0x100, 16, 0xAA}, {0x120, 16, 0xBB}, {0x108, 32, 0xCC}},
         {{0x100, 0x12F}}},
        {"a record covering two sections", {}, {{0x100, 4, 0xAA}, {0x108, 4, 0xBB}, {0x0F0, 0x40, 0xCC}},
         {{0x0F0, 0x12F}}},
        {"a record filling the gap between two", {}, {{0x100, 4, 0xAA}, {0x108, 4, 0xBB}, {0x104, 4, 0xCC}},
         {{0x100, 0x10B}}},
        {"a record reaching into three", {},
         {{0x100, 4, 0x11}, {0x110, 4, 0x22}, {0x120, 4, 0x33}, {0x102, 0x20, 0x44}}, {{0x100, 0x123}}},
        {"the joined section keeps the place of the first one listed", {},
         {{0x300, 4, 0x11}, {0x208, 8, 0x22}, {0x100, 4, 0x33}, {0x200, 4, 0x44}, {0x204, 4, 0x55}},
         {{0x300, 0x303}, {0x200, 0x20F}, {0x100, 0x103}}},
        {"a bridge, then records that reach the joined section", {},
         {{0x100, 16, 1}, {0x120, 16, 2}, {0x108, 32, 3}, {0x130, 4, 4}, {0x128, 2, 5}, {0x4000, 4, 6}, {0xFC, 4, 7}},
         {{0xFC, 0x133}, {0x4000, 0x4003}}},
        {"records joining sections that were there before", {{0x100, 16, 0xAA}, {0x120, 16, 0xBB}},
         {{0x108, 32, 0xCC}, {0x500, 4, 0xDD}}, {{0x100, 0x12F}, {0x500, 0x503}}},
        {"a record joining a section there before to a new one", {{0x100, 4, 0xAA}},
         {{0x180, 4, 0xBB}, {0x104, 0x7C, 0xCC}}, {{0x100, 0x183}}},
        {"at the top of the address space", {},
         {{0xFFFFFFF0, 8, 1}, {0xFFFFFFFC, 4, 2}, {0x0, 16, 3}, {0xFFFFFFF4, 12, 4}},
         {{0xFFFFFFF0, 0xFFFFFFFF}, {0x0, 0xF}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TBlock> all = c.before;
        all.insert(all.end(), c.records.begin(), c.records.end());

        THexS19 loaded;
        AddOneByOne(loaded, c.before);
        EXPECT_TRUE(LoadText(loaded, c.records, false));
        EXPECT_FALSE(loaded.LoadFaulty());
        EXPECT_EQ(Spans(loaded), c.want);
        EXPECT_TRUE(Apart(loaded));
        EXPECT_EQ(ImageBytes(loaded), Written(all));
        EXPECT_EQ(Reloaded(loaded), Written(all));

        THexS19 oneByOne;
        AddOneByOne(oneByOne, all);
        EXPECT_EQ(Spans(oneByOne), c.want);
        EXPECT_EQ(ImageBytes(oneByOne), Written(all));
    }
}

// Records in an order that made each one move the whole section before: the
// bytes a load copies stay a small multiple of the bytes its records hold.
TEST(HexS19Merge, ALoadCopiesInProportionToItsRecordsWhateverTheirOrder)
{
    constexpr int kRecords = 3000;
    constexpr int kBytes = 16;
    struct TCase {
        const char* what;
        std::vector<TBlock> records;
    };
    std::vector<TCase> cases(4);
    cases[0].what = "each record just below the one before";
    cases[1].what = "each record just above the one before";
    cases[2].what = "islands, then records that bridge them from the top down";
    cases[3].what = "every record over the same addresses";
    for (int n = 0; n < kRecords; ++n) {
        const auto fill = std::uint8_t(n);
        cases[0].records.push_back({0x01000000 - std::uint32_t(n + 1) * kBytes, kBytes, fill});
        cases[1].records.push_back({0x01000000 + std::uint32_t(n) * kBytes, kBytes, fill});
        cases[3].records.push_back({0x8000, kBytes, fill});
    }
    for (int n = 0; n < kRecords / 2; ++n)
        cases[2].records.push_back({0x100000 + std::uint32_t(n) * 2 * kBytes, kBytes, std::uint8_t(n)});
    for (int n = kRecords / 2 - 2; n >= 0; --n)
        cases[2].records.push_back({0x100000 + std::uint32_t(n) * 2 * kBytes + kBytes / 2, 2 * kBytes, std::uint8_t(~n)});

    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        THexS19 image;
        ASSERT_TRUE(LoadText(image, c.records, true));
        EXPECT_EQ(ImageBytes(image), Written(c.records));
        EXPECT_TRUE(Apart(image));
        std::int64_t recordBytes = 0;
        for (const TBlock& r : c.records)
            recordBytes += r.count;
        EXPECT_LE(image.BytesCopied(), 2 * recordBytes);
    }
}

// The result and the load report of a data record too short for its address.
TEST(HexS19Merge, ADataRecordTooShortForItsAddressIsADamagedLine)
{
    THexS19 image;
    // S1 with count 2: one address byte and the checksum (which is right).
    EXPECT_FALSE(image.LoadFromLines({"S1060000010203F3", "S10200FD"}, true));
    EXPECT_EQ(image.DamagedLines(), 1);
    EXPECT_EQ(image.FirstErrorLine(), 2);
    EXPECT_EQ(image.FirstFault(), THexS19::TLoadFault::DamagedLine);
    ASSERT_EQ(image.SectionCount(), 1);
    EXPECT_EQ(image.Sections(0).Size(), 3);
    // Count 3 holds the address and the checksum: a record without data.
    EXPECT_TRUE(image.LoadFromLines({"S1060000010203F3", "S1030000FC"}, true));
    EXPECT_FALSE(image.LoadFaulty());
}
