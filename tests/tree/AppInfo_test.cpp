/*
 * Tests TAppInfo, which finds a version block in a program file and reads its strings, and the
 * block builders MakeVersionBlock and BuildVersionBlock. The fixture writes bytes to files in a
 * temporary folder, usually with a block set amid filler, and loads them through LoadVersionInfo.
 * Other tests read the running test program, hand-built ELF files and the built programs. Together
 * they check version trimming, the global AppInfo pointer, the choice of string table, conversion
 * to Windows-1252, rejection of broken blocks and the search order over ELF sections.
 */
#include "tree/AppInfo.h"
#include "tree/VersionBlock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <iterator>

namespace {

TEST(AppInfo, TrimVersion)
{
    struct Case {
        const char* version;
        bool shortForm;
        const char* expected;
    };
    const Case cases[] = {
        {"7.0.8.0", false, "7.0.8"}, {"7.0.8.1", false, "7.0.8.1"}, {"3.0.2.05", false, "3.0.2"},
        {"3.0.2.10", false, "3.0.2.10"}, {"7.0.8.0", true, "7.0"}, {"7", false, "7"},
        {"7", true, "7"}, {"7.1", true, "7.1"}, {"1.2.3.", false, "1.2.3."}, {"", true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrimVersion(c.version, c.shortForm), c.expected) << c.version << " short " << c.shortForm;
}

// The test program carries the program's block, placed by the build as in
// the programs themselves.
TEST(AppInfo, RunningProgramsBlockAndTheGlobalObject)
{
    {
        // Constructing a TAppInfo makes it the global AppInfo; leaving the scope sets that back to
        // null, as the check after the block shows.
        TAppInfo info;
        EXPECT_EQ(AppInfo, &info);
        EXPECT_EQ(info.GetProductName(), "");
        // Reads the block the build placed in this test program's own file.
        ASSERT_TRUE(info.LoadProgramVersionInfo());
        EXPECT_EQ(info.GetProductName(), "Kestrune");
        EXPECT_EQ(info.GetVersionValue("productNAME"), "Kestrune") << "keys without regard to case";
        EXPECT_EQ(info.GetCompanyName(), "Kestrune");
        EXPECT_FALSE(info.GetFileDescription().empty());
        EXPECT_EQ(info.GetLegalCopyright(), "Copyright (C) 2026 Kestrune");
        EXPECT_EQ(info.GetComments(), "");
        // Language and code page come from the block's single translation entry; 0x04E4 is 1252.
        EXPECT_EQ(info.Language, 0x0409);
        EXPECT_EQ(info.CodePage, 0x04E4);
        EXPECT_EQ(info.TranslationCount(), 1u);
        const std::string version = info.GetVersionValue("FileVersion");
        // The raw FileVersion has four parts, which GetFileVersion and GetShortVersion trim the
        // way TrimVersion does.
        ASSERT_EQ(std::count(version.begin(), version.end(), '.'), 3) << version;
        EXPECT_EQ(info.GetFileVersion(), TrimVersion(version, false));
        EXPECT_EQ(info.GetShortVersion(), TrimVersion(version, true));
        EXPECT_EQ(info.GetVersionValue("NoSuchKey"), "");
        EXPECT_FALSE(info.LoadVersionInfo("/nonexistent/program"));
        EXPECT_EQ(info.GetProductName(), "") << "a failed load forgets the block before";
        // The failed load resets the language as well as the strings.
        EXPECT_EQ(info.Language, 0);
    }
    EXPECT_EQ(AppInfo, nullptr);
}

class AppInfoFiles : public ::testing::Test {
protected:
    // Writes with EXPECT, so a failed open is reported but the path is still returned.
    std::string Write(const char* name, const std::vector<std::uint8_t>& bytes)
    {
        const QString path = Dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return path.toStdString();
    }

    // A block amid other bytes, as in a program file.
    static std::vector<std::uint8_t> InFile(const std::vector<std::uint8_t>& block)
    {
        // 3000 bytes of 0xCC with the block inserted at offset 1234, the offset the corrupt case
        // below counts from.
        std::vector<std::uint8_t> file(3000, 0xCC);
        file.insert(file.begin() + 1234, block.begin(), block.end());
        return file;
    }

    QTemporaryDir Dir;
    TAppInfo Info;
};

// Keys match without regard to case, so Productname fills GetProductName. The text is given in
// UTF-8 and read back in Windows-1252.
const TVersionString kStrings[] = {
    {"CompanyName", "Maker Ltd"},          {"FileDescription", "Test program"}, {"FileVersion", "7.0.8.0"},
    {"LegalCopyright", "\xC2\xA9 2026 Maker"}, {"Productname", "Probe"},        {"Comments", "Euro \xE2\x82\xAC, \xE2\x9C\x93"},
    {"LegalTrademarks", "Probe\xC2\xAE"},
};

TVersionInfoSource Source()
{
    TVersionInfoSource source;
    source.FileVersion[0] = 7;
    source.FileVersion[2] = 8;
    source.Strings = kStrings;
    source.StringCount = std::size(kStrings);
    return source;
}

TEST_F(AppInfoFiles, ReadsEveryValueOfABlock)
{
    ASSERT_TRUE(Info.LoadVersionInfo(Write("probe", InFile(MakeVersionBlock(Source())))));
    EXPECT_EQ(Info.GetCompanyName(), "Maker Ltd");
    EXPECT_EQ(Info.GetFileDescription(), "Test program");
    EXPECT_EQ(Info.GetFileVersion(), "7.0.8");
    EXPECT_EQ(Info.GetShortVersion(), "7.0");
    EXPECT_EQ(Info.GetLegalCopyright(), "\xA9 2026 Maker") << "stored in Windows-1252";
    EXPECT_EQ(Info.GetProductName(), "Probe");
    // A character that has no Windows-1252 byte reads back as '?'.
    EXPECT_EQ(Info.GetComments(), "Euro \x80, ?");
    EXPECT_EQ(Info.GetLegalTrademarks(), "Probe\xAE");
}

TEST_F(AppInfoFiles, CompiledBlockIsTheSameAsOneMadeAtRunTime)
{
    static constexpr TVersionString strings[] = {{"Productname", "Probe"}, {"FileVersion", "1.2.3.4"}};
    static constexpr TVersionInfoSource source{{1, 2, 3, 4}, 0x0407, 0x04B0, true, true, strings, 2};
    // Kept with its first byte changed: a whole block in this program's file
    // could be found before the one the build placed there.
    constexpr auto compiled = [] {
        auto block = BuildVersionBlock<VersionBlockSize(source)>(source);
        block[0] ^= 0xFF;
        return block;
    }();
    std::vector<std::uint8_t> made = MakeVersionBlock(source);
    // The size computed at compile time must match the block built at run time.
    ASSERT_EQ(made.size(), compiled.size());
    // Both blocks get the same first byte flipped, so the comparison still covers every byte.
    made[0] ^= 0xFF;
    EXPECT_EQ(std::vector<std::uint8_t>(compiled.begin(), compiled.end()), made);
}

TEST_F(AppInfoFiles, BlockWithoutTranslationTableUsesLanguageZeroAndCodePage1252)
{
    TVersionInfoSource source = Source();
    source.HasTranslation = false;
    source.Language = 0; // the string table is under 000004E4
    ASSERT_TRUE(Info.LoadVersionInfo(Write("plain", InFile(MakeVersionBlock(source)))));
    // With no translation table the reader takes language 0 and code page 1252.
    EXPECT_EQ(Info.Language, 0);
    EXPECT_EQ(Info.CodePage, 1252);
    EXPECT_EQ(Info.TranslationCount(), 0u);
    EXPECT_EQ(Info.GetProductName(), "Probe");

    // Strings under another table than the one the translation names are not seen.
    source.Language = 0x0409;
    // The load still succeeds; only the string lookup comes up empty.
    ASSERT_TRUE(Info.LoadVersionInfo(Write("elsewhere", InFile(MakeVersionBlock(source)))));
    EXPECT_EQ(Info.GetProductName(), "");
}

TEST_F(AppInfoFiles, FirstTranslationChoosesTheStringTable)
{
    TVersionInfoSource source = Source();
    source.Language = 0x0407;
    source.CodePage = 0x04B0;
    ASSERT_TRUE(Info.LoadVersionInfo(Write("german", InFile(MakeVersionBlock(source)))));
    // The reader takes both values from the first translation and reads the strings of that table.
    EXPECT_EQ(Info.Language, 0x0407);
    EXPECT_EQ(Info.CodePage, 0x04B0);
    EXPECT_EQ(Info.GetProductName(), "Probe");
}

TEST_F(AppInfoFiles, FilesWithoutAValidBlockLoadNothing)
{
    std::vector<std::uint8_t> corrupt = InFile(MakeVersionBlock(Source()));
    // Flips a payload byte 5 past the header of the block at 1234, so its checksum no longer
    // holds.
    corrupt[1234 + versionblock::kHeaderSize + 5] ^= 0x01; // checksum no longer holds
    // Only the magic bytes, with nothing after them.
    std::vector<std::uint8_t> headerOnly(versionblock::kMagic, versionblock::kMagic + versionblock::kMagicSize);
    std::vector<std::uint8_t> tooLong = MakeVersionBlock(Source());
    tooLong[versionblock::kMagicSize + 3] = 0x7F; // payload length beyond the file
    TVersionInfoSource rootless = Source();
    rootless.HasRoot = false;

    // A folder, a missing path and an empty path are tried along with the broken files.
    const std::string files[] = {
        Write("empty", {}),
        Write("text", {'h', 'e', 'l', 'l', 'o'}),
        Write("corrupt", corrupt),
        Write("header-only", headerOnly),
        Write("too-long", tooLong),
        Write("rootless", InFile(MakeVersionBlock(rootless))),
        Dir.path().toStdString(), // a folder
        "/nonexistent/Kestrune",
        "",
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        // Each case first loads a good file, so the failing load must also clear the values that
        // load left behind.
        ASSERT_TRUE(Info.LoadVersionInfo(Write("good", InFile(MakeVersionBlock(Source())))));
        EXPECT_FALSE(Info.LoadVersionInfo(file));
        EXPECT_FALSE(Info.Loaded);
        EXPECT_EQ(Info.GetProductName(), "");
        EXPECT_EQ(Info.GetFileVersion(), "");
    }
}

TEST_F(AppInfoFiles, BrokenBlockBeforeAGoodOneIsSkipped)
{
    std::vector<std::uint8_t> broken = MakeVersionBlock(Source());
    // Flipping the last byte breaks this block. Inserted at offset 10, it comes before the good
    // block, which the insert shifts further back.
    broken.back() ^= 0xFF;
    std::vector<std::uint8_t> file = InFile(MakeVersionBlock(Source()));
    file.insert(file.begin() + 10, broken.begin(), broken.end());
    ASSERT_TRUE(Info.LoadVersionInfo(Write("two", file)));
    EXPECT_EQ(Info.GetProductName(), "Probe");
}

// A 64-bit little-endian ELF file: a header, a section table and the
// sections' bytes, as far as the version search reads them.
struct TElfSection {
    std::uint32_t Type;
    std::uint64_t Flags;
    std::vector<std::uint8_t> Bytes;
};

// Lays out a 64-byte header, then the sections' bytes one after another, then a table of 64-byte
// entries starting with a null entry 0, then tail. For example, sections of 700 and 3 bytes sit at
// 64 and 764, and the table starts at 767.
std::vector<std::uint8_t> ElfFile(const std::vector<TElfSection>& sections, const std::vector<std::uint8_t>& tail = {})
{
    // Writes the low size bytes of value, least significant byte first.
    auto put = [](std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            out[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
    };
    std::vector<std::uint8_t> file(64, 0);
    // ELF magic, then class 2 (64-bit), data 1 (little-endian) and version 1.
    file[0] = 0x7F, file[1] = 'E', file[2] = 'L', file[3] = 'F', file[4] = 2, file[5] = 1, file[6] = 1;
    std::vector<std::uint64_t> offsets;
    for (const TElfSection& section : sections) {
        offsets.push_back(file.size());
        file.insert(file.end(), section.Bytes.begin(), section.Bytes.end());
    }
    const std::size_t table = file.size();
    file.resize(table + 64 * (sections.size() + 1), 0); // entry 0: the null section
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const std::size_t entry = table + 64 * (i + 1);
        // Type, flags, file offset and size sit at the standard offsets of a 64-bit ELF section
        // entry.
        put(file, entry + 0x04, sections[i].Type, 4);
        put(file, entry + 0x08, sections[i].Flags, 8);
        put(file, entry + 0x18, offsets[i], 8);
        put(file, entry + 0x20, sections[i].Bytes.size(), 8);
    }
    // In the header, the section table's offset is at 0x28, its entry size at 0x3A and its entry
    // count at 0x3C.
    put(file, 0x28, table, 8);
    put(file, 0x3A, 64, 2);
    put(file, 0x3C, sections.size() + 1, 2);
    file.insert(file.end(), tail.begin(), tail.end());
    return file;
}

// Program files are searched in their read-only data first; a block found
// anywhere else, or in a file whose sections cannot be read, is still found
// by reading the whole file.
TEST_F(AppInfoFiles, ProgramFilesAreSearchedInTheirReadOnlyDataFirst)
{
    // ELF section types PROGBITS and NOBITS, and the section flags WRITE, ALLOC and EXECINSTR.
    constexpr std::uint32_t kProgBits = 1, kNoBits = 8;
    constexpr std::uint64_t kAlloc = 2, kWrite = 1, kExec = 4;
    const std::vector<std::uint8_t> filler(700, 0x90);
    TVersionInfoSource other = Source();
    static const TVersionString otherStrings[] = {{"Productname", "Other"}};
    other.Strings = otherStrings;
    other.StringCount = 1;
    const std::vector<std::uint8_t> block = InFile(MakeVersionBlock(Source()));
    const std::vector<std::uint8_t> otherBlock = MakeVersionBlock(other);
    std::vector<std::uint8_t> brokenTable = ElfFile({{kProgBits, kAlloc, block}});
    // An entry size of 40 instead of 64 makes the section table unreadable, so the block must be
    // found by reading the whole file.
    brokenTable[0x3A] = 40; // a section entry size the search does not read

    struct Case {
        const char* Name;
        std::vector<std::uint8_t> Bytes;
        const char* Product;
    };
    const Case cases[] = {
        {"rodata", ElfFile({{kProgBits, kAlloc | kExec, filler}, {kProgBits, kAlloc, block}}), "Probe"},
        // The read-only data are searched before code that comes ahead of them.
        {"rodata first", ElfFile({{kProgBits, kAlloc | kExec, otherBlock}, {kProgBits, kAlloc, block}}), "Probe"},
        {"in code only", ElfFile({{kProgBits, kAlloc | kExec, block}, {kProgBits, kAlloc, filler}}), "Probe"},
        {"in writable data only", ElfFile({{kProgBits, kAlloc | kWrite, block}}), "Probe"},
        {"in a section not loaded", ElfFile({{kProgBits, 0, block}, {kNoBits, kAlloc, {}}}), "Probe"},
        {"after the sections", ElfFile({{kProgBits, kAlloc, filler}}, block), "Probe"},
        {"unreadable section table", brokenTable, "Probe"},
        {"no block", ElfFile({{kProgBits, kAlloc, filler}}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A load must succeed exactly when a product name is expected; the no-block case expects a
        // failed load and an empty name.
        EXPECT_EQ(Info.LoadVersionInfo(Write("program", c.Bytes)), *c.Product != 0);
        EXPECT_EQ(Info.GetProductName(), c.Product);
    }
}

// The programs of this build, when they are built.
TEST(AppInfoPrograms, BuiltProgramsCarryTheirBlocks)
{
    // KESTRUNE_BIN_DIR wins when it is set; otherwise the programs are looked for in a bin folder
    // beside the test program's folder.
    const QString bin = qEnvironmentVariableIsSet("KESTRUNE_BIN_DIR") ? qEnvironmentVariable("KESTRUNE_BIN_DIR")
                                                                       : QCoreApplication::applicationDirPath() + "/../bin";
    // A tool without a block of its own has none (the reader's own pattern
    // in its code is no block either).
    const QString doctool = QDir(bin).filePath("doctool");
    // doctool is checked only when it has been built.
    if (QFile::exists(doctool)) {
        TAppInfo info;
        EXPECT_FALSE(info.LoadVersionInfo(doctool.toStdString()));
    }
    int found = 0;
    for (const char* program : {"Kestrune", "UpdateKestrune"}) {
        const QString path = QDir(bin).filePath(QString::fromLatin1(program));
        // A program that is not built is passed over; the test is skipped when neither of the two
        // is found.
        if (!QFile::exists(path))
            continue;
        ++found;
        TAppInfo info;
        ASSERT_TRUE(info.LoadVersionInfo(path.toStdString())) << program;
        EXPECT_EQ(info.GetProductName(), "Kestrune");
        EXPECT_FALSE(info.GetFileVersion().empty());
    }
    if (found == 0)
        GTEST_SKIP() << "neither program is built yet";
}

} // namespace
