// S-record files whose order of records, not their size, made loading them
// costly: records that each extend the image's section towards lower
// addresses (every one used to copy the whole section), and records that
// bridge the sections left by the records before them. Each is loaded as the
// module scripts' LoadS19 loads a firmware file: the text in memory, read by
// THexS19::LoadFromStream.
#include "Shapes.h"

#include "modules/HexS19.h"
#include "tree/Stream.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kRecords = 20000;

// An S3 record of `count` bytes at `address` (count + 5 fits the count byte
// up to 250 bytes), each byte the low byte of its record number plus its offset.
void AppendS3(std::string& text, std::uint32_t address, int count, int number)
{
    std::vector<std::uint8_t> record = {std::uint8_t(count + 5), std::uint8_t(address >> 24),
                                        std::uint8_t(address >> 16), std::uint8_t(address >> 8),
                                        std::uint8_t(address)};
    for (int i = 0; i < count; ++i)
        record.push_back(std::uint8_t(number + i));
    record.push_back(std::uint8_t(~THexS19::Checksum(record.data(), std::int64_t(record.size()))));
    text += "S3";
    for (std::uint8_t v : record) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", v);
        text += digits;
    }
    text += "\r\n";
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// kRecords records of `count` bytes, each ending on the byte just before the
// one written before it: one section that grows downwards.
void MakeBackwards(const std::string& folder, int count)
{
    std::string text = "S0030000FC\r\n";
    const std::uint32_t top = 0x01000000;
    for (int n = 1; n <= kRecords; ++n)
        AppendS3(text, top - std::uint32_t(n) * std::uint32_t(count), count, n);
    text += "S70500000000FA\r\n";
    WriteFile(folder + "/fw.s19", text);
}

void MakeBackwardsShort(const std::string& folder)
{
    MakeBackwards(folder, 108);
}

void MakeBackwardsLong(const std::string& folder)
{
    MakeBackwards(folder, 250);
}

// Half the records every other 64 bytes with gaps of 32 between them, then
// the other half, each covering one gap and the ends of the two records
// beside it: every one of those joins two sections.
void MakeBridges(const std::string& folder)
{
    std::string text = "S0030000FC\r\n";
    const std::uint32_t base = 0x00100000;
    const int islands = kRecords / 2;
    for (int n = 0; n < islands; ++n)
        AppendS3(text, base + std::uint32_t(n) * 64, 32, n);
    // From the top down, so that each bridge joins a section that grew
    // downwards already.
    for (int n = islands - 2; n >= 0; --n)
        AppendS3(text, base + std::uint32_t(n) * 64 + 16, 64, n + 7);
    text += "S70500000000FA\r\n";
    WriteFile(folder + "/fw.s19", text);
}

void LoadImage(const std::string& folder, TMeasure& measure)
{
    const std::string path = folder + "/fw.s19";
    TMemoryStream text;
    text.LoadFromFile(path);
    const std::int64_t bytes = text.Size();
    THexS19 image;
    measure.Begin(bytes, bytes);
    image.LoadFromStream(text, true);
    if (image.LoadFaulty())
        measure.End("refused: fault on line " + std::to_string(image.FirstErrorLine()));
    else
        measure.End("loaded, " + std::to_string(image.SectionCount()) + " section(s)");
}

} // namespace

static TShapeGroup S19Shapes({
    {"s19-backwards", "20,000 S3 records of 108 bytes, each just below the one before", MakeBackwardsShort,
     LoadImage},
    {"s19-long-records", "20,000 S3 records of 250 bytes, each just below the one before", MakeBackwardsLong,
     LoadImage},
    {"s19-bridges", "10,000 S3 records with gaps between them, then 9,999 that each bridge a gap", MakeBridges,
     LoadImage},
});
