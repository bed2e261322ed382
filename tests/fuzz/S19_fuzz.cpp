// The S-record loader (THexS19::LoadFromStream, behind the scripts'
// LoadS19) and the S-record and Intel hex writers of the calibration export.
// Properties: whatever loads (damaged or not) is an image whose bytes,
// written as S-records (mixed or S3 only) and read back, or written as
// Intel hex and read by an independent reader here, are the same bytes at
// the same addresses (the input's last byte picks the form; where sections
// overlap, a reload of S-records may keep another of the bytes); what the
// writer wrote reads back without faults; nothing reaches past address
// 0xFFFFFFFF.
#include "FuzzSupport.h"

#include "modules/HexS19.h"
#include "tree/Stream.h"

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TImageBytes = std::map<std::uint64_t, std::uint8_t>;

// The image's bytes by address; later sections overwrite earlier ones, as a
// programmer writing the file's records in order would.
TImageBytes ImageBytes(const THexS19& image)
{
    TImageBytes bytes;
    for (int i = 0; i < image.SectionCount(); ++i) {
        const TDataSection& section = image.Sections(i);
        FUZZ_CHECK(section.EndAddress() <= 0xFFFFFFFFull);
        const std::uint8_t* data = section.Data()->Memory();
        for (std::int64_t k = 0; k < section.Size(); ++k)
            bytes[section.Address + std::uint64_t(k)] = data[k];
    }
    return bytes;
}

// The addresses that more than one section holds. Where sections overlap,
// which byte a reload keeps follows the loader's merge rule (a record joins
// the first section it touches), not the order of the sections written, so
// only the other addresses must keep their bytes.
std::set<std::uint64_t> OverlappedAddresses(const THexS19& image)
{
    std::map<std::uint64_t, int> holders;
    for (int i = 0; i < image.SectionCount(); ++i) {
        const TDataSection& section = image.Sections(i);
        for (std::int64_t k = 0; k < section.Size(); ++k)
            ++holders[section.Address + std::uint64_t(k)];
    }
    std::set<std::uint64_t> overlapped;
    for (const auto& [address, count] : holders)
        if (count > 1)
            overlapped.insert(address);
    return overlapped;
}

// The same addresses, and the same bytes wherever one section alone held them.
bool SameImage(const TImageBytes& back, const TImageBytes& bytes, const std::set<std::uint64_t>& overlapped)
{
    if (back.size() != bytes.size())
        return false;
    for (auto a = back.begin(), b = bytes.begin(); a != back.end(); ++a, ++b)
        if (a->first != b->first || (a->second != b->second && !overlapped.count(a->first)))
            return false;
    return true;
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
        FUZZ_CHECK(SameImage(ImageBytes(back), bytes, OverlappedAddresses(image)));
    } else {
        const std::string hex = Folder() + "/image.hex";
        FUZZ_CHECK(image.SaveHex(hex));
        FUZZ_CHECK(ReadIntelHex(ReadFile(hex)) == bytes);
    }
    return 0;
}
