// The S-record loader (THexS19::LoadFromStream, behind the scripts'
// LoadS19) and the S-record and Intel hex writers of the calibration export.
// Properties: whatever loads (damaged or not) is an image whose sections
// never overlap or touch and whose bytes, written as S-records (mixed or S3
// only) and read back, or written as Intel hex and read by an independent
// reader here, are exactly the same bytes at the same addresses (the input's
// last byte picks the form); what the writer wrote reads back without
// faults; nothing reaches past address 0xFFFFFFFF.
// The input's bytes, read four at a time as blocks (address, length, fill)
// written as S3 records, also load to what a memory programmer writing the
// blocks in order holds (the last byte written at an address wins), and to
// the same sections in the same order as the blocks added one by one.
#include "FuzzSupport.h"

#include "modules/HexS19.h"
#include "tree/Stream.h"

#include <fstream>
#include <iterator>
#include <map>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TImageBytes = std::map<std::uint64_t, std::uint8_t>;

// The image's bytes by address. No address is in two sections, and no two
// sections touch: a record reaching both would have joined them.
TImageBytes ImageBytes(const THexS19& image)
{
    TImageBytes bytes;
    std::map<std::uint64_t, std::uint64_t> spans; // start -> the address after
    for (int i = 0; i < image.SectionCount(); ++i) {
        const TDataSection& section = image.Sections(i);
        FUZZ_CHECK(section.EndAddress() <= 0xFFFFFFFFull);
        const std::uint8_t* data = section.Data()->Memory();
        for (std::int64_t k = 0; k < section.Size(); ++k)
            FUZZ_CHECK(bytes.emplace(section.Address + std::uint64_t(k), data[k]).second);
        if (section.Size() > 0)
            spans[section.Address] = section.Address + std::uint64_t(section.Size());
    }
    std::uint64_t after = 0;
    for (const auto& [start, end] : spans) {
        FUZZ_CHECK(after == 0 || after < start);
        after = end;
    }
    return bytes;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Intel hex as written by SaveHex: data (00), end (01) and extended linear
// address (04) records, each with a correct checksum.
TImageBytes ReadIntelHex(const std::string& text)
{
    TImageBytes bytes;
    std::uint32_t base = 0;
    bool ended = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        FUZZ_CHECK(end != std::string::npos);
        const std::string line = text.substr(at, end - at);
        at = end + 2;
        FUZZ_CHECK(!ended);
        FUZZ_CHECK(line.size() >= 11 && line[0] == ':' && line.size() % 2 == 1);
        std::vector<std::uint8_t> record;
        for (std::size_t i = 1; i < line.size(); i += 2) {
            const int hi = HexDigit(line[i]), lo = HexDigit(line[i + 1]);
            FUZZ_CHECK(hi >= 0 && lo >= 0);
            record.push_back(std::uint8_t(hi * 16 + lo));
        }
        unsigned sum = 0;
        for (std::uint8_t b : record)
            sum += b;
        FUZZ_CHECK((sum & 0xFF) == 0);
        const std::size_t count = record[0];
        FUZZ_CHECK(record.size() == count + 5);
        const std::uint32_t offset = std::uint32_t(record[1]) << 8 | record[2];
        switch (record[3]) {
        case 0x00:
            for (std::size_t i = 0; i < count; ++i) {
                FUZZ_CHECK(offset + i <= 0xFFFF); // a record stays inside its 64 KiB window
                bytes[std::uint64_t(base) + offset + i] = record[4 + i];
            }
            break;
        case 0x01:
            ended = true;
            break;
        case 0x04:
            FUZZ_CHECK(count == 2);
            base = (std::uint32_t(record[4]) << 24) | (std::uint32_t(record[5]) << 16);
            break;
        default:
            FUZZ_CHECK(!"a record type the writer does not use");
        }
    }
    FUZZ_CHECK(ended);
    return bytes;
}

struct TBlock {
    std::uint32_t Address;
    int Count;
    std::uint8_t Fill;
};

// Up to 256 blocks from the input, four bytes each: most within 1 KiB so that
// they overlap and touch often, some at the top of the address space, where
// one may run past it (refused whole).
std::vector<TBlock> Blocks(const std::uint8_t* data, std::size_t size)
{
    std::vector<TBlock> blocks;
    for (std::size_t at = 0; at + 4 <= size && blocks.size() < 256; at += 4) {
        const std::uint32_t low = data[at] | std::uint32_t(data[at + 1] & 0x03) << 8;
        const std::uint32_t address = (data[at + 1] & 0x80) ? 0xFFFFFF00u + data[at] : 0x1000u + low;
        blocks.push_back({address, 1 + data[at + 2] % 48, data[at + 3]});
    }
    return blocks;
}

bool PastTheTop(const TBlock& block)
{
    return std::uint64_t(block.Address) + std::uint64_t(block.Count) - 1 > 0xFFFFFFFFull;
}

std::string S3Record(const TBlock& block)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::vector<std::uint8_t> record = {std::uint8_t(block.Count + 5), std::uint8_t(block.Address >> 24),
                                        std::uint8_t(block.Address >> 16), std::uint8_t(block.Address >> 8),
                                        std::uint8_t(block.Address)};
    record.insert(record.end(), std::size_t(block.Count), block.Fill);
    unsigned sum = 0;
    for (std::uint8_t b : record)
        sum += b;
    record.push_back(std::uint8_t(~sum));
    std::string line = "S3";
    for (std::uint8_t b : record) {
        line += kDigits[b >> 4];
        line += kDigits[b & 0x0F];
    }
    return line + "\r\n";
}

struct TSpan {
    std::uint32_t Start;
    std::int64_t Size;
    bool operator==(const TSpan&) const = default;
};

std::vector<TSpan> Spans(const THexS19& image)
{
    std::vector<TSpan> spans;
    for (int i = 0; i < image.SectionCount(); ++i)
        spans.push_back({image.Sections(i).Address, image.Sections(i).Size()});
    return spans;
}

// The blocks as S3 records, loaded; and added one by one.
void CheckBlocks(const std::uint8_t* data, std::size_t size)
{
    const std::vector<TBlock> blocks = Blocks(data, size);
    TImageBytes written;
    int refused = 0;
    std::string text;
    THexS19 oneByOne;
    for (const TBlock& block : blocks) {
        text += S3Record(block);
        const std::vector<std::uint8_t> bytes(std::size_t(block.Count), block.Fill);
        const bool added = oneByOne.AddBytes(block.Address, bytes.data(), block.Count);
        FUZZ_CHECK(added == !PastTheTop(block));
        if (!added) {
            ++refused;
            continue;
        }
        for (int i = 0; i < block.Count; ++i)
            written[std::uint64_t(block.Address) + std::uint64_t(i)] = block.Fill;
    }
    THexS19 loaded;
    TMemoryStream in;
    in.WriteBuffer(text.data(), std::int64_t(text.size()));
    FUZZ_CHECK(loaded.LoadFromStream(in, true) == (refused == 0));
    FUZZ_CHECK(loaded.RangeErrors() == refused);
    FUZZ_CHECK(loaded.LoadFaulty() == (refused > 0));
    FUZZ_CHECK(ImageBytes(loaded) == written);
    FUZZ_CHECK(ImageBytes(oneByOne) == written);
    FUZZ_CHECK(Spans(loaded) == Spans(oneByOne));
}

const std::string& Folder()
{
    static const std::string folder = [] {
        std::string path = "/dev/shm/kestrune-fuzz-s19-" + std::to_string(::getpid());
        if (::access("/dev/shm", W_OK) != 0)
            path = "/tmp/kestrune-fuzz-s19-" + std::to_string(::getpid());
        ::mkdir(path.c_str(), 0700);
        return path;
    }();
    return folder;
}


} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    THexS19 image;
    TMemoryStream in;
    fuzz::Fill(in, data, size);
    image.LoadFromStream(in, true);
    const TImageBytes bytes = ImageBytes(image);

    // One of the three written forms per input (each save is a file written
    // through a temporary file): the last byte picks it.
    const int form = size > 0 ? data[size - 1] % 3 : 0;
    if (form < 2) {
        const std::string path = Folder() + "/image.s19";
        FUZZ_CHECK(image.SaveS19(path, form == 1));
        THexS19 back;
        TFileStream file(path, fmOpenRead);
        back.LoadFromStream(file, true);
        FUZZ_CHECK(!back.LoadFaulty());
        FUZZ_CHECK(ImageBytes(back) == bytes);
    } else {
        const std::string hex = Folder() + "/image.hex";
        FUZZ_CHECK(image.SaveHex(hex));
        FUZZ_CHECK(ReadIntelHex(ReadFile(hex)) == bytes);
    }

    CheckBlocks(data, size);
    return 0;
}
