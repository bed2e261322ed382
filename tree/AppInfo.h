// The program's version information: product name, file version and the
// texts of the about box, read from the version block of a program file
// (see tree/VersionBlock.h; the build places one in each program). One
// object, AppInfo, lives from the start to the end of the program; the
// workspace creates it and loads the running program's block. The update
// utility reads the installed main program's version with its own object.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

    // Reads the version block of a program file (name in Windows-1252); the
    // result is also the loaded flag. A file without a block, or one that
    // cannot be read, loads nothing.
    bool LoadVersionInfo(const std::string& fileName);
    // The running program's version block.
    bool LoadProgramVersionInfo();

    // The value of a key ("CompanyName", "FileVersion", ...), Windows-1252,
    // keys without regard to case; empty when nothing is loaded or the key
    // is absent.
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

    // The translation table: pairs of language and code page.
    std::size_t TranslationCount() const { return FTranslationCount; }

private:
    void Clear();
    bool LoadFile(const QString& path);

    std::vector<std::uint8_t> FBlock; // the block's entries
    std::size_t FTranslationOffset = 0;
    std::size_t FTranslationCount = 0;
};

// short: the text before the second "." (all of it with fewer dots). Not
// short: the text before the third "." when the character after it is "0",
// else the whole text.
std::string TrimVersion(const std::string& version, bool shortForm);

// The program's version information; null while none exists.
extern TAppInfo* AppInfo;
