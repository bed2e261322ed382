/*
 * Checks the large-page block memory. It covers MapBulkBlock and UnmapBulkBlock, the memory
 * streams and XML text values that grow into such blocks, and TBulkAllocator crossing
 * kBulkBlockMinimum. It also covers the bounded store of given-back blocks, which TakeMappedBlock
 * draws from before it maps anew. Whether memory is advised for large pages is read from the
 * kernel's view of this process: FlagsOfMapping finds the mapping that holds an address in
 * /proc/self/smaps and returns its VmFlags line, where " hg" marks memory advised for transparent
 * huge pages. That flag is only expected when the kernel has transparent huge pages at all.
 */
#include "tree/BulkMemory.h"
#include "tree/Stream.h"
#include "tree/XmlScanner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The flags line of the mapping that holds address, from /proc/self/smaps.
std::string FlagsOfMapping(const void* address)
{
    // In smaps each mapping opens with a header line "start-end perms ..." in hex, followed by
    // attribute lines such as "Rss:" and "VmFlags:", so the loop tracks whether the last header
    // covered the address.
    std::ifstream smaps("/proc/self/smaps");
    const auto want = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        const std::size_t dash = line.find('-');
        // Only a header line has a dash before its first space; attribute lines fall through to
        // the VmFlags check.
        if (dash != std::string::npos && dash > 0 && line.find(' ') > dash) {
            std::uintptr_t start = 0, end = 0;
            std::istringstream(line.substr(0, dash)) >> std::hex >> start;
            std::istringstream(line.substr(dash + 1)) >> std::hex >> end;
            // The end is exclusive: a mapping 1000-2000 holds addresses 0x1000 up to 0x1fff.
            inside = start <= want && want < end;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    // Empty when no mapping holds the address or it has no VmFlags line, so a search for " hg"
    // then fails the expectation.
    return {};
}

bool LargePagesBuiltIn()
{
    struct stat thp{};
    // The sysfs directory exists only in kernels built with transparent huge pages; without it no
    // mapping can carry the hg flag.
    return stat("/sys/kernel/mm/transparent_hugepage", &thp) == 0;
}

TEST(BulkMemory, MappedBlocksStartOnALargePageAndAreAdvised)
{
    constexpr std::size_t kLarge = std::size_t{2} << 20;
    // One byte, one byte short of a 2 MiB page, exactly one page, and five pages plus three bytes:
    // the start must be page-aligned whatever the size.
    for (const std::size_t bytes : {std::size_t{1}, kLarge - 1, kLarge, 5 * kLarge + 3}) {
        SCOPED_TRACE(bytes);
        auto* block = static_cast<unsigned char*>(MapBulkBlock(bytes));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kLarge, 0u);
        // Every byte asked for can be written and read back.
        std::memset(block, 0x5A, bytes);
        EXPECT_EQ(block[0], 0x5A);
        EXPECT_EQ(block[bytes - 1], 0x5A);
        if (LargePagesBuiltIn())
            EXPECT_NE(FlagsOfMapping(block).find(" hg"), std::string::npos) << FlagsOfMapping(block);
        // Unmapped with the same byte count it was mapped with.
        UnmapBulkBlock(block, bytes);
    }
}

TEST(BulkMemory, LargeStreamsAndTextsAreAdvisedBeforeTheyAreFilled)
{
    if (!LargePagesBuiltIn())
        GTEST_SKIP() << "no large pages in this kernel";
    // 16 MiB is eight large pages; each probe looks at the middle, well inside the block rather
    // than at an edge.
    constexpr std::size_t kBytes = 16u << 20;
    TMemoryStream stream;
    stream.Reserve(kBytes);
    // Reserve alone, before any write, must already give advised memory.
    EXPECT_NE(FlagsOfMapping(stream.Memory() + kBytes / 2).find(" hg"), std::string::npos);

    // Grown by writes alone.
    TMemoryStream grown;
    const std::string chunk(1u << 20, 'x');
    // Sixteen writes of 1 MiB each, with no Reserve.
    for (std::size_t written = 0; written < kBytes; written += chunk.size())
        grown.WriteBuffer(chunk.data(), static_cast<std::int64_t>(chunk.size()));
    EXPECT_NE(FlagsOfMapping(grown.Memory() + kBytes / 2).find(" hg"), std::string::npos);
    EXPECT_EQ(grown.Size(), static_cast<std::int64_t>(kBytes));

    // A long text value, copied out of the document text and decoded.
    const std::string document = "<V>" + std::string(kBytes, 'v') + "</V>";
    TXmlScanner scanner(document);
    std::string value;
    // TakeContent moves the value out; the loop keeps the last content part, which here is the
    // single 16 MiB run.
    while (scanner.Scan())
        if (scanner.Part() == TXmlPart::Content)
            value = scanner.TakeContent();
    ASSERT_EQ(value.size(), kBytes);
    EXPECT_NE(FlagsOfMapping(value.data() + kBytes / 2).find(" hg"), std::string::npos);
    std::string decoded;
    // Offset 3 skips "<V>" and kBytes stops before "</V>"; plain 'v' needs no decoding, so the
    // result keeps the same length.
    XmlDecodeText(std::string_view(document).substr(3, kBytes), decoded);
    ASSERT_EQ(decoded.size(), kBytes);
    EXPECT_NE(FlagsOfMapping(decoded.data() + kBytes / 2).find(" hg"), std::string::npos);
}

TEST(BulkMemory, VectorKeepsItsContentsAcrossTheBulkThreshold)
{
    // Grows from heap blocks into mapped ones and shrinks back to the heap.
    std::vector<std::uint64_t, TBulkAllocator<std::uint64_t>> values;
    // Three times the threshold, counted in 8-byte elements; the multiplier makes the values
    // differ, and every 4099th one is sampled after the growth.
    const std::size_t count = 3 * kBulkBlockMinimum / sizeof(std::uint64_t);
    for (std::uint64_t i = 0; i < count; ++i)
        values.push_back(i * 7919);
    for (std::uint64_t i = 0; i < count; i += 4099)
        ASSERT_EQ(values[i], i * 7919);
    EXPECT_EQ(values.back(), (count - 1) * 7919);
    // Cutting to 100 elements and shrinking brings the storage back under the threshold; the last
    // kept value must survive that move.
    values.resize(100);
    values.shrink_to_fit();
    EXPECT_EQ(values[99], 99u * 7919);
}

TEST(BulkMemory, BlocksGivenBackAreKeptWithinTheBoundAndTakenAgain)
{
    constexpr std::size_t kLarge = std::size_t{2} << 20;
    // Earlier tests in this process may already have left blocks in the store, so the counts are
    // taken relative to this.
    const std::size_t keptBefore = KeptBulkBytes();
    // More than the bound holds: what is past it goes back to the system.
    const std::size_t count = kKeptBulkBytes / kLarge + 8;
    std::set<void*> given;
    std::vector<unsigned char*> blocks;
    for (std::size_t i = 0; i < count; ++i) {
        auto* block = static_cast<unsigned char*>(TakeMappedBlock(kLarge));
        // Writing each block touches all of its pages.
        std::memset(block, static_cast<int>(i), kLarge);
        blocks.push_back(block);
    }
    for (unsigned char* block : blocks) {
        given.insert(block);
        GiveBackMappedBlock(block, kLarge);
    }
    const std::size_t kept = KeptBulkBytes();
    EXPECT_LE(kept, kKeptBulkBytes);
    // Full to within one large page: a block that would pass the bound is refused.
    EXPECT_GE(kept, kKeptBulkBytes - kLarge);
    EXPECT_GT(kept, keptBefore);

    // A block of another mapped size is none of them, and one past the
    // bound is not kept.
    void* other = TakeMappedBlock(2 * kLarge + 1);
    // Taking a block of another size leaves the kept 2 MiB blocks alone.
    EXPECT_EQ(KeptBulkBytes(), kept);
    GiveBackMappedBlock(other, 2 * kLarge + 1);
    EXPECT_EQ(KeptBulkBytes(), kept);
    // A block bigger than the whole bound is never kept.
    GiveBackMappedBlock(TakeMappedBlock(kKeptBulkBytes + 1), kKeptBulkBytes + 1);
    EXPECT_EQ(KeptBulkBytes(), kept);

    // Taken again: the kept ones come back, whole and writable, before any
    // new mapping.
    std::size_t reused = 0;
    blocks.clear();
    for (std::size_t i = 0; i < count; ++i) {
        // Five bytes short of a page still takes one 2 MiB block, so the kept ones can serve it.
        auto* block = static_cast<unsigned char*>(TakeMappedBlock(kLarge - 5));
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % kLarge, 0u);
        reused += given.count(block);
        std::memset(block, 0xA5, kLarge - 5);
        EXPECT_EQ(block[0], 0xA5);
        EXPECT_EQ(block[kLarge - 6], 0xA5);
        blocks.push_back(block);
    }
    // At least as many are reused as this test added to the store.
    EXPECT_GE(reused, (kept - keptBefore) / kLarge);
    // Every kept block of the size was taken: what is left is of others.
    EXPECT_LE(KeptBulkBytes(), keptBefore);
    for (unsigned char* block : blocks)
        GiveBackMappedBlock(block, kLarge - 5);
}

TEST(BulkMemory, RefusesSizesThatCannotBeMapped)
{
    TBulkAllocator<std::uint64_t> allocator;
    // SIZE_MAX / 4 elements of 8 bytes overflow the byte count, so the allocator refuses before it
    // maps anything.
    EXPECT_THROW((void)allocator.allocate(std::size_t(-1) / 4), std::bad_array_new_length);
    // This near-maximum size cannot be rounded up to whole pages, so the mapping call throws
    // std::bad_alloc.
    EXPECT_THROW((void)MapBulkBlock(std::size_t(-1) - 100), std::bad_alloc);
}

} // namespace
