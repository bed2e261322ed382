#include "tree/AppInfo.h"

#include "tree/TextCodec.h"
#include "tree/VersionBlock.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

TAppInfo* AppInfo = nullptr;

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
    CodePage = 1252;
}

bool TAppInfo::LoadVersionInfo(const std::string& fileName)
{
    return LoadFile(ToQt(fileName));
}

bool TAppInfo::LoadFile(const QString& path)
{
    Clear();
    if (!QFileInfo(path).isFile())
        return Loaded;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return Loaded;
    std::vector<std::uint8_t> payload;
    if (uchar* mapped = file.map(0, file.size())) {
        FindVersionBlock(mapped, std::size_t(file.size()), payload);
        file.unmap(mapped);
    } else {
        const QByteArray all = file.readAll();
        FindVersionBlock(reinterpret_cast<const std::uint8_t*>(all.constData()), std::size_t(all.size()), payload);
    }
    if (payload.empty())
        return Loaded;
    FBlock = std::move(payload);

    const std::uint8_t* value = nullptr;
    std::size_t length = 0;
    if (QueryVersionValue(FBlock, "\\", value, length) && length >= 4 &&
        (std::uint32_t(value[0]) | (std::uint32_t(value[1]) << 8) | (std::uint32_t(value[2]) << 16) |
         (std::uint32_t(value[3]) << 24)) == versionblock::kFixedSignature)
        Loaded = true;
    if (QueryVersionValue(FBlock, "\\VarFileInfo\\Translation", value, length) && length >= 4) {
        FTranslationOffset = std::size_t(value - FBlock.data());
        FTranslationCount = length / 4;
        Language = std::uint16_t(value[0] | (value[1] << 8));
        CodePage = std::uint16_t(value[2] | (value[3] << 8));
    }
    return Loaded;
}

bool TAppInfo::LoadProgramVersionInfo()
{
    const QString program =
        QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QStringLiteral("/proc/self/exe");
    return LoadFile(program.isEmpty() ? QStringLiteral("/proc/self/exe") : program);
}

std::string TAppInfo::GetVersionValue(const std::string& key) const
{
    if (!Loaded)
        return std::string();
    char table[9];
    std::snprintf(table, sizeof table, "%04X%04X", unsigned(Language), unsigned(CodePage));
    const std::uint8_t* value = nullptr;
    std::size_t length = 0;
    if (!QueryVersionValue(FBlock, "\\StringFileInfo\\" + std::string(table) + "\\" + key, value, length))
        return std::string();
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
