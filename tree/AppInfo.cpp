#include "tree/AppInfo.h"

#include "tree/AppVersion.h"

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

bool TAppInfo::LoadVersionInfo(const std::string&)
{
    FValues.clear();
    Loaded = false;
    return Loaded;
}

bool TAppInfo::LoadProgramVersionInfo()
{
    FValues.clear();
    FValues["CompanyName"] = KESTRUNE_COMPANY_NAME;
    FValues["FileDescription"] = KESTRUNE_FILE_DESCRIPTION;
    FValues["FileVersion"] = KESTRUNE_FILE_VERSION;
    FValues["LegalCopyright"] = KESTRUNE_LEGAL_COPYRIGHT;
    FValues["Productname"] = KESTRUNE_PRODUCT_NAME;
    Loaded = true;
    return Loaded;
}

std::string TAppInfo::GetVersionValue(const std::string& key) const
{
    if (!Loaded)
        return std::string();
    const auto it = FValues.find(key);
    return it == FValues.end() ? std::string() : it->second;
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
