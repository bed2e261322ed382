/*
 * Finds a program file's version block and answers queries on it. LoadFile first clears the
 * object. It then looks for the block in an ELF file's read-only data sections, and failing that
 * in the whole file, mapped or read into memory. It sets Loaded only when the block's root value
 * carries the fixed signature, and it takes Language and CodePage from the first translation
 * entry. GetVersionValue builds a string-table path from those two and returns the value up to its
 * first zero byte; the version getters pass that value through TrimVersion. The constructor and
 * destructor keep the global AppInfo pointing at the object made last while it lives.
 */
#include "tree/AppInfo.h"

#include "tree/TextCodec.h"
#include "tree/VersionBlock.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <utility>

// Set by each constructor, so it names the object made last; a destructor clears it only while it
// still names that object.
TAppInfo* AppInfo = nullptr;

namespace {

// Assembles from the highest byte down, so at[0] ends up lowest: bytes 34 12 read as a uint16 give
// 0x1234. No alignment is assumed.
template <typename T>
T ReadLittle(const std::uint8_t* at)
{
    T value = 0;
    for (std::size_t i = sizeof(T); i-- > 0;)
        value = T((value << 8) | at[i]);
    return value;
}

// The build places the block in a program's read-only data, which an ELF
// file keeps after megabytes of code: the loaded, read-only, non-code
// sections are searched first, in file order, and only a file where none
// holds a block is scanned whole. Only 64-bit little-endian ELF files are
// read this way.
bool FindInReadOnlyData(QFile& file, std::vector<std::uint8_t>& payload)
{
    // The ELF64 header and section entry sizes, the progbits section type, and the write, alloc
    // and exec flag bits, as the ELF format defines them.
    constexpr qint64 kHeaderSize = 64;
    constexpr qint64 kSectionSize = 64;
    constexpr std::uint32_t kProgBits = 1;
    constexpr std::uint64_t kAlloc = 0x2, kWrite = 0x1, kExec = 0x4;
    const qint64 size = file.size();
    std::uint8_t header[kHeaderSize];
    if (size < kHeaderSize || !file.seek(0) || file.read(reinterpret_cast<char*>(header), kHeaderSize) != kHeaderSize)
        return false;
    // Magic number, then class 2 (64-bit) and data encoding 1 (little-endian).
    if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F' || header[4] != 2 ||
        header[5] != 1)
        return false;
    const auto sectionsAt = ReadLittle<std::uint64_t>(header + 0x28);
    const auto entrySize = ReadLittle<std::uint16_t>(header + 0x3A);
    const auto count = ReadLittle<std::uint16_t>(header + 0x3C);
    // The table's end is checked by subtracting from the file size rather than adding to the
    // offset, so a huge offset in a damaged header cannot wrap.
    if (entrySize != kSectionSize || count == 0 || sectionsAt > std::uint64_t(size) ||
        std::uint64_t(count) * kSectionSize > std::uint64_t(size) - sectionsAt)
        return false;
    std::vector<std::uint8_t> table(std::size_t(count) * kSectionSize);
    if (!file.seek(qint64(sectionsAt)) ||
        file.read(reinterpret_cast<char*>(table.data()), qint64(table.size())) != qint64(table.size()))
        return false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges; // offset, size
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = table.data() + i * kSectionSize;
        const auto type = ReadLittle<std::uint32_t>(entry + 0x04);
        const auto flags = ReadLittle<std::uint64_t>(entry + 0x08);
        const auto offset = ReadLittle<std::uint64_t>(entry + 0x18);
        const auto length = ReadLittle<std::uint64_t>(entry + 0x20);
        if (type == kProgBits && (flags & kAlloc) && !(flags & (kWrite | kExec)) && length > 0 &&
            offset <= std::uint64_t(size) && length <= std::uint64_t(size) - offset)
            ranges.emplace_back(offset, length);
    }
    // Pairs sort by offset first, which gives file order.
    std::sort(ranges.begin(), ranges.end());
    for (const auto& [offset, length] : ranges) {
        uchar* mapped = file.map(qint64(offset), qint64(length));
        // A failed mapping ends this search, and LoadFile then falls back to the whole file.
        if (!mapped)
            return false;
        const bool found = FindVersionBlock(mapped, std::size_t(length), payload);
        file.unmap(mapped);
        if (found)
            return true;
    }
    return false;
}

} // namespace

TAppInfo::TAppInfo()
{
    AppInfo = this;
}

TAppInfo::~TAppInfo()
{
    if (AppInfo == this)
        AppInfo = nullptr;
}

void TAppInfo::Clear()
{
    FBlock.clear();
    FBlock.shrink_to_fit();
    FTranslationOffset = 0;
    FTranslationCount = 0;
    Loaded = false;
    Language = 0;
    // The code page kept when the block has no translation table.
    CodePage = 1252;
}

bool TAppInfo::LoadVersionInfo(const std::string& fileName)
{
    return LoadFile(ToQt(fileName));
}

bool TAppInfo::LoadFile(const QString& path)
{
    // Cleared first, so every early return below leaves nothing from an earlier load and returns
    // false.
    Clear();
    if (!QFileInfo(path).isFile())
        return Loaded;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return Loaded;
    std::vector<std::uint8_t> payload;
    if (FindInReadOnlyData(file, payload)) {
        // Found where the build places it, without reading the code.
    } else if (uchar* mapped = file.map(0, file.size())) {
        FindVersionBlock(mapped, std::size_t(file.size()), payload);
        file.unmap(mapped);
    } else {
        // Used where the file cannot be mapped.
        const QByteArray all = file.readAll();
        FindVersionBlock(reinterpret_cast<const std::uint8_t*>(all.constData()), std::size_t(all.size()), payload);
    }
    if (payload.empty())
        return Loaded;
    FBlock = std::move(payload);

    const std::uint8_t* value = nullptr;
    std::size_t length = 0;
    // The root path yields the fixed part; its first four bytes, read little-endian, must equal
    // the signature before Loaded is set.
    if (QueryVersionValue(FBlock, "\\", value, length) && length >= 4 &&
        (std::uint32_t(value[0]) | (std::uint32_t(value[1]) << 8) | (std::uint32_t(value[2]) << 16) |
         (std::uint32_t(value[3]) << 24)) == versionblock::kFixedSignature)
        Loaded = true;
    // Read even when the signature check failed. Each entry is four bytes, a little-endian
    // language then a code page, and only the first entry sets Language and CodePage: bytes 09 04
    // E4 04 give 0x0409 and 0x04E4.
    if (QueryVersionValue(FBlock, "\\VarFileInfo\\Translation", value, length) && length >= 4) {
        // Kept as an offset into FBlock rather than a pointer, so it stays valid after the vector
        // is moved.
        FTranslationOffset = std::size_t(value - FBlock.data());
        FTranslationCount = length / 4;
        Language = std::uint16_t(value[0] | (value[1] << 8));
        CodePage = std::uint16_t(value[2] | (value[3] << 8));
    }
    return Loaded;
}

bool TAppInfo::LoadProgramVersionInfo()
{
    // applicationFilePath needs an application object; without one, or when it returns empty, the
    // kernel's link to the running executable is used.
    const QString program =
        QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QStringLiteral("/proc/self/exe");
    return LoadFile(program.isEmpty() ? QStringLiteral("/proc/self/exe") : program);
}

std::string TAppInfo::GetVersionValue(const std::string& key) const
{
    if (!Loaded)
        return std::string();
    char table[9];
    // Eight hex digits plus the terminator: Language 0x0409 and CodePage 0x04E4 give the table
    // name 040904E4.
    std::snprintf(table, sizeof table, "%04X%04X", unsigned(Language), unsigned(CodePage));
    const std::uint8_t* value = nullptr;
    std::size_t length = 0;
    if (!QueryVersionValue(FBlock, "\\StringFileInfo\\" + std::string(table) + "\\" + key, value, length))
        return std::string();
    // The value's bytes may include a terminating zero, so the text is cut at the first zero byte.
    std::string text(reinterpret_cast<const char*>(value), length);
    const std::size_t zero = text.find('\0');
    if (zero != std::string::npos)
        text.resize(zero);
    return text;
}

std::string TAppInfo::GetFileVersion() const
{
    return TrimVersion(GetVersionValue("FileVersion"), false);
}

std::string TAppInfo::GetShortVersion() const
{
    return TrimVersion(GetVersionValue("FileVersion"), true);
}

std::string TrimVersion(const std::string& version, bool shortForm)
{
    int dots = 0;
    for (std::size_t i = 0; i < version.size(); ++i) {
        if (version[i] != '.')
            continue;
        ++dots;
        if (shortForm && dots == 2)
            return version.substr(0, i);
        if (!shortForm && dots == 3)
            return i + 1 < version.size() && version[i + 1] == '0' ? version.substr(0, i) : version;
    }
    return version;
}
