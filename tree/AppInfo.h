// The program's version information: product name, file version and the
// texts of the about box. One object, AppInfo, lives from the start to the
// end of the program; the workspace creates it and loads the running
// program's values.
//
// For now the running program's values are the ones the build compiles in
// (product name and project version); reading them from another program
// file is not supported yet and gives empty texts.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class TAppInfo {
public:
    // The new object becomes the program's AppInfo.
    TAppInfo();
    ~TAppInfo();
    TAppInfo(const TAppInfo&) = delete;
    TAppInfo& operator=(const TAppInfo&) = delete;

    bool Loaded = false;
    std::uint16_t Language = 0;
    std::uint16_t CodePage = 1252;

    // Reads the version information of a program file; the result is also
    // the loaded flag.
    bool LoadVersionInfo(const std::string& fileName);
    // The running program's version information.
    bool LoadProgramVersionInfo();

    // The value of a key ("CompanyName", "FileVersion", ...); empty when
    // nothing is loaded or the key is absent.
    std::string GetVersionValue(const std::string& key) const;
    std::string GetCompanyName() const { return GetVersionValue("CompanyName"); }
    std::string GetFileDescription() const { return GetVersionValue("FileDescription"); }
    std::string GetLegalCopyright() const { return GetVersionValue("LegalCopyright"); }
    std::string GetProductName() const { return GetVersionValue("Productname"); }
    std::string GetComments() const { return GetVersionValue("Comments"); }
    std::string GetLegalTrademarks() const { return GetVersionValue("LegalTrademarks"); }
    // "FileVersion" without a trailing ".0" build number (7.0.8.0 -> 7.0.8).
    std::string GetFileVersion() const;
    // "FileVersion" up to its second dot (7.0.8.0 -> 7.0).
    std::string GetShortVersion() const;

private:
    std::map<std::string, std::string> FValues;
};

// short: the text before the second "." (all of it with fewer dots). Not
// short: the text before the third "." when the character after it is "0",
// else the whole text.
std::string TrimVersion(const std::string& version, bool shortForm);

// The program's version information; null while none exists.
extern TAppInfo* AppInfo;
